// The control's loads: plain text in Windows-1251, UTF-8 or UTF-16 (textencoding.h) read into a
// fresh document.
#include "platform/control/richtextbox_p.h"

#include "platform/text/codepage.h"
#include "platform/files/filenames.h"
#include "platform/files/fd.h"
#include "platform/files/filesave.h"
#include "platform/text/textencoding.h"
#include "platform/desktop/windowservices.h"

#include <QFile>
#include <QFileInfo>

#include <Qsci/qsciglobal.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using SCI = QsciScintillaBase;

// Scintilla's document loader, declared as Scintilla 3.10.1 (which QScintilla 2.11 to 2.13 are
// built on) declares it in include/ILoader.h, not installed with QScintilla. SCI_CREATELOADER
// hands out a Scintilla Document seen as this interface: only Scintilla's own name, namespace and
// layout make calls through it well defined. Scintilla 5 moved it into namespace Scintilla: look
// again before widening the check.
static_assert(QSCINTILLA_VERSION >= 0x020b00 && QSCINTILLA_VERSION < 0x020e00,
              "ILoader below is Scintilla 3.10's; check it against this QScintilla's Scintilla");
class ILoader {
public:
    virtual int Release() = 0;
    // Returns a status code from SC_STATUS_*
    virtual int AddData(const char *data, std::ptrdiff_t length) = 0;
    virtual void *ConvertToDocument() = 0;
};

namespace {

constexpr qsizetype Chunk = 1 << 20;
constexpr qsizetype LongLine = 1 << 16;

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

// Opens a file to load: a regular file that no other program holds locked. 0, or the errno.
int openForLoad(const QByteArray &native, Fd &fd, struct stat &st)
{
    if (native.isEmpty())
        return ENOENT;
    // Non-blocking, so that a pipe or a device never holds the program.
    fd.reset(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return errno;
    if (::fstat(fd.get(), &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (!S_ISREG(st.st_mode))
        return S_ISFIFO(st.st_mode) ? ESPIPE : ENODEV;
    if (lockedByOther(fd.get()))
        return EWOULDBLOCK;
    return 0;
}

// What a first pass over the file tells before anything is loaded: its encoding, the size of
// its text in the document (so that the document is sized once), its first line break and its
// longest line.
using Scan = textencoding::Detection;

// Stands for a file whose text passes what the control holds (errOverflow).
constexpr int ETooBig = -1;

// The largest file that loads of the make-up the scan saw: its mark, and its other bytes in the
// same shares of one, two, three or four bytes of UTF-8, scaled to the text's limit.
qint64 textSizeLimit(qint64 fileBytes, qint64 markBytes, qint64 textBytes)
{
    const qint64 body = fileBytes - markBytes;
    if (body <= 0 || textBytes <= 0)
        return RichTextBox::MaxTextBytes + markBytes;
    return markBytes + qint64((__int128(RichTextBox::MaxTextBytes) * body) / textBytes);
}

qint64 markBytes(const Scan &scan)
{
    return scan.format.bom ? qint64(textencoding::markOf(scan.format.encoding).size()) : 0;
}

// What a line costs beyond its text, for each byte of it: the widget lays out a line whole when
// it shows any of it (a byte of text, one of style and four of position each), and a text with
// long lines keeps a style byte for each of its bytes.
constexpr qint64 LineLayoutBytes = 8;

// The memory the text will take, counted as bytes of text: the text, and the layout of its
// longest line, whose bytes of UTF-8 are taken at the file's average.
qint64 costOf(const Scan &scan)
{
    const bool wide = scan.format.encoding == textencoding::Encoding::Utf16LE
                      || scan.format.encoding == textencoding::Encoding::Utf16BE;
    const qint64 units = (scan.fileBytes - markBytes(scan)) / (wide ? 2 : 1);
    const qint64 lineBytes = units > 0 ? qint64(__int128(scan.longestLine) * scan.documentSize / units) : 0;
    return scan.documentSize + LineLayoutBytes * lineBytes;
}

qint64 sizeLimit(const Scan &scan) { return textSizeLimit(scan.fileBytes, markBytes(scan), costOf(scan)); }

// The bytes read so far, after each piece.
using Read = std::function<void(qint64 bytes)>;

// Reads the whole file once and goes back to its start. 0, ETooBig (the scan stops as soon as
// no reading of the file fits the limit: what it saw so far tells the limit), or the errno.
int scanFile(int fd, std::vector<char> &raw, Scan &scan, const Read &read)
{
    textencoding::Detector detector;
    for (;;) {
        const ssize_t r = readSome(fd, raw.data(), raw.size());
        if (r < 0)
            return errno;
        if (r == 0)
            break;
        detector.add(raw.data(), r);
        read(r);
        if (detector.leastDocumentSize() > RichTextBox::MaxTextBytes) {
            scan = detector.soFar();
            return ETooBig;
        }
    }
    scan = detector.finish();
    if (costOf(scan) > RichTextBox::MaxTextBytes)
        return ETooBig;
    return ::lseek(fd, 0, SEEK_SET) == 0 ? 0 : errno;
}

// A very long line is measured word by word only where words differ in style from the blanks
// between them, so that each word's widths come from the cache: such a text keeps style bytes,
// other texts do without them.
bool wantsStyles(const Scan &scan) { return scan.longestLine >= LongLine; }

// A loader for a document of the scanned size; null when there is no memory for it.
ILoader *createLoader(SciEdit *sci, const Scan &scan)
{
    // Scintilla grows the buffer by a sixth once an insertion fills its gap exactly: leave room
    // for the last chunk and for some typing, so that the text is never copied.
    return reinterpret_cast<ILoader *>(sci->send(SCI::SCI_CREATELOADER, (unsigned long)(scan.documentSize + 65536),
                                                 wantsStyles(scan) ? SCI::SC_DOCUMENTOPTION_DEFAULT
                                                                   : SCI::SC_DOCUMENTOPTION_STYLES_NONE));
}

// Reads the file again, in its encoding, into the loader as UTF-8, summing its bytes as the
// journal does (which may copy them later instead of the text). 0, or the errno.
int fillLoader(int fd, std::vector<char> &raw, textencoding::Format format, ILoader &loader, const Read &read,
               std::uint32_t &sum)
{
    textencoding::Decoder decoder(format);
    std::vector<char> u8(static_cast<size_t>(textencoding::Decoder::maxOutput(qsizetype(raw.size()))));
    for (;;) {
        const ssize_t r = readSome(fd, raw.data(), raw.size());
        if (r < 0)
            return errno;
        sum = journal::checksum(sum, raw.data(), r);
        const std::string_view text = r > 0 ? decoder.add(raw.data(), r, u8.data()) : decoder.finish(u8.data());
        if (!text.empty() && loader.AddData(text.data(), std::ptrdiff_t(text.size())) != SCI::SC_STATUS_OK)
            return ENOMEM;
        if (r == 0)
            break;
        read(r);
    }
    // The file changed between the two passes into something its encoding cannot hold.
    return decoder.clean() ? 0 : EIO;
}

// The view of the shown document: what a failed load puts back.
struct View {
    long anchor, caret, firstLine, xOffset;

    static View of(const SciEdit *sci)
    {
        return {sci->send(SCI::SCI_GETANCHOR), sci->send(SCI::SCI_GETCURRENTPOS),
                sci->send(SCI::SCI_GETFIRSTVISIBLELINE), sci->send(SCI::SCI_GETXOFFSET)};
    }

    // Creating a loader resets the view's line visibility; showing the old document again
    // restores it. The selection comes back as the control's calls set one, its primary
    // selection offered, not copied (a failed Open after a Select all of 100 MB); neither the
    // step of typing nor the scrolling changes, as the old view is all it puts back.
    void putBack(RichTextBoxPrivate &d) const
    {
        auto *sci = d.sci;
        const long old = sci->send(SCI::SCI_GETDOCPOINTER);
        sci->send(SCI::SCI_ADDREFDOCUMENT, 0, old);
        sci->send(SCI::SCI_SETDOCPOINTER, 0, old);
        sci->send(SCI::SCI_RELEASEDOCUMENT, 0, old);
        d.positions.forget();
        sci->setSelection(anchor, caret);
        sci->send(SCI::SCI_SETFIRSTVISIBLELINE, firstLine);
        sci->send(SCI::SCI_SETXOFFSET, xOffset);
    }
};

// Shows the loaded document in place of the old one, with nothing to undo and unmodified.
void adoptDocument(RichTextBoxPrivate &d, void *doc, const Scan &scan)
{
    auto *sci = d.sci;
    d.journal.hold();   // the old document goes
    sci->send(SCI::SCI_SETDOCPOINTER, 0, reinterpret_cast<long>(doc));
    sci->send(SCI::SCI_RELEASEDOCUMENT, 0, reinterpret_cast<long>(doc));   // the view holds it
    d.setupDocument();
    d.codePageSteps.drop();
    if (scan.format.encoding == textencoding::Encoding::Windows1251)
        d.unencodables.knownEncodable();
    else
        d.unencodables.insertionsUnseen();   // Unicode holds what the page may lack
    d.chooseNotices();
    if (wantsStyles(scan))
        d.longLines.styleBlanks(0, sci->byteLength());
    d.sizePositionCache(wantsStyles(scan));
    sci->send(SCI::SCI_SETUNDOCOLLECTION, 1);
    sci->send(SCI::SCI_EMPTYUNDOBUFFER);
    sci->send(SCI::SCI_SETSAVEPOINT);
    d.format = scan.format;
    sci->send(SCI::SCI_SETEOLMODE, eolMode(scan.firstBreak));
    // The caret is at the start already; moving it there would lay out a long first line before
    // the window is shown.
}

} // namespace

int RichTextBox::LoadFile(const QString &path, int /*type*/)
{
    d->lastError.clear();
    auto fail = [this](int err) {
        d->lastError = ws::systemErrorText(err);
        return errorNumber(err);
    };
    Fd fd;
    struct stat st {};
    if (const int err = openForLoad(filenames::fromPath(path), fd, st))
        return fail(err);
    // Two passes over the file: the scan, then the text.
    const qint64 total = 2 * qint64(st.st_size);
    qint64 done = 0;
    d->progress(0, total);
    const Read read = [&](qint64 bytes) { d->progress(done += bytes, total); };
    std::vector<char> raw(static_cast<size_t>(Chunk));
    Scan scan;
    if (const int err = scanFile(fd.get(), raw, scan, read)) {
        if (err != ETooBig)
            return fail(err);
        d->fileSizeLimit = sizeLimit(scan);
        return errOverflow;
    }

    const View view = View::of(d->sci);
    ILoader *loader = nullptr;
    int err = 0;
    std::uint32_t sum = 0;
    try {
        loader = createLoader(d->sci, scan);
        err = loader ? fillLoader(fd.get(), raw, scan.format, *loader, read, sum) : ENOMEM;
    } catch (const std::bad_alloc &) {
        err = ENOMEM;   // the old document is still the one shown
    }
    if (err) {
        if (loader)
            loader->Release();
        view.putBack(*d);
        return fail(err);
    }
    adoptDocument(*d, loader->ConvertToDocument(), scan);
    d->disk.remember(path, filesave::identityOf(st), filesave::follow(filenames::fromPath(path)).path);
    d->journal.loaded(d->disk.identity(), sum);
    return 0;
}

qint64 RichTextBox::MaxFileSize(qint64 bytes, qint64 twoByte, qint64 threeByte)
{
    // Each byte of the file takes one byte of text, the two-byte ones one more, the three-byte
    // ones two more: the same shares scaled to the text's limit, rounded down.
    return textSizeLimit(bytes, 0, bytes + twoByte + 2 * threeByte);
}

qint64 RichTextBox::FileSizeLimit() const { return d->fileSizeLimit; }

bool RichTextBox::HasUnencodable() const
{
    if (d->format.encoding != textencoding::Encoding::Windows1251)
        return false;   // UTF-8 and UTF-16 hold every character
    return d->unencodables.any();
}
