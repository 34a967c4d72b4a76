// A character-for-character map of a whole text, applied straight on its UTF-8 bytes: the
// code-page switch, and the journal that replays it.
#pragma once

#include "platform/text/utf8.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace charmap {

struct Map {
    std::vector<char16_t> bmp;      // 0x10000 entries, indexed by the character
    char16_t beyond = u'?';         // for every character outside the BMP
};

// A character's UTF-8 form as it lies in memory, its byte count in the top byte; never 0.
static_assert(std::endian::native == std::endian::little);
inline std::uint32_t packedUtf8(char16_t c)
{
    char form[4] = {};
    const int n = utf8::encode(c, form);   // a lone surrogate has no form: '?'
    std::uint32_t u = 0;
    std::memcpy(&u, form, 3);
    return u | std::uint32_t(n) << 24;
}

class Mapper {
public:
    explicit Mapper(const Map &map) : map_(map), pairs_(new std::uint32_t[0x10000])
    {
        for (int c = 0; c < 0x80; ++c) {
            one_[c] = packedUtf8(map.bmp[c]);
            asciiSame_ = asciiSame_ && map.bmp[c] == c;
            maxGrowth_ = std::max<int>(maxGrowth_, one_[c] >> 24);
        }
        // Every two-byte sequence by its two bytes, so the common case is one lookup.
        std::fill_n(pairs_.get(), 0x10000, 0u);
        for (char32_t c = 0x80; c < 0x800; ++c) {
            utf8::byte form[utf8::MaxBytes];
            utf8::encode(c, form);
            pairs_[form[0] << 8 | form[1]] = packedUtf8(map.bmp[c]);
        }
        beyond_ = packedUtf8(map.beyond);
    }

    // Room enough for the image of n bytes (a 2-byte character grows to 3 at most).
    qsizetype bound(qsizetype n) const { return std::max<qsizetype>(n * maxGrowth_, n + n / 2) + 8; }

    // Returns the bytes written; src is the document's UTF-8.
    qsizetype run(const unsigned char *src, qsizetype n, char *dst) const
    {
        const unsigned char *p = src, *end = src + n;
        char *o = dst;
        while (p < end) {
            const unsigned c0 = *p;
            if (c0 < 0x80) {
                if (asciiSame_) {
                    *o++ = char(c0);
                    ++p;
                    // Plain ASCII runs are copied eight bytes at a time.
                    while (end - p >= 8) {
                        std::uint64_t w;
                        std::memcpy(&w, p, 8);
                        if (w & 0x8080808080808080ull)
                            break;
                        std::memcpy(o, &w, 8);
                        p += 8;
                        o += 8;
                    }
                } else {
                    put(o, one_[c0]);
                    ++p;
                }
                continue;
            }
            // Cyrillic words are runs of two-byte characters: one lookup each.
            std::uint32_t u;
            if (end - p >= 2 && (u = pairs_[p[0] << 8 | p[1]]) != 0) {
                do {
                    put(o, u);
                    p += 2;
                } while (end - p >= 2 && (u = pairs_[p[0] << 8 | p[1]]) != 0);
                continue;
            }
            const utf8::Char c = utf8::decode(p, end);
            if (c.cp == utf8::Bad)
                *o++ = char(c0);   // not UTF-8: left as it is
            else
                put(o, c.cp < 0x10000 ? packedUtf8(map_.bmp[c.cp]) : beyond_);
            p += c.len;
        }
        return o - dst;
    }

private:
    static void put(char *&o, std::uint32_t u)
    {
        std::memcpy(o, &u, 4);   // the buffer keeps slack behind its end
        o += u >> 24;
    }

    const Map &map_;
    std::array<std::uint32_t, 0x80> one_{};
    std::unique_ptr<std::uint32_t[]> pairs_;
    std::uint32_t beyond_ = 0;
    int maxGrowth_ = 1;
    bool asciiSame_ = true;
};

} // namespace charmap
