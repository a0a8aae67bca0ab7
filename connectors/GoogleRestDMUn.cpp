/*
 * Talks to Google's token endpoint and its Drive and Sheets APIs to list spreadsheets and the
 * titles of their sheets. TGoogleDM holds the client id, secret and refresh token, together with a
 * cached access token and its expiry; changing any credential drops the cached token. Each listing
 * puts one deadline on the shared HTTP client. AuthedGet then makes sure a token is held, renewing
 * it through RefreshAccess and TokenRequest when it is missing or near expiry, and sends the GET,
 * retrying once after a 401. Answers must be JSON objects, and every failure becomes an
 * EGoogleError; the free functions forward to a single instance.
 */
#include "GoogleRestDMUn.h"

#include "ServiceErrors.h"
#include <nlohmann/json.hpp>

#include <QSet>

using lv::http::HttpError;
using lv::http::percentEncode;

const char *const TGoogleDM::AuthEndpoint = "https://accounts.google.com/o/oauth2/v2/auth";
const char *const TGoogleDM::Scopes =
    "https://www.googleapis.com/auth/userinfo.profile "
    "https://www.googleapis.com/auth/userinfo.email "
    "https://www.googleapis.com/auth/gmail.send https://www.googleapis.com/auth/drive "
    "https://www.googleapis.com/auth/drive.file https://spreadsheets.google.com/feeds";
const char *const TGoogleDM::TokenEndpoint = "https://oauth2.googleapis.com/token";
const char *const TGoogleDM::DriveFilesEndpoint = "https://www.googleapis.com/drive/v3/files";
const char *const TGoogleDM::SheetsEndpoint = "https://sheets.googleapis.com/v4/spreadsheets/";

namespace {

// A token is renewed this long before Google says it expires, so it does
// not run out between the check and the request.
constexpr int kExpiryMarginSeconds = 60;

// Parsing with exceptions turned off yields a discarded value on bad JSON; anything that is not an
// object is rejected too, so callers can look up keys safely, and `what` names the request in the
// message.
nlohmann::json parseAnswer(const QByteArray &body, const QString &what)
{
    nlohmann::json doc = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        throw EGoogleError(
            QStringLiteral("Google sent an answer to %1 that is not a JSON object").arg(what));
    return doc;
}

// Numbers, nulls and other non-strings give an empty string instead of throwing, so a malformed
// field reads as empty.
QString text(const nlohmann::json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

} // namespace

// The OAuth-style error text is tried first and, when it is empty, the text of the body's "error"
// object; statusMessage then builds the final message from the status, the body and those words.
QString googleErrorMessage(long status, const QByteArray &body)
{
    const nlohmann::json doc = lv::connectors::errorJson(body);
    QString words = lv::connectors::oauthErrorText(doc);
    if (words.isEmpty())
        words = lv::connectors::errorObjectText(doc, "error");
    return lv::http::statusMessage(status, body, words);
}

// Every expiry check and every new expiry reads the time only through Clock, which defaults to the
// current UTC time.
TGoogleDM::TGoogleDM() : Clock([] { return QDateTime::currentDateTimeUtc(); }) {}

TGoogleDM::~TGoogleDM() = default;

// An empty token with an invalid expiry makes TestTokens fail, so the next EnsureAccess renews.
void TGoogleDM::DropAccess()
{
    FAccessToken.clear();
    FExpiry = {};
}

// A token issued for the old credentials is dropped only when the value really changes; setting
// the same value keeps it.
void TGoogleDM::setClient_ID(const QString &value)
{
    if (value != FClientId)
        DropAccess();
    FClientId = value;
}

void TGoogleDM::setClient_Secret(const QString &value)
{
    if (value != FClientSecret)
        DropAccess();
    FClientSecret = value;
}

void TGoogleDM::setRefreshToken(const QString &value)
{
    if (value != FRefreshToken)
        DropAccess();
    FRefreshToken = value;
}

// A valid token needs more than 60 seconds left: with an expiry of 12:00:00 and a clock of
// 11:59:30, 12:00:30 is not earlier, so this is false.
bool TGoogleDM::TestTokens() const
{
    return !FAccessToken.isEmpty() && FExpiry.isValid() &&
           Clock().addSecs(kExpiryMarginSeconds) < FExpiry;
}

// The old token is dropped first, so a failed renewal leaves none and the next call tries again;
// missing credentials throw before any request is sent.
void TGoogleDM::RefreshAccess()
{
    DropAccess();
    if (FClientId.isEmpty() || FClientSecret.isEmpty())
        throw EGoogleError(QStringLiteral("The Google connection has no client id or client "
                                          "secret"));
    if (FRefreshToken.isEmpty())
        throw EGoogleError(QStringLiteral("The Google connection has no refresh token: grant "
                                          "the program access to the account first"));
    TokenRequest(
        lv::http::formEncode({{QStringLiteral("client_id"), FClientId},
                              {QStringLiteral("client_secret"), FClientSecret},
                              {QStringLiteral("refresh_token"), FRefreshToken},
                              {QStringLiteral("grant_type"), QStringLiteral("refresh_token")}}),
        QStringLiteral("renew the access token"));
}

void TGoogleDM::TokenRequest(const QByteArray &form, const QString &what)
{
    lv::http::Response r;
    try {
        r = FHttp.sendChecked(
            "POST", QString::fromLatin1(TokenEndpoint),
            {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}},
            form);
    } catch (const HttpError &e) {
        // Transport and status failures from sendChecked arrive here and are reported with `what`
        // and the client's text.
        throw EGoogleError(QStringLiteral("Google refused to %1: ").arg(what) + e.text());
    }
    const nlohmann::json doc = parseAnswer(r.body, QStringLiteral("the token request"));
    const QString token = doc.contains("access_token") ? text(doc["access_token"]) : QString();
    if (token.isEmpty())
        throw EGoogleError(QStringLiteral("Google's token answer holds no access token"));
    // Any character at or below space, or at or above DEL, such as a newline or an accented
    // letter, rejects the token, since it is sent as Latin-1 in a header.
    for (QChar ch : token)
        if (ch.unicode() <= 0x20 || ch.unicode() >= 0x7f)
            throw EGoogleError(QStringLiteral("Google sent an access token that cannot be used"));
    // Without a lifetime the token is used for this request only.
    qint64 lifetime = 0;
    // When expires_in is missing or not an integer, the lifetime stays 0, FExpiry is set to now,
    // and the next TestTokens fails.
    if (doc.contains("expires_in") && doc["expires_in"].is_number_integer())
        lifetime = doc["expires_in"].get<qint64>();
    // A new refresh token replaces the stored one only when it is not empty.
    if (doc.contains("refresh_token") && !text(doc["refresh_token"]).isEmpty())
        FRefreshToken = text(doc["refresh_token"]);
    FAccessToken = token;
    // With expires_in 3599 at 10:00:00 the expiry is 10:59:59, and TestTokens holds until just
    // before 10:58:59.
    FExpiry = Clock().addSecs(lifetime);
}

void TGoogleDM::EnsureAccess()
{
    if (!TestTokens())
        RefreshAccess();
}

// Any status under 400 returns the body; a 401 on the first attempt renews the token and repeats
// the request, while a second 401 or any other status of 400 or more throws with
// googleErrorMessage.
QByteArray TGoogleDM::AuthedGet(const QString &url, const QString &what)
{
    EnsureAccess();
    for (int attempt = 0;; ++attempt) {
        lv::http::Response r;
        try {
            r = FHttp.send("GET", url,
                           {{"Authorization", "Bearer " + FAccessToken.toLatin1()},
                            {"Accept", "application/json"}});
        } catch (const HttpError &e) {
            throw EGoogleError(
                QStringLiteral("Could not reach Google for %1: %2").arg(what, e.text()));
        }
        // A token revoked or expired early: renew it once and try again.
        if (r.status == 401 && attempt == 0) {
            RefreshAccess();
            continue;
        }
        if (r.status >= 400)
            throw EGoogleError(QStringLiteral("Google refused %1: %2")
                                   .arg(what, googleErrorMessage(r.status, r.body)));
        return r.body;
    }
}

void TGoogleDM::ListSpreadsheets(StringArray &Result)
{
    // Renewing the token and every page: all within one time-out.
    const lv::http::HttpClient::Deadline deadline(FHttp);
    const QString what = QStringLiteral("the spreadsheet list");
    const QString base =
        QString::fromLatin1(DriveFilesEndpoint) + QStringLiteral("?q=") +
        QString::fromLatin1(percentEncode(QStringLiteral(
            "mimeType='application/vnd.google-apps.spreadsheet' and trashed=false"))) +
        QStringLiteral("&fields=") +
        QString::fromLatin1(percentEncode(QStringLiteral("nextPageToken,files(id,name)"))) +
        QStringLiteral("&pageSize=1000");
    // Entries are collected here and appended to Result only after every page succeeds, so a
    // failure leaves Result unchanged.
    StringArray found;
    QSet<QString> seenPages;
    QString pageToken;
    do {
        QString url = base;
        if (!pageToken.isEmpty())
            url += QStringLiteral("&pageToken=") + QString::fromLatin1(percentEncode(pageToken));
        const nlohmann::json doc = parseAnswer(AuthedGet(url, what), what);
        if (doc.contains("files")) {
            if (!doc["files"].is_array())
                throw EGoogleError(QStringLiteral("Google's spreadsheet list is not a list"));
            for (const auto &file : doc["files"]) {
                if (!file.is_object())
                    continue;
                // Each entry reads "name=id"; a missing or non-string field gives an empty side,
                // e.g. "Budget=" for a file with no id.
                found << (file.contains("name") ? text(file["name"]) : QString()) +
                             QLatin1Char('=') +
                             (file.contains("id") ? text(file["id"]) : QString());
            }
        }
        pageToken = doc.contains("nextPageToken") ? text(doc["nextPageToken"]) : QString();
        // A page token met twice would read the same pages for ever.
        if (!pageToken.isEmpty() && seenPages.contains(pageToken))
            throw EGoogleError(QStringLiteral("Google sent the same page of spreadsheets twice"));
        // On the last page an empty token is inserted, and the loop then ends.
        seenPages.insert(pageToken);
    } while (!pageToken.isEmpty());
    Result << found;
}

// An empty id throws before any request is sent; only sheets whose properties hold a title are
// kept, and the titles reach Result only after the whole answer is checked.
void TGoogleDM::ListSheetTitles(const QString &SpreadsheetId, StringArray &Result)
{
    if (SpreadsheetId.isEmpty())
        throw EGoogleError(QStringLiteral("No spreadsheet is chosen for the Google Sheets "
                                          "connection"));
    const QString what = QStringLiteral("the sheets of spreadsheet \"%1\"").arg(SpreadsheetId);
    // Renewing the token and the request: all within one time-out.
    const lv::http::HttpClient::Deadline deadline(FHttp);
    const QString url =
        QString::fromLatin1(SheetsEndpoint) + QString::fromLatin1(percentEncode(SpreadsheetId)) +
        QStringLiteral("?fields=") +
        QString::fromLatin1(percentEncode(QStringLiteral("sheets.properties.title")));
    const nlohmann::json doc = parseAnswer(AuthedGet(url, what), what);
    StringArray titles;
    if (doc.contains("sheets")) {
        if (!doc["sheets"].is_array())
            throw EGoogleError(QStringLiteral("Google's sheet list is not a list"));
        for (const auto &sheet : doc["sheets"]) {
            if (sheet.is_object() && sheet.contains("properties") &&
                sheet["properties"].is_object() && sheet["properties"].contains("title"))
                titles << text(sheet["properties"]["title"]);
        }
    }
    Result << titles;
}

TGoogleDM &GoogleDM()
{
    // Created on the first call and shared by every later caller, cached token included.
    static TGoogleDM instance;
    return instance;
}

void ListSpreadsheets(StringArray &Result)
{
    GoogleDM().ListSpreadsheets(Result);
}

void ListSheetTitles(const QString &SpreadsheetId, StringArray &Result)
{
    GoogleDM().ListSheetTitles(SpreadsheetId, Result);
}
