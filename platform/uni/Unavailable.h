// Stand-ins for the connection kinds this platform cannot reach (the native
// Oracle client, the BDE, SQL Server Compact). They keep the settings they
// were given and fail every call with a message that names what is missing.
#pragma once

#include "ConnectionStack.h"

namespace lv {

class UnavailableStack : public ConnectionStack {
public:
    explicit UnavailableStack(QString what) : m_what(std::move(what)) {}
    void open() override { fail(); }
    void close() noexcept override {}
    bool isOpen() const override { return false; }
    qint64 execute(const QString &) override { fail(); }
    std::unique_ptr<RowSource> openQuery(const QString &) override { fail(); }
    QStringList databases() override { fail(); }
    QVector<MetaObject> objects(MetaKind, const QString &, const QString &) override { fail(); }
    StackFeatures features() const override { return {}; }
    QString message() const;

private:
    [[noreturn]] void fail() const;
    QString m_what;
};

// What each unreachable kind is called in its message.
QString oracleUnavailableName();
QString bdeUnavailableName();
QString sqlServerCompactUnavailableName();

// The native Oracle session: keeps its log-on settings; logging on fails.
class OracleSession {
public:
    int connectAs = 0; // normal, SYSDBA, SYSOPER
    QString username;
    QString password;
    QString server; // TNS alias or address
    void logOn() { m_stack.open(); }
    void logOff() noexcept {}
    bool connected() const { return false; }

private:
    UnavailableStack m_stack{oracleUnavailableName()};
};

// A query of the native Oracle session: keeps its text line by line and its
// reading settings; running it fails like the session's log-on.
class OracleQuery {
public:
    QStringList SQL;
    int FetchRows = 25;
    bool Optimize = true; // the pack's own rewriting of the query text
    std::unique_ptr<RowSource> open() { return m_stack.openQuery(SQL.join(QLatin1Char('\n'))); }

private:
    UnavailableStack m_stack{oracleUnavailableName()};
};

// A BDE database: keeps its driver name and parameters; opening fails.
class BdeDatabase {
public:
    QString databaseName;
    QString driverName;
    QStringList params;
    void open() { m_stack.open(); }
    void close() noexcept {}
    bool connected() const { return false; }
    QStringList tableNames(bool /*systemTables*/) { return m_stack.databases(); }

private:
    UnavailableStack m_stack{bdeUnavailableName()};
};

} // namespace lv
