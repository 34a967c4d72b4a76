// The control's Find: forward search over the document's UTF-8 bytes, in place.
#include "platform/control/richtextbox_find.h"

#include "platform/control/richtextbox_p.h"

#include "platform/text/textsearch.h"

#include <algorithm>
#include <memory>

using SCI = QsciScintillaBase;

int TextSearch::find(const QString &text, long startU16, int options)
{
    // An empty pattern occurs nowhere, so that every search with it ends.
    if (text.isEmpty())
        return -1;
    const long total = sci_->byteLength();
    // A start inside a surrogate pair means the character after it; one past the end, the end.
    const long startByte = positions_.toByte(qMax(0L, startU16), PositionMap::Round::Up);
    // One character of left context for whole words; asking for a range moves Scintilla's gap
    // only when the gap lies inside it, which after an edit at the caret costs nothing.
    const long loByte = qMax(0L, startByte - 4);
    const auto *lo = reinterpret_cast<const textsearch::byte *>(
        sci_->send(SCI::SCI_GETRANGEPOINTER, (unsigned long)loByte, total - loByte));
    if (!lo)
        return -1;
    const textsearch::byte *from = lo + (startByte - loByte);
    const textsearch::byte *hi = lo + (total - loByte);
    // Every character takes a byte at least, and a UTF-16 unit holds half a character at most:
    // a pattern that cannot fit is not prepared.
    if (text.size() / 2 > hi - from)
        return -1;
    const bool matchCase = options & rtfMatchCase;
    if (!pattern_ || pattern_->text() != text || pattern_->matchCase() != matchCase)
        pattern_ = std::make_shared<textsearch::Pattern>(text, matchCase, from,
                                                         size_t(std::min<long>(hi - from, 1 << 16)));
    const textsearch::Range found = pattern_->find(lo, from, hi, options & rtfWholeWord);
    if (!found.begin)
        return -1;
    const long b = loByte + (found.begin - lo);
    const long e = loByte + (found.end - lo);
    if (!(options & rtfNoHighlight))
        group_.select(b, e);
    return int(positions_.toU16(b));
}
