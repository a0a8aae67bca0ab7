// The SSH tunnel against the test OpenSSH server (scripts/services/sshd.sh),
// forwarding to a small echo server on 127.0.0.1.
#include <gtest/gtest.h>

#include "ConnectionTunnel.h"
#include "TestSupport.h"
#include "ssh/HostKeyStore.h"
#include "ssh/SshError.h"
#include "ssh/SshTunnel.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <libssh/libssh.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace lv::ssh;

namespace {

QString service(const char *name)
{
    return lv::test::serviceValue(name).value_or(QString());
}

// Opens a blocking loopback connection and returns the descriptor, or -1 if the connect fails. A
// 10-second receive timeout makes receive() and the tests' recv() calls give up instead of
// hanging.
int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// send may take only part of the buffer, so this loops until all of it is written. MSG_NOSIGNAL
// turns a closed peer into an error return instead of a SIGPIPE that would end the test process.
bool sendAll(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads until size bytes have arrived or recv reports end, error or timeout, and returns whatever
// came. Each read asks for at most the remaining count, so nothing past size is consumed.
std::string receive(int fd, size_t size)
{
    std::string out;
    char buf[65536];
    while (out.size() < size) {
        const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, size - out.size()), 0);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// Echoes every connection back, each on its own thread.
class EchoServer {
public:
    // Binding port 0 lets the kernel choose a free port, which getsockname reads back. A
    // background thread accepts connections and counts them, handing each to a detached thread
    // that sends every received chunk back until the client closes.
    EchoServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_fd, 16);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] {
            for (;;) {
                const int c = ::accept(m_fd, nullptr, nullptr);
                // accept fails once the destructor shuts down the listening socket, which ends
                // this thread.
                if (c < 0)
                    return;
                ++m_accepted;
                std::thread([c] {
                    char buf[65536];
                    ssize_t n;
                    while ((n = ::recv(c, buf, sizeof buf, 0)) > 0) {
                        if (!sendAll(c, std::string(buf, static_cast<size_t>(n))))
                            break;
                    }
                    ::close(c);
                }).detach();
            }
        });
    }
    // shutdown wakes the blocked accept so that join can return; the detached echo threads are not
    // waited for.
    ~EchoServer()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    int port() const { return m_port; }
    int accepted() const { return m_accepted; }

private:
    int m_fd = -1;
    int m_port = 0;
    // Atomic because the accept thread writes it while the test thread reads it.
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

// Passes one connection through to the SSH server until cut(), so a test can
// lose the SSH session the way a dropped network does.
class Relay {
public:
    // Listens on a kernel-chosen loopback port with a backlog of one, and pump on its own thread
    // serves a single client.
    explicit Relay(int targetPort) : m_target(targetPort)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_listener, 1);
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { pump(); });
    }
    // cut() runs first so that pump leaves its loop. Shutting down the listener then wakes an
    // accept still waiting for a client, so join can return.
    ~Relay()
    {
        cut();
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }
    // Callable from the test thread. The flag stops pump within one 100 ms poll, and shutting both
    // sockets down makes each side see the connection end at once.
    void cut()
    {
        m_cut = true;
        if (m_a >= 0)
            ::shutdown(m_a, SHUT_RDWR);
        if (m_b >= 0)
            ::shutdown(m_b, SHUT_RDWR);
    }

private:
    // Accepts once and connects to the target, storing both descriptors in atomics so cut() can
    // reach them. It then polls both sides every 100 ms and copies whatever one side sends to the
    // other. End of stream or a failed send on either side sets m_cut. If the target connect
    // failed, the loop never runs and the client is simply closed.
    void pump()
    {
        const int a = ::accept(m_listener, nullptr, nullptr);
        if (a < 0)
            return;
        const int b = connectTo(m_target);
        m_a = a;
        m_b = b;
        char buf[65536];
        while (!m_cut && b >= 0) {
            pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (::poll(fds, 2, 100) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if (!fds[i].revents)
                    continue;
                const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                // fds[1 - i] is the opposite side, so data from the client goes to the SSH server
                // and replies come back the same way.
                if (n <= 0 || !sendAll(fds[1 - i].fd, std::string(buf, static_cast<size_t>(n))))
                    m_cut = true;
            }
        }
        ::close(a);
        if (b >= 0)
            ::close(b);
    }

    int m_target;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<int> m_a{-1};
    std::atomic<int> m_b{-1};
    std::atomic<bool> m_cut{false};
    std::thread m_thread;
};

// Local addresses of TCP sockets listening on the port, as /proc shows them.
QStringList listeners(int port)
{
    // After blanks are collapsed, each /proc/net/tcp row holds the slot, the local address as a
    // hex address and a hex port, the remote address and the state; the first line is a header.
    // Only rows in state 0A, the listening sockets, are kept. The port is parsed as hex, so port
    // 5432 appears as 1538.
    QStringList found;
    for (const char *file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(file));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QStringList lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'));
        for (const QString &line : lines.mid(1)) {
            const QStringList cols = line.simplified().split(QLatin1Char(' '));
            if (cols.size() < 4 || cols[3] != QLatin1String("0A"))
                continue;
            const QStringList local = cols[1].split(QLatin1Char(':'));
            if (local.size() == 2 && local[1].toInt(nullptr, 16) == port)
                found.append(local[0]);
        }
    }
    return found;
}

// Binds port 0 to get a kernel-chosen port, then closes the socket and returns the number for a
// listener or a target to use.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

class SshTunnelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skips the whole fixture unless the SSH test service is configured; each test gets its
        // own known_hosts file in a temporary directory.
        LV_REQUIRE_SERVICE("SSH_PORT");
        ASSERT_TRUE(m_dir.isValid());
        m_store = HostKeyStore(m_dir.filePath(QStringLiteral("known_hosts")));
    }

    // Password login to the configured SSH server, forwarding to the given loopback port.
    TunnelSettings settings(int targetPort) const
    {
        TunnelSettings t;
        t.sshHost = service("SSH_HOST");
        t.sshPort = service("SSH_PORT").toInt();
        t.userName = service("SSH_USER");
        t.password = service("SSH_PASSWORD");
        t.targetHost = QStringLiteral("127.0.0.1");
        t.targetPort = targetPort;
        return t;
    }

    // A tunnel that trusts the test server and counts how often it asked.
    std::unique_ptr<SshTunnel> tunnel()
    {
        auto t = std::make_unique<SshTunnel>();
        t->setHostKeyStore(m_store);
        // Records every host-key question and answers with m_accept, so a test can refuse or
        // accept and count the questions.
        t->setHostKeyCallback([this](const HostKeyQuestion &q) {
            m_questions.append(q);
            return m_accept;
        });
        return t;
    }

    QTemporaryDir m_dir;
    // Built with an empty path and given its real file in SetUp, once the temporary directory
    // exists.
    HostKeyStore m_store{QString()};
    QList<HostKeyQuestion> m_questions;
    bool m_accept = true;
    // Each test gets a fresh echo server, so accepted() counts only that test's connections.
    EchoServer m_echo;
};

} // namespace

TEST_F(SshTunnelTest, ForwardsSeveralConnectionsAtOnceOnLoopbackOnly)
{
    auto t = tunnel();
    t->start(settings(m_echo.port()));
    ASSERT_TRUE(t->isActive());
    EXPECT_EQ(t->localHost(), QStringLiteral("127.0.0.1"));
    const int port = t->localPort();
    ASSERT_GT(port, 0);
    // Exactly one listening socket on the port, with this address; a second entry, such as one
    // from tcp6, would fail the comparison.
    EXPECT_EQ(listeners(port), QStringList{QStringLiteral("0100007F")});

    // Three clients interleaved, one of them with more than the SSH window
    // holds, so the flow control of both directions is exercised.
    const std::string big(3 * 1024 * 1024 + 17, 'x');
    int fds[3];
    for (int &fd : fds) {
        fd = connectTo(port);
        ASSERT_GE(fd, 0);
    }
    // The big payload is sent on its own thread because the echo comes back while it is still
    // being written. One thread writing 3 MiB without reading would block once the socket buffers
    // fill.
    std::thread bigSender([&] { sendAll(fds[2], big); });
    ASSERT_TRUE(sendAll(fds[0], "first"));
    ASSERT_TRUE(sendAll(fds[1], "second"));
    // Replies are read in a different order from the sends, so each client's data must travel on
    // its own channel.
    EXPECT_EQ(receive(fds[1], 6), "second");
    EXPECT_EQ(receive(fds[0], 5), "first");
    EXPECT_EQ(receive(fds[2], big.size()), big);
    bigSender.join();
    for (int fd : fds)
        ::close(fd);
    // One echo connection per client shows that each forwarded connection opened its own path to
    // the target.
    EXPECT_EQ(m_echo.accepted(), 3);

    t->stop();
    EXPECT_FALSE(t->isActive());
    EXPECT_TRUE(listeners(port).isEmpty());
    EXPECT_LT(connectTo(port), 0);
}

TEST_F(SshTunnelTest, LocalPortForwardingListensOnTheGivenPortWithKeyLogin)
{
    // The test key as it is, and the same key under a passphrase, which
    // travels in the SSH password field.
    ssh_key key = nullptr;
    // Loads the test key and writes it out again encrypted with a passphrase, giving an unlocked
    // and a locked copy of the same key.
    ASSERT_EQ(ssh_pki_import_privkey_file(QFile::encodeName(service("SSH_KEY")).constData(),
                                          nullptr, nullptr, nullptr, &key),
              SSH_OK);
    const QString locked = m_dir.filePath(QStringLiteral("locked_key"));
    ASSERT_EQ(ssh_pki_export_privkey_file(key, "open sesame", nullptr, nullptr,
                                          QFile::encodeName(locked).constData()),
              SSH_OK);
    ssh_key_free(key);

    struct Case {
        QString keyFile;
        QString passphrase;
    } cases[] = {{service("SSH_KEY"), QString()}, {locked, QStringLiteral("open sesame")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keyFile.toStdString());
        TunnelSettings s = settings(m_echo.port());
        s.kind = ConnectionKind::LocalPortForwarding;
        // The local forwarding kind is given an explicit free port, and localPort() must report
        // exactly that port.
        s.listenPort = freePort();
        s.authentication = AuthenticationKind::PublicKey;
        s.privateKeyFile = c.keyFile;
        s.password = c.passphrase;
        auto t = tunnel();
        t->start(s);
        EXPECT_EQ(t->localPort(), s.listenPort);
        const int fd = connectTo(s.listenPort);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(sendAll(fd, "ping"));
        EXPECT_EQ(receive(fd, 4), "ping");
        ::close(fd);
        t.reset(); // the destructor stops the tunnel
        EXPECT_TRUE(listeners(s.listenPort).isEmpty());
    }
}

TEST_F(SshTunnelTest, LoginFailuresSayWhyAndLeaveNothingListening)
{
    struct Case {
        const char *name;
        AuthenticationKind auth;
        QString password;
        QString keyFile;
        QString expected; // regular expression over the whole message
    } cases[] = {
        {"wrong password",
         AuthenticationKind::Password,
         QStringLiteral("not-the-password"),
         {},
         QStringLiteral("^SSH login as \\S+ to 127\\.0\\.0\\.1:\\d+ failed: .+")},
        {"no key",
         AuthenticationKind::PublicKey,
         {},
         {},
         QStringLiteral("^Private key can not be empty$")},
        {"missing key file",
         AuthenticationKind::PublicKey,
         {},
         QStringLiteral("/nonexistent/id"),
         QStringLiteral("^Private key can not be empty: the file /nonexistent/id does not "
                        "exist\\.$")},
        {"wrong passphrase", AuthenticationKind::PublicKey, QStringLiteral("nope"),
         m_dir.filePath(QStringLiteral("locked")),
         QStringLiteral("^SSH login as .* failed: the private key file .* cannot be read.*")},
    };
    {
        // The fourth case needs a real key file locked with "right", so its "nope" passphrase
        // fails on decryption rather than on a missing file.
        ssh_key key = nullptr;
        ASSERT_EQ(ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key), SSH_OK);
        ASSERT_EQ(ssh_pki_export_privkey_file(key, "right", nullptr, nullptr,
                                              QFile::encodeName(cases[3].keyFile).constData()),
                  SSH_OK);
        ssh_key_free(key);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TunnelSettings s = settings(m_echo.port());
        s.kind = ConnectionKind::LocalPortForwarding;
        s.listenPort = freePort();
        s.authentication = c.auth;
        s.password = c.password;
        s.privateKeyFile = c.keyFile;
        auto t = tunnel();
        try {
            t->start(s);
            ADD_FAILURE() << "start() succeeded";
        } catch (const SshError &e) {
            EXPECT_TRUE(QRegularExpression(c.expected).match(e.message()).hasMatch())
                << e.message().toStdString();
        }
        // A failed start leaves the tunnel inactive and no listener on the chosen port.
        EXPECT_FALSE(t->isActive());
        EXPECT_TRUE(listeners(s.listenPort).isEmpty());
    }
}

TEST_F(SshTunnelTest, UnreachableTargetClosesTheClientAndTellsWhy)
{
    auto t = tunnel();
    // Nothing listens on the target port, so the SSH login succeeds but each forwarded connection
    // fails to open at the far end.
    t->start(settings(freePort()));
    const int fd = connectTo(t->localPort());
    ASSERT_GE(fd, 0);
    char c;
    // recv must return 0 or less, meaning the tunnel closed the client instead of sending
    // anything.
    EXPECT_LE(::recv(fd, &c, 1, 0), 0);
    ::close(fd);
    EXPECT_TRUE(t->lastError().contains(QStringLiteral("could not open a connection to 127.0.0.1")))
        << t->lastError().toStdString();
    EXPECT_TRUE(t->isActive()); // the session itself is fine
}

TEST_F(SshTunnelTest, FirstSeenHostKeyIsStoredOnlyWhenAccepted)
{
    const QString host = service("SSH_HOST");
    const int port = service("SSH_PORT").toInt();

    // Refused first: nothing is stored and the tunnel does not start.
    m_accept = false;
    try {
        // tunnel() returns a temporary, so each tunnel here is destroyed at the end of its
        // statement.
        tunnel()->start(settings(m_echo.port()));
        ADD_FAILURE() << "an unaccepted key connected";
    } catch (const SshError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("was not accepted"))) << e.what();
    }
    ASSERT_EQ(m_questions.size(), 1);
    EXPECT_EQ(m_questions[0].host, host);
    EXPECT_EQ(m_questions[0].port, port);
    // The question carries the server's SHA-256 fingerprint as configured for the test service.
    EXPECT_EQ(m_questions[0].fingerprint, service("SSH_HOST_KEY_SHA256"));
    EXPECT_TRUE(m_store.keys(host, port).isEmpty());

    // Accepted: stored in a file only the user can read, then trusted
    // without asking again.
    m_accept = true;
    tunnel()->start(settings(m_echo.port()));
    EXPECT_EQ(m_questions.size(), 2);
    ASSERT_EQ(m_store.keys(host, port).size(), 1);
    // ReadUser and WriteUser refer to the current user, who owns the file, so only read and write
    // for that user are allowed.
    EXPECT_EQ(QFile::permissions(m_store.filePath()),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser);
    // A third start finds the stored key and asks nothing.
    tunnel()->start(settings(m_echo.port()));
    EXPECT_EQ(m_questions.size(), 2);
    EXPECT_EQ(m_store.keys(host, port).size(), 1);

    // Without anyone to ask, an unknown key is refused.
    SshTunnel silent;
    silent.setHostKeyStore(HostKeyStore(m_dir.filePath(QStringLiteral("other_store"))));
    EXPECT_THROW(silent.start(settings(m_echo.port())), SshError);
}

TEST_F(SshTunnelTest, ChangedHostKeyIsRefusedWithoutAsking)
{
    const QString host = service("SSH_HOST");
    const int port = service("SSH_PORT").toInt();
    tunnel()->start(settings(m_echo.port()));
    // The first start stores the real key, which the fixture's callback accepts.
    const HostKey real = m_store.keys(host, port).value(0);
    ASSERT_FALSE(real.base64.isEmpty());

    // Another key of the same type stands in for a server that was replaced.
    ssh_key other = nullptr;
    ASSERT_EQ(ssh_pki_generate(SSH_KEYTYPE_ECDSA_P256, 256, &other), SSH_OK);
    char *b64 = nullptr;
    ASSERT_EQ(ssh_pki_export_pubkey_base64(other, &b64), SSH_OK);
    // Keeps the stored key type, so only the key material differs from the real entry.
    const HostKey forged{real.type, QString::fromLatin1(b64)};
    ssh_string_free_char(b64);
    ssh_key_free(other);
    // remove must find the entry before the forged key takes its place.
    ASSERT_TRUE(m_store.remove(host, port));
    m_store.add(host, port, forged);

    m_questions.clear();
    try {
        tunnel()->start(settings(m_echo.port()));
        ADD_FAILURE() << "a changed key connected";
    } catch (const SshError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("has changed"))) << e.what();
        // The error quotes the fingerprint that the server now presents.
        EXPECT_TRUE(e.message().contains(service("SSH_HOST_KEY_SHA256"))) << e.what();
    }
    EXPECT_TRUE(m_questions.isEmpty());
    EXPECT_EQ(m_store.keys(host, port), QList<HostKey>{forged});
}

TEST_F(SshTunnelTest, LostSessionStopsListeningAndSaysSo)
{
    // The tunnel reaches sshd through the relay, so cutting the relay drops the SSH session while
    // sshd keeps running.
    Relay relay(service("SSH_PORT").toInt());
    TunnelSettings s = settings(m_echo.port());
    s.sshPort = relay.port();
    auto t = tunnel();
    // Emitted on the tunnel's thread; queued to this one like any receiver.
    QObject receiver;
    QStringList reasons;
    QObject::connect(t.get(), &SshTunnel::sessionLost, &receiver,
                     [&](const QString &reason) { reasons.append(reason); });
    t->start(s);
    const int port = t->localPort();
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, "before"));
    EXPECT_EQ(receive(fd, 6), "before");

    relay.cut();
    // qWaitFor runs the event loop for up to ten seconds, which delivers the queued sessionLost
    // signal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reasons.isEmpty(); }, 10000));
    EXPECT_FALSE(t->isActive());
    EXPECT_TRUE(reasons[0].contains(QStringLiteral("was lost"))) << reasons[0].toStdString();
    // lastError() must hold the same text that the signal carried.
    EXPECT_EQ(t->lastError(), reasons[0]);
    char c;
    EXPECT_LE(::recv(fd, &c, 1, 0), 0); // the forwarded connection is closed too
    ::close(fd);
    EXPECT_TRUE(listeners(port).isEmpty());
    t->stop();
}
