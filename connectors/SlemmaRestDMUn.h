// The BI web service data module: the user's data objects, a data set's
// schema and rows, and CSV uploads into a data set, over the service's signed
// JSON calls. Each call carries the application id ("appid") and the SHA-1
// of the application's client secret followed by the user's permanent token
// ("sig").
//
// The service's host and the application's id and client secret are settings
// (SlemmaRest/Host, SlemmaRest/App_ID, SlemmaRest/Client_Secret in the user's
// settings file; the secret may be stored encrypted). They are never built
// into the program, and no secret reaches a message or a log.
#pragma once

#include "VelTypes.h"
#include "http/HttpClient.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <stdexcept>

class ESlemmaError : public std::runtime_error {
public:
    explicit ESlemmaError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The message for an error answer of the service: the status and the
// service's own words. The BI web service.
QString slemmaErrorMessage(long status, const QByteArray &body);

class TSlemmaRestDM {
public:
    TSlemmaRestDM();
    ~TSlemmaRestDM();
    TSlemmaRestDM(const TSlemmaRestDM &) = delete;
    TSlemmaRestDM &operator=(const TSlemmaRestDM &) = delete;

    QString App_ID;
    QString Client_Secret;
    QString Permanent_Token;
    // The fields of the data set opened last, or those to describe in an
    // upload.
    TVelFieldDefs Fields;
    // The rows read last, one value per field.
    TTrValuesA Data;

    // Items "name=key", one per object, in the service's order.
    StringArray GetListOfObjects();
    // Fills Fields from the schema of Source's key; returns the raw answer.
    QString GetSchemaInfo(const QString &Source);
    // Fills Fields and Data.
    void GetData(const QString &Source);
    // Uploads a CSV file (with a header line, "," between fields) into the
    // data set, described by Fields. Throws ESlemmaError.
    void LoadData(const QString &Source, const QString &FileName, bool Append);
    // The web login: shows the service's login page (through WebLogin) and
    // exchanges the code that its redirect carries for the user's permanent
    // token; empty when the window closed without a code or the service
    // sent no token. Not signed.
    QString GetAccessToken();
    // Called for every address the login window is about to open; takes the
    // code of the redirect to RedirectionEndpoint and asks the window to
    // close.
    void WebFormBeforeRedirect(const QString &Address, bool &Close);
    // Shows the login page at the address, calling the handler with every
    // address it is about to open, until the handler sets its close flag or
    // the user closes the window.
    using TBeforeRedirect = std::function<void(const QString &Address, bool &Close)>;
    std::function<void(const QString &Address, const TBeforeRedirect &Handler)> WebLogin;
    // Where the service sends the browser back after the login.
    QString RedirectionEndpoint = QStringLiteral("https://localhost");
    // Reads the application's id and client secret from the settings into
    // App_ID and Client_Secret, replacing what a caller put there.
    void SetAppCredentials();
    // "https://" and the service's host, from the settings.
    QString ServiceAddress() const;

    static QString MapImportType(const QString &DataType);
    // SHA-1 of the bytes as 40 lowercase hexadecimal digits, or as Base64.
    static QString Sha1Text(const QByteArray &Data, bool AsBase64);

    // The transport, for its trust and routing settings.
    lv::http::HttpClient &HttpClient() { return FHttp; }

private:
    lv::http::HeaderList SignedHeaders(const QByteArray &contentType);
    QByteArray Post(const QString &call, const QByteArray &contentType, const QByteArray &body,
                    const QString &what);

    lv::http::HttpClient FHttp{&slemmaErrorMessage};
    QString FAuthCode;
};

// The module's one instance, made on first use and kept until exit.
TSlemmaRestDM &SlemmaRestDM();
