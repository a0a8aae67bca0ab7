// The text work behind running SQL in a workspace tab: the dialect its
// text is read in, the default SELECT of a table per connection kind, telling
// statements that return rows from those that are executed, the history rule
// and the order of steps of a run. None of it
// needs a display; the tab hands it its log, status line, result opener and
// history through callbacks.
#pragma once

#include "VelTypes.h"
#include "sql/SqlScanner.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

namespace lv {

class DataSet;

// How the text of a connection of that kind is read: its quotes, comments
// and backslash escapes (sql::Dialect).
sql::Dialect ScanDialectFor(TDataSourceType type);

// The SELECT that opens a table clicked in the table list. `records` is the
// "Records to Fetch" value; the result is limited when it is not 0 and
// "Load All" is up. Throws DbError when no table is given.
QString DefaultSelect(TDataSourceType type, const QString &table, int records, bool loadAll);

// Whether a statement opens a result set (SELECT, WITH, HANDLER; on MongoDB
// a find or aggregate command) rather than being executed.
bool OpensResultSet(const QString &statement, TDataSourceType type = dsNone);

// Adds a statement to the execution history unless it equals the text of the
// history's current row. Returns whether a row was added; the new row becomes
// current. A failing post leaves the history as it was and throws.
bool RememberStatement(DataSet *history, const QString &statement);

// An error that has already been written to the log; the caller shows it
// but logs nothing more.
class LoggedStatementError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The steps of running statements, in order, with the tab's pieces plugged in.
class StatementRunner {
public:
    // Gives a statement to the result data set or command and adds a log row.
    std::function<void(const QString &sql)> setStatementText;
    // Opens the statement last given to setStatementText into the result
    // table; throws on failure.
    std::function<void()> openResult;
    // Executes a statement that returns no rows; throws on failure.
    std::function<void(const QString &sql)> executeSql;
    // Completes the current log row (status 0 success, 2 error).
    std::function<void(const QString &text, int status)> logMessage;
    std::function<void(const QString &text)> postStatus;
    // The status line's text after a failure with the given error text;
    // "Error" when not set.
    std::function<QString(const QString &error)> errorStatus;
    // Lets the window draw the status and the grid's loading state.
    std::function<void()> processEvents;
    // The shared execution history (may be null or closed: nothing is kept).
    std::function<DataSet *()> history;
    TDataSourceType type = dsNone;

    // The first statement of `text` ("--" comments stripped, split at
    // `delimiter`, both read in the dialect of `type`). Errors are logged and do not propagate.
    // Returns false when the text holds no statement.
    bool RunFirst(const QString &text, const QString &delimiter);
    // Every statement in order. A failing execute is logged and the script
    // goes on; a failing open is logged and stops the script: the error is
    // rethrown as LoggedStatementError. A script that ran to its end with
    // failures ends with a status saying how many failed. Returns the number
    // of statements.
    int RunScript(const QString &text, const QString &delimiter);

    // The steps for one statement of a run.
    void BeforeExecute(const QString &sql, bool &omit);
    void OpenResult();
    void ExecuteStatement(const QString &sql);
    void LogStatementError(const QString &text);
    // What the status line says of the next failure in place of "Error"
    // (rows that stay from a read that failed half-way).
    void SetFailureStatus(const QString &text) { m_failureStatus = text; }

private:
    void status(const QString &text) const;
    void pump() const;
    int m_failed = 0; // statements of the current script that failed
    QString m_failureStatus;
};

} // namespace lv
