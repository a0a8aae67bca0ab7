#include "HostKeyStore.h"

#include "SshError.h"
#include "os/Registry.h"

#include "os/Files.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <optional>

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

class StoreLock {
public:
    explicit StoreLock(const QString &path) : m_lock(path + QStringLiteral(".lock"))
    {
        m_lock.setStaleLockTime(30000);
        if (m_lock.tryLock(10000))
            return;
        if (m_lock.error() == QLockFile::LockFailedError)
            throw SshError(
                QStringLiteral("The SSH host key file %1 is locked by another program.").arg(path));
        // The lock file itself could not be made: say why (a full disk, no
        // permission), not that someone else holds it.
        QString reason;
        os::replaceFileContent(path + QStringLiteral(".probe"), QByteArray(64, '\n'), &reason);
        QFile::remove(path + QStringLiteral(".probe"));
        throw SshError(QStringLiteral("The SSH host key file %1 cannot be written: %2")
                           .arg(path, reason.isEmpty() ? QStringLiteral("its lock file cannot be "
                                                                        "created")
                                                       : reason));
    }

private:
    QLockFile m_lock;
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
