// The OData connector: the entity sets of a service's metadata document are
// its tables, an entity type's declared properties its fields, and an entity
// set read as JSON (following the service's next-page links) its rows.
// Everything is read as text.
#pragma once

#include "VelTypes.h"
#include "http/HttpClient.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <stdexcept>

class EODataError : public std::runtime_error {
public:
    explicit EODataError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The message for an error answer of the service: the status and the
// service's own words. An OData service, in JSON (both versions) or XML.
QString odataErrorMessage(long status, const QByteArray &body);

class TODATAAPI {
public:
    TODATAAPI();
    ~TODATAAPI();
    TODATAAPI(const TODATAAPI &) = delete;
    TODATAAPI &operator=(const TODATAAPI &) = delete;

    // The service root, ending with "/".
    QString Url;
    QString Username;
    QString Password;
    bool BasicAuthentication = false;
    QString ProxyServer;
    int ProxyPort = 0;
    QString ProxyUserName;
    QString ProxyPassword;
    TSetDataAEvent onSetData;

    int Records() const { return FRecords; }
    int CurRecNo() const { return FCurRecNo; }
    bool Done() const { return FDone; }
    const QString &Metadata() const { return FMetadata; }

    // Entity set names joined by ";" (fetches the metadata anew).
    QString GetListOfTables();
    // The properties declared on the set's entity type, as STRING fields.
    TVelFieldDefs GetFieldsForTable(const QString &TableName);
    // Reads the set as JSON, page after page, one row per entry.
    void GetTableRecords(const QString &Table);
    // Statements are not supported by the service: applies the settings
    // only. Paging is done inside GetTableRecords, so GetMoreData has
    // nothing left to read.
    void GetRecords(const QString &Sql);
    void GetMoreData();
    void ApplySettings();
    // The stylesheet's text output over the document; names given in params
    // are bound as string parameters of the stylesheet. Throws EODataError
    // when either text is not well-formed XML or the stylesheet is refused.
    QString TransformXml(const QString &Xml, const QString &Xsl,
                         const QList<QPair<QByteArray, QString>> &params = {});

    lv::http::HttpClient &HttpClient() { return FIdHttp; }

private:
    lv::http::HttpClient FIdHttp{&odataErrorMessage};
    QString FMetadata;
    int FRecords = 0;
    int FCurRecNo = 0;
    bool FDone = false;
};
