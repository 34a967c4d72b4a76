// Physical key positions of an X11 evdev keyboard, mapped to Windows virtual-key numbers.
#include "platform/keys.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace keys {
namespace {

int fromScanCode(quint32 sc)
{
    static const char row1[] = "QWERTYUIOP";    // keycodes 24-33
    static const char row2[] = "ASDFGHJKL";     // 38-46
    static const char row3[] = "ZXCVBNM";       // 52-58
    if (sc >= 24 && sc <= 33)
        return row1[sc - 24];
    if (sc >= 38 && sc <= 46)
        return row2[sc - 38];
    if (sc >= 52 && sc <= 58)
        return row3[sc - 52];
    if (sc >= 10 && sc <= 18)
        return '1' + int(sc - 10);
    if (sc == 19)
        return '0';
    return 0;
}

int fromQtKey(int k)
{
    if (k >= Qt::Key_A && k <= Qt::Key_Z)
        return k;                               // Qt's letters are the ASCII capitals
    if (k >= Qt::Key_0 && k <= Qt::Key_9)
        return k;
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
        return 112 + (k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: case Qt::Key_Backtab: return 9;
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    default: return 0;
    }
}

} // namespace

int virtualKey(const QKeyEvent *e)
{
    // Only the X11 keycode says which key was pressed whatever the layout.
    static const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    if (x11 && e->nativeScanCode() != 0) {
        if (const int vk = fromScanCode(e->nativeScanCode()))
            return vk;
    }
    return fromQtKey(e->key());
}

std::int16_t shiftMask(Qt::KeyboardModifiers m)
{
    std::int16_t s = 0;
    if (m & Qt::ShiftModifier)
        s |= 1;
    if (m & Qt::ControlModifier)
        s |= 2;
    if (m & Qt::AltModifier)
        s |= 4;
    return s;
}

} // namespace keys
