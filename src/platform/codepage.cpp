// Windows-1251 and 866 tables, and the fast paths that load, save and the view switch use.
#include "platform/codepage.h"

#include "platform/utf8.h"

#include <array>
#include <cstring>

namespace codepage {
namespace {

constexpr char16_t kAnsiHigh[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

constexpr char16_t kOemHigh[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

struct Reverse {
    std::array<std::int16_t, 0x10000> byteOf{};   // -1: the page lacks the character
    explicit Reverse(const char16_t *high)
    {
        byteOf.fill(-1);
        for (int b = 0; b < 128; ++b)
            byteOf[b] = static_cast<std::int16_t>(b);
        for (int b = 0; b < 128; ++b)
            byteOf[high[b]] = static_cast<std::int16_t>(128 + b);
    }
};

const Reverse &ansiReverse()
{
    static const Reverse r(kAnsiHigh);
    return r;
}

const Reverse &oemReverse()
{
    static const Reverse r(kOemHigh);
    return r;
}

char16_t ansiChar(int b) { return b < 128 ? char16_t(b) : kAnsiHigh[b - 128]; }

QByteArray encode(QStringView s, bool *lossy)
{
    const Reverse &r = ansiReverse();
    QByteArray out(s.size(), Qt::Uninitialized);
    char *o = out.data();
    bool lost = false;
    const char16_t *in = s.utf16();
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = in[i];
        const std::int16_t b = c < 128 ? std::int16_t(c) : r.byteOf[c];
        if (b < 0) {
            lost = true;
            // A surrogate pair is one character: one '?', not two.
            if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(in[i + 1]))
                ++i;
            *o++ = '?';
        } else {
            *o++ = static_cast<char>(b);
        }
    }
    out.truncate(o - out.data());
    if (lossy)
        *lossy = lost;
    return out;
}

struct Utf8Table {
    std::array<std::array<char, 4>, 256> bytes{};   // [0] holds the length
    Utf8Table()
    {
        for (int b = 0; b < 256; ++b)
            bytes[b][0] = char(utf8::encode(ansiChar(b), bytes[b].data() + 1));
    }
};

const Utf8Table &utf8Table()
{
    static const Utf8Table t;
    return t;
}

void translate(const char *src, char *dst, unsigned n, const char16_t *fromHigh, const Reverse &to)
{
    for (unsigned i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(src[i]);
        if (b < 128) {
            dst[i] = char(b);
            continue;
        }
        const std::int16_t t = to.byteOf[fromHigh[b - 128]];
        dst[i] = t < 0 ? '?' : char(t);
    }
}

} // namespace

qsizetype ansiUtf8Size(const char *bytes, qsizetype n)
{
    const auto &t = utf8Table().bytes;
    qsizetype total = 0;
    for (qsizetype i = 0; i < n; ++i)
        total += t[static_cast<unsigned char>(bytes[i])][0];
    return total;
}

qsizetype utf8ToAnsi(const char *utf8, qsizetype n, char *out, bool *lossy)
{
    const auto &r = ansiReverse().byteOf;
    auto *p = reinterpret_cast<const unsigned char *>(utf8);
    const auto *end = p + n;
    char *o = out;
    bool lost = false;
    while (p < end) {
        // Runs of ASCII, eight bytes at a time.
        while (end - p >= 8 && utf8::detail::asciiWord(p)) {
            std::memcpy(o, p, 8);
            p += 8;
            o += 8;
        }
        if (p == end)
            break;
        if (*p < 0x80) {
            *o++ = char(*p++);
            continue;
        }
        const utf8::Char c = utf8::decode(p, end);
        p += c.len;
        const std::int16_t b = c.cp > 0xFFFF ? -1 : r[c.cp];
        if (b < 0) {
            lost = true;
            *o++ = '?';
        } else {
            *o++ = char(b);
        }
    }
    if (lost && lossy)
        *lossy = true;
    return o - out;
}

bool utf8HasUnencodable(const char *utf8, qsizetype n)
{
    const auto &r = ansiReverse().byteOf;
    auto *p = reinterpret_cast<const unsigned char *>(utf8);
    const auto *end = p + n;
    while ((p = utf8::skipAscii(p, end)) < end) {
        const utf8::Char c = utf8::decode(p, end);
        if (c.cp > 0xFFFF || r[c.cp] < 0)
            return true;
        p += c.len;
    }
    return false;
}

qsizetype utf8WholePrefix(const char *utf8, qsizetype n) { return qsizetype(utf8::wholePrefix(utf8, size_t(n))); }

QString fromAnsi(const char *bytes, qsizetype n)
{
    QString s(n, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(s.data());
    for (qsizetype i = 0; i < n; ++i)
        out[i] = ansiChar(static_cast<unsigned char>(bytes[i]));
    return s;
}

QByteArray toAnsi(QStringView s, bool *lossy) { return encode(s, lossy); }

qsizetype ansiToUtf8(const char *bytes, qsizetype n, char *out)
{
    // Three bytes are always written (out has room for them); only the form's length counts.
    const auto &t = utf8Table().bytes;
    char *o = out;
    for (qsizetype i = 0; i < n; ++i) {
        const auto &e = t[static_cast<unsigned char>(bytes[i])];
        std::memcpy(o, e.data() + 1, 3);
        o += e[0];
    }
    return o - out;
}

void OemToCharBuffA(const char *src, char *dst, unsigned n) { translate(src, dst, n, kOemHigh, ansiReverse()); }
void CharToOemBuffA(const char *src, char *dst, unsigned n) { translate(src, dst, n, kAnsiHigh, oemReverse()); }

} // namespace codepage
