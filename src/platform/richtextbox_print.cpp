// EM_FORMATRANGE: one page of the text laid out by Scintilla on the printer's painter.
#include "platform/richtextbox_p.h"

#include <QPainter>
#include <QPaintDevice>

#include <cmath>

using SCI = QsciScintillaBase;

namespace {

int toDevice(std::int32_t twips, int dpi)
{
    return int(std::lround(double(twips) * dpi / TwipsPerInch));
}

} // namespace

// The cache is the printed line height of the current job, freed by wParam 0 with lParam 0.
// hdcTarget is not used apart: the QScintilla call measures on the painter it draws on.
// rcPage is not used: Scintilla lays out in rc alone.
std::intptr_t RichTextBoxPrivate::formatRange(std::intptr_t wParam, std::intptr_t lParam)
{
    if (lParam == 0) {
        if (wParam == 0)
            printLineHeight = {};
        return 0;
    }
    const auto *fr = reinterpret_cast<const FORMATRANGE *>(lParam);
    auto *painter = reinterpret_cast<QPainter *>(fr->hdc);
    const long endByte = byteLength();
    const long u16Length = toU16(endByte);
    const long cpMin = qBound(0L, long(fr->chrg.cpMin), u16Length);
    if (!painter || !painter->isActive() || !painter->device())
        return cpMin;
    const long fromByte = toByte(cpMin);
    const long toByteEnd = (fr->chrg.cpMax < 0 || fr->chrg.cpMax >= u16Length) ? endByte
                                                                                : toByte(fr->chrg.cpMax);

    const int dpiX = painter->device()->logicalDpiX();
    const int dpiY = painter->device()->logicalDpiY();
    const QPoint topLeft(toDevice(fr->rc.left, dpiX), toDevice(fr->rc.top, dpiY));
    const QPoint bottomRight(toDevice(fr->rc.right, dpiX), toDevice(fr->rc.bottom, dpiY));
    // Nothing fits in an empty rectangle; Scintilla would still lay out a first line there.
    if (bottomRight.x() <= topLeft.x() || bottomRight.y() <= topLeft.y() || fromByte >= toByteEnd)
        return cpMin;

    sci->send(SCI::SCI_SETPRINTWRAPMODE, SCI::SC_WRAP_WORD);
    sci->send(SCI::SCI_SETPRINTCOLOURMODE, SCI::SC_PRINT_BLACKONWHITE);
    sci->send(SCI::SCI_SETPRINTMAGNIFICATION, 0);

    // QScintilla takes an inclusive QRect and adds 1 to right and bottom.
    auto run = [&](bool draw, long from, int top) {
        const QRect rc(QPoint(topLeft.x(), top), bottomRight - QPoint(1, 1));
        painter->save();
        const long r = sci->SendScintilla(SCI::SCI_FORMATRANGE, draw ? 1UL : 0UL, painter, rc, from, toByteEnd);
        painter->restore();
        return qBound(from, r, endByte);
    };
    const long next = run(wParam != 0, fromByte, topLeft.y());

    // Scintilla draws a page that starts inside a wrapped line rightly, but counts the wrapped
    // pieces it skipped to get there twice in what it returns. Pages are laid out again from
    // the line's start with the rectangle raised by those pieces, which counts rightly.
    const long line = sci->send(SCI::SCI_LINEFROMPOSITION, fromByte);
    const long lineStart = sci->send(SCI::SCI_POSITIONFROMLINE, line);
    if (fromByte == lineStart)
        return toU16(next);
    const int height = bottomRight.y() - topLeft.y();
    auto measure = [&](int rows, int lineHeight) { return run(false, lineStart, bottomRight.y() - rows * lineHeight); };
    if (printLineHeight.painter != painter || printLineHeight.height <= 0) {
        // The least rectangle height that holds one line: Scintilla's own printed line height.
        int lo = 1, hi = height;
        if (run(false, lineStart, bottomRight.y() - hi) == lineStart)
            return toU16(fromByte);
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (run(false, lineStart, bottomRight.y() - mid) > lineStart)
                hi = mid;
            else
                lo = mid + 1;
        }
        printLineHeight = {painter, lo};
    }
    const int lh = printLineHeight.height;
    const int rows = height / lh;
    // skipped = the pieces of the line before the page's start.
    long lo = 0, hi = fromByte - lineStart;
    while (lo < hi) {
        const long mid = lo + (hi - lo) / 2;
        if (measure(int(mid), lh) >= fromByte)
            hi = mid;
        else
            lo = mid + 1;
    }
    const long skipped = measure(int(lo), lh) > fromByte ? lo - 1 : lo;
    return toU16(measure(int(skipped) + rows, lh));
}
