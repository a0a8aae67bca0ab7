// The connection stack over a Qt SQL driver (QPSQL, QMYSQL, QIBASE, QSQLITE,
// QODBC). Metadata comes from the server's own catalogs, with every name
// passed as a bound value.
#pragma once

#include "os/TimeOut.h"

#include "ConnectionStack.h"

#include <QString>
#include <functional>
#include <memory>

namespace lv {

class SqlSession;

enum class SqlDialect { Unknown, PostgreSQL, MySQL, Firebird, SQLite, SqlServer };

struct SqlStackConfig {
    QString driver; // Qt driver name
    QString kind;   // what the user calls it, for messages ("PostgreSQL")
    QString hostName;
    int port = 0;
    QString databaseName; // for QODBC: a DSN or a whole connection string
    QString userName;
    QString password;
    QString connectOptions;
    SqlDialect dialect = SqlDialect::Unknown; // Unknown: ask the ODBC driver
    // The client library may fall back to a plain session; check after
    // connecting and refuse to go on unencrypted.
    bool requireEncryption = false;
    bool exactNumerics = true; // decimals kept exact (as text), never rounded through double
    // How long connecting may wait for a silent server: the ODBC login
    // time-out; for Firebird, whose client has none, the time the server has
    // to answer a first request before the client library connects. Firebird
    // statements, and the writes of a result's rows on every server, wait as
    // long for a row lock held by another session.
    int timeOutSeconds = kDefaultTimeOutSeconds;
};

class SqlStack : public ConnectionStack {
public:
    explicit SqlStack(SqlStackConfig config);
    ~SqlStack() override;

    void open() override;
    void close() noexcept override;
    bool isOpen() const override;
    qint64 execute(const QString &sql) override;
    std::unique_ptr<RowSource> openQuery(const QString &sql) override;
    std::unique_ptr<RowSource> openPrepared(const QString &sql, const QVariantList &binds) override;
    QStringList databases() override;
    QVector<MetaObject> objects(MetaKind kind, const QString &schema, const QString &name) override;
    StackFeatures features() const override { return m_features; }

    SqlDialect dialect() const { return m_dialect; }
    // The ODBC connection handle (SQLHDBC) of an open QODBC session, for the
    // catalog calls Qt does not offer; null otherwise. Valid while open.
    void *odbcConnectionHandle() const;
    const SqlStackConfig &config() const { return m_config; }

private:
    void connectSession(SqlSession &session);
    void whileBusy(const std::function<void()> &call);
    void requireOpen() const;
    qint64 executeNow(const QString &sql);
    std::unique_ptr<RowSource> openQueryNow(const QString &sql);
    std::unique_ptr<RowSource> openPreparedNow(const QString &sql, const QVariantList &binds);
    QStringList databasesNow();
    QVector<MetaObject> objectsNow(MetaKind kind, const QString &schema, const QString &name);
    void probe();
    QVector<MetaObject> odbcFallbackObjects(MetaKind kind, const QString &name);

    SqlStackConfig m_config;
    std::shared_ptr<SqlSession> m_session;
    SqlDialect m_dialect = SqlDialect::Unknown;
    StackFeatures m_features;
    bool m_connecting = false;
};

// Quotes a value for a libpq connection option ('…' with \ and ' escaped).
QString libpqQuoted(const QString &value);

} // namespace lv
