// The Google Sheets data module: the spreadsheets that an account can reach
// (Drive API v3) and the sheet titles of one spreadsheet (Sheets API v4),
// behind OAuth 2 access tokens renewed from the connection's refresh token.
//
// The client secret, the refresh token and the access token are kept in
// memory only: they are never written to a file, a message or a log, and are
// sent only to Google's https endpoints with verified certificates.
#pragma once

#include "VelTypes.h"
#include "http/HttpClient.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <stdexcept>

class EGoogleError : public std::runtime_error {
public:
    explicit EGoogleError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The message for an error answer of the service: the status and the
// service's own words. Google's APIs and its token service.
QString googleErrorMessage(long status, const QByteArray &body);

class TGoogleDM {
public:
    TGoogleDM();
    ~TGoogleDM();
    TGoogleDM(const TGoogleDM &) = delete;
    TGoogleDM &operator=(const TGoogleDM &) = delete;

    // Credentials; setting any of them drops the access token held so far,
    // so a token never outlives the account it was issued for.
    QString Client_ID() const { return FClientId; }
    void setClient_ID(const QString &value);
    QString Client_Secret() const { return FClientSecret; }
    void setClient_Secret(const QString &value);
    QString RefreshToken() const { return FRefreshToken; }
    void setRefreshToken(const QString &value);

    // Interactive authorization: opens Google's consent page in the user's
    // browser (through OpenAddress) and waits for its redirect on a listener
    // on 127.0.0.1:CallBackPort. The code that comes back (checked against a
    // one-time state, bound to a PKCE verifier) is exchanged for a refresh
    // token and an access token. Throws EGoogleError.
    void GrantAccess();
    std::function<void(const QString &address)> OpenAddress;
    // 0 lets the system choose a free port.
    quint16 CallBackPort = 8889;
    int AuthTimeoutSeconds = 300;

    // Keeps the access token usable: renews it from the refresh token when
    // there is none or it is about to expire. Throws EGoogleError.
    void EnsureAccess();
    // Appends one "name=id" item per spreadsheet, following every page.
    void ListSpreadsheets(StringArray &Result);
    // Appends the titles of the spreadsheet's sheets, in sheet order.
    void ListSheetTitles(const QString &SpreadsheetId, StringArray &Result);

    // Token state, for the caller's checks.
    bool TestTokens() const;
    void RefreshAccess();
    QDateTime TokenExpiry() const { return FExpiry; }

    // The clock behind the token's expiry; tests replace it.
    std::function<QDateTime()> Clock;

    // The transport, for its trust and routing settings.
    lv::http::HttpClient &HttpClient() { return FHttp; }

    static const char *const AuthEndpoint;
    static const char *const Scopes;
    static const char *const TokenEndpoint;
    static const char *const DriveFilesEndpoint;
    static const char *const SheetsEndpoint;

private:
    void DropAccess();
    // Posts a form to the token endpoint and takes the access token (and a
    // refresh token, when one comes) from the answer.
    void TokenRequest(const QByteArray &form, const QString &what);
    // A GET with the access token; one 401 answer renews the token and
    // tries once more.
    QByteArray AuthedGet(const QString &url, const QString &what);

    lv::http::HttpClient FHttp{&googleErrorMessage};
    QString FClientId;
    QString FClientSecret;
    QString FRefreshToken;
    QString FAccessToken;
    QDateTime FExpiry;
};

// The module's one instance, made on first use and kept until exit.
TGoogleDM &GoogleDM();
// The unit's routines over that instance.
void ListSpreadsheets(StringArray &Result);
void ListSheetTitles(const QString &SpreadsheetId, StringArray &Result);
