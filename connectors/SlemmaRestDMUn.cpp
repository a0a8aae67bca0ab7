/*
 * Talks to a BI web service over signed JSON calls. Every signed call goes through Post, which
 * takes headers from SignedHeaders (rereading the credentials from the settings each time) and the
 * address from ServiceAddress, and which wraps transport errors in ESlemmaError. GetSchemaInfo
 * fills Fields from a key's schema, GetData reuses that same answer for rows, and LoadData uploads
 * a CSV described by the current Fields, so Fields must be filled before an upload. GetAccessToken
 * runs the browser login through WebLogin and WebFormBeforeRedirect, which pass the code through
 * FAuthCode.
 */
#include "SlemmaRestDMUn.h"

#include "ServiceErrors.h"
#include "VelTools.h"
#include "http/JsonNumbers.h"
#include "os/Registry.h"

#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

using lv::http::HttpError;
using ojson = nlohmann::ordered_json;

namespace {

// Keys may be long; the service takes at most this many characters of one.
constexpr qsizetype kMaxKeyLength = 2000;

// The settings are looked up on every call, so a changed host or credential takes effect on the
// next request.
const QString kHostKey = QStringLiteral("SlemmaRest/Host");
const QString kAppIdKey = QStringLiteral("SlemmaRest/App_ID");
const QString kSecretKey = QStringLiteral("SlemmaRest/Client_Secret");

// The text of a JSON value as the service's lists use it: a string without
// its quotes, the literal of a number or Boolean, "null", and nothing for an
// object or array.
QString plainValue(const ojson &v)
{
    // true becomes "true" and null becomes "null" through dump.
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (v.is_object() || v.is_array())
        return {};
    return QString::fromStdString(v.dump());
}

ojson parse(const QByteArray &body, bool *ok)
{
    const QByteArray trimmed = body.trimmed();
    // ok is false both for text that does not parse and for an empty or whitespace-only answer, so
    // callers treat both the same.
    ojson doc = lv::http::parseKeepingNumbers<ojson>(trimmed);
    *ok = !trimmed.isEmpty() && !doc.is_discarded();
    return doc;
}

// Name and key of an object list item "name=key".
void splitSource(const QString &source, QString &name, QString &key)
{
    // Only the first "=" splits, so "Sales=ab=cd" gives name "Sales" and key "ab=cd". A source
    // without "=" gives an empty name and key, and the key is cut to kMaxKeyLength characters.
    const qsizetype eq = source.indexOf(QLatin1Char('='));
    name = eq < 0 ? QString() : source.left(eq);
    key = eq < 0 ? QString() : source.mid(eq + 1).left(kMaxKeyLength);
}

// Every byte of the UTF-8 text but letters, digits, "-", "." and "_".
QString queryValue(const QString &value)
{
    // For instance, "a b&c~" becomes "a%20b%26c%7E", so a value cannot add a parameter to the
    // query.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArray(), "~"));
}

QString jsonString(const QString &value)
{
    // Produces a quoted JSON string literal with quotes, backslashes and control characters
    // escaped, ready to paste into hand-built JSON.
    return QString::fromStdString(ojson(value.toStdString()).dump());
}

// A key goes into the schema request as a JSON value: a number as it is,
// anything else as a string, so no key can change the request's structure.
QByteArray keyArray(const QString &key)
{
    // An empty key, as from a source without "=", sends an empty array.
    if (key.isEmpty())
        return "[]";
    static const QRegularExpression number(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?$"));
    // Example: "42" and "-3.5" go bare as [42] and [-3.5], while "007" or "1e3" fail the pattern
    // and go quoted, as ["007"].
    if (number.match(key).hasMatch())
        return "[" + key.toUtf8() + "]";
    return "[" + jsonString(key).toUtf8() + "]";
}

QByteArray headerSafe(const QString &value, const QString &what)
{
    // Characters below 0x20 and DEL are refused, so the value cannot carry a CR or LF that would
    // start another header line; the message names only what the value is, not the value itself.
    for (QChar ch : value)
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7f)
            throw ESlemmaError(QStringLiteral("The %1 holds a control character").arg(what));
    return value.toUtf8();
}

} // namespace

QString slemmaErrorMessage(long status, const QByteArray &body)
{
    // The OAuth shape is tried first, then {"error": {...}}; whichever gives text is passed, with
    // the status and body, to lv::http::statusMessage.
    const nlohmann::json doc = lv::connectors::errorJson(body);
    QString words = lv::connectors::oauthErrorText(doc);
    if (words.isEmpty())
        words = lv::connectors::errorObjectText(doc, "error");
    return lv::http::statusMessage(status, body, words);
}

TSlemmaRestDM::TSlemmaRestDM() = default;
TSlemmaRestDM::~TSlemmaRestDM() = default;

void TSlemmaRestDM::SetAppCredentials()
{
    const auto settings = lv::os::registry();
    const QString appId = settings->value(kAppIdKey).toString().trimmed();
    bool failed = false;
    // failed is set when the stored value no longer decrypts. That case is reported before the
    // emptiness check, so a broken secret is not described as missing; messages name the keys and
    // the settings file, never the values.
    const QString secret =
        lv::decryptSecret(settings->value(kSecretKey).toString(), kSecretKey, &failed);
    if (failed)
        throw ESlemmaError(QStringLiteral("The BI web service's client secret (%1 in %2) no "
                                          "longer decrypts; store it again")
                               .arg(kSecretKey, settings->fileName()));
    if (appId.isEmpty() || secret.isEmpty())
        throw ESlemmaError(QStringLiteral("The BI web service's application id and client "
                                          "secret are not configured (%1 and %2 in %3)")
                               .arg(kAppIdKey, kSecretKey, settings->fileName()));
    // The members change only after both checks pass, so a failure leaves the previous credentials
    // in place.
    App_ID = appId;
    Client_Secret = secret;
}

QString TSlemmaRestDM::ServiceAddress() const
{
    const auto settings = lv::os::registry();
    const QString host = settings->value(kHostKey).toString().trimmed();
    // A host name with an optional port, nothing that could add a path,
    // user or second address.
    static const QRegularExpression hostName(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]{1,5})?$"));
    // Example: "reports:8443" passes, while "host/path", "user@host" or "a b" fail; the echoed
    // host is cut to 200 characters.
    if (host.isEmpty())
        throw ESlemmaError(QStringLiteral("The BI web service's host is not configured (%1 in %2)")
                               .arg(kHostKey, settings->fileName()));
    if (!hostName.match(host).hasMatch())
        throw ESlemmaError(QStringLiteral("The BI web service's host \"%1\" is not a host name")
                               .arg(host.left(200)));
    return QStringLiteral("https://") + host;
}

QString TSlemmaRestDM::Sha1Text(const QByteArray &Data, bool AsBase64)
{
    const QByteArray bytes = QCryptographicHash::hash(Data, QCryptographicHash::Sha1);
    return QString::fromLatin1(AsBase64 ? bytes.toBase64() : bytes.toHex());
}

lv::http::HeaderList TSlemmaRestDM::SignedHeaders(const QByteArray &contentType)
{
    SetAppCredentials();
    // The signature is the 40-digit lowercase hex SHA-1 of the client secret followed by the
    // permanent token, in local 8-bit encoding. The credentials were just reread, so values a
    // caller set in App_ID or Client_Secret are replaced.
    const QString sig = Sha1Text((Client_Secret + Permanent_Token).toLocal8Bit(), false);
    return {{"Accept", "application/json"},
            {"Content-Type", contentType},
            {"appid", headerSafe(App_ID, QStringLiteral("application id"))},
            {"sig", sig.toLatin1()}};
}

QByteArray TSlemmaRestDM::Post(const QString &call, const QByteArray &contentType,
                               const QByteArray &body, const QString &what)
{
    // The headers are built before the address, so a credential problem is reported before a host
    // problem.
    const lv::http::HeaderList headers = SignedHeaders(contentType);
    const QString url = ServiceAddress() + call;
    try {
        // Only the answer body is returned; an HttpError is rethrown with its text and with what
        // names the refused call.
        return FHttp.sendChecked("POST", url, headers, body).body;
    } catch (const HttpError &e) {
        throw ESlemmaError(QStringLiteral("The BI web service refused %1: %2").arg(what, e.text()));
    }
}

StringArray TSlemmaRestDM::GetListOfObjects()
{
    // The request is one filter object in an array; the service's answer alone decides the items.
    const QByteArray body = "[{\r\n"
                            "  \"Objtype\": 1,\r\n"
                            "  \"PermissionType\": 3,\r\n"
                            "  \"ShowFolders\": true,\r\n"
                            "  \"SortDirection\": 1,\r\n"
                            "  \"SortField\": 1\r\n"
                            "}]";
    const QByteArray answer = Post(QStringLiteral("/api?s=ObjectService&m=getObjects"),
                                   "application/json", body, QStringLiteral("the object list"));
    bool ok = false;
    const ojson doc = parse(answer, &ok);
    // An empty or non-JSON answer gives an empty list rather than an error, while JSON that is not
    // an array throws.
    if (!ok)
        return {};
    if (!doc.is_array())
        throw ESlemmaError(QStringLiteral("The BI web service's object list is not a list"));
    StringArray items;
    for (const auto &element : doc) {
        if (!element.is_object() || element.size() < 2)
            throw ESlemmaError(QStringLiteral("The BI web service's object list holds an entry "
                                              "that is not an object with a key and a name"));
        // The first member of each object is read as the key and the second as the name, relying
        // on ordered_json keeping the service's member order; later members are ignored. Example:
        // {"Id":7,"Name":"Sales",...} gives "Sales=7".
        auto it = element.begin();
        const QString key = plainValue(it.value());
        ++it;
        items << plainValue(it.value()) + QLatin1Char('=') + key;
    }
    return items;
}

QString TSlemmaRestDM::GetSchemaInfo(const QString &Source)
{
    // Fields is cleared first, so an answer without UserData.Fields leaves it empty rather than
    // holding the previous data set's fields.
    Fields.clear();
    QString name, key;
    splitSource(Source, name, key);
    const QByteArray answer = Post(QStringLiteral("/api?s=SourceService&m=openSchema"),
                                   "application/json", keyArray(key), QStringLiteral("the schema"));
    bool ok = false;
    const ojson doc = parse(answer, &ok);
    if (ok && doc.is_object() && doc.contains("UserData") && doc["UserData"].is_object() &&
        doc["UserData"].contains("Fields") && doc["UserData"]["Fields"].is_array()) {
        const ojson &list = doc["UserData"]["Fields"];
        // Every entry gets a 1-based FieldNo, even one that is not an object. This keeps field
        // positions aligned with the row values GetData reads.
        Fields.resize(static_cast<qsizetype>(list.size()));
        for (qsizetype i = 0; i < Fields.size(); ++i) {
            const ojson &f = list[static_cast<size_t>(i)];
            Fields[i].FieldNo = static_cast<std::int32_t>(i + 1);
            if (!f.is_object())
                continue;
            if (f.contains("InputName"))
                Fields[i].FieldName = plainValue(f["InputName"]);
            if (f.contains("TypeName")) {
                QString type = plainValue(f["TypeName"]);
                // Only ASCII a to z are raised, so "double precision" becomes "DOUBLE PRECISION"
                // and matches MapImportType, while non-ASCII letters stay as they are.
                for (QChar &ch : type)
                    if (ch >= QLatin1Char('a') && ch <= QLatin1Char('z'))
                        ch = QChar(ch.unicode() - 32);
                Fields[i].DataType = type;
            }
        }
    }
    // The raw answer is returned even when it held no fields; GetData parses it again for the
    // rows.
    return QString::fromUtf8(answer);
}

void TSlemmaRestDM::GetData(const QString &Source)
{
    // One request serves both the schema and the rows, and Fields is refilled before the rows are
    // read, so each cell can take its field name from it.
    const QString answer = GetSchemaInfo(Source);
    bool ok = false;
    const ojson doc = parse(answer.toUtf8(), &ok);
    if (!ok || !doc.is_object() || !doc.contains("UserData") || !doc["UserData"].is_object() ||
        !doc["UserData"].contains("Rows") || !doc["UserData"]["Rows"].is_array())
        return;
    const ojson &rows = doc["UserData"]["Rows"];
    TTrValuesA data(static_cast<qsizetype>(rows.size()));
    for (qsizetype r = 0; r < data.size(); ++r) {
        TTrValues &row = data[r];
        row.resize(Fields.size());
        const ojson &values = rows[static_cast<size_t>(r)];
        // A row that is not an array stays as Fields.size() default values.
        if (!values.is_array())
            continue;
        // Values beyond the last field have no field to go to.
        const qsizetype n = std::min<qsizetype>(Fields.size(), values.size());
        for (qsizetype c = 0; c < n; ++c) {
            row[c].FieldID = static_cast<std::int32_t>(c + 1);
            row[c].FieldName = Fields[c].FieldName;
            row[c].StrValue = plainValue(values[static_cast<size_t>(c)]);
        }
    }
    // Data is replaced only once every row is built.
    Data = data;
}

QString TSlemmaRestDM::MapImportType(const QString &DataType)
{
    // Only these three uppercase type names map; any other gives empty text, which LoadData
    // refuses.
    if (DataType == QLatin1String("TEXT"))
        return QStringLiteral("text");
    if (DataType == QLatin1String("DOUBLE PRECISION"))
        return QStringLiteral("double");
    if (DataType == QLatin1String("TIMESTAMP WITH TIME ZONE"))
        return QStringLiteral("timestamp");
    return {};
}

void TSlemmaRestDM::LoadData(const QString &Source, const QString &FileName, bool Append)
{
    QString name, key;
    splitSource(Source, name, key);

    // Every field must have an import type, or the service would take the
    // file under a schema it cannot read.
    QByteArray fieldList = "[";
    // With no Fields, the list is "[]".
    for (qsizetype i = 0; i < Fields.size(); ++i) {
        const QString type = MapImportType(Fields[i].DataType);
        if (type.isEmpty())
            throw ESlemmaError(QStringLiteral("The field \"%1\" has the type \"%2\", which the BI "
                                              "web service cannot import")
                                   .arg(Fields[i].FieldName, Fields[i].DataType));
        if (i > 0)
            fieldList += ',';
        // Example: a field "Total" of type "DOUBLE PRECISION" gives
        // {"TypeName":"double","Name":"Total","Frequency":null,"Description":null}.
        fieldList += "{\"TypeName\":" + jsonString(type).toUtf8() +
                     ",\"Name\":" + jsonString(Fields[i].FieldName).toUtf8() +
                     ",\"Frequency\":null,\"Description\":null}";
    }
    fieldList += ']';

    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ESlemmaError(
            QStringLiteral("Cannot read the file \"%1\": %2").arg(FileName, file.errorString()));
    const QByteArray content = file.readAll();
    // The error state is checked after readAll, so a read that fails partway throws instead of
    // uploading part of the file.
    if (file.error() != QFileDevice::NoError)
        throw ESlemmaError(
            QStringLiteral("Cannot read the file \"%1\": %2").arg(FileName, file.errorString()));

    // A boundary that occurs in neither part.
    QByteArray boundary;
    // Each candidate is a fixed prefix followed by two random 64-bit values in hex, and the loop
    // repeats until neither part contains it.
    do {
        boundary = "lumivane-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) +
                   QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    } while (content.contains(boundary) || fieldList.contains(boundary));

    QString fileName = QFileInfo(FileName).fileName();
    // Quotes, CR and LF in the file name are percent-encoded, so the name cannot end the filename
    // parameter or the part's header line.
    fileName.replace(QLatin1Char('"'), QStringLiteral("%22"));
    fileName.replace(QLatin1Char('\r'), QStringLiteral("%0D"));
    fileName.replace(QLatin1Char('\n'), QStringLiteral("%0A"));

    QByteArray body;
    // The body has two parts: the JSON field list named "fields" and the file named "fileInput_0".
    // Each part opens with "--" and the boundary, and the closing line adds "--" after the
    // boundary.
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"fields\"\r\n";
    body += "Content-Type: application/json; charset=utf-8\r\n";
    body += "Content-Transfer-Encoding: 8bit\r\n\r\n";
    body += fieldList + "\r\n";
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"fileInput_0\"; filename=\"" +
            fileName.toUtf8() + "\"\r\n";
    body += "Content-Type: application/text\r\n\r\n";
    body += content + "\r\n";
    body += "--" + boundary + "--\r\n";

    // The fixed parameters declare "," as the separator, a header line, an empty null text and "."
    // as the decimal separator; "&append=1" is added only when Append is set. The name and the key
    // are encoded by queryValue.
    const QString call = QStringLiteral("/api/ImportService/import?name=") + queryValue(name) +
                         QStringLiteral("&delimiter=,&withheader=1&nullstr=") +
                         (Append ? QStringLiteral("&append=1") : QString()) +
                         QStringLiteral("&decimal_delimiter=.&schemakey=") + queryValue(key);
    // The answer body is not read: the upload counts as done when Post does not throw.
    Post(call, "multipart/form-data; boundary=" + boundary, body,
         QStringLiteral("the upload of \"%1\"").arg(FileName));
}

void TSlemmaRestDM::WebFormBeforeRedirect(const QString &Address, bool &Close)
{
    if (!Address.contains(RedirectionEndpoint + QStringLiteral("/?code=")))
        return;
    const QStringList parts = Address.trimmed().split(QLatin1Char('?'));
    // Without a "?", parts.value(1) is empty and gives no pairs; the first "code" pair is the one
    // taken.
    for (const auto &[name, value] : lv::http::formDecode(parts.value(1).toUtf8()))
        if (name == QLatin1String("code")) {
            FAuthCode = value;
            break;
        }
    // Close is set even when the query held no code, leaving FAuthCode empty.
    Close = true;
}

QString TSlemmaRestDM::GetAccessToken()
{
    SetAppCredentials();
    // The id goes into the token request as a bare number.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // App_ID goes unquoted into the JSON body below, so anything but digits is refused; at most 50
    // characters of it are echoed.
    if (!digits.match(App_ID).hasMatch())
        throw ESlemmaError(QStringLiteral("The BI web service's application id \"%1\" is not a "
                                          "number")
                               .arg(App_ID.left(50)));
    if (!WebLogin)
        throw ESlemmaError(QStringLiteral("No web login window is available"));
    const QString service = ServiceAddress();
    const QString address = service + QStringLiteral("/OAuth?type=token&code=") +
                            queryValue(Client_Secret) + QStringLiteral("&appkey=") +
                            queryValue(App_ID) + QStringLiteral("&redirect_uri=") +
                            queryValue(RedirectionEndpoint) + QStringLiteral("&scope=") +
                            queryValue(QStringLiteral("datasets"));
    // Cleared before the login so that a code from an earlier login is never exchanged again.
    FAuthCode.clear();
    WebLogin(address,
             [this](const QString &url, bool &close) { WebFormBeforeRedirect(url, close); });
    // Closed before the service sent a code: there is nothing to exchange.
    if (FAuthCode.isEmpty())
        return {};
    // The body is hand-built JSON: app_id is bare digits, as checked above, and the secret and the
    // code are escaped by jsonString.
    const QByteArray body = "{\r\n  \"app_id\": " + App_ID.toLatin1() +
                            ",\r\n  \"client_secret\": " + jsonString(Client_Secret).toUtf8() +
                            ",\r\n  \"code\": " + jsonString(FAuthCode).toUtf8() + "\r\n}";
    QByteArray answer;
    try {
        // Sent directly rather than through Post, so this request carries no appid or sig header.
        answer =
            FHttp
                .sendChecked("POST", service + QStringLiteral("/OAuth?token=1"),
                             {{"Accept", "application/json"}, {"Content-Type", "application/json"}},
                             body)
                .body;
    } catch (const HttpError &e) {
        throw ESlemmaError(QStringLiteral("The BI web service refused the token request: ") +
                           e.text());
    }
    bool ok = false;
    const ojson doc = parse(answer, &ok);
    // Any answer without a "Token" member, including one that is not JSON, gives empty text rather
    // than an error.
    if (ok && doc.is_object() && doc.contains("Token"))
        return plainValue(doc["Token"]);
    return {};
}

TSlemmaRestDM &SlemmaRestDM()
{
    static TSlemmaRestDM instance;
    return instance;
}
