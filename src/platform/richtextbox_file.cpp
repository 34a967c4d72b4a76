// The control's loads: plain text in Windows-1251, UTF-8 or UTF-16 (textencoding.h) read into a
// fresh document.
#include "platform/richtextbox_p.h"

#include "platform/codepage.h"
#include "platform/filesave.h"
#include "platform/textencoding.h"
#include "platform/windowservices.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using SCI = QsciScintillaBase;

// Scintilla's document loader (ILoader.h, not installed with QScintilla): fills a document
// that no view shows yet, without undo or notifications. Kept out of an anonymous namespace so
// that the compiler cannot assume it has no implementation.
class SciLoader {
public:
    virtual int Release() = 0;
    virtual int AddData(const char *data, std::ptrdiff_t length) = 0;
    virtual void *ConvertToDocument() = 0;

protected:
    ~SciLoader() = default;
};

namespace {

constexpr int errOutOfMemory = 7;
constexpr qsizetype kChunk = 1 << 20;
constexpr qsizetype kLongLine = 1 << 16;

// Blanks get a style of their own (drawn exactly as the text), which makes Scintilla measure a
// line in words that its position cache knows instead of in pieces of a hundred bytes.
void styleBlanks(SciEdit *sci)
{
    const long n = sci->send(SCI::SCI_GETLENGTH);
    const char *text = reinterpret_cast<const char *>(sci->send(SCI::SCI_GETCHARACTERPOINTER));
    std::vector<char> styles(static_cast<size_t>(qMin<long>(n, kChunk)));
    sci->send(SCI::SCI_STARTSTYLING, 0, 0xFF);
    for (long at = 0; at < n;) {
        const long piece = qMin<long>(kChunk, n - at);
        for (long i = 0; i < piece; ++i)
            styles[size_t(i)] = text[at + i] == ' ' ? 1 : 0;
        sci->sendPtr(SCI::SCI_SETSTYLINGEX, (unsigned long)piece, styles.data());
        at += piece;
    }
}

int errorNumber(int err)
{
    switch (err) {
    case ENOENT: return errFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: return errPathNotFound;
    case ENOSPC: case EDQUOT: case EFBIG: return errDiskFull;
    case EIO: return errDeviceIO;
    case ENOMEM: return errOutOfMemory;
    default: return errPathFileAccess;
    }
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { if (fd_ >= 0) ::close(fd_); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads up to n bytes; -1 with errno on failure.
ssize_t readSome(int fd, char *buf, size_t n)
{
    for (;;) {
        const ssize_t r = ::read(fd, buf, n);
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

// Another program holding the file locked for writing keeps it from us, as on Windows.
bool lockedByOther(int fd)
{
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK)
        return true;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
        return errno == EWOULDBLOCK;
    ::flock(fd, LOCK_UN);
    return false;
}

int eolMode(textencoding::LineBreak b)
{
    switch (b) {
    case textencoding::LineBreak::Lf: return SCI::SC_EOL_LF;
    case textencoding::LineBreak::Cr: return SCI::SC_EOL_CR;
    default: return SCI::SC_EOL_CRLF;   // the first break, or that of a new document
    }
}

} // namespace

int RichTextBox::LoadFile(const QString &path, int /*type*/)
{
    d->lastError.clear();
    auto fail = [this](int err) {
        d->lastError = ws::systemErrorText(err);
        return errorNumber(err);
    };
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return fail(ENOENT);
    // Non-blocking, so that a pipe or a device never holds the program.
    Fd fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return fail(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return fail(errno);
    if (S_ISDIR(st.st_mode))
        return fail(EISDIR);
    if (!S_ISREG(st.st_mode)) {
        d->lastError = ws::systemErrorText(S_ISFIFO(st.st_mode) ? ESPIPE : ENODEV);
        return errPathFileAccess;
    }
    if (lockedByOther(fd.get()))
        return fail(EWOULDBLOCK);
    if (st.st_size > INT_MAX)
        return fail(ENOMEM);

    // First pass: the file's encoding and the exact size of its text, so that the document is
    // sized once.
    std::vector<char> raw(static_cast<size_t>(kChunk));
    textencoding::Detector detector;
    for (;;) {
        const ssize_t r = readSome(fd.get(), raw.data(), raw.size());
        if (r < 0)
            return fail(errno);
        if (r == 0)
            break;
        detector.add(raw.data(), r);
    }
    if (::lseek(fd.get(), 0, SEEK_SET) != 0)
        return fail(errno);
    const textencoding::Detection found = detector.finish();
    const qsizetype total = found.documentSize;
    if (total > INT_MAX)
        return fail(ENOMEM);

    // A very long line is measured word by word only where words differ in style from the
    // blanks between them, so that each word's widths come from the cache: such a text keeps
    // style bytes, other texts do without them.
    const bool styled = found.longestLine >= kLongLine;
    auto *sci = d->sci;
    const long anchor = sci->send(SCI::SCI_GETANCHOR);
    const long caret = sci->send(SCI::SCI_GETCURRENTPOS);
    const long firstLine = sci->send(SCI::SCI_GETFIRSTVISIBLELINE);
    const long xOffset = sci->send(SCI::SCI_GETXOFFSET);
    // Scintilla grows the buffer by a sixth once an insertion fills its gap exactly: leave room
    // for the last chunk and for some typing, so that the text is never copied.
    auto *loader = reinterpret_cast<SciLoader *>(sci->send(
        SCI::SCI_CREATELOADER, (unsigned long)(total + 65536), styled ? SCI::SC_DOCUMENTOPTION_DEFAULT : SCI::SC_DOCUMENTOPTION_STYLES_NONE));
    // Creating a loader resets the view's line visibility; showing the old document again
    // restores it.
    auto keepOld = [&](int err) {
        if (loader)
            loader->Release();
        const long old = sci->send(SCI::SCI_GETDOCPOINTER);
        sci->send(SCI::SCI_ADDREFDOCUMENT, 0, old);
        sci->send(SCI::SCI_SETDOCPOINTER, 0, old);
        sci->send(SCI::SCI_RELEASEDOCUMENT, 0, old);
        d->positionsChanged();
        sci->send(SCI::SCI_SETSEL, anchor, caret);
        sci->send(SCI::SCI_SETFIRSTVISIBLELINE, firstLine);
        sci->send(SCI::SCI_SETXOFFSET, xOffset);
        return fail(err);
    };
    if (!loader)
        return keepOld(ENOMEM);
    textencoding::Decoder decoder(found.format);
    std::vector<char> u8(static_cast<size_t>(textencoding::Decoder::maxOutput(kChunk)));
    for (;;) {
        const ssize_t r = readSome(fd.get(), raw.data(), raw.size());
        if (r < 0)
            return keepOld(errno);
        const std::string_view text = r > 0 ? decoder.add(raw.data(), r, u8.data()) : decoder.finish(u8.data());
        if (!text.empty() && loader->AddData(text.data(), std::ptrdiff_t(text.size())) != SCI::SC_STATUS_OK)
            return keepOld(ENOMEM);
        if (r == 0)
            break;
    }
    // The file changed under the two passes into something its encoding cannot hold.
    if (!decoder.clean())
        return keepOld(EIO);

    void *doc = loader->ConvertToDocument();
    sci->send(SCI::SCI_SETDOCPOINTER, 0, reinterpret_cast<long>(doc));
    sci->send(SCI::SCI_RELEASEDOCUMENT, 0, reinterpret_cast<long>(doc));   // the view holds it
    d->setupDocument();
    sci->maybeUnencodable = false;   // every byte of Windows-1251 has its character
    sci->forgetInsertion();
    d->chooseNotices();
    if (styled)
        styleBlanks(sci);
    sci->send(SCI::SCI_SETUNDOCOLLECTION, 1);
    sci->send(SCI::SCI_EMPTYUNDOBUFFER);
    sci->send(SCI::SCI_SETSAVEPOINT);
    d->format = found.format;
    sci->send(SCI::SCI_SETEOLMODE, eolMode(found.firstBreak));
    // The caret is at the start already; moving it there would lay out a long first line before
    // the window is shown.
    d->positionsChanged();
    d->rememberFile(path, filesave::identityOf(st));
    return 0;
}

bool RichTextBox::HasUnencodable() const
{
    if (d->format.encoding != textencoding::Encoding::Windows1251)
        return false;   // UTF-8 and UTF-16 hold every character
    d->sci->checkInsertion();
    if (!d->sci->maybeUnencodable)
        return false;
    const bool lossy = codepage::utf8HasUnencodable(d->bytes(), d->byteLength());
    d->sci->maybeUnencodable = lossy;
    return lossy;
}
