/*
 * Runs an SSH local port forward. It listens on a loopback port, logs in to an SSH server through
 * libssh, and relays each accepted local connection over a forwarding channel of its own to the
 * target host and port. start() checks the settings, opens the listener, and configures the
 * session with algorithm lists probed once from the library, putting the key types already stored
 * for the server first. It then checks the host key against HostKeyStore, asking the callback
 * about unknown keys, logs in, and hands the session to a worker thread running run(). run() polls
 * a wake-up pipe, the listener, the SSH socket and the client sockets; stop() sets the stopping
 * flag, writes a byte into the pipe and joins the thread, while lastError is shared between both
 * threads under a mutex.
 */
#include "SshTunnel.h"

#include "SshError.h"
#include "os/libs/Ssh.h"

#include <QFileInfo>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace lv::ssh {

// libssh is opened with the first tunnel.
using namespace lv::libs::ssh;

namespace {

// ---- owning wrappers --------------------------------------------------------

class UniqueFd {
public:
    // An empty holder owns -1, which reset() and the destructor leave alone; only descriptors of 0
    // or above are closed.
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    // Moving leaves the source at -1, so exactly one holder closes the descriptor.
    UniqueFd(UniqueFd &&o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}
    UniqueFd &operator=(UniqueFd &&o) noexcept
    {
        // Without this guard a self-move would close the descriptor in reset() and then take back
        // the closed number.
        if (this != &o) {
            reset();
            m_fd = std::exchange(o.m_fd, -1);
        }
        return *this;
    }
    ~UniqueFd() { reset(); }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// A session that never connected is only freed; a connected one is disconnected first.
struct SessionFree {
    void operator()(ssh_session s) const
    {
        if (ssh_is_connected(s))
            ssh_disconnect(s);
        ssh_free(s);
    }
};
struct EventFree {
    void operator()(ssh_event e) const { ssh_event_free(e); }
};
struct ChannelFree {
    void operator()(ssh_channel c) const { ssh_channel_free(c); }
};
struct KeyFree {
    void operator()(ssh_key k) const { ssh_key_free(k); }
};
struct CharFree {
    void operator()(char *p) const { ssh_string_free_char(p); }
};
using SessionPtr = std::unique_ptr<ssh_session_struct, SessionFree>;
using EventPtr = std::unique_ptr<ssh_event_struct, EventFree>;
using ChannelPtr = std::unique_ptr<ssh_channel_struct, ChannelFree>;
using KeyPtr = std::unique_ptr<ssh_key_struct, KeyFree>;
using SshCharPtr = std::unique_ptr<char, CharFree>;

// Loads the library on demand and turns its loading error into SshError, so callers catch one
// error type. Must run before any ssh_new.
void initLibrary()
{
    try {
        library().require();
    } catch (const lv::os::LibraryError &e) {
        throw SshError(e.message());
    }
    // A function-local static runs ssh_init exactly once, even when several threads arrive here
    // together.
    static const int done = ssh_init();
    (void)done;
}

QString sshText(ssh_session s)
{
    return QString::fromUtf8(ssh_get_error(s));
}

QString where(const TunnelSettings &t)
{
    return QStringLiteral("%1:%2").arg(t.sshHost).arg(t.sshPort);
}

// ---- algorithms -------------------------------------------------------------

// The preference orders the program has always offered. Names this libssh
// does not implement are dropped at run time; libssh 0.10 lacks blowfish-cbc,
// cast128-cbc, blowfish-ctr, hmac-md5, the SHA-224 and SHA-384 MACs and
// (built without DSA) ssh-dss.
const char *const kCiphers[] = {"aes256-ctr", "aes192-ctr",  "aes128-ctr",   "aes256-cbc",
                                "aes192-cbc", "aes128-cbc",  "blowfish-cbc", "cast128-cbc",
                                "3des-cbc",   "blowfish-ctr"};
const char *const kMacs[] = {"hmac-sha2-256-etm@openssh.com",
                             "hmac-sha2-512-etm@openssh.com",
                             "hmac-sha2-256",
                             "hmac-sha2-512",
                             "hmac-md5",
                             "hmac-sha1",
                             "hmac-sha1-etm@openssh.com",
                             "hmac-sha2-224",
                             "hmac-sha2-224-etm@openssh.com",
                             "hmac-sha2-384",
                             "hmac-sha2-384-etm@openssh.com"};
const char *const kKeyExchange[] = {"curve25519-sha256",
                                    "curve25519-sha256@libssh.org",
                                    "ecdh-sha2-nistp521",
                                    "ecdh-sha2-nistp384",
                                    "ecdh-sha2-nistp256",
                                    "diffie-hellman-group-exchange-sha256",
                                    "diffie-hellman-group16-sha512",
                                    "diffie-hellman-group18-sha512",
                                    "diffie-hellman-group14-sha256",
                                    "diffie-hellman-group14-sha1",
                                    "diffie-hellman-group1-sha1",
                                    "diffie-hellman-group-exchange-sha1"};
const char *const kHostKeys[] = {
    "rsa-sha2-512",        "rsa-sha2-256",       "ssh-rsa", "ssh-dss", "ecdsa-sha2-nistp521",
    "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp256"};

// Tries each name alone on a throwaway session and keeps those the library takes. The result is a
// comma-joined list in the original order. For example, names {a, b, c} with b refused give "a,c".
template <size_t N>
QString supported(ssh_session probe, ssh_options_e option, const char *const (&names)[N])
{
    QStringList kept;
    for (const char *name : names) {
        // libssh refuses a list with no algorithm it implements.
        if (ssh_options_set(probe, option, name) == SSH_OK)
            kept.append(QString::fromLatin1(name));
    }
    return kept.join(QLatin1Char(','));
}

// Host key algorithms that can verify a stored key of the given type.
QStringList algorithmsForKeyType(const QString &type)
{
    // An ssh-rsa key blob can be checked with RSA signatures over SHA-512, SHA-256 or SHA-1, so
    // all three algorithms are offered for it.
    if (type == QLatin1String("ssh-rsa"))
        return {QStringLiteral("rsa-sha2-512"), QStringLiteral("rsa-sha2-256"),
                QStringLiteral("ssh-rsa")};
    return {type};
}

// Puts the algorithms of keys already trusted for this server first, so the
// server presents the key we know rather than another one of its keys.
QString hostKeyPreference(const QList<HostKey> &stored)
{
    // Example: a stored ssh-rsa key gives "rsa-sha2-512,rsa-sha2-256,ssh-rsa" followed by the
    // other supported names, with no name repeated. A stored type outside kHostKeys, such as
    // ssh-ed25519, still comes first.
    QStringList offered = preferredAlgorithms().hostKeys.split(QLatin1Char(','));
    QStringList first;
    for (const HostKey &key : stored) {
        for (const QString &alg : algorithmsForKeyType(key.type)) {
            if (!first.contains(alg))
                first.append(alg);
        }
    }
    for (const QString &alg : std::as_const(offered)) {
        if (!first.contains(alg))
            first.append(alg);
    }
    return first.join(QLatin1Char(','));
}

// ---- connecting -------------------------------------------------------------

void setOption(ssh_session s, ssh_options_e option, const void *value, const char *what)
{
    // `what` names the option in the message; libssh's own error text follows it.
    if (ssh_options_set(s, option, value) != SSH_OK)
        throw SshError(QStringLiteral("The SSH option %1 cannot be set: %2")
                           .arg(QLatin1String(what), sshText(s)));
}

// Port 0 lets the system choose a free port, which getsockname then reports through actualPort.
// The socket is non-blocking so that acceptClients can loop until accept4 has nothing left.
UniqueFd listenOnLoopback(int port, int &actualPort)
{
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        throw SshError(QStringLiteral("The SSH tunnel cannot create a socket: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno))));
    int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // Never reachable from other machines: the forwarded port is as good as a
    // login to the database.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(fd.get(), 16) != 0)
        throw SshError(QStringLiteral("The SSH tunnel cannot listen on 127.0.0.1:%1: %2")
                           .arg(port)
                           .arg(QString::fromLocal8Bit(std::strerror(errno))));
    socklen_t len = sizeof addr;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr *>(&addr), &len);
    actualPort = ntohs(addr.sin_port);
    return fd;
}

// Gives the server's key as type and base64 blob, the same form the store writes. It also puts the
// SHA-256 fingerprint, as libssh formats it, into `fingerprint`. Every libssh allocation is
// released by a wrapper, even when a later step throws.
HostKey serverKey(ssh_session s, QString &fingerprint)
{
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(s, &raw) != SSH_OK)
        throw SshError(QStringLiteral("The SSH server sent no host key: %1").arg(sshText(s)));
    KeyPtr key(raw);
    char *b64 = nullptr;
    if (ssh_pki_export_pubkey_base64(key.get(), &b64) != SSH_OK)
        throw SshError(QStringLiteral("The SSH server's host key cannot be read."));
    SshCharPtr blob(b64);
    unsigned char *hash = nullptr;
    size_t hashLen = 0;
    if (ssh_get_publickey_hash(key.get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLen) != 0)
        throw SshError(QStringLiteral("The SSH server's host key cannot be hashed."));
    SshCharPtr fp(ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLen));
    // The fingerprint string is its own allocation, so the raw hash can be released before it is
    // read.
    ssh_clean_pubkey_hash(&hash);
    fingerprint = QString::fromLatin1(fp.get());
    return HostKey{QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key.get()))),
                   QString::fromLatin1(blob.get())};
}

// Known keys pass silently. A changed key is refused without asking. An unknown key is stored only
// after the callback says yes, and a missing callback counts as no. start() calls this before
// authenticate(), so no secret goes to a server whose key has not been checked.
void verifyHostKey(ssh_session s, const TunnelSettings &t, HostKeyStore &store,
                   const HostKeyCallback &ask)
{
    QString fingerprint;
    const HostKey key = serverKey(s, fingerprint);
    switch (store.check(t.sshHost, t.sshPort, key)) {
    case HostKeyStore::Match::Known:
        return;
    case HostKeyStore::Match::Changed:
        throw SshError(
            QStringLiteral("The host key of the SSH server %1 has changed; the connection was "
                           "refused. The server now presents a %2 key with fingerprint %3. If the "
                           "server's key was replaced on purpose, remove its old key from %4.")
                .arg(where(t), key.type, fingerprint, store.filePath()));
    case HostKeyStore::Match::Unknown:
        break;
    }
    const HostKeyQuestion question{t.sshHost, t.sshPort, key.type, fingerprint};
    if (!ask || !ask(question))
        throw SshError(QStringLiteral("The host key of the SSH server %1 (%2 %3) was not "
                                      "accepted; the connection was refused.")
                           .arg(where(t), key.type, fingerprint));
    store.add(t.sshHost, t.sshPort, key);
}

// After the first request, prompts are answered for at most three rounds. If the server still
// asks, SSH_AUTH_INFO is returned and authenticate() treats it as a failure.
int keyboardInteractive(ssh_session s, const QByteArray &password)
{
    int rc = ssh_userauth_kbdint(s, nullptr, nullptr);
    for (int round = 0; rc == SSH_AUTH_INFO && round < 3; ++round) {
        const int prompts = ssh_userauth_kbdint_getnprompts(s);
        for (int i = 0; i < prompts; ++i) {
            char echo = 0;
            ssh_userauth_kbdint_getprompt(s, static_cast<unsigned>(i), &echo);
            // Hidden prompts want the password; shown ones get nothing.
            ssh_userauth_kbdint_setanswer(s, static_cast<unsigned>(i),
                                          echo ? "" : password.constData());
        }
        rc = ssh_userauth_kbdint(s, nullptr, nullptr);
    }
    return rc;
}

// Tries the "none" method first; a server that accepts it needs nothing more. Otherwise it reads
// the methods the server offers and picks one by the settings. A partial success, which would need
// a second method, is refused.
void authenticate(ssh_session s, const TunnelSettings &t)
{
    int rc = ssh_userauth_none(s, nullptr);
    if (rc == SSH_AUTH_SUCCESS)
        return;
    const QString user = t.userName.isEmpty() ? QStringLiteral("the local user") : t.userName;
    auto failed = [&](const QString &why) {
        return SshError(
            QStringLiteral("SSH login as %1 to %2 failed: %3").arg(user, where(t), why));
    };
    if (rc == SSH_AUTH_ERROR)
        throw failed(sshText(s));
    const int methods = ssh_userauth_list(s, nullptr);
    // Serves as the password, or as the private key's passphrase when the login uses a public key.
    const QByteArray secret = t.password.toUtf8();

    if (t.authentication == AuthenticationKind::Password) {
        // Plain password login is preferred; keyboard-interactive is used only when the server
        // offers no password method.
        if (methods & SSH_AUTH_METHOD_PASSWORD)
            rc = ssh_userauth_password(s, nullptr, secret.constData());
        else if (methods & SSH_AUTH_METHOD_INTERACTIVE)
            rc = keyboardInteractive(s, secret);
        else
            throw failed(QStringLiteral("the server does not accept password login."));
    } else {
        if (!(methods & SSH_AUTH_METHOD_PUBLICKEY))
            throw failed(QStringLiteral("the server does not accept public-key login."));
        ssh_key raw = nullptr;
        const QByteArray path = QFile::encodeName(t.privateKeyFile);
        // An empty password is passed as no passphrase at all, which an unencrypted key file
        // needs.
        if (ssh_pki_import_privkey_file(path.constData(),
                                        secret.isEmpty() ? nullptr : secret.constData(), nullptr,
                                        nullptr, &raw) != SSH_OK)
            throw failed(QStringLiteral("the private key file %1 cannot be read (wrong passphrase "
                                        "or a format this program does not know).")
                             .arg(t.privateKeyFile));
        KeyPtr key(raw);
        rc = ssh_userauth_publickey(s, nullptr, key.get());
    }
    if (rc == SSH_AUTH_PARTIAL)
        throw failed(QStringLiteral("the server asks for a further login method."));
    if (rc != SSH_AUTH_SUCCESS)
        throw failed(sshText(s));
}

} // namespace

// Computed once, on the first call, from a throwaway session. The static initialization is
// thread-safe, and later calls reuse the same lists.
const AlgorithmLists &preferredAlgorithms()
{
    static const AlgorithmLists lists = [] {
        initLibrary();
        SessionPtr probe(ssh_new());
        AlgorithmLists l;
        l.ciphers = supported(probe.get(), SSH_OPTIONS_CIPHERS_C_S, kCiphers);
        l.macs = supported(probe.get(), SSH_OPTIONS_HMAC_C_S, kMacs);
        l.keyExchange = supported(probe.get(), SSH_OPTIONS_KEY_EXCHANGE, kKeyExchange);
        l.hostKeys = supported(probe.get(), SSH_OPTIONS_HOSTKEYS, kHostKeys);
        return l;
    }();
    return lists;
}

// ---- the tunnel -------------------------------------------------------------

// Members are released in reverse order: the event before the session it
// holds, the session last.
struct SshTunnel::Session {
    SessionPtr ssh;
    EventPtr event;
    UniqueFd listener;
    // stop() writes one byte to wakeWrite to end run()'s poll at once instead of after its
    // timeout.
    UniqueFd wakeRead;
    UniqueFd wakeWrite;
    // Atomic because stop() sets it on the caller's thread while the worker reads it.
    std::atomic<bool> stopping{false};
};

SshTunnel::SshTunnel(QObject *parent) : QObject(parent) {}

SshTunnel::~SshTunnel()
{
    // The worker thread uses this object, so it must be joined before any member is destroyed.
    stop();
}

void SshTunnel::setHostKeyStore(const HostKeyStore &store)
{
    // The store is kept by value and takes effect at the next start().
    m_store = store;
}

void SshTunnel::setHostKeyCallback(HostKeyCallback callback)
{
    m_hostKeyCallback = std::move(callback);
}

QString SshTunnel::lastError() const
{
    // The worker writes errors through setLastError() while other threads read them here.
    std::lock_guard lock(m_errorMutex);
    return m_lastError;
}

void SshTunnel::setLastError(const QString &text)
{
    std::lock_guard lock(m_errorMutex);
    m_lastError = text;
}

void SshTunnel::start(const TunnelSettings &settings)
{
    // Tears down any tunnel already running, so calling start() twice never leaves two worker
    // threads.
    stop();
    initLibrary();
    m_settings = settings;
    m_localPort = 0;
    setLastError({});
    const TunnelSettings &t = m_settings;

    if (t.sshHost.trimmed().isEmpty())
        throw SshError(QStringLiteral("The SSH server is not set."));
    // Ports must be 1 to 65535. A local listen port of 0 is also allowed, and the system then
    // picks one.
    if (t.sshPort <= 0 || t.sshPort > 65535)
        throw SshError(QStringLiteral("The SSH port %1 is not valid.").arg(t.sshPort));
    if (t.targetHost.isEmpty() || t.targetPort <= 0 || t.targetPort > 65535)
        throw SshError(QStringLiteral("The database server and port to reach through SSH are "
                                      "not set."));
    if (t.kind == ConnectionKind::LocalPortForwarding && (t.listenPort < 0 || t.listenPort > 65535))
        throw SshError(
            QStringLiteral("The local port %1 of the SSH tunnel is not valid.").arg(t.listenPort));
    if (t.authentication == AuthenticationKind::PublicKey) {
        if (t.privateKeyFile.isEmpty())
            throw SshError(privateKeyMissingText());
        if (!QFileInfo(t.privateKeyFile).isFile())
            throw SshError(QStringLiteral("%1: the file %2 does not exist.")
                               .arg(privateKeyMissingText(), t.privateKeyFile));
    }

    // Until the move into m_session, a throw anywhere below frees the listener, session and pipe
    // through this unique_ptr, and the tunnel stays inactive.
    auto session = std::make_unique<Session>();
    // A port of the system's choosing when the direct kind hides it anyway.
    const int wantedPort = t.kind == ConnectionKind::LocalPortForwarding ? t.listenPort : 0;
    int actualPort = 0;
    session->listener = listenOnLoopback(wantedPort, actualPort);

    session->ssh.reset(ssh_new());
    if (!session->ssh)
        throw SshError(QStringLiteral("The SSH session cannot be created."));
    ssh_session s = session->ssh.get();
    const QByteArray host = t.sshHost.trimmed().toUtf8();
    const QByteArray user = t.userName.toUtf8();
    const QByteArray knownHosts = QFile::encodeName(m_store.filePath());
    const int port = t.sshPort;
    // A timeout of zero or less falls back to 30 seconds.
    const long timeout = t.timeoutSeconds > 0 ? t.timeoutSeconds : 30;
    // The record says everything; ~/.ssh/config must not redirect it.
    const bool processConfig = false;
    const AlgorithmLists &algs = preferredAlgorithms();
    const QByteArray ciphers = algs.ciphers.toLatin1();
    const QByteArray macs = algs.macs.toLatin1();
    const QByteArray kex = algs.keyExchange.toLatin1();
    // Reading the store here throws SshError when the file exists but cannot be read, before any
    // connection is made.
    const QByteArray hostKeys = hostKeyPreference(m_store.keys(t.sshHost, t.sshPort)).toLatin1();
    setOption(s, SSH_OPTIONS_PROCESS_CONFIG, &processConfig, "config");
    setOption(s, SSH_OPTIONS_HOST, host.constData(), "host");
    setOption(s, SSH_OPTIONS_PORT, &port, "port");
    if (!user.isEmpty())
        setOption(s, SSH_OPTIONS_USER, user.constData(), "user");
    setOption(s, SSH_OPTIONS_TIMEOUT, &timeout, "timeout");
    setOption(s, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData(), "known hosts");
    // Only the program's own store is named, and the system-wide file is pointed at /dev/null, so
    // no other known-hosts file takes part.
    setOption(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null", "global known hosts");
    setOption(s, SSH_OPTIONS_CIPHERS_C_S, ciphers.constData(), "ciphers");
    // The same cipher and MAC lists are set for both directions.
    setOption(s, SSH_OPTIONS_CIPHERS_S_C, ciphers.constData(), "ciphers");
    setOption(s, SSH_OPTIONS_HMAC_C_S, macs.constData(), "MACs");
    setOption(s, SSH_OPTIONS_HMAC_S_C, macs.constData(), "MACs");
    setOption(s, SSH_OPTIONS_KEY_EXCHANGE, kex.constData(), "key exchange");
    setOption(s, SSH_OPTIONS_HOSTKEYS, hostKeys.constData(), "host keys");

    if (ssh_connect(s) != SSH_OK)
        throw SshError(
            QStringLiteral("Cannot connect to the SSH server %1: %2").arg(where(t), sshText(s)));
    verifyHostKey(s, t, m_store, m_hostKeyCallback);
    authenticate(s, t);

    int pipeFds[2];
    // Non-blocking ends so that stop()'s write never waits and drainWakePipe's loop ends once the
    // pipe is empty.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw SshError(QStringLiteral("The SSH tunnel cannot create its wake-up pipe: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno))));
    session->wakeRead = UniqueFd(pipeFds[0]);
    session->wakeWrite = UniqueFd(pipeFds[1]);
    // The event lets run() have libssh process server traffic whenever the SSH socket is readable.
    session->event.reset(ssh_event_new());
    if (!session->event || ssh_event_add_session(session->event.get(), s) != SSH_OK)
        throw SshError(QStringLiteral("The SSH tunnel cannot watch its session."));

    m_session = std::move(session);
    m_localPort = actualPort;
    m_active = true;
    // Starts last, after m_session and m_localPort are set, because run() reads both at once.
    m_thread = std::thread([this] { run(); });
}

void SshTunnel::stop()
{
    // The thread is joinable only after a start() that succeeded. The flag is set before the wake
    // byte is written, so the woken loop sees it.
    if (m_thread.joinable()) {
        m_session->stopping = true;
        const char byte = 1;
        // The result is ignored: a pipe too full to take the byte already holds a wake-up.
        [[maybe_unused]] auto n = ::write(m_session->wakeWrite.get(), &byte, 1);
        m_thread.join();
    }
    // Freed only after the join, since the worker uses the session until it returns. Calling
    // stop() again does nothing more.
    m_session.reset();
    m_active = false;
}

namespace {

// One accepted local connection. toClient holds bytes from the channel not yet sent to the socket;
// channelDone marks that the server side has ended.
struct Client {
    UniqueFd socket;
    ChannelPtr channel;
    std::string toClient;
    bool channelDone = false;
    short revents = 0; // of the last poll; 0 for a client accepted since
};

// Bytes read from the server but not yet taken by the client; past this the
// tunnel stops reading the channel and lets the SSH window hold the server.
constexpr size_t kPendingLimit = 1 << 20;

// Loops until every byte is taken; a write that returns zero or less counts as a failure and
// closes the client.
bool writeToChannel(ssh_channel channel, const char *data, size_t size)
{
    while (size > 0) {
        const int n = ssh_channel_write(channel, data, static_cast<uint32_t>(size));
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Sends as much as the socket takes without blocking. It returns true when the buffer is empty or
// the socket is merely full, and false when the client is gone. MSG_NOSIGNAL keeps a closed client
// from raising SIGPIPE.
bool flushToClient(Client &c)
{
    while (!c.toClient.empty()) {
        const ssize_t n = ::send(c.socket.get(), c.toClient.data(), c.toClient.size(),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.toClient.erase(0, static_cast<size_t>(n));
            continue;
        }
        // A send of zero bytes with data pending also counts as failure.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
    return true;
}

// The poll set of one round: the wake-up pipe, the listener and the SSH
// socket, then one entry per client in the order of `clients`.
std::vector<pollfd> pollSet(int wakeRead, int listener, int sshSocket,
                            const std::vector<std::unique_ptr<Client>> &clients)
{
    // Entries 0, 1 and 2 are fixed; run() reads client i at index 3 + i.
    std::vector<pollfd> fds;
    fds.push_back({wakeRead, POLLIN, 0});
    fds.push_back({listener, POLLIN, 0});
    fds.push_back({sshSocket, POLLIN, 0});
    for (const auto &c : clients) {
        short events = 0;
        // Once a client has the limit of unsent bytes, or its channel has ended, the tunnel stops
        // asking for its input, which holds back both directions. POLLHUP and POLLERR are still
        // reported when events is 0.
        if (c->toClient.size() < kPendingLimit && !c->channelDone)
            events |= POLLIN;
        if (!c->toClient.empty())
            events |= POLLOUT;
        fds.push_back({c->socket.get(), events, 0});
    }
    return fds;
}

void drainWakePipe(int wakeRead)
{
    // Reads until the pipe is empty, so several stop() bytes cause only one wake-up. The
    // non-blocking read ends the loop with EAGAIN.
    char drain[16];
    while (::read(wakeRead, drain, sizeof drain) > 0) {
    }
}

// Takes every connection waiting on the listener, each with a forwarding
// channel of its own to the target. A client whose channel the server
// refuses sees its connection closed; the reason goes to `refused`.
void acceptClients(int listener, ssh_session s, const TunnelSettings &t,
                   std::vector<std::unique_ptr<Client>> &clients,
                   const std::function<void(const QString &)> &refused)
{
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        UniqueFd fd(::accept4(listener, reinterpret_cast<sockaddr *>(&peer), &len,
                              SOCK_NONBLOCK | SOCK_CLOEXEC));
        // accept4 fails with EAGAIN once no connection waits, since the listener is non-blocking.
        if (!fd.valid())
            break;
        ChannelPtr channel(ssh_channel_new(s));
        const QByteArray target = t.targetHost.toUtf8();
        if (!channel || ssh_channel_open_forward(channel.get(), target.constData(), t.targetPort,
                                                 "127.0.0.1", ntohs(peer.sin_port)) != SSH_OK) {
            refused(QStringLiteral("The SSH server %1 could not open a connection to %2:%3: %4")
                        .arg(where(t), t.targetHost)
                        .arg(t.targetPort)
                        .arg(sshText(s)));
            // Going on destroys `fd`, which closes the refused client's connection.
            continue;
        }
        auto c = std::make_unique<Client>();
        c->socket = std::move(fd);
        c->channel = std::move(channel);
        clients.push_back(std::move(c));
    }
}

// Moves what is waiting between one client and its channel, using `buffer`
// for either way; sets `busy` when the channel gave bytes (more may
// follow at once). True when the client is finished with and is to be
// closed.
bool pumpClient(Client &c, std::vector<char> &buffer, bool &busy)
{
    // Three steps in order: client to channel, channel to the pending buffer, and pending buffer
    // to client. A failure in one step skips the steps after it, except the final check for a
    // finished channel.
    bool close = false;
    // POLLHUP and POLLERR lead to recv too, so a closed client shows up as 0 or an error and is
    // closed.
    if ((c.revents & (POLLIN | POLLHUP | POLLERR)) && !c.channelDone) {
        const ssize_t n = ::recv(c.socket.get(), buffer.data(), buffer.size(), 0);
        if (n > 0)
            close = !writeToChannel(c.channel.get(), buffer.data(), static_cast<size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            close = true;
    }
    // For example, with 1,048,576 bytes pending the channel is not read until flushing brings the
    // buffer under the limit.
    if (!close && !c.channelDone && c.toClient.size() < kPendingLimit) {
        const int n = ssh_channel_read_nonblocking(c.channel.get(), buffer.data(),
                                                   static_cast<uint32_t>(buffer.size()), 0);
        if (n > 0) {
            c.toClient.append(buffer.data(), static_cast<size_t>(n));
            busy = true;
        } else if (n == SSH_ERROR) {
            close = true;
        } else if (n == SSH_EOF || ssh_channel_is_eof(c.channel.get()) ||
                   ssh_channel_is_closed(c.channel.get())) {
            c.channelDone = true;
        }
    }
    if (!close && !flushToClient(c))
        close = true;
    // A client is closed only after its ended channel's data has all been delivered.
    if (c.channelDone && c.toClient.empty())
        close = true;
    return close;
}

} // namespace

// The worker loop. It ends when stop() sets the flag, when poll fails, or when the SSH connection
// drops, and only the last two report a lost session.
void SshTunnel::run()
{
    Session &st = *m_session;
    ssh_session s = st.ssh.get();
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<char> buffer(64 * 1024);
    bool busy = false;

    while (!st.stopping) {
        std::vector<pollfd> fds =
            pollSet(st.wakeRead.get(), st.listener.get(), ssh_get_fd(s), clients);
        // Waits 0 ms after a round in which a channel gave bytes, because libssh may hold more
        // data that the socket poll would not show; otherwise it waits 100 ms.
        if (::poll(fds.data(), fds.size(), busy ? 0 : 100) < 0 && errno != EINTR)
            break;
        if (fds[0].revents) {
            drainWakePipe(st.wakeRead.get());
            if (st.stopping)
                break;
        }
        // Lets libssh answer the server (keep-alives, rekeying, window
        // adjustments) even while no channel is being read.
        if (fds[2].revents)
            ssh_event_dopoll(st.event.get(), 0);
        if (!ssh_is_connected(s))
            break;

        // Copied before accepting, so clients accepted in this round keep revents 0 until the next
        // poll.
        for (size_t i = 0; i < clients.size(); ++i)
            clients[i]->revents = fds[3 + i].revents;
        if (fds[1].revents & POLLIN)
            acceptClients(st.listener.get(), s, m_settings, clients,
                          [this](const QString &reason) { setLastError(reason); });

        busy = false;
        for (size_t i = 0; i < clients.size(); ++i) {
            if (pumpClient(*clients[i], buffer, busy)) {
                // When i is 0, --i wraps the unsigned index to its maximum and ++i brings it back
                // to 0, so the client moved into this slot is not skipped.
                clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
                --i;
            }
        }
        if (!ssh_is_connected(s))
            break;
    }

    // Channels are freed here, before stop() frees the session that holds them.
    clients.clear();
    // When stop() asked for the end, nothing is reported; only an end from the server or the
    // network gives a reason.
    if (!st.stopping) {
        // The server or the network ended the session: stop accepting, so a
        // database client fails at once instead of hanging.
        const QString reason = QStringLiteral("The SSH connection to %1 was lost: %2")
                                   .arg(where(m_settings), sshText(s));
        st.listener.reset();
        setLastError(reason);
        m_active = false;
        // Emitted on the worker thread, after the listener is closed and m_active is cleared.
        emit sessionLost(reason);
    }
}

} // namespace lv::ssh
