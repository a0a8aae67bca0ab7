#include "SqlStatements.h"

#include "VelTools.h"
#include "dataset/DataSet.h"
#include "uni/DbError.h"
#include "uni/UniQuery.h"

#include <QRegularExpression>

namespace lv {

QString LineCommentStripper::strip(const QString &line)
{
    // Text of this line that lies inside quotes: a comment after it keeps
    // the line whole.
    bool quoted = m_open == Open::Single || m_open == Open::Double || m_open == Open::Back;
    int comment = -1;
    const int n = line.size();
    for (int i = 0; i < n && comment < 0; ++i) {
        const QChar c = line.at(i);
        const QChar next = i + 1 < n ? line.at(i + 1) : QChar();
        switch (m_open) {
        case Open::None:
            if (c == u'-' && next == u'-') {
                comment = i;
            } else if (c == u'/' && next == u'*') {
                m_open = Open::Block;
                ++i;
            } else if (c == u'\'') {
                m_open = Open::Single;
                m_backslash = BackslashEscapesAt(line, i, m_escapes);
                quoted = true;
            } else if (c == u'"') {
                m_open = Open::Double;
                m_backslash = BackslashEscapesAt(line, i, m_escapes);
                quoted = true;
            } else if (c == u'`') {
                m_open = Open::Back;
                quoted = true;
            }
            break;
        case Open::Single:
            // The statement splitter reads backslashes by the same rule, so
            // both agree where the string ends.
            if (m_backslash && c == u'\\')
                ++i;
            else if (c == u'\'')
                m_open = Open::None; // a doubled quote closes and reopens
            break;
        case Open::Double:
            if (m_backslash && c == u'\\')
                ++i;
            else if (c == u'"')
                m_open = Open::None;
            break;
        case Open::Back:
            if (c == u'`')
                m_open = Open::None;
            break;
        case Open::Block:
            if (c == u'*' && next == u'/') {
                m_open = Open::None;
                ++i;
            }
            break;
        }
    }
    if (comment < 0)
        return line;
    const QString before = line.left(comment);
    if (before.trimmed().isEmpty())
        return {};
    if (quoted)
        return line;
    return before;
}

QString StripLineComments(const QString &text, BackslashEscapes escapes)
{
    LineCommentStripper stripper(escapes);
    QStringList lines = text.split(u'\n');
    for (QString &line : lines) {
        const bool cr = line.endsWith(u'\r');
        if (cr)
            line.chop(1);
        line = stripper.strip(line);
        if (cr)
            line += u'\r';
    }
    return lines.join(u'\n');
}

BackslashEscapes BackslashEscapesFor(TDataSourceType type)
{
    switch (type) {
    case dsMySql:
        return BackslashEscapes::InStrings;
    case dsPostgreSQL:
        return BackslashEscapes::EStrings;
    default:
        return BackslashEscapes::None;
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
    const bool limited = records != 0 && !loadAll;
    if (type == dsOracle)
        return QStringLiteral("select rowid,") + t + QStringLiteral(".* from ") + t;
    if (type == dsMongoDB) {
        // A find command whatever the limit: MongoDB runs no SQL.
        QString cmd =
            QStringLiteral("{\"find\":") + jsonString(t) + QStringLiteral(", \"filter\":{}");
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
    if (type == dsMongoDB && s.startsWith(u'{')) {
        static const QRegularExpression firstKey(QStringLiteral("^\\{\\s*\"(\\w+)\"\\s*:"));
        const auto m = firstKey.match(s);
        return m.hasMatch() && (m.captured(1) == QLatin1String("find") ||
                                m.captured(1) == QLatin1String("aggregate"));
    }
    // Only ASCII letters change case: a statement's text outside the keyword
    // is never compared.
    s = s.left(7);
    for (QChar &c : s)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 'a' + 'A');
    return s.startsWith(QLatin1String("SELECT")) || s.startsWith(QLatin1String("WITH")) ||
           s.startsWith(QLatin1String("HANDLER"));
}

bool RememberStatement(DataSet *history, const QString &statement)
{
    if (!history || !history->active())
        return false;
    const QString field = QStringLiteral("EXECUTED_SQL");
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
    status(QStringLiteral("Error"));
}

void StatementRunner::OpenResult()
{
    openResult();
    status(QStringLiteral("OK."));
    if (logMessage)
        logMessage(QStringLiteral("OK."), 0);
}

void StatementRunner::ExecuteStatement(const QString &sql)
{
    status(QStringLiteral("Executing"));
    setStatementText(sql);
    pump();
    try {
        executeSql(sql);
        status(QStringLiteral("OK."));
        if (logMessage)
            logMessage(QStringLiteral("OK."), 0);
    } catch (const std::exception &e) {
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
            throw LoggedStatementError(e.what());
        }
    } else {
        ExecuteStatement(sql);
    }
    RememberStatement(history ? history() : nullptr, sql);
    omit = true;
}

bool StatementRunner::RunFirst(const QString &text, const QString &delimiter)
{
    status(QStringLiteral("Executing"));
    pump();
    try {
        UniScript script;
        script.delimiter = delimiter;
        script.escapes = BackslashEscapesFor(type);
        script.sql = StripLineComments(text, script.escapes);
        const QStringList statements = script.statements();
        if (statements.isEmpty())
            return false;
        bool omit = false;
        BeforeExecute(statements.first(), omit);
    } catch (const LoggedStatementError &) {
        // already in the log
    } catch (const std::exception &e) {
        LogStatementError(QString::fromUtf8(e.what()));
    }
    return true;
}

int StatementRunner::RunScript(const QString &text, const QString &delimiter)
{
    UniScript script;
    script.delimiter = delimiter;
    script.escapes = BackslashEscapesFor(type);
    script.sql = StripLineComments(text, script.escapes);
    const QStringList statements = script.statements();
    m_failed = 0;
    for (const QString &sql : statements) {
        bool omit = false;
        BeforeExecute(sql, omit);
    }
    // The last statement's "OK." must not hide that earlier ones failed.
    if (m_failed > 0)
        status(QStringLiteral("Errors occurred: %1 of %2 statements failed")
                   .arg(m_failed)
                   .arg(statements.size()));
    return int(statements.size());
}

} // namespace lv
