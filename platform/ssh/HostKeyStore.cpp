#include "HostKeyStore.h"

#include "SshError.h"
#include "os/Registry.h"

#include "os/Files.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <optional>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv::ssh {

namespace {

QString hostPattern(const QString &host, int port)
{
    return QStringLiteral("[%1]:%2").arg(host.toLower()).arg(port);
}

// True when the first field of a line names host:port. OpenSSH writes a bare
// host name for port 22 and may list several names separated by commas;
// hashed names ("|1|...") are not ours and never match.
bool namesHost(const QString &names, const QString &host, int port)
{
    const QString wanted = hostPattern(host, port);
    for (const QString &name : names.split(QLatin1Char(','))) {
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
        if (port == 22 && name.compare(host, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

struct Parsed {
    QString names;
    HostKey key;
};

std::optional<Parsed> parseLine(const QString &line)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
        return std::nullopt;
    const QStringList fields = trimmed.split(QRegularExpression(QStringLiteral("\\s+")));
    if (fields.size() < 3 || fields[0].startsWith(QLatin1Char('@')))
        return std::nullopt;
    return Parsed{fields[0], HostKey{fields[1], fields[2]}};
}

} // namespace

QString hostKeyQuestionText(const HostKeyQuestion &q)
{
    return QStringLiteral("The SSH server %1:%2 has not been met before.\n\n"
                          "Its %3 host key has the fingerprint\n%4\n\n"
                          "Trust this server and remember its key? Answer Yes only if the "
                          "fingerprint matches the one its administrator gave you.")
        .arg(q.host)
        .arg(q.port)
        .arg(q.keyType, q.fingerprint);
}

HostKeyStore::HostKeyStore() : m_path(defaultFilePath()) {}

HostKeyStore::HostKeyStore(QString filePath) : m_path(std::move(filePath)) {}

QString HostKeyStore::defaultFilePath()
{
    return QDir(lv::os::configDir()).filePath(QStringLiteral("ssh_known_hosts"));
}

QStringList HostKeyStore::readLines() const
{
    QFile f(m_path);
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        throw SshError(QStringLiteral("The SSH host key file %1 cannot be read: %2")
                           .arg(m_path, f.errorString()));
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void HostKeyStore::writeLines(const QStringList &lines)
{
    QByteArray data;
    for (const QString &line : lines)
        data += line.toUtf8() + '\n';
    // Only the user may read or change which servers are trusted.
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QString error;
    if (!os::replaceFileContent(m_path, data, &error, 0600))
        throw SshError(
            QStringLiteral("The SSH host key file %1 cannot be written: %2").arg(m_path, error));
}

QList<HostKey> HostKeyStore::keys(const QString &host, int port) const
{
    QList<HostKey> found;
    for (const QString &line : readLines()) {
        const auto parsed = parseLine(line);
        if (parsed && namesHost(parsed->names, host, port))
            found.append(parsed->key);
    }
    return found;
}

HostKeyStore::Match HostKeyStore::check(const QString &host, int port, const HostKey &key) const
{
    const QList<HostKey> stored = keys(host, port);
    if (stored.isEmpty())
        return Match::Unknown;
    // A stored key of another type counts as a change too: a server that
    // suddenly presents a different kind of key is not the one we trusted.
    return stored.contains(key) ? Match::Known : Match::Changed;
}

namespace {

// An exclusive lock on "<file>.lock" (flock). The system drops it when its
// holder ends, however it ends, so a lock file that a killed program left
// behind (empty, or naming a process that is gone) never blocks a writer.
class StoreLock {
public:
    explicit StoreLock(const QString &path) : m_lockPath(path + QStringLiteral(".lock"))
    {
        const QByteArray native = QFile::encodeName(m_lockPath);
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            const int fd =
                ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0)
                throw SshError(
                    QStringLiteral("The SSH host key file %1 cannot be written: "
                                   "its lock file %2 cannot be created: %3")
                        .arg(path, m_lockPath, QString::fromLocal8Bit(std::strerror(errno))));
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                // Another holder may have removed the file between our open
                // and our lock: the lock counts only on the file in place.
                struct stat held {};
                struct stat named {};
                if (::fstat(fd, &held) == 0 && ::stat(native.constData(), &named) == 0 &&
                    held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                    m_fd = fd;
                    return;
                }
                ::close(fd);
                continue;
            }
            const int code = errno;
            ::close(fd);
            if (code != EWOULDBLOCK)
                throw SshError(QStringLiteral("The SSH host key file %1 cannot be locked: %2")
                                   .arg(path, QString::fromLocal8Bit(std::strerror(code))));
            if (waited.elapsed() >= 10000)
                throw SshError(
                    QStringLiteral("The SSH host key file %1 is locked by another program.")
                        .arg(path));
            QThread::msleep(50);
        }
    }
    ~StoreLock()
    {
        // Removed while still held, so a waiter that opened it retries on a
        // fresh one.
        ::unlink(QFile::encodeName(m_lockPath).constData());
        ::close(m_fd);
    }
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;

private:
    QString m_lockPath;
    int m_fd = -1;
};

} // namespace

void HostKeyStore::add(const QString &host, int port, const HostKey &key)
{
    QFileInfo(m_path).dir().mkpath(QStringLiteral("."));
    StoreLock lock(m_path);
    QStringList lines = readLines();
    for (const QString &line : lines) {
        const auto parsed = parseLine(line);
        if (parsed && parsed->key == key && namesHost(parsed->names, host, port))
            return;
    }
    lines.append(QStringLiteral("%1 %2 %3").arg(hostPattern(host, port), key.type, key.base64));
    writeLines(lines);
}

bool HostKeyStore::remove(const QString &host, int port)
{
    if (!QFile::exists(m_path))
        return false;
    StoreLock lock(m_path);
    QStringList kept;
    bool removed = false;
    for (const QString &line : readLines()) {
        const auto parsed = parseLine(line);
        if (parsed && namesHost(parsed->names, host, port))
            removed = true;
        else
            kept.append(line);
    }
    if (removed)
        writeLines(kept);
    return removed;
}

} // namespace lv::ssh
