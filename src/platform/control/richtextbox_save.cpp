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
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The document's text encoded piece by piece in its file's encoding, mark first, never whole in
// memory; summed as the journal sums a file, which then may copy the file for the text.
// A big text is encoded ahead by a few threads, a piece each, while the caller writes the
// pieces already made: the save then takes about as long as its writes.
class EncodedText : public filesave::Source {
public:
    EncodedText(const char *utf8, qsizetype n, textencoding::Format format, const RichTextBoxPrivate &d)
        : text_(utf8), n_(n), encoder_(format), wide_(format.encoding == textencoding::Encoding::Utf16LE
                                                      || format.encoding == textencoding::Encoding::Utf16BE),
          d_(d)
    {
        // Taken now, before the save touches a file; UTF-8 is written from the text itself, and
        // Windows-1251 takes a byte at most for each. Without the memory the text is encoded
        // as it is written.
        if (n_ >= AheadFrom) {
            try {
                slots_.resize(Slots);
                if (format.encoding != textencoding::Encoding::Utf8)
                    for (Slot &s : slots_)
                        s.out.reset(new char[size_t(wide_ ? textencoding::Encoder::maxOutput(Piece) : Piece)]);
            } catch (const std::bad_alloc &) {
                slots_.clear();
            }
        }
    }
    ~EncodedText() override { stopWorkers(); }

    std::string_view next(char *buf, std::int64_t cap) override
    {
        std::int64_t len = 0;
        if (!markDone_) {
            markDone_ = true;
            const std::string_view mark = encoder_.mark();
            if (!slots_.empty() && !mark.empty()) {
                sum_ = journal::checksum(sum_, mark.data(), qsizetype(mark.size()));
                return mark;
            }
            if (!mark.empty())
                std::memcpy(buf, mark.data(), mark.size());
            len = std::int64_t(mark.size());
        }
        if (!slots_.empty() && startWorkers())
            return madeAhead();
        if (at_ >= n_)
            return std::string_view(buf, size_t(len));
        // UTF-16 takes at most two bytes for each byte of UTF-8.
        const std::int64_t room = wide_ ? (cap - len) / 2 : cap - len;
        const qsizetype take = qsizetype(std::min<std::int64_t>(room, n_ - at_));
        const qsizetype piece = pieceAt(at_, take);
        std::string_view bytes = encoder_.add(text_ + at_, piece, buf + len, &lossy_);
        if (bytes.data() != buf + len)
            std::memcpy(buf + len, bytes.data(), bytes.size());
        at_ += piece;
        d_.progress(at_, n_);
        len += std::int64_t(bytes.size());
        sum_ = journal::checksum(sum_, buf, len);
        return std::string_view(buf, size_t(len));
    }
    void rewind() override
    {
        stopWorkers();
        at_ = 0;
        markDone_ = false;
        sum_ = 0;
        lossy_ = false;
        claimed_ = made_ = taken_ = released_ = 0;
        for (Slot &s : slots_)
            s.piece = -1;
    }
    // Whether reading the file in its format gives the text back exactly: UTF-8 keeps every
    // byte, Windows-1251 every character it has; UTF-16 cannot hold a stray byte.
    bool readsBack() const { return !wide_ && !lossy_; }
    std::uint32_t sum() const { return sum_; }

private:
    static constexpr qsizetype Piece = 1 << 20;          // bytes of UTF-8 a worker takes at once
    static constexpr qsizetype AheadFrom = 4 * Piece;    // a smaller text is encoded as written
    static constexpr int Slots = 8;                      // pieces made ahead at most, and in use
    static constexpr unsigned MaxWorkers = 4;            // the writes keep up with no more

    struct Slot {
        std::unique_ptr<char[]> out;
        std::string_view bytes;
        qsizetype end = 0;        // where the piece's text ends
        std::uint32_t sum = 0;
        bool lossy = false;
        std::int64_t piece = -1;  // the piece the slot holds, once it is made
    };

    // The longest piece from at, no longer than take, that ends on a whole character.
    qsizetype pieceAt(qsizetype at, qsizetype take) const
    {
        const qsizetype piece = qsizetype(utf8::wholePrefix(text_ + at, size_t(take)));
        return piece > 0 ? piece : take;
    }

    // False when no thread could be had: the caller then encodes as it writes.
    bool startWorkers()
    {
        if (!workers_.empty())
            return true;
        if (failedToStart_)
            return false;
        const unsigned count = std::clamp(std::thread::hardware_concurrency(), 2u, MaxWorkers + 1) - 1;
        try {
            while (workers_.size() < count)
                workers_.emplace_back([this] { work(); });
        } catch (const std::system_error &) {
            if (workers_.empty())
                failedToStart_ = true;
        }
        return !workers_.empty();
    }
    void stopWorkers()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        room_.notify_all();
        for (std::thread &t : workers_)
            t.join();
        workers_.clear();
        stop_ = false;
    }

    void work()
    {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            room_.wait(lock, [&] { return stop_ || made_ >= n_ || claimed_ < released_ + Slots; });
            if (stop_ || made_ >= n_)
                return;
            const std::int64_t piece = claimed_++;
            const qsizetype from = made_;
            const qsizetype len = pieceAt(from, std::min(Piece, n_ - from));
            made_ = from + len;
            Slot &s = slots_[size_t(piece % Slots)];
            lock.unlock();
            bool lossy = false;
            s.bytes = encoder_.add(text_ + from, len, s.out.get(), &lossy);
            s.sum = journal::checksum(0, s.bytes.data(), qsizetype(s.bytes.size()));
            s.lossy = lossy;
            s.end = from + len;
            lock.lock();
            s.piece = piece;
            done_.notify_all();
        }
    }

    std::string_view madeAhead()
    {
        std::unique_lock<std::mutex> lock(m_);
        if (released_ < taken_) {
            released_ = taken_;   // the caller is done with the piece it had last
            room_.notify_all();
        }
        if (made_ >= n_ && taken_ == claimed_)
            return {};
        Slot &s = slots_[size_t(taken_ % Slots)];
        done_.wait(lock, [&] { return s.piece == taken_; });
        ++taken_;
        lock.unlock();
        sum_ = journal::checksumJoined(sum_, s.sum, s.bytes.size());
        lossy_ = lossy_ || s.lossy;
        d_.progress(s.end, n_);
        return s.bytes;
    }

    const char *text_;
    qsizetype n_;
    qsizetype at_ = 0;
    textencoding::Encoder encoder_;
    bool wide_;
    bool markDone_ = false;
    bool lossy_ = false;
    std::uint32_t sum_ = 0;
    const RichTextBoxPrivate &d_;

    // Encoding ahead: the pieces are claimed, made and taken in order; piece i goes to slot
    // i % Slots.
    std::vector<Slot> slots_;
    std::vector<std::thread> workers_;
    bool failedToStart_ = false;
    std::mutex m_;
    std::condition_variable room_, done_;
    bool stop_ = false;
    std::int64_t claimed_ = 0;   // pieces handed to the workers
    qsizetype made_ = 0;         // where the next piece starts
    std::int64_t taken_ = 0;     // pieces handed to the caller
    std::int64_t released_ = 0;  // and those it is done with: their slots are free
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
