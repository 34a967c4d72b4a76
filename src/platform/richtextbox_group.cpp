// Edit groups of the control: one undo step and one repaint for many edits.
#include "platform/richtextbox_p.h"

using SCI = QsciScintillaBase;

namespace {
const char *const DepthProperty = "listarEditGroupDepth";
}

void RichTextBox::BeginEditGroup()
{
    const int depth = d->sci->property(DepthProperty).toInt();
    if (depth == 0)
        d->sci->setUpdatesEnabled(false);
    d->sci->setProperty(DepthProperty, depth + 1);
    d->sci->send(SCI::SCI_BEGINUNDOACTION);
}

void RichTextBox::EndEditGroup()
{
    const int depth = d->sci->property(DepthProperty).toInt();
    if (depth <= 0)
        return;
    d->sci->send(SCI::SCI_ENDUNDOACTION);
    d->sci->setProperty(DepthProperty, depth - 1);
    if (depth == 1) {
        d->sci->setUpdatesEnabled(true);
        d->sci->viewport()->update();
    }
}
