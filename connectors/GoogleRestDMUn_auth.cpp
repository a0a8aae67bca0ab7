// Interactive authorization of the Google Sheets data module: the consent
// page in the user's browser, its redirect taken by a one-shot listener on
// the loopback interface, and the code exchanged for tokens.
#include "GoogleRestDMUn.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Owns one descriptor and closes it when destroyed, so a throw from the listener or client paths
// still releases its socket; -1 stands for none and is never closed. Copying is deleted so that no
// descriptor gets closed twice.
class Socket {
public:
    explicit Socket(int fd = -1) : m_fd(fd) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Takes the given number of bytes from the system's cryptographic source and returns them as
// unpadded base64url text, which goes into an address without escaping. For example, 24 bytes give
// 32 characters and 48 bytes give 64.
QByteArray randomText(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Reads errno at the moment it is called, so it must come right after the failing system call and
// before anything else can change errno.
QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

// The request line and headers of one browser request; empty when the
// browser sends nothing usable in time.
QByteArray readRequestHead(int fd)
{
    QByteArray head;
    QDeadlineTimer deadline(5000);
    char buffer[2048];
    // Reads until the blank line that ends the headers, 16384 bytes, five seconds, or the peer
    // closing or failing. Each poll waits at most 100 ms, so the deadline is checked often. The
    // result may run past the headers or stop short of them; callers use only its first line.
    while (!head.contains("\r\n\r\n") && head.size() < 16384 && !deadline.hasExpired()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        // A return of 0 means the browser closed the connection, and a negative one means a
        // failure; both end the read with whatever has arrived.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        head.append(buffer, n);
    }
    return head;
}

// Escapes the message before it goes into the page. Content-Length and "Connection: close" let the
// browser finish the page without waiting for more. The loop handles partial sends; MSG_NOSIGNAL
// keeps a browser that hung up from raising SIGPIPE, and a failed send just stops.
void answer(int fd, const char *status, const QString &message)
{
    const QByteArray page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Lumivane"
                            "</title></head><body><p>" +
                            message.toHtmlEscaped().toUtf8() + "</p></body></html>";
    const QByteArray reply = QByteArray("HTTP/1.1 ") + status +
                             "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                             QByteArray::number(page.size()) +
                             "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n" + page;
    qsizetype sent = 0;
    while (sent < reply.size()) {
        const ssize_t n =
            ::send(fd, reply.constData() + sent, size_t(reply.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += n;
    }
}

} // namespace

namespace {

// Sets the listener up on 127.0.0.1:port for the consent page's redirect;
// returns the address to redirect to.
QString listenForRedirect(const Socket &listener, quint16 port)
{
    // A failed socket() call in the caller arrives here as -1, and errno still holds its reason.
    if (listener.fd() < 0)
        throw EGoogleError(systemError("Cannot listen for Google's answer"));
    const int on = 1;
    ::setsockopt(listener.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // The listener binds to loopback only, so only programs on this machine, such as the user's
    // browser, can reach it.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.fd(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener.fd(), 4) != 0)
        throw EGoogleError(systemError(QStringLiteral("Cannot listen on 127.0.0.1:%1 for "
                                                      "Google's answer")
                                           .arg(port)
                                           .toLocal8Bit()
                                           .constData()));
    socklen_t length = sizeof address;
    ::getsockname(listener.fd(), reinterpret_cast<sockaddr *>(&address), &length);
    return QStringLiteral("http://127.0.0.1:%1").arg(ntohs(address.sin_port));
}

// Waits for the redirect that carries this request's state and answers the
// browser; returns its code. Throws EGoogleError when access was refused or
// no answer came in time.
QString awaitCode(int listener, const QString &state, int timeoutSeconds)
{
    // Loops until a redirect that carries this state brings a non-empty code. Other requests are
    // answered and skipped, so a stray browser request does not end the wait. For example,
    // "/favicon.ico" is neither "/" nor "/?…" and gets a 404.
    QString code;
    // The seconds are widened to 64 bits before the multiplication, so a large timeout cannot
    // overflow int.
    QDeadlineTimer deadline(qint64(timeoutSeconds) * 1000);
    while (code.isEmpty()) {
        if (deadline.hasExpired())
            throw EGoogleError(QStringLiteral("Google's consent page did not answer within %1 "
                                              "seconds")
                                   .arg(timeoutSeconds));
        // The window stays responsive while the user is in the browser.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        pollfd p{listener, POLLIN, 0};
        // Each poll waits at most 100 ms, so events are processed and the deadline is checked
        // between waits.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        Socket client(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        if (client.fd() < 0)
            continue;
        const QByteArray head = readRequestHead(client.fd());
        // A request line such as "GET /?state=s&code=c HTTP/1.1" splits on spaces into method,
        // target and version. A missing part reads as empty through value().
        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
        const QByteArray target = requestLine.value(1);
        if (requestLine.value(0) != "GET" || !(target == "/" || target.startsWith("/?"))) {
            answer(client.fd(), "404 Not Found", QStringLiteral("Not found."));
            continue;
        }
        QMap<QString, QString> items;
        // mid(2) drops the "/?". A bare "/" decodes to no items, so it has no state and gets the
        // 400 below.
        for (const auto &[name, value] : lv::http::formDecode(target.mid(2)))
            items.insert(name, value);
        // Anything without this request's state is someone else's redirect.
        if (items.value(QStringLiteral("state")) != state) {
            answer(client.fd(), "400 Bad Request",
                   QStringLiteral("This answer does not belong to Lumivane's request."));
            continue;
        }
        // An error redirect with the right state tells the browser and then ends the wait by
        // throwing. The service's error text is cut to 200 characters.
        if (items.contains(QStringLiteral("error"))) {
            answer(client.fd(), "200 OK",
                   QStringLiteral("Access was not granted. You may close this window."));
            throw EGoogleError(QStringLiteral("Google did not grant access: ") +
                               items.value(QStringLiteral("error")).left(200));
        }
        // A matching redirect without a code gets a 400. The empty code keeps the loop waiting
        // until a later redirect or the deadline.
        code = items.value(QStringLiteral("code"));
        answer(client.fd(), code.isEmpty() ? "400 Bad Request" : "200 OK",
               code.isEmpty() ? QStringLiteral("Google's answer holds no code.")
                              : QStringLiteral("Lumivane has access now. You may close this "
                                               "window."));
    }

    return code;
}

} // namespace

// The listener is bound before the browser opens, so the redirect address carries the real port
// and no redirect can arrive before anything listens. DropAccess runs only after a code arrived,
// so a refusal, a timeout or a listener failure leaves the held tokens as they were.
void TGoogleDM::GrantAccess()
{
    if (FClientId.isEmpty() || FClientSecret.isEmpty())
        throw EGoogleError(QStringLiteral("The Google connection has no client id or client "
                                          "secret"));
    if (!OpenAddress)
        throw EGoogleError(QStringLiteral("No browser is available for Google's consent page"));

    // The listener lives until the function returns, so it stays bound through the wait and the
    // token exchange.
    Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const QString redirect = listenForRedirect(listener, CallBackPort);

    // The state ties the redirect to this request; the verifier proves that
    // whoever redeems the code is the one who asked for it.
    const QString state = QString::fromLatin1(randomText(24));
    const QByteArray verifier = randomText(48);
    // The challenge is the SHA-256 of the verifier, in unpadded base64url, as "S256" declares.
    // Only the challenge travels in the browser address; the verifier is sent only in the token
    // request.
    const QString challenge = QString::fromLatin1(
        QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // The consent address asks for offline access and a fresh consent screen, and carries the
    // state and the challenge so the redirect can be matched and the code redeemed.
    OpenAddress(QString::fromLatin1(AuthEndpoint) + QLatin1Char('?') +
                QString::fromLatin1(lv::http::formEncode(
                    {{QStringLiteral("client_id"), FClientId},
                     {QStringLiteral("redirect_uri"), redirect},
                     {QStringLiteral("response_type"), QStringLiteral("code")},
                     {QStringLiteral("scope"), QString::fromLatin1(Scopes)},
                     {QStringLiteral("access_type"), QStringLiteral("offline")},
                     {QStringLiteral("prompt"), QStringLiteral("consent")},
                     {QStringLiteral("state"), state},
                     {QStringLiteral("code_challenge"), challenge},
                     {QStringLiteral("code_challenge_method"), QStringLiteral("S256")}})));

    const QString code = awaitCode(listener.fd(), state, AuthTimeoutSeconds);

    DropAccess();
    // The redirect_uri repeats exactly the one sent to the consent page, and the verifier answers
    // the challenge sent there.
    TokenRequest(lv::http::formEncode(
                     {{QStringLiteral("code"), code},
                      {QStringLiteral("client_id"), FClientId},
                      {QStringLiteral("client_secret"), FClientSecret},
                      {QStringLiteral("redirect_uri"), redirect},
                      {QStringLiteral("code_verifier"), QString::fromLatin1(verifier)},
                      {QStringLiteral("grant_type"), QStringLiteral("authorization_code")}}),
                 QStringLiteral("grant access"));
}
