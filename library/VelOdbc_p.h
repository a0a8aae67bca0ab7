// Pieces shared by the sources of the ODBC unit.
#pragma once

#include "VelOdbc.h"

#include <QString>

namespace lv {

namespace detail {

struct OdbcEnvState {
    SQLHENV handle = SQL_NULL_HENV;
    OdbcEnvState() = default;
    OdbcEnvState(const OdbcEnvState &) = delete;
    OdbcEnvState &operator=(const OdbcEnvState &) = delete;
    ~OdbcEnvState();
};

// The diagnostics of a handle as OdbcDiagText appends them.
QString diagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// A new environment set to ODBC 3; versionStep is the error text of that
// step, which differs between callers.
bool allocEnvironment(std::shared_ptr<OdbcEnvState> &env, const char *versionStep, QString &error);

// A statement handle of one listing; it never outlives the listing's
// connection, which is declared before it.
struct Statement {
    SQLHSTMT handle = SQL_NULL_HSTMT;
    Statement() = default;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();
    bool allocate(const OdbcDbcHandle &dbc, QString &error);
};

struct ColumnValue {
    bool ok = true;
    bool isNull = false;
    QString text;
};
// The whole text of a column of the current row.
ColumnValue readColumn(SQLHSTMT stmt, SQLUSMALLINT column, bool wide);

// Sets a SQLite connection's lock wait to what is left of the caller's
// time-out, so that the connect and the calls after it end within it.
void limitSqliteWait(const OdbcDbcHandle &dbc, qint64 leftMs);

// Connects like OdbcConnectBulk, keeping the failed step apart from the
// driver's diagnostics. Leaves the handles set on failure.
bool connectBulk(const QString &userName, const QString &password, const QString &dataBase,
                 const QString &server, OdbcEnvHandle &env, OdbcDbcHandle &dbc, QString &step,
                 QString &diag);

} // namespace detail

struct OdbcHandleAccess {
    static void adopt(OdbcEnvHandle &env, OdbcDbcHandle &dbc,
                      std::shared_ptr<detail::OdbcEnvState> state, SQLHDBC handle);
    static void setConnected(OdbcDbcHandle &dbc);
};

} // namespace lv
