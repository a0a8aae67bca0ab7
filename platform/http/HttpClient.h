// The project's one libcurl client: blocking web requests for the web-service
// connectors, and plain transfers over the other protocols libcurl speaks
// (the IMAP mailbox list). Certificates and host names are always verified; a
// caller may name its own CA bundle but cannot switch verification off. An
// answer larger than the cap is refused. Nothing here logs a request, so
// secrets in headers or bodies never reach a log.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace lv::http {

// A request that failed: a transport failure (status 0) or an answer with an
// HTTP error status (the status and the answer's body are kept).
class HttpError : public std::runtime_error {
public:
    HttpError(const QString &message, long status = 0, QByteArray body = {}, QString reason = {});
    long status() const { return m_status; }
    const QByteArray &body() const { return m_body; }
    QString text() const { return QString::fromUtf8(what()); }
    // For a transport failure, why it failed without the server's name
    // ("the answer is too large", the TLS or connection error).
    const QString &reason() const { return m_reason; }

private:
    long m_status;
    QByteArray m_body;
    QString m_reason;
};

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct Response {
    long status = 0;
    QByteArray body;
    QByteArray contentType;
};

// A transfer over a protocol other than HTTP, such as listing an IMAP
// account's mailboxes.
struct Transfer {
    QString url;
    // The schemes the transfer may use, comma-separated ("imap,imaps").
    QByteArray protocols;
    // Go on only once the connection is upgraded to TLS (STARTTLS): a server
    // that does not offer it is refused before any login.
    bool requireTls = false;
};

// Builds the message for an answer with an error status from the service's
// own error body; each connector reads the error shapes of its service.
using ErrorMessage = QString (*)(long status, const QByteArray &body);

class HttpClient {
public:
    // `describe` builds the message of sendChecked's HttpError; without it
    // the message is statusMessage's.
    explicit HttpClient(ErrorMessage describe = nullptr);
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // Sends one request and returns the answer whatever its status; throws
    // HttpError on a transport failure (no answer at all).
    Response send(const QByteArray &method, const QString &url, const HeaderList &headers,
                  const QByteArray &body = {});
    // As send, but an answer with a status of 400 or more throws HttpError
    // with the message the client's ErrorMessage builds from the answer.
    Response sendChecked(const QByteArray &method, const QString &url, const HeaderList &headers,
                         const QByteArray &body = {});
    // Runs a transfer with the settings below (credentials, CA file,
    // time-outs, size cap) and returns everything the server sent. Throws
    // HttpError (status 0, with a reason) when it fails.
    QByteArray fetch(const Transfer &transfer);

    // Settings kept for every later request.
    void setFollowRedirects(bool follow) { m_followRedirects = follow; }
    // A PEM file of certificate authorities to trust in place of the
    // system's (a private CA); empty for the system's store.
    void setCaFile(const QString &path) { m_caFile = path; }
    const QString &caFile() const { return m_caFile; }
    // "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" entries: connect elsewhere
    // while the certificate is still checked against HOST.
    void setConnectTo(const QStringList &entries) { m_connectTo = entries; }
    // Credentials for the server; with basicFromFirst they go as basic
    // authentication with the first request, otherwise only when the server
    // asks for them.
    void setCredentials(const QString &user, const QString &password, bool basicFromFirst);
    void setProxy(const QString &host, int port, const QString &user, const QString &password);
    // How long a request may take: to connect; with the answer arriving
    // slower than a few bytes a second; and in all. A request past any of
    // them fails with HttpError.
    void setTimeouts(long connectSeconds, long stallSeconds, long totalSeconds);
    // The same three for a connection's time-out (15 s when 0): the whole
    // request, connect and answer, within it.
    void setTimeOut(int seconds);

    // While a Deadline lives, the requests of the client share one deadline:
    // the total time-out from the moment it was made. Each request gets what
    // is left of it; one made after it has passed fails at once. An inner
    // Deadline never extends an outer one. For a step of several requests
    // (a login and the request it was for) that must end in the time-out.
    class Deadline {
    public:
        explicit Deadline(HttpClient &client);
        ~Deadline();
        Deadline(const Deadline &) = delete;
        Deadline &operator=(const Deadline &) = delete;

    private:
        HttpClient &m_client;
        qint64 m_previous;
    };
    // The largest answer held in memory; a larger one fails the request.
    void setMaxAnswerBytes(qsizetype bytes) { m_maxAnswerBytes = bytes; }

    // An answer larger than this is refused unless a caller sets its own cap.
    static constexpr qsizetype kDefaultMaxAnswerBytes = qsizetype(512) * 1024 * 1024;

private:
    // The curl handle, made on first use.
    void *handle();

    // One transfer's texts and lists, which libcurl reads until it ends,
    // and the answer collected so far.
    struct Job;
    // Resets the handle and puts on it the settings every transfer shares.
    void prepare(Job &job, const QByteArray &protocols);
    // Runs the prepared transfer; throws HttpError naming the server when it
    // fails.
    void perform(Job &job);

    void *m_curl = nullptr;
    bool m_followRedirects = false;
    QString m_caFile;
    QStringList m_connectTo;
    QString m_user, m_password;
    bool m_basicFromFirst = false;
    QString m_proxyHost, m_proxyUser, m_proxyPassword;
    int m_proxyPort = 0;
    long m_connectTimeout = 30;
    long m_stallTimeout = 60;
    long m_totalTimeout = 600;
    // The shared deadline on a steady clock, in milliseconds; 0 when none.
    qint64 m_deadline = 0;
    qsizetype m_maxAnswerBytes = kDefaultMaxAnswerBytes;
    ErrorMessage m_errorMessage = nullptr;
};

// True for "localhost" and the loopback addresses (127.0.0.0/8, ::1 and
// IPv4-mapped 127.x), the hosts that plain http may carry secrets to.
bool isLoopbackHost(const QString &host);

// Percent-encodes every byte of the UTF-8 text but the unreserved ones
// (letters, digits, "-", ".", "_", "~"): safe in a path segment and in a
// query value.
QByteArray percentEncode(const QString &value);
// name=value pairs, each side percent-encoded, joined with "&".
QByteArray formEncode(const QList<QPair<QString, QString>> &items);
// Decodes an application/x-www-form-urlencoded text into its pairs ("+" is a
// blank).
QList<QPair<QString, QString>> formDecode(const QByteArray &text);

// A readable message for an answer with an error status: the status and the
// service's own words (read from the body by its connector), or the start of
// the body when there are none.
QString statusMessage(long status, const QByteArray &body, const QString &serviceWords = {});

} // namespace lv::http
