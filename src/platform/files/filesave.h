// Writing a file so that it stays the file it was: replaced by a rename when that keeps it whole,
// else overwritten in place behind a synced copy of its old bytes.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string_view>

struct stat;

namespace filesave {

// What tells one state of a file from another: writing, truncating or replacing it changes it.
struct Identity {
    bool known = false;          // false: no file was there
    std::uint64_t dev = 0, ino = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;    // to the nanosecond: two writes within one second differ
    std::int64_t ctimeNs = 0;    // a rewrite that puts the old size and time back changes this
    bool operator==(const Identity &) const = default;
};
Identity identityOf(const struct stat &st);
// The file now at native (links followed as the kernel follows them); unknown when there is none
// or the link is refused (see follow()).
Identity identityOf(const QByteArray &native);

// Where a name leads now, followed by the kernel (whose rules on links apply) and checked against
// the rule of protected links besides: a link in a sticky folder that others may write, owned
// by neither this user nor the folder's owner, is refused (err EACCES, reason set) even where
// the system does not enforce that rule.
struct Lead {
    int err = 0;            // ENOENT: nothing there (a link may dangle)
    QString reason;         // a refused link's reason
    QByteArray path;        // the file's own path, with no link in it
    Identity id;
};
Lead follow(const QByteArray &native);

// The bytes to write, produced piece by piece; the in-place path reads them twice.
class Source {
public:
    virtual ~Source() = default;
    // The next bytes: in buf (room for cap bytes, cap >= 4) or elsewhere, valid until the next
    // call; empty at the end.
    virtual std::string_view next(char *buf, std::int64_t cap) = 0;
    virtual void rewind() = 0;
};

struct Result {
    int err = 0;            // errno of the failure; 0 on success
    int number = 0;         // the control's error number (75 access, 76 path, 61 disk full, ...)
    QString reason;         // the failure in the user's words; empty on success
    Identity written;       // the file as a successful save left it
    QByteArray path;        // and the path it has, with no link in it
};

// Writes source as the file at native. A failure leaves the file's old bytes in it; when even
// putting them back failed, the reason says where a copy of them is.
Result save(const QByteArray &native, Source &source);

// The markers that name the files a save leaves beside the document while it runs: the new text
// before it replaces the file, and the copy of the old bytes while the file is overwritten.
extern const char *const newTextMarker;
extern const char *const oldCopyMarker;

} // namespace filesave
