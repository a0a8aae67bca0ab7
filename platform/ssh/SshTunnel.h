// A local forwarder over one SSH connection: database clients connect to
// 127.0.0.1 on the tunnel's port and every connection they open becomes a
// direct-tcpip channel to the target host and port, as seen from the SSH
// server. After start() the SSH session belongs to a thread of its own, so a
// database client may block the calling thread while it talks through the
// tunnel.
#pragma once

#include "HostKeyStore.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace lv::ssh {

enum class AuthenticationKind { Password = 0, PublicKey = 1 };

// Direct: the database connection runs through the SSH client; the tunnel
// listens on a port the system picks and the caller never sees it.
// LocalPortForwarding: the user names the local port (0 lets the system pick).
enum class ConnectionKind { Direct = 0, LocalPortForwarding = 1 };

struct TunnelSettings {
    QString sshHost;
    int sshPort = 22;
    QString userName; // empty: the local user's name
    AuthenticationKind authentication = AuthenticationKind::Password;
    // The login password, or the private key's passphrase (may be empty).
    QString password;
    QString privateKeyFile;
    ConnectionKind kind = ConnectionKind::Direct;
    QString targetHost;
    int targetPort = 0;
    int listenPort = 0;
    int timeoutSeconds = 30;
};

// Algorithm preferences offered to the server, most preferred first; only
// names this libssh knows are kept (see SshTunnel.cpp for what it lacks).
struct AlgorithmLists {
    QString ciphers;
    QString macs;
    QString keyExchange;
    QString hostKeys;
};
const AlgorithmLists &preferredAlgorithms();

class SshTunnel : public QObject {
    Q_OBJECT
public:
    explicit SshTunnel(QObject *parent = nullptr);
    ~SshTunnel() override;

    // Used on the next start(); the default is the per-user store.
    void setHostKeyStore(const HostKeyStore &store);
    // Asked on the calling thread during start() for a key met the first
    // time. Without a callback such a key is refused.
    void setHostKeyCallback(HostKeyCallback callback);

    // Connects, checks the host key, logs in and starts listening. Throws
    // SshError with a text for the user; nothing is left running then.
    void start(const TunnelSettings &settings);
    // Closes the listener, every forwarded connection and the SSH session.
    // Safe to call twice.
    void stop();

    bool isActive() const { return m_active.load(); }
    // Where the database client connects while the tunnel runs.
    QString localHost() const { return QStringLiteral("127.0.0.1"); }
    int localPort() const { return m_localPort; }
    ConnectionKind kind() const { return m_settings.kind; }
    const TunnelSettings &settings() const { return m_settings; }

    // Why the session ended on its own or the last forwarded connection
    // failed; empty while all is well.
    QString lastError() const;

signals:
    // Emitted from the tunnel's thread when the SSH session is lost; the
    // tunnel has stopped listening by then.
    void sessionLost(const QString &reason);

private:
    struct Session;
    void run();
    void setLastError(const QString &text);

    HostKeyStore m_store;
    HostKeyCallback m_hostKeyCallback;
    TunnelSettings m_settings;
    std::unique_ptr<Session> m_session;
    std::thread m_thread;
    std::atomic<bool> m_active{false};
    int m_localPort = 0;
    mutable std::mutex m_errorMutex;
    QString m_lastError;
};

} // namespace lv::ssh
