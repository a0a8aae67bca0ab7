#include "Files.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv::os {

namespace {

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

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
    if (fd < 0)
        return false;
    bool locked = false;
    // Whole-file locks (flock), as our own writers and many tools take them.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        locked = errno == EWOULDBLOCK;
    } else {
        ::flock(fd, LOCK_UN);
        // POSIX record locks of other processes (office suites, databases).
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = 0;
        probe.l_len = 0;
        if (::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK)
            locked = true;
    }
    ::close(fd);
    return locked;
}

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

} // namespace lv::os
