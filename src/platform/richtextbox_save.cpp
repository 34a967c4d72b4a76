// The control's saves: the text as Windows-1251 through filesave, and the file it last knew.
#include "platform/richtextbox_p.h"

#include "platform/codepage.h"
#include "platform/filenames.h"
#include "platform/filesave.h"
#include "platform/windowservices.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// The document's text encoded piece by piece, never whole in memory.
class AnsiText : public filesave::Source {
public:
    AnsiText(const char *utf8, qsizetype n) : text_(utf8), n_(n) {}
    std::int64_t next(char *buf, std::int64_t cap) override
    {
        if (at_ >= n_)
            return 0;
        const qsizetype room = qsizetype(std::min<std::int64_t>(cap, n_ - at_));
        qsizetype piece = codepage::utf8WholePrefix(text_ + at_, room);
        if (piece <= 0)
            piece = room;
        const qsizetype len = codepage::utf8ToAnsi(text_ + at_, piece, buf);
        at_ += piece;
        return len;
    }
    void rewind() override { at_ = 0; }

private:
    const char *text_;
    qsizetype n_;
    qsizetype at_ = 0;
};

// One spelling of a path, so that the file loaded and the document path compare equal.
QString samePath(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

} // namespace

void RichTextBoxPrivate::rememberFile(const QString &path, const filesave::Identity &id)
{
    diskPath = samePath(path);
    diskIdentity = id;
}

int RichTextBox::SaveFile(const QString &path, int /*type*/)
{
    d->lastError.clear();
    const QByteArray native = filenames::fromPath(path);
    if (native.isEmpty()) {
        d->lastError = ws::systemErrorText(ENOENT);
        return errPathNotFound;
    }
    AnsiText text(d->bytes(), d->byteLength());
    const filesave::Result r = filesave::save(native, text);
    if (r.err) {
        d->lastError = r.reason;
        return r.number;
    }
    d->rememberFile(path, r.written);
    return 0;
}

bool RichTextBox::FileChangedElsewhere(const QString &path) const
{
    if (!d->diskIdentity.known || samePath(path) != d->diskPath)
        return false;
    const filesave::Identity now = filesave::identityOf(filenames::fromPath(path));
    return now.known && now != d->diskIdentity;
}
