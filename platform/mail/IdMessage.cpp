/*
 * Converts between a TIdMessage and MIME text. LoadFromText does several things in order: it
 * normalises line ends, splits the head from the body at the first blank line, unfolds headers,
 * keeps From, To, Cc, Bcc and Subject in fields, and stores every other header in m_otherHeaders;
 * a plain-text body is then decoded by its transfer encoding and charset. SaveToText writes the
 * field headers, then the stored ones. After that it either replays m_rawBody as it came or, when
 * Body was changed, drops the stored content headers and writes a new text/plain part.
 * m_loadedBody is the snapshot that tells these two cases apart, so LoadFromText sets it last,
 * after Body.
 */
#include "IdMessage.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace lv::mail {

namespace {

// Every bare CR, bare LF and CRLF becomes one CRLF; e.g. "a\rb\nc\r\n" gives "a\r\nb\r\nc\r\n".
// The reserve guesses one extra byte per 40 for lines that gain a CR.
QByteArray toCrlf(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 40);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            // A CR followed by LF is a single line end, so the LF is skipped rather than written
            // as a second break.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Falls back to UTF-8 when no charset is given or Qt does not know its name, so an unknown label
// still yields text.
QString decodeCharset(const QByteArray &bytes, const QByteArray &charset)
{
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    return QString::fromUtf8(bytes);
}

// Decodes =XX escapes and soft line breaks; underscoreIsBlank is set for RFC 2047 Q words, where
// "_" stands for a space. An "=" not followed by two hex digits is kept as it is, e.g. "=G1" stays
// "=G1".
QByteArray decodeQuotedPrintable(const QByteArray &text, bool underscoreIsBlank)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_' && underscoreIsBlank) {
            out += ' ';
        } else if (c == '=' && i + 1 < text.size()) {
            if (text[i + 1] == '\r' || text[i + 1] == '\n') { // soft line break
                // Skips the break after "=": two bytes for CRLF, one for a lone CR or LF.
                i += (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n') ? 2 : 1;
                continue;
            }
            bool ok = false;
            const int v = text.mid(i + 1, 2).toInt(&ok, 16);
            // The length check sends a trailing "=A", with only one digit left, to the literal
            // branch even though "A" alone parses as hex.
            if (ok && i + 2 < text.size()) {
                out += char(v);
                i += 2;
            } else {
                out += c;
            }
        } else {
            out += c;
        }
    }
    return out;
}

bool isAscii(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() > 126)
            return false;
    return true;
}

// No line break may reach a header from a value: it would start a header of
// its own.
QString oneLine(const QString &value)
{
    QString v = value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return v;
}

// Plain ASCII passes unchanged; anything else becomes a single Base64 UTF-8 encoded word.
QByteArray encodeWord(const QString &text)
{
    if (isAscii(text))
        return text.toLatin1();
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

QByteArray encodeAddress(const QString &address)
{
    const QString a = oneLine(address).trimmed();
    if (isAscii(a))
        return a.toLatin1();
    const qsizetype lt = a.lastIndexOf(QLatin1Char('<'));
    if (lt > 0) {
        QString name = a.left(lt).trimmed();
        if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) &&
            name.endsWith(QLatin1Char('"')))
            name = name.mid(1, name.size() - 2);
        return encodeWord(name) + ' ' + a.mid(lt).toUtf8();
    }
    return a.toUtf8(); // an internationalised address itself
}

// Finds a parameter such as charset in a value like "text/plain; charset=\"utf-8\"", matching the
// name without regard to case and stripping surrounding quotes; an absent parameter yields an
// empty array.
QByteArray headerParam(const QByteArray &value, const QByteArray &name)
{
    static const QRegularExpression re(
        QStringLiteral("(?:^|;)\\s*([A-Za-z0-9_-]+)\\s*=\\s*(\"[^\"]*\"|[^;\\s]*)"));
    auto it = re.globalMatch(QString::fromLatin1(value));
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.captured(1).compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            QString v = m.captured(2);
            if (v.startsWith(QLatin1Char('"')))
                v = v.mid(1, v.size() - 2);
            return v.toLatin1();
        }
    }
    return {};
}

// Headers that describe the body; SaveToText leaves them out when it writes a body of its own.
bool isContentHeader(const QByteArray &name)
{
    const QByteArray n = name.toLower();
    return n == "mime-version" || n.startsWith("content-");
}

} // namespace

// Tracks quotes, nested comments and angle brackets so that a comma in "\"Doe, J\" <j@x>" or in
// "(a, b)" does not split; inside quotes a backslash carries the next character with it.
QStringList splitAddressList(const QString &value)
{
    QStringList out;
    QString cur;
    bool quoted = false;
    int comment = 0, angle = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (quoted && c == QLatin1Char('\\') && i + 1 < value.size()) {
            cur += c;
            cur += value[++i];
            continue;
        }
        // A quote inside a comment does not toggle quoting, and a ")" or ">" with nothing open is
        // kept as an ordinary character.
        if (c == QLatin1Char('"') && !comment)
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('('))
            ++comment;
        else if (!quoted && c == QLatin1Char(')') && comment)
            --comment;
        else if (!quoted && !comment && c == QLatin1Char('<'))
            ++angle;
        else if (!quoted && !comment && c == QLatin1Char('>') && angle)
            --angle;
        if (c == QLatin1Char(',') && !quoted && !comment && !angle) {
            if (!cur.trimmed().isEmpty())
                out << cur.trimmed();
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.trimmed().isEmpty())
        out << cur.trimmed();
    return out;
}

// Replaces each encoded word by its decoded text and copies the rest unchanged; the trailing
// lookahead swallows whitespace between two adjacent encoded words so they join without a gap.
QString decodeHeaderWords(const QByteArray &value)
{
    static const QRegularExpression word(
        QStringLiteral("=\\?([^?]+)\\?([BbQq])\\?([^?]*)\\?=(?:\\s+(?==\\?[^?]+\\?[BbQq]\\?))?"));
    const QString text = QString::fromUtf8(value);
    QString out;
    qsizetype pos = 0;
    auto it = word.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(pos, m.capturedStart() - pos);
        QByteArray charset = m.captured(1).toLatin1();
        // Cuts a language suffix after "*", e.g. "utf-8*en" becomes "utf-8".
        charset = charset.left(charset.indexOf('*') < 0 ? charset.size() : charset.indexOf('*'));
        const QByteArray data = m.captured(3).toLatin1();
        const QByteArray bytes = m.captured(2).compare(QLatin1String("B"), Qt::CaseInsensitive) == 0
                                     ? QByteArray::fromBase64(data)
                                     : decodeQuotedPrintable(data, true);
        out += decodeCharset(bytes, charset);
        pos = m.capturedEnd();
    }
    out += text.mid(pos);
    return out;
}

void TIdMessage::Clear()
{
    *this = TIdMessage();
}

void TIdMessage::LoadFromText(const QByteArray &text)
{
    Clear();
    const QByteArray crlf = toCrlf(text);
    qsizetype split = crlf.indexOf("\r\n\r\n");
    QByteArray head;
    // A message starting with an empty line has no headers; one with no blank line at all is all
    // headers and no body.
    if (crlf.startsWith("\r\n")) {
        m_rawBody = crlf.mid(2);
    } else if (split < 0) {
        head = crlf;
    } else {
        head = crlf.left(split);
        m_rawBody = crlf.mid(split + 4);
    }
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const QByteArray &line : head.split('\n')) {
        QByteArray l = line;
        if (l.endsWith('\r'))
            l.chop(1);
        if (l.isEmpty())
            continue;
        // A line starting with a space or tab continues the previous header and is joined to it
        // with one space.
        if ((l[0] == ' ' || l[0] == '\t') && !headers.isEmpty()) {
            headers.last().second += ' ' + l.trimmed();
            continue;
        }
        const qsizetype colon = l.indexOf(':');
        // Lines with no name before a colon are ignored.
        if (colon <= 0)
            continue;
        headers.append({l.left(colon).trimmed(), l.mid(colon + 1).trimmed()});
    }
    QByteArray contentType, encoding;
    for (const auto &[name, value] : headers) {
        const QByteArray n = name.toLower();
        if (n == "from")
            From = decodeHeaderWords(value);
        else if (n == "to")
            Recipients += splitAddressList(decodeHeaderWords(value));
        else if (n == "cc")
            CCList += splitAddressList(decodeHeaderWords(value));
        else if (n == "bcc")
            BccList += splitAddressList(decodeHeaderWords(value));
        else if (n == "subject")
            Subject = decodeHeaderWords(value);
        else
            m_otherHeaders.append({name, value});
        // Content headers are read here as well as kept in m_otherHeaders, so an unchanged raw
        // body can be written back with them.
        if (n == "content-type")
            contentType = value;
        else if (n == "content-transfer-encoding")
            encoding = value.trimmed().toLower();
    }
    const QByteArray type = contentType.left(contentType.indexOf(';')).trimmed().toLower();
    // Only an untyped or text/plain body is decoded into Body; multipart and other types leave
    // Body empty and survive through m_rawBody.
    if (type.isEmpty() || type == "text/plain") {
        QByteArray bytes = m_rawBody;
        if (encoding == "base64")
            bytes = QByteArray::fromBase64(bytes);
        else if (encoding == "quoted-printable")
            bytes = decodeQuotedPrintable(bytes, false);
        QByteArray charset = headerParam(contentType, "charset");
        Body = decodeCharset(bytes, charset);
    }
    m_loadedBody = Body;
}

QByteArray TIdMessage::SaveToText() const
{
    QByteArray out;
    auto header = [&out](const char *name, const QByteArray &value) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    };
    auto addresses = [](const QStringList &list) {
        QList<QByteArray> parts;
        for (const QString &a : list)
            if (!a.trimmed().isEmpty())
                parts << encodeAddress(a);
        return parts.join(", ");
    };
    if (!From.isEmpty())
        header("From", encodeAddress(From));
    if (!Recipients.isEmpty())
        header("To", addresses(Recipients));
    if (!CCList.isEmpty())
        header("Cc", addresses(CCList));
    if (!BccList.isEmpty())
        header("Bcc", addresses(BccList));
    header("Subject", encodeWord(oneLine(Subject)));
    // The raw body is replayed when Body is unchanged and either a raw body exists or Body is
    // empty. A loaded multipart message with its empty Body untouched keeps its parts; a new
    // message with Body "Hi" gets generated content headers.
    const bool keepBody = Body == m_loadedBody && (!m_rawBody.isEmpty() || Body.isEmpty());
    for (const auto &[name, value] : m_otherHeaders) {
        if (!keepBody && isContentHeader(name))
            continue;
        out += name + ": " + value + "\r\n";
    }
    if (keepBody) {
        out += "\r\n";
        out += m_rawBody;
        return out;
    }
    header("MIME-Version", "1.0");
    const QByteArray body = toCrlf(Body.toUtf8());
    // ASCII bodies go out as 7bit; others as Base64 UTF-8 in lines of 76 characters, the MIME line
    // limit.
    if (isAscii(Body)) {
        header("Content-Type", "text/plain; charset=us-ascii");
        header("Content-Transfer-Encoding", "7bit");
        out += "\r\n" + body;
    } else {
        header("Content-Type", "text/plain; charset=utf-8");
        header("Content-Transfer-Encoding", "base64");
        out += "\r\n";
        const QByteArray b64 = body.toBase64();
        for (qsizetype i = 0; i < b64.size(); i += 76)
            out += b64.mid(i, 76) + "\r\n";
    }
    return out;
}

} // namespace lv::mail
