// The journal of the unsaved document: what a restore needs to give the user's text back after
// the program was killed, crashed or lost its power, kept in $XDG_STATE_HOME/listar/.
//
// A journal is one file: a header (the document's name, encoding and line break), a snapshot of
// the whole text (its UTF-8, or the bytes of the file it was loaded from or saved to), then
// batches of edits (insertions and deletions at byte positions of the text's UTF-8, maps of the
// whole text character for character, Replace all's replacements), appended and synced by a
// thread of its own; once the batches outgrow the snapshot, a fresh snapshot replaces the file.
// Each batch is checked whole: one cut by a crash while it was written is left out, so a restore
// gives the text as it stood after some batch, never a mix. The file is locked (flock) by the
// instance that writes it: the kernel drops the lock when the process dies, so a journal that
// can be locked belongs to no running instance.
#pragma once

#include "platform/files/filesave.h"
#include "platform/text/charmap.h"
#include "platform/text/textencoding.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace journal {

// What the window knows of its document.
struct Naming {
    QByteArray path;         // the document's path as bytes (filenames.h); may be empty
    QByteArray title;        // the caption's title, UTF-8
    bool untitled = true;    // Save asks for a name
};

struct Header {
    Naming naming;
    textencoding::Format format;
    textencoding::LineBreak lineBreak = textencoding::LineBreak::CrLf;   // what Enter inserts
    QByteArray diskPath;     // the file the document last read or wrote, and as it was then
    filesave::Identity disk;
    QByteArray diskTarget;   // its own path then, links followed
};

struct Contents {
    Header header;
    QByteArray text;         // the document's UTF-8
    qint64 caret = 0;        // where the last edit ended
};

enum class Verdict { Whole, Truncated, Corrupt };
// Reads a journal's bytes. Truncated: cut before its snapshot ended; Corrupt: anything else
// that is not a journal. headerOnly stops after the header.
Verdict parse(const char *bytes, qsizetype n, Contents *out, bool headerOnly = false);

// The checksum of every record (CRC-32C), going on from crc (0 to start); byTables: without the
// processor's own instruction.
std::uint32_t checksum(std::uint32_t crc, const char *bytes, qsizetype n, bool byTables = false);
// The checksum of some bytes and then others, from the first ones' and that of the others alone
// (taken from 0): pieces summed apart, in any order, give the whole's.
std::uint32_t checksumJoined(std::uint32_t first, std::uint32_t then, std::uint64_t thenLength);

// $XDG_STATE_HOME/listar (~/.local/state/listar when unset), as bytes; with create, made 0700
// where missing. Empty when there is no such folder (or it cannot be made).
QByteArray folder(bool create);

// A journal of no running instance, locked while this object holds it.
class Orphan {
public:
    Orphan() = default;
    Orphan(QByteArray path, int fd);
    Orphan(Orphan &&o) noexcept;
    Orphan &operator=(Orphan &&o) noexcept;
    ~Orphan();
    const QByteArray &path() const { return path_; }
    bool valid() const { return fd_ >= 0; }
    Verdict read(Contents *out, bool headerOnly = false) const;
    void remove();           // deletes the file, then lets it go
    void release();          // lets it go, the file kept
    int takeFd();            // the locked descriptor, now the caller's

private:
    QByteArray path_;
    int fd_ = -1;
};

// Every journal in the folder that no running instance holds, oldest first; each locked by us.
// Left-overs of a snapshot never finished are deleted on the way.
std::vector<Orphan> orphans();
// The one journal at path, waiting up to waitMs for the instance that held it to let it go.
Orphan claim(const QByteArray &path, int waitMs);

// The name of the environment variable that hands a journal to a new process of the program,
// and the journal handed to this one (the variable is gone then, for the processes it starts).
extern const char *const handOverVariable;
QByteArray takeHandOver();

// The writer of this instance's journal. Every call but the writer's callback runs on the
// thread that owns the document; none of them writes or syncs.
class Journal {
public:
    Journal();
    ~Journal();   // stops the writer; the file stays unless discarded
    Journal(const Journal &) = delete;
    Journal &operator=(const Journal &) = delete;

    // A journal of the document starts (one kept so far is discarded); its text comes from
    // the next lend. adopt: the restored journal that this one takes the place of. fileSum: the
    // text is what h.format reads from the file h.diskPath as h.disk was, whose bytes had this
    // checksum: the writer copies the file instead, and asks for the text only when the copy
    // is not of those bytes.
    void begin(const Header &h, Orphan adopt = Orphan(), std::optional<std::uint32_t> fileSum = std::nullopt);
    bool active() const { return active_; }
    void insert(qint64 pos, const char *bytes, qint64 n);
    void erase(qint64 pos, qint64 n);
    // Each character of the whole text replaced by its image under m.
    void map(const charmap::Map &m);
    // The bytes was at each of the positions at[i] + i * shift (bytes of the text before, in
    // order, apart) replaced by now.
    void replace(const std::vector<qsizetype> &at, qsizetype shift, const QByteArray &was, const QByteArray &now);
    // The edits given since the last submit are void: a change the journal is told otherwise.
    void dropPending();
    // Hands the edits given since the last time to the writer: soon after they were made (the
    // journal's durability counts from here), cheaply enough for every keystroke.
    void submit();
    // The text changed in a way the edits do not tell: the next lend gives it whole.
    void wholeChanged();
    // The writer waits for the whole text: the callback has been called (on the writer's
    // thread) and lend should follow soon.
    bool wantsText() const;
    void setTextWanted(std::function<void()> fn);
    // The text as it stands, n bytes at p: they must stay as they are until holdChanges returns.
    void lend(const char *p, qint64 n);
    // Before anything changes or frees lent bytes: waits for the writer's copy of them.
    void holdChanges();
    // The journal goes: its file is deleted, nothing more is written.
    void discard();

    // For tests and benchmarks: the changes given so far and those durable, counted alike;
    // flush waits (at most timeoutMs) until all given are durable, or none is active.
    std::uint64_t given() const;
    std::uint64_t durable() const;
    bool flush(int timeoutMs);
    std::int64_t bytesWritten() const;
    QByteArray fileName() const;   // empty before the first snapshot is durable

private:
    template <class Put> void record(Put &&put);
    void putReplacements(const std::vector<qsizetype> &at, qsizetype shift, const QByteArray &was, const QByteArray &now);
    struct State;
    std::shared_ptr<State> s_;
    bool active_ = false;
    std::string pending_;            // edits not yet submitted
    std::uint64_t pendingCount_ = 0;
};

} // namespace journal
