/*
 * Connects to ODBC data sources through the driver manager bound at run time and owns the handles
 * it allocates. OdbcLoadApi checks the library once per success; OdbcAllocHandles then allocates
 * an ODBC 3 environment and a connection handle with this thread's login time-out set, and
 * OdbcHandleAccess::adopt hands both to the caller's owners, with the connection sharing the
 * environment state so the environment is freed after it. OdbcConnect and OdbcConnectBulk connect
 * by data source name or driver string, and on any failure they free both handles through
 * OdbcDisconnect and report the failed step followed by the diagnostics. maskOdbcPasswords and
 * readColumn help with messages and catalog results.
 */
#include "VelOdbc.h"
#include "VelOdbc_p.h"

#include "VelTools.h"
#include "uni/OdbcCalls.h"
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <vector>

namespace odbc = lv::libs::odbc;

namespace lv {

// The library is loaded first, then each name is looked up in list order, and the first missing
// one throws, so names after it are not checked.
void bindOdbcEntryPoints(lv::os::SharedLibrary &library)
{
    try {
        library.require();
    } catch (const lv::os::LibraryError &e) {
        throw OdbcLoadError(e.message().toStdString());
    }
    // The X-macro turns each entry of LV_ODBC_ENTRY_POINTS into a string literal of its name.
    for (const char *name : {
#define LV_ODBC_NAME(name) #name,
             LV_ODBC_ENTRY_POINTS(LV_ODBC_NAME)
#undef LV_ODBC_NAME
         }) {
        try {
            library.symbol(name);
        } catch (const lv::os::LibraryError &e) {
            throw OdbcLoadError((QStringLiteral("Error Getting adress for ") + QLatin1String(name) +
                                 QLatin1Char('\r') + e.message())
                                    .toStdString());
        }
    }
}

// Worked example: "DSN=x;PWD={a;b}}c};UID=u" gives "DSN=x;PWD=***;UID=u", because the braced value
// is read past its ";" and its doubled "}}" up to the lone closing brace.
QString maskOdbcPasswords(const QString &connectionString)
{
    QString result;
    const QString &s = connectionString;
    qsizetype i = 0;
    while (i < s.size()) {
        // One "key=value" item; a braced value may hold ";" and "}}".
        const qsizetype eq = s.indexOf(QLatin1Char('='), i);
        const qsizetype semi = s.indexOf(QLatin1Char(';'), i);
        // A segment with no "=" before its ";" (or no "=" at all) is copied unchanged, including
        // its ";".
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            const qsizetype end = semi < 0 ? s.size() : semi + 1;
            result += s.mid(i, end - i);
            i = end;
            continue;
        }
        const QString key = s.mid(i, eq - i);
        qsizetype valueEnd = eq + 1;
        // Blanks after "=" are skipped so that " {…}" is still read as a braced value.
        while (valueEnd < s.size() && s.at(valueEnd).isSpace())
            ++valueEnd;
        if (valueEnd < s.size() && s.at(valueEnd) == QLatin1Char('{')) {
            ++valueEnd;
            while (valueEnd < s.size()) {
                if (s.at(valueEnd) == QLatin1Char('}')) {
                    if (valueEnd + 1 < s.size() && s.at(valueEnd + 1) == QLatin1Char('}')) {
                        valueEnd += 2;
                        continue;
                    }
                    ++valueEnd;
                    break;
                }
                ++valueEnd;
            }
        }
        // Text between a closing brace and the next ";" still belongs to the item and is masked
        // with it.
        const qsizetype next = s.indexOf(QLatin1Char(';'), valueEnd);
        const qsizetype itemEnd = next < 0 ? s.size() : next;
        const QString name = key.trimmed().toUpper();
        // The key is compared trimmed and upper-cased, so " pwd " matches, but the output keeps
        // the key as it was written.
        if (name == QLatin1String("PWD") || name == QLatin1String("PASSWORD"))
            result += key + QStringLiteral("=***");
        else
            result += s.mid(i, itemEnd - i);
        if (next >= 0)
            result += QLatin1Char(';');
        i = next < 0 ? s.size() : next + 1;
    }
    return result;
}

namespace detail {

// Runs when the last shared owner drops the state: an OdbcEnvHandle, or a connection handle
// allocated under it.
OdbcEnvState::~OdbcEnvState()
{
    if (handle != SQL_NULL_HENV && !SQL_SUCCEEDED(odbc::SQLFreeHandle(SQL_HANDLE_ENV, handle)))
        qWarning() << "Freeing an ODBC environment handle failed";
}

QString diagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    QString text;
    OdbcDiagText(handleType, handle, text);
    return text;
}

// On failure env is left as it was, and the local state's destructor frees any environment handle
// that was allocated; versionStep is the message prefix for the version step.
bool allocEnvironment(std::shared_ptr<OdbcEnvState> &env, const char *versionStep, QString &error)
{
    auto state = std::make_shared<OdbcEnvState>();
    // Only SQL_SUCCESS counts here; SQL_SUCCESS_WITH_INFO is reported as a failure.
    if (odbc::SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &state->handle) != SQL_SUCCESS) {
        error = QStringLiteral("SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, FHENV) Failed:") +
                diagnostics(SQL_HANDLE_ENV, state->handle);
        return false;
    }
    if (odbc::SQLSetEnvAttr(state->handle, SQL_ATTR_ODBC_VERSION,
                            reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0) != SQL_SUCCESS) {
        error = QLatin1String(versionStep) + diagnostics(SQL_HANDLE_ENV, state->handle);
        return false;
    }
    env = std::move(state);
    return true;
}

Statement::~Statement()
{
    if (handle != SQL_NULL_HSTMT && !SQL_SUCCEEDED(odbc::SQLFreeHandle(SQL_HANDLE_STMT, handle)))
        qWarning() << "Freeing an ODBC statement handle failed";
}

bool Statement::allocate(const OdbcDbcHandle &dbc, QString &error)
{
    if (odbc::SQLAllocHandle(SQL_HANDLE_STMT, dbc.get(), &handle) != SQL_SUCCESS) {
        // A statement that was never allocated has no diagnostics of its
        // own; the driver manager posts them on the connection.
        error = QStringLiteral("SQLAllocHandle(SQL_HANDLE_STMT, FHDBC, FHSMT) Failed:") +
                diagnostics(SQL_HANDLE_DBC, dbc.get());
        // Cleared so that the destructor never frees a handle that was not allocated.
        handle = SQL_NULL_HSTMT;
        return false;
    }
    return true;
}

// Worked example (narrow, 256-byte buffer, room 255): a 600-byte value gives indicator 600, so 255
// bytes are kept and the buffer grows to 600-255+1=346; the next call reports the 345 bytes left,
// which fit the room of 345, giving 600 in all.
ColumnValue readColumn(SQLHSTMT stmt, SQLUSMALLINT column, bool wide)
{
    // Read in pieces so that no value is cut, however long the driver's
    // names are.
    const SQLSMALLINT cType = wide ? SQL_C_WCHAR : SQL_C_CHAR;
    const SQLLEN unit = wide ? sizeof(SQLWCHAR) : 1;
    std::vector<char> buffer(256 * unit);
    QByteArray bytes;
    ColumnValue value;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc =
            odbc::SQLGetData(stmt, column, cType, buffer.data(), SQLLEN(buffer.size()), &indicator);
        // A call made after the last piece gives SQL_NO_DATA; the loop ends with the bytes it has
        // gathered.
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc)) {
            value.ok = false;
            return value;
        }
        if (indicator == SQL_NULL_DATA) {
            value.isNull = true;
            return value;
        }
        // The driver ends every piece with a terminator, so a cut piece holds only room bytes of
        // data.
        const SQLLEN room = SQLLEN(buffer.size()) - unit; // less the terminator
        if (indicator == SQL_NO_TOTAL || indicator > room) {
            bytes.append(buffer.data(), room);
            // When the total is known the buffer grows to fit exactly the rest plus its
            // terminator; when it is not, the buffer doubles.
            if (indicator != SQL_NO_TOTAL)
                buffer.resize(size_t(indicator - room + unit));
            else
                buffer.resize(buffer.size() * 2);
            continue;
        }
        bytes.append(buffer.data(), indicator);
        break;
    }
    // Wide bytes are read as UTF-16 code units (bytes/2) and narrow bytes in the local 8-bit
    // encoding; a value that is empty but not null gives an empty text.
    value.text = wide ? QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()),
                                           bytes.size() / 2)
                      : QString::fromLocal8Bit(bytes);
    return value;
}

} // namespace detail

SQLHENV OdbcEnvHandle::get() const
{
    return m_state ? m_state->handle : SQL_NULL_HENV;
}

// The source is left empty and not connected, so its destructor frees nothing.
OdbcDbcHandle::OdbcDbcHandle(OdbcDbcHandle &&other) noexcept
    : m_env(std::move(other.m_env)), m_handle(std::exchange(other.m_handle, SQLHDBC{})),
      m_connected(std::exchange(other.m_connected, false))
{}

OdbcDbcHandle &OdbcDbcHandle::operator=(OdbcDbcHandle &&other) noexcept
{
    if (this != &other) {
        // The current connection is disconnected and freed before the other's is taken over.
        reset();
        m_env = std::move(other.m_env);
        m_handle = std::exchange(other.m_handle, SQLHDBC{});
        m_connected = std::exchange(other.m_connected, false);
    }
    return *this;
}

// Disconnects only a connection marked connected, and failures are only logged. The environment
// reference is dropped last, so an environment this object was the last owner of is freed after
// its connection handle.
void OdbcDbcHandle::reset() noexcept
{
    if (m_handle != SQL_NULL_HDBC) {
        if (m_connected && !SQL_SUCCEEDED(odbc::SQLDisconnect(m_handle)))
            qWarning() << "ODBC disconnect failed";
        if (!SQL_SUCCEEDED(odbc::SQLFreeHandle(SQL_HANDLE_DBC, m_handle)))
            qWarning() << "Freeing an ODBC connection handle failed";
    }
    m_handle = SQL_NULL_HDBC;
    m_connected = false;
    m_env.reset();
}

// Both owners share one environment state; the connection starts unconnected until setConnected.
void OdbcHandleAccess::adopt(OdbcEnvHandle &env, OdbcDbcHandle &dbc,
                             std::shared_ptr<detail::OdbcEnvState> state, SQLHDBC handle)
{
    dbc.m_env = state;
    dbc.m_handle = handle;
    dbc.m_connected = false;
    env.m_state = std::move(state);
}

void OdbcHandleAccess::setConnected(OdbcDbcHandle &dbc)
{
    dbc.m_connected = true;
}

} // namespace lv

using lv::detail::diagnostics;

// The flag is set only after binding succeeds, so a throw leaves it false and the next call binds
// again.
void OdbcLoadApi()
{
    // Checked once; a failure is checked (and reported) again next time.
    static std::atomic<bool> bound{false};
    if (bound.load(std::memory_order_acquire))
        return;
    lv::bindOdbcEntryPoints(odbc::library());
    bound.store(true, std::memory_order_release);
}

namespace lv {

namespace {
// Per thread, so a scope opened on one thread leaves connects on other threads unchanged.
thread_local int t_loginTimeout = kDefaultTimeOutSeconds;
} // namespace

int odbcLoginTimeout()
{
    return t_loginTimeout;
}

// The previous value is restored in the destructor, so nested scopes unwind in reverse order; 0
// gives the default time-out.
OdbcLoginTimeoutScope::OdbcLoginTimeoutScope(int seconds) : m_previous(t_loginTimeout)
{
    t_loginTimeout = effectiveTimeOut(seconds);
}

OdbcLoginTimeoutScope::~OdbcLoginTimeoutScope()
{
    t_loginTimeout = m_previous;
}

namespace detail {

// Before connecting, or a silent server holds the caller for ever. A driver
// without the attribute keeps its own behaviour.
void setLoginTimeout(SQLHDBC dbc)
{
    // With SQL_IS_UINTEGER the time-out travels in the pointer argument itself, not through the
    // address it points to.
    odbc::SQLSetConnectAttrW(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                             reinterpret_cast<SQLPOINTER>(SQLULEN(odbcLoginTimeout())),
                             SQL_IS_UINTEGER);
}

} // namespace detail

} // namespace lv

// Whatever Env and Dbc held is released first, so on failure both stay empty. OdbcLoadApi may
// throw OdbcLoadError, which passes to the caller.
bool OdbcAllocHandles(lv::OdbcEnvHandle &Env, lv::OdbcDbcHandle &Dbc, QString &Error)
{
    OdbcDisconnect(Env, Dbc);
    OdbcLoadApi();
    std::shared_ptr<lv::detail::OdbcEnvState> env;
    if (!lv::detail::allocEnvironment(
            env,
            "SQLSetEnvAttr(FHENV,SQL_ATTR_ODBC_VERSION, Pointer( SQL_OV_ODBC3),0) Failed:", Error))
        return false;
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (odbc::SQLAllocHandle(SQL_HANDLE_DBC, env->handle, &dbc) != SQL_SUCCESS) {
        // The failure is posted on the environment: the connection handle
        // does not exist.
        Error = QStringLiteral("SQLAllocHandle(SQL_HANDLE_DBC, FHENV, fhdbc) Failed:") +
                diagnostics(SQL_HANDLE_ENV, env->handle);
        // Frees a handle the driver manager may have written despite the failure.
        if (dbc != SQL_NULL_HDBC)
            odbc::SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        return false;
    }
    // Set before adopting and before any connect, so the time-out applies to the login.
    lv::detail::setLoginTimeout(dbc);
    lv::OdbcHandleAccess::adopt(Env, Dbc, std::move(env), dbc);
    return true;
}

void OdbcDiagText(SQLSMALLINT HandleType, SQLHANDLE Handle, QString &Text)
{
    Text += lv::odbcDiagnostics(HandleType, Handle);
}

bool OdbcConnect(lv::OdbcEnvHandle &Env, lv::OdbcDbcHandle &Dbc, const QString &Dsn,
                 const QString &UserName, const QString &Password, QString &Error)
{
    if (!OdbcAllocHandles(Env, Dbc, Error)) {
        OdbcDisconnect(Env, Dbc);
        return false;
    }
    SQLRETURN rc;
    const char *step;
    QElapsedTimer clock;
    clock.start();
    // SQLite's driver waits 100 s for a locked file unless told otherwise.
    const QString target = lv::withSqliteBusyTimeout(Dsn, lv::odbcLoginTimeout());
    const QString upper = target.toUpper();
    // Either substring sends the text through SQLDriverConnect; any other text is used as a bare
    // data source name.
    if (upper.contains(QLatin1String("DRIVER=")) || upper.contains(QLatin1String("DSN="))) {
        // A driver string carries its own login; a user and password given
        // beside it are added as items (a data source name of that text
        // cannot exist).
        QString connection = target;
        if (!UserName.isEmpty() || !Password.isEmpty()) {
            // A ";" is added only after a non-blank string that does not already end in one, so
            // "DRIVER=x" with a user becomes "DRIVER=x;UID=…;".
            if (!connection.trimmed().isEmpty() && !connection.trimmed().endsWith(QLatin1Char(';')))
                connection += QLatin1Char(';');
            if (!UserName.isEmpty())
                connection += QStringLiteral("UID=") + lv::odbcValue(UserName) + QLatin1Char(';');
            if (!Password.isEmpty())
                connection += QStringLiteral("PWD=") + lv::odbcValue(Password) + QLatin1Char(';');
        }
        connection = lv::withDriverConnectTimeout(connection, lv::odbcLoginTimeout());
        // The completed connection string is only received, never read.
        std::vector<SQLWCHAR> completed(4096);
        SQLSMALLINT completedLength = 0;
        rc = odbc::SQLDriverConnectW(
            Dbc.get(), nullptr, const_cast<SQLWCHAR *>(lv::odbcText(connection)), SQL_NTS,
            completed.data(), SQLSMALLINT(completed.size()), &completedLength, SQL_DRIVER_NOPROMPT);
        step = "SQLDriverConnect Failed:";
    } else {
        // SQLConnect gets Dsn as given, with its lengths in UTF-16 units to match odbcText.
        rc = odbc::SQLConnectW(
            Dbc.get(), const_cast<SQLWCHAR *>(lv::odbcText(Dsn)), SQLSMALLINT(Dsn.size()),
            const_cast<SQLWCHAR *>(lv::odbcText(UserName)), SQLSMALLINT(UserName.size()),
            const_cast<SQLWCHAR *>(lv::odbcText(Password)), SQLSMALLINT(Password.size()));
        step = "SQLConnect Failed:";
    }
    // Unlike the allocation steps, SQL_SUCCESS_WITH_INFO counts as success here.
    if (!SQL_SUCCEEDED(rc)) {
        Error = QLatin1String(step) + diagnostics(SQL_HANDLE_DBC, Dbc.get());
        OdbcDisconnect(Env, Dbc);
        return false;
    }
    // Marked only after success, so reset disconnects only a connection that really connected.
    lv::OdbcHandleAccess::setConnected(Dbc);
    // Worked example: a 30 s time-out with a 4200 ms connect leaves 30000-4200=25800 ms for later
    // calls.
    if (target != Dsn)
        lv::detail::limitSqliteWait(Dbc, qint64(lv::odbcLoginTimeout()) * 1000 - clock.elapsed());
    return true;
}

namespace lv::detail {

void limitSqliteWait(const OdbcDbcHandle &dbc, qint64 leftMs)
{
    // SQLite's driver waits its whole time-out in every call that meets the
    // lock (the connect reads the file too): what the connect has left is
    // all the calls after it may wait. The pragma itself never waits.
    Statement pragma;
    QString error;
    if (!pragma.allocate(dbc, error))
        return;
    const QString sql = QStringLiteral("PRAGMA busy_timeout = %1").arg(std::max<qint64>(leftMs, 0));
    if (!SQL_SUCCEEDED(
            odbc::SQLExecDirectW(pragma.handle, const_cast<SQLWCHAR *>(odbcText(sql)), SQL_NTS)))
        qWarning("the SQLite driver did not take the lock wait: %s",
                 qPrintable(diagnostics(SQL_HANDLE_STMT, pragma.handle)));
}

// Reports the failed step and its diagnostics separately. Before adopt, a failure frees the
// environment through the local state; after adopt, env and dbc already hold the handles and
// OdbcConnectBulk releases them. Connection pooling is switched off on this environment.
bool connectBulk(const QString &userName, const QString &password, const QString &dataBase,
                 const QString &server, OdbcEnvHandle &env, OdbcDbcHandle &dbc, QString &step,
                 QString &diag)
{
    OdbcDisconnect(env, dbc);
    OdbcLoadApi();
    auto state = std::make_shared<OdbcEnvState>();
    const auto fail = [&](const char *text, SQLSMALLINT type, SQLHANDLE handle) {
        step = QLatin1String(text);
        diag = diagnostics(type, handle);
        return false;
    };
    if (odbc::SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &state->handle) != SQL_SUCCESS)
        return fail("SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, FHENV) Failed:",
                    SQL_HANDLE_ENV, state->handle);
    if (!SQL_SUCCEEDED(odbc::SQLSetEnvAttr(state->handle, SQL_ATTR_ODBC_VERSION,
                                           reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)))
        return fail("SQLSetEnvAttr(FHENV,SQL_ATTR_ODBC_VERSION, POINTER( SQL_OV_ODBC3) Failed:",
                    SQL_HANDLE_ENV, state->handle);
    if (!SQL_SUCCEEDED(odbc::SQLSetEnvAttr(state->handle, SQL_ATTR_CONNECTION_POOLING,
                                           reinterpret_cast<SQLPOINTER>(SQL_CP_OFF), 0)))
        return fail("SQLSetEnvAttr(FHENV,SQL_ATTR_CONNECTION_POOLING, Pointer(SQL_CP_OFF) Failed:",
                    SQL_HANDLE_ENV, state->handle);
    SQLHDBC handle = SQL_NULL_HDBC;
    if (odbc::SQLAllocHandle(SQL_HANDLE_DBC, state->handle, &handle) != SQL_SUCCESS) {
        if (handle != SQL_NULL_HDBC)
            odbc::SQLFreeHandle(SQL_HANDLE_DBC, handle);
        // The connection handle does not exist, so the diagnostics come from the environment.
        return fail("SQLAllocHandle(SQL_HANDLE_DBC, FHENV, fhdbc) Failed:", SQL_HANDLE_ENV,
                    state->handle);
    }
    setLoginTimeout(handle);
    OdbcHandleAccess::adopt(env, dbc, std::move(state), handle);

    // The driver's bulk-copy switch, attribute 1219.
    constexpr SQLINTEGER bulkCopyAttribute = 1219;
    // Set after allocation and before the connect; only SQL_SUCCESS is accepted.
    if (odbc::SQLSetConnectAttrW(dbc.get(), bulkCopyAttribute, reinterpret_cast<SQLPOINTER>(1),
                                 SQL_IS_UINTEGER) != SQL_SUCCESS)
        return fail(
            "SQLSetConnectAttr(Fhdbc, SQL_COPT_SS_BCP, Pointer(true),SQL_IS_UINTEGER) Failed:",
            SQL_HANDLE_DBC, dbc.get());

    const QString driverPart = SqlServerDriverPart();
    QString connection;
    // A user and password that are both blank after trimming choose Trusted_Connection=Yes;
    // otherwise the values are sent untrimmed as UID and PWD.
    if (!(userName.trimmed() + password.trimmed()).isEmpty())
        connection = driverPart + QStringLiteral(";Server=") + odbcValue(server) +
                     QStringLiteral(";UID=") + odbcValue(userName) + QStringLiteral(";PWD=") +
                     odbcValue(password) + QStringLiteral(";DATABASE=") + odbcValue(dataBase) +
                     QLatin1Char(';');
    else
        connection = driverPart + QStringLiteral(";Server=") + odbcValue(server) +
                     QStringLiteral(";Database=") + odbcValue(dataBase) +
                     QStringLiteral(";Trusted_Connection=Yes");
    std::vector<SQLWCHAR> completed(1024);
    SQLSMALLINT completedLength = 0;
    if (!SQL_SUCCEEDED(odbc::SQLDriverConnectW(
            dbc.get(), nullptr, const_cast<SQLWCHAR *>(odbcText(connection)), SQL_NTS,
            completed.data(), SQLSMALLINT(completed.size()), &completedLength,
            SQL_DRIVER_NOPROMPT)))
        return fail("SQLDriverConnect Failed:", SQL_HANDLE_DBC, dbc.get());
    OdbcHandleAccess::setConnected(dbc);
    return true;
}

} // namespace lv::detail

bool OdbcConnectBulk(const QString &UserName, const QString &Password, const QString &DataBase,
                     const QString &Server, lv::OdbcEnvHandle &Env, lv::OdbcDbcHandle &Dbc,
                     QString &Error)
{
    QString step, diag;
    // Error becomes the step text followed by the diagnostics, and both handles are released.
    if (!lv::detail::connectBulk(UserName, Password, DataBase, Server, Env, Dbc, step, diag)) {
        Error = step + diag;
        OdbcDisconnect(Env, Dbc);
        return false;
    }
    return true;
}

// The connection goes first; the shared environment state would outlive it in either order.
void OdbcDisconnect(lv::OdbcEnvHandle &Env, lv::OdbcDbcHandle &Dbc)
{
    Dbc.reset();
    Env.reset();
}

void OdbcGetInfoText(const lv::OdbcDbcHandle &Dbc, SQLSMALLINT InfoType, QString &Error,
                     QString &Text)
{
    Q_UNUSED(Error); // nothing here raises; a failing call leaves Text empty
    // Without a connection handle the text is empty and no call is made.
    Text = Dbc ? lv::odbcInfoText(Dbc.get(), SQLUSMALLINT(InfoType)) : QString();
}
