// The user's store of SSH host keys: one file in the private configuration
// folder (mode 0600), one line per key, "[host]:port key-type base64-blob",
// the same layout as an OpenSSH known_hosts file.
#pragma once

#include <QList>
#include <QString>
#include <functional>

namespace lv::ssh {

struct HostKey {
    QString type;   // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa", ...
    QString base64; // the public key blob
    bool operator==(const HostKey &) const = default;
};

// What the user is asked about a host key met for the first time.
struct HostKeyQuestion {
    QString host;
    int port = 22;
    QString keyType;
    QString fingerprint; // "SHA256:..." as OpenSSH prints it
};

// Answers true when the user trusts the key; the key is stored only then.
using HostKeyCallback = std::function<bool(const HostKeyQuestion &)>;

// The question put to the user, fingerprint included.
QString hostKeyQuestionText(const HostKeyQuestion &question);

class HostKeyStore {
public:
    enum class Match { Known, Unknown, Changed };

    // The per-user store in lv::os::configDir().
    HostKeyStore();
    explicit HostKeyStore(QString filePath);

    QString filePath() const { return m_path; }

    // Keys stored for host and port (host names compare case-blind).
    // Throws SshError when the file exists but cannot be read.
    QList<HostKey> keys(const QString &host, int port) const;
    Match check(const QString &host, int port, const HostKey &key) const;

    // Adds the key unless it is already there. The file is rewritten beside
    // itself and renamed over the old one, under a lock, so concurrent
    // writers lose nothing. Throws SshError on failure.
    void add(const QString &host, int port, const HostKey &key);
    // Drops every key of host and port; true when one was there.
    bool remove(const QString &host, int port);

    static QString defaultFilePath();

private:
    QStringList readLines() const;
    void writeLines(const QStringList &lines);

    QString m_path;
};

} // namespace lv::ssh
