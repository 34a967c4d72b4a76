// Edit groups of the control: one undo step and one repaint for many edits.
#include "platform/richtextbox_p.h"

using SCI = QsciScintillaBase;

void RichTextBoxPrivate::moveCaret(long byte)
{
    if (groupDepth > 0)
        sci->send(SCI::SCI_SETEMPTYSELECTION, (unsigned long)byte);
    else
        sci->send(SCI::SCI_GOTOPOS, (unsigned long)byte);
}

void RichTextBoxPrivate::select(long anchorByte, long caretByte)
{
    sci->setSelection(anchorByte, caretByte);
    if (groupDepth == 0)
        sci->send(SCI::SCI_SCROLLCARET);
}

void RichTextBox::BeginEditGroup()
{
    auto *sci = d->sci;
    if (d->groupDepth++ == 0) {
        sci->setUpdatesEnabled(false);
        // QScintilla answers every insertion and deletion notice with an accessibility event
        // that counts the characters from the start of the text: a million edits near the end
        // of a big text would take hours. The notices before each change still come, and
        // keep the position conversions honest.
        d->groupMask = sci->send(SCI::SCI_GETMODEVENTMASK);
        // Only these two: the mask is matched against every bit of a notice, and the
        // "performed by the user" bit alone would let the insertions through.
        sci->send(SCI::SCI_SETMODEVENTMASK, SCI::SC_MOD_BEFOREINSERT | SCI::SC_MOD_BEFOREDELETE);
    }
    sci->send(SCI::SCI_BEGINUNDOACTION);
}

void RichTextBox::EndEditGroup()
{
    auto *sci = d->sci;
    if (d->groupDepth <= 0)
        return;
    sci->send(SCI::SCI_ENDUNDOACTION);
    if (--d->groupDepth == 0) {
        sci->send(SCI::SCI_SETMODEVENTMASK, (unsigned long)d->groupMask);
        d->positionsChanged();
        sci->send(SCI::SCI_SCROLLCARET);
        sci->setUpdatesEnabled(true);
        sci->viewport()->update();
    }
}
