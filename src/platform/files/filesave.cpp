// The two ways a save writes a file: a new file renamed over the old one, or the old one
// overwritten in place behind a copy of its bytes.
#include "platform/files/fd.h"
#include "platform/files/filesave.h"

#include "platform/files/filenames.h"
#include "platform/files/syserror.h"
#include "platform/types.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace filesave {

const char *const newTextMarker = "~новый";
const char *const oldCopyMarker = "~прежний";

namespace {

constexpr std::int64_t Chunk = 1 << 20;

int numberFor(int err)
{
    switch (err) {
    case ENOENT: case ENOTDIR: case ENAMETOOLONG: return errPathNotFound;
    case ENOSPC: case EDQUOT: case EFBIG: return errDiskFull;
    case EIO: return errDeviceIO;
    case ENOMEM: return errOutOfMemory;
    default: return errPathFileAccess;
    }
}

Result failure(int err, QString reason = {})
{
    Result r;
    r.err = err;
    r.number = numberFor(err);
    r.reason = reason.isEmpty() ? files::systemErrorText(err) : reason;
    return r;
}

Result notAFile() { return failure(ENODEV, QStringLiteral("Файл заменен каналом или устройством")); }
Result replacedMeanwhile() { return failure(EAGAIN, QStringLiteral("Файл заменен другим во время сохранения.")); }

int pwriteAll(int fd, const char *p, std::int64_t n, std::int64_t at)
{
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, size_t(n), off_t(at));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (w == 0)
            return ENOSPC;
        p += w;
        n -= w;
        at += w;
    }
    return 0;
}

ssize_t preadSome(int fd, char *p, size_t n, std::int64_t at)
{
    for (;;) {
        const ssize_t r = ::pread(fd, p, n, off_t(at));
        if (r >= 0 || errno != EINTR)
            return r;
    }
}

int syncFd(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// A folder's entries reach the disk only with the folder itself; some file systems cannot
// sync a folder, which changes nothing for the file.
void syncFolder(int dirfd)
{
    if (dirfd >= 0)
        ::fsync(dirfd);
}

// Writes the whole source from offset 0; *written gets the byte count. The disk starts on each
// few megabytes as soon as they are written, while the next ones are made, so that the sync
// at the end waits only for the last of them.
int writeSource(int fd, Source &src, std::int64_t *written, std::vector<char> &buf)
{
    constexpr std::int64_t StartWriteback = 8 << 20;
    std::int64_t at = 0, started = 0;
    for (;;) {
        const std::string_view bytes = src.next(buf.data(), Chunk);
        const std::int64_t n = std::int64_t(bytes.size());
        if (n <= 0)
            break;
        if (const int e = pwriteAll(fd, bytes.data(), n, at))
            return e;
        at += n;
        if (at - started >= StartWriteback) {
            ::sync_file_range(fd, off_t(started), off_t(at - started), SYNC_FILE_RANGE_WRITE);
            started = at;
        }
    }
    *written = at;
    return 0;
}

// Copies n bytes from the start of one file to the start of another.
int copyBytes(int from, int to, std::int64_t n, std::vector<char> &buf)
{
    for (std::int64_t at = 0; at < n;) {
        const ssize_t r = preadSome(from, buf.data(), size_t(std::min(Chunk, n - at)), at);
        if (r < 0)
            return errno;
        if (r == 0)
            return EIO;   // the file got shorter under us
        if (const int e = pwriteAll(to, buf.data(), r, at))
            return e;
        at += r;
    }
    return 0;
}

// name + marker (+ " 2", " 3", ... when taken), cut at a character boundary to fit the folder.
QByteArray markedName(const QByteArray &name, const char *marker, int n, long nameMax)
{
    QByteArray tail = marker;
    if (n > 1)
        tail += ' ' + QByteArray::number(n);
    QByteArray head = name;
    if (head.size() + tail.size() > nameMax) {
        head.truncate(std::max<qsizetype>(0, nameMax - tail.size()));
        while (!head.isEmpty() && (uchar(head.back()) & 0xC0) == 0x80)
            head.chop(1);
        if (!head.isEmpty() && uchar(head.back()) >= 0xC0)
            head.chop(1);
    }
    return head + tail;
}

struct Marked {
    Fd fd;
    int dirfd = -1;
    QByteArray name;
    int err = 0;
};

// Creates a file named after the document in the folder; never takes over an existing one,
// which may be what an earlier, interrupted save left.
void createMarked(Marked &m, int dirfd, const QByteArray &name, const char *marker, int flags, mode_t mode)
{
    long nameMax = ::fpathconf(dirfd, _PC_NAME_MAX);
    if (nameMax <= 0)
        nameMax = NAME_MAX;
    for (int n = 1; n < 100; ++n) {
        const QByteArray candidate = markedName(name, marker, n, nameMax);
        const int fd = ::openat(dirfd, candidate.constData(), flags | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0) {
            m.fd.reset(fd);
            m.dirfd = dirfd;
            m.name = candidate;
            m.err = 0;
            return;
        }
        m.err = errno;
        if (errno != EEXIST)
            return;
    }
}

void removeMarked(Marked &m)
{
    m.fd.reset();
    if (!m.name.isEmpty())
        ::unlinkat(m.dirfd, m.name.constData(), 0);
    m.name.clear();
}

// The names of the extended attributes of a file (by path, else by fd); false on failure.
bool xattrNames(const QByteArray &path, int fd, std::vector<QByteArray> *names)
{
    names->clear();
    auto list = [&](char *buf, size_t n) {
        return path.isEmpty() ? ::flistxattr(fd, buf, n) : ::listxattr(path.constData(), buf, n);
    };
    ssize_t len = list(nullptr, 0);
    if (len < 0)
        return errno == ENOTSUP;
    std::vector<char> buf(size_t(len) + 1);
    len = list(buf.data(), buf.size());
    if (len < 0)
        return false;
    for (const char *p = buf.data(); p < buf.data() + len; p += std::strlen(p) + 1)
        names->push_back(QByteArray(p));
    return true;
}

// The extended attributes, ACLs among them, of the file at path onto fd, and none besides
// (a folder's default ACL may have given the new file one the old did not have).
int copyXattrs(const QByteArray &path, int fd)
{
    std::vector<QByteArray> names, present;
    if (!xattrNames(path, -1, &names) || !xattrNames({}, fd, &present))
        return errno ? errno : EIO;
    for (const QByteArray &name : present) {
        if (std::find(names.begin(), names.end(), name) == names.end() && ::fremovexattr(fd, name.constData()) != 0)
            return errno;
    }
    std::vector<char> value;
    for (const QByteArray &name : names) {
        const ssize_t vlen = ::getxattr(path.constData(), name.constData(), nullptr, 0);
        if (vlen < 0)
            return errno;
        value.resize(size_t(vlen) + 1);
        const ssize_t got = ::getxattr(path.constData(), name.constData(), value.data(), value.size());
        if (got < 0)
            return errno;
        if (::fsetxattr(fd, name.constData(), value.data(), size_t(got), 0) != 0)
            return errno;
    }
    return 0;
}

struct Target {
    QByteArray path;     // links resolved
    QByteArray name;     // its last component
    Fd dir;              // its folder
    struct stat st {};
    bool exists = false;
};

enum class Outcome { Done, Failed, InPlace };

// A new file with the text, given the old one's owner, group, mode and attributes, renamed over
// it. InPlace when the new file could not be made the same as the old one.
Outcome byRename(Target &t, Source &src, Result &res, std::vector<char> &buf)
{
    Marked tmp;
    createMarked(tmp, t.dir.get(), t.name, newTextMarker, O_WRONLY, t.exists ? 0600 : 0666);
    if (tmp.err) {
        if (t.exists)
            return Outcome::InPlace;
        res = failure(tmp.err);
        return Outcome::Failed;
    }
    if (t.exists) {
        struct stat now {};
        const bool kept = ::fstat(tmp.fd.get(), &now) == 0
                          && ((now.st_uid == t.st.st_uid && now.st_gid == t.st.st_gid)
                              || ::fchown(tmp.fd.get(), t.st.st_uid, t.st.st_gid) == 0)
                          && copyXattrs(t.path, tmp.fd.get()) == 0
                          && ::fchmod(tmp.fd.get(), t.st.st_mode & 07777) == 0;
        if (!kept) {
            removeMarked(tmp);
            return Outcome::InPlace;
        }
    }
    std::int64_t written = 0;
    int e = writeSource(tmp.fd.get(), src, &written, buf);
    if (!e)
        e = syncFd(tmp.fd.get());
    struct stat st {};
    if (!e && ::fstat(tmp.fd.get(), &st) != 0)
        e = errno;
    if (!e)
        e = tmp.fd.close();
    if (!e && ::renameat(t.dir.get(), tmp.name.constData(), t.dir.get(), t.name.constData()) != 0) {
        e = errno;
        // A sticky folder keeps others from replacing the file, not from writing it.
        if (t.exists && (e == EPERM || e == EACCES)) {
            removeMarked(tmp);
            return Outcome::InPlace;
        }
    }
    if (e) {
        removeMarked(tmp);
        res = failure(e);
        return Outcome::Failed;
    }
    syncFolder(t.dir.get());
    // The rename itself stamps the file's change time: the file as it is now, if it is ours still.
    struct stat placed {};
    if (::fstatat(t.dir.get(), t.name.constData(), &placed, AT_SYMLINK_NOFOLLOW) == 0 && placed.st_dev == st.st_dev
        && placed.st_ino == st.st_ino)
        st = placed;
    res.written = identityOf(st);
    return Outcome::Done;
}

// Whether what is written in the folder outlives a power cut: not a file system in memory.
bool durable(int dirfd)
{
    constexpr decltype(statfs::f_type) Tmpfs = 0x01021994, Ramfs = static_cast<decltype(statfs::f_type)>(0x858458f6);
    struct statfs fs {};
    return ::fstatfs(dirfd, &fs) == 0 && fs.f_type != Tmpfs && fs.f_type != Ramfs;
}

// A folder of this user's own, created (with any missing parent) so that only the user may
// list it: the names of the copies are the names of the documents.
Fd privateFolder(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0 && ::access(path.left(slash).constData(), F_OK) != 0)
        privateFolder(path.left(slash));
    ::mkdir(path.constData(), 0700);
    Fd fd(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077))
        ::fchmod(fd.get(), st.st_mode & 07700);
    return fd;
}

// The folders that can hold the copy of the old bytes when the document's own cannot: the
// user's cache, then the temporary folder; only those on a disk.
std::vector<std::pair<QString, Fd>> copyFolders()
{
    std::vector<std::pair<QString, Fd>> dirs;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty()) {
        const QString own = cache + QStringLiteral("/listar");
        dirs.emplace_back(own, privateFolder(filenames::fromPath(own)));
    }
    const QString temp = QDir::tempPath();
    dirs.emplace_back(temp, Fd(::open(filenames::fromPath(temp).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    return dirs;
}

// A synced copy of the file's n first bytes: beside it when there is room, else in the user's
// cache folder or the temporary folder when they are on a disk. *why gets the reason when
// there is no such place.
void makeCopy(Marked &copy, Fd &otherDir, QString &where, QString &why, Target &t, int fd, std::int64_t n,
              std::int64_t growth, std::vector<char> &buf)
{
    auto tryIn = [&](int dirfd) {
        createMarked(copy, dirfd, t.name, oldCopyMarker, O_RDWR, 0600);
        if (copy.err)
            return false;
        copy.err = copyBytes(fd, copy.fd.get(), n, buf);
        if (!copy.err)
            copy.err = syncFd(copy.fd.get());
        if (copy.err) {
            removeMarked(copy);
            return false;
        }
        syncFolder(dirfd);
        return true;
    };
    struct statvfs vs {};
    const bool room = ::fstatvfs(t.dir.get(), &vs) == 0
                      && std::int64_t(vs.f_bavail) * std::int64_t(vs.f_frsize) > n + growth + Chunk;
    if (room && tryIn(t.dir.get())) {
        const qsizetype slash = t.path.lastIndexOf('/');
        where = filenames::toPath(t.path.left(slash + 1) + copy.name);
        return;
    }
    int firstErr = copy.err;
    bool inMemory = false;
    for (auto &[dir, dirfd] : copyFolders()) {
        if (dirfd.get() >= 0 && !durable(dirfd.get())) {
            inMemory = true;   // a power cut during the write would take both texts
            continue;
        }
        if (dirfd.get() >= 0 && tryIn(dirfd.get())) {
            otherDir = std::move(dirfd);
            where = dir + QLatin1Char('/') + filenames::toPath(copy.name);
            return;
        }
        if (!firstErr)
            firstErr = copy.err ? copy.err : errno;
    }
    copy.err = firstErr ? firstErr : ENOSPC;
    if (!firstErr && inMemory)
        why = QStringLiteral("Нет места на диске для копии прежнего содержимого файла, которая хранится на время записи "
                             "(временная папка находится в оперативной памяти).");
}

// The file itself overwritten: its inode, links, owner and attributes stay. The old bytes are
// copied first, so that a failure can put them back and a crash leaves them named beside it.
Outcome inPlace(Target &t, Source &src, Result &res, std::vector<char> &buf)
{
    Fd fd(::openat(t.dir.get(), t.name.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    if (fd.get() < 0) {
        res = failure(errno);
        return Outcome::Failed;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        res = failure(errno);
        return Outcome::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        res = notAFile();
        return Outcome::Failed;
    }
    if (st.st_dev != t.st.st_dev || st.st_ino != t.st.st_ino) {
        res = replacedMeanwhile();
        return Outcome::Failed;
    }
    const std::int64_t oldSize = st.st_size;

    std::int64_t newSize = 0;
    for (std::int64_t n; (n = std::int64_t(src.next(buf.data(), Chunk).size())) > 0;)
        newSize += n;
    src.rewind();
    // Space the longer text needs is taken before anything is touched; given up, it goes back
    // (a truncation to the same length also stamps the file, hence the old times).
    const timespec times[2] = {st.st_atim, st.st_mtim};
    auto giveBack = [&] {
        if (newSize > oldSize && ::ftruncate(fd.get(), oldSize) == 0)
            ::futimens(fd.get(), times);
    };
    if (newSize > oldSize && ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, newSize) != 0
        && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
        const int e = errno;
        giveBack();
        res = failure(e);
        return Outcome::Failed;
    }

    Marked copy;
    Fd otherDir;
    QString where, why;
    makeCopy(copy, otherDir, where, why, t, fd.get(), oldSize, std::max<std::int64_t>(0, newSize - oldSize), buf);
    if (copy.err) {
        giveBack();
        res = failure(copy.err, why);
        return Outcome::Failed;
    }

    std::int64_t written = 0;
    int e = writeSource(fd.get(), src, &written, buf);
    if (!e && ::ftruncate(fd.get(), written) != 0)
        e = errno;
    if (!e)
        e = syncFd(fd.get());
    struct stat after {};
    if (!e && ::fstat(fd.get(), &after) != 0)
        e = errno;
    if (!e) {
        removeMarked(copy);
        res.written = identityOf(after);
        return Outcome::Done;
    }

    // Back to the old bytes and the old time, so that the file is as it was.
    int back = copyBytes(copy.fd.get(), fd.get(), oldSize, buf);
    if (!back && ::ftruncate(fd.get(), oldSize) != 0)
        back = errno;
    if (!back) {
        ::futimens(fd.get(), times);
        back = syncFd(fd.get());
    }
    if (!back) {
        removeMarked(copy);
        res = failure(e);
    } else {
        res = failure(e, files::systemErrorText(e) + QStringLiteral("\r\nПрежнее содержимое файла сохранено в файле ")
                             + where + QStringLiteral("."));
    }
    return Outcome::Failed;
}

} // namespace

Identity identityOf(const struct stat &st)
{
    Identity id;
    id.known = true;
    id.dev = std::uint64_t(st.st_dev);
    id.ino = std::uint64_t(st.st_ino);
    id.size = std::int64_t(st.st_size);
    id.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.ctimeNs = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

Identity identityOf(const QByteArray &native) { return follow(native).id; }

namespace {

// Whether the kernel's rule of protected links forbids this user to follow the link at native.
bool protectedLink(const QByteArray &native, const struct stat &link)
{
    const qsizetype slash = native.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : native.left(slash);
    struct stat dir {};
    if (::stat(folder.constData(), &dir) != 0)
        return false;
    const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
    return shared && link.st_uid != ::geteuid() && link.st_uid != dir.st_uid;
}

} // namespace

Lead follow(const QByteArray &native)
{
    Lead lead;
    struct stat lst {};
    if (native.isEmpty() || ::lstat(native.constData(), &lst) != 0) {
        lead.err = native.isEmpty() ? ENOENT : errno;
        return lead;
    }
    if (S_ISLNK(lst.st_mode) && protectedLink(native, lst)) {
        lead.err = EACCES;
        lead.reason = QStringLiteral("Файл заменен ссылкой другого пользователя в общей папке: "
                                     "система не переходит по таким ссылкам.");
        return lead;
    }
    // The kernel follows the links, with its own rules; the file's path is then its own word.
    Fd fd(::open(native.constData(), O_PATH | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        lead.err = errno;
        if (lead.err == EACCES && S_ISLNK(lst.st_mode))
            lead.reason = QStringLiteral("Система не разрешает переходить по ссылке, которой заменен файл.");
        return lead;
    }
    lead.id = identityOf(st);
    if (!S_ISLNK(lst.st_mode)) {
        lead.path = native;
        return lead;
    }
    char buf[PATH_MAX + 1];
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd.get());
    const ssize_t n = ::readlink(self.constData(), buf, sizeof buf - 1);
    if (n > 0 && buf[0] == '/') {
        lead.path = QByteArray(buf, n);
    } else if (char *real = ::realpath(native.constData(), nullptr)) {
        lead.path = real;
        std::free(real);
    } else {
        lead.err = errno;
    }
    return lead;
}

Result save(const QByteArray &native, Source &source)
{
    if (native.isEmpty())
        return failure(ENOENT);
    Target t;
    t.path = native;
    const Lead lead = follow(native);
    if (lead.err && lead.err != ENOENT)
        return failure(lead.err, lead.reason);
    if (!lead.err)
        t.path = lead.path;   // a link stays; the file it names is saved
    const qsizetype slash = t.path.lastIndexOf('/');
    t.name = t.path.mid(slash + 1);
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : t.path.left(slash);
    if (t.name.isEmpty())
        return failure(EISDIR);
    t.dir.reset(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (t.dir.get() < 0)
        return failure(errno);

    // From here on the file is named in its folder, never through a link: the one followed is it.
    if (::fstatat(t.dir.get(), t.name.constData(), &t.st, AT_SYMLINK_NOFOLLOW) == 0
        && !(S_ISLNK(t.st.st_mode) && lead.err == ENOENT)) {   // a link to nothing is replaced
        t.exists = true;
        if (S_ISDIR(t.st.st_mode))
            return failure(EISDIR);
        const Identity here = identityOf(t.st);
        if (S_ISLNK(t.st.st_mode) || (!lead.err && (here.dev != lead.id.dev || here.ino != lead.id.ino)))
            return replacedMeanwhile();
        if (!S_ISREG(t.st.st_mode))   // replacing a pipe or a device by a file would be wrong
            return notAFile();
        if (::faccessat(t.dir.get(), t.name.constData(), W_OK, 0) != 0)
            return failure(errno);
        // A read-only file stays, even for the administrator, as on Windows.
        if ((t.st.st_mode & 0222) == 0)
            return failure(EACCES);
    } else if (errno != ENOENT) {
        return failure(errno);
    }

    // The one buffer of the save, taken before any file is touched: putting the old bytes back
    // after a failed write needs no memory.
    std::vector<char> buf(static_cast<size_t>(Chunk));
    Result res;
    Outcome o = Outcome::InPlace;
    // A second name of the file would keep the old text after a rename.
    if (!t.exists || t.st.st_nlink == 1)
        o = byRename(t, source, res, buf);
    if (o == Outcome::InPlace) {
        source.rewind();
        inPlace(t, source, res, buf);
    }
    if (!res.err)
        res.path = t.path;
    return res;
}

} // namespace filesave
