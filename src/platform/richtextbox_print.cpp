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

// Scintilla's printed line height on this painter: the least rectangle height that holds one
// line, found on a one-character document in the control's own font.
int printedLineHeight(const SciEdit *sci, QPainter *painter, int width, int maxHeight)
{
    QsciScintillaBase scratch;
    char name[256] = {};
    if (sci->send(SCI::SCI_STYLEGETFONT, SCI::STYLE_DEFAULT, 0) < long(sizeof name))
        sci->sendPtr(SCI::SCI_STYLEGETFONT, SCI::STYLE_DEFAULT, name);
    scratch.SendScintilla(SCI::SCI_SETCODEPAGE, SCI::SC_CP_UTF8);
    scratch.SendScintilla(SCI::SCI_STYLESETFONT, SCI::STYLE_DEFAULT, static_cast<const char *>(name));
    const struct { unsigned set, get; } copied[] = {
        {SCI::SCI_STYLESETSIZEFRACTIONAL, SCI::SCI_STYLEGETSIZEFRACTIONAL},
        {SCI::SCI_STYLESETWEIGHT, SCI::SCI_STYLEGETWEIGHT},
        {SCI::SCI_STYLESETITALIC, SCI::SCI_STYLEGETITALIC},
        {SCI::SCI_STYLESETCHARACTERSET, SCI::SCI_STYLEGETCHARACTERSET},
    };
    for (const auto &c : copied)
        scratch.SendScintilla(c.set, SCI::STYLE_DEFAULT, sci->send(c.get, SCI::STYLE_DEFAULT));
    scratch.SendScintilla(SCI::SCI_STYLECLEARALL);
    scratch.SendScintilla(SCI::SCI_SETEXTRAASCENT, sci->send(SCI::SCI_GETEXTRAASCENT));
    scratch.SendScintilla(SCI::SCI_SETEXTRADESCENT, sci->send(SCI::SCI_GETEXTRADESCENT));
    for (int m = 0; m < 5; ++m)
        scratch.SendScintilla(SCI::SCI_SETMARGINWIDTHN, m, 0L);
    scratch.SendScintilla(SCI::SCI_SETTEXT, 0UL, "X");
    auto fits = [&](int h) {
        painter->save();
        const long r = scratch.SendScintilla(SCI::SCI_FORMATRANGE, 0UL, painter, QRect(0, 0, width, h), 0L, 1L);
        painter->restore();
        return r > 0;
    };
    if (!fits(maxHeight))
        return 0;
    int lo = 1, hi = maxHeight;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (fits(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

} // namespace

// Scintilla draws a page that starts inside a wrapped line rightly, but adds the pieces of the
// line before the start once more to what it returns. The true end is worked out from that
// surplus, or, where it leaves a doubt, laid out again from the line's start with the wrapped
// pieces counted in printed line heights. The cache (freed by wParam 0 with lParam 0) keeps the
// line height of the job and which piece of its line the next page begins with, so that a line
// running over many pages is laid out once a page.
// hdcTarget is not used apart: the QScintilla call measures on the painter it draws on.
// rcPage is not used: Scintilla lays out in rc alone.
std::intptr_t RichTextBoxPrivate::formatRange(std::intptr_t wParam, std::intptr_t lParam)
{
    if (lParam == 0) {
        if (wParam == 0)
            printCache = {};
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
    auto layOut = [&](bool draw, long from, int top) {
        const QRect rc(QPoint(topLeft.x(), top), bottomRight - QPoint(1, 1));
        painter->save();
        const long r = sci->SendScintilla(SCI::SCI_FORMATRANGE, draw ? 1UL : 0UL, painter, rc, from, toByteEnd);
        painter->restore();
        return r;
    };
    const long raw = layOut(wParam != 0, fromByte, topLeft.y());

    const long line = sci->send(SCI::SCI_LINEFROMPOSITION, fromByte);
    const long lineStart = sci->send(SCI::SCI_POSITIONFROMLINE, line);
    const long nextLine = sci->send(SCI::SCI_POSITIONFROMLINE, line + 1);
    const bool samePainter = printCache.painter == painter;
    if (!samePainter)
        printCache = {painter, 0, -1, -1, 0};
    auto done = [&](long next) { return toU16(qBound(fromByte, next, endByte)); };

    if (fromByte == lineStart && raw >= nextLine)
        return done(raw);
    // From here on the page holds whole printed lines of this one text line at least in part.
    const int height = bottomRight.y() - topLeft.y();
    if (printCache.lineHeight <= 0)
        printCache.lineHeight = printedLineHeight(sci, painter, bottomRight.x() - topLeft.x(), height);
    const int lh = printCache.lineHeight;
    if (lh <= 0)
        return cpMin;
    const long rows = height / lh;
    // The position after the first k printed lines of this text line, laid out from its start.
    auto after = [&](long k) { return qBound(lineStart, layOut(false, lineStart, int(bottomRight.y() - k * lh)), endByte); };

    long piece = 0;     // the printed line of this text line that the page begins with
    if (fromByte != lineStart) {
        if (printCache.byte == fromByte && printCache.line == line) {
            piece = printCache.piece;
        } else {
            long lo = 0, hi = fromByte - lineStart;
            while (lo < hi) {
                const long mid = lo + (hi - lo) / 2;
                if (after(mid) >= fromByte)
                    hi = mid;
                else
                    lo = mid + 1;
            }
            piece = after(lo) > fromByte ? lo - 1 : lo;
        }
    }
    const long surplus = fromByte - lineStart;
    long next;
    if (raw < nextLine)
        next = raw - surplus;                  // the page ended inside this text line
    else if (raw >= nextLine + surplus)
        next = raw;                            // it went on past the line's end
    else if (raw > endByte)
        next = raw - surplus;                  // past the text's end: only the surplus explains it
    else
        next = after(piece + rows);            // either reading may hold: count it out
    if (next < nextLine)
        printCache = {painter, lh, qBound(fromByte, next, endByte), line, piece + rows};
    return done(next);
}
