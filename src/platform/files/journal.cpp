// The journal's format, its folder, the search for journals of instances gone, and the writer.
#include "platform/files/journal.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace journal {

const char *const handOverVariable = "LISTAR_RESTORE_JOURNAL";

QByteArray takeHandOver()
{
    const QByteArray path = qgetenv(handOverVariable);
    ::unsetenv(handOverVariable);
    return path;
}

namespace {

constexpr char Magic[8] = {'L', 'I', 'S', 'T', 'A', 'R', 'J', '1'};
// A snapshot is the text's UTF-8 (S), or the bytes of the file it was read from (F), read again
// in the header's format.
constexpr char HeaderRecord = 'H', SnapshotRecord = 'S', FileSnapshotRecord = 'F', BatchRecord = 'B';
constexpr char InsertOp = 'I', DeleteOp = 'D', MapOp = 'M', ReplaceOp = 'R';
constexpr qsizetype MapEntries = 0x10000;
constexpr qsizetype MapBytes = 2 * (MapEntries + 1);   // the image of each BMP character, then of any other
constexpr qsizetype CopyChunk = 1 << 20;
constexpr qsizetype RecordOverhead = 4 + 1 + 4;   // length, type, checksum
constexpr auto Gather = std::chrono::milliseconds(200);   // edits gathered into one batch
constexpr auto RetryAfter = std::chrono::seconds(5);      // after a failed write
constexpr qint64 LeastCompaction = 1 << 20;
const char *const Suffix = ".journal";
const char *const TempSuffix = ".tmp";

// CRC-32C (Castagnoli): the processor's own instruction where it has one, as a whole snapshot
// is checked at every write and every restore; eight bytes a step by tables elsewhere.
constexpr std::uint32_t CrcPolynomial = 0x82F63B78u;

struct CrcTables {
    std::uint32_t t[8][256];
    CrcTables()
    {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? CrcPolynomial ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (int s = 1; s < 8; ++s)
            for (int i = 0; i < 256; ++i)
                t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
};

std::uint32_t crcByTables(std::uint32_t crc, const unsigned char *p, qsizetype n)
{
    static const CrcTables tables;
    const auto &t = tables.t;
    for (; n >= 8; n -= 8, p += 8) {
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= crc;
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24]
              ^ t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    while (n-- > 0)
        crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

#if defined(__x86_64__)
// The instruction takes three cycles to give its result and can start one each cycle: three
// blocks are summed at once, the first two then moved past the others through tables of what
// one and two blocks of zero bytes do to a register (the register's step is linear in it).
constexpr qsizetype CrcBlock = 4096;

struct ZeroSteps {
    std::uint32_t byByte[2][4][256];   // [one block, two][the register's byte][its value]
};

std::uint32_t crcCombine(std::uint32_t a, std::uint32_t b, std::uint64_t lengthOfB);

const ZeroSteps &zeroSteps()
{
    static const ZeroSteps steps = [] {
        ZeroSteps z{};
        for (int blocks = 1; blocks <= 2; ++blocks) {
            // What the zeros do to each bit alone: the join of a sum with that of zeros.
            std::uint32_t ofBit[32];
            for (int bit = 0; bit < 32; ++bit)
                ofBit[bit] = crcCombine(std::uint32_t(1) << bit, 0, std::uint64_t(blocks * CrcBlock));
            for (int k = 0; k < 4; ++k)
                for (int v = 0; v < 256; ++v) {
                    std::uint32_t r = 0;
                    for (int b = 0; b < 8; ++b)
                        if (v >> b & 1)
                            r ^= ofBit[8 * k + b];
                    z.byByte[blocks - 1][k][v] = r;
                }
        }
        return z;
    }();
    return steps;
}

inline std::uint32_t pastZeros(const std::uint32_t (&t)[4][256], std::uint32_t c)
{
    return t[0][c & 0xFF] ^ t[1][c >> 8 & 0xFF] ^ t[2][c >> 16 & 0xFF] ^ t[3][c >> 24];
}

__attribute__((target("sse4.2"))) std::uint32_t crcByInstruction(std::uint32_t crc, const unsigned char *p, qsizetype n)
{
    std::uint64_t c = crc;
    if (n >= 3 * CrcBlock) {
        const ZeroSteps &z = zeroSteps();
        for (; n >= 3 * CrcBlock; n -= 3 * CrcBlock, p += 3 * CrcBlock) {
            std::uint64_t a = c, b = 0, d = 0;
            for (qsizetype i = 0; i < CrcBlock; i += 8) {
                std::uint64_t wa, wb, wd;
                std::memcpy(&wa, p + i, 8);
                std::memcpy(&wb, p + CrcBlock + i, 8);
                std::memcpy(&wd, p + 2 * CrcBlock + i, 8);
                a = __builtin_ia32_crc32di(a, wa);
                b = __builtin_ia32_crc32di(b, wb);
                d = __builtin_ia32_crc32di(d, wd);
            }
            c = pastZeros(z.byByte[1], std::uint32_t(a)) ^ pastZeros(z.byByte[0], std::uint32_t(b)) ^ std::uint32_t(d);
        }
    }
    for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        c = __builtin_ia32_crc32di(c, w);
    }
    crc = std::uint32_t(c);
    while (n-- > 0)
        crc = __builtin_ia32_crc32qi(crc, *p++);
    return crc;
}
#endif

std::uint32_t crc32(std::uint32_t crc, const char *data, qsizetype n)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
#if defined(__x86_64__)
    static const bool instruction = __builtin_cpu_supports("sse4.2");
    if (instruction)
        return ~crcByInstruction(~crc, p, n);
#endif
    return ~crcByTables(~crc, p, n);
}

// The checksum of a then b from the checksums of each and b's length (zlib's way): a file's
// bytes are summed once, for the record and for the check against the file as it was read.
std::uint32_t gf2Times(const std::uint32_t *mat, std::uint32_t vec)
{
    std::uint32_t sum = 0;
    for (; vec; vec >>= 1, ++mat)
        if (vec & 1)
            sum ^= *mat;
    return sum;
}

void gf2Square(std::uint32_t *square, const std::uint32_t *mat)
{
    for (int n = 0; n < 32; ++n)
        square[n] = gf2Times(mat, mat[n]);
}

std::uint32_t crcCombine(std::uint32_t a, std::uint32_t b, std::uint64_t lengthOfB)
{
    if (lengthOfB == 0)
        return a;
    std::uint32_t even[32], odd[32];
    odd[0] = CrcPolynomial;   // the operator for one zero bit
    for (int n = 1; n < 32; ++n)
        odd[n] = 1u << (n - 1);
    gf2Square(even, odd);   // two zero bits
    gf2Square(odd, even);   // four
    for (;;) {
        gf2Square(even, odd);
        if (lengthOfB & 1)
            a = gf2Times(even, a);
        if (!(lengthOfB >>= 1))
            break;
        gf2Square(odd, even);
        if (lengthOfB & 1)
            a = gf2Times(odd, a);
        if (!(lengthOfB >>= 1))
            break;
    }
    return a ^ b;
}

void put32(std::string &s, std::uint32_t v) { s.append(reinterpret_cast<const char *>(&v), 4); }
void put64(std::string &s, std::uint64_t v) { s.append(reinterpret_cast<const char *>(&v), 8); }
void putBytes(std::string &s, const QByteArray &b)
{
    put32(s, std::uint32_t(b.size()));
    s.append(b.constData(), size_t(b.size()));
}

// A record's framing around a payload of n bytes: the length and type before, the checksum after.
std::string recordHead(char type, qsizetype n)
{
    std::string s;
    put32(s, std::uint32_t(n));
    s.push_back(type);
    return s;
}

std::uint32_t recordCrc(char type, const char *payload, qsizetype n)
{
    return crc32(crc32(0, &type, 1), payload, n);
}

std::string record(char type, const std::string &payload)
{
    std::string s = recordHead(type, qsizetype(payload.size()));
    s += payload;
    put32(s, recordCrc(type, payload.data(), qsizetype(payload.size())));
    return s;
}

std::string headerPayload(const Header &h)
{
    std::string s;
    putBytes(s, h.naming.path);
    putBytes(s, h.naming.title);
    s.push_back(h.naming.untitled ? 1 : 0);
    s.push_back(char(h.format.encoding));
    s.push_back(h.format.bom ? 1 : 0);
    s.push_back(char(h.lineBreak));
    putBytes(s, h.diskPath);
    s.push_back(h.disk.known ? 1 : 0);
    put64(s, h.disk.dev);
    put64(s, h.disk.ino);
    put64(s, std::uint64_t(h.disk.size));
    put64(s, std::uint64_t(h.disk.mtimeNs));
    put64(s, std::uint64_t(h.disk.ctimeNs));
    putBytes(s, h.diskTarget);
    return s;
}

// Reads fields off a payload; any read past its end makes it bad.
struct Reader {
    const char *p;
    qsizetype n;
    bool ok = true;

    bool take(void *out, qsizetype k)
    {
        if (!ok || k > n) {
            ok = false;
            return false;
        }
        std::memcpy(out, p, size_t(k));
        p += k;
        n -= k;
        return true;
    }
    std::uint8_t u8()
    {
        std::uint8_t v = 0;
        take(&v, 1);
        return v;
    }
    std::uint32_t u32()
    {
        std::uint32_t v = 0;
        take(&v, 4);
        return v;
    }
    std::uint64_t u64()
    {
        std::uint64_t v = 0;
        take(&v, 8);
        return v;
    }
    std::uint64_t varint()
    {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const std::uint8_t b = u8();
            v |= std::uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80))
                return v;
        }
        ok = false;
        return 0;
    }
    QByteArray bytes()
    {
        const std::uint32_t k = u32();
        if (!ok || k > std::uint64_t(n)) {
            ok = false;
            return QByteArray();
        }
        QByteArray b(p, qsizetype(k));
        p += k;
        n -= k;
        return b;
    }
};

bool readHeader(const char *p, qsizetype n, Header *h)
{
    Reader r{p, n};
    h->naming.path = r.bytes();
    h->naming.title = r.bytes();
    h->naming.untitled = r.u8() != 0;
    const std::uint8_t enc = r.u8();
    h->format.bom = r.u8() != 0;
    const std::uint8_t lb = r.u8();
    h->diskPath = r.bytes();
    h->disk.known = r.u8() != 0;
    h->disk.dev = r.u64();
    h->disk.ino = r.u64();
    h->disk.size = std::int64_t(r.u64());
    h->disk.mtimeNs = std::int64_t(r.u64());
    h->disk.ctimeNs = std::int64_t(r.u64());
    h->diskTarget = r.bytes();
    if (!r.ok || r.n != 0 || enc > std::uint8_t(textencoding::Encoding::Utf16BE)
        || lb > std::uint8_t(textencoding::LineBreak::Cr))
        return false;
    h->format.encoding = textencoding::Encoding(enc);
    h->lineBreak = textencoding::LineBreak(lb);
    if (h->format.encoding == textencoding::Encoding::Windows1251)
        h->format.bom = false;
    return true;
}

// The text with a gap at the place of the last edit, as edits near each other come cheap.
class GapText {
public:
    explicit GapText(QByteArray text) : buf_(std::move(text)), gapStart_(buf_.size()), gapEnd_(buf_.size()) {}
    qint64 length() const { return buf_.size() - (gapEnd_ - gapStart_); }
    bool insert(qint64 pos, const char *p, qint64 k)
    {
        if (pos < 0 || pos > length() || k < 0 || length() + k > std::numeric_limits<int>::max())
            return false;
        moveGap(pos);
        if (gapEnd_ - gapStart_ < k) {
            const qint64 grow = std::max<qint64>(k, buf_.size() / 8 + 4096);
            const qint64 tail = buf_.size() - gapEnd_;
            buf_.resize(buf_.size() + grow);
            std::memmove(buf_.data() + gapEnd_ + grow, buf_.data() + gapEnd_, size_t(tail));
            gapEnd_ += grow;
        }
        std::memcpy(buf_.data() + gapStart_, p, size_t(k));
        gapStart_ += k;
        return true;
    }
    bool erase(qint64 pos, qint64 k)
    {
        if (pos < 0 || k < 0 || pos > length() || k > length() - pos)
            return false;
        moveGap(pos);
        gapEnd_ += k;
        return true;
    }
    QByteArray take()
    {
        moveGap(length());
        buf_.truncate(gapStart_);
        return std::move(buf_);
    }

private:
    void moveGap(qint64 pos)
    {
        char *b = buf_.data();
        const qint64 gap = gapEnd_ - gapStart_;
        if (pos < gapStart_)
            std::memmove(b + pos + gap, b + pos, size_t(gapStart_ - pos));
        else if (pos > gapStart_)
            std::memmove(b + gapStart_, b + gapEnd_, size_t(pos - gapStart_));
        gapStart_ = pos;
        gapEnd_ = pos + gap;
    }
    QByteArray buf_;
    qint64 gapStart_, gapEnd_;
};

// The whole text through a map as the code-page switch made it.
void mapText(GapText &text, const char *table)
{
    charmap::Map m;
    m.bmp.resize(size_t(MapEntries));
    std::memcpy(m.bmp.data(), table, size_t(2 * MapEntries));
    std::memcpy(&m.beyond, table + 2 * MapEntries, 2);
    const charmap::Mapper mapper(m);
    const QByteArray was = text.take();
    QByteArray image(mapper.bound(was.size()), Qt::Uninitialized);
    image.truncate(mapper.run(reinterpret_cast<const unsigned char *>(was.constData()), was.size(), image.data()));
    text = GapText(std::move(image));
}

// A file's bytes as the document read them in format, as UTF-8; false where they do not read so.
bool decodeFile(textencoding::Format format, const char *p, qsizetype n, QByteArray &out)
{
    textencoding::Decoder decoder(format);
    std::vector<char> buf(size_t(textencoding::Decoder::maxOutput(CopyChunk)));
    out.reserve(n + n / 2 + 16);
    for (qsizetype at = 0; at < n; at += CopyChunk) {
        const std::string_view v = decoder.add(p + at, std::min(CopyChunk, n - at), buf.data());
        out.append(v.data(), qsizetype(v.size()));
    }
    const std::string_view v = decoder.finish(buf.data());
    out.append(v.data(), qsizetype(v.size()));
    return decoder.clean();
}

// Replace all's replacements, each occurrence checked to be where the record says: each the
// distance from the end of the one before, seven bits a byte.
bool replaceIn(GapText &text, Reader &r, qint64 *caret)
{
    const std::uint64_t count = r.u64();
    const QByteArray was = r.bytes(), now = r.bytes();
    if (!r.ok || count > std::uint64_t(r.n))
        return false;
    const QByteArray old = text.take();
    const qint64 grow = qint64(now.size()) - qint64(was.size());
    QByteArray out;
    out.reserve(old.size() + qsizetype(std::max<qint64>(0, grow * qint64(count))));
    qint64 from = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t gap = r.varint();
        if (!r.ok || gap > std::uint64_t(old.size()))
            return false;
        const qint64 at = from + qint64(gap);
        if (at > old.size() - was.size() || std::memcmp(old.constData() + at, was.constData(), size_t(was.size())) != 0)
            return false;
        out.append(old.constData() + from, at - from);
        out.append(now);
        from = at + was.size();
        *caret = out.size();
    }
    out.append(old.constData() + from, old.size() - from);
    text = GapText(std::move(out));
    return r.ok;
}

bool applyBatch(const char *p, qsizetype n, GapText &text, qint64 *caret)
{
    Reader r{p, n};
    while (r.ok && r.n > 0) {
        const char op = char(r.u8());
        if (op == ReplaceOp) {
            if (!replaceIn(text, r, caret))
                return false;
            continue;
        }
        if (op == MapOp) {
            if (r.n < MapBytes)
                return false;
            mapText(text, r.p);
            r.p += MapBytes;
            r.n -= MapBytes;
            *caret = std::min(*caret, text.length());
            continue;
        }
        const qint64 pos = qint64(r.u64());
        if (op == InsertOp) {
            const std::uint32_t k = r.u32();
            if (!r.ok || k > std::uint64_t(r.n) || !text.insert(pos, r.p, k))
                return false;
            r.p += k;
            r.n -= k;
            *caret = pos + k;
        } else if (op == DeleteOp) {
            const qint64 k = qint64(r.u64());
            if (!r.ok || !text.erase(pos, k))
                return false;
            *caret = pos;
        } else {
            return false;
        }
    }
    return r.ok;
}

bool allZero(const char *p, qsizetype n)
{
    return std::all_of(p, p + n, [](char c) { return c == 0; });
}

// ---------------------------------------------------------------- files

int openDir(const QByteArray &dir)
{
    return ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Makes the folder, its entry synced in its parent so that a power cut does not take it away.
bool mkdirPrivate(const QByteArray &dir)
{
    if (::mkdir(dir.constData(), 0700) == 0) {
        const qsizetype slash = dir.lastIndexOf('/');
        const int parent = openDir(slash > 0 ? dir.left(slash) : QByteArray("/"));
        if (parent >= 0) {
            ::fsync(parent);
            ::close(parent);
        }
        return true;
    }
    if (errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return true;
}

bool writeAll(int fd, const char *p, qint64 n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, size_t(std::min<qint64>(n, 1 << 30)));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= w;
    }
    return true;
}

bool readAll(int fd, QByteArray &out)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    out.resize(qsizetype(st.st_size));
    qint64 at = 0;
    while (at < out.size()) {
        const ssize_t r = ::pread(fd, out.data() + at, size_t(out.size() - at), at);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        at += r;
    }
    out.truncate(at);
    return true;
}

// Whether fd, locked, is still the file at path: a journal deleted or replaced while we waited
// for its lock belongs to nobody.
bool stillAt(int fd, const QByteArray &path)
{
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && a.st_nlink > 0 && ::lstat(path.constData(), &b) == 0
           && a.st_dev == b.st_dev && a.st_ino == b.st_ino && S_ISREG(b.st_mode);
}

QByteArray randomName()
{
    std::random_device rd;
    const std::uint64_t v = (std::uint64_t(rd()) << 32) ^ rd() ^ std::uint64_t(::getpid()) << 16;
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return QByteArray(buf);
}

bool endsWith(const QByteArray &s, const char *suffix) { return s.endsWith(suffix); }

} // namespace

std::uint32_t checksum(std::uint32_t crc, const char *bytes, qsizetype n, bool byTables)
{
    if (byTables)
        return ~crcByTables(~crc, reinterpret_cast<const unsigned char *>(bytes), n);
    return crc32(crc, bytes, n);
}

std::uint32_t checksumJoined(std::uint32_t first, std::uint32_t then, std::uint64_t thenLength)
{
    return crcCombine(first, then, thenLength);
}

Verdict parse(const char *bytes, qsizetype n, Contents *out, bool headerOnly)
{
    if (n < qsizetype(sizeof Magic))
        return std::memcmp(bytes, Magic, size_t(n)) == 0 ? Verdict::Truncated : Verdict::Corrupt;
    if (std::memcmp(bytes, Magic, sizeof Magic) != 0)
        return Verdict::Corrupt;
    qsizetype at = sizeof Magic;
    // The record at `at`: 1 whole (type, payload), 0 cut by the end, -1 bad.
    char type = 0;
    const char *payload = nullptr;
    qsizetype length = 0;
    auto next = [&]() -> int {
        if (n - at < 5)
            return 0;
        std::uint32_t len;
        std::memcpy(&len, bytes + at, 4);
        type = bytes[at + 4];
        if (qsizetype(len) > n - at - RecordOverhead)
            return 0;
        payload = bytes + at + 5;
        length = qsizetype(len);
        std::uint32_t crc;
        std::memcpy(&crc, payload + length, 4);
        if (crc != recordCrc(type, payload, length))
            return -1;
        at += RecordOverhead + length;
        return 1;
    };
    Contents c;
    int r = next();
    if (r == 0)
        return Verdict::Truncated;
    if (r < 0 || type != HeaderRecord || !readHeader(payload, length, &c.header))
        return Verdict::Corrupt;
    if (headerOnly) {
        *out = std::move(c);
        return Verdict::Whole;
    }
    r = next();
    if (r == 0)
        return Verdict::Truncated;
    if (r < 0 || (type != SnapshotRecord && type != FileSnapshotRecord) || length < 8)
        return Verdict::Corrupt;
    std::uint64_t caret;
    std::memcpy(&caret, payload, 8);
    c.caret = qint64(caret);
    QByteArray initial;
    if (type == SnapshotRecord)
        initial = QByteArray(payload + 8, length - 8);
    else if (!decodeFile(c.header.format, payload + 8, length - 8, initial))
        return Verdict::Corrupt;
    GapText text(std::move(initial));
    for (;;) {
        const qsizetype start = at;
        r = next();
        if (r == 0)
            break;   // the last batch, cut while it was written: left out
        if (r < 0) {
            // A checksum that fails on what ends the file is a write the crash cut short.
            const qsizetype end = start + RecordOverhead + length;
            if (end == n || allZero(bytes + start, n - start))
                break;
            return Verdict::Corrupt;
        }
        if (type != BatchRecord || !applyBatch(payload, length, text, &c.caret))
            return Verdict::Corrupt;
    }
    c.text = text.take();
    c.caret = std::clamp<qint64>(c.caret, 0, c.text.size());
    *out = std::move(c);
    return Verdict::Whole;
}

QByteArray folder(bool create)
{
    QByteArray base = qgetenv("XDG_STATE_HOME");
    if (base.isEmpty() || !base.startsWith('/')) {
        const QByteArray home = qgetenv("HOME");
        if (home.isEmpty())
            return QByteArray();
        base = home + "/.local/state";
        if (create) {
            mkdirPrivate(home + "/.local");
        }
    }
    const QByteArray dir = base + "/listar";
    if (!create) {
        struct stat st {};
        return ::stat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode) ? dir : QByteArray();
    }
    // Every missing folder on the way, as mkdir -p with the private mode.
    for (qsizetype i = 1; i <= base.size(); ++i)
        if (i == base.size() || base.at(i) == '/')
            mkdirPrivate(base.left(i));
    if (!mkdirPrivate(dir))
        return QByteArray();
    struct stat st {};
    if (::stat(dir.constData(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0077))
        ::chmod(dir.constData(), 0700);
    return dir;
}

// ---------------------------------------------------------------- Orphan

Orphan::Orphan(QByteArray path, int fd) : path_(std::move(path)), fd_(fd) {}
Orphan::Orphan(Orphan &&o) noexcept : path_(std::move(o.path_)), fd_(o.fd_) { o.fd_ = -1; }
Orphan &Orphan::operator=(Orphan &&o) noexcept
{
    if (this != &o) {
        release();
        path_ = std::move(o.path_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}
Orphan::~Orphan() { release(); }

Verdict Orphan::read(Contents *out, bool headerOnly) const
{
    QByteArray bytes;
    if (fd_ < 0 || !readAll(fd_, bytes))
        return Verdict::Truncated;
    return parse(bytes.constData(), bytes.size(), out, headerOnly);
}

void Orphan::remove()
{
    if (fd_ >= 0)
        ::unlink(path_.constData());
    release();
}

void Orphan::release()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

int Orphan::takeFd()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

namespace {

// The journal at path locked by us, or -1 (held by a running instance, gone, not a journal).
int lockFree(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !stillAt(fd, path)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::vector<Orphan> orphans()
{
    std::vector<Orphan> found;
    const QByteArray dir = folder(false);
    if (dir.isEmpty())
        return found;
    DIR *d = ::opendir(dir.constData());
    if (!d)
        return found;
    std::vector<std::pair<std::int64_t, Orphan>> byAge;
    while (const dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        const QByteArray path = dir + '/' + name;
        const bool temp = endsWith(name, TempSuffix);
        if (!temp && !endsWith(name, Suffix))
            continue;
        const int fd = lockFree(path);
        if (fd < 0)
            continue;
        if (temp) {   // a snapshot its writer never finished: the journal beside it holds the text
            ::unlink(path.constData());
            ::close(fd);
            continue;
        }
        struct stat st {};
        ::fstat(fd, &st);
        byAge.emplace_back(std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, Orphan(path, fd));
    }
    ::closedir(d);
    std::stable_sort(byAge.begin(), byAge.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &p : byAge)
        found.push_back(std::move(p.second));
    return found;
}

Orphan claim(const QByteArray &path, int waitMs)
{
    for (int waited = 0;; waited += 20) {
        const int fd = lockFree(path);
        if (fd >= 0)
            return Orphan(path, fd);
        struct stat st {};
        if (waited >= waitMs || ::lstat(path.constData(), &st) != 0)
            return Orphan();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// ---------------------------------------------------------------- Journal

namespace {
struct FileSide;
} // namespace

struct Journal::State {
    std::mutex m;
    std::condition_variable wake;     // the writer waits for work
    std::condition_variable settled;  // the owner waits for a copy or a flush
    // Given by the owner.
    std::optional<Header> header;     // the journal to start, when not yet started
    Orphan adopt;
    Orphan adoptedGone;               // adopted, then discarded before the writer took it
    Header current;
    bool needText = false;            // the journal's text is not (or no longer) on file
    std::optional<std::uint32_t> onDisk;   // the text to start with is the document's file, so summed
    std::uint64_t onDiskCovers = 0;
    std::string ops;                  // edits not yet taken by the writer
    std::uint64_t given = 0;
    const char *lent = nullptr;
    qint64 lentSize = 0;
    std::uint64_t lentCovers = 0;
    std::uint64_t generation = 0;     // a new one at each begin and discard
    // A lend not yet taken is void once its journal goes.
    void dropLend()
    {
        if (lent) {
            lent = nullptr;
            copying = false;
            copyingNow.store(false, std::memory_order_release);
            settled.notify_all();
        }
    }
    bool copying = false;
    std::atomic<bool> copyingNow{false};   // copying, read without the lock
    bool discard = false;
    bool stop = false;
    // Kept by the writer.
    bool waitingForText = false;
    std::uint64_t durable = 0;
    std::int64_t written = 0;
    QByteArray fileName;
    std::function<void()> textWanted;
    std::thread writer;

    bool turn(std::unique_lock<std::mutex> &lk, FileSide &file);
    void run();
};

namespace {

// The writer's own side: its file and what is in it.
struct FileSide {
    QByteArray dir;
    QByteArray name;        // the journal's path
    int fd = -1;            // locked
    qint64 logBytes = 0, snapshotBytes = 0;
    std::chrono::steady_clock::time_point failedAt{};
    bool failed = false;

    void closeFile()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    void syncDir() const
    {
        const int d = openDir(dir);
        if (d >= 0) {
            ::fsync(d);
            ::close(d);
        }
    }
    void remove()
    {
        if (fd >= 0 && !name.isEmpty()) {
            ::unlink(name.constData());
            syncDir();
        }
        closeFile();
        name.clear();
    }
    // A fresh file of header and text takes the journal's place. False when it could not be
    // written; the old file stays then.
    bool snapshot(const Header &h, const char *text, qint64 n, qint64 caret, std::int64_t &written)
    {
        return snapshot(h, SnapshotRecord, n, caret, written, [&](int out, std::uint32_t &crc) {
            crc = crc32(crc, text, n);
            return writeAll(out, text, n);
        });
    }
    // The same with the bytes of the file the text was read from, as the header tells it; false
    // as well when the file is no longer as it was then: another file, or other bytes.
    bool snapshotOfFile(const Header &h, std::uint32_t sum, std::int64_t &written)
    {
        if (!h.disk.known || h.diskPath.isEmpty())
            return false;
        const int src = ::open(h.diskPath.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (src < 0)
            return false;
        const auto asItWas = [&] {
            struct stat st {};
            return ::fstat(src, &st) == 0 && S_ISREG(st.st_mode) && filesave::identityOf(st) == h.disk;
        };
        const qint64 n = h.disk.size;
        const bool ok = asItWas() && snapshot(h, FileSnapshotRecord, n, 0, written, [&](int out, std::uint32_t &crc) {
            std::unique_ptr<char[]> buf(new (std::nothrow) char[size_t(CopyChunk)]);
            if (!buf)
                return false;
            std::uint32_t bytesSum = 0;
            for (qint64 at = 0; at < n;) {
                const ssize_t r = ::pread(src, buf.get(), size_t(std::min<qint64>(CopyChunk, n - at)), at);
                if (r < 0 && errno == EINTR)
                    continue;
                if (r <= 0)
                    return false;
                bytesSum = crc32(bytesSum, buf.get(), r);
                if (!writeAll(out, buf.get(), r))
                    return false;
                at += r;
            }
            crc = crcCombine(crc, bytesSum, std::uint64_t(n));
            // Nothing behind what was read, and nothing changed while it was.
            char more;
            return bytesSum == sum && ::pread(src, &more, 1, n) == 0 && asItWas();
        });
        ::close(src);
        return ok;
    }
    bool snapshot(const Header &h, char type, qint64 n, qint64 caret, std::int64_t &written,
                  const std::function<bool(int, std::uint32_t &)> &body)
    {
        if (dir.isEmpty())
            dir = folder(true);
        if (dir.isEmpty())
            return false;
        if (name.isEmpty())
            name = dir + '/' + randomName() + Suffix;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const QByteArray temp = name.left(name.size() - qsizetype(std::strlen(Suffix))) + '.' + randomName() + TempSuffix;
            const int nf = ::open(temp.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (nf < 0)
                return false;
            if (::flock(nf, LOCK_EX | LOCK_NB) != 0 || !stillAt(nf, temp)) {
                ::close(nf);
                continue;   // the search for left-overs took it: another name
            }
            const std::string head = std::string(Magic, sizeof Magic) + record(HeaderRecord, headerPayload(h));
            std::string snapHead = recordHead(type, 8 + n);
            put64(snapHead, std::uint64_t(caret));
            std::uint32_t crc = recordCrc(type, snapHead.data() + 5, 8);   // the body continues it
            std::string tail;
            const bool ok = writeAll(nf, head.data(), qint64(head.size()))
                            && writeAll(nf, snapHead.data(), qint64(snapHead.size())) && body(nf, crc)
                            && (put32(tail, crc), writeAll(nf, tail.data(), 4))
                            && ::fdatasync(nf) == 0 && ::rename(temp.constData(), name.constData()) == 0;
            if (!ok) {
                ::unlink(temp.constData());
                ::close(nf);
                return false;
            }
            syncDir();
            closeFile();   // the old file's lock goes with it, after the new one took its name
            fd = nf;
            written += qint64(head.size() + snapHead.size() + 4) + n;
            snapshotBytes = n;
            logBytes = 0;
            return true;
        }
        return false;
    }
    bool append(const std::string &batch, std::int64_t &written)
    {
        const std::string rec = record(BatchRecord, batch);
        if (!writeAll(fd, rec.data(), qint64(rec.size())) || ::fdatasync(fd) != 0)
            return false;
        written += qint64(rec.size());
        logBytes += qint64(rec.size());
        return true;
    }
};

} // namespace

// One piece of the writer's work; false once it is to stop.
bool Journal::State::turn(std::unique_lock<std::mutex> &lk, FileSide &file)
{
    if (discard) {
        discard = false;
        Orphan gone = std::move(adoptedGone);
        lk.unlock();
        gone.remove();
        file.remove();
        file.failed = false;
        lk.lock();
        fileName.clear();
        settled.notify_all();
        return true;
    }
    if (header) {
        current = std::move(*header);
        header.reset();
        if (adopt.valid()) {
            file.closeFile();
            file.name = adopt.path();
            file.fd = adopt.takeFd();
        }
        if (onDisk) {
            const std::uint32_t sum = *onDisk;
            onDisk.reset();
            const std::uint64_t covers = onDiskCovers, in = generation;
            const Header h = current;
            lk.unlock();
            const bool ok = file.snapshotOfFile(h, sum, written);
            lk.lock();
            if (in != generation)
                return true;   // discarded or begun anew meanwhile
            if (ok) {
                durable = std::max(durable, covers);
                fileName = file.name;
                file.failed = false;
            } else {
                needText = true;   // the file changed: the text itself
            }
            settled.notify_all();
        }
        return true;
    }
    if (lent) {
        // The copy first, so that the owner may change its text again at once.
        const char *from = lent;
        const qint64 n = lentSize;
        const std::uint64_t covers = lentCovers;
        const std::uint64_t lentIn = generation;
        const Header h = current;
        lent = nullptr;
        waitingForText = false;
        lk.unlock();
        std::unique_ptr<char[]> copy(new (std::nothrow) char[size_t(std::max<qint64>(n, 1))]);
        if (copy)
            std::memcpy(copy.get(), from, size_t(n));
        lk.lock();
        copying = false;
        copyingNow.store(false, std::memory_order_release);
        settled.notify_all();
        if (lentIn != generation)
            return true;   // discarded or begun anew meanwhile
        lk.unlock();
        const bool ok = copy && file.snapshot(h, copy.get(), n, n, written);
        copy.reset();
        lk.lock();
        if (ok) {
            durable = std::max(durable, covers);
            fileName = file.name;
            file.failed = false;
        } else {
            needText = true;
            file.failed = true;
            file.failedAt = std::chrono::steady_clock::now();
        }
        settled.notify_all();
        return true;
    }
    if (stop)
        return false;
    const bool retryLater = file.failed && std::chrono::steady_clock::now() - file.failedAt < RetryAfter;
    if (needText && !waitingForText && !retryLater) {
        needText = false;
        waitingForText = true;
        const auto ask = textWanted;
        lk.unlock();
        if (ask)
            ask();
        lk.lock();
        return true;
    }
    if (!ops.empty() && !waitingForText && !needText && file.fd >= 0) {
        // Edits that come close together go in one batch and one sync.
        wake.wait_for(lk, Gather, [&] { return stop || discard || header || lent || needText; });
        if (discard || header || lent || needText)
            return true;
        std::string batch;
        batch.swap(ops);
        const std::uint64_t covers = given;
        lk.unlock();
        const bool ok = file.append(batch, written);
        lk.lock();
        if (ok) {
            durable = std::max(durable, covers);
            if (file.logBytes > std::max(file.snapshotBytes, LeastCompaction))
                needText = true;
        } else {
            needText = true;   // a fresh file, later
            file.failed = true;
            file.failedAt = std::chrono::steady_clock::now();
        }
        settled.notify_all();
        return true;
    }
    if (retryLater)
        wake.wait_for(lk, RetryAfter);
    else
        wake.wait(lk);
    return true;
}

void Journal::State::run()
{
    FileSide file;
    std::unique_lock lk(m);
    for (;;) {
        try {
            if (!turn(lk, file))
                return;
        } catch (const std::bad_alloc &) {
            // Out of memory: whatever was under way is void, and a fresh file is tried later,
            // with the text as it then stands.
            if (!lk.owns_lock())
                lk.lock();
            dropLend();
            copying = false;
            copyingNow.store(false, std::memory_order_release);
            needText = true;
            waitingForText = false;
            file.failed = true;
            file.failedAt = std::chrono::steady_clock::now();
            settled.notify_all();
        }
    }
}

Journal::Journal() : s_(std::make_shared<State>())
{
    s_->writer = std::thread([s = s_.get()] { s->run(); });
}

// The writer ends once it has done what it was given: a discard is carried out, a batch not
// yet written is left out.
Journal::~Journal()
{
    {
        const std::lock_guard lk(s_->m);
        s_->stop = true;
        s_->textWanted = nullptr;
    }
    s_->wake.notify_all();
    s_->writer.join();
}

void Journal::setTextWanted(std::function<void()> fn)
{
    const std::lock_guard lk(s_->m);
    s_->textWanted = std::move(fn);
}

void Journal::begin(const Header &h, Orphan adopt, std::optional<std::uint32_t> fileSum)
{
    dropPending();
    {
        const std::lock_guard lk(s_->m);
        if (active_) {
            s_->discard = true;
            if (s_->adopt.valid())
                s_->adoptedGone = std::move(s_->adopt);
        }
        s_->dropLend();
        ++s_->generation;
        s_->header = h;
        s_->onDisk = adopt.valid() ? std::nullopt : fileSum;
        s_->needText = !s_->onDisk;
        s_->adopt = std::move(adopt);
        s_->ops.clear();
        s_->waitingForText = false;
        s_->onDiskCovers = ++s_->given;
    }
    active_ = true;
    s_->wake.notify_one();
}

namespace {

void putOp(std::string &ops, char op, qint64 pos)
{
    ops.push_back(op);
    put64(ops, std::uint64_t(pos));
}

} // namespace

// Edits gather here without a lock, and go to the writer at submit: a million edits of a
// Replace all are one hand-over and one wake-up.
// An edit that finds no memory to be kept in makes the journal take the whole text later.
template <class Put> void Journal::record(Put &&put)
{
    try {
        put();
        ++pendingCount_;
    } catch (const std::bad_alloc &) {
        wholeChanged();
    }
}

void Journal::insert(qint64 pos, const char *bytes, qint64 n)
{
    if (!active_ || n <= 0)
        return;
    record([&] {
        putOp(pending_, InsertOp, pos);
        put32(pending_, std::uint32_t(n));
        pending_.append(bytes, size_t(n));
    });
}

void Journal::erase(qint64 pos, qint64 n)
{
    if (!active_ || n <= 0)
        return;
    record([&] {
        putOp(pending_, DeleteOp, pos);
        put64(pending_, std::uint64_t(n));
    });
}

void Journal::map(const charmap::Map &m)
{
    if (!active_ || qsizetype(m.bmp.size()) != MapEntries)
        return;
    record([&] {
        pending_.push_back(MapOp);
        pending_.append(reinterpret_cast<const char *>(m.bmp.data()), size_t(2 * MapEntries));
        pending_.append(reinterpret_cast<const char *>(&m.beyond), 2);
    });
}

void Journal::replace(const std::vector<qsizetype> &at, qsizetype shift, const QByteArray &was, const QByteArray &now)
{
    if (!active_ || at.empty())
        return;
    record([&] { putReplacements(at, shift, was, now); });
}

void Journal::putReplacements(const std::vector<qsizetype> &at, qsizetype shift, const QByteArray &was, const QByteArray &now)
{
    pending_.push_back(ReplaceOp);
    put64(pending_, at.size());
    putBytes(pending_, was);
    putBytes(pending_, now);
    qsizetype from = 0, moved = 0;
    for (const qsizetype b : at) {
        const qsizetype a = b + moved;
        moved += shift;
        for (std::uint64_t gap = std::uint64_t(a - from);; gap >>= 7) {
            if (gap < 0x80) {
                pending_.push_back(char(gap));
                break;
            }
            pending_.push_back(char(0x80 | (gap & 0x7F)));
        }
        from = a + was.size();
    }
}

void Journal::submit()
{
    if (pendingCount_ == 0)
        return;
    bool first;
    try {
        const std::lock_guard lk(s_->m);
        first = s_->ops.empty();
        if (first)
            s_->ops.swap(pending_);
        else
            s_->ops += pending_;
        s_->given += pendingCount_;
    } catch (const std::bad_alloc &) {
        wholeChanged();
        return;
    }
    pending_.clear();
    pendingCount_ = 0;
    if (first)
        s_->wake.notify_one();
}

void Journal::dropPending()
{
    pending_.clear();
    pendingCount_ = 0;
}

void Journal::wholeChanged()
{
    if (!active_)
        return;
    dropPending();
    {
        const std::lock_guard lk(s_->m);
        s_->ops.clear();
        s_->needText = true;
        s_->waitingForText = false;
        ++s_->given;
    }
    s_->wake.notify_one();
}

bool Journal::wantsText() const
{
    const std::lock_guard lk(s_->m);
    return active_ && s_->waitingForText && !s_->lent && !s_->header;
}

void Journal::lend(const char *p, qint64 n)
{
    submit();
    {
        const std::lock_guard lk(s_->m);
        if (!s_->waitingForText || s_->header)
            return;
        s_->ops.clear();   // the text holds them
        s_->lentCovers = s_->given;
        s_->lent = p;
        s_->lentSize = n;
        s_->copying = true;
        s_->copyingNow.store(true, std::memory_order_relaxed);
    }
    s_->wake.notify_one();
}

void Journal::holdChanges()
{
    // The common case, at every edit: no copy under way.
    if (!s_->copyingNow.load(std::memory_order_acquire))
        return;
    std::unique_lock lk(s_->m);
    s_->settled.wait(lk, [&] { return !s_->copying; });
}

void Journal::discard()
{
    if (!active_)
        return;
    active_ = false;
    dropPending();
    {
        const std::lock_guard lk(s_->m);
        s_->header.reset();
        if (s_->adopt.valid())
            s_->adoptedGone = std::move(s_->adopt);
        s_->ops.clear();
        s_->needText = false;
        s_->onDisk.reset();
        s_->waitingForText = false;
        s_->dropLend();
        ++s_->generation;
        s_->discard = true;
    }
    s_->wake.notify_one();
}

std::uint64_t Journal::given() const
{
    const std::lock_guard lk(s_->m);
    return s_->given + pendingCount_;
}

std::uint64_t Journal::durable() const
{
    const std::lock_guard lk(s_->m);
    return s_->durable;
}

bool Journal::flush(int timeoutMs)
{
    submit();
    std::unique_lock lk(s_->m);
    return s_->settled.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
        return !s_->discard && (!active_ || s_->durable >= s_->given);
    });
}

std::int64_t Journal::bytesWritten() const
{
    const std::lock_guard lk(s_->m);
    return s_->written;
}

QByteArray Journal::fileName() const
{
    const std::lock_guard lk(s_->m);
    return s_->fileName;
}

} // namespace journal
