// A small ODBC driver for tests, loaded by the real driver manager. It answers
// from a script that the test sets through the scripted_odbc_* functions and
// records what it receives (connection strings, attributes, SQL), so that the
// SQL Server paths can be checked without a SQL Server.
//
// Script keys:
//   fail.<Function>      "STATE message" lines: the call fails with them
//   rows.<Function>      rows for SQLTables, SQLProcedures or SQLExecDirect:
//                        lines of tab-separated values, \N for NULL
//   fetchfail.after      SQLFetch fails (fail.SQLFetch) after that many rows
//   browse, browse.rc    SQLBrowseConnect's answer and return code
//   info.<InfoType>      a text for SQLGetInfo
#include <sql.h>
#include <sqlext.h>

#include <QString>

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// One diagnostic record as SQLGetDiagRecW hands it out: a SQLSTATE and its message text.
struct Diag {
    std::string state;
    std::string message;
};

// Common head of every handle the driver gives out. SQLGetDiagRecW and SQLGetDiagFieldW read diags
// through a Handle pointer whatever the handle's kind, which is why each handle struct derives
// from it. The calls that post records clear diags first, so the records describe only the latest
// such call on that handle.
struct Handle {
    SQLSMALLINT type;
    std::vector<Diag> diags;
};

struct Env : Handle {};

struct Dbc : Handle {
    // Set by a successful connect and cleared by SQLDisconnect, so g_connected changes once per
    // connection and not again on a second disconnect.
    bool connected = false;
};

struct Stmt : Handle {
    Dbc *dbc = nullptr;
    // The current result: one vector per row and one optional per cell, nullopt standing for a
    // scripted \N.
    std::vector<std::vector<std::optional<std::string>>> rows;
    // Index of the current row. It is -1 before the first SQLFetch, so the first fetch moves to
    // row 0.
    long position = -1;
    // Successful fetches since the result was opened, compared with fetchfail.after.
    long fetched = 0;
    // Bytes already handed out by SQLGetData for each column of the current row, keyed by 1-based
    // column number. SQLFetch clears it, so each row's values can be read again in pieces.
    std::map<int, size_t> readOffsets;
};

// The exported calls that read or change handles or globals take this lock first.
std::recursive_mutex g_mutex;
// Key to text, as set by scripted_odbc_set. An absent key reads as an empty text, and every reader
// treats empty as "not scripted".
std::map<std::string, std::string> g_script;
// One line per recorded call, each ended by a newline.
std::string g_log;
// scripted_odbc_log returns a pointer into this copy. The text stays readable after the lock is
// released, even while later calls append to g_log, until the next scripted_odbc_log call.
std::string g_logCopy;
// Counters for scripted_odbc_count: connection and statement handles allocated and not yet freed,
// and connections made and not yet ended. Environment handles are not counted, and
// scripted_odbc_reset leaves all three as they are.
int g_dbcs = 0;
int g_stmts = 0;
int g_connected = 0;

// Returns an empty text for a missing key, so a key set to an empty value acts as if it were
// unset.
std::string setting(const std::string &key)
{
    const auto it = g_script.find(key);
    return it == g_script.end() ? std::string() : it->second;
}

void record(const std::string &line)
{
    g_log += line;
    g_log += '\n';
}

// Converts a UTF-16 ODBC argument to UTF-8 for the log. With SQL_NTS the length is counted up to
// the first zero unit; a null pointer gives an empty text.
std::string utf8(const SQLWCHAR *text, SQLINTEGER length)
{
    if (!text)
        return {};
    if (length == SQL_NTS) {
        length = 0;
        while (text[length])
            ++length;
    }
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text), length)
        .toUtf8()
        .toStdString();
}

// Does the same for the narrow arguments of SQLBrowseConnect, taking the bytes as they are without
// conversion.
std::string ansi(const SQLCHAR *text, SQLSMALLINT length)
{
    if (!text)
        return {};
    const char *p = reinterpret_cast<const char *>(text);
    return length == SQL_NTS ? std::string(p) : std::string(p, size_t(length));
}

// Fails the call when the script says so, posting its diagnostics on h.
bool scriptedFailure(Handle *h, const std::string &function)
{
    // The value holds one diagnostic per line. Each line is split at its first space, so "HY000
    // went wrong" gives state HY000 and message "went wrong"; a line with no space gives only a
    // state, with an empty message. Records are appended in line order, so the first line becomes
    // record 1.
    const std::string text = setting("fail." + function);
    if (text.empty())
        return false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t blank = line.find(' ');
        h->diags.push_back({line.substr(0, blank),
                            blank == std::string::npos ? std::string() : line.substr(blank + 1)});
    }
    return true;
}

// Each line becomes a row and each tab-separated field a cell. For example "1\t\N\tx" gives "1",
// null and "x". A trailing tab adds an empty cell, and an absent key gives no rows. Rows may
// differ in width; SQLGetData checks the width per row.
std::vector<std::vector<std::optional<std::string>>> scriptedRows(const std::string &function)
{
    std::vector<std::vector<std::optional<std::string>>> rows;
    std::istringstream lines(setting("rows." + function));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::optional<std::string>> row;
        size_t start = 0;
        for (;;) {
            const size_t tab = line.find('\t', start);
            // When no tab follows, npos as the length takes the rest of the line.
            const std::string cell =
                line.substr(start, tab == std::string::npos ? tab : tab - start);
            row.push_back(cell == "\\N" ? std::nullopt : std::optional<std::string>(cell));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Shared by SQLTables, SQLProcedures and SQLExecDirect. On a scripted failure it posts the records
// and leaves the previous rows in place. Otherwise it replaces the rows and rewinds, so the next
// SQLFetch yields row 0 and fetchfail.after counts from zero.
SQLRETURN openResult(Stmt *s, const std::string &function)
{
    s->diags.clear();
    if (scriptedFailure(s, function))
        return SQL_ERROR;
    s->rows = scriptedRows(function);
    s->position = -1;
    s->fetched = 0;
    return SQL_SUCCESS;
}

// Writes value as UTF-16 into bufferChars units, always keeping one unit for the ending zero.
// *length reports the full length in units, not the number written, so a caller sees truncation
// when *length >= bufferChars. Example: "héllo" into 3 units writes "hé" and a zero, and reports
// 5. A null out or a size of zero or less writes nothing but still reports the length.
void writeWide(const std::string &value, SQLWCHAR *out, SQLSMALLINT bufferChars,
               SQLSMALLINT *length)
{
    const QString text = QString::fromUtf8(value.c_str());
    if (length)
        *length = SQLSMALLINT(text.size());
    if (out && bufferChars > 0) {
        const qsizetype n = std::min<qsizetype>(text.size(), bufferChars - 1);
        // Two bytes per UTF-16 unit.
        std::memcpy(out, text.utf16(), size_t(n) * 2);
        out[n] = 0;
    }
}

} // namespace

// Clears the script and the log between tests; the handle counters are left as they are.
EXPORT void scripted_odbc_reset()
{
    std::lock_guard lock(g_mutex);
    g_script.clear();
    g_log.clear();
}

// Setting the same key again replaces its value.
EXPORT void scripted_odbc_set(const char *key, const char *value)
{
    std::lock_guard lock(g_mutex);
    g_script[key] = value;
}

EXPORT const char *scripted_odbc_log()
{
    std::lock_guard lock(g_mutex);
    g_logCopy = g_log;
    return g_logCopy.c_str();
}

// Live handles the driver holds: "dbc", "stmt" or "connected".
EXPORT int scripted_odbc_count(const char *what)
{
    std::lock_guard lock(g_mutex);
    const std::string w = what;
    // Any other name gives -1.
    return w == "dbc" ? g_dbcs : w == "stmt" ? g_stmts : w == "connected" ? g_connected : -1;
}

// Environment and connection handles are never refused. A statement handle can be refused through
// fail.SQLAllocStmt; its records go on the connection handle passed as input, since no statement
// exists to hold them.
EXPORT SQLRETURN SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE *output)
{
    std::lock_guard lock(g_mutex);
    switch (type) {
    case SQL_HANDLE_ENV:
        *output = new Env{{SQL_HANDLE_ENV, {}}};
        return SQL_SUCCESS;
    case SQL_HANDLE_DBC:
        *output = new Dbc{{SQL_HANDLE_DBC, {}}};
        ++g_dbcs;
        return SQL_SUCCESS;
    case SQL_HANDLE_STMT: {
        auto *dbc = static_cast<Dbc *>(input);
        dbc->diags.clear();
        if (scriptedFailure(dbc, "SQLAllocStmt")) {
            *output = SQL_NULL_HSTMT;
            return SQL_ERROR;
        }
        auto *s = new Stmt{};
        s->type = SQL_HANDLE_STMT;
        s->dbc = dbc;
        *output = s;
        ++g_stmts;
        return SQL_SUCCESS;
    }
    default:
        return SQL_ERROR;
    }
}

// Frees by the kind the caller names, so that kind must match the one used at allocation. The
// counters go down only for connection and statement handles, mirroring SQLAllocHandle.
EXPORT SQLRETURN SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle)
{
    std::lock_guard lock(g_mutex);
    switch (type) {
    case SQL_HANDLE_ENV:
        delete static_cast<Env *>(handle);
        return SQL_SUCCESS;
    case SQL_HANDLE_DBC:
        delete static_cast<Dbc *>(handle);
        --g_dbcs;
        return SQL_SUCCESS;
    case SQL_HANDLE_STMT:
        delete static_cast<Stmt *>(handle);
        --g_stmts;
        return SQL_SUCCESS;
    default:
        return SQL_ERROR;
    }
}

// SQL_DROP frees the handle as SQLFreeHandle does. Any other option only drops the rows, so a
// later SQLFetch returns SQL_NO_DATA and SQLNumResultCols reports one column.
EXPORT SQLRETURN SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option)
{
    if (option == SQL_DROP)
        return SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    std::lock_guard lock(g_mutex);
    static_cast<Stmt *>(stmt)->rows.clear();
    return SQL_SUCCESS;
}

EXPORT SQLRETURN SQLCloseCursor(SQLHSTMT stmt)
{
    return SQLFreeStmt(stmt, SQL_CLOSE);
}

// Environment attributes are accepted and not recorded.
EXPORT SQLRETURN SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER)
{
    return SQL_SUCCESS;
}

// Logs "attr <attribute>=<value> <length>", where the value is the pointer argument read as an
// integer, because integer attributes pass their value in the pointer itself. The log line is
// written before fail.SQLSetConnectAttr is checked, so a failing set still shows in the log.
EXPORT SQLRETURN SQLSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                    SQLINTEGER length)
{
    std::lock_guard lock(g_mutex);
    auto *d = static_cast<Dbc *>(dbc);
    d->diags.clear();
    record("attr " + std::to_string(attribute) + "=" +
           std::to_string(reinterpret_cast<SQLULEN>(value)) + " " + std::to_string(length));
    return scriptedFailure(d, "SQLSetConnectAttr") ? SQL_ERROR : SQL_SUCCESS;
}

// Every attribute reads back as 0 in an unsigned 32-bit integer, whatever is asked.
EXPORT SQLRETURN SQLGetConnectAttrW(SQLHDBC, SQLINTEGER, SQLPOINTER value, SQLINTEGER,
                                    SQLINTEGER *length)
{
    if (value)
        *static_cast<SQLUINTEGER *>(value) = 0;
    if (length)
        *length = sizeof(SQLUINTEGER);
    return SQL_SUCCESS;
}

// Counts a connection only when no failure is scripted for function. On failure the records sit on
// the connection handle and connected stays false.
static SQLRETURN connected(Dbc *d, const std::string &function)
{
    if (scriptedFailure(d, function))
        return SQL_ERROR;
    d->connected = true;
    ++g_connected;
    return SQL_SUCCESS;
}

// Logs the connection string in UTF-8 and echoes it unchanged as the completed string. The echo
// happens even when the script then makes the connect fail.
EXPORT SQLRETURN SQLDriverConnectW(SQLHDBC dbc, SQLHWND, SQLWCHAR *in, SQLSMALLINT inLength,
                                   SQLWCHAR *out, SQLSMALLINT outChars, SQLSMALLINT *outLength,
                                   SQLUSMALLINT)
{
    std::lock_guard lock(g_mutex);
    auto *d = static_cast<Dbc *>(dbc);
    d->diags.clear();
    const std::string text = utf8(in, inLength);
    record("connect " + text);
    writeWide(text, out, outChars, outLength);
    return connected(d, "SQLDriverConnect");
}

// The log line joins DSN, user and password with "|".
EXPORT SQLRETURN SQLConnectW(SQLHDBC dbc, SQLWCHAR *dsn, SQLSMALLINT dsnLength, SQLWCHAR *user,
                             SQLSMALLINT userLength, SQLWCHAR *password, SQLSMALLINT passwordLength)
{
    std::lock_guard lock(g_mutex);
    auto *d = static_cast<Dbc *>(dbc);
    d->diags.clear();
    record("connect-dsn " + utf8(dsn, dsnLength) + "|" + utf8(user, userLength) + "|" +
           utf8(password, passwordLength));
    return connected(d, "SQLConnect");
}

// Takes narrow text in and out. The answer comes from the browse key, cut to outBytes - 1 bytes
// plus a zero, while *outLength gives its full size. With browse.rc absent or "99", the call
// returns SQL_NEED_DATA. Only "0" marks the connection as made; any other number is returned as it
// stands without connecting.
EXPORT SQLRETURN SQLBrowseConnect(SQLHDBC dbc, SQLCHAR *in, SQLSMALLINT inLength, SQLCHAR *out,
                                  SQLSMALLINT outBytes, SQLSMALLINT *outLength)
{
    std::lock_guard lock(g_mutex);
    auto *d = static_cast<Dbc *>(dbc);
    d->diags.clear();
    record("browse " + ansi(in, inLength));
    if (scriptedFailure(d, "SQLBrowseConnect"))
        return SQL_ERROR;
    const std::string answer = setting("browse");
    if (outLength)
        *outLength = SQLSMALLINT(answer.size());
    if (out && outBytes > 0) {
        const size_t n = std::min(answer.size(), size_t(outBytes - 1));
        std::memcpy(out, answer.data(), n);
        out[n] = 0;
    }
    const std::string rc = setting("browse.rc");
    if (rc.empty() || rc == "99")
        return SQL_NEED_DATA;
    if (rc == "0") {
        d->connected = true;
        ++g_connected;
    }
    return SQLRETURN(std::stoi(rc));
}

// Always logged and always succeeds. The counter drops only for a connection that was made, so
// repeated disconnects keep g_connected right.
EXPORT SQLRETURN SQLDisconnect(SQLHDBC dbc)
{
    std::lock_guard lock(g_mutex);
    auto *d = static_cast<Dbc *>(dbc);
    record("disconnect");
    if (d->connected) {
        d->connected = false;
        --g_connected;
    }
    return SQL_SUCCESS;
}

// A scripted info.<type> text wins. Without one, SQL_DRIVER_ODBC_VER answers "03.80" and every
// other type answers with a 32-bit zero. Text answers are written as UTF-16 into bytes / 2 units,
// with *length giving the full text in bytes.
EXPORT SQLRETURN SQLGetInfoW(SQLHDBC, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bytes,
                             SQLSMALLINT *length)
{
    std::lock_guard lock(g_mutex);
    const auto it = g_script.find("info." + std::to_string(type));
    std::string text;
    if (it != g_script.end())
        text = it->second;
    else if (type == SQL_DRIVER_ODBC_VER)
        text = "03.80";
    else {
        // Numeric answers: zero.
        if (value && bytes >= SQLSMALLINT(sizeof(SQLUINTEGER)))
            std::memset(value, 0, sizeof(SQLUINTEGER));
        if (length)
            *length = sizeof(SQLUINTEGER);
        return SQL_SUCCESS;
    }
    SQLSMALLINT chars = 0;
    writeWide(text, static_cast<SQLWCHAR *>(value), SQLSMALLINT(bytes / 2), &chars);
    if (length)
        *length = SQLSMALLINT(chars * 2);
    // Checks whether the text and its zero fitted. "03.80" needs 12 bytes: bytes = 12 gives
    // SQL_SUCCESS, while bytes = 10 writes "03.8" and gives SQL_SUCCESS_WITH_INFO.
    return chars * 2 >= bytes ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// Records are numbered from 1 in the order they were posted. Past the last record, or on a null
// handle, the call returns SQL_NO_DATA, which ends a caller's loop over records.
EXPORT SQLRETURN SQLGetDiagRecW(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR *state,
                                SQLINTEGER *native, SQLWCHAR *message, SQLSMALLINT messageChars,
                                SQLSMALLINT *messageLength)
{
    std::lock_guard lock(g_mutex);
    const auto *h = static_cast<Handle *>(handle);
    if (!h || record < 1 || size_t(record) > h->diags.size())
        return SQL_NO_DATA;
    const Diag &d = h->diags[size_t(record - 1)];
    if (state)
        writeWide(d.state.substr(0, 5), state, 6, nullptr);
    if (native)
        *native = record;
    writeWide(d.message, message, messageChars, messageLength);
    return SQL_SUCCESS;
}

// Only the record count in the header is answered (record 0, SQL_DIAG_NUMBER); every other field
// gives SQL_NO_DATA.
EXPORT SQLRETURN SQLGetDiagFieldW(SQLSMALLINT, SQLHANDLE handle, SQLSMALLINT record,
                                  SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT, SQLSMALLINT *)
{
    std::lock_guard lock(g_mutex);
    const auto *h = static_cast<Handle *>(handle);
    if (record == 0 && field == SQL_DIAG_NUMBER && value) {
        *static_cast<SQLINTEGER *>(value) = SQLINTEGER(h ? h->diags.size() : 0);
        return SQL_SUCCESS;
    }
    return SQL_NO_DATA;
}

// Catalog patterns are ignored: the result is whatever rows.SQLTables holds, and the log records
// only that the call was made.
EXPORT SQLRETURN SQLTablesW(SQLHSTMT stmt, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT,
                            SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT)
{
    std::lock_guard lock(g_mutex);
    record("tables");
    return openResult(static_cast<Stmt *>(stmt), "SQLTables");
}

EXPORT SQLRETURN SQLProceduresW(SQLHSTMT stmt, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT,
                                SQLWCHAR *, SQLSMALLINT)
{
    std::lock_guard lock(g_mutex);
    record("procedures");
    return openResult(static_cast<Stmt *>(stmt), "SQLProcedures");
}

// The SQL is logged in UTF-8 after "exec ". The result comes from rows.SQLExecDirect, whatever the
// text says.
EXPORT SQLRETURN SQLExecDirectW(SQLHSTMT stmt, SQLWCHAR *sql, SQLINTEGER length)
{
    std::lock_guard lock(g_mutex);
    record("exec " + utf8(sql, length));
    return openResult(static_cast<Stmt *>(stmt), "SQLExecDirect");
}

// Reports the width of the first row; with no rows it still reports one column.
EXPORT SQLRETURN SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT *count)
{
    std::lock_guard lock(g_mutex);
    const auto *s = static_cast<Stmt *>(stmt);
    *count = s->rows.empty() ? 1 : SQLSMALLINT(s->rows.front().size());
    return SQL_SUCCESS;
}

// The affected row count is always reported as unknown (-1).
EXPORT SQLRETURN SQLRowCount(SQLHSTMT, SQLLEN *count)
{
    *count = -1;
    return SQL_SUCCESS;
}

// Example: with fetchfail.after = 2 and fail.SQLFetch set, the first two fetches succeed and the
// third returns SQL_ERROR with the scripted records. Without fail.SQLFetch the limit has no
// effect. Past the last row the call returns SQL_NO_DATA and keeps doing so. Each successful move
// clears the per-column read offsets.
EXPORT SQLRETURN SQLFetch(SQLHSTMT stmt)
{
    std::lock_guard lock(g_mutex);
    auto *s = static_cast<Stmt *>(stmt);
    s->diags.clear();
    const std::string after = setting("fetchfail.after");
    if (!after.empty() && s->fetched >= std::stol(after) && scriptedFailure(s, "SQLFetch"))
        return SQL_ERROR;
    if (size_t(s->position + 1) >= s->rows.size())
        return SQL_NO_DATA;
    ++s->position;
    ++s->fetched;
    s->readOffsets.clear();
    return SQL_SUCCESS;
}

// Hands out the current row's cell in pieces: as UTF-16 for SQL_C_WCHAR, and as the cell's bytes
// for any other C type. The target always ends with a zero of the unit's size, and *indicator
// gives the bytes still to come. Example, "abc" as SQL_C_CHAR with bytes = 2: three calls give one
// character each (indicator 3, 2, 1). The first two return 01004 with SQL_SUCCESS_WITH_INFO, the
// third SQL_SUCCESS, and a fourth SQL_NO_DATA.
EXPORT SQLRETURN SQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType,
                            SQLPOINTER target, SQLLEN bytes, SQLLEN *indicator)
{
    std::lock_guard lock(g_mutex);
    auto *s = static_cast<Stmt *>(stmt);
    s->diags.clear();
    // Reading before the first fetch, after the last row, or outside the row's width posts 07009.
    if (s->position < 0 || size_t(s->position) >= s->rows.size() || column < 1 ||
        column > s->rows[size_t(s->position)].size()) {
        s->diags.push_back({"07009", "[Scripted] Invalid descriptor index"});
        return SQL_ERROR;
    }
    const auto &cell = s->rows[size_t(s->position)][column - 1];
    // A null cell only sets the indicator; the target is left untouched.
    if (!cell) {
        *indicator = SQL_NULL_DATA;
        return SQL_SUCCESS;
    }
    const bool wide = cType == SQL_C_WCHAR;
    std::string data;
    if (wide) {
        const QString text = QString::fromUtf8(cell->c_str());
        data.assign(reinterpret_cast<const char *>(text.utf16()), size_t(text.size()) * 2);
    } else {
        data = *cell;
    }
    size_t &offset = s->readOffsets[column];
    // A value read to its end gives SQL_NO_DATA on the next call. An empty value, still at offset
    // 0, falls through so it is handed out once.
    if (offset > 0 && offset >= data.size())
        return SQL_NO_DATA;
    const size_t unit = wide ? 2 : 1;
    const size_t remaining = data.size() - offset;
    *indicator = SQLLEN(remaining);
    // room is the target size less one unit for the zero, and n is cut to whole units. With
    // SQL_C_WCHAR and bytes = 5, room is 3 and one UTF-16 unit (2 bytes) is copied.
    const size_t room = bytes >= SQLLEN(unit) ? size_t(bytes) - unit : 0;
    const size_t n = std::min(remaining, room - room % unit);
    char *out = static_cast<char *>(target);
    std::memcpy(out, data.data() + offset, n);
    std::memset(out + n, 0, unit);
    offset += n;
    if (n < remaining) {
        s->diags.push_back({"01004", "[Scripted] String data, right truncated"});
        return SQL_SUCCESS_WITH_INFO;
    }
    // Without this step, offset would stay 0 after an empty value, and every further call would
    // hand it out again rather than return SQL_NO_DATA.
    if (offset == 0)
        offset = 1; // an empty value was read once
    return SQL_SUCCESS;
}
