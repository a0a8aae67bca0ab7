// The ODBC driver manager (unixODBC's libodbc.so.2), the one binding of it in
// the program: the direct ODBC layer, the schema rowsets of the ADO stand-in
// and the ODBC read path all call these. Qt's ODBC driver loads the same
// library for its connections; the loader hands back that copy.
#pragma once

#include "os/SharedLibrary.h"

#include <sql.h>
#include <sqlext.h>

// The entry points that the direct ODBC layer binds all at once when it is
// loaded, in binding order; a driver manager that lacks one is refused.
#define LV_ODBC_ENTRY_POINTS(X)                                                                    \
    X(SQLAllocHandle)                                                                              \
    X(SQLSetEnvAttr)                                                                               \
    X(SQLFreeHandle)                                                                               \
    X(SQLBrowseConnect)                                                                            \
    X(SQLDisconnect)                                                                               \
    X(SQLSetConnectAttrW)                                                                          \
    X(SQLDataSourcesW)                                                                             \
    X(SQLConnectW)                                                                                 \
    X(SQLTablesW)                                                                                  \
    X(SQLProceduresW)                                                                              \
    X(SQLBindCol)                                                                                  \
    X(SQLFetch)                                                                                    \
    X(SQLDriverConnectW)                                                                           \
    X(SQLExecDirectW)                                                                              \
    X(SQLGetDiagRecW)                                                                              \
    X(SQLColAttributeW)                                                                            \
    X(SQLGetData)                                                                                  \
    X(SQLCloseCursor)                                                                              \
    X(SQLPrimaryKeysW)                                                                             \
    X(SQLPrepareW)                                                                                 \
    X(SQLExecute)                                                                                  \
    X(SQLBindParameter)                                                                            \
    X(SQLFreeStmt)                                                                                 \
    X(SQLDescribeColW)                                                                             \
    X(SQLFetchScroll)                                                                              \
    X(SQLSetStmtAttrW)                                                                             \
    X(SQLSetPos)                                                                                   \
    X(SQLEndTran)                                                                                  \
    X(SQLParamData)                                                                                \
    X(SQLPutData)                                                                                  \
    X(SQLColumnsW)                                                                                 \
    X(SQLProcedureColumnsW)                                                                        \
    X(SQLDriversW)                                                                                 \
    X(SQLMoreResults)                                                                              \
    X(SQLGetInfoW)

namespace lv::libs::odbc {

inline lv::os::SharedLibrary &library()
{
    static lv::os::SharedLibrary lib(QStringLiteral("libodbc.so.2"),
                                     QStringLiteral("ODBC connections"));
    return lib;
}

#define LV_ODBC_LAZY(name) LV_LAZY_FUNCTION(name);
LV_ODBC_ENTRY_POINTS(LV_ODBC_LAZY)
#undef LV_ODBC_LAZY
// Used by the read path and the catalog calls only.
LV_LAZY_FUNCTION(SQLNumResultCols);
LV_LAZY_FUNCTION(SQLCancel);

} // namespace lv::libs::odbc
