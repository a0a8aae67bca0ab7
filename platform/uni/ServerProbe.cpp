#include "ServerProbe.h"

#include "DbError.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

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
    if (colon <= 0)
        return false;
    port = kFirebirdPort;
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
    s.fd = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    found->ai_protocol);
    if (s.fd < 0)
        return;
    if (::connect(s.fd, found->ai_addr, found->ai_addrlen) != 0) {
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
    if (!waitFor(s.fd, POLLIN, clock, deadline))
        throw silent();
}

} // namespace lv
