#include "HttpClient.h"

#include "os/libs/Curl.h"
#include "uni/TimeOut.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>
#include <QUrl>

#include <arpa/inet.h>
#include <memory>
#include <mutex>

namespace lv::http {

// libcurl is opened with the first client.
using namespace lv::libs::curl;

namespace {

// Slower than this for the stall time-out, a transfer is abandoned.
constexpr long kLowSpeedBytesPerSecond = 16;

// An answer larger than this is refused rather than held in memory.
constexpr qsizetype kMaxBody = qsizetype(512) * 1024 * 1024;

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t collect(char *data, size_t size, size_t count, void *target)
{
    auto *body = static_cast<QByteArray *>(target);
    const size_t n = size * count;
    if (body->size() + qsizetype(n) > kMaxBody)
        return 0; // makes curl fail with a write error
    body->append(data, qsizetype(n));
    return n;
}

struct SList {
    curl_slist *list = nullptr;
    ~SList()
    {
        if (list)
            curl_slist_free_all(list);
    }
    void add(const QByteArray &line)
    {
        curl_slist *next = curl_slist_append(list, line.constData());
        if (!next)
            throw HttpError(QStringLiteral("Out of memory while building a request"));
        list = next;
    }
};

QString jsonText(const nlohmann::json &v)
{
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (v.is_null())
        return {};
    return QString::fromStdString(v.dump());
}

// The service's own words from the usual JSON error shapes.
QString jsonErrorText(const QByteArray &body)
{
    nlohmann::json doc = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (doc.is_discarded())
        return {};
    // [{"message": ..., "errorCode": ...}, ...]
    if (doc.is_array()) {
        QStringList parts;
        for (const auto &e : doc) {
            if (!e.is_object() || !e.contains("message"))
                continue;
            QString part = jsonText(e["message"]);
            if (e.contains("errorCode"))
                part = jsonText(e["errorCode"]) + QStringLiteral(": ") + part;
            parts << part;
        }
        return parts.join(QStringLiteral("; "));
    }
    if (!doc.is_object())
        return {};
    // {"error": "invalid_grant", "error_description": "..."}
    if (doc.contains("error") && doc["error"].is_string()) {
        QString text = jsonText(doc["error"]);
        if (doc.contains("error_description"))
            text += QStringLiteral(": ") + jsonText(doc["error_description"]);
        return text;
    }
    // {"error": {"code": ..., "message": ...}} and {"odata.error": {...}},
    // where the message may be {"lang": ..., "value": ...}
    for (const char *key : {"error", "odata.error"}) {
        if (!doc.contains(key) || !doc[key].is_object())
            continue;
        const auto &e = doc[key];
        QString message;
        if (e.contains("message")) {
            const auto &m = e["message"];
            message = m.is_object() && m.contains("value") ? jsonText(m["value"]) : jsonText(m);
        }
        QString code = e.contains("code") ? jsonText(e["code"]) : QString();
        if (!code.isEmpty() && !message.isEmpty())
            return code + QStringLiteral(": ") + message;
        return message.isEmpty() ? code : message;
    }
    return {};
}

// The text of the first element named tag (with or without a prefix).
QString xmlElement(const QByteArray &body, const QString &tag)
{
    const QRegularExpression re(
        QStringLiteral("<(?:[A-Za-z0-9_.-]+:)?%1(?:\\s[^>]*)?>([^<]*)<").arg(tag));
    const auto match = re.match(QString::fromUtf8(body));
    if (!match.hasMatch())
        return {};
    QString text = match.captured(1).trimmed();
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

QString xmlErrorText(const QByteArray &body)
{
    // SOAP faults, bulk-service errors and OData XML errors.
    for (const QString &tag : {QStringLiteral("faultstring"), QStringLiteral("exceptionMessage")}) {
        const QString text = xmlElement(body, tag);
        if (!text.isEmpty())
            return text;
    }
    if (body.contains("<error") || body.contains(":error")) {
        const QString message = xmlElement(body, QStringLiteral("message"));
        if (!message.isEmpty())
            return message;
    }
    return {};
}

} // namespace

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QString address = host;
    if (address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']')))
        address = address.mid(1, address.size() - 2);
    const QByteArray text = address.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.constData(), &v6) != 1)
        return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6))
        return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

HttpError::HttpError(const QString &message, long status, QByteArray body)
    : std::runtime_error(message.toStdString()), fStatus(status), fBody(std::move(body))
{}

// The connectors make their clients when the program starts; libcurl is only
// opened with the first request.
HttpClient::HttpClient() = default;

HttpClient::~HttpClient()
{
    if (fCurl)
        curl_easy_cleanup(static_cast<CURL *>(fCurl));
}

void *HttpClient::handle()
{
    if (fCurl)
        return fCurl;
    try {
        library().require();
    } catch (const lv::os::LibraryError &e) {
        throw HttpError(e.message());
    }
    globalInit();
    fCurl = curl_easy_init();
    if (!fCurl)
        throw HttpError(QStringLiteral("The HTTP client could not be created"));
    return fCurl;
}

void HttpClient::setCredentials(const QString &user, const QString &password, bool basicFromFirst)
{
    fUser = user;
    fPassword = password;
    fBasicFromFirst = basicFromFirst;
}

void HttpClient::setProxy(const QString &host, int port, const QString &user,
                          const QString &password)
{
    fProxyHost = host;
    fProxyPort = port;
    fProxyUser = user;
    fProxyPassword = password;
}

void HttpClient::setTimeouts(long connectSeconds, long stallSeconds, long totalSeconds)
{
    fConnectTimeout = connectSeconds;
    fStallTimeout = stallSeconds;
    fTotalTimeout = totalSeconds;
}

void HttpClient::setTimeOut(int seconds)
{
    const long t = lv::effectiveTimeOut(seconds);
    setTimeouts(t, t, 4 * t);
}

Response HttpClient::send(const QByteArray &method, const QString &url, const HeaderList &headers,
                          const QByteArray &body)
{
    CURL *c = static_cast<CURL *>(handle());
    // Resetting keeps the handle's open connections and caches.
    curl_easy_reset(c);

    const QByteArray address = url.toUtf8();
    const QByteArray caFile = fCaFile.toLocal8Bit();
    const QByteArray user = fUser.toUtf8(), password = fPassword.toUtf8();
    const QByteArray proxy = fProxyHost.toUtf8();
    const QByteArray proxyUser = fProxyUser.toUtf8(), proxyPassword = fProxyPassword.toUtf8();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Response response;

    SList headerLines;
    for (const auto &[name, value] : headers)
        headerLines.add(name + ": " + value);
    // No "Expect: 100-continue" round trip for larger bodies.
    headerLines.add("Expect:");
    SList connectTo;
    for (const QString &entry : fConnectTo)
        connectTo.add(entry.toUtf8());

    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_URL, address.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    if (connectTo.list)
        curl_easy_setopt(c, CURLOPT_CONNECT_TO, connectTo.list);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, fConnectTimeout);
    // An answer trickling in a byte at a time is as stuck as a silent one.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, fStallTimeout);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, fTotalTimeout);
    if (fFollowRedirects) {
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }
    // Only the proxy set here is used, never one from the environment.
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.constData());
    if (!proxy.isEmpty()) {
        if (fProxyPort > 0)
            curl_easy_setopt(c, CURLOPT_PROXYPORT, long(fProxyPort));
        if (!proxyUser.isEmpty()) {
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxyUser.constData());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
        }
    }
    if (!user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, fBasicFromFirst ? CURLAUTH_BASIC : CURLAUTH_ANY);
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerLines.list);
    if (method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        if (method != "POST")
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.constData());
        if (method != "DELETE" || !body.isEmpty()) {
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.constData());
        }
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);

    const CURLcode rc = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    if (rc != CURLE_OK) {
        QString detail = QString::fromUtf8(errorBuffer).trimmed();
        if (rc == CURLE_WRITE_ERROR && response.body.size() >= kMaxBody - 1024 * 1024)
            detail = QStringLiteral("the answer is too large");
        if (detail.isEmpty())
            detail = QString::fromUtf8(curl_easy_strerror(rc));
        const QUrl where(url);
        throw HttpError(
            QStringLiteral("The request to %1 failed: %2")
                .arg(where.host().isEmpty() ? QStringLiteral("the server") : where.host(), detail));
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    char *type = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        response.contentType = type;
    return response;
}

Response HttpClient::sendChecked(const QByteArray &method, const QString &url,
                                 const HeaderList &headers, const QByteArray &body)
{
    Response r = send(method, url, headers, body);
    if (r.status >= 400)
        throw HttpError(errorMessage(r.status, r.body), r.status, r.body);
    return r;
}

QByteArray percentEncode(const QString &value)
{
    return QUrl::toPercentEncoding(value);
}

QByteArray formEncode(const QList<QPair<QString, QString>> &items)
{
    QByteArray out;
    for (const auto &[name, value] : items) {
        if (!out.isEmpty())
            out += '&';
        out += percentEncode(name) + '=' + percentEncode(value);
    }
    return out;
}

QList<QPair<QString, QString>> formDecode(const QByteArray &text)
{
    QList<QPair<QString, QString>> out;
    for (QByteArray item : text.split('&')) {
        if (item.isEmpty())
            continue;
        item.replace('+', ' ');
        const qsizetype eq = item.indexOf('=');
        const QByteArray name = eq < 0 ? item : item.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : item.mid(eq + 1);
        out.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                    QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return out;
}

QString errorMessage(long status, const QByteArray &body)
{
    QString text = jsonErrorText(body);
    if (text.isEmpty())
        text = xmlErrorText(body);
    if (text.isEmpty()) {
        text = QString::fromUtf8(body.left(300)).simplified();
        if (body.size() > 300)
            text += QStringLiteral("…");
    }
    const QString head = QStringLiteral("HTTP status %1").arg(status);
    return text.isEmpty() ? head : head + QStringLiteral(": ") + text;
}

} // namespace lv::http
