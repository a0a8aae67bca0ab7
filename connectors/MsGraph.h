// One user's mailbox through Microsoft Graph (v1.0), with an application
// token of the client-credentials grant shared through the token cache.
// Every value put into a request URL is percent-encoded, and JSON bodies are
// written by a JSON writer. The client secret and the token never reach the
// log event, an error text or a file.
#pragma once

#include "MsGraphCache.h"
#include "VelTypes.h"
#include "http/HttpClient.h"
#include "mail/IdMessage.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>

class EMsGraphError : public std::runtime_error {
public:
    explicit EMsGraphError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The message for an error answer of the service: the status and the
// service's own words. The mail service and its token service.
QString msGraphErrorMessage(long status, const QByteArray &body);

class TMsGraph {
public:
    // Message id lists of GetIDs.
    enum TDownloadType { dtAll = 0, dtRead = 1, dtUnread = 2 };

    explicit TMsGraph(void *Owner = nullptr);
    TMsGraph(const TMsGraph &) = delete;
    TMsGraph &operator=(const TMsGraph &) = delete;

    const QString &ClientId() const { return FClientId; }
    void SetClientId(const QString &Value);
    const QString &ClientSecret() const { return FClientSecret; }
    void SetClientSecret(const QString &Value);
    const QString &Tenant() const { return FTenant; }
    void SetTenant(const QString &Value);
    const QString &ClientAccount() const { return FClientAccount; }
    void SetClientAccount(const QString &Value);
    TDateTime AccessTokenExpiry() const { return FAccessTokenExpiry; }
    const QString &LastError() const { return FLastError; }
    TOnSetVariable onWriteToLog;

    // The service roots, without a trailing "/". Plain http is accepted for
    // a loopback host only, so the secret and the token always travel over
    // verified TLS.
    QString GraphRoot = QStringLiteral("https://graph.microsoft.com");
    QString IdentityRoot = QStringLiteral("https://login.microsoftonline.com");

    bool CheckConnection();
    bool GetFolders(StringArray &Ids, StringArray &Names);
    bool GetFolderID(const QString &Folder, QString &FolderID);
    bool GetFolderName(const QString &FolderID, QString &FolderName);
    bool GetMessagesCount(const QString &FolderID, int &Count);
    bool GetNewMessagesCount(const QString &FolderID, int &Count);
    bool GetIDs(const QString &Folder, StringArray &IDs, int DownloadType);
    bool GetIsRead(const QString &MessageID, lv::mail::TIdMessage &Msg);
    bool GetMessage(const QString &MessageID, lv::mail::TIdMessage &Msg);
    QString RetriveMessage(const QString &MessageID);
    bool MarkMessageAsRead(const QString &MessageID);
    bool DeleteMessage(const QString &MessageID);
    bool MoveMessage(const QString &MessageID, const QString &Folder);
    bool SendMessage(lv::mail::TIdMessage &Msg);
    // 0 deletes, 1 moves to the named folder, 2 marks as read; throws
    // EMsGraphError on failure.
    void PerformAction(const QString &MessageID, const QString &FolderToMoveTo, int Action);

    // The transport of every request, for its trust and time-out settings.
    lv::http::HttpClient &HttpClient() { return FHttp; }

    // The request URL of a path below the mailbox user.
    QString BuildGraphUrl(const QString &Path) const;
    QString TokenEndpoint() const;

private:
    struct Reply {
        bool ok = false; // the expected status came
        long status = 0;
        QByteArray body;
    };

    bool EnsureToken();
    // One Graph request; false when no token is available (LastError as
    // EnsureToken left it). Otherwise the reply, LastError being set to a
    // clear text of the error when the status was not the expected one.
    bool Request(const QByteArray &Method, const QString &Url, const QByteArray &Body,
                 const QByteArray &ContentType, long Expected, Reply &Out);
    // The address of one message, with `Tail` ("/$value", "/move") after it.
    QString MessageUrl(const QString &MessageID, const QString &Tail = {}) const;
    // Reads one message's MIME text into Out.body; false as Request.
    bool GetMessageText(const QString &MessageID, Reply &Out);
    bool ListFolders(const QString &Url, const QString &Prefix, StringArray &Ids,
                     StringArray &Names, int Depth);
    bool GetChildFolders(const QString &ParentName, const QString &ParentId, StringArray &Names,
                         StringArray &Ids, int Depth);
    bool GetFolderValue(const QString &FolderID, const char *Key, QString &Value);
    // A whole number of the folder's; false (Count kept) when it is none.
    bool GetFolderCount(const QString &FolderID, const char *Key, int &Count);
    bool SendOne(const lv::mail::TIdMessage &Msg);
    void WriteLog(const QString &Caption, const QString &Text);
    void CheckRoot(const QString &Root) const;
    void SetSetting(QString &Field, const QString &Value);

    lv::http::HttpClient FHttp{&msGraphErrorMessage};
    QString FClientId;
    QString FClientSecret;
    QString FTenant;
    QString FClientAccount;
    QString Faccess_token;
    TDateTime FAccessTokenExpiry;
    QString FLastError;
    bool FReconnectRequired = true;
};
