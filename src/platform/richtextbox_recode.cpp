// The whole text mapped character for character straight on the document's UTF-8 bytes.
#include "platform/richtextbox_p.h"

#include "platform/utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include <sys/mman.h>

using SCI = QsciScintillaBase;

namespace {

// Changes beyond this many bytes take the bulk path of bulkChange().
constexpr long BulkBytes = 1 << 20;

// A character's UTF-8 form as it lies in memory, its byte count in the top byte; never 0.
static_assert(std::endian::native == std::endian::little);
std::uint32_t packedUtf8(char16_t c)
{
    char form[4] = {};
    const int n = utf8::encode(c, form);   // a lone surrogate has no form: '?'
    std::uint32_t u = 0;
    std::memcpy(&u, form, 3);
    return u | std::uint32_t(n) << 24;
}

class Mapper {
public:
    explicit Mapper(const RichTextBox::CharMap &map) : map_(map), pairs_(new std::uint32_t[0x10000])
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

    const RichTextBox::CharMap &map_;
    std::array<std::uint32_t, 0x80> one_{};
    std::unique_ptr<std::uint32_t[]> pairs_;
    std::uint32_t beyond_ = 0;
    int maxGrowth_ = 1;
    bool asciiSame_ = true;
};

// Scratch memory for the image; in huge pages where it is big, to spare page faults.
class Buffer {
public:
    explicit Buffer(size_t n) : size_(n)
    {
        void *p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return;
        p_ = static_cast<char *>(p);
        if (n >= HugeBytes)
            ::madvise(p, n, MADV_HUGEPAGE);
    }
    ~Buffer()
    {
        if (p_)
            ::munmap(p_, size_);
    }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    char *get() const { return p_; }

private:
    static constexpr size_t HugeBytes = size_t(4) << 20;
    char *p_ = nullptr;
    size_t size_;
};

} // namespace

void bulkChange(SciEdit *sci, const std::function<void()> &change)
{
    // The widget copies and converts every changed text for its change notices, and the UTF-16
    // line index is kept step by step: for a big change it is far cheaper to drop the notices
    // and the index, which is built again on first use (as after a load). Undoing a Replace all
    // of a million steps with every notice would take hours.
    RichTextBoxPrivate *d = sci->control();
    const QuietNotices quiet(sci);
    bool bulk = false;
    const QMetaObject::Connection watch = QObject::connect(
        sci, &QsciScintillaBase::SCN_MODIFIED, sci,
        [&](int, int type, const char *, int length) {
            if (bulk || !(type & QuietNoticeMask) || length < BulkBytes)
                return;
            bulk = true;
            quiet.silence();
            if (d->indexed) {
                sci->send(SCI::SCI_RELEASELINECHARACTERINDEX, SCI::SC_LINECHARACTERINDEX_UTF16);
                d->indexed = false;
            }
        },
        Qt::DirectConnection);
    change();
    QObject::disconnect(watch);
    // The notices before each insertion of an undo or a redo carry its range, as a user's do:
    // only a change that went on without them leaves the check blind.
    if (bulk)
        d->insertionsUnseen();
}

QString RichTextBox::LineBreak() const
{
    switch (d->sci->send(SCI::SCI_GETEOLMODE)) {
    case SCI::SC_EOL_LF: return QStringLiteral("\n");
    case SCI::SC_EOL_CR: return QStringLiteral("\r");
    default: return QStringLiteral("\r\n");
    }
}

bool RichTextBox::MapCharacters(const CharMap &map)
{
    if (map.bmp.size() != 0x10000)
        return false;
    const Mapper mapper(map);
    auto *sci = d->sci;
    const qsizetype n = d->byteLength();
    const auto *src = reinterpret_cast<const unsigned char *>(d->bytes());
    const Buffer out(size_t(mapper.bound(n)));
    if (!out.get())
        return false;
    // The image in three runs cut at the selection's ends, so that the selection keeps its
    // characters without a look at the UTF-16 index (which a big change drops).
    const qsizetype selFrom = sci->send(SCI::SCI_GETSELECTIONSTART), selTo = sci->send(SCI::SCI_GETSELECTIONEND);
    const qsizetype imgFrom = mapper.run(src, selFrom, out.get());
    const qsizetype imgTo = imgFrom + mapper.run(src + selFrom, selTo - selFrom, out.get() + imgFrom);
    const qsizetype m = imgTo + mapper.run(src + selTo, n - selTo, out.get() + imgTo);
    const auto *img = reinterpret_cast<const unsigned char *>(out.get());

    // Only the changed middle is replaced: less to keep for Undo, less to index again.
    const qsizetype shorter = std::min(n, m);
    qsizetype head = 0;
    while (head < shorter && src[head] == img[head])
        ++head;
    if (head == n && n == m)
        return true;
    qsizetype tail = 0;
    while (tail < shorter - head && src[n - 1 - tail] == img[m - 1 - tail])
        ++tail;
    // Never cut a character in two at either edge.
    while (head > 0 && utf8::isContinuation(src[head]))
        --head;
    while (tail > 0 && utf8::isContinuation(src[n - tail]))
        --tail;

    const long firstLine = sci->send(SCI::SCI_GETFIRSTVISIBLELINE);
    bulkChange(sci, [&] {
        sci->send(SCI::SCI_BEGINUNDOACTION);
        sci->send(SCI::SCI_SETTARGETRANGE, (unsigned long)head, long(n - tail));
        sci->sendPtr(SCI::SCI_REPLACETARGET, (unsigned long)(m - tail - head), out.get() + head);
        sci->send(SCI::SCI_ENDUNDOACTION);
    });
    d->positionsChanged();
    sci->send(SCI::SCI_GOTOPOS, (unsigned long)imgFrom);
    sci->send(SCI::SCI_SETSEL, (unsigned long)imgFrom, long(imgTo));
    sci->send(SCI::SCI_SETFIRSTVISIBLELINE, firstLine);
    return true;
}
