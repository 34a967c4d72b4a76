// Physical key positions of an X11 evdev keyboard, mapped to Windows virtual-key numbers.
#include "platform/keys.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace keys {
namespace {

// The characters of the keys that differ between the US and the Russian layout, by X11 evdev
// keycode: unshifted, then shifted.
struct KeyRow {
    quint32 first;
    const char16_t *us, *usShift, *ru, *ruShift;
};
constexpr KeyRow kRows[] = {
    {10, u"1234567890", u"!@#$%^&*()", u"1234567890", u"!\"№;%:?*()"},
    {24, u"qwertyuiop[]", u"QWERTYUIOP{}", u"йцукенгшщзхъ", u"ЙЦУКЕНГШЩЗХЪ"},
    {38, u"asdfghjkl;'`", u"ASDFGHJKL:\"~", u"фывапролджэё", u"ФЫВАПРОЛДЖЭЁ"},
    {51, u"\\zxcvbnm,./", u"|ZXCVBNM<>?", u"\\ячсмитьбю.", u"/ЯЧСМИТЬБЮ,"},
};

std::size_t len16(const char16_t *s)
{
    std::size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// The virtual key of a character of the US layout's unshifted keys (letters in either case).
int fromUsChar(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 'A';
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return c;
    switch (c) {
    case u';': return 0xBA;   // VK_OEM_1
    case u'=': return 0xBB;   // VK_OEM_PLUS
    case u',': return 0xBC;   // VK_OEM_COMMA
    case u'-': return 0xBD;   // VK_OEM_MINUS
    case u'.': return 0xBE;   // VK_OEM_PERIOD
    case u'/': return 0xBF;   // VK_OEM_2
    case u'`': return 0xC0;   // VK_OEM_3
    case u'[': return 0xDB;   // VK_OEM_4
    case u'\\': return 0xDC;  // VK_OEM_5
    case u']': return 0xDD;   // VK_OEM_6
    case u'\'': return 0xDE;  // VK_OEM_7
    default: return 0;
    }
}

// The virtual key of the key that carries a Cyrillic letter on the Russian layout.
int fromCyrillic(char16_t c)
{
    const char16_t low = QChar(c).toLower().unicode();
    for (const KeyRow &r : kRows)
        for (std::size_t i = 0, n = len16(r.ru); i < n; ++i)
            if (r.ru[i] == low)
                return fromUsChar(r.us[i]);
    return 0;
}

int fromScanCode(quint32 sc)
{
    if (sc == 20)
        return fromUsChar(u'-');
    if (sc == 21)
        return fromUsChar(u'=');
    for (const KeyRow &r : kRows)
        if (sc >= r.first && sc < r.first + len16(r.us))
            return fromUsChar(r.us[sc - r.first]);
    return 0;
}

int fromQtKey(int k)
{
    if (k > 0x20 && k < 0x7F && !(k >= Qt::Key_A && k <= Qt::Key_Z))
        if (const int vk = fromUsChar(char16_t(k)))
            return vk;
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
    if (const int k = e->key(); k >= 0x400 && k < 0x460) {
        if (const int vk = fromCyrillic(char16_t(k)))   // no keycode: the key that carries it
            return vk;
    }
    return fromQtKey(e->key());
}

std::unique_ptr<QKeyEvent> latinChord(const QKeyEvent *e)
{
    if (!(e->modifiers() & Qt::ControlModifier))
        return nullptr;
    const int vk = virtualKey(e);
    if (vk < 'A' || vk > 'Z' || e->key() == vk || (e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z))
        return nullptr;
    return std::make_unique<QKeyEvent>(e->type(), vk, e->modifiers(), e->nativeScanCode(),
                                       e->nativeVirtualKey(), e->nativeModifiers(), e->text(),
                                       e->isAutoRepeat(), e->count());
}

QChar otherLayoutChar(const QKeyEvent *e)
{
    QChar own;
    if (e->text().size() == 1 && e->text().at(0).isPrint())
        own = e->text().at(0);
    else if (e->key() > 0x20 && e->key() < 0x10000)
        own = QChar(char16_t(e->key()));
    if (own.isNull())
        return QChar();
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    static const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    const quint32 code = x11 ? e->nativeScanCode() : 0;
    auto swap = [](const char16_t *a, const char16_t *b, std::size_t i, QChar c) -> QChar {
        if (QChar(a[i]).toUpper() == c.toUpper())
            return QChar(b[i]);
        if (QChar(b[i]).toUpper() == c.toUpper())
            return QChar(a[i]);
        return QChar();
    };
    for (const KeyRow &r : kRows) {
        const std::size_t n = len16(r.us);
        if (code != 0) {
            if (code < r.first || code >= r.first + n)
                continue;
            const std::size_t i = code - r.first;
            return shift ? swap(r.usShift, r.ruShift, i, own) : swap(r.us, r.ru, i, own);
        }
        // No keycode: a Cyrillic character means the Russian layout, anything else the Latin one.
        const bool cyrillic = own.unicode() >= 0x400 && own.unicode() < 0x460;
        for (const char16_t *from : {r.us, r.usShift, r.ru, r.ruShift}) {
            const bool fromRu = from == r.ru || from == r.ruShift;
            if (fromRu != cyrillic)
                continue;
            for (std::size_t i = 0; i < n; ++i) {
                if (from[i] != own.unicode() && QChar(from[i]) != own.toLower())
                    continue;
                const char16_t *to = from == r.us ? r.ru : from == r.usShift ? r.ruShift
                                   : from == r.ru ? r.us : r.usShift;
                return QChar(to[i]);
            }
        }
    }
    return QChar();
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
