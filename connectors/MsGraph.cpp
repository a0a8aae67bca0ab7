/*
 * Talks to Microsoft Graph's mail interface for one mailbox, using an application token from the
 * client-credentials grant. EnsureToken takes the cached token record, gets a new token from the
 * identity service when the cached one is missing or close to its end, and writes it back. Every
 * call to the Graph goes through Request, which gets a token first, sends it as a bearer header
 * and checks the status against the one expected. Folder lookups walk the folder tree page by page
 * and turn a folder's path name into its id, and the message calls build on those ids. Failures
 * are kept in FLastError and most methods answer false, while failed token requests and
 * PerformAction throw EMsGraphError.
 */
#include "MsGraph.h"

#include "ServiceErrors.h"
#include "http/HttpClient.h"

#include <QSet>
#include <QUrl>

#include <nlohmann/json.hpp>

using lv::http::percentEncode;
using lv::mail::TIdMessage;
using json = nlohmann::json;

namespace {

// A token is renewed this long before its stated end, so a request never
// goes out with a token that ends on the way.
constexpr double kRenewBeforeDays = 60.0 / 86400.0;
// Folder trees deeper than this are refused rather than walked forever.
constexpr int kMaxFolderDepth = 64;

// Percent-encodes a value through percentEncode for use inside an address; every account, tenant,
// folder id and message id passes through here before it joins a URL.
QString enc(const QString &value)
{
    return QString::fromLatin1(percentEncode(value));
}

// Parses with exceptions off, so text that is not JSON gives a discarded value. That value, and
// any JSON that is not an object (an array such as [1], say), becomes null, which is the one case
// callers test for.
json parseObject(const QByteArray &body)
{
    json doc = json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    return doc.is_object() ? doc : json();
}

// A string comes back as it is and null as empty text; any other value comes back as its compact
// JSON, so true becomes "true" and 42 becomes "42". Callers compare isRead with "true" and "false"
// for this reason.
QString text(const json &value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_null())
        return {};
    return QString::fromStdString(value.dump());
}

// A whole number in a JSON number or text; -1 when it is neither.
long long wholeNumber(const json &value)
{
    if (value.is_number_integer())
        return value.get<long long>();
    // A fraction is cut toward zero: 3.9 gives 3.
    if (value.is_number_float())
        return (long long)value.get<double>();
    if (value.is_string()) {
        // The text is trimmed first, so " 12 " gives 12, while "12a" fails and gives -1.
        bool ok = false;
        const long long n =
            QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? n : -1;
    }
    return -1;
}

} // namespace

// Prefers the text oauthErrorText finds and falls back to the body's "error" object when that is
// empty; statusMessage then joins these words with the status and the body.
QString msGraphErrorMessage(long status, const QByteArray &body)
{
    const nlohmann::json doc = lv::connectors::errorJson(body);
    QString words = lv::connectors::oauthErrorText(doc);
    if (words.isEmpty())
        words = lv::connectors::errorObjectText(doc, "error");
    return lv::http::statusMessage(status, body, words);
}

// The token's end starts at the present moment, so no token is yet counted as valid.
TMsGraph::TMsGraph(void *) : FAccessTokenExpiry(lv::msgraph::Now()) {}

// Asks for a reconnect only when a setting really changes; writing the same value again keeps the
// current token.
void TMsGraph::SetSetting(QString &Field, const QString &Value)
{
    if (Field != Value)
        FReconnectRequired = true;
    Field = Value;
}

void TMsGraph::SetClientId(const QString &Value)
{
    SetSetting(FClientId, Value);
}

void TMsGraph::SetClientSecret(const QString &Value)
{
    SetSetting(FClientSecret, Value);
}

void TMsGraph::SetTenant(const QString &Value)
{
    SetSetting(FTenant, Value);
}

void TMsGraph::SetClientAccount(const QString &Value)
{
    SetSetting(FClientAccount, Value);
}

// Each mailbox address has the form GraphRoot/v1.0/users/<encoded account><Path>; Path is appended
// unencoded, so it brings its own leading slash and any query.
QString TMsGraph::BuildGraphUrl(const QString &Path) const
{
    return GraphRoot + QStringLiteral("/v1.0/users/") + enc(FClientAccount) + Path;
}

// For tenant T this gives IdentityRoot/T/oauth2/v2.0/token.
QString TMsGraph::TokenEndpoint() const
{
    return IdentityRoot + QStringLiteral("/") + enc(FTenant) + QStringLiteral("/oauth2/v2.0/token");
}

// Lets through https addresses that have a host, and plain http only to a host that isLoopbackHost
// accepts; anything else, an invalid address included, throws EMsGraphError before a secret or
// token is sent.
void TMsGraph::CheckRoot(const QString &Root) const
{
    const QUrl url(Root);
    if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty())
        return;
    if (url.isValid() && url.scheme() == QLatin1String("http")) {
        const QString host = url.host();
        if (lv::http::isLoopbackHost(host))
            return;
    }
    throw EMsGraphError(
        QStringLiteral("The Microsoft Graph address \"%1\" is not an https address.").arg(Root));
}

void TMsGraph::WriteLog(const QString &Caption, const QString &Text)
{
    if (onWriteToLog)
        onWriteToLog(Caption, Text);
}

// Answers true with a token that has more than a minute left. It answers false only when the
// tenant, client id or secret is empty, and it throws EMsGraphError when the token request fails,
// so callers must be ready for both.
bool TMsGraph::EnsureToken()
{
    if (FReconnectRequired)
        Faccess_token.clear();
    TMsGraphCacheRecord entry = FindOrAddToken(FClientId, FClientSecret, FTenant, FClientAccount);
    Faccess_token = entry.AccessToken;
    FAccessTokenExpiry = entry.AccessTokenExpiry;
    // Times are counted in days, since both the margin and expires_in are divided by 86400, so a
    // cached token is used only while more than 60 seconds of it remain.
    if (!Faccess_token.isEmpty() && lv::msgraph::Now() + kRenewBeforeDays < FAccessTokenExpiry) {
        FReconnectRequired = false;
        return true;
    }

    FLastError.clear();
    // Both roots are checked before the secret goes out in the form and before the scope names
    // GraphRoot.
    CheckRoot(IdentityRoot);
    CheckRoot(GraphRoot);
    if (FTenant.isEmpty() || FClientId.isEmpty() || FClientSecret.isEmpty()) {
        FReconnectRequired = true;
        FLastError = QStringLiteral(
            "A token needs the tenant, the client id and the client secret of the application.");
        return false;
    }
    // The scope is GraphRoot + "/.default", which asks for the permissions granted to the
    // application on that root.
    const QByteArray form = lv::http::formEncode({
        {QStringLiteral("grant_type"), QStringLiteral("client_credentials")},
        {QStringLiteral("scope"), GraphRoot + QStringLiteral("/.default")},
        {QStringLiteral("client_id"), FClientId},
        {QStringLiteral("client_secret"), FClientSecret},
    });
    lv::http::Response reply;
    try {
        reply = FHttp.send(
            "POST", TokenEndpoint(),
            {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}},
            form);
    } catch (const lv::http::HttpError &e) {
        FLastError = e.text();
        FReconnectRequired = true;
        throw EMsGraphError(FLastError);
    }
    if (reply.status != 200) {
        FLastError = msGraphErrorMessage(reply.status, reply.body);
        FReconnectRequired = true;
        throw EMsGraphError(FLastError);
    }

    // An answer without a token is a refusal, whatever its status: the old
    // token must not go out again as if it were renewed.
    const json doc = parseObject(reply.body);
    Faccess_token.clear();
    if (doc.contains("access_token") && doc["access_token"].is_string())
        Faccess_token = text(doc["access_token"]);
    if (Faccess_token.isEmpty()) {
        FLastError = QStringLiteral("The token service's answer holds no access token: ") +
                     msGraphErrorMessage(reply.status, reply.body);
        FReconnectRequired = true;
        throw EMsGraphError(FLastError);
    }
    // An expires_in of 3600 gives an end of Now + 3600/86400, about Now + 0.0417 days; a value
    // that is not a whole number gives 0. Without the field, the end read from the cache stays as
    // it was.
    if (doc.contains("expires_in")) {
        const long long seconds = wholeNumber(doc["expires_in"]);
        FAccessTokenExpiry = seconds >= 0 ? lv::msgraph::Now() + double(seconds) / 86400.0 : 0;
    }
    entry.AccessToken = Faccess_token;
    entry.AccessTokenExpiry = FAccessTokenExpiry;
    // The new token goes back into the cache record, so later calls with the same settings can
    // reuse it.
    UpdateToken(entry);
    FReconnectRequired = false;
    return true;
}

// Answers whether a token can be had, through EnsureToken; a failed token request comes out as an
// EMsGraphError, not as false.
bool TMsGraph::CheckConnection()
{
    Faccess_token.clear();
    return EnsureToken();
}

// Out is reset first, so a failed call never leaves an old answer in it. ok needs the exact
// Expected status, so a 200 where 204 is expected counts as a failure. A transport error gives
// false with its text; an error status keeps the status and body in Out and the built message in
// FLastError.
bool TMsGraph::Request(const QByteArray &Method, const QString &Url, const QByteArray &Body,
                       const QByteArray &ContentType, long Expected, Reply &Out)
{
    Out = Reply();
    if (!EnsureToken())
        return false;
    FLastError.clear();
    // GraphRoot is checked here as well because EnsureToken returns a cached token before reaching
    // its own checks.
    CheckRoot(GraphRoot);
    lv::http::HeaderList headers{{"Authorization", "Bearer " + Faccess_token.toUtf8()}};
    if (!ContentType.isEmpty())
        headers.append({"Content-Type", ContentType});
    try {
        const lv::http::Response r = FHttp.send(Method, Url, headers, Body);
        Out.status = r.status;
        Out.body = r.body;
    } catch (const lv::http::HttpError &e) {
        FLastError = e.text();
        return false;
    }
    Out.ok = Out.status == Expected;
    if (!Out.ok)
        FLastError = msGraphErrorMessage(Out.status, Out.body);
    return Out.ok;
}

// Lists one level of folders and follows its next-page links. A folder with a childFolderCount
// above 0 is walked right after it is appended, with Depth + 1, so a parent always comes before
// its children. Names are paths, so a child "B" of "A" is "A/B", and Ids grows in step with Names.
// The set of followed links belongs to this level only.
bool TMsGraph::ListFolders(const QString &Url, const QString &Prefix, StringArray &Ids,
                           StringArray &Names, int Depth)
{
    if (Depth > kMaxFolderDepth) {
        FLastError = QStringLiteral("The mailbox's folders nest deeper than %1 levels.")
                         .arg(kMaxFolderDepth);
        return false;
    }
    QString url = Url;
    QSet<QString> followed;
    while (!url.isEmpty()) {
        // A service that sends a page's own address again would be asked
        // for ever.
        if (followed.contains(url)) {
            FLastError = QStringLiteral("Microsoft Graph sent a next-page link that was already "
                                        "followed; the folder list was not completed.");
            return false;
        }
        followed.insert(url);
        Reply reply;
        if (!Request("GET", url, {}, {}, 200, reply))
            return false;
        const json doc = parseObject(reply.body);
        // An unreadable page ends a child level with success and keeps what was listed; only at
        // the top level, where Prefix is empty, is it an error.
        if (doc.is_null()) {
            if (!Prefix.isEmpty())
                return true;
            FLastError = QStringLiteral("The folder list from Microsoft Graph could not be read.");
            return false;
        }
        if (doc.contains("value") && doc["value"].is_array()) {
            for (const json &folder : doc["value"]) {
                if (!folder.is_object())
                    continue;
                const QString display = text(folder.value("displayName", json()));
                const QString name = Prefix.isEmpty() ? display : Prefix + u'/' + display;
                const QString id = text(folder.value("id", json()));
                Names.append(name);
                Ids.append(id);
                // A missing or unreadable count gives -1, so such a folder is not walked.
                if (wholeNumber(folder.value("childFolderCount", json())) > 0 &&
                    !GetChildFolders(name, id, Names, Ids, Depth + 1))
                    return false;
            }
        }
        // url is cleared first, so a page without a next link ends the loop.
        url.clear();
        if (doc.contains("@odata.nextLink")) {
            url = text(doc["@odata.nextLink"]);
            // The token goes only to the service it was issued for.
            if (!url.startsWith(GraphRoot + u'/')) {
                FLastError = QStringLiteral("Microsoft Graph sent a next-page link to another "
                                            "address (%1); it was not followed.")
                                 .arg(QUrl(url).host());
                return false;
            }
        }
    }
    return true;
}

// Starts at depth 0 with no prefix, so top-level names are bare display names.
bool TMsGraph::GetFolders(StringArray &Ids, StringArray &Names)
{
    // The token, every page and every level of child folders: all within one
    // time-out.
    const lv::http::HttpClient::Deadline deadline(FHttp);
    return ListFolders(BuildGraphUrl(QStringLiteral("/mailFolders?$top=250")), QString(), Ids,
                       Names, 0);
}

// This method takes Names before Ids but hands them to ListFolders as Ids, Names, which is
// ListFolders' own order.
bool TMsGraph::GetChildFolders(const QString &ParentName, const QString &ParentId,
                               StringArray &Names, StringArray &Ids, int Depth)
{
    if (!EnsureToken())
        return false;
    return ListFolders(BuildGraphUrl(QStringLiteral("/mailFolders/") + enc(ParentId) +
                                     QStringLiteral("/childFolders?$top=250")),
                       ParentName, Ids, Names, Depth);
}

// Folder must be the full path that ListFolders builds, such as "Inbox/Reports", and the first
// match wins. Each lookup lists the whole tree again.
bool TMsGraph::GetFolderID(const QString &Folder, QString &FolderID)
{
    FLastError.clear();
    StringArray ids, names;
    if (!GetFolders(ids, names))
        return false;
    const qsizetype at = names.indexOf(Folder);
    if (at < 0) {
        FLastError = QStringLiteral("The mailbox has no folder \"%1\".").arg(Folder);
        return false;
    }
    FolderID = ids.at(at);
    return true;
}

// Answers false on a failed request, an unreadable body or a missing key, and leaves Value
// unchanged in each of those cases.
bool TMsGraph::GetFolderValue(const QString &FolderID, const char *Key, QString &Value)
{
    Reply reply;
    if (!Request("GET", BuildGraphUrl(QStringLiteral("/mailFolders/") + enc(FolderID)), {}, {}, 200,
                 reply))
        return false;
    const json doc = parseObject(reply.body);
    if (doc.is_null() || !doc.contains(Key))
        return false;
    Value = text(doc[Key]);
    return true;
}

bool TMsGraph::GetFolderName(const QString &FolderID, QString &FolderName)
{
    return GetFolderValue(FolderID, "displayName", FolderName);
}

// The field arrives through text, so the number 42 reads as "42" and converts; Count changes only
// when the conversion succeeds.
bool TMsGraph::GetFolderCount(const QString &FolderID, const char *Key, int &Count)
{
    QString value;
    if (!GetFolderValue(FolderID, Key, value))
        return false;
    bool ok = false;
    const int n = value.toInt(&ok);
    if (ok)
        Count = n;
    return ok;
}

bool TMsGraph::GetMessagesCount(const QString &FolderID, int &Count)
{
    return GetFolderCount(FolderID, "totalItemCount", Count);
}

bool TMsGraph::GetNewMessagesCount(const QString &FolderID, int &Count)
{
    return GetFolderCount(FolderID, "unreadItemCount", Count);
}

// Reads the folder's total, then fetches pages of 10 with $skip at page*10 for pages 0 to
// count/10. For 25 messages that is pages 0, 1 and 2, skipping 0, 10 and 20. An unreadable page is
// passed over rather than treated as an error.
bool TMsGraph::GetIDs(const QString &Folder, StringArray &IDs, int DownloadType)
{
    if (DownloadType < dtAll || DownloadType > dtUnread) {
        FLastError = QStringLiteral("Unknown message list type %1.").arg(DownloadType);
        return false;
    }
    QString folderId;
    int count = 0;
    if (!EnsureToken() || !GetFolderID(Folder, folderId) || !GetMessagesCount(folderId, count))
        return false;
    for (int page = 0; page <= count / 10; ++page) {
        Reply reply;
        if (!Request("GET",
                     BuildGraphUrl(QStringLiteral("/mailFolders/") + enc(folderId) +
                                   QStringLiteral("/messages?$select=id,isRead&$top=10&$skip=") +
                                   QString::number(page * 10)),
                     {}, {}, 200, reply))
            return false;
        const json doc = parseObject(reply.body);
        if (doc.is_null() || !doc.contains("value") || !doc["value"].is_array())
            continue;
        for (const json &m : doc["value"]) {
            if (!m.is_object())
                continue;
            const QString isRead = text(m.value("isRead", json()));
            if (DownloadType == dtAll ||
                (DownloadType == dtRead && isRead == QLatin1String("true")) ||
                (DownloadType == dtUnread && isRead == QLatin1String("false")))
                IDs.append(text(m.value("id", json())));
        }
    }
    return true;
}

// Message addresses run through the mailbox path: .../users/<account>/messages/<encoded id><Tail>.
QString TMsGraph::MessageUrl(const QString &MessageID, const QString &Tail) const
{
    return BuildGraphUrl(QStringLiteral("/messages/") + enc(MessageID) + Tail);
}

bool TMsGraph::GetMessageText(const QString &MessageID, Reply &Out)
{
    return Request("GET", MessageUrl(MessageID, QStringLiteral("/$value")), {}, {}, 200, Out);
}

// Sets Flags to mfSeen, replacing any other flags, only when isRead is true; otherwise Flags stays
// as it was. An unreadable body still answers true.
bool TMsGraph::GetIsRead(const QString &MessageID, TIdMessage &Msg)
{
    Reply reply;
    if (!Request("GET", MessageUrl(MessageID, QStringLiteral("?$select=isRead")), {}, {}, 200,
                 reply))
        return false;
    const json doc = parseObject(reply.body);
    if (!doc.is_null() && text(doc.value("isRead", json())) == QLatin1String("true"))
        Msg.Flags = lv::mail::mfSeen;
    return true;
}

// Fetches the raw MIME text from /$value, then makes a second request for the read state.
bool TMsGraph::GetMessage(const QString &MessageID, TIdMessage &Msg)
{
    Reply reply;
    if (!GetMessageText(MessageID, reply))
        return false;
    Msg.LoadFromText(reply.body);
    return GetIsRead(MessageID, Msg);
}

// Gives empty text when EnsureToken answers false, but throws when the message request fails; the
// body is read as UTF-8.
QString TMsGraph::RetriveMessage(const QString &MessageID)
{
    if (!EnsureToken())
        return {};
    Reply reply;
    if (!GetMessageText(MessageID, reply))
        throw EMsGraphError(FLastError);
    return QString::fromUtf8(reply.body);
}

// Patches the message with {"isRead":true}; the service must answer 200.
bool TMsGraph::MarkMessageAsRead(const QString &MessageID)
{
    Reply reply;
    return Request("PATCH", MessageUrl(MessageID),
                   QByteArray::fromStdString(json{{"isRead", true}}.dump()), "application/json",
                   200, reply);
}

// A delete must answer 204 No Content; any other status counts as a failure.
bool TMsGraph::DeleteMessage(const QString &MessageID)
{
    Reply reply;
    return Request("DELETE", MessageUrl(MessageID), {}, {}, 204, reply);
}

// Folder is a path name that GetFolderID turns into an id, and a successful move answers 201.
bool TMsGraph::MoveMessage(const QString &MessageID, const QString &Folder)
{
    QString folderId;
    if (!EnsureToken() || !GetFolderID(Folder, folderId))
        return false;
    Reply reply;
    return Request(
        "POST", MessageUrl(MessageID, QStringLiteral("/move")),
        QByteArray::fromStdString(json{{"destinationId", folderId.toStdString()}}.dump()),
        "application/json", 201, reply);
}

bool TMsGraph::SendOne(const TIdMessage &Msg)
{
    // The MIME text is 7-bit ASCII (non-ASCII parts are encoded inside it),
    // so it reads the same in every 8-bit code page.
    Reply reply;
    // The base64 text of the MIME message is posted as text/plain, and the service must answer
    // 202.
    return Request("POST", BuildGraphUrl(QStringLiteral("/sendMail")), Msg.SaveToText().toBase64(),
                   "text/plain", 202, reply);
}

// Sends one copy to Recipients, then one copy for each Bcc address with that address as the only
// recipient, so no Bcc address shows in another copy. The message is left changed: BccList ends
// empty and Recipients holds the last Bcc address, if there was one. A failure stops the rest, and
// copies already sent stay sent.
bool TMsGraph::SendMessage(TIdMessage &Msg)
{
    if (Msg.Recipients.isEmpty() && Msg.BccList.isEmpty()) {
        FLastError = QStringLiteral("No Recipients were specified");
        return false;
    }
    if (!EnsureToken())
        return false;
    const QStringList bcc = Msg.BccList;
    Msg.BccList.clear();
    if (!Msg.Recipients.isEmpty() && !SendOne(Msg))
        return false;
    for (const QString &address : bcc) {
        Msg.Recipients = QStringList{address};
        if (!SendOne(Msg))
            return false;
    }
    return true;
}

// Action 0 deletes the message, 1 moves it to FolderToMoveTo, and 2 marks it read; any other value
// does nothing. A failure throws EMsGraphError with FLastError, and each success is logged.
void TMsGraph::PerformAction(const QString &MessageID, const QString &FolderToMoveTo, int Action)
{
    switch (Action) {
    case 0:
        if (!DeleteMessage(MessageID))
            throw EMsGraphError(FLastError);
        WriteLog(QStringLiteral("Information"), QStringLiteral("Message deleted"));
        break;
    case 1: {
        if (!MoveMessage(MessageID, FolderToMoveTo))
            throw EMsGraphError(FLastError);
        // A name the service gave is logged as its JSON text (in double
        // quotes); one it could not resolve as given.
        QString name;
        if (GetFolderName(FolderToMoveTo, name))
            name = QString::fromStdString(json(name.toStdString()).dump());
        else
            name = FolderToMoveTo;
        WriteLog(QStringLiteral("Information"), QStringLiteral("Message moved to ") + name);
        break;
    }
    case 2:
        if (!MarkMessageAsRead(MessageID))
            throw EMsGraphError(FLastError);
        WriteLog(QStringLiteral("Information"), QStringLiteral("Message Marked As Read"));
        break;
    default:
        break;
    }
}
