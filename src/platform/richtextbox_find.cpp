// The control's Find: forward search with Unicode case folding and whole-word matching.
#include "platform/richtextbox_p.h"

// Walks candidate matches in a copy of the text from startU16, selects the first acceptable one
// unless rtfNoHighlight is set, and returns its UTF-16 index or -1.
int RichTextBoxPrivate::find(const QString &text, long startU16, int options)
{
    const QString all = q->Text();
    const Qt::CaseSensitivity cs = (options & rtfMatchCase) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    auto isWord = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    long from = qMax(0L, startU16);
    if (text.isEmpty() || from > all.size())
        return -1;
    while (true) {
        const qsizetype p = all.indexOf(text, from, cs);
        if (p < 0)
            return -1;
        bool ok = true;
        if (options & rtfWholeWord) {
            // Searching "cat" in "cats cat" rejects index 0, since e = 3 lands on "s", and accepts
            // index 5, which ends the text.
            const qsizetype e = p + text.size();
            if ((p > 0 && isWord(all.at(p - 1))) || (e < all.size() && isWord(all.at(e))))
                ok = false;
        }
        if (ok) {
            if (!(options & rtfNoHighlight)) {
                q->setSelStart(int(p));
                q->setSelLength(int(text.size()));
            }
            return int(p);
        }
        // Advancing by one, not by the match length, still tries candidates overlapping the
        // rejected one.
        from = p + 1;
    }
}
