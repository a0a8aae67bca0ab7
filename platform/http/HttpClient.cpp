/*
 * Runs HTTP and other transfers through one libcurl easy handle per client, made on the first
 * request after the library is loaded and globally initialised. Each request builds a Job holding
 * the byte strings, header lists, error buffer and answer buffer the handle uses during that
 * transfer. prepare resets the handle and sets the shared options, send or fetch add their own,
 * and perform runs the transfer and turns any failure into HttpError. A Deadline object bounds
 * every request made while it lives by one shared end time. Form encoding, loopback detection and
 * status messages are separate helpers.
 */
#include "HttpClient.h"

#include "os/TimeOut.h"
#include "os/libs/Curl.h"

#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <memory>
#include <mutex>

namespace lv::http {

// libcurl is opened with the first request.
using namespace lv::libs::curl;

namespace {

// Slower than this for the stall time-out, a transfer is abandoned.
constexpr long kLowSpeedBytesPerSecond = 16;

// Milliseconds of a clock that only goes forward, for deadlines.
qint64 steadyMs()
{
    // A steady clock, so changes to the wall clock neither shorten nor stretch a deadline.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void globalInit()
{
    // call_once makes curl_global_init run once per process, however many clients send their first
    // request and from whatever threads.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns a curl_slist and frees it at scope end, so lists are freed even when a throw leaves prepare
// or send.
struct SList {
    curl_slist *list = nullptr;
    ~SList()
    {
        if (list)
            curl_slist_free_all(list);
    }
    void add(const QByteArray &line)
    {
        // On failure curl_slist_append returns null and leaves the old list alone; list is
        // replaced only on success, so the destructor still frees what was built.
        curl_slist *next = curl_slist_append(list, line.constData());
        if (!next)
            throw HttpError(QStringLiteral("Out of memory while building a request"));
        list = next;
    }
};

} // namespace

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QString address = host;
    // URL-style IPv6 literals lose their brackets: "[::1]" becomes "::1".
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

HttpError::HttpError(const QString &message, long status, QByteArray body, QString reason)
    : std::runtime_error(message.toStdString()), m_status(status), m_body(std::move(body)),
      m_reason(std::move(reason))
{}

struct HttpClient::Job {
    QString url;
    QByteArray address, caFile, user, password, proxy, proxyUser, proxyPassword;
    SList connectTo;
    SList headerLines;
    // libcurl writes its message here during perform; perform clears the option afterwards so the
    // handle does not keep pointing into a Job that is gone.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray answer;
    qsizetype maxAnswer = 0;
    bool tooLarge = false;

    // The one write callback: collects the answer up to its cap.
    static size_t collect(char *data, size_t size, size_t count, void *target)
    {
        auto *job = static_cast<Job *>(target);
        const size_t n = size * count;
        // E.g. cap 1000, 900 bytes held, chunk of 200: 1100 exceeds the cap, so nothing is
        // appended and tooLarge lets perform explain the write error.
        if (job->answer.size() + qsizetype(n) > job->maxAnswer) {
            job->tooLarge = true;
            return 0; // makes curl fail with a write error
        }
        job->answer.append(data, qsizetype(n));
        return n;
    }
};

// The connectors make their clients when the program starts; libcurl is only
// opened with the first request.
HttpClient::HttpClient(ErrorMessage describe) : m_errorMessage(describe) {}

HttpClient::~HttpClient()
{
    // The handle exists only if a request reached handle().
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL *>(m_curl));
}

void *HttpClient::handle()
{
    if (m_curl)
        return m_curl;
    try {
        // A library load failure becomes HttpError, so callers catch one type for every failure.
        library().require();
    } catch (const lv::os::LibraryError &e) {
        throw HttpError(e.message());
    }
    globalInit();
    m_curl = curl_easy_init();
    if (!m_curl)
        throw HttpError(QStringLiteral("The HTTP client could not be created"));
    return m_curl;
}

void HttpClient::setCredentials(const QString &user, const QString &password, bool basicFromFirst)
{
    m_user = user;
    m_password = password;
    m_basicFromFirst = basicFromFirst;
}

void HttpClient::setProxy(const QString &host, int port, const QString &user,
                          const QString &password)
{
    m_proxyHost = host;
    m_proxyPort = port;
    m_proxyUser = user;
    m_proxyPassword = password;
}

void HttpClient::setTimeouts(long connectSeconds, long stallSeconds, long totalSeconds)
{
    m_connectTimeout = connectSeconds;
    m_stallTimeout = stallSeconds;
    m_totalTimeout = totalSeconds;
}

void HttpClient::setTimeOut(int seconds)
{
    const long t = lv::effectiveTimeOut(seconds);
    // One value for the connect, stall and total time-outs.
    setTimeouts(t, t, t);
}

HttpClient::Deadline::Deadline(HttpClient &client) : m_client(client), m_previous(client.m_deadline)
{
    // E.g. total time-out 30 s: the end is now plus 30000 ms. An outer Deadline ending sooner is
    // kept, and the destructor restores the previous value, 0 after the outermost.
    const qint64 end = steadyMs() + qint64(client.m_totalTimeout) * 1000;
    if (m_previous == 0 || end < m_previous)
        client.m_deadline = end;
}

HttpClient::Deadline::~Deadline()
{
    m_client.m_deadline = m_previous;
}

void HttpClient::prepare(Job &job, const QByteArray &protocols)
{
    long connectMs = m_connectTimeout * 1000;
    long totalMs = m_totalTimeout * 1000;
    // A deadline of 0 means none is active, and the plain time-outs apply.
    if (m_deadline > 0) {
        // What is left of the shared deadline bounds this request.
        const qint64 left = m_deadline - steadyMs();
        // Out of time: the request fails before the handle is touched, with status 0 since no
        // server answered.
        if (left <= 0) {
            const QUrl where(job.url);
            const QString reason =
                QStringLiteral("the time-out of %1 seconds has passed").arg(m_totalTimeout);
            throw HttpError(
                QStringLiteral("The request to %1 failed: %2")
                    .arg(where.host().isEmpty() ? QStringLiteral("the server") : where.host(),
                         reason),
                0, {}, reason);
        }
        // E.g. total 30 s and 12 s left: totalMs becomes 12000, and a 15-second connect time-out
        // is cut to 12000 as well.
        totalMs = long(std::min<qint64>(totalMs, left));
        connectMs = std::min(connectMs, totalMs);
    }
    CURL *c = static_cast<CURL *>(handle());
    // Resetting keeps the handle's open connections and caches.
    curl_easy_reset(c);

    job.address = job.url.toUtf8();
    job.caFile = m_caFile.toLocal8Bit();
    job.user = m_user.toUtf8();
    job.password = m_password.toUtf8();
    job.proxy = m_proxyHost.toUtf8();
    job.proxyUser = m_proxyUser.toUtf8();
    job.proxyPassword = m_proxyPassword.toUtf8();
    job.maxAnswer = m_maxAnswerBytes;
    for (const QString &entry : m_connectTo)
        job.connectTo.add(entry.toUtf8());

    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, job.errorBuffer);
    curl_easy_setopt(c, CURLOPT_URL, job.address.constData());
    // Only the listed protocols may be used: "http,https" for send, whatever the Transfer names
    // for fetch.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols.constData());
    // Stops libcurl from using signals, which a program with several threads cannot share.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // At least TLS 1.2, with the peer certificate and host name both verified.
    curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!job.caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, job.caFile.constData());
    if (job.connectTo.list)
        curl_easy_setopt(c, CURLOPT_CONNECT_TO, job.connectTo.list);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
    // An answer trickling in a byte at a time is as stuck as a silent one.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
    // Below 16 bytes per second for the stall time-out in seconds, the transfer is aborted.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, m_stallTimeout);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, totalMs);
    // Only the proxy set here is used, never one from the environment.
    curl_easy_setopt(c, CURLOPT_PROXY, job.proxy.constData());
    if (!job.proxy.isEmpty()) {
        // A port of 0 or less leaves the proxy's port to the host string or libcurl's default.
        if (m_proxyPort > 0)
            curl_easy_setopt(c, CURLOPT_PROXYPORT, long(m_proxyPort));
        if (!job.proxyUser.isEmpty()) {
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, job.proxyUser.constData());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, job.proxyPassword.constData());
        }
    }
    // Credentials are set only when a user name is given.
    if (!job.user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, job.user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, job.password.constData());
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Job::collect);
    // Hands collect its Job, so each transfer fills its own answer buffer.
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &job);
}

void HttpClient::perform(Job &job)
{
    CURL *c = static_cast<CURL *>(m_curl);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    if (rc == CURLE_OK)
        return;
    QString reason = QString::fromUtf8(job.errorBuffer).trimmed();
    // A write error caused by the cap gets a size message instead of libcurl's generic one.
    if (rc == CURLE_WRITE_ERROR && job.tooLarge)
        reason = QStringLiteral("the answer is too large (more than %1)")
                     .arg(QLocale::c().formattedDataSize(job.maxAnswer, 0));
    if (reason.isEmpty())
        reason = QString::fromUtf8(curl_easy_strerror(rc));
    const QUrl where(job.url);
    // Status 0 marks a failure with no HTTP answer; a URL without a host names "the server".
    throw HttpError(
        QStringLiteral("The request to %1 failed: %2")
            .arg(where.host().isEmpty() ? QStringLiteral("the server") : where.host(), reason),
        0, {}, reason);
}

Response HttpClient::send(const QByteArray &method, const QString &url, const HeaderList &headers,
                          const QByteArray &body)
{
    Job job;
    job.url = url;
    for (const auto &[name, value] : headers)
        job.headerLines.add(name + ": " + value);
    // No "Expect: 100-continue" round trip for larger bodies.
    job.headerLines.add("Expect:");
    prepare(job, "http,https");

    CURL *c = static_cast<CURL *>(m_curl);
    // Requests always use HTTP/1.1.
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    if (m_followRedirects) {
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        // At most 10 redirects, each only to http or https.
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }
    if (!job.user.isEmpty())
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, m_basicFromFirst ? CURLAUTH_BASIC : CURLAUTH_ANY);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, job.headerLines.list);
    // GET is set explicitly; with a body libcurl sends POST unless a custom method is named. A PUT
    // with an empty body still sends a zero-length body, while a DELETE without one sends none.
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
    perform(job);

    Response response;
    response.body = std::move(job.answer);
    // The status of the last answer, after any redirects.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    char *type = nullptr;
    // The content type stays empty when the server names none.
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        response.contentType = type;
    return response;
}

QByteArray HttpClient::fetch(const Transfer &transfer)
{
    Job job;
    job.url = transfer.url;
    prepare(job, transfer.protocols);
    CURL *c = static_cast<CURL *>(m_curl);
    if (transfer.requireTls)
        curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    perform(job);
    return std::move(job.answer);
}

Response HttpClient::sendChecked(const QByteArray &method, const QString &url,
                                 const HeaderList &headers, const QByteArray &body)
{
    Response r = send(method, url, headers, body);
    // Statuses of 400 and above become HttpError carrying status and body; the message comes from
    // the client's describer when set, else from statusMessage.
    if (r.status >= 400)
        throw HttpError(m_errorMessage ? m_errorMessage(r.status, r.body)
                                       : statusMessage(r.status, r.body),
                        r.status, r.body);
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
        // E.g. ("a b", "1&2") becomes "a%20b=1%262"; pairs are joined with '&'.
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
        // '+' turns into a space before percent decoding, so "q=a+b%2Bc" gives ("q", "a b+c").
        item.replace('+', ' ');
        const qsizetype eq = item.indexOf('=');
        // An item without '=' is a name with an empty value; empty items, as in "a=1&&b=2", are
        // skipped.
        const QByteArray name = eq < 0 ? item : item.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : item.mid(eq + 1);
        out.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                    QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return out;
}

QString statusMessage(long status, const QByteArray &body, const QString &serviceWords)
{
    QString text = serviceWords;
    if (text.isEmpty()) {
        // At most the first 300 bytes of the body, whitespace collapsed, with an ellipsis when
        // more was cut.
        text = QString::fromUtf8(body.left(300)).simplified();
        if (body.size() > 300)
            text += QStringLiteral("…");
    }
    const QString head = QStringLiteral("HTTP status %1").arg(status);
    // E.g. 404 with an empty body gives "HTTP status 404"; with the body "Not found" it gives
    // "HTTP status 404: Not found".
    return text.isEmpty() ? head : head + QStringLiteral(": ") + text;
}

} // namespace lv::http
