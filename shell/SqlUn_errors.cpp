// Error texts as the user reads them: the server's own words first.
#include "SqlUn.h"

#include <QRegularExpression>

namespace lv {

QString ReadableErrorText(const QString &text)
{
    QString out = text;
    // The names of the driver's prepared statements mean nothing to the
    // user ("EXECUTE qpsqlpstmt_6 (...)", "PREPARE qpsqlpstmt_6 AS ...").
    static const QRegularExpression statementNames(
        QStringLiteral(R"((?:EXECUTE|PREPARE|DEALLOCATE)\s+qpsqlpstmt_[0-9a-f]+(?:\s*\([^)]*\))?)"
                       R"((?:\s+AS\b)?)"),
        QRegularExpression::CaseInsensitiveOption);
    out.remove(statementNames);
    // The driver's own phrase for "the server said no" ("QPSQL: Unable to
    // create query", "QMYSQL: Unable to execute statement") adds nothing to
    // what the server said; the separator after it goes with it, so the
    // words before it and after it join with one ": ".
    static const QRegularExpression driverPhrase(
        QStringLiteral(R"(\bQ(?:PSQL|MYSQL3?|IBASE|SQLITE3?|ODBC3?|OCI|TDS|DB2)\s*:\s*)"
                       R"((?:Unable|Could not|Cannot|Failed)\b[^\n:]*?)"
                       R"((?::[^\S\n]+(?=\S)|(?=$|\n|:\s|\.\s|\s\()))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    out.remove(driverPhrase);
    // Drivers without a prefix (SQLite) end the server's words with their
    // own phrase on the same line.
    static const QRegularExpression trailingPhrase(
        QStringLiteral(R"((?<=\S)\s+Unable to (?:fetch row|execute (?:statement|query|multiple )"
                       R"(statements)|create query|prepare statement|bind value|store result|)"
                       R"((?:begin|commit|rollback) transaction)\s*$)"),
        QRegularExpression::MultilineOption);
    out.remove(trailingPhrase);
    // An empty SQLSTATE in brackets, which Qt's PostgreSQL driver adds when
    // the server gave none (a connection that was lost).
    static const QRegularExpression emptyState(QStringLiteral(R"((?:^|(?<=\s))\(\)(?=\s|$))"),
                                               QRegularExpression::MultilineOption);
    out.remove(emptyState);
    // Leftover separators and blank lines where the pieces were, and the
    // severity PostgreSQL puts before its message.
    // PostgreSQL's severity marks where the server's words begin; what a
    // layer put before it ("The query failed: ") goes.
    static const QRegularExpression severity(
        QStringLiteral(R"(^(?:ERROR|FATAL|PANIC):\s*|^.*?\b(?:ERROR|FATAL|PANIC):\s\s)"));
    QStringList lines;
    for (QString line : out.split(u'\n')) {
        line = line.trimmed();
        while (line.startsWith(u':') || line.startsWith(u'-'))
            line = line.mid(1).trimmed();
        while (line.endsWith(u':'))
            line.chop(1);
        line.remove(severity);
        line = line.trimmed();
        if (!line.isEmpty())
            lines << line;
    }
    const QString cleaned = lines.join(u'\n');
    // A text that was nothing but the driver's phrase keeps it: some text
    // beats none.
    return cleaned.isEmpty() ? text.trimmed() : cleaned;
}

QString ErrorStatusText(const QString &text)
{
    const QString first = ReadableErrorText(text).section(u'\n', 0, 0).trimmed();
    return first.isEmpty() ? QStringLiteral("Error") : QStringLiteral("Error: ") + first;
}

} // namespace lv
