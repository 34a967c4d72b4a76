// The control's saves: the text in its file's encoding through filesave, and the file it last
// knew.
#include "platform/control/richtextbox_save.h"

#include "platform/control/richtextbox_p.h"

#include "platform/files/filenames.h"
#include "platform/files/filesave.h"
#include "platform/text/textencoding.h"
#include "platform/text/utf8.h"
#include "platform/desktop/windowservices.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

// The document's text encoded piece by piece in its file's encoding, mark first, never whole in
// memory; summed as the journal sums a file, which then may copy the file for the text.
class EncodedText : public filesave::Source {
public:
    EncodedText(const char *utf8, qsizetype n, textencoding::Format format, const RichTextBoxPrivate &d)
        : text_(utf8), n_(n), encoder_(format), wide_(format.encoding == textencoding::Encoding::Utf16LE
                                                      || format.encoding == textencoding::Encoding::Utf16BE),
          d_(d)
    {
    }
    std::int64_t next(char *buf, std::int64_t cap) override
    {
        std::int64_t len = 0;
        if (!markDone_) {
            const std::string_view mark = encoder_.mark();
            if (!mark.empty())
                std::memcpy(buf, mark.data(), mark.size());
            len = std::int64_t(mark.size());
            markDone_ = true;
        }
        if (at_ >= n_)
            return len;
        // UTF-16 takes at most two bytes for each byte of UTF-8.
        const std::int64_t room = wide_ ? (cap - len) / 2 : cap - len;
        const qsizetype take = qsizetype(std::min<std::int64_t>(room, n_ - at_));
        qsizetype piece = qsizetype(utf8::wholePrefix(text_ + at_, size_t(take)));
        if (piece <= 0)
            piece = take;
        std::string_view bytes = encoder_.add(text_ + at_, piece, buf + len, &lossy_);
        if (bytes.data() != buf + len)
            std::memcpy(buf + len, bytes.data(), bytes.size());
        at_ += piece;
        d_.progress(at_, n_);
        len += std::int64_t(bytes.size());
        sum_ = journal::checksum(sum_, buf, len);
        return len;
    }
    void rewind() override
    {
        at_ = 0;
        markDone_ = false;
        sum_ = 0;
        lossy_ = false;
    }
    // Whether reading the file in its format gives the text back exactly: UTF-8 keeps every
    // byte, Windows-1251 every character it has; UTF-16 cannot hold a stray byte.
    bool readsBack() const { return !wide_ && !lossy_; }
    std::uint32_t sum() const { return sum_; }

private:
    const char *text_;
    qsizetype n_;
    qsizetype at_ = 0;
    textencoding::Encoder encoder_;
    bool wide_;
    bool markDone_ = false;
    bool lossy_ = false;
    std::uint32_t sum_ = 0;
    const RichTextBoxPrivate &d_;
};

// One spelling of a path, so that the file loaded and the document path compare equal.
QString samePath(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

} // namespace

void DiskFile::remember(const QString &path, const filesave::Identity &id, const QByteArray &target)
{
    path_ = samePath(path);
    identity_ = id;
    target_ = target;
}

bool DiskFile::changedElsewhere(const QString &path) const
{
    if (!identity_.known || samePath(path) != path_)
        return false;
    const filesave::Identity now = filesave::identityOf(filenames::fromPath(path));
    return now.known && now != identity_;
}

QString DiskFile::nowBehind(const QString &path) const
{
    if (!identity_.known || samePath(path) != path_)
        return QString();
    const filesave::Lead lead = filesave::follow(filenames::fromPath(path));
    return lead.err || lead.path == target_ ? QString() : filenames::toPath(lead.path);
}

int RichTextBox::SaveFile(const QString &path, int /*type*/)
{
    d->lastError.clear();
    const QByteArray native = filenames::fromPath(path);
    if (native.isEmpty()) {
        d->lastError = ws::systemErrorText(ENOENT);
        return errPathNotFound;
    }
    filesave::Result r;
    bool readsBack = false;
    std::uint32_t sum = 0;
    try {
        EncodedText text(d->bytes(), d->byteLength(), d->format, *d);
        r = filesave::save(native, text);
        readsBack = text.readsBack();
        sum = text.sum();
    } catch (const std::bad_alloc &) {
        // The save takes its memory before it writes: the file is as it was.
        d->lastError = ws::systemErrorText(ENOMEM);
        return errOutOfMemory;
    }
    if (r.err) {
        d->lastError = r.reason;
        return r.number;
    }
    d->disk.remember(path, r.written, r.path);
    if (readsBack)
        d->journal.loaded(r.written, sum);
    return 0;
}

bool RichTextBox::FileChangedElsewhere(const QString &path) const { return d->disk.changedElsewhere(path); }
QString RichTextBox::FileNowBehind(const QString &path) const { return d->disk.nowBehind(path); }
