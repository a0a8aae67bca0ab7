// Metadata providers: where the builder reads the objects and fields it
// offers, and where it runs the query it built. One over the universal
// stack, one over the ADO stand-in; the Oracle and BDE providers keep their
// settings and fail with the stand-ins' message.
#pragma once

#include "MetadataContainer.h"

#include <QObject>
#include <memory>

namespace lv {
class DataSet;
class UniConnection;
class AdoConnection;
class OracleSession;
class BdeDatabase;
} // namespace lv

namespace lv::qb {

// The server behind a provider, as far as the builder cares.
enum class ServerKind {
    Unknown,
    PostgreSQL,
    MySQL,
    Firebird,
    InterBase,
    SQLite,
    SqlServer,
    Oracle
};

// The designer holds a provider weakly (QPointer): a provider going away
// (QObject::destroyed) is its notice.
class TacBaseMetadataProvider : public QObject {
    Q_OBJECT
public:
    explicit TacBaseMetadataProvider(QObject *parent = nullptr) : QObject(parent) {}

    // Connecting throws DbError with the connection's own message.
    virtual bool Connected() const = 0;
    void setConnected(bool on) { on ? Connect() : Disconnect(); }
    virtual void Connect() = 0;
    virtual void Disconnect() = 0;
    virtual bool CanExecSQL() const { return true; }

    // A data set over `sql` on the provider's connection, not yet open
    // (open() runs it). Read through the data-set layer in blocks.
    virtual std::unique_ptr<DataSet> CreateDataSet(const QString &sql, QObject *parent = nullptr);

    // Every table, view, procedure and synonym, user and system; fields not
    // read (fieldsLoaded false). Connects first. Throws DbError.
    virtual QVector<MetadataObject> LoadObjects() = 0;
    // The fields of one object, read with its names bound or quoted.
    virtual QVector<MetadataField> LoadFields(const MetadataObject &object) = 0;
    // Reads the fields of every object in `objects` that has none loaded
    // and marks them loaded. Here one object at a time (what was read before
    // a failure stays); providers that can read a whole catalog do so in
    // one query per kind of object. Throws DbError.
    virtual void LoadAllFields(QVector<MetadataObject> &objects);

    virtual ServerKind serverKind() const { return ServerKind::Unknown; }
    // The server's version text when it tells one ("10.11.6-MariaDB").
    virtual QString serverVersion() const { return {}; }

protected:
    virtual std::unique_ptr<RowSource> openRows(const QString &sql) = 0;
};

// Over the universal stack (PostgreSQL, MySQL/MariaDB, InterBase/Firebird,
// SQLite). The connection is set up by the caller and owned by the
// provider.
class TacUniDACMetadataProvider : public TacBaseMetadataProvider {
    Q_OBJECT
public:
    explicit TacUniDACMetadataProvider(QObject *parent = nullptr);
    ~TacUniDACMetadataProvider() override;
    UniConnection &Connection() { return *m_connection; }

    bool Connected() const override;
    void Connect() override;
    void Disconnect() override;
    QVector<MetadataObject> LoadObjects() override;
    QVector<MetadataField> LoadFields(const MetadataObject &object) override;
    // One catalog query for the columns of all tables and views; objects
    // it does not cover are read one by one.
    void LoadAllFields(QVector<MetadataObject> &objects) override;
    ServerKind serverKind() const override;
    QString serverVersion() const override;

protected:
    std::unique_ptr<RowSource> openRows(const QString &sql) override;

private:
    std::unique_ptr<UniConnection> m_connection;
};

// Over the ADO stand-in: an OLE DB connection string reached through ODBC;
// objects and fields come from the ODBC catalog functions.
class TacADOMetadataProvider : public TacBaseMetadataProvider {
    Q_OBJECT
public:
    explicit TacADOMetadataProvider(QObject *parent = nullptr);
    ~TacADOMetadataProvider() override;
    AdoConnection &Connection() { return *m_connection; }

    bool Connected() const override;
    void Connect() override;
    void Disconnect() override;
    QVector<MetadataObject> LoadObjects() override;
    QVector<MetadataField> LoadFields(const MetadataObject &object) override;
    ServerKind serverKind() const override;

protected:
    std::unique_ptr<RowSource> openRows(const QString &sql) override;

private:
    std::unique_ptr<AdoConnection> m_connection;
};

// A provider over a stand-in that never connects: it keeps its settings,
// and connecting, or anything that needs the connection, fails with the
// stand-in's message (Connect throws).
class TacStandInMetadataProvider : public TacBaseMetadataProvider {
    Q_OBJECT
public:
    using TacBaseMetadataProvider::TacBaseMetadataProvider;
    bool Connected() const override { return false; }
    void Disconnect() override {}
    bool CanExecSQL() const override { return false; }
    QVector<MetadataObject> LoadObjects() override;
    QVector<MetadataField> LoadFields(const MetadataObject &object) override;

protected:
    std::unique_ptr<RowSource> openRows(const QString &sql) override;
};

// The native Oracle provider: keeps its session settings; connecting fails
// with the message of the Oracle stand-in.
class TacDOAMetadataProvider : public TacStandInMetadataProvider {
    Q_OBJECT
public:
    explicit TacDOAMetadataProvider(QObject *parent = nullptr);
    ~TacDOAMetadataProvider() override;
    OracleSession &Session() { return *m_session; }
    void Connect() override;
    ServerKind serverKind() const override { return ServerKind::Oracle; }

private:
    std::unique_ptr<OracleSession> m_session;
};

// The BDE provider: keeps its database settings; connecting fails with the
// message of the BDE stand-in.
class TacBDEMetadataProvider : public TacStandInMetadataProvider {
    Q_OBJECT
public:
    explicit TacBDEMetadataProvider(QObject *parent = nullptr);
    ~TacBDEMetadataProvider() override;
    BdeDatabase &Database() { return *m_database; }
    void Connect() override;

private:
    std::unique_ptr<BdeDatabase> m_database;
};

} // namespace lv::qb

using TacBaseMetadataProvider = lv::qb::TacBaseMetadataProvider;
using TacUniDACMetadataProvider = lv::qb::TacUniDACMetadataProvider;
using TacADOMetadataProvider = lv::qb::TacADOMetadataProvider;
using TacDOAMetadataProvider = lv::qb::TacDOAMetadataProvider;
using TacBDEMetadataProvider = lv::qb::TacBDEMetadataProvider;
