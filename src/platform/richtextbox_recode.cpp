// The whole text mapped character for character straight on the document's UTF-8 bytes.
#include "platform/richtextbox_p.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

using SCI = QsciScintillaBase;

namespace {

// A character's UTF-8 form: up to three bytes and their count (the map yields BMP only).
struct Utf8 {
    std::array<char, 3> b{};
    std::uint8_t n = 0;
};

Utf8 utf8Of(char16_t c)
{
    if (QChar::isSurrogate(c))
        c = u'?';   // a lone surrogate has no UTF-8 form
    Utf8 u;
    if (c < 0x80) {
        u.b = {char(c), 0, 0};
        u.n = 1;
    } else if (c < 0x800) {
        u.b = {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F)), 0};
        u.n = 2;
    } else {
        u.b = {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
        u.n = 3;
    }
    return u;
}

class Mapper {
public:
    explicit Mapper(const RichTextBox::CharMap &map) : map_(map)
    {
        asciiSame_ = true;
        for (int c = 0; c < 0x80; ++c) {
            one_[c] = utf8Of(map.bmp[c]);
            asciiSame_ = asciiSame_ && map.bmp[c] == c;
            maxOut1_ = std::max<int>(maxOut1_, one_[c].n);
        }
        for (int c = 0x80; c < 0x800; ++c) {
            two_[c] = utf8Of(map.bmp[c]);
            maxOut2_ = std::max<int>(maxOut2_, two_[c].n);
        }
        beyond_ = utf8Of(map.beyond);
    }

    // Room enough for the image of n bytes: the worst growth of any sequence length.
    qsizetype bound(qsizetype n) const
    {
        const qsizetype b1 = n * maxOut1_, b2 = (n * maxOut2_ + 1) / 2;
        return std::max({b1, b2, n}) + 4;
    }

    // Returns the bytes written; src is valid UTF-8 (the document's own).
    qsizetype run(const unsigned char *src, qsizetype n, char *dst) const
    {
        const unsigned char *p = src, *end = src + n;
        char *o = dst;
        while (p < end) {
            if (asciiSame_) {
                // Plain ASCII runs are copied eight bytes at a time.
                while (end - p >= 8) {
                    std::uint64_t w;
                    std::memcpy(&w, p, 8);
                    if (w & 0x8080808080808080ull)
                        break;
                    std::memcpy(o, p, 8);
                    p += 8;
                    o += 8;
                }
                if (p == end)
                    break;
            }
            const unsigned c0 = *p;
            if (c0 < 0x80) {
                put(o, one_[c0]);
                ++p;
            } else if ((c0 & 0xE0) == 0xC0 && end - p >= 2) {
                put(o, two_[((c0 & 0x1F) << 6) | (p[1] & 0x3F)]);
                p += 2;
            } else if ((c0 & 0xF0) == 0xE0 && end - p >= 3) {
                const unsigned cp = ((c0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
                put(o, utf8Of(map_.bmp[cp]));
                p += 3;
            } else if ((c0 & 0xF8) == 0xF0 && end - p >= 4) {
                put(o, beyond_);
                p += 4;
            } else {
                *o++ = char(c0);   // not UTF-8: left as it is
                ++p;
            }
        }
        return o - dst;
    }

private:
    static void put(char *&o, const Utf8 &u)
    {
        o[0] = u.b[0];
        o[1] = u.b[1];
        o[2] = u.b[2];
        o += u.n;
    }

    const RichTextBox::CharMap &map_;
    std::array<Utf8, 0x80> one_{};
    std::array<Utf8, 0x800> two_{};
    Utf8 beyond_;
    int maxOut1_ = 1, maxOut2_ = 2;
    bool asciiSame_ = true;
};

} // namespace

QString RichTextBox::LineBreak() const
{
    switch (d->sci->send(SCI::SCI_GETEOLMODE)) {
    case SCI::SC_EOL_LF: return QStringLiteral("\n");
    case SCI::SC_EOL_CR: return QStringLiteral("\r");
    default: return QStringLiteral("\r\n");
    }
}

void RichTextBox::MapCharacters(const CharMap &map)
{
    if (map.bmp.size() != 0x10000)
        return;
    const Mapper mapper(map);
    const qsizetype n = d->byteLength();
    const auto *src = reinterpret_cast<const unsigned char *>(d->bytes());
    std::string out(size_t(mapper.bound(n)), '\0');
    out.resize(size_t(mapper.run(src, n, out.data())));

    // Only the changed middle is replaced: less to store for Undo, less to re-index.
    const qsizetype m = qsizetype(out.size());
    qsizetype head = 0;
    const qsizetype shorter = std::min(n, m);
    while (head < shorter && src[head] == static_cast<unsigned char>(out[size_t(head)]))
        ++head;
    if (head == n && n == m)
        return;
    qsizetype tail = 0;
    while (tail < shorter - head && src[n - 1 - tail] == static_cast<unsigned char>(out[size_t(m - 1 - tail)]))
        ++tail;
    // Never cut a character in two at either edge.
    while (head > 0 && (src[head] & 0xC0) == 0x80)
        --head;
    while (tail > 0 && (src[n - tail] & 0xC0) == 0x80)
        --tail;

    const int selStart = SelStart(), selLength = SelLength();
    const long firstLine = d->sci->send(SCI::SCI_GETFIRSTVISIBLELINE);
    auto *sci = d->sci;
    sci->send(SCI::SCI_BEGINUNDOACTION);
    sci->send(SCI::SCI_SETTARGETRANGE, (unsigned long)head, long(n - tail));
    sci->sendPtr(SCI::SCI_REPLACETARGET, (unsigned long)(m - tail - head), out.data() + head);
    sci->send(SCI::SCI_ENDUNDOACTION);
    setSelStart(selStart);
    setSelLength(selLength);
    sci->send(SCI::SCI_SETFIRSTVISIBLELINE, firstLine);
}
