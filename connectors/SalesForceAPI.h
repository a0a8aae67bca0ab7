// The Salesforce client: the REST side (OAuth password grant, object list,
// describe, SOQL queries page by page, single-record operations) and the
// loading side (SOAP login and Bulk API jobs fed with CSV batches).
//
// Secrets (password, security token, client secret, access token, session id)
// are sent only over TLS with verified certificates (plain http is accepted
// for a loopback address only) and never appear in an address, a message or a
// log.
#pragma once

#include "VelTypes.h"
#include "http/HttpClient.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <stdexcept>

// An access token could not be obtained. Record operations report their own
// failures in EMSG, but this one always propagates.
class ESalesForceTokenError : public std::runtime_error {
public:
    explicit ESalesForceTokenError(const QString &message)
        : std::runtime_error(message.toStdString())
    {}
};

// A request the connector refuses to build (a name that is not a plain
// identifier, a server address that is not a host name, ...).
class ESalesForceError : public std::runtime_error {
public:
    explicit ESalesForceError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The message for an error answer of the service: the status and the
// service's own words. The CRM's REST, bulk and SOAP services and its token service.
QString salesForceErrorMessage(long status, const QByteArray &body);

class TSalesForceAPI {
public:
    TSalesForceAPI();
    ~TSalesForceAPI();
    TSalesForceAPI(const TSalesForceAPI &) = delete;
    TSalesForceAPI &operator=(const TSalesForceAPI &) = delete;

    // Settings.
    QString Username;
    QString Password;
    QString Security_Token;
    QString Client_id;
    QString Client_Secret;
    // Login address, scheme and host without a trailing slash.
    QString Environment;
    bool UseQueryAll = false;
    TSetDataAEvent onSetData;
    // The clock used for the token's age; tests replace it.
    std::function<QDateTime()> Clock;

    // Token state. The two readers renew first when the token is missing or
    // older than 30 minutes.
    QString Access_token();
    QString Instance_url();
    QDateTime ReqTime() const { return FReqTime; }
    bool Expired() const;
    // Requests a new access token; throws ESalesForceTokenError.
    void Renew();

    // Query state.
    int maxBatchSize() const { return FmaxBatchSize; }
    int Records() const { return FRecords; }
    int CurRecNo() const { return FCurRecNo; }
    bool Done() const { return FDone; }
    QString NextUrl() const { return FNextUrl; }

    // Object names joined by ";"; empty when the answer is not JSON.
    QString GetListOfTables();
    // The object's fields, cached for the object described last.
    TVelFieldDefs GetFieldsForTable(const QString &TableName);
    // Runs a SOQL statement and delivers the first page; GetMoreData
    // delivers the next one until Done.
    void GetRecords(const QString &Sql);
    void GetMoreData();
    // Every field of every record of the object's first page; falls back to
    // reading record by record, in two halves of the field list, when the
    // full SELECT is refused.
    void GetTableRecords(const QString &Table);

    bool AddRecord(const QString &Table, const QByteArray &Data, QString &EMSG);
    bool UpdateRecord(const QString &Table, const QString &ID, const QByteArray &Data,
                      QString &EMSG);
    bool DeleteRecord(const QString &Table, const QString &ID, QString &EMSG);
    bool GetRecord(const QString &Table, const QString &ID, QString &EMSG);

    // SOAP login and Bulk API jobs.
    bool SoapLogin(QString &EMSG);
    bool CreateJob(const QString &Table, const QString &Operation, QString &EMSG);
    bool AddBatch(const QByteArray &Csv, QString &EMSG);
    bool CloseJob(QString &EMSG);
    QString sessionId() const { return FsessionId; }
    QString serverUrl() const { return FServerUrl; }
    QString jobId() const { return FJobID; }
    StringArray batches() const { return FBatches; }
    StringArray batchesStatuses() const { return FBatchesStatuses; }

    // The transport, for its trust and routing settings.
    lv::http::HttpClient &HttpClient() { return FIdHttp; }

private:
    void EnsureToken();
    lv::http::Response AuthedRequest(const QByteArray &method, const QString &path,
                                     const QByteArray &body = {});
    QByteArray AuthedGet(const QString &path);
    void ReadQueryPage(const QString &path);
    void FlattenRelation(const QString &R, const nlohmann::ordered_json &value, TTrValues &row);
    void ReadWideRecord(const TTrValues &Value, bool &Abort);
    bool GetRecordFields(const QString &table, const QString &Id, const QString &fieldList,
                         QByteArray &body);
    void ForwardRow(const TTrValues &Value, bool &Abort);
    QString BulkEndpoint() const;
    lv::http::Response BulkPost(const QString &url, const QByteArray &contentType,
                                const QByteArray &body);

    lv::http::HttpClient FIdHttp{&salesForceErrorMessage};
    QString FAccess_token;
    QString FInstance_url;
    QDateTime FReqTime;

    int FmaxBatchSize = 0;
    int FRecords = 0;
    int FCurRecNo = 0;
    bool FDone = false;
    QString FNextUrl;

    TVelFieldDefs FSourceFields;
    QString FTableName;
    bool FDescribed = false;
    // The fields and object of a record-by-record read, kept for the whole
    // read even when a token renewal empties the describe cache.
    TVelFieldDefs FWideFields;
    QString FWideTable;
    TSetDataAEvent ProcessData;

    QString FsessionId;
    QString FServerUrl;
    QString FJobID;
    StringArray FBatches;
    StringArray FBatchesStatuses;
};
