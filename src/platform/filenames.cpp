// File names as the system stores them: bytes, carried in a QString without loss.
#include "platform/filenames.h"

#include "platform/codepage.h"

namespace filenames {
namespace {

constexpr char16_t EscapeBase = 0xDC00;

bool isEscape(char16_t c) { return c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF; }

// The length of the valid UTF-8 sequence at p (strict: no overlong forms, no surrogates,
// nothing above U+10FFFF), or 0.
int validSequence(const unsigned char *p, const unsigned char *end)
{
    const unsigned char b = p[0];
    if (b < 0x80)
        return 1;
    int n;
    unsigned lo = 0x80, hi = 0xBF;   // the bounds of the second byte
    if (b >= 0xC2 && b <= 0xDF) n = 2;
    else if (b == 0xE0) { n = 3; lo = 0xA0; }
    else if (b == 0xED) { n = 3; hi = 0x9F; }
    else if (b >= 0xE1 && b <= 0xEF) n = 3;
    else if (b == 0xF0) { n = 4; lo = 0x90; }
    else if (b == 0xF4) { n = 4; hi = 0x8F; }
    else if (b >= 0xF1 && b <= 0xF3) n = 4;
    else return 0;
    if (end - p < n || p[1] < lo || p[1] > hi)
        return 0;
    for (int i = 2; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return n;
}

} // namespace

QString toPath(const QByteArray &native)
{
    QString out;
    out.reserve(native.size());
    const auto *p = reinterpret_cast<const unsigned char *>(native.constData());
    const auto *end = p + native.size();
    while (p < end) {
        const int n = validSequence(p, end);
        if (n == 0) {
            out += QChar(char16_t(EscapeBase + *p));
            ++p;
        } else {
            out += QString::fromUtf8(reinterpret_cast<const char *>(p), n);
            p += n;
        }
    }
    return out;
}

QByteArray fromPath(const QString &path)
{
    QByteArray out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        if (isEscape(c)) {
            out += char(c - EscapeBase);
        } else if (QChar::isHighSurrogate(c) && i + 1 < path.size() && QChar::isLowSurrogate(path[i + 1].unicode())) {
            out += QStringView(path).mid(i, 2).toUtf8();
            ++i;
        } else if (QChar::isSurrogate(c)) {
            return QByteArray();
        } else {
            out += QStringView(path).mid(i, 1).toUtf8();
        }
    }
    return out;
}

bool qtCanCarry(const QString &path)
{
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < path.size() && QChar::isLowSurrogate(path[i + 1].unicode()))
            ++i;
        else if (QChar::isSurrogate(c))
            return false;
    }
    return true;
}

QString shown(const QString &text)
{
    if (qtCanCarry(text))
        return text;
    QString out;
    for (qsizetype i = 0; i < text.size();) {
        if (text[i].unicode() < 0x80) {
            out += text[i++];
            continue;
        }
        qsizetype j = i;
        bool escaped = false;
        while (j < text.size() && text[j].unicode() >= 0x80)
            escaped = isEscape(text[j++].unicode()) || escaped;
        const QString run = text.mid(i, j - i);
        out += escaped ? codepage::fromAnsi(fromPath(run)) : run;
        i = j;
    }
    return out;
}

} // namespace filenames
