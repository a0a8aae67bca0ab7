/*
 * Finds the server host and port in a Firebird database text, then guards a connect in one of two
 * ways. The probe opens a non-blocking socket and sends one connect request, all within one
 * deadline. It throws only when that deadline runs out, and returns quietly on other failures so
 * the client library reports them. The watch records this process's socket descriptors, then
 * starts a thread that waits for stop(). If the time runs out first, the thread shuts down every
 * new socket whose peer is one of the resolved addresses. stop() joins that thread before the
 * shared state is freed; the destructor calls it.
 */
#include "ServerProbe.h"

#include "DbError.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace lv {

namespace {

constexpr int kFirebirdPort = 3050;

struct Socket {
    int fd = -1;
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

struct AddrInfoFree {
    void operator()(addrinfo *a) const { freeaddrinfo(a); }
};

// A number is taken as it stands; otherwise the name is looked up as a tcp service, and an unknown
// name falls back to 3050.
int portOf(const QString &text)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    if (ok)
        return port;
    if (const servent *s = getservbyname(text.toLatin1().constData(), "tcp"))
        return ntohs(quint16(s->s_port));
    return kFirebirdPort;
}

// Waits for the events on the socket until the deadline; false on time-out.
bool waitFor(int fd, short events, const QElapsedTimer &clock, qint64 deadlineMs)
{
    for (;;) {
        const qint64 left = deadlineMs - clock.elapsed();
        if (left <= 0)
            return false;
        // Each poll waits only the milliseconds still left, so a retry after EINTR never stretches
        // the total past the deadline.
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(left));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return true; // let the caller's next step report the failure
    }
}

void putInt(QByteArray &out, quint32 v)
{
    // The request's words go in network byte order.
    const quint32 be = htonl(v);
    out.append(reinterpret_cast<const char *>(&be), 4);
}

} // namespace

bool firebirdServerAddress(const QString &databaseText, QString &host, int &port)
{
    QString text = databaseText.trimmed();
    if (text.startsWith(QLatin1String("inet://"), Qt::CaseInsensitive) ||
        text.startsWith(QLatin1String("inet4://"), Qt::CaseInsensitive) ||
        text.startsWith(QLatin1String("inet6://"), Qt::CaseInsensitive)) {
        text = text.mid(text.indexOf(QLatin1String("://")) + 3);
        const qsizetype slash = text.indexOf(QLatin1Char('/'));
        QString authority = slash < 0 ? text : text.left(slash);
        port = kFirebirdPort;
        if (authority.startsWith(QLatin1Char('['))) {
            const qsizetype close = authority.indexOf(QLatin1Char(']'));
            host = authority.mid(1, close - 1);
            if (authority.mid(close + 1).startsWith(QLatin1Char(':')))
                port = portOf(authority.mid(close + 2));
        } else {
            const qsizetype colon = authority.indexOf(QLatin1Char(':'));
            host = colon < 0 ? authority : authority.left(colon);
            if (colon >= 0)
                port = portOf(authority.mid(colon + 1));
        }
        return !host.isEmpty();
    }
    if (text.contains(QLatin1String("://")) || text.startsWith(QLatin1Char('/')))
        return false; // another protocol, or a local file
    qsizetype colon;
    QString hostPart;
    // The colon is searched only after ']', so "[::1]/3051:/db.fdb" gives hostPart "[::1]/3051"
    // rather than cutting inside the address.
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        colon = text.indexOf(QLatin1Char(':'), close);
        hostPart = text.left(colon);
    } else {
        colon = text.indexOf(QLatin1Char(':'));
        hostPart = text.left(colon);
    }
    // No colon (-1), or a colon at the start, leaves no host, so the text is treated as local.
    if (colon <= 0)
        return false;
    port = kFirebirdPort;
    // The "host/port" form: "srv/3051" becomes port 3051 and host "srv".
    const qsizetype slash = hostPart.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) {
        port = portOf(hostPart.mid(slash + 1));
        hostPart = hostPart.left(slash);
    }
    if (hostPart.startsWith(QLatin1Char('[')) && hostPart.endsWith(QLatin1Char(']')))
        hostPart = hostPart.mid(1, hostPart.size() - 2);
    host = hostPart;
    return !host.isEmpty();
}

void probeFirebirdServer(const QString &databaseText, int seconds)
{
    QString host;
    int port = 0;
    // Zero or negative seconds turn the probe off.
    if (seconds <= 0 || !firebirdServerAddress(databaseText, host, port))
        return;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints,
                    &found) != 0 ||
        !found)
        return; // the client library names the unknown host itself
    const std::unique_ptr<addrinfo, AddrInfoFree> list(found);

    const auto silent = [&] {
        return DbError(QStringLiteral("Cannot connect to Firebird"),
                       QStringLiteral("the server %1, port %2, did not answer within %3 seconds")
                           .arg(host)
                           .arg(port)
                           .arg(seconds));
    };
    QElapsedTimer clock;
    clock.start();
    const qint64 deadline = qint64(seconds) * 1000;
    Socket s;
    // Only the first resolved address is tried.
    s.fd = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    found->ai_protocol);
    if (s.fd < 0)
        return;
    if (::connect(s.fd, found->ai_addr, found->ai_addrlen) != 0) {
        // A non-blocking connect usually reports EINPROGRESS; writability then marks the end, and
        // SO_ERROR tells whether it succeeded.
        if (errno != EINPROGRESS)
            return;
        if (!waitFor(s.fd, POLLOUT, clock, deadline))
            throw silent();
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return; // refused or unreachable: the client says so
    }

    // op_connect for op_attach, connect version 3, generic architecture, no
    // file, no user and no protocols: a server answers it (with a refusal)
    // or closes the connection.
    QByteArray request;
    for (quint32 v : {1u, 19u, 3u, 1u, 0u, 0u, 0u})
        putInt(request, v);
    // A partial send continues from its offset, and every wait shares the one deadline.
    qsizetype sent = 0;
    while (sent < request.size()) {
        if (!waitFor(s.fd, POLLOUT, clock, deadline))
            throw silent();
        const ssize_t n =
            ::send(s.fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return;
        }
        sent += n;
    }
    // Readability means either a reply or a closed connection; both count as an answer, and
    // nothing is read.
    if (!waitFor(s.fd, POLLIN, clock, deadline))
        throw silent();
}

namespace {

// The socket descriptors of this process.
std::set<int> openSockets()
{
    std::set<int> out;
    // On Linux each entry is a link whose target begins "socket:[" for a socket.
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        if (ok && QFile::symLinkTarget(fds.filePath(name)).contains(QLatin1String("socket:[")))
            out.insert(fd);
    }
    return out;
}

// Matches family, port and address, with both ports in network order. Families other than IPv4 and
// IPv6 never match.
bool samePeer(int fd, const std::vector<sockaddr_storage> &addresses)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return false;
    for (const sockaddr_storage &a : addresses) {
        if (a.ss_family != peer.ss_family)
            continue;
        if (a.ss_family == AF_INET) {
            const auto *x = reinterpret_cast<const sockaddr_in *>(&a);
            const auto *y = reinterpret_cast<const sockaddr_in *>(&peer);
            if (x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr)
                return true;
        } else if (a.ss_family == AF_INET6) {
            const auto *x = reinterpret_cast<const sockaddr_in6 *>(&a);
            const auto *y = reinterpret_cast<const sockaddr_in6 *>(&peer);
            if (x->sin6_port == y->sin6_port &&
                std::memcmp(&x->sin6_addr, &y->sin6_addr, sizeof x->sin6_addr) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

// The constructor fills addresses and before before the thread starts. done and expired change
// only under mutex.
struct FirebirdConnectWatch::State {
    std::vector<sockaddr_storage> addresses;
    std::set<int> before;
    std::mutex mutex;
    std::condition_variable stopped;
    bool done = false;
    bool expired = false;
    std::thread thread;
};

FirebirdConnectWatch::FirebirdConnectWatch(const QString &databaseText, qint64 milliseconds)
{
    QString host;
    int port = 0;
    if (!firebirdServerAddress(databaseText, host, port))
        return;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints,
                    &found) != 0 ||
        !found)
        return;
    const std::unique_ptr<addrinfo, AddrInfoFree> list(found);
    auto state = std::make_unique<State>();
    for (const addrinfo *a = found; a; a = a->ai_next) {
        sockaddr_storage address{};
        // The copy is clamped to sockaddr_storage, so an oversized ai_addrlen cannot overrun it.
        std::memcpy(&address, a->ai_addr, std::min<std::size_t>(a->ai_addrlen, sizeof address));
        state->addresses.push_back(address);
    }
    state->before = openSockets();
    State *s = state.get();
    state->thread = std::thread([s, milliseconds] {
        std::unique_lock lock(s->mutex);
        // The predicate makes a stop() that came earlier, or a spurious wake, count correctly. A
        // zero or negative time becomes 1 ms.
        if (s->stopped.wait_for(lock, std::chrono::milliseconds(std::max<qint64>(milliseconds, 1)),
                                [s] { return s->done; }))
            return;
        s->expired = true;
        for (const int fd : openSockets())
            if (!s->before.count(fd) && samePeer(fd, s->addresses))
                ::shutdown(fd, SHUT_RDWR);
    });
    m_state = std::move(state);
}

FirebirdConnectWatch::~FirebirdConnectWatch()
{
    stop();
}

bool FirebirdConnectWatch::stop()
{
    // There is no state when the text is local or the host did not resolve; nothing was watched,
    // so the result is false.
    if (!m_state)
        return false;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->done = true;
    }
    m_state->stopped.notify_all();
    // Joining after the notify ensures any shutdowns are finished before expired is read. A second
    // call finds the thread already joined and returns the same result.
    if (m_state->thread.joinable())
        m_state->thread.join();
    return m_state->expired;
}

} // namespace lv
