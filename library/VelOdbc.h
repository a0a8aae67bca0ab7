// Direct access to the ODBC driver manager (unixODBC's libodbc.so.2), loaded
// at run time through the program's one binding of it (os/libs/Odbc.h), so
// the program starts on a machine without it. Every operation but loading and unloading returns a
// Boolean and fills an error text: the failed call and the driver manager's diagnostics.
#pragma once

#include "os/libs/Odbc.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

namespace lv {

// Loading the library or binding one of its entry points failed.
class OdbcLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks that `library` (the driver manager) loads and exports every entry
// point of LV_ODBC_ENTRY_POINTS. Throws OdbcLoadError: the loader's text, or
// "Error Getting adress for " + the first missing name + "\r" + the reason.
void bindOdbcEntryPoints(lv::os::SharedLibrary &library);

// SQLWCHAR is UTF-16 here.
inline const SQLWCHAR *odbcText(const QString &text)
{
    return reinterpret_cast<const SQLWCHAR *>(text.utf16());
}

// A connection string with the values of its password items replaced by
// "***", for messages.
QString maskOdbcPasswords(const QString &connectionString);

namespace detail {
struct OdbcEnvState;
}

// Owns an environment handle. Connection handles allocated under it keep it
// alive, so it is freed after the last of them whatever the order of release.
class OdbcEnvHandle {
public:
    OdbcEnvHandle() = default;
    OdbcEnvHandle(OdbcEnvHandle &&) noexcept = default;
    OdbcEnvHandle &operator=(OdbcEnvHandle &&) noexcept = default;
    OdbcEnvHandle(const OdbcEnvHandle &) = delete;
    OdbcEnvHandle &operator=(const OdbcEnvHandle &) = delete;

    SQLHENV get() const;
    explicit operator bool() const { return get() != SQL_NULL_HENV; }
    void reset() { m_state.reset(); }

private:
    friend struct OdbcHandleAccess;
    std::shared_ptr<detail::OdbcEnvState> m_state;
};

// Owns a connection handle: disconnects (when connected) and frees it.
class OdbcDbcHandle {
public:
    OdbcDbcHandle() = default;
    OdbcDbcHandle(OdbcDbcHandle &&other) noexcept;
    OdbcDbcHandle &operator=(OdbcDbcHandle &&other) noexcept;
    OdbcDbcHandle(const OdbcDbcHandle &) = delete;
    OdbcDbcHandle &operator=(const OdbcDbcHandle &) = delete;
    ~OdbcDbcHandle() { reset(); }

    SQLHDBC get() const { return m_handle; }
    explicit operator bool() const { return m_handle != SQL_NULL_HDBC; }
    bool connected() const { return m_connected; }
    void reset() noexcept;

private:
    friend struct OdbcHandleAccess;
    std::shared_ptr<detail::OdbcEnvState> m_env;
    SQLHDBC m_handle = SQL_NULL_HDBC;
    bool m_connected = false;
};

// The login time-out (seconds) that ODBC connects made on this thread set on
// their connection handle before connecting: the default time-out, or the
// one of the innermost scope alive.
int odbcLoginTimeout();
class OdbcLoginTimeoutScope {
public:
    // 0 stands for the default time-out.
    explicit OdbcLoginTimeoutScope(int seconds);
    ~OdbcLoginTimeoutScope();
    OdbcLoginTimeoutScope(const OdbcLoginTimeoutScope &) = delete;
    OdbcLoginTimeoutScope &operator=(const OdbcLoginTimeoutScope &) = delete;

private:
    int m_previous;
};

} // namespace lv

// Loads the driver manager (it stays loaded: Qt's ODBC driver shares it) and
// checks its entry points; throws OdbcLoadError.
void OdbcLoadApi();

bool OdbcAllocHandles(lv::OdbcEnvHandle &Env, lv::OdbcDbcHandle &Dbc, QString &Error);
// Appends " " + SQLSTATE + " " + message for each diagnostic record.
void OdbcDiagText(SQLSMALLINT HandleType, SQLHANDLE Handle, QString &Text);
// Dsn is a data source name or a connection string holding "DRIVER=".
bool OdbcConnect(lv::OdbcEnvHandle &Env, lv::OdbcDbcHandle &Dbc, const QString &Dsn,
                 const QString &UserName, const QString &Password, QString &Error);
// SQL Server connection with bulk copy switched on.
bool OdbcConnectBulk(const QString &UserName, const QString &Password, const QString &DataBase,
                     const QString &Server, lv::OdbcEnvHandle &Env, lv::OdbcDbcHandle &Dbc,
                     QString &Error);
void OdbcDisconnect(lv::OdbcEnvHandle &Env, lv::OdbcDbcHandle &Dbc);
// False with the driver's diagnostics when the connection is to a SQLite file
// that cannot be read now (another process holds it locked): SQLite's driver
// connects to such a file all the same and answers catalog calls with empty
// lists. True for every other source, which is not asked.
bool OdbcSqliteReadable(const lv::OdbcDbcHandle &Dbc, QString &Error);
void OdbcGetInfoText(const lv::OdbcDbcHandle &Dbc, SQLSMALLINT InfoType, QString &Error,
                     QString &Text);

void OdbcListDataSources(QStringList &List, QString &Error);
bool OdbcListDrivers(QStringList &List, QString &Error);
// The driver (its description in odbcinst.ini) of a data source; empty when
// there is no such data source.
QString OdbcDataSourceDriver(const QString &Dsn);
bool OdbcListServers(QStringList &List, QString &Error);
bool OdbcListDatabases(const QString &Server, const QString &UserName, const QString &Password,
                       QStringList &List, QString &Error);
bool OdbcListTables(const QString &Dsn, const QString &UserName, const QString &Password,
                    QStringList &List, QString &Error, bool ShowSystemTables, bool HideSchema);
// The same with 8-bit columns, for drivers whose wide results are unusable.
bool OdbcListTablesAnsi(const QString &Dsn, const QString &UserName, const QString &Password,
                        QStringList &List, QString &Error, bool ShowSystemTables, bool HideSchema);
bool OdbcListProcedures(const QString &Dsn, const QString &UserName, const QString &Password,
                        QStringList &List, QString &Error);
// Adds the bracketed names of a SQL Server database's tables (List is not
// cleared first).
bool OdbcListSchemaTables(const QString &Server, const QString &DataBase, const QString &UserName,
                          const QString &Password, QStringList &List, QString &Error,
                          bool ShowViews, bool HideSchema);
