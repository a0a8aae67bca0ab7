/*
 * POSIX helpers for files that other processes may also touch: a per-user private temporary
 * folder, exclusive creation, lock probing, a held whole-file lock, and ReplacingFile, which
 * replaces a file's content through a hidden side file in the same folder. ReplacingFile::open
 * locks the target, creates and locks a side file, removes stale side files of earlier writers and
 * copies the target's mode. write streams bytes into the side file, commit syncs, closes and
 * renames it over the target, and discard removes it. Most failures go through failWith, which
 * records the message and discards, so later calls report that first error.
 */
#include "Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace lv::os {

namespace {

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

// The folder name carries the effective user id, so users sharing one temporary folder get
// different names; an existing entry is accepted only after the checks below.
QString privateTempDir(QString *error)
{
    const QString dir =
        QDir(QDir::tempPath()).filePath(QStringLiteral("lumivane-%1").arg(geteuid()));
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error =
                QStringLiteral("Cannot create the folder \"%1\": %2").arg(dir, errnoText(errno));
        return {};
    }
    struct stat st {};
    // lstat, not stat, so a symbolic link under that name is examined as a link and rejected by
    // the S_ISDIR check.
    if (::lstat(native.constData(), &st) != 0) {
        if (error)
            *error =
                QStringLiteral("Cannot examine the folder \"%1\": %2").arg(dir, errnoText(errno));
        return {};
    }
    // The shared temporary folder is writable by everyone: trust only a real
    // folder of ours that nobody else can enter.
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        if (error)
            *error = QStringLiteral("The folder \"%1\" does not belong to this user.").arg(dir);
        return {};
    }
    // Group or other permission bits (077) on a folder we own are removed rather than treated as
    // an error.
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        if (error)
            *error = QStringLiteral("Cannot make the folder \"%1\" private: %2")
                         .arg(dir, errnoText(errno));
        return {};
    }
    return dir;
}

bool createFileExclusive(const QString &path, int *errnoOut)
{
    // O_EXCL fails if the path exists and O_NOFOLLOW if it is a symbolic link, so success means a
    // new file was created, mode 0600; errnoOut then receives the cause of a failure, e.g. EEXIST.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (errnoOut)
            *errnoOut = errno;
        return false;
    }
    ::close(fd);
    return true;
}

bool isLockedByAnotherProcess(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened counts as not locked.
    if (fd < 0)
        return false;
    bool locked = false;
    // Whole-file locks (flock), as our own writers and many tools take them.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Only EWOULDBLOCK means another open description holds the lock; any other flock error
        // leaves the answer false.
        locked = errno == EWOULDBLOCK;
    } else {
        ::flock(fd, LOCK_UN);
        // POSIX record locks of other processes (office suites, databases).
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = 0;
        probe.l_len = 0;
        // With a write lock over the whole file (start 0, length 0), F_GETLK reports any
        // conflicting record lock of another process.
        if (::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK)
            locked = true;
    }
    ::close(fd);
    return locked;
}

// Takes the lock without waiting; on failure m_fd is not set and m_error says whether the file is
// in use or why locking failed.
FileLock::FileLock(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_error = QStringLiteral("Cannot open \"%1\": %2").arg(path, errnoText(errno));
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_error = errno == EWOULDBLOCK
                      ? QStringLiteral("The file \"%1\" is in use by another process.").arg(path)
                      : QStringLiteral("Cannot lock \"%1\": %2").arg(path, errnoText(errno));
        ::close(fd);
        return;
    }
    m_fd = fd;
}

FileLock::~FileLock()
{
    release();
}

FileLock::FileLock(FileLock &&other) noexcept : m_fd(other.m_fd), m_error(std::move(other.m_error))
{
    other.m_fd = -1;
}

// Releases this object's own lock before taking over the other's descriptor; the moved-from object
// then holds nothing.
FileLock &FileLock::operator=(FileLock &&other) noexcept
{
    if (this != &other) {
        release();
        m_fd = other.m_fd;
        m_error = std::move(other.m_error);
        other.m_fd = -1;
    }
    return *this;
}

void FileLock::release() noexcept
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
}

namespace {

// ".<name>.lvsave-": hidden, so a file chooser does not offer a half-written
// file, and one pattern per target, so stale ones can be found again.
QString sidePrefix(const QString &target)
{
    return QLatin1Char('.') + QFileInfo(target).fileName() + QStringLiteral(".lvsave-");
}

} // namespace

ReplacingFile::ReplacingFile(QString target) : m_target(std::move(target)) {}

ReplacingFile::~ReplacingFile()
{
    discard();
}

// Records the error with the target's name and errno's message, then discards the side file; it
// returns false so callers can return its result directly.
bool ReplacingFile::failWith(const QString &what, int code)
{
    m_failed = true;
    m_error = QStringLiteral("%1 \"%2\": %3").arg(what, m_target, errnoText(code));
    discard();
    return false;
}

// Deletes the target's side files left by earlier writers. One that is still locked belongs to a
// live writer and is left in place, which the true result reports; keep excludes the caller's own
// side file.
bool removeStaleSideFiles(const QString &target, const QString &keep)
{
    const QFileInfo fi(target);
    QDir dir = fi.absoluteDir();
    const QString prefix = sidePrefix(target);
    const QStringList names =
        dir.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    bool inUse = false;
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        if (path == keep)
            continue;
        // A writer holds its side file locked until it commits or discards.
        if (isLockedByAnotherProcess(path))
            inUse = true;
        else
            QFile::remove(path);
    }
    return inUse;
}

void ReplacingFile::removeStaleSideFiles()
{
    if (lv::os::removeStaleSideFiles(m_target, m_side))
        m_inUse = true;
}

// Returns false only when another process holds the target's whole-file lock; a missing,
// non-regular or unlockable target lets the replacement go ahead. O_NONBLOCK keeps the open from
// waiting on a FIFO or device before the S_ISREG check.
bool ReplacingFile::lockTarget()
{
    const int fd = ::open(QFile::encodeName(m_target).constData(),
                          O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return true; // nothing there yet (the side file's lock then counts), or unreadable
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK) {
            m_inUse = true;
            return false;
        }
        return true; // a file system without locks: nothing to coordinate with
    }
    m_targetFd = fd;
    return true;
}

void ReplacingFile::releaseTarget() noexcept
{
    if (m_targetFd >= 0) {
        ::flock(m_targetFd, LOCK_UN);
        ::close(m_targetFd);
        m_targetFd = -1;
    }
}

bool ReplacingFile::open(unsigned mode)
{
    // Resets any earlier attempt first, so open can be called again on the same object.
    discard();
    m_failed = false;
    m_inUse = false;
    m_error.clear();
    // The target itself first: a writer appending to it holds this lock.
    if (!lockTarget()) {
        m_failed = true;
        m_error =
            QStringLiteral("The file \"%1\" is being written by another program.").arg(m_target);
        return false;
    }
    const QFileInfo fi(m_target);
    const QString dir = fi.absolutePath();
    const QString prefix = sidePrefix(m_target);
    // Up to 100 names are tried, each the prefix plus a random 64-bit number in base 36; an
    // existing name just means another try.
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        const QString side = QDir(dir).filePath(
            prefix + QString::number(QRandomGenerator::global()->generate64(), 36));
        const int fd = ::open(QFile::encodeName(side).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return failWith(QStringLiteral("Cannot create"), errno);
        }
        // Locked at once, so another writer sees it as in use, not as stale.
        ::flock(fd, LOCK_EX);
        m_fd = fd;
        m_side = side;
    }
    if (m_fd < 0)
        return failWith(QStringLiteral("Cannot create"), EEXIST);
    // Runs only after our own side file is created and locked, so a second writer doing the same
    // sees this one as in use instead of deleting it.
    removeStaleSideFiles();
    if (m_inUse) {
        discard();
        m_failed = true;
        m_error =
            QStringLiteral("The file \"%1\" is being written by another program.").arg(m_target);
        return false;
    }
    struct stat st {};
    // The new file takes over the target's permission bits including set-id and sticky bits
    // (07777); for a new target the given mode stays.
    if (::stat(QFile::encodeName(m_target).constData(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(m_fd, st.st_mode & 07777);
    return true;
}

bool ReplacingFile::write(QByteArrayView bytes)
{
    if (m_failed || m_fd < 0) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("Cannot write \"%1\": the file is not open").arg(m_target);
        return false;
    }
    const char *p = bytes.data();
    qsizetype left = bytes.size();
    // Loops because write may store fewer bytes than asked, and retries when a signal interrupts
    // it.
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failWith(QStringLiteral("Cannot write"), errno);
        }
        if (n == 0) // a regular file never answers 0 for a non-empty write
            return failWith(QStringLiteral("Cannot write"), EIO);
        p += n;
        left -= n;
    }
    return true;
}

bool ReplacingFile::commit()
{
    if (m_failed || m_fd < 0) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("Cannot write \"%1\": the file is not open").arg(m_target);
        return false;
    }
    if (::fsync(m_fd) != 0)
        return failWith(QStringLiteral("Cannot write"), errno);
    // The lock goes with the descriptor; the rename comes after the close so
    // that what close() reports (some file systems write late) still counts.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0)
        return failWith(QStringLiteral("Cannot write"), errno);
    // The side file lies in the target's folder, so the rename replaces the target in one step:
    // readers see the old content or the new, never a mix.
    if (::rename(QFile::encodeName(m_side).constData(), QFile::encodeName(m_target).constData()) !=
        0)
        return failWith(QStringLiteral("Cannot replace"), errno);
    // Cleared so that a later discard, e.g. from the destructor, does not unlink the name that is
    // now the target.
    m_side.clear();
    // Held over the rename, so nobody appends to the old file meanwhile.
    releaseTarget();
    // Make the rename itself durable; a folder that cannot be synced is no
    // reason to report the written file as lost.
    const int dirFd = ::open(QFile::encodeName(QFileInfo(m_target).absolutePath()).constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

// Can be called repeatedly: each step checks its state and resets it, and the target lock is
// released last.
void ReplacingFile::discard() noexcept
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_side.isEmpty()) {
        ::unlink(QFile::encodeName(m_side).constData());
        m_side.clear();
    }
    releaseTarget();
}

// Checks that the target could be replaced with size bytes by writing that many newlines to a side
// file and discarding it. For example, size 100000 writes 65536 then 34464 bytes, and size 0 still
// writes 1. Returns an empty string on success, else the error text.
QString replaceProbe(const QString &target, qint64 size)
{
    ReplacingFile file(target);
    if (!file.open())
        return file.errorString();
    const QByteArray block(64 * 1024, '\n');
    for (qint64 left = std::max<qint64>(size, 1); left > 0; left -= block.size())
        if (!file.write(
                QByteArrayView(block).first(qsizetype(std::min<qint64>(left, block.size())))))
            return file.errorString();
    file.discard();
    return {};
}

bool replaceFileContent(const QString &target, QByteArrayView bytes, QString *error, unsigned mode)
{
    ReplacingFile file(target);
    // Stops at the first failing step, and error receives that step's message.
    const bool ok = file.open(mode) && file.write(bytes) && file.commit();
    if (!ok && error)
        *error = file.errorString();
    return ok;
}

} // namespace lv::os
