/*
 * Turns SQL text into runs for a workspace tab. The connection kind picks the scanning dialect and
 * the default SELECT, and OpensResultSet sorts each statement into opening or executing. RunFirst
 * and RunScript split the text and hand each statement to BeforeExecute, which opens or executes
 * it, completes its log row and records it in the shared history. Failures are counted in
 * m_failed, which each script resets. A one-shot failure status set through SetFailureStatus
 * replaces the status text of the next logged error only.
 */
#include "SqlStatements.h"

#include <utility>

#include "VelTools.h"
#include "dataset/DataSet.h"
#include "uni/DbError.h"
#include "uni/UniQuery.h"

#include <QRegularExpression>

namespace lv {

sql::Dialect ScanDialectFor(TDataSourceType type)
{
    switch (type) {
    case dsMySql:
        return sql::Dialect::MySql;
    case dsPostgreSQL:
        return sql::Dialect::PostgreSQL;
    case dsSqLite:
        return sql::Dialect::SQLite;
    case dsSqlServer:
    case dsSqlServerCE:
        return sql::Dialect::SqlServer;
    case dsAccess:
        return sql::Dialect::Access;
    case dsOracle:
        return sql::Dialect::Oracle;
    case dsInterbase:
        return sql::Dialect::Firebird;
    default:
        // ODBC, OLE DB and the rest: any server may stand behind them
        return sql::Dialect::Generic;
    }
}

namespace {

QString jsonString(const QString &s)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

} // namespace

QString DefaultSelect(TDataSourceType type, const QString &table, int records, bool loadAll)
{
    if (table.isEmpty())
        throw DbError(QStringLiteral("No table is selected"));
    const QString &t = table;
    const QString n = QString::number(records);
    // Example: records 100 with loadAll false is limited; records 0 is never limited, whatever
    // loadAll says.
    const bool limited = records != 0 && !loadAll;
    // Oracle gets the rowid beside every column and no limit clause in any case.
    if (type == dsOracle)
        return QStringLiteral("select rowid,") + t + QStringLiteral(".* from ") + t;
    if (type == dsMongoDB) {
        // A find command whatever the limit: MongoDB runs no SQL.
        QString cmd =
            QStringLiteral("{\"find\":") + jsonString(t) + QStringLiteral(", \"filter\":{}");
        // For table T and records 50 this gives {"find":"T", "filter":{}, "limit":50}.
        if (limited)
            cmd += QStringLiteral(", \"limit\":") + n;
        return cmd + u'}';
    }
    if (limited) {
        switch (type) {
        case dsSqlServer:
            return QStringLiteral("select top ") + n + u' ' + t + QStringLiteral(".* from ") + t;
        case dsMySql:
        case dsSqLite:
            // MySQL and SQLite share the offset form, so records 100 gives "select * from T limit
            // 0,100".
            return QStringLiteral("select * from ") + t + QStringLiteral(" limit 0,") + n;
        case dsPostgreSQL:
            return QStringLiteral("select * from ") + t + QStringLiteral(" limit ") + n;
        case dsInterbase:
            return QStringLiteral("select first ") + n + u' ' + t + QStringLiteral(".* from ") + t;
        default:
            break;
        }
    }
    return QStringLiteral("select * from ") + t;
}

bool OpensResultSet(const QString &statement, TDataSourceType type)
{
    QString s = statement.trimmed();
    // Only text starting with a brace is read as a command; other MongoDB text goes on to the
    // keyword test below.
    if (type == dsMongoDB && s.startsWith(u'{')) {
        static const QRegularExpression firstKey(QStringLiteral("^\\{\\s*\"(\\w+)\"\\s*:"));
        const auto m = firstKey.match(s);
        // The first key names the command: {"find": ...} opens rows while {"insert": ...} is
        // executed.
        return m.hasMatch() && (m.captured(1) == QLatin1String("find") ||
                                m.captured(1) == QLatin1String("aggregate"));
    }
    // Only ASCII letters change case: a statement's text outside the keyword
    // is never compared.
    s = s.left(7);
    for (QChar &c : s)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 'a' + 'A');
    // Seven characters hold the longest keyword, HANDLER, and after the upcase "select" and "With"
    // match as well.
    return s.startsWith(QLatin1String("SELECT")) || s.startsWith(QLatin1String("WITH")) ||
           s.startsWith(QLatin1String("HANDLER"));
}

bool RememberStatement(DataSet *history, const QString &statement)
{
    if (!history || !history->active())
        return false;
    const QString field = QStringLiteral("EXECUTED_SQL");
    // Only the current row is compared: the same statement run twice in a row adds one row, while
    // A, B, A adds three.
    if (!history->isEmpty() && ReadBlobText(history->fieldByName(field)) == statement)
        return false;
    // At the end, where the repository's order by id puts it after a reopen:
    // stepping back (F11) from it reaches the statement run before.
    history->append();
    try {
        history->fieldByName(field).setValue(statement);
        history->post();
    } catch (...) {
        // The history is shared by every tab: never leave it half-inserted.
        if (history->inEditMode())
            history->cancel();
        throw;
    }
    return true;
}

void StatementRunner::status(const QString &text) const
{
    if (postStatus)
        postStatus(text);
}

void StatementRunner::pump() const
{
    if (processEvents)
        processEvents();
}

void StatementRunner::LogStatementError(const QString &text)
{
    ++m_failed;
    if (logMessage)
        logMessage(text, 2);
    // std::exchange takes the one-shot failure status and clears it in one step, so it serves this
    // failure only.
    const QString said = std::exchange(m_failureStatus, QString());
    status(!said.isEmpty() ? said : errorStatus ? errorStatus(text) : QStringLiteral("Error"));
}

void StatementRunner::OpenResult()
{
    // Cleared before openResult, so only a status set during this open, for rows kept from a
    // half-done read, can reach LogStatementError.
    m_failureStatus.clear();
    openResult();
    status(QStringLiteral("OK."));
    if (logMessage)
        logMessage(QStringLiteral("OK."), 0);
}

void StatementRunner::ExecuteStatement(const QString &sql)
{
    status(QStringLiteral("Executing"));
    setStatementText(sql);
    // The status and the statement text are drawn before executeSql blocks.
    pump();
    try {
        executeSql(sql);
        status(QStringLiteral("OK."));
        if (logMessage)
            logMessage(QStringLiteral("OK."), 0);
    } catch (const std::exception &e) {
        // An execute failure is logged and not rethrown, so a script goes on with its next
        // statement.
        LogStatementError(QString::fromUtf8(e.what()));
    }
}

void StatementRunner::BeforeExecute(const QString &sql, bool &omit)
{
    if (OpensResultSet(sql, type)) {
        setStatementText(sql);
        try {
            OpenResult();
        } catch (const std::exception &e) {
            // The statement's log row is completed as failed before the
            // error goes on to the caller.
            const QString text = QString::fromUtf8(e.what());
            LogStatementError(text);
            // The exception passed on carries the original message but marks the log row as
            // already completed.
            throw LoggedStatementError(e.what());
        }
    } else {
        ExecuteStatement(sql);
    }
    // Reached after an execute whether it failed or not, but not after a failed open, which has
    // thrown by then.
    RememberStatement(history ? history() : nullptr, sql);
    omit = true;
}

bool StatementRunner::RunFirst(const QString &text, const QString &delimiter)
{
    status(QStringLiteral("Executing"));
    pump();
    // LoggedStatementError derives from std::runtime_error, so its catch must stay ahead of the
    // std::exception one or the error would be logged twice.
    try {
        UniScript script;
        script.delimiter = delimiter;
        script.dialect = ScanDialectFor(type);
        script.sql = sql::stripLineComments(text, script.dialect);
        const QStringList statements = script.statements();
        if (statements.isEmpty())
            return false;
        bool omit = false;
        BeforeExecute(statements.first(), omit);
    } catch (const LoggedStatementError &) {
        // already in the log
    } catch (const std::exception &e) {
        // Any other failure is logged here, including errors from splitting the text or from
        // RememberStatement.
        LogStatementError(QString::fromUtf8(e.what()));
    }
    return true;
}

int StatementRunner::RunScript(const QString &text, const QString &delimiter)
{
    UniScript script;
    script.delimiter = delimiter;
    script.dialect = ScanDialectFor(type);
    script.sql = sql::stripLineComments(text, script.dialect);
    const QStringList statements = script.statements();
    // Counted afresh for each script, so failures of an earlier run or of RunFirst do not enter
    // this summary.
    m_failed = 0;
    for (const QString &sql : statements) {
        bool omit = false;
        // A LoggedStatementError from an open is not caught here; it leaves RunScript before the
        // summary below is posted.
        BeforeExecute(sql, omit);
    }
    // The last statement's "OK." must not hide that earlier ones failed.
    if (m_failed > 0)
        status(QStringLiteral("Errors occurred: %1 of %2 statements failed")
                   .arg(m_failed)
                   .arg(statements.size()));
    // Failed statements are included: with 5 statements of which 2 failed, the status reads "2 of
    // 5" and 5 is returned.
    return int(statements.size());
}

} // namespace lv
