#include "Identifiers.h"

#include <QSet>

namespace lv::sql {

namespace {

// Words that cannot name a table bare on PostgreSQL: its fully reserved key
// words and those reserved except as function or type names. Words such as
// PUBLIC, DATA, KEY or VALUE are not among them and stay bare.
const QSet<QString> &postgresReserved()
{
    static const QSet<QString> words = {"ALL",
                                        "ANALYSE",
                                        "ANALYZE",
                                        "AND",
                                        "ANY",
                                        "ARRAY",
                                        "AS",
                                        "ASC",
                                        "ASYMMETRIC",
                                        "AUTHORIZATION",
                                        "BINARY",
                                        "BOTH",
                                        "CASE",
                                        "CAST",
                                        "CHECK",
                                        "COLLATE",
                                        "COLLATION",
                                        "COLUMN",
                                        "CONCURRENTLY",
                                        "CONSTRAINT",
                                        "CREATE",
                                        "CROSS",
                                        "CURRENT_CATALOG",
                                        "CURRENT_DATE",
                                        "CURRENT_ROLE",
                                        "CURRENT_SCHEMA",
                                        "CURRENT_TIME",
                                        "CURRENT_TIMESTAMP",
                                        "CURRENT_USER",
                                        "DEFAULT",
                                        "DEFERRABLE",
                                        "DESC",
                                        "DISTINCT",
                                        "DO",
                                        "ELSE",
                                        "END",
                                        "EXCEPT",
                                        "FALSE",
                                        "FETCH",
                                        "FOR",
                                        "FOREIGN",
                                        "FREEZE",
                                        "FROM",
                                        "FULL",
                                        "GRANT",
                                        "GROUP",
                                        "HAVING",
                                        "ILIKE",
                                        "IN",
                                        "INITIALLY",
                                        "INNER",
                                        "INTERSECT",
                                        "INTO",
                                        "IS",
                                        "ISNULL",
                                        "JOIN",
                                        "LATERAL",
                                        "LEADING",
                                        "LEFT",
                                        "LIKE",
                                        "LIMIT",
                                        "LOCALTIME",
                                        "LOCALTIMESTAMP",
                                        "NATURAL",
                                        "NOT",
                                        "NOTNULL",
                                        "NULL",
                                        "OFFSET",
                                        "ON",
                                        "ONLY",
                                        "OR",
                                        "ORDER",
                                        "OUTER",
                                        "OVERLAPS",
                                        "PLACING",
                                        "PRIMARY",
                                        "REFERENCES",
                                        "RETURNING",
                                        "RIGHT",
                                        "SELECT",
                                        "SESSION_USER",
                                        "SIMILAR",
                                        "SOME",
                                        "SYMMETRIC",
                                        "TABLE",
                                        "TABLESAMPLE",
                                        "THEN",
                                        "TO",
                                        "TRAILING",
                                        "TRUE",
                                        "UNION",
                                        "UNIQUE",
                                        "USER",
                                        "USING",
                                        "VARIADIC",
                                        "VERBOSE",
                                        "WHEN",
                                        "WHERE",
                                        "WINDOW",
                                        "WITH"};
    return words;
}

// Firebird 3's reserved words.
const QSet<QString> &firebirdReserved()
{
    static const QSet<QString> words = {"ADD",
                                        "ADMIN",
                                        "ALL",
                                        "ALTER",
                                        "AND",
                                        "ANY",
                                        "AS",
                                        "AT",
                                        "AVG",
                                        "BEGIN",
                                        "BETWEEN",
                                        "BIGINT",
                                        "BIT_LENGTH",
                                        "BLOB",
                                        "BOOLEAN",
                                        "BOTH",
                                        "BY",
                                        "CASE",
                                        "CAST",
                                        "CHAR",
                                        "CHAR_LENGTH",
                                        "CHARACTER",
                                        "CHARACTER_LENGTH",
                                        "CHECK",
                                        "CLOSE",
                                        "COLLATE",
                                        "COLUMN",
                                        "COMMIT",
                                        "CONNECT",
                                        "CONSTRAINT",
                                        "CORR",
                                        "COUNT",
                                        "COVAR_POP",
                                        "COVAR_SAMP",
                                        "CREATE",
                                        "CROSS",
                                        "CURRENT",
                                        "CURRENT_CONNECTION",
                                        "CURRENT_DATE",
                                        "CURRENT_ROLE",
                                        "CURRENT_TIME",
                                        "CURRENT_TIMESTAMP",
                                        "CURRENT_TRANSACTION",
                                        "CURRENT_USER",
                                        "CURSOR",
                                        "DATE",
                                        "DAY",
                                        "DEC",
                                        "DECIMAL",
                                        "DECLARE",
                                        "DEFAULT",
                                        "DELETE",
                                        "DELETING",
                                        "DETERMINISTIC",
                                        "DISCONNECT",
                                        "DISTINCT",
                                        "DOUBLE",
                                        "DROP",
                                        "ELSE",
                                        "END",
                                        "ESCAPE",
                                        "EXECUTE",
                                        "EXISTS",
                                        "EXTERNAL",
                                        "EXTRACT",
                                        "FALSE",
                                        "FETCH",
                                        "FILTER",
                                        "FLOAT",
                                        "FOR",
                                        "FOREIGN",
                                        "FROM",
                                        "FULL",
                                        "FUNCTION",
                                        "GDSCODE",
                                        "GLOBAL",
                                        "GRANT",
                                        "GROUP",
                                        "HAVING",
                                        "HOUR",
                                        "IN",
                                        "INDEX",
                                        "INNER",
                                        "INSENSITIVE",
                                        "INSERT",
                                        "INSERTING",
                                        "INT",
                                        "INTEGER",
                                        "INTO",
                                        "IS",
                                        "JOIN",
                                        "LEADING",
                                        "LEFT",
                                        "LIKE",
                                        "LOCALTIME",
                                        "LOCALTIMESTAMP",
                                        "LONG",
                                        "LOWER",
                                        "MAX",
                                        "MERGE",
                                        "MIN",
                                        "MINUTE",
                                        "MONTH",
                                        "NATIONAL",
                                        "NATURAL",
                                        "NCHAR",
                                        "NO",
                                        "NOT",
                                        "NULL",
                                        "NUMERIC",
                                        "OCTET_LENGTH",
                                        "OF",
                                        "OFFSET",
                                        "ON",
                                        "ONLY",
                                        "OPEN",
                                        "OR",
                                        "ORDER",
                                        "OUTER",
                                        "OVER",
                                        "PARAMETER",
                                        "PLAN",
                                        "POSITION",
                                        "POST_EVENT",
                                        "PRECISION",
                                        "PRIMARY",
                                        "PROCEDURE",
                                        "RDB$DB_KEY",
                                        "RDB$RECORD_VERSION",
                                        "REAL",
                                        "RECORD_VERSION",
                                        "RECREATE",
                                        "RECURSIVE",
                                        "REFERENCES",
                                        "REGR_AVGX",
                                        "REGR_AVGY",
                                        "REGR_COUNT",
                                        "REGR_INTERCEPT",
                                        "REGR_R2",
                                        "REGR_SLOPE",
                                        "REGR_SXX",
                                        "REGR_SXY",
                                        "REGR_SYY",
                                        "RELEASE",
                                        "RETURN",
                                        "RETURNING_VALUES",
                                        "RETURNS",
                                        "REVOKE",
                                        "RIGHT",
                                        "ROLLBACK",
                                        "ROW",
                                        "ROW_COUNT",
                                        "ROWS",
                                        "SAVEPOINT",
                                        "SCROLL",
                                        "SECOND",
                                        "SELECT",
                                        "SENSITIVE",
                                        "SET",
                                        "SIMILAR",
                                        "SMALLINT",
                                        "SOME",
                                        "SQLCODE",
                                        "SQLSTATE",
                                        "START",
                                        "STDDEV_POP",
                                        "STDDEV_SAMP",
                                        "SUM",
                                        "TABLE",
                                        "THEN",
                                        "TIME",
                                        "TIMESTAMP",
                                        "TO",
                                        "TRAILING",
                                        "TRIGGER",
                                        "TRIM",
                                        "TRUE",
                                        "UNION",
                                        "UNIQUE",
                                        "UNKNOWN",
                                        "UPDATE",
                                        "UPDATING",
                                        "UPPER",
                                        "USER",
                                        "USING",
                                        "VALUE",
                                        "VALUES",
                                        "VAR_POP",
                                        "VAR_SAMP",
                                        "VARCHAR",
                                        "VARIABLE",
                                        "VARYING",
                                        "VIEW",
                                        "WHEN",
                                        "WHERE",
                                        "WHILE",
                                        "WITH",
                                        "YEAR"};
    return words;
}

bool asciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool asciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

Stack stackForDriver(QStringView driverName)
{
    if (driverName.startsWith(u"QPSQL"))
        return Stack::PostgreSQL;
    if (driverName.startsWith(u"QMYSQL") || driverName.startsWith(u"QMARIADB"))
        return Stack::MySql;
    if (driverName.startsWith(u"QIBASE"))
        return Stack::Firebird;
    if (driverName.startsWith(u"QSQLITE"))
        return Stack::SQLite;
    return Stack::Generic;
}

bool isReservedWord(QStringView word, Stack stack)
{
    switch (stack) {
    case Stack::PostgreSQL:
        return postgresReserved().contains(word.toString().toUpper());
    case Stack::Firebird:
        return firebirdReserved().contains(word.toString().toUpper());
    default:
        return false;
    }
}

bool isPlainIdentifier(QStringView name, Stack stack,
                       const std::function<bool(QStringView)> &extraReserved)
{
    if (name.isEmpty() || stack == Stack::MySql || stack == Stack::SQLite)
        return false;
    const bool dollar = stack == Stack::PostgreSQL || stack == Stack::Firebird;
    // Firebird takes only ASCII letters bare; the others take any letter.
    const bool anyLetter = stack != Stack::Firebird;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool letter = asciiLetter(c) || (anyLetter && c.unicode() > 0x7F && c.isLetter());
        bool ok = letter || c == u'_' || (i > 0 && (asciiDigit(c) || (dollar && c == u'$')));
        // A bare name folds to lower (PostgreSQL) or upper (Firebird) case:
        // only a name already in that case reads back as itself.
        if (stack == Stack::PostgreSQL && c.isUpper())
            ok = false;
        if (stack == Stack::Firebird && c.isLower())
            ok = false;
        if (!ok)
            return false;
    }
    if (isReservedWord(name, stack))
        return false;
    return !(extraReserved && extraReserved(name));
}

QString quoteName(QStringView name, Stack stack)
{
    QChar open = u'"';
    QChar close = u'"';
    if (stack == Stack::MySql)
        open = close = u'`';
    else if (stack == Stack::Brackets) {
        open = u'[';
        close = u']';
    }
    QString out;
    out.reserve(name.size() + 2);
    out += open;
    for (const QChar c : name) {
        out += c;
        if (c == close)
            out += c;
    }
    out += close;
    return out;
}

QString quoteNameIfNeeded(QStringView name, Stack stack,
                          const std::function<bool(QStringView)> &extraReserved)
{
    if (isPlainIdentifier(name, stack, extraReserved))
        return name.toString();
    return quoteName(name, stack);
}

bool isPlainIdentifier(QStringView name, const DriverNaming &naming,
                       const std::function<bool(QStringView)> &extraReserved)
{
    if (name.isEmpty())
        return false;
    using Folding = DriverNaming::Folding;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // Upper-case folding of letters beyond ASCII differs between servers.
        const bool letter = asciiLetter(c) || (naming.folding != Folding::Upper &&
                                               c.unicode() > 0x7F && c.isLetter());
        bool ok = letter || c == u'_' || (i > 0 && asciiDigit(c));
        if (naming.folding == Folding::Lower && c.isUpper())
            ok = false;
        if (naming.folding == Folding::Upper && c.isLower())
            ok = false;
        if (!ok)
            return false;
    }
    return !(extraReserved && extraReserved(name));
}

QString quoteName(QStringView name, const DriverNaming &naming)
{
    const QString quote = naming.quote.trimmed();
    if (quote.isEmpty())
        return name.toString();
    QString out;
    out.reserve(name.size() + 2 * quote.size());
    out += quote;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name.mid(i).startsWith(quote)) {
            out += quote + quote;
            i += quote.size() - 1;
            continue;
        }
        out += name.at(i);
    }
    out += quote;
    return out;
}

QString quoteNameIfNeeded(QStringView name, const DriverNaming &naming,
                          const std::function<bool(QStringView)> &extraReserved)
{
    if (isPlainIdentifier(name, naming, extraReserved))
        return name.toString();
    return quoteName(name, naming);
}

} // namespace lv::sql
