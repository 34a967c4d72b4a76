// The control's search of UTF-8 text, exact or case folded.
#include "platform/text/textsearch.h"

#include <QChar>
#include <QList>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace textsearch {

namespace {

inline char32_t fold(char32_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return QChar::toCaseFolded(c);
}

inline bool isWordChar(char32_t c)
{
    return c == '_' || QChar::isLetterOrNumber(c);
}

// Every code point that folds to the given one, itself included; built once.
std::vector<char32_t> variantsOf(char32_t folded)
{
    static std::unordered_map<char32_t, std::vector<char32_t>> table;
    static std::once_flag once;
    std::call_once(once, [] {
        for (char32_t c = 0; c < 0x20000; ++c) {
            const char32_t f = QChar::toCaseFolded(c);
            if (f != c) {
                auto &v = table[f];
                if (v.empty())
                    v.push_back(f);
                v.push_back(c);
            }
        }
    });
    const auto it = table.find(folded);
    if (it != table.end())
        return it->second;
    return {folded};
}

// Finds the first of up to four byte values from p on; end when none.
const byte *findAnyByte(const byte *p, const byte *end, const byte *set, int n, const bool *table)
{
    if (n == 1) {
        const void *r = std::memchr(p, set[0], size_t(end - p));
        return r ? static_cast<const byte *>(r) : end;
    }
#if defined(__SSE2__)
    if (n <= 4) {
        __m128i v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = _mm_set1_epi8(char(set[i < n ? i : 0]));
        while (end - p >= 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            __m128i m = _mm_or_si128(_mm_cmpeq_epi8(x, v[0]), _mm_cmpeq_epi8(x, v[1]));
            m = _mm_or_si128(m, _mm_or_si128(_mm_cmpeq_epi8(x, v[2]), _mm_cmpeq_epi8(x, v[3])));
            const int bits = _mm_movemask_epi8(m);
            if (bits)
                return p + __builtin_ctz(unsigned(bits));
            p += 16;
        }
    }
#endif
    while (p < end && !table[*p])
        ++p;
    return p;
}

// The pattern's characters before the anchor, matched backwards from p; the match start.
const byte *matchBefore(const std::vector<char32_t> &folded, int anchor, const byte *p, const byte *lo, long &work)
{
    for (int i = anchor - 1; i >= 0; --i) {
        ++work;
        if (p <= lo)
            return nullptr;
        const byte *q = utf8::previous(p, lo);
        if (fold(utf8::decode(q, p).cp) != folded[size_t(i)])
            return nullptr;
        p = q;
    }
    return p;
}

// The characters after the anchor, matched forwards from p; the match end.
const byte *matchAfter(const std::vector<char32_t> &folded, int anchor, const byte *p, const byte *end, long &work)
{
    for (size_t i = size_t(anchor) + 1; i < folded.size(); ++i) {
        ++work;
        if (p >= end)
            return nullptr;
        const utf8::Char c = utf8::decode(p, end);
        if (fold(c.cp) != folded[i])
            return nullptr;
        p += c.len;
    }
    return p;
}

// Knuth-Morris-Pratt over the characters: linear in the text whatever the pattern, for the
// patterns whose candidates the quicker searches would check over and over. pat holds the
// pattern's characters, folded when caseless.
template <class Accept>
Range searchLinear(const std::vector<char32_t> &pat, bool caseless, const byte *from, const byte *hi, Accept accept)
{
    const size_t m = pat.size();
    std::vector<size_t> border(m, 0);   // the longest proper border of each prefix
    for (size_t i = 1, k = 0; i < m; ++i) {
        while (k > 0 && pat[i] != pat[k])
            k = border[k - 1];
        if (pat[i] == pat[k])
            ++k;
        border[i] = k;
    }
    std::vector<const byte *> starts(m);   // where each of the last m characters began
    size_t k = 0, seen = 0;
    for (const byte *p = from; p < hi;) {
        // A match needs a byte at least for each character still to come.
        if (size_t(hi - p) < m - k)
            break;
        const utf8::Char d = utf8::decode(p, hi);
        const char32_t c = caseless ? fold(d.cp) : d.cp;
        starts[seen % m] = p;
        ++seen;
        p += d.len;
        while (k > 0 && pat[k] != c)
            k = border[k - 1];
        if (pat[k] == c)
            ++k;
        if (k == m) {
            const byte *b = starts[(seen - m) % m];
            if (accept(b, p))
                return {b, p};
            k = border[k - 1];
        }
    }
    return {};
}

} // namespace

Pattern::Pattern(const QString &text, bool matchCase, const byte *sample, std::size_t sampleLen)
    : text_(text), matchCase_(matchCase)
{
    for (char32_t c : text.toUcs4())
        chars_.push_back(matchCase ? c : fold(c));
    if (matchCase) {
        exact_ = text.toUtf8();
        return;
    }
    if (chars_.empty())
        return;
    // The anchor is the character whose spellings end in the bytes rarest in the text.
    long counts[256] = {};
    for (std::size_t i = 0; i < sampleLen; ++i)
        ++counts[sample[i]];
    long best = -1;
    for (int i = 0; i < int(chars_.size()); ++i) {
        long score = 0;
        bool seen[256] = {};
        for (char32_t v : variantsOf(chars_[size_t(i)])) {
            byte buf[utf8::MaxBytes];
            const byte last = buf[utf8::encode(v, buf) - 1];
            if (!seen[last])
                score += counts[last];
            seen[last] = true;
        }
        if (best < 0 || score < best) {
            best = score;
            anchor_ = i;
        }
    }
    for (char32_t v : variantsOf(chars_[size_t(anchor_)])) {
        Spelling s{};
        s.len = utf8::encode(v, s.bytes.data());
        spellings_.push_back(s);
        const byte last = s.bytes[size_t(s.len - 1)];
        if (!lastTable_[last] && lastCount_ < 8)
            lastBytes_[lastCount_++] = last;
        lastTable_[last] = true;
    }
}

Range Pattern::find(const byte *lo, const byte *from, const byte *hi, bool wholeWord) const
{
    auto accept = [&](const byte *b, const byte *e) {
        if (!wholeWord)
            return true;
        if (b > lo) {
            const byte *q = utf8::previous(b, lo);
            if (isWordChar(utf8::decode(q, b).cp))
                return false;
        }
        return e >= hi || !isWordChar(utf8::decode(e, hi).cp);
    };
    // An empty pattern occurs nowhere; every character takes a byte at least.
    if (chars_.empty() || chars_.size() > size_t(hi - from))
        return {};

    if (matchCase_) {
        const auto m = size_t(exact_.size());
        // Each occurrence a whole word passes over costs the pattern's length again: many of
        // them (a long pattern in a text that repeats it) go over to the linear search.
        long work = 0;
        for (const byte *p = from; p < hi;) {
            if (work > 4096 + 2L * long(m) + 4L * (p - from))
                return searchLinear(chars_, false, from, hi, accept);
            const void *r = memmem(p, size_t(hi - p), exact_.constData(), m);
            if (!r)
                break;
            const auto *b = static_cast<const byte *>(r);
            if (accept(b, b + m))
                return {b, b + m};
            work += long(m);
            p = b + 1;
        }
        return {};
    }

    Range best;
    // A match's anchor ends at most this far behind its start.
    const long reach = 4L * (anchor_ + 1);
    const byte *scan = from;
    // Characters compared around candidates; a pattern that keeps the checks busy beyond a
    // few per byte of text goes over to the linear search instead.
    long work = 0;
    const long allowance = 4096 + 2L * long(chars_.size());
    while (scan < hi) {
        if (work > allowance + 4L * (scan - from))
            return searchLinear(chars_, true, from, hi, accept);
        const byte *hit = findAnyByte(scan, hi, lastBytes_, lastCount_, lastTable_);
        if (hit >= hi || (best.begin && hit >= best.begin + reach))
            break;
        scan = hit + 1;
        for (const auto &s : spellings_) {
            if (s.bytes[size_t(s.len - 1)] != *hit)
                continue;
            const byte *a = hit - (s.len - 1);
            if (a < from || std::memcmp(a, s.bytes.data(), size_t(s.len)) != 0)
                continue;
            const byte *b = matchBefore(chars_, anchor_, a, from, work);
            if (!b || (best.begin && b >= best.begin))
                continue;
            const byte *e = matchAfter(chars_, anchor_, hit + 1, hi, work);
            if (e && accept(b, e))
                best = {b, e};
        }
    }
    return best;
}

} // namespace textsearch
