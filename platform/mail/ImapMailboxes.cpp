#include "ImapMailboxes.h"

#include "http/HttpClient.h"

#include <QRegularExpression>
#include <QUrl>

#include <cerrno>
#include <cstring>

namespace lv::mail {

namespace {

// Reads one IMAP string (atom, quoted string or literal) at pos; advances pos.
// Literals ("{n}" CRLF and n bytes) run over the end of the line they start.
bool readString(const QByteArray &a, qsizetype &pos, QByteArray &out)
{
    out.clear();
    if (pos >= a.size())
        return false;
    if (a[pos] == '"') {
        for (++pos; pos < a.size(); ++pos) {
            const char c = a[pos];
            if (c == '\\' && pos + 1 < a.size()) {
                out += a[++pos];
            } else if (c == '"') {
                ++pos;
                return true;
            } else {
                out += c;
            }
        }
        return false;
    }
    if (a[pos] == '{') {
        const qsizetype close = a.indexOf('}', pos);
        if (close < 0)
            return false;
        bool ok = false;
        const qsizetype n = a.mid(pos + 1, close - pos - 1).toLongLong(&ok);
        qsizetype start = close + 1;
        if (a.mid(start, 2) == "\r\n")
            start += 2;
        else if (start < a.size() && a[start] == '\n')
            ++start;
        if (!ok || n < 0 || start + n > a.size())
            return false;
        out = a.mid(start, n);
        pos = start + n;
        return true;
    }
    const qsizetype begin = pos;
    while (pos < a.size() && a[pos] != ' ' && a[pos] != '\r' && a[pos] != '\n')
        ++pos;
    out = a.mid(begin, pos - begin);
    return !out.isEmpty();
}

// libcurl reports an IMAP answer that ended early as "response reading
// failed (errno: N)", where N is a left-over value when the server simply
// closed the connection (EINPROGRESS from the connect, most often).
QString failureReason(const lv::http::HttpError &e)
{
    const QString reason = e.reason().isEmpty() ? e.text() : e.reason();
    static const QRegularExpression readFailed(
        QStringLiteral("response reading failed \\(errno: (\\d+)\\)"));
    const QRegularExpressionMatch m = readFailed.match(reason);
    if (!m.hasMatch())
        return reason;
    const int code = m.captured(1).toInt();
    if (code == 0 || code == EINPROGRESS || code == EAGAIN || code == EWOULDBLOCK || code == EINTR)
        return QStringLiteral("the server closed the connection");
    return QString::fromLocal8Bit(std::strerror(code));
}

QString describe(const ImapSettings &s, int port)
{
    return QStringLiteral("%1:%2").arg(s.host).arg(port);
}

} // namespace

QString decodeMailboxName(const QByteArray &name)
{
    QString out;
    qsizetype i = 0;
    while (i < name.size()) {
        const char c = name[i];
        if (c != '&') {
            out += QChar::fromLatin1(c);
            ++i;
            continue;
        }
        const qsizetype end = name.indexOf('-', i + 1);
        if (end < 0)
            return QString::fromUtf8(name);
        if (end == i + 1) {
            out += QLatin1Char('&');
        } else {
            QByteArray b64 = name.mid(i + 1, end - i - 1);
            b64.replace(',', '/');
            const auto decoded = QByteArray::fromBase64Encoding(
                b64, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded || decoded.decoded.size() % 2 != 0)
                return QString::fromUtf8(name);
            const QByteArray &bytes = decoded.decoded;
            for (qsizetype k = 0; k < bytes.size(); k += 2)
                out += QChar(char16_t((uchar(bytes[k]) << 8) | uchar(bytes[k + 1])));
        }
        i = end + 1;
    }
    return out;
}

QStringList parseListResponses(const QByteArray &answer)
{
    QStringList names;
    qsizetype pos = 0;
    while (pos < answer.size()) {
        qsizetype lineEnd = answer.indexOf('\n', pos);
        if (lineEnd < 0)
            lineEnd = answer.size();
        qsizetype next = lineEnd + 1;
        if (answer.mid(pos, 7).compare("* LIST ", Qt::CaseInsensitive) == 0) {
            qsizetype p = pos + 7;
            // "(" flags ")" SP delimiter SP name
            const qsizetype flagsEnd = answer.indexOf(')', p);
            if (answer.mid(p, 1) == "(" && flagsEnd > 0 && flagsEnd < lineEnd) {
                p = flagsEnd + 1;
                QByteArray delimiter, name;
                if (answer.mid(p, 1) == " " && readString(answer, ++p, delimiter) &&
                    answer.mid(p, 1) == " " && readString(answer, ++p, name)) {
                    names << decodeMailboxName(name);
                    // A literal name carries the rest of its response past
                    // the line it started on.
                    if (p > lineEnd) {
                        const qsizetype after = answer.indexOf('\n', p);
                        next = after < 0 ? answer.size() : after + 1;
                    }
                }
            }
        }
        pos = next;
    }
    return names;
}

QStringList listMailboxes(const ImapSettings &s)
{
    const bool implicit = s.tls == ImapTls::Implicit;
    const int port = s.port > 0 ? s.port : (implicit ? 993 : 143);

    // The host goes through QUrl so that nothing in it can change the
    // address (a path, a user part or a second host).
    QUrl url;
    url.setScheme(implicit ? QStringLiteral("imaps") : QStringLiteral("imap"));
    url.setHost(s.host.trimmed(), QUrl::StrictMode);
    url.setPort(port);
    url.setPath(QStringLiteral("/"));
    if (s.host.trimmed().isEmpty() || !url.isValid() || url.host().isEmpty())
        throw ImapError(QStringLiteral("\"%1\" is not a valid IMAP server name").arg(s.host));

    lv::http::Transfer transfer;
    transfer.url = QString::fromLatin1(url.toEncoded());
    transfer.protocols = "imap,imaps";
    // Asking for STARTTLS means the login only ever goes over TLS: a server
    // that does not offer it is refused, not answered in clear text.
    transfer.requireTls = s.tls == ImapTls::Explicit || s.tls == ImapTls::Require;
    try {
        lv::http::HttpClient client;
        client.setCredentials(s.userName, s.password, false);
        client.setCaFile(s.caFile);
        const long t = s.timeoutSeconds > 0 ? s.timeoutSeconds : 30;
        client.setTimeouts(t, t, 4 * t);
        client.setMaxAnswerBytes(s.maxAnswerBytes);
        return parseListResponses(client.fetch(transfer));
    } catch (const lv::http::HttpError &e) {
        throw ImapError(QStringLiteral("Cannot list the mailboxes of %1: %2")
                            .arg(describe(s, port), failureReason(e)));
    }
}

} // namespace lv::mail
