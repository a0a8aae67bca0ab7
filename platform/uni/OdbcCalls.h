// Small calls on ODBC handles that several parts of the program make: the
// driver's information texts and numbers, and the diagnostics of a handle.
#pragma once

#include "os/TimeOut.h"
#include "os/libs/Odbc.h"

#include <QString>

namespace lv {

// SQLGetInfoW text of a connection, whole however long; empty when the
// driver does not answer.
QString odbcInfoText(SQLHDBC dbc, SQLUSMALLINT infoType);
// SQLGetInfoW of a 16-bit value; `fallback` when the driver does not answer.
SQLUSMALLINT odbcInfoShort(SQLHDBC dbc, SQLUSMALLINT infoType, SQLUSMALLINT fallback);

// " " + SQLSTATE + " " + message for each diagnostic record of the handle.
QString odbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// The driver (its description in odbcinst.ini) of a data source; empty when
// there is no such data source or the driver manager cannot be loaded.
QString odbcDataSourceDriver(const QString &dsn);

// The driver that `connection` names: its DRIVER= item, else the driver of
// its DSN= item or, for a plain data source name, of that data source; empty
// when there is none (a driver string without either, an unknown source).
QString odbcConnectionDriver(const QString &connection);

// `connection` (a data source name or a driver connection string) with the
// busy time-out of SQLite's ODBC driver ("Timeout=", milliseconds) set to
// `seconds` (0: the default time-out), so that a file locked by another
// process ends a wait with "database is locked" (the driver's own default is
// 100 s). A plain data source name becomes "DSN=name;…", to be connected with
// SQLDriverConnect. Other drivers' texts, and a text that sets Timeout
// already, are returned as they are.
QString withSqliteBusyTimeout(const QString &connection, int seconds);

// An ODBC driver connection string with the connect time-out of drivers that
// ignore the login time-out attribute: MariaDB's and MySQL's drivers read
// only their own CONN_TIMEOUT keyword (which bounds the server's greeting
// too). A string that sets it already, or names another driver, is left as
// it is.
QString withDriverConnectTimeout(const QString &connection, int seconds);

} // namespace lv
