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

// Scintilla keeps no layout between FORMATRANGE calls, so "free the cache" has nothing to do.
// hdcTarget is not used apart: the QScintilla call measures on the painter it draws on.
// rcPage is not used: Scintilla lays out in rc alone.
std::intptr_t RichTextBoxPrivate::formatRange(std::intptr_t wParam, std::intptr_t lParam)
{
    if (lParam == 0)
        return 0;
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
    const QRect rc(topLeft, bottomRight - QPoint(1, 1));
    painter->save();
    const long next = sci->SendScintilla(SCI::SCI_FORMATRANGE, wParam != 0 ? 1UL : 0UL, painter, rc,
                                         fromByte, toByteEnd);
    painter->restore();
    return toU16(qBound(fromByte, next, endByte));
}
