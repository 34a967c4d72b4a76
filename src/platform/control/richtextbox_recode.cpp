// The whole text mapped character for character straight on the document's UTF-8 bytes.
#include "platform/control/richtextbox_recode.h"

#include "platform/control/richtextbox_p.h"

#include "platform/text/charmap.h"
#include "platform/text/codepage.h"
#include "platform/text/utf8.h"

#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include <sys/mman.h>

using SCI = QsciScintillaBase;

namespace {

using charmap::packedUtf8;

// Changes beyond this many bytes take the bulk path of bulkChange().
constexpr long BulkBytes = 1 << 20;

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

namespace {

// A page a step keeps the text in, one byte a character: Windows-1251, or 866 for a text that
// holds what only 866 has (the frames of a DOS reading). Its characters by byte, and the byte
// of each character by its UTF-8 form; -1 where the page lacks it.
struct Page {
    bool ansi;
    std::array<char16_t, 256> chars{};
    std::unique_ptr<std::int16_t[]> two{new std::int16_t[0x10000]};      // by the form's two bytes
    std::unique_ptr<std::int16_t[]> three{new std::int16_t[64 * 64]};    // E2 xx yy by xx and yy
    std::unique_ptr<std::int16_t[]> code{new std::int16_t[0x10000]};     // any other, by the character
    explicit Page(bool isAnsi) : ansi(isAnsi)
    {
        std::fill_n(two.get(), 0x10000, std::int16_t(-1));
        std::fill_n(three.get(), 64 * 64, std::int16_t(-1));
        std::fill_n(code.get(), 0x10000, std::int16_t(-1));
        for (int b = 0; b < 256; ++b) {
            const char16_t c = ansi ? codepage::charOfAnsi(uchar(b)) : codepage::charOfOem(uchar(b));
            chars[size_t(b)] = c;
            code[c] = std::int16_t(b);
            utf8::byte form[utf8::MaxBytes];
            const int n = utf8::encode(c, form);
            if (n == 2)
                two[form[0] << 8 | form[1]] = std::int16_t(b);
            else if (n == 3 && form[0] == 0xE2)
                three[size_t((form[1] & 0x3F) << 6 | (form[2] & 0x3F))] = std::int16_t(b);
        }
    }
};

const Page &ansiPage()
{
    static const Page page(true);
    return page;
}

const Page &oemPage()
{
    static const Page page(false);
    return page;
}

} // namespace

struct CodePageSteps::Step {
    std::unique_ptr<char[]> before;   // the text before the step, one byte a character of page
    const Page *page = nullptr;
    qsizetype length = 0;
    RichTextBox::CharMap map;
    bool undone = false;
    // A Replace all instead: where each occurrence began in the text before it (bytes, in
    // order), its bytes and those of its replacement.
    std::vector<qsizetype> at;
    QByteArray was, now;
};

namespace {

constexpr qsizetype StepChunk = 1 << 20;   // bytes of the page turned into text at a time
constexpr qsizetype ReserveBytes = qsizetype(16) << 20;

// The UTF-8 image of each byte's character of the page under a map, packed as packedUtf8().
std::array<std::uint32_t, 256> pageImages(const RichTextBox::CharMap &map, const Page &page)
{
    std::array<std::uint32_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[size_t(b)] = packedUtf8(map.bmp[page.chars[size_t(b)]]);
    return t;
}

// The UTF-8 form of each byte's character of the page.
std::array<std::uint32_t, 256> pageForms(const Page &page)
{
    std::array<std::uint32_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[size_t(b)] = packedUtf8(page.chars[size_t(b)]);
    return t;
}

// Whether every character the map makes of the page's characters is in Windows-1251: then so
// is every character of an image of a text in the page.
bool imagesInAnsi(const RichTextBox::CharMap &map, const Page &page)
{
    for (int b = 0; b < 256; ++b)
        if (ansiPage().code[map.bmp[page.chars[size_t(b)]]] < 0)
            return false;
    return true;
}

qsizetype imageSize(const std::array<std::uint32_t, 256> &t, const char *s, qsizetype n)
{
    qsizetype a = 0, b = 0, c = 0, d = 0, i = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    for (; i + 4 <= n; i += 4) {
        a += t[p[i]] >> 24;
        b += t[p[i + 1]] >> 24;
        c += t[p[i + 2]] >> 24;
        d += t[p[i + 3]] >> 24;
    }
    for (; i < n; ++i)
        a += t[p[i]] >> 24;
    return a + b + c + d;
}

// Writes the image of n bytes to o (room for 3 n + 4); returns its length.
qsizetype writeImage(const std::array<std::uint32_t, 256> &t, const char *s, qsizetype n, char *o)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    char *const start = o;
    for (qsizetype i = 0; i < n; ++i) {
        const std::uint32_t u = t[p[i]];
        std::memcpy(o, &u, 4);
        o += u >> 24;
    }
    return o - start;
}

// The text (wholly in the page) as the page's bytes into out, and the size of their image:
// one pass, one lookup a character. -1 when a character is not in the page after all.
qsizetype toPageCounting(const unsigned char *p, qsizetype n, char *out, const Page &page,
                         const std::array<std::uint32_t, 256> &images, qsizetype *imageBytes)
{
    const unsigned char *end = p + n;
    char *o = out;
    qsizetype size = 0;
    while (p < end) {
        if (*p < 0x80) {
            const unsigned char b = *p++;
            *o++ = char(b);
            size += images[b] >> 24;
            continue;
        }
        int b = -1, len = 1;
        if (end - p >= 2 && *p < 0xE0) {
            b = page.two[p[0] << 8 | p[1]];
            len = 2;
        } else if (end - p >= 3 && p[0] == 0xE2 && utf8::isContinuation(p[1]) && utf8::isContinuation(p[2])) {
            b = page.three[size_t((p[1] & 0x3F) << 6 | (p[2] & 0x3F))];
            len = 3;
        } else {
            const utf8::Char c = utf8::decode(p, end);
            len = c.len;
            b = c.cp == utf8::Bad || c.cp > 0xFFFF ? -1 : page.code[c.cp];
        }
        if (b < 0)
            return -1;
        p += len;
        *o++ = char(b);
        size += images[size_t(b)] >> 24;
    }
    *imageBytes += size;
    return o - out;
}

// The same in pieces of whole characters, with the bytes read so far after each.
qsizetype toPageInPieces(const unsigned char *p, qsizetype n, char *out, const Page &page,
                         const std::array<std::uint32_t, 256> &images, qsizetype *imageBytes,
                         const std::function<void(qsizetype)> &read)
{
    qsizetype in = 0, written = 0;
    while (in < n) {
        qsizetype k = std::min(StepChunk, n - in);
        if (in + k < n)
            k = std::max<qsizetype>(1, qsizetype(utf8::wholePrefix(reinterpret_cast<const char *>(p + in), size_t(k))));
        qsizetype w;
        if (page.ansi) {   // the save's encoder, many bytes at once; the size after, from the bytes
            bool lacking = false;
            w = codepage::utf8ToAnsi(reinterpret_cast<const char *>(p + in), k, out + written, &lacking);
            if (lacking)
                return -1;
            *imageBytes += imageSize(images, out + written, w);
        } else {
            w = toPageCounting(p + in, k, out + written, page, images, imageBytes);
        }
        if (w < 0)
            return -1;
        written += w;
        in += k;
        read(in);
    }
    return written;
}

} // namespace

bool CodePageSteps::replaceWhole(qsizetype size, const Fill &fill, long selFrom, long selTo, const Fill &restore,
                                 const std::function<void(qsizetype)> &filled)
{
    SciEdit *sci = p_.sci;
    // Scintilla is not safe against a failed allocation in the middle of a change: the memory
    // the new text takes (its buffer while the old one is still held, and the tables of its
    // lines) is asked for once before anything is touched. Some is held back for the way back,
    // should a failure come all the same.
    std::vector<char> buf;
    try {
        buf.resize(size_t(3 * StepChunk + 8));
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (!std::unique_ptr<char[]>(new (std::nothrow) char[size_t(size + size / 4 + ReserveBytes)]))
        return false;
    std::unique_ptr<char[]> reserve(new (std::nothrow) char[size_t(ReserveBytes)]);
    if (!reserve)
        return false;
    // Outside the undo history (the step's token stands for it there), without notices, and
    // into a buffer of the final size: the old text goes first, so that the two are never in
    // memory at once. When there is no memory for the new text, the old one goes back.
    const long firstLine = sci->send(SCI::SCI_GETFIRSTVISIBLELINE);
    p_.news.whole();
    sci->control()->longLines.changesUnseen();
    bool done = true;
    {
        const QuietNotices quiet(sci);
        quiet.silence();
        p_.positions.dropIndex();
        sci->send(SCI::SCI_SETUNDOCOLLECTION, 0);
        if (const long n = sci->byteLength())
            sci->send(SCI::SCI_DELETERANGE, 0, n);
        // Scintilla reports a failed allocation in its status, or lets it through.
        sci->send(SCI::SCI_SETSTATUS, SCI::SC_STATUS_OK);
        auto check = [sci] {
            if (sci->send(SCI::SCI_GETSTATUS) != SCI::SC_STATUS_OK)
                throw std::bad_alloc();
        };
        // The text half made is not drawn: the view keeps showing the old one until the end.
        sci->setUpdatesEnabled(false);
        try {
            sci->send(SCI::SCI_ALLOCATE, (unsigned long)(size + 65536));
            check();
            qsizetype put = 0;
            for (qsizetype k; (k = fill(buf.data(), 3 * StepChunk)) > 0;) {
                sci->sendPtr(SCI::SCI_APPENDTEXT, (unsigned long)k, buf.data());
                check();
                if (filled)
                    filled(put += k);
            }
        } catch (const std::bad_alloc &) {
            done = false;
            reserve.reset();
            sci->send(SCI::SCI_SETSTATUS, SCI::SC_STATUS_OK);
            if (const long n = sci->byteLength())
                sci->send(SCI::SCI_DELETERANGE, 0, n);
            for (qsizetype k; (k = restore(buf.data(), 3 * StepChunk)) > 0;)
                sci->sendPtr(SCI::SCI_APPENDTEXT, (unsigned long)k, buf.data());
        }
        sci->setUpdatesEnabled(true);
        sci->send(SCI::SCI_SETUNDOCOLLECTION, 1);
        // Scintilla's switch of the collection closes the undo actions open: those of a
        // MarkedEdit around the switch are opened again, so that its mark joins the step.
        for (int i = 0; i < p_.undo.markDepth(); ++i)
            sci->send(SCI::SCI_BEGINUNDOACTION);
    }
    p_.undo.countEdit();   // a change all the same, for a mark around it (RichTextBox::MarkedEdit)
    p_.pending.drop();
    p_.positions.reset();
    if (done) {
        sci->send(SCI::SCI_GOTOPOS, (unsigned long)selFrom);
        sci->send(SCI::SCI_SETSEL, (unsigned long)selFrom, selTo);
    }
    sci->send(SCI::SCI_SETFIRSTVISIBLELINE, firstLine);
    return done;
}

namespace {

// The image of a page's bytes under a table of images (the page's own forms: the text back),
// piece by piece.
CodePageSteps::Fill imageText(const std::array<std::uint32_t, 256> &images, const char *a, qsizetype length)
{
    return [&images, a, length, at = qsizetype(0)](char *buf, qsizetype) mutable {
        const qsizetype k = std::min(StepChunk, length - at);
        const qsizetype w = writeImage(images, a + at, k, buf);
        at += k;
        return w;
    };
}

} // namespace

CodePageSteps::Outcome CodePageSteps::mapAsOwnStep(const RichTextBox::CharMap &map)
{
    SciEdit *sci = p_.sci;
    const qsizetype n = sci->byteLength();
    if (n < BulkBytes || p_.group.open())
        return Outcome::NotTaken;
    // A text Windows-1251 cannot hold whole may be one that 866 holds.
    const Page &page = p_.unencodables.any() ? oemPage() : ansiPage();
    const char *src = sci->bytes();
    forgetLostRedos();
    auto step = std::make_shared<Step>();
    step->before.reset(new (std::nothrow) char[size_t(n)]);   // the pages beyond its length stay untouched
    if (!step->before)
        return Outcome::NotTaken;
    const auto images = pageImages(map, page);
    const auto forms = pageForms(page);
    bool same = true;
    for (int b = 0; b < 256 && same; ++b)
        same = images[size_t(b)] == forms[size_t(b)];
    if (same)
        return Outcome::Done;   // the map leaves every character of the page as it is: no step
    // The selection's ends, as counts of characters (one byte each in the page), and as bytes
    // of the image.
    const auto *u = reinterpret_cast<const unsigned char *>(src);
    const qsizetype selFrom = sci->send(SCI::SCI_GETSELECTIONSTART), selTo = sci->send(SCI::SCI_GETSELECTIONEND);
    char *a = step->before.get();
    // Three passes of the text's length: its bytes read, the image compared, the image put in.
    const qint64 total = 3 * qint64(n);
    progress(0, total);
    auto readFrom = [&](qsizetype from) { return [this, from, total](qsizetype k) { progress(from + k, total); }; };
    qsizetype size = 0;
    const qsizetype aFrom = toPageInPieces(u, selFrom, a, page, images, &size, readFrom(0));
    const qsizetype iFrom = size;
    const qsizetype aMid = aFrom < 0 ? -1 : toPageInPieces(u + selFrom, selTo - selFrom, a + aFrom, page, images, &size, readFrom(selFrom));
    const qsizetype iTo = size;
    const qsizetype aEnd = aMid < 0 ? -1 : toPageInPieces(u + selTo, n - selTo, a + aFrom + aMid, page, images, &size, readFrom(selTo));
    if (aEnd < 0)
        return Outcome::NotTaken;
    step->length = aFrom + aMid + aEnd;
    step->page = &page;
    step->map = map;
    if (size == n) {
        // Equal sizes say nothing of the bytes: look, piece by piece, without a second copy.
        bool equal = true;
        std::vector<char> buf;
        try {
            buf.resize(size_t(3 * StepChunk + 8));
        } catch (const std::bad_alloc &) {
            return Outcome::NoMemory;
        }
        for (qsizetype at = 0, out = 0; at < step->length && equal; at += StepChunk) {
            const qsizetype k = writeImage(images, a + at, std::min(StepChunk, step->length - at), buf.data());
            equal = std::memcmp(buf.data(), src + out, size_t(k)) == 0;
            out += k;
            progress(n + out, total);
        }
        if (equal)
            return Outcome::Done;
    }

    const auto put = [&](qsizetype bytes) { progress(2 * qint64(n) + qint64(n) * bytes / std::max<qsizetype>(1, size), total); };
    if (!replaceWhole(size, imageText(images, a, step->length), long(iFrom), long(iTo),
                      imageText(forms, a, step->length), put)) {
        sci->send(SCI::SCI_SETSEL, (unsigned long)selFrom, long(selTo));
        return Outcome::NoMemory;
    }
    const long token = nextToken_--;
    sci->send(SCI::SCI_ADDUNDOACTION, (unsigned long)token, 0);
    steps_[token] = std::move(step);
    forgetLostRedos();   // the new step took the place of any that could be redone
    if (imagesInAnsi(map, page))
        p_.unencodables.knownEncodable();
    else
        p_.unencodables.insertionsUnseen();
    return Outcome::Done;
}

void CodePageSteps::progress(qint64 done, qint64 total) const { p_.owner.progress(done, total); }

void CodePageSteps::notice(int type, long token)
{
    if (steps_.count(token)) {
        pendingToken_ = token;
        pendingRedo_ = (type & SCI::SC_PERFORMED_REDO) != 0;
    }
}

void CodePageSteps::finish()
{
    SciEdit *sci = p_.sci;
    const long token = pendingToken_;
    pendingToken_ = 0;
    const auto it = steps_.find(token);
    if (it == steps_.end())
        return;
    Step &step = *it->second;
    // The journal is told a Replace all's way either way, and a switch's Redo as its map; the
    // Undo of a switch, as a text that may be anything.
    const bool redo = pendingRedo_;
    std::function<void(journal::Journal &)> tell;
    if (!step.at.empty())
        tell = [&step, redo](journal::Journal &j) {
            const qsizetype grow = step.now.size() - step.was.size();
            j.replace(step.at, redo ? 0 : grow, redo ? step.was : step.now, redo ? step.now : step.was);
        };
    else if (redo)
        tell = [&step](journal::Journal &j) { j.map(step.map); };
    JournalFeed &journal = sci->control()->journal;
    journal.bulkStarts();
    bool told = false;
    const auto ended = qScopeGuard([&] { journal.bulkEnds(told ? tell : nullptr); });
    if (!step.at.empty()) {
        told = putReplacements(step, pendingRedo_);
        return;
    }
    const char *a = step.before.get();
    // The caret goes to the start of the first line shown: the whole text has changed.
    const long firstLine = sci->send(SCI::SCI_GETFIRSTVISIBLELINE);
    const auto images = pageImages(step.map, *step.page);
    const auto forms = pageForms(*step.page);
    if (pendingRedo_) {
        if (!replaceWhole(imageSize(images, a, step.length), imageText(images, a, step.length), 0, 0,
                          imageText(forms, a, step.length))) {
            sci->tellOutOfMemory();
            return;
        }
        if (imagesInAnsi(step.map, *step.page))
            p_.unencodables.knownEncodable();
        else
            p_.unencodables.insertionsUnseen();
    } else {
        if (!replaceWhole(imageSize(forms, a, step.length), imageText(forms, a, step.length), 0, 0,
                          imageText(images, a, step.length))) {
            sci->tellOutOfMemory();
            return;
        }
        if (step.page->ansi)
            p_.unencodables.knownEncodable();
        else
            p_.unencodables.insertionsUnseen();
    }
    step.undone = !pendingRedo_;
    told = true;
    const long caret = sci->send(SCI::SCI_POSITIONFROMLINE, firstLine);
    sci->send(SCI::SCI_SETEMPTYSELECTION, (unsigned long)caret);
    sci->send(SCI::SCI_SETFIRSTVISIBLELINE, firstLine);
}

void CodePageSteps::forgetLostRedos()
{
    if (p_.sci->send(SCI::SCI_CANREDO))
        return;
    for (auto it = steps_.begin(); it != steps_.end();)
        it = it->second->undone ? steps_.erase(it) : std::next(it);
}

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
            d->positions.dropIndex();
        },
        Qt::DirectConnection);
    {
        const auto unwatch = qScopeGuard([&] { QObject::disconnect(watch); });
        change();
    }
    // The notices before each insertion of an undo or a redo carry its range, as a user's do:
    // only a change that went on without them leaves the check blind.
    if (bulk) {
        d->unencodables.insertionsUnseen();
        d->longLines.changesUnseen();
    }
}

QString RichTextBox::LineBreak() const
{
    switch (d->sci->send(SCI::SCI_GETEOLMODE)) {
    case SCI::SC_EOL_LF: return QStringLiteral("\n");
    case SCI::SC_EOL_CR: return QStringLiteral("\r");
    default: return QStringLiteral("\r\n");
    }
}

namespace {

// The whole text through the map, as a step of Scintilla's history.
bool mapInHistory(RichTextBoxPrivate *d, const RichTextBox::CharMap &map)
{
    const charmap::Mapper mapper(map);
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

    // The room for the new text is taken before the old one is touched.
    sci->send(SCI::SCI_SETSTATUS, SCI::SC_STATUS_OK);
    sci->send(SCI::SCI_ALLOCATE, (unsigned long)(m + 65536));
    if (sci->send(SCI::SCI_GETSTATUS) != SCI::SC_STATUS_OK) {
        sci->send(SCI::SCI_SETSTATUS, SCI::SC_STATUS_OK);
        return false;
    }
    const long firstLine = sci->send(SCI::SCI_GETFIRSTVISIBLELINE);
    bulkChange(sci, [&] {
        sci->send(SCI::SCI_BEGINUNDOACTION);
        sci->send(SCI::SCI_SETTARGETRANGE, (unsigned long)head, long(n - tail));
        sci->sendPtr(SCI::SCI_REPLACETARGET, (unsigned long)(m - tail - head), out.get() + head);
        sci->send(SCI::SCI_ENDUNDOACTION);
    });
    d->positions.forget();
    sci->send(SCI::SCI_GOTOPOS, (unsigned long)imgFrom);
    sci->send(SCI::SCI_SETSEL, (unsigned long)imgFrom, long(imgTo));
    sci->send(SCI::SCI_SETFIRSTVISIBLELINE, firstLine);
    return true;
}

} // namespace

bool RichTextBox::MapCharacters(const CharMap &map)
{
    if (map.bmp.size() != 0x10000)
        return false;
    const auto run = [&] {
        try {
            switch (d->codePageSteps.mapAsOwnStep(map)) {
            case CodePageSteps::Outcome::Done: return true;
            case CodePageSteps::Outcome::NoMemory: return false;
            case CodePageSteps::Outcome::NotTaken: break;
            }
            return mapInHistory(d.get(), map);
        } catch (const std::bad_alloc &) {
            return false;   // before the text was touched: its room is taken first
        }
    };
    // The journal keeps a big switch as the map, not as a copy of the text it made.
    d->journal.bulkStarts();
    const bool done = run();
    d->journal.bulkEnds(done ? [&](journal::Journal &j) { j.map(map); } : std::function<void(journal::Journal &)>());
    return done;
}

// The text with the bytes `was` at each of the positions at[i] + i * shift replaced by `now`,
// given a piece at a time.
static CodePageSteps::Fill replacing(const char *src, qsizetype n, const std::vector<qsizetype> &at, qsizetype shift,
                                     const QByteArray &was, const QByteArray &now)
{
    struct State { size_t i = 0; qsizetype from = 0, nowAt = -1; };
    auto st = std::make_shared<State>();
    return [=, &at, &was, &now](char *buf, qsizetype room) {
        qsizetype w = 0;
        while (w < room) {
            if (st->nowAt >= 0) {   // inside a replacement
                const qsizetype k = std::min(room - w, now.size() - st->nowAt);
                std::memcpy(buf + w, now.constData() + st->nowAt, size_t(k));
                w += k;
                st->nowAt = st->nowAt + k < now.size() ? st->nowAt + k : -1;
                continue;
            }
            const qsizetype next = st->i < at.size() ? at[st->i] + qsizetype(st->i) * shift : n;
            if (st->from < next) {
                const qsizetype k = std::min(room - w, next - st->from);
                std::memcpy(buf + w, src + st->from, size_t(k));
                w += k;
                st->from += k;
                continue;
            }
            if (st->i >= at.size())
                break;
            st->from = next + was.size();
            st->nowAt = now.isEmpty() ? -1 : 0;
            ++st->i;
        }
        return w;
    };
}

// The whole of such a text in a buffer of its size; null when memory is short.
static std::unique_ptr<Buffer> replaced(const char *src, qsizetype n, const std::vector<qsizetype> &at, qsizetype shift,
                                        const QByteArray &was, const QByteArray &now, qsizetype *size)
{
    *size = n + qsizetype(at.size()) * (now.size() - was.size());
    auto out = std::make_unique<Buffer>(size_t(std::max<qsizetype>(*size, 1)));
    if (!out->get())
        return nullptr;
    replacing(src, n, at, shift, was, now)(out->get(), *size);
    return out;
}

bool CodePageSteps::putReplaced(const char *text, qsizetype size, const std::vector<qsizetype> &at, qsizetype shift,
                                const QByteArray &was, const QByteArray &now)
{
    qsizetype done = 0;
    return replaceWhole(size, [&](char *buf, qsizetype room) {
        const qsizetype k = std::min(room, size - done);
        std::memcpy(buf, text + done, size_t(k));
        done += k;
        return k;
    }, 0, 0, replacing(text, size, at, shift, was, now));
}

bool CodePageSteps::putReplacements(Step &step, bool redo)
{
    SciEdit *sci = p_.sci;
    const long firstLine = sci->send(SCI::SCI_GETFIRSTVISIBLELINE);
    // Redo: the text before the step in place; Undo: the text after it, each occurrence grown
    // by the replacement's length past those before it.
    const qsizetype grow = step.now.size() - step.was.size();
    const QByteArray &from = redo ? step.was : step.now, &to = redo ? step.now : step.was;
    const qsizetype shift = redo ? 0 : grow;
    qsizetype size = 0;
    const std::unique_ptr<Buffer> text = replaced(sci->bytes(), sci->byteLength(), step.at, shift, from, to, &size);
    // The way back from the new text: its occurrences stand where the other shift puts them.
    if (!text || !putReplaced(text->get(), size, step.at, redo ? grow : 0, to, from)) {
        sci->tellOutOfMemory();
        return false;
    }
    step.undone = !redo;
    p_.unencodables.insertionsUnseen();
    const long caret = sci->send(SCI::SCI_POSITIONFROMLINE, firstLine);
    sci->send(SCI::SCI_SETEMPTYSELECTION, (unsigned long)caret);
    sci->send(SCI::SCI_SETFIRSTVISIBLELINE, firstLine);
    return true;
}

bool CodePageSteps::replaceAsOwnStep(std::vector<qsizetype> at, QByteArray was, QByteArray now, const char *text,
                                     qsizetype size)
{
    forgetLostRedos();
    auto step = std::make_shared<Step>();
    step->at = std::move(at);
    step->was = std::move(was);
    step->now = std::move(now);
    if (!putReplaced(text, size, step->at, step->now.size() - step->was.size(), step->now, step->was))
        return false;
    const long token = nextToken_--;
    p_.sci->send(SCI::SCI_ADDUNDOACTION, (unsigned long)token, 0);
    steps_[token] = std::move(step);
    forgetLostRedos();   // the new step took the place of any that could be redone
    return true;
}

std::string_view RichTextBox::Utf8Text() const { return {d->bytes(), size_t(d->byteLength())}; }

RichTextBox::Replaced RichTextBox::ReplaceEach(const std::vector<int> &at, int length, const QString &replacement,
                                               int selStart, int selLength)
{
    if (at.empty())
        return Replaced::Done;
    auto *sci = d->sci;
    d->positions.settle();
    const qsizetype n = d->byteLength();
    const char *src = d->bytes();
    const QByteArray now = replacement.toUtf8();
    // The occurrences' bytes, each the same as the first one's.
    utf8::Walk walk(src, size_t(n));
    std::vector<qsizetype> bytes;
    QByteArray was;
    try {
        bytes.reserve(at.size());
    } catch (const std::bad_alloc &) {
        sci->tellOutOfMemory();
        return Replaced::NoMemory;
    }
    for (const int u : at) {
        const qsizetype b = qsizetype(walk.byteOf(size_t(u)));
        const qsizetype e = qsizetype(walk.byteOf(size_t(u) + size_t(length)));
        if (bytes.empty())
            was = QByteArray(src + b, e - b);
        if (e - b != was.size() || std::memcmp(src + b, was.constData(), size_t(was.size())) != 0
            || (!bytes.empty() && b < bytes.back() + was.size()))
            return Replaced::NotThere;
        bytes.push_back(b);
    }
    qsizetype size = 0;
    const std::unique_ptr<Buffer> text = replaced(src, n, bytes, 0, was, now, &size);
    if (!text) {
        sci->tellOutOfMemory();
        return Replaced::NoMemory;
    }
    // The selection's ends in the new text, walked from the last replacement before each.
    const qsizetype grow16 = replacement.size() - length, growBytes = now.size() - was.size();
    auto byteIn = [&](int u16) {
        size_t lo = 0, hi = at.size();
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (at[mid] + qsizetype(mid) * grow16 + replacement.size() <= u16)
                lo = mid + 1;
            else
                hi = mid;
        }
        size_t fromByte = 0, fromU16 = 0;
        if (lo > 0) {
            fromByte = size_t(bytes[lo - 1] + qsizetype(lo - 1) * growBytes + now.size());
            fromU16 = size_t(at[lo - 1] + qsizetype(lo - 1) * grow16 + replacement.size());
        }
        return long(utf8::Walk(text->get(), size_t(size), fromByte, fromU16).byteOf(size_t(std::max(0, u16))));
    };
    const long selFrom = byteIn(selStart), selTo = byteIn(selStart + std::max(0, selLength));
    const bool encodable = !codepage::utf8HasUnencodable(now.constData(), now.size());
    // The journal keeps the replacements, not a copy of the text they made.
    d->journal.bulkStarts();
    bool done = false;
    const auto told = qScopeGuard([&] {
        d->journal.bulkEnds(done ? [&](journal::Journal &j) { j.replace(bytes, 0, was, now); }
                                 : std::function<void(journal::Journal &)>());
    });
    if (d->group.open() || d->undo.markDepth() > 0) {
        // Inside a caller's step: Scintilla's history takes the changed range.
        const qsizetype first = bytes.front(), last = bytes.back() + was.size();
        const qsizetype newLast = last + qsizetype(bytes.size()) * growBytes;
        bulkChange(sci, [&] {
            sci->send(SCI::SCI_SETTARGETRANGE, (unsigned long)first, long(last));
            sci->sendPtr(SCI::SCI_REPLACETARGET, (unsigned long)(newLast - first), text->get() + first);
        });
        d->positions.forget();
    } else if (!d->codePageSteps.replaceAsOwnStep(bytes, was, now, text->get(), size)) {
        sci->tellOutOfMemory();
        return Replaced::NoMemory;
    }
    done = true;
    d->group.select(selFrom, selTo);
    if (!encodable)
        d->unencodables.insertionsUnseen();
    return Replaced::Done;
}
