// A small blocking HTTP client over libcurl, shared by the web-service
// connectors. Certificates and host names are always verified; a caller may
// name its own CA bundle but cannot switch verification off. Nothing here logs
// a request, so secrets in headers or bodies never reach a log.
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
    HttpError(const QString &message, long status = 0, QByteArray body = {});
    long status() const { return fStatus; }
    const QByteArray &body() const { return fBody; }
    QString text() const { return QString::fromUtf8(what()); }

private:
    long fStatus;
    QByteArray fBody;
};

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct Response {
    long status = 0;
    QByteArray body;
    QByteArray contentType;
};

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // Sends one request and returns the answer whatever its status; throws
    // HttpError on a transport failure (no answer at all).
    Response send(const QByteArray &method, const QString &url, const HeaderList &headers,
                  const QByteArray &body = {});
    // As send, but an answer with a status of 400 or more throws HttpError
    // with a message built from the service's error body.
    Response sendChecked(const QByteArray &method, const QString &url, const HeaderList &headers,
                         const QByteArray &body = {});

    // Settings kept for every later request.
    void setFollowRedirects(bool follow) { fFollowRedirects = follow; }
    // A PEM file of certificate authorities to trust in place of the
    // system's (a private CA); empty for the system's store.
    void setCaFile(const QString &path) { fCaFile = path; }
    const QString &caFile() const { return fCaFile; }
    // "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" entries: connect elsewhere
    // while the certificate is still checked against HOST.
    void setConnectTo(const QStringList &entries) { fConnectTo = entries; }
    // Credentials for the server; with basicFromFirst they go as basic
    // authentication with the first request, otherwise only when the server
    // asks for them.
    void setCredentials(const QString &user, const QString &password, bool basicFromFirst);
    void setProxy(const QString &host, int port, const QString &user, const QString &password);
    // How long a request may take: to connect; with the answer arriving
    // slower than a few bytes a second; and in all. A request past any of
    // them fails with HttpError.
    void setTimeouts(long connectSeconds, long stallSeconds, long totalSeconds);
    // The same three for a connection's time-out (15 s when 0): connect and
    // stall within it, the whole request within four times it.
    void setTimeOut(int seconds);

private:
    // The curl handle, made on first use.
    void *handle();

    void *fCurl = nullptr;
    bool fFollowRedirects = false;
    QString fCaFile;
    QStringList fConnectTo;
    QString fUser, fPassword;
    bool fBasicFromFirst = false;
    QString fProxyHost, fProxyUser, fProxyPassword;
    int fProxyPort = 0;
    long fConnectTimeout = 30;
    long fStallTimeout = 60;
    long fTotalTimeout = 600;
};

// Percent-encodes every byte of the UTF-8 text but the unreserved ones
// (letters, digits, "-", ".", "_", "~"): safe in a path segment and in a
// query value.
QByteArray percentEncode(const QString &value);
// name=value pairs, each side percent-encoded, joined with "&".
QByteArray formEncode(const QList<QPair<QString, QString>> &items);
// Decodes an application/x-www-form-urlencoded text into its pairs ("+" is a
// blank).
QList<QPair<QString, QString>> formDecode(const QByteArray &text);

// True for "localhost" and the loopback addresses (127.0.0.0/8, ::1 and
// IPv4-mapped 127.x), the hosts that plain http may carry secrets to.
bool isLoopbackHost(const QString &host);

// A readable message for an answer with an error status: the service's own
// message when its body is one of the usual JSON or XML error shapes,
// otherwise the status and the start of the body.
QString errorMessage(long status, const QByteArray &body);

} // namespace lv::http
