/*
 * Implements the Salesforce client's REST, SOAP login and Bulk job calls. REST calls get an access
 * token by password grant in Renew, reuse it for 30 minutes, and send every request through
 * AuthedRequest, which renews once when a session has ended. Queries read page by page: GetRecords
 * fetches the first page, GetMoreData follows nextRecordsUrl, and ReadQueryPage turns each record
 * into a TTrValues row passed to ProcessData. ProcessData either forwards the row to onSetData or,
 * after a refused full SELECT, reads the record again in two halves. The bulk calls need SoapLogin
 * first, because its session id and instance name feed BulkEndpoint and BulkPost.
 */
#include "SalesForceAPI.h"

#include "ServiceErrors.h"
#include "http/JsonNumbers.h"
#include "xml/XmlDocument.h"

#include <QRegularExpression>
#include <QUrl>

#include <optional>

using lv::http::HeaderList;
using lv::http::HttpError;
using lv::http::percentEncode;
using Json = nlohmann::ordered_json;

namespace {

// Prefix for the REST paths built in this file; AuthedRequest puts the instance address in front.
// Next-page paths come from the service whole and are not built on it.
const QString kApi = QStringLiteral("/services/data/v38.0");
// The service's domain, after the instance name in bulk addresses.
const QString kServiceDomain = QStringLiteral(".salesforce.com");
// Namespace URIs written as they are: the first four into the SOAP login envelope, the last into
// the bulk jobInfo documents.
const char *const kXsdNs = "http://www.w3.org/2001/XMLSchema";
const char *const kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";
const char *const kEnvNs = "http://schemas.xmlsoap.org/soap/envelope/";
const char *const kPartnerNs = "urn:partner.soap.sforce.com";
const char *const kJobNs = "http://www.force.com/2009/06/asyncapi/dataload";

std::optional<Json> parseJson(const QByteArray &body)
{
    // ordered_json keeps members in the service's order, which ReadQueryPage relies on to skip
    // each record's first member. A discarded parse becomes nullopt, so callers test for absence
    // instead of catching an exception.
    Json doc = lv::http::parseKeepingNumbers<Json>(body);
    if (doc.is_discarded())
        return std::nullopt;
    return doc;
}

// A member's JSON rendering with every double quote removed; a string's
// inner double quotes thus read as backslashes.
QString asText(const Json &v)
{
    // Examples: the number 12 gives 12, true gives true, JSON null gives null, and the object
    // {"a":"b"} gives {a:b}. Callers compare these texts with "true" and "null".
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>()).replace(u'"', u'\\');
    return QString::fromStdString(v.dump()).remove(u'"');
}

// A member's plain value: a string as it is, anything else as JSON.
QString plainValue(const Json &v)
{
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}

int asInt(const Json &obj, const char *member)
{
    // A missing member, or obj not being an object, gives 0. An integer is read directly; anything
    // else goes through asText and toInt, so "25" gives 25, while "2.5" or "abc" give 0.
    if (!obj.is_object() || !obj.contains(member))
        return 0;
    const Json &v = obj[member];
    if (v.is_number_integer())
        return v.get<int>();
    return asText(v).toInt();
}

QString member(const Json &obj, const char *name)
{
    // Returns empty for a non-object or a missing member. Booleans come back as "true" or "false",
    // which callers compare as text (done, nillable, success).
    if (!obj.is_object() || !obj.contains(name))
        return {};
    return asText(obj[name]);
}

// A row value's name: upper case, double quotes removed, in brackets.
QString bracketed(QString name)
{
    // Example: type Account and member Name give [ACCOUNT.NAME].
    return QStringLiteral("[") + name.remove(u'"').toUpper() + QStringLiteral("]");
}

QString xmlEscaped(const QString &text)
{
    // toHtmlEscaped escapes &, <, > and the double quote; the apostrophe is added so the text can
    // also sit inside single-quoted XML.
    return text.toHtmlEscaped().replace(u'\'', QStringLiteral("&apos;"));
}

// Text after the first marker (empty when it is missing) and before the next
// end marker (the whole rest when that is missing).
QString between(const QString &text, const QString &open, const QString &close)
{
    const qsizetype at = text.indexOf(open);
    if (at < 0)
        return {};
    const QString rest = text.mid(at + open.size());
    const qsizetype end = rest.indexOf(close);
    return end < 0 ? rest : rest.left(end);
}

// SOQL has no quoting for names, so object and field names that the
// connector puts into a statement must be plain identifiers.
void requireIdentifier(const QString &name, const QString &what)
{
    // Static, so it is compiled once. "Account" and "Name__c" pass; "1x", "a b" and "Name;" throw.
    // The message shows at most 100 characters of the name.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    if (!plain.match(name).hasMatch())
        throw ESalesForceError(
            QStringLiteral("\"%1\" is not a valid %2 name").arg(name.left(100), what));
}

// A value that goes into a header line must not end the line.
QByteArray headerValue(const QString &value, const QString &what)
{
    // Any control character, including CR and LF, or DEL, throws. Renew calls this only for the
    // check and discards the result.
    for (QChar ch : value)
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7f)
            throw ESalesForceError(
                QStringLiteral("The service sent a %1 that cannot be used").arg(what));
    return value.toUtf8();
}

// Secrets go only to https addresses, or over plain http to this machine.
void requireSafeAddress(const QString &address, const QString &what)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    const bool loopback = host == QLatin1String("127.0.0.1") ||
                          host == QLatin1String("localhost") || host == QLatin1String("::1");
    if (!url.isValid() || host.isEmpty() || !url.userInfo().isEmpty() ||
        (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && loopback)))
        throw ESalesForceError(
            QStringLiteral("The %1 \"%2\" is not an https address").arg(what, address.left(200)));
}

QByteArray xmlHead()
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
}

// The id of the job or batch that a bulk answer (jobInfo, batchInfo)
// describes.
QString answerId(const QByteArray &body, const QString &what)
{
    // Reads the root element's id child and trims it. An empty result throws, so CreateJob and
    // AddBatch never store an empty id.
    const lv::xml::Document answer = lv::xml::parse(body, what + QStringLiteral(" answer"));
    const QString id =
        lv::xml::text(lv::xml::childElement(lv::xml::rootElement(answer), "id")).trimmed();
    if (id.isEmpty())
        throw ESalesForceError(QStringLiteral("The %1 answer holds no %1 id").arg(what));
    return id;
}

} // namespace

QString salesForceErrorMessage(long status, const QByteArray &body)
{
    // Looks for the service's words in order: the REST error list, then the OAuth error fields,
    // then, only when the body is not JSON, the SOAP fault or bulk exception elements. FIdHttp is
    // built with this function as its message builder.
    const nlohmann::json doc = lv::connectors::errorJson(body);
    QString words = lv::connectors::errorListText(doc);
    if (words.isEmpty())
        words = lv::connectors::oauthErrorText(doc);
    if (words.isEmpty() && doc.is_discarded())
        words = lv::connectors::xmlElementText(body, {"faultstring", "exceptionMessage"});
    return lv::http::statusMessage(status, body, words);
}

TSalesForceAPI::TSalesForceAPI()
{
    Clock = [] { return QDateTime::currentDateTimeUtc(); };
    // With redirects off, a 3xx answer comes back as it is, rather than the request and its
    // credentials going to the address the answer names.
    FIdHttp.setFollowRedirects(false);
    // The default row handler. GetTableRecords may switch it to ReadWideRecord and sets it back to
    // this at the start of each call.
    ProcessData = [this](const TTrValues &v, bool &a) { ForwardRow(v, a); };
}

TSalesForceAPI::~TSalesForceAPI() = default;

bool TSalesForceAPI::Expired() const
{
    // An invalid FReqTime means no renewal has succeeded yet. Otherwise the token expires after
    // more than 1,800,000 ms; at exactly 30 minutes it still counts as fresh.
    if (!FReqTime.isValid())
        return true;
    return FReqTime.msecsTo(Clock()) > qint64(30) * 60 * 1000;
}

void TSalesForceAPI::Renew()
{
    // Everything is cleared before the request, so a failed renewal leaves no token and the next
    // EnsureToken tries again. The describe cache is dropped with it.
    FAccess_token.clear();
    FInstance_url.clear();
    FSourceFields.clear();
    FTableName.clear();
    FDescribed = false;

    try {
        // The login address is checked before any credential is sent. The error is rethrown as a
        // token error, so callers of Renew see one exception type.
        requireSafeAddress(Environment, QStringLiteral("login address"));
    } catch (const ESalesForceError &e) {
        throw ESalesForceTokenError(QString::fromUtf8(e.what()));
    }
    // The credentials travel in the form body, never in the address.
    const QByteArray form = lv::http::formEncode({
        {QStringLiteral("client_id"), Client_id},
        {QStringLiteral("client_secret"), Client_Secret},
        {QStringLiteral("grant_type"), QStringLiteral("password")},
        {QStringLiteral("username"), Username},
        {QStringLiteral("password"), Password + Security_Token},
        {QStringLiteral("format"), QStringLiteral("urlencoded")},
    });
    lv::http::Response r;
    try {
        // sendChecked reports failures as HttpError, which is wrapped here with the transport's
        // text.
        r = FIdHttp.sendChecked(
            "POST", Environment + QStringLiteral("/services/oauth2/token"),
            {{"Accept", "*.*"}, {"Content-Type", "application/x-www-form-urlencoded"}}, form);
    } catch (const HttpError &e) {
        throw ESalesForceTokenError(QStringLiteral("The access token could not be obtained: ") +
                                    e.text());
    }
    QString token, instance;
    // JSON is tried first. Form decoding is the fallback because the form asks for the urlencoded
    // format. Either way only the two members are used.
    if (const auto doc = parseJson(r.body); doc && doc->is_object()) {
        token = member(*doc, "access_token");
        instance = member(*doc, "instance_url");
    } else {
        for (const auto &[name, value] : lv::http::formDecode(r.body)) {
            if (name == QLatin1String("access_token"))
                token = value;
            else if (name == QLatin1String("instance_url"))
                instance = value;
        }
    }
    if (token.isEmpty() || instance.isEmpty())
        throw ESalesForceTokenError(QStringLiteral(
            "The access token could not be obtained: the answer holds no token or instance"));
    try {
        // The instance becomes the base of every later authenticated request and receives the
        // token, and the token goes into the Authorization header, so both are checked before
        // being stored.
        requireSafeAddress(instance, QStringLiteral("instance address"));
        headerValue(token, QStringLiteral("token"));
    } catch (const ESalesForceError &e) {
        throw ESalesForceTokenError(QString::fromUtf8(e.what()));
    }
    while (instance.endsWith(u'/'))
        instance.chop(1);
    FAccess_token = token;
    FInstance_url = instance;
    // FReqTime is set only after a complete, checked answer, so Expired measures the age of a
    // token that works.
    FReqTime = Clock();
}

void TSalesForceAPI::EnsureToken()
{
    // The first test renews when no token is held. A renewal sets FReqTime to Clock(), so the
    // second test normally finds the token fresh.
    if (FAccess_token.isEmpty() || FInstance_url.isEmpty())
        Renew();
    if (Expired())
        Renew();
}

QString TSalesForceAPI::Access_token()
{
    EnsureToken();
    return FAccess_token;
}

QString TSalesForceAPI::Instance_url()
{
    EnsureToken();
    return FInstance_url;
}

lv::http::Response TSalesForceAPI::AuthedRequest(const QByteArray &method, const QString &path,
                                                 const QByteArray &body)
{
    // Logging in, the request, and a second login and try after a session
    // that ended: all within one time-out.
    const lv::http::HttpClient::Deadline deadline(FIdHttp);
    EnsureToken();
    for (int attempt = 0;; ++attempt) {
        // The headers are built inside the loop, so the retry after Renew carries the new token.
        const HeaderList headers = {{"Authorization", "OAuth " + FAccess_token.toUtf8()},
                                    {"Accept", "*.*"},
                                    {"Content-Type", "application/json"}};
        // send, not sendChecked, so a 401 can be examined here before it becomes an error.
        lv::http::Response r = FIdHttp.send(method, FInstance_url + path, headers, body);
        // A session can end before its 30 minutes (revoked, or a shorter
        // timeout set for the organisation): renew once and try again.
        if (r.status == 401 && attempt == 0) {
            Renew();
            continue;
        }
        if (r.status >= 400)
            throw HttpError(salesForceErrorMessage(r.status, r.body), r.status, r.body);
        return r;
    }
}

QByteArray TSalesForceAPI::AuthedGet(const QString &path)
{
    return AuthedRequest("GET", path).body;
}

QString TSalesForceAPI::GetListOfTables()
{
    // The answer is JSON and not a failed parse; an error status throws from AuthedRequest
    // instead.
    const auto doc = parseJson(AuthedGet(kApi + QStringLiteral("/sobjects/")));
    if (!doc)
        return {};
    // maxBatchSize is read as text and toInt, so a missing member gives 0.
    FmaxBatchSize = member(*doc, "maxBatchSize").toInt();
    QStringList names;
    if (doc->is_object() && doc->contains("sobjects") && (*doc)["sobjects"].is_array())
        for (const Json &o : (*doc)["sobjects"])
            names << member(o, "name");
    return names.join(u';');
}

TVelFieldDefs TSalesForceAPI::GetFieldsForTable(const QString &TableName)
{
    // The cache is used only for the same name after a successful describe. Renew resets
    // FDescribed, so the fields are asked for again after a renewal.
    if (FDescribed && TableName == FTableName)
        return FSourceFields;
    const auto doc = parseJson(AuthedGet(kApi + QStringLiteral("/sobjects/") +
                                         QString::fromLatin1(percentEncode(TableName)) +
                                         QStringLiteral("/describe/")));
    // Keeping the previous object's fields under this name would describe
    // the wrong object.
    if (!doc || !doc->is_object())
        throw ESalesForceError(
            QStringLiteral("The description of %1 could not be read").arg(TableName));
    TVelFieldDefs fields;
    if (doc->contains("fields") && (*doc)["fields"].is_array()) {
        int no = 0;
        for (const Json &f : (*doc)["fields"]) {
            TVelFieldDef d;
            // FieldNo counts from 1 in the answer's order. A missing nillable counts as mandatory.
            // Length, precision and scale use toInt, so a missing member gives 0.
            d.FieldNo = ++no;
            d.FieldName = member(f, "name");
            d.Length = member(f, "length").toInt();
            d.Mandatory = member(f, "nillable") != QLatin1String("true");
            d.DataType = member(f, "type").toUpper();
            // The type is upper-cased first, so "id" also marks the key.
            d.PK = d.DataType == QLatin1String("ID");
            d.DBDefault = member(f, "defaultValue");
            d.Precision = member(f, "precision").toInt();
            d.Scale = member(f, "scale").toInt();
            fields.append(d);
        }
    }
    // The cache changes only after a readable answer. An answer without a fields array caches an
    // empty list, which GetTableRecords rejects.
    FSourceFields = fields;
    FTableName = TableName;
    FDescribed = true;
    return FSourceFields;
}

void TSalesForceAPI::GetRecords(const QString &Sql)
{
    // FCurRecNo restarts for each statement and then counts the records of every page read.
    FCurRecNo = 0;
    const QString endpoint =
        UseQueryAll ? QStringLiteral("/queryAll/?q=") : QStringLiteral("/query/?q=");
    // The whole statement is percent-encoded into the q parameter.
    ReadQueryPage(kApi + endpoint + QString::fromLatin1(percentEncode(Sql)));
}

void TSalesForceAPI::GetMoreData()
{
    // With no next page, GetMoreData only sets FDone, so a caller can loop on Done.
    if (FNextUrl.isEmpty()) {
        FDone = true;
        return;
    }
    ReadQueryPage(FNextUrl);
}

void TSalesForceAPI::ReadQueryPage(const QString &path)
{
    const QByteArray body = AuthedGet(path);
    const auto doc = parseJson(body);
    // Waiting for a readable page would ask for the same one for ever.
    if (!doc || !doc->is_object())
        throw ESalesForceError(
            QStringLiteral("The service's answer to the query is not a JSON object: %1")
                .arg(QString::fromUtf8(body.left(200)).simplified()));
    // FDone and FRecords are set from each page read, not added up across pages.
    FDone = member(*doc, "done") == QLatin1String("true");
    FRecords = asInt(*doc, "totalSize");
    if (FDone) {
        FNextUrl.clear();
    } else {
        FNextUrl = member(*doc, "nextRecordsUrl");
        // The next page is read from the same instance: only a path is taken.
        if (!FNextUrl.startsWith(u'/') || FNextUrl.startsWith(QLatin1String("//")))
            throw ESalesForceError(QStringLiteral("The service sent an invalid next page address"));
    }
    if (!doc->contains("records") || !(*doc)["records"].is_array())
        return;
    for (const Json &record : (*doc)["records"]) {
        // Non-object entries are skipped without counting.
        if (!record.is_object())
            continue;
        ++FCurRecNo;
        TTrValues row;
        QString type;
        bool first = true;
        for (auto it = record.begin(); it != record.end(); ++it) {
            // The first member holds the record's attributes, and its type names the row's fields.
            if (first) {
                first = false;
                type = member(it.value(), "type");
                continue;
            }
            const QString name = QString::fromStdString(it.key());
            if (it.value().is_object()) {
                FlattenRelation(name, it.value(), row);
                continue;
            }
            TTrValue v;
            // Each scalar member becomes one value, for example [ACCOUNT.NAME]. FieldID counts
            // from 1 in row order. JSON null renders as "null" through asText, which marks the
            // value null.
            v.StrValue = asText(it.value());
            v.ValueIsNull = v.StrValue == QLatin1String("null");
            v.FieldName = bracketed(type + u'.' + name);
            v.FieldID = int(row.size()) + 1;
            row.append(v);
        }
        // Without onSetData, rows are built and dropped.
        if (onSetData) {
            bool abort = false;
            ProcessData(row, abort);
            // An abort stops the page part-way, and the remaining records of that page are not
            // delivered. FNextUrl is left as it was.
            if (abort) {
                FDone = true;
                return;
            }
        }
    }
}

void TSalesForceAPI::FlattenRelation(const QString &R, const Json &value, TTrValues &row)
{
    // A relation whose first member is an object (its attributes) gives one value per other
    // member. For example, Owner with a Name member gives [OWNER.NAME].
    if (!value.empty() && value.begin().value().is_object()) {
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (first) {
                first = false;
                continue;
            }
            TTrValue v;
            v.StrValue = asText(it.value());
            v.ValueIsNull = v.StrValue == QLatin1String("null");
            v.FieldName = bracketed(R + u'.' + QString::fromStdString(it.key()));
            v.FieldID = int(row.size()) + 1;
            row.append(v);
        }
        return;
    }
    // An empty relation, or one whose first member is not an object, becomes a single value [R]
    // holding its whole JSON text without double quotes; an empty object gives {}.
    TTrValue v;
    v.StrValue = QString::fromStdString(value.dump()).remove(u'"');
    v.ValueIsNull = v.StrValue == QLatin1String("null");
    v.FieldName = bracketed(R);
    v.FieldID = int(row.size()) + 1;
    row.append(v);
}

void TSalesForceAPI::ForwardRow(const TTrValues &Value, bool &Abort)
{
    if (onSetData)
        onSetData(Value, Abort);
}

void TSalesForceAPI::GetTableRecords(const QString &Table)
{
    // The object and every field name are checked before being joined into the statement.
    requireIdentifier(Table, QStringLiteral("object"));
    const TVelFieldDefs fields = GetFieldsForTable(Table);
    if (fields.isEmpty())
        throw ESalesForceError(QStringLiteral("The object %1 has no fields").arg(Table));
    // Example: fields Id and Name of Account give "SELECT Id, Name from Account".
    QString sql = QStringLiteral("SELECT ");
    for (qsizetype i = 0; i < fields.size(); ++i) {
        requireIdentifier(fields[i].FieldName, QStringLiteral("field"));
        sql += fields[i].FieldName +
               (i + 1 < fields.size() ? QStringLiteral(", ") : QStringLiteral(" "));
    }
    sql += QStringLiteral("from ") + Table;

    // The forwarding handler is set again, so an earlier wide read's handler does not handle this
    // read.
    ProcessData = [this](const TTrValues &v, bool &a) { ForwardRow(v, a); };
    try {
        // Any HttpError from the first page's request leads to the record-by-record read.
        GetRecords(sql);
    } catch (const HttpError &) {
        // Too many fields for one statement: read the Ids, then each record
        // in two halves of its field list.
        FWideFields = fields;
        FWideTable = Table;
        // ProcessData stays ReadWideRecord after this call returns, so pages read later through
        // GetMoreData are read the same way.
        ProcessData = [this](const TTrValues &v, bool &a) { ReadWideRecord(v, a); };
        GetRecords(QStringLiteral("SELECT Id from ") + Table);
    }
}

bool TSalesForceAPI::GetRecordFields(const QString &table, const QString &Id,
                                     const QString &fieldList, QByteArray &body)
{
    // On HttpError, false is returned and body is left unchanged. fieldList arrives already
    // encoded and joined with commas.
    try {
        body = AuthedGet(
            kApi + QStringLiteral("/sobjects/") + QString::fromLatin1(percentEncode(table)) + u'/' +
            QString::fromLatin1(percentEncode(Id)) + QStringLiteral("?fields=") + fieldList);
        return true;
    } catch (const HttpError &) {
        return false;
    }
}

void TSalesForceAPI::ReadWideRecord(const TTrValues &Value, bool &Abort)
{
    const qsizetype n = FWideFields.size();
    // With no fields, or an empty incoming row, nothing is delivered.
    if (n == 0 || Value.isEmpty())
        return;
    // Example: n = 5 gives h = 2, halves 0..2 and 3..4. n = 1 gives h = 0, so the second half
    // (1..0) is skipped.
    const qsizetype h = (n - 1) / 2;
    TTrValues out(n);
    for (qsizetype i = 0; i < n; ++i) {
        // The field names here are the plain names from the describe, not the bracketed names that
        // query rows carry.
        out[i].FieldID = FWideFields[i].FieldNo;
        out[i].FieldName = FWideFields[i].FieldName;
    }
    // The incoming row comes from "SELECT Id", so its first value is the Id. Each half's request
    // names out[0].StrValue as the record.
    out[0].StrValue = Value[0].StrValue;

    auto fetchHalf = [&](qsizetype from, qsizetype to) {
        if (from > to)
            return;
        QStringList names;
        for (qsizetype i = from; i <= to; ++i)
            names << QString::fromLatin1(percentEncode(FWideFields[i].FieldName));
        QByteArray body;
        // When a half fails or cannot be parsed, its values stay empty and the record is still
        // delivered.
        if (!GetRecordFields(FWideTable, out[0].StrValue, names.join(u','), body))
            return;
        const auto doc = parseJson(body);
        if (!doc || !doc->is_object())
            return;
        for (qsizetype i = from; i <= to; ++i) {
            const std::string key = FWideFields[i].FieldName.toStdString();
            out[i].StrValue = doc->contains(key) ? plainValue((*doc)[key]) : QString();
            // A missing member or an empty string both count as null.
            out[i].ValueIsNull = out[i].StrValue.isEmpty();
        }
    };
    fetchHalf(0, h);
    fetchHalf(h + 1, n - 1);
    if (onSetData)
        onSetData(out, Abort);
}

bool TSalesForceAPI::AddRecord(const QString &Table, const QByteArray &Data, QString &EMSG)
{
    // EnsureToken is outside the try, so a token failure leaves as ESalesForceTokenError and does
    // not reach EMSG.
    EnsureToken();
    try {
        const lv::http::Response r = AuthedRequest(
            "POST",
            kApi + QStringLiteral("/sobjects/") + QString::fromLatin1(percentEncode(Table)) + u'/',
            Data);
        const auto doc = parseJson(r.body);
        // A non-JSON answer returns false and leaves EMSG unchanged. A JSON answer without success
        // "true" puts the whole body in EMSG.
        if (!doc)
            return false;
        if (member(*doc, "success") == QLatin1String("true"))
            return true;
        EMSG = QString::fromUtf8(r.body);
        return false;
    } catch (const HttpError &e) {
        EMSG = QStringLiteral("Error encountered during POST: ") + e.text();
        return false;
    }
}

bool TSalesForceAPI::UpdateRecord(const QString &Table, const QString &ID, const QByteArray &Data,
                                  QString &EMSG)
{
    EnsureToken();
    try {
        // Any status below 400 counts as success; the answer's body is not read.
        AuthedRequest("PATCH",
                      kApi + QStringLiteral("/sobjects/") +
                          QString::fromLatin1(percentEncode(Table)) + u'/' +
                          QString::fromLatin1(percentEncode(ID)),
                      Data);
        return true;
    } catch (const HttpError &e) {
        EMSG = QStringLiteral("Error encountered during PATCH: ") + e.text();
        return false;
    }
}

bool TSalesForceAPI::DeleteRecord(const QString &Table, const QString &ID, QString &EMSG)
{
    EnsureToken();
    try {
        AuthedRequest("DELETE", kApi + QStringLiteral("/sobjects/") +
                                    QString::fromLatin1(percentEncode(Table)) + u'/' +
                                    QString::fromLatin1(percentEncode(ID)));
        return true;
    } catch (const HttpError &e) {
        EMSG = QStringLiteral("Error encountered during Delete: ") + e.text();
        return false;
    }
}

bool TSalesForceAPI::GetRecord(const QString &Table, const QString &ID, QString &EMSG)
{
    EnsureToken();
    try {
        // Only the outcome is used; the record's body is discarded.
        AuthedGet(kApi + QStringLiteral("/sobjects/") + QString::fromLatin1(percentEncode(Table)) +
                  u'/' + QString::fromLatin1(percentEncode(ID)));
        return true;
    } catch (const HttpError &e) {
        EMSG = QStringLiteral("Error encountered during Get Record: ") + e.text();
        return false;
    }
}

// ---------------------------------------------------------------------------
// SOAP login and bulk jobs

bool TSalesForceAPI::SoapLogin(QString &EMSG)
{
    try {
        // The login address is checked before the envelope with the password is built and sent.
        requireSafeAddress(Environment, QStringLiteral("login address"));
        QByteArray body = xmlHead() + "\r\n";
        body += QByteArray("<env:Envelope xmlns:xsd=\"") + kXsdNs + "\"\r\n";
        body += QByteArray("xmlns:xsi=\"") + kXsiNs + "\"\r\n";
        body += QByteArray("xmlns:env=\"") + kEnvNs + "\">\r\n";
        body += "<env:Body>\r\n";
        body += QByteArray("<n1:login xmlns:n1=\"") + kPartnerNs + "\">\r\n";
        // The user name and password are XML-escaped, so characters such as & or < cannot break
        // the envelope.
        body += "<n1:username>" + xmlEscaped(Username).toUtf8() + "</n1:username>\r\n";
        body +=
            "<n1:password>" + xmlEscaped(Password + Security_Token).toUtf8() + "</n1:password>\r\n";
        body += "</n1:login>\r\n";
        body += "</env:Body>\r\n";
        body += "</env:Envelope>";
        const lv::http::Response r = FIdHttp.sendChecked(
            "POST", Environment + QStringLiteral("/services/Soap/u/31.0"),
            {{"Content-Type", "text/xml; charset=UTF-8"}, {"SOAPAction", "login"}}, body);
        // An answer without a session ends the previous one too.
        FsessionId.clear();
        FServerUrl.clear();
        // The session fields are cleared only after sendChecked succeeds. A failed send keeps the
        // previous session.
        const lv::xml::Document answer = lv::xml::parse(r.body, QStringLiteral("login answer"));
        xmlNode *envelope = lv::xml::rootElement(answer);
        xmlNode *result = lv::xml::childPath(envelope, {"Body", "loginResponse", "result"});
        xmlNode *sessionId = lv::xml::childElement(result, "sessionId");
        // Without a session id, the SOAP fault's text is used when present, else a generic
        // message. Either way the catch below returns false with EMSG set.
        if (!sessionId) {
            const QString fault =
                lv::xml::text(lv::xml::childPath(envelope, {"Body", "Fault", "faultstring"}));
            throw ESalesForceError(
                fault.isEmpty() ? QStringLiteral("The login answer holds no session id") : fault);
        }
        FsessionId = lv::xml::text(sessionId).trimmed();
        const QString server = lv::xml::text(lv::xml::childElement(result, "serverUrl"));
        // Only the instance name is kept. A serverUrl of another shape gives an empty or longer
        // text, which BulkEndpoint then rejects.
        FServerUrl = between(server, QStringLiteral("https://"), kServiceDomain);
        return true;
    } catch (const std::exception &e) {
        EMSG = QStringLiteral("Error encountered during SoapLogin: ") + QString::fromUtf8(e.what());
        return false;
    }
}

QString TSalesForceAPI::BulkEndpoint() const
{
    // The instance name becomes part of a host name: letters, digits, dots
    // and hyphens only, so the session id cannot be sent elsewhere.
    static const QRegularExpression hostPart(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$"));
    // An empty FServerUrl fails the pattern, which requires at least one character, so bulk calls
    // before a successful SoapLogin throw here.
    if (!hostPart.match(FServerUrl).hasMatch())
        throw ESalesForceError(QStringLiteral("No instance is known for bulk jobs: log in first"));
    return QStringLiteral("https://") + FServerUrl + kServiceDomain +
           QStringLiteral("/services/async/38.0/job");
}

lv::http::Response TSalesForceAPI::BulkPost(const QString &url, const QByteArray &contentType,
                                            const QByteArray &body)
{
    // The session id is checked for control characters on every post. sendChecked turns an error
    // status into an exception, which the callers' catch blocks turn into EMSG.
    return FIdHttp.sendChecked(
        "POST", url,
        {{"Content-Type", contentType},
         {"X-SFDC-Session", headerValue(FsessionId, QStringLiteral("session id"))}},
        body);
}

bool TSalesForceAPI::CreateJob(const QString &Table, const QString &Operation, QString &EMSG)
{
    // The batch lists are emptied before the request, even when creating the job then fails.
    FBatches.clear();
    FBatchesStatuses.clear();
    try {
        QByteArray body = xmlHead() + "\r\n";
        body += QByteArray("<jobInfo xmlns=\"") + kJobNs + "\">\r\n";
        body += "<operation>" + xmlEscaped(Operation).toUtf8() + "</operation>\r\n";
        body += "<object>" + xmlEscaped(Table).toUtf8() + "</object>\r\n";
        body += "<contentType>CSV</contentType>\r\n";
        body += "</jobInfo>";
        const lv::http::Response r =
            BulkPost(BulkEndpoint(), "application/xml; charset=UTF-8", body);
        // FJobID changes only when the answer holds an id.
        FJobID = answerId(r.body, QStringLiteral("job"));
        return true;
    } catch (const std::exception &e) {
        EMSG = QStringLiteral("Error encountered during CreateJob: ") + QString::fromUtf8(e.what());
        return false;
    }
}

bool TSalesForceAPI::AddBatch(const QByteArray &Csv, QString &EMSG)
{
    try {
        const lv::http::Response r =
            BulkPost(BulkEndpoint() + u'/' + QString::fromLatin1(percentEncode(FJobID)) +
                         QStringLiteral("/batch"),
                     "text/csv; charset=UTF-8", Csv);
        // The id and an empty status are appended together, so both lists keep the same length and
        // index.
        FBatches.append(answerId(r.body, QStringLiteral("batch")));
        FBatchesStatuses.append(QString());
        return true;
    } catch (const std::exception &e) {
        EMSG = QStringLiteral("Error encountered during AddBatch: ") + QString::fromUtf8(e.what());
        return false;
    }
}

bool TSalesForceAPI::CloseJob(QString &EMSG)
{
    try {
        QByteArray body = xmlHead() + "\r\n";
        body += QByteArray("<jobInfo xmlns=\"") + kJobNs + "\">\r\n";
        body += "<state>Closed</state>\r\n";
        body += "</jobInfo>";
        // The job address is the endpoint plus the encoded FJobID from CreateJob. The answer is
        // not read; success means only that no exception occurred.
        BulkPost(BulkEndpoint() + u'/' + QString::fromLatin1(percentEncode(FJobID)),
                 "application/xml; charset=UTF-8", body);
        return true;
    } catch (const std::exception &e) {
        EMSG =
            QStringLiteral("Error encountered during CloseBatch: ") + QString::fromUtf8(e.what());
        return false;
    }
}
