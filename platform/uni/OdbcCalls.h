// Small calls on ODBC handles that several parts of the program make: the
// driver's information texts and numbers, and the diagnostics of a handle.
#pragma once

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

} // namespace lv
