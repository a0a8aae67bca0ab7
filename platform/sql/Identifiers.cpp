/*
 * Decides whether a table or column name can be written bare in SQL text for a given kind of
 * database server, and wraps it in that server's quote characters when it cannot. The per-server
 * reserved-word lists are sorted string_view arrays, checked at compile time and searched by
 * binary search through isReservedWord. There are two parallel families of functions. The Stack
 * overloads take the server kind, which stackForDriver derives from a Qt driver name, and supply
 * folding, extra name characters, reserved words and quote characters themselves. The DriverNaming
 * overloads take folding and quote text from the caller and consult no built-in list. In both
 * families quoteNameIfNeeded asks isPlainIdentifier first and falls back to quoteName, and an
 * optional extraReserved callback lets the caller reject further names; no function keeps state,
 * so they can be called in any order.
 */
#include "Identifiers.h"

#include <QByteArray>

#include <algorithm>
#include <iterator>
#include <string_view>

namespace lv::sql {

namespace {

// Each list below is sorted and holds each word once, so that a word is
// found by binary search; the assertion after each list keeps it so.
template <std::size_t N> constexpr bool sortedWords(const std::string_view (&words)[N])
{
    // std::is_sorted and std::adjacent_find are constexpr, so this runs inside static_assert while
    // compiling. It uses the same string_view operator< that std::binary_search uses, a byte-wise
    // comparison, so the order it demands is byte order rather than dictionary order. Digits come
    // before capital letters and '_' comes after them, which is why INT1 precedes INTEGER and
    // DOUBLE precedes DO_DOMAIN_IDS. On a range already known to be sorted, adjacent_find finding
    // no equal neighbours means no word appears twice.
    return std::is_sorted(std::begin(words), std::end(words)) &&
           std::adjacent_find(std::begin(words), std::end(words)) == std::end(words);
}

// Answers whether word is exactly one of words, comparing bytes, so word must already be in the
// lists' upper case; isReservedWord does that folding before calling. The search takes a
// logarithmic number of comparisons, only a handful even for the longest lists.
template <std::size_t N> bool listed(const std::string_view (&words)[N], std::string_view word)
{
    // std::binary_search assumes the range is sorted by the same comparison. If a list were out of
    // order it would not fail loudly but would silently miss words, and that is what the
    // compile-time check after each list rules out.
    return std::binary_search(std::begin(words), std::end(words), word);
}

// Words that cannot name a table bare on PostgreSQL: its fully reserved key
// words and those reserved except as function or type names. Words such as
// PUBLIC, DATA, KEY or VALUE are not among them and stay bare.
constexpr std::string_view postgresReserved[] = {"ALL",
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
// Consulted only by isReservedWord for Stack::PostgreSQL. An entry out of byte order, or repeated,
// stops the build here. A lower-case entry would pass this check but never match, because lookups
// are upper-cased first.
static_assert(sortedWords(postgresReserved));

// Firebird 3's reserved words.
constexpr std::string_view firebirdReserved[] = {"ADD",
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
                                                 "CHARACTER",
                                                 "CHARACTER_LENGTH",
                                                 "CHAR_LENGTH",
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
                                                 "ROWS",
                                                 "ROW_COUNT",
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
                                                 "VARCHAR",
                                                 "VARIABLE",
                                                 "VARYING",
                                                 "VAR_POP",
                                                 "VAR_SAMP",
                                                 "VIEW",
                                                 "WHEN",
                                                 "WHERE",
                                                 "WHILE",
                                                 "WITH",
                                                 "YEAR"};
// Consulted only for Stack::Firebird, whose bare names fold to upper case. The entries containing
// '$' do take effect: Firebird's extra characters include '$', so such a name written in upper
// case passes plainCharacters, and only this list turns it away.
static_assert(sortedWords(firebirdReserved));

// MariaDB's reserved words (a superset of MySQL 5's): none names a table
// bare there.
constexpr std::string_view mysqlReserved[] = {"ACCESSIBLE",
                                              "ADD",
                                              "ALL",
                                              "ALTER",
                                              "ANALYZE",
                                              "AND",
                                              "AS",
                                              "ASC",
                                              "ASENSITIVE",
                                              "BEFORE",
                                              "BETWEEN",
                                              "BIGINT",
                                              "BINARY",
                                              "BLOB",
                                              "BOTH",
                                              "BY",
                                              "CALL",
                                              "CASCADE",
                                              "CASE",
                                              "CHANGE",
                                              "CHAR",
                                              "CHARACTER",
                                              "CHECK",
                                              "COLLATE",
                                              "COLUMN",
                                              "CONDITION",
                                              "CONSTRAINT",
                                              "CONTINUE",
                                              "CONVERT",
                                              "CREATE",
                                              "CROSS",
                                              "CURRENT_DATE",
                                              "CURRENT_ROLE",
                                              "CURRENT_TIME",
                                              "CURRENT_TIMESTAMP",
                                              "CURRENT_USER",
                                              "CURSOR",
                                              "DATABASE",
                                              "DATABASES",
                                              "DAY_HOUR",
                                              "DAY_MICROSECOND",
                                              "DAY_MINUTE",
                                              "DAY_SECOND",
                                              "DEC",
                                              "DECIMAL",
                                              "DECLARE",
                                              "DEFAULT",
                                              "DELAYED",
                                              "DELETE",
                                              "DELETE_DOMAIN_ID",
                                              "DESC",
                                              "DESCRIBE",
                                              "DETERMINISTIC",
                                              "DISTINCT",
                                              "DISTINCTROW",
                                              "DIV",
                                              "DOUBLE",
                                              "DO_DOMAIN_IDS",
                                              "DROP",
                                              "DUAL",
                                              "EACH",
                                              "ELSE",
                                              "ELSEIF",
                                              "ENCLOSED",
                                              "ESCAPED",
                                              "EXCEPT",
                                              "EXISTS",
                                              "EXIT",
                                              "EXPLAIN",
                                              "FALSE",
                                              "FETCH",
                                              "FLOAT",
                                              "FLOAT4",
                                              "FLOAT8",
                                              "FOR",
                                              "FORCE",
                                              "FOREIGN",
                                              "FROM",
                                              "FULLTEXT",
                                              "GENERAL",
                                              "GRANT",
                                              "GROUP",
                                              "HAVING",
                                              "HIGH_PRIORITY",
                                              "HOUR_MICROSECOND",
                                              "HOUR_MINUTE",
                                              "HOUR_SECOND",
                                              "IF",
                                              "IGNORE",
                                              "IGNORE_DOMAIN_IDS",
                                              "IGNORE_SERVER_IDS",
                                              "IN",
                                              "INDEX",
                                              "INFILE",
                                              "INNER",
                                              "INOUT",
                                              "INSENSITIVE",
                                              "INSERT",
                                              "INT",
                                              "INT1",
                                              "INT2",
                                              "INT3",
                                              "INT4",
                                              "INT8",
                                              "INTEGER",
                                              "INTERSECT",
                                              "INTERVAL",
                                              "INTO",
                                              "IS",
                                              "ITERATE",
                                              "JOIN",
                                              "KEY",
                                              "KEYS",
                                              "KILL",
                                              "LEADING",
                                              "LEAVE",
                                              "LEFT",
                                              "LIKE",
                                              "LIMIT",
                                              "LINEAR",
                                              "LINES",
                                              "LOAD",
                                              "LOCALTIME",
                                              "LOCALTIMESTAMP",
                                              "LOCK",
                                              "LONG",
                                              "LONGBLOB",
                                              "LONGTEXT",
                                              "LOOP",
                                              "LOW_PRIORITY",
                                              "MASTER_HEARTBEAT_PERIOD",
                                              "MASTER_SSL_VERIFY_SERVER_CERT",
                                              "MATCH",
                                              "MAXVALUE",
                                              "MEDIUMBLOB",
                                              "MEDIUMINT",
                                              "MEDIUMTEXT",
                                              "MIDDLEINT",
                                              "MINUTE_MICROSECOND",
                                              "MINUTE_SECOND",
                                              "MOD",
                                              "MODIFIES",
                                              "NATURAL",
                                              "NOT",
                                              "NO_WRITE_TO_BINLOG",
                                              "NULL",
                                              "NUMERIC",
                                              "OFFSET",
                                              "ON",
                                              "OPTIMIZE",
                                              "OPTION",
                                              "OPTIONALLY",
                                              "OR",
                                              "ORDER",
                                              "OUT",
                                              "OUTER",
                                              "OUTFILE",
                                              "OVER",
                                              "PAGE_CHECKSUM",
                                              "PARSE_VCOL_EXPR",
                                              "PARTITION",
                                              "POSITION",
                                              "PRECISION",
                                              "PRIMARY",
                                              "PROCEDURE",
                                              "PURGE",
                                              "RANGE",
                                              "READ",
                                              "READS",
                                              "READ_WRITE",
                                              "REAL",
                                              "RECURSIVE",
                                              "REFERENCES",
                                              "REF_SYSTEM_ID",
                                              "REGEXP",
                                              "RELEASE",
                                              "RENAME",
                                              "REPEAT",
                                              "REPLACE",
                                              "REQUIRE",
                                              "RESIGNAL",
                                              "RESTRICT",
                                              "RETURN",
                                              "RETURNING",
                                              "REVOKE",
                                              "RIGHT",
                                              "RLIKE",
                                              "ROWS",
                                              "ROW_NUMBER",
                                              "SCHEMA",
                                              "SCHEMAS",
                                              "SECOND_MICROSECOND",
                                              "SELECT",
                                              "SENSITIVE",
                                              "SEPARATOR",
                                              "SET",
                                              "SHOW",
                                              "SIGNAL",
                                              "SLOW",
                                              "SMALLINT",
                                              "SPATIAL",
                                              "SPECIFIC",
                                              "SQL",
                                              "SQLEXCEPTION",
                                              "SQLSTATE",
                                              "SQLWARNING",
                                              "SQL_BIG_RESULT",
                                              "SQL_CALC_FOUND_ROWS",
                                              "SQL_SMALL_RESULT",
                                              "SSL",
                                              "STARTING",
                                              "STATS_AUTO_RECALC",
                                              "STATS_PERSISTENT",
                                              "STATS_SAMPLE_PAGES",
                                              "STRAIGHT_JOIN",
                                              "TABLE",
                                              "TERMINATED",
                                              "THEN",
                                              "TINYBLOB",
                                              "TINYINT",
                                              "TINYTEXT",
                                              "TO",
                                              "TRAILING",
                                              "TRIGGER",
                                              "TRUE",
                                              "UNDO",
                                              "UNION",
                                              "UNIQUE",
                                              "UNLOCK",
                                              "UNSIGNED",
                                              "UPDATE",
                                              "USAGE",
                                              "USE",
                                              "USING",
                                              "UTC_DATE",
                                              "UTC_TIME",
                                              "UTC_TIMESTAMP",
                                              "VALUES",
                                              "VARBINARY",
                                              "VARCHAR",
                                              "VARCHARACTER",
                                              "VARYING",
                                              "WHEN",
                                              "WHERE",
                                              "WHILE",
                                              "WINDOW",
                                              "WITH",
                                              "WRITE",
                                              "XOR",
                                              "YEAR_MONTH",
                                              "ZEROFILL"};
// Only direct isReservedWord calls with Stack::MySql reach this list. isPlainIdentifier returns
// false for MySql before any lookup, so quoteNameIfNeeded backquotes every name there, reserved or
// not.
static_assert(sortedWords(mysqlReserved));

// SQLite's key words that it never takes as a bare name (the others it
// reads as names where a name fits).
constexpr std::string_view sqliteReserved[] = {
    "ADD",        "ALL",         "ALTER",   "AND",      "AS",         "AUTOINCREMENT", "BETWEEN",
    "CASE",       "CHECK",       "COLLATE", "COMMIT",   "CONSTRAINT", "CREATE",        "CROSS",
    "DEFAULT",    "DEFERRABLE",  "DELETE",  "DISTINCT", "DROP",       "ELSE",          "ESCAPE",
    "EXCEPT",     "EXISTS",      "FOREIGN", "FROM",     "FULL",       "GROUP",         "HAVING",
    "IN",         "INDEX",       "INNER",   "INSERT",   "INTERSECT",  "INTO",          "IS",
    "ISNULL",     "JOIN",        "LEFT",    "LIMIT",    "NATURAL",    "NOT",           "NOTHING",
    "NOTNULL",    "NULL",        "ON",      "OR",       "ORDER",      "OUTER",         "PRIMARY",
    "REFERENCES", "RETURNING",   "RIGHT",   "SELECT",   "SET",        "TABLE",         "THEN",
    "TO",         "TRANSACTION", "UNION",   "UNIQUE",   "UPDATE",     "USING",         "VALUES",
    "WHEN",       "WHERE"};
// As with MySQL, only direct isReservedWord calls reach this list. isPlainIdentifier refuses every
// SQLite name outright, so quoteNameIfNeeded double-quotes each one regardless of this list.
static_assert(sortedWords(sqliteReserved));

// The reserved words of standard SQL (2003): the list of the ANSI dialects
// and the base of the Oracle, DB2, Informix and SQL Server lists.
constexpr std::string_view standardReserved[] = {"ABS",
                                                 "ALL",
                                                 "ALLOCATE",
                                                 "ALTER",
                                                 "AND",
                                                 "ANY",
                                                 "ARE",
                                                 "ARRAY",
                                                 "AS",
                                                 "ASENSITIVE",
                                                 "ASYMMETRIC",
                                                 "AT",
                                                 "ATOMIC",
                                                 "AUTHORIZATION",
                                                 "AVG",
                                                 "BEGIN",
                                                 "BETWEEN",
                                                 "BIGINT",
                                                 "BINARY",
                                                 "BLOB",
                                                 "BOOLEAN",
                                                 "BOTH",
                                                 "BY",
                                                 "CALL",
                                                 "CALLED",
                                                 "CARDINALITY",
                                                 "CASCADED",
                                                 "CASE",
                                                 "CAST",
                                                 "CEIL",
                                                 "CEILING",
                                                 "CHAR",
                                                 "CHARACTER",
                                                 "CHARACTER_LENGTH",
                                                 "CHAR_LENGTH",
                                                 "CHECK",
                                                 "CLOB",
                                                 "CLOSE",
                                                 "COALESCE",
                                                 "COLLATE",
                                                 "COLLECT",
                                                 "COLUMN",
                                                 "COMMIT",
                                                 "CONDITION",
                                                 "CONNECT",
                                                 "CONSTRAINT",
                                                 "CONVERT",
                                                 "CORR",
                                                 "CORRESPONDING",
                                                 "COUNT",
                                                 "COVAR_POP",
                                                 "COVAR_SAMP",
                                                 "CREATE",
                                                 "CROSS",
                                                 "CUBE",
                                                 "CUME_DIST",
                                                 "CURRENT",
                                                 "CURRENT_DATE",
                                                 "CURRENT_DEFAULT_TRANSFORM_GROUP",
                                                 "CURRENT_PATH",
                                                 "CURRENT_ROLE",
                                                 "CURRENT_TIME",
                                                 "CURRENT_TIMESTAMP",
                                                 "CURRENT_TRANSFORM_GROUP_FOR_TYPE",
                                                 "CURRENT_USER",
                                                 "CURSOR",
                                                 "CYCLE",
                                                 "DATE",
                                                 "DAY",
                                                 "DEALLOCATE",
                                                 "DEC",
                                                 "DECIMAL",
                                                 "DECLARE",
                                                 "DEFAULT",
                                                 "DELETE",
                                                 "DENSE_RANK",
                                                 "DEREF",
                                                 "DESCRIBE",
                                                 "DETERMINISTIC",
                                                 "DISCONNECT",
                                                 "DISTINCT",
                                                 "DOUBLE",
                                                 "DROP",
                                                 "DYNAMIC",
                                                 "EACH",
                                                 "ELEMENT",
                                                 "ELSE",
                                                 "END",
                                                 "ESCAPE",
                                                 "EVERY",
                                                 "EXCEPT",
                                                 "EXEC",
                                                 "EXECUTE",
                                                 "EXISTS",
                                                 "EXP",
                                                 "EXTERNAL",
                                                 "EXTRACT",
                                                 "FALSE",
                                                 "FETCH",
                                                 "FILTER",
                                                 "FLOAT",
                                                 "FLOOR",
                                                 "FOR",
                                                 "FOREIGN",
                                                 "FREE",
                                                 "FROM",
                                                 "FULL",
                                                 "FUNCTION",
                                                 "FUSION",
                                                 "GET",
                                                 "GLOBAL",
                                                 "GRANT",
                                                 "GROUP",
                                                 "GROUPING",
                                                 "HAVING",
                                                 "HOLD",
                                                 "HOUR",
                                                 "IDENTITY",
                                                 "IN",
                                                 "INDICATOR",
                                                 "INNER",
                                                 "INOUT",
                                                 "INSENSITIVE",
                                                 "INSERT",
                                                 "INT",
                                                 "INTEGER",
                                                 "INTERSECT",
                                                 "INTERSECTION",
                                                 "INTERVAL",
                                                 "INTO",
                                                 "IS",
                                                 "JOIN",
                                                 "LANGUAGE",
                                                 "LARGE",
                                                 "LATERAL",
                                                 "LEADING",
                                                 "LEFT",
                                                 "LIKE",
                                                 "LN",
                                                 "LOCAL",
                                                 "LOCALTIME",
                                                 "LOCALTIMESTAMP",
                                                 "LOWER",
                                                 "MATCH",
                                                 "MAX",
                                                 "MEMBER",
                                                 "MERGE",
                                                 "METHOD",
                                                 "MIN",
                                                 "MINUTE",
                                                 "MOD",
                                                 "MODIFIES",
                                                 "MODULE",
                                                 "MONTH",
                                                 "MULTISET",
                                                 "NATIONAL",
                                                 "NATURAL",
                                                 "NCHAR",
                                                 "NCLOB",
                                                 "NEW",
                                                 "NO",
                                                 "NONE",
                                                 "NORMALIZE",
                                                 "NOT",
                                                 "NULL",
                                                 "NULLIF",
                                                 "NUMERIC",
                                                 "OCTET_LENGTH",
                                                 "OF",
                                                 "OLD",
                                                 "ON",
                                                 "ONLY",
                                                 "OPEN",
                                                 "OR",
                                                 "ORDER",
                                                 "OUT",
                                                 "OUTER",
                                                 "OVER",
                                                 "OVERLAPS",
                                                 "OVERLAY",
                                                 "PARAMETER",
                                                 "PARTITION",
                                                 "PERCENTILE_CONT",
                                                 "PERCENTILE_DISC",
                                                 "PERCENT_RANK",
                                                 "POSITION",
                                                 "POWER",
                                                 "PRECISION",
                                                 "PREPARE",
                                                 "PRIMARY",
                                                 "PROCEDURE",
                                                 "RANGE",
                                                 "RANK",
                                                 "READS",
                                                 "REAL",
                                                 "RECURSIVE",
                                                 "REF",
                                                 "REFERENCES",
                                                 "REFERENCING",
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
                                                 "RESULT",
                                                 "RETURN",
                                                 "RETURNS",
                                                 "REVOKE",
                                                 "RIGHT",
                                                 "ROLLBACK",
                                                 "ROLLUP",
                                                 "ROW",
                                                 "ROWS",
                                                 "ROW_NUMBER",
                                                 "SAVEPOINT",
                                                 "SCOPE",
                                                 "SCROLL",
                                                 "SEARCH",
                                                 "SECOND",
                                                 "SELECT",
                                                 "SENSITIVE",
                                                 "SESSION_USER",
                                                 "SET",
                                                 "SIMILAR",
                                                 "SMALLINT",
                                                 "SOME",
                                                 "SPECIFIC",
                                                 "SPECIFICTYPE",
                                                 "SQL",
                                                 "SQLEXCEPTION",
                                                 "SQLSTATE",
                                                 "SQLWARNING",
                                                 "SQRT",
                                                 "START",
                                                 "STATIC",
                                                 "STDDEV_POP",
                                                 "STDDEV_SAMP",
                                                 "SUBMULTISET",
                                                 "SUBSTRING",
                                                 "SUM",
                                                 "SYMMETRIC",
                                                 "SYSTEM",
                                                 "SYSTEM_USER",
                                                 "TABLE",
                                                 "TABLESAMPLE",
                                                 "THEN",
                                                 "TIME",
                                                 "TIMESTAMP",
                                                 "TIMEZONE_HOUR",
                                                 "TIMEZONE_MINUTE",
                                                 "TO",
                                                 "TRAILING",
                                                 "TRANSLATE",
                                                 "TRANSLATION",
                                                 "TREAT",
                                                 "TRIGGER",
                                                 "TRIM",
                                                 "TRUE",
                                                 "UESCAPE",
                                                 "UNION",
                                                 "UNIQUE",
                                                 "UNKNOWN",
                                                 "UNNEST",
                                                 "UPDATE",
                                                 "UPPER",
                                                 "USER",
                                                 "USING",
                                                 "VALUE",
                                                 "VALUES",
                                                 "VARCHAR",
                                                 "VARYING",
                                                 "VAR_POP",
                                                 "VAR_SAMP",
                                                 "WHEN",
                                                 "WHENEVER",
                                                 "WHERE",
                                                 "WIDTH_BUCKET",
                                                 "WINDOW",
                                                 "WITH",
                                                 "WITHIN",
                                                 "WITHOUT",
                                                 "YEAR"};
// Searched alone for Stack::Ansi, Db2 and Informix, and searched first for Oracle and SqlServer,
// whose own lists hold only additions. A word may sit both here and in an addition list without
// harm, because the duplicate check runs within each list separately.
static_assert(sortedWords(standardReserved));

// Oracle's reserved words beyond the standard's.
constexpr std::string_view oracleReserved[] = {
    "ACCESS",     "AUDIT",      "CLUSTER",  "COMMENT", "COMPRESS", "EXCLUSIVE",  "FILE",
    "IDENTIFIED", "INCREMENT",  "INDEX",    "INITIAL", "LEVEL",    "LOCK",       "LONG",
    "MAXEXTENTS", "MINUS",      "MLSLABEL", "MODE",    "NOAUDIT",  "NOCOMPRESS", "NOWAIT",
    "NUMBER",     "OFFLINE",    "ONLINE",   "OPTION",  "PCTFREE",  "PRIOR",      "PRIVILEGES",
    "RAW",        "RENAME",     "RESOURCE", "ROWID",   "ROWNUM",   "SESSION",    "SHARE",
    "SIZE",       "SUCCESSFUL", "SYNONYM",  "SYSDATE", "UID",      "VALIDATE",   "VARCHAR2",
    "VIEW"};
// Searched only for Stack::Oracle, and only after the standard list misses. Oracle is also the one
// stack where isPlainIdentifier allows '#' inside a name. A bare Oracle name must therefore clear
// the character rules and both lists.
static_assert(sortedWords(oracleReserved));

// SQL Server's (and Sybase's) reserved words beyond the standard's.
constexpr std::string_view sqlServerReserved[] = {"BACKUP",
                                                  "BREAK",
                                                  "BROWSE",
                                                  "BULK",
                                                  "CHECKPOINT",
                                                  "CLUSTERED",
                                                  "COMPUTE",
                                                  "CONTAINS",
                                                  "CONTAINSTABLE",
                                                  "CONTINUE",
                                                  "DATABASE",
                                                  "DBCC",
                                                  "DENY",
                                                  "DISK",
                                                  "DISTRIBUTED",
                                                  "DUMP",
                                                  "ERRLVL",
                                                  "EXIT",
                                                  "FILE",
                                                  "FILLFACTOR",
                                                  "FREETEXT",
                                                  "FREETEXTTABLE",
                                                  "GOTO",
                                                  "HOLDLOCK",
                                                  "IDENTITYCOL",
                                                  "IDENTITY_INSERT",
                                                  "IF",
                                                  "INDEX",
                                                  "KEY",
                                                  "KILL",
                                                  "LINENO",
                                                  "LOAD",
                                                  "NOCHECK",
                                                  "NONCLUSTERED",
                                                  "OFF",
                                                  "OFFSETS",
                                                  "OPENDATASOURCE",
                                                  "OPENQUERY",
                                                  "OPENROWSET",
                                                  "OPENXML",
                                                  "OPTION",
                                                  "PERCENT",
                                                  "PIVOT",
                                                  "PLAN",
                                                  "PRINT",
                                                  "PROC",
                                                  "PUBLIC",
                                                  "RAISERROR",
                                                  "READTEXT",
                                                  "RECONFIGURE",
                                                  "REPLICATION",
                                                  "RESTORE",
                                                  "REVERT",
                                                  "ROWCOUNT",
                                                  "ROWGUIDCOL",
                                                  "RULE",
                                                  "SAVE",
                                                  "SCHEMA",
                                                  "SETUSER",
                                                  "SHUTDOWN",
                                                  "STATISTICS",
                                                  "TEXTSIZE",
                                                  "TOP",
                                                  "TRAN",
                                                  "TRANSACTION",
                                                  "TRUNCATE",
                                                  "TSEQUAL",
                                                  "UNPIVOT",
                                                  "UPDATETEXT",
                                                  "USE",
                                                  "VIEW",
                                                  "WAITFOR",
                                                  "WHILE",
                                                  "WRITETEXT"};
// Searched only for Stack::SqlServer, after the standard list. Stack::Brackets shares SQL Server's
// square-bracket quoting in quoteName but consults no list, so isReservedWord answers false for
// every word there.
static_assert(sortedWords(sqlServerReserved));

// Accepts only the 26 Latin letters in either case. QChar::isLetter would also accept letters of
// other scripts; plainCharacters admits those separately, and only when bare names do not fold to
// upper case.
bool asciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Accepts only '0' to '9'. QChar::isDigit would also accept digits of other scripts, and
// plainCharacters rejects those because they are neither letters, '_' nor any extra character.
bool asciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Whether every character of the name may stand bare: a letter (ASCII only
// where bare names fold to upper case, as servers fold other letters
// differently) or "_", and after the first also a digit or one of `extra`;
// and no letter of the case that bare names fold away from, so that the name
// reads back as itself.
bool plainCharacters(QStringView name, NameCase folding, QStringView extra)
{
    // Checks every character and stops at the first one that fails. An empty name passes trivially
    // because the loop never runs, which is why both isPlainIdentifier overloads reject empty
    // names before calling this.
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // A letter is an ASCII letter or, unless folding is Upper, any character above the ASCII
        // range that Qt classes as a letter. For example, a name containing 'é' can stay bare for
        // PostgreSQL (Lower) and for Kept stacks, but is quoted on Oracle (Upper).
        const bool letter =
            asciiLetter(c) || (folding != NameCase::Upper && c.unicode() > 0x7F && c.isLetter());
        // '_' may start a name, but digits and the stack's extra characters are allowed only after
        // the first position. Example on PostgreSQL: "a$1" passes, while "1a" and "$a" fail at
        // index 0 and get quoted.
        bool ok = letter || c == u'_' || (i > 0 && (asciiDigit(c) || extra.contains(c)));
        // Under Lower folding an unquoted "Orders" would be read as "orders", a different name, so
        // any upper-case character forces quoting; "orders" itself passes. The test applies to the
        // non-ASCII letters admitted above as well.
        if (folding == NameCase::Lower && c.isUpper())
            ok = false;
        // This is the mirror rule for Upper folding: an unquoted "orders" on Oracle would fold to
        // ORDERS, so any lower-case letter forces quoting and only names like ORDERS or ORDER_2
        // stay bare. Kept folding skips both case tests, so mixed case passes.
        if (folding == NameCase::Upper && c.isLower())
            ok = false;
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

// Maps a Qt SQL driver name to a Stack by prefix. A suffixed name such as "QPSQL7" still counts as
// PostgreSQL. This function answers only PostgreSQL, MySql, Firebird, SQLite or Generic, and never
// derives any other Stack value.
Stack stackForDriver(QStringView driverName)
{
    // QStringView::startsWith compares case-sensitively by default, so a lower-case "qpsql" falls
    // through to Generic.
    if (driverName.startsWith(u"QPSQL"))
        return Stack::PostgreSQL;
    // The MariaDB driver is treated as MySQL: both get the MySQL reserved list, and quoteName
    // backquotes for both.
    if (driverName.startsWith(u"QMYSQL") || driverName.startsWith(u"QMARIADB"))
        return Stack::MySql;
    // The QIBASE driver name is mapped to Firebird, so it gets the Firebird list, upper-case
    // folding and '$' as an extra character.
    if (driverName.startsWith(u"QIBASE"))
        return Stack::Firebird;
    if (driverName.startsWith(u"QSQLITE"))
        return Stack::SQLite;
    // Anything unrecognised becomes Generic, including an empty driver name. Generic means double
    // quotes, no reserved words and kept case. Any name made of letters, '_' and later digits
    // stays bare there, even SELECT, unless extraReserved rejects it.
    return Stack::Generic;
}

// Folds word to upper case and looks it up in the list or lists chosen by stack. The match is
// exact, so only whole words count: "selected" becomes SELECTED, which no list holds.
bool isReservedWord(QStringView word, Stack stack)
{
    // Upper-casing first makes the check ignore letter case: "select", "Select" and "SELECT" all
    // become SELECT. The UTF-8 bytes are then compared with the ASCII entries, which for an ASCII
    // word is a plain byte comparison.
    const QByteArray bytes = word.toString().toUpper().toUtf8();
    // The view points into bytes, which must stay alive for the whole switch. Building the view
    // from a temporary QByteArray would leave it dangling. QByteArray::size() is signed, hence the
    // cast.
    const std::string_view upper(bytes.constData(), std::size_t(bytes.size()));
    // Each listed case returns directly. Only Generic and Brackets break out to the shared false
    // below.
    switch (stack) {
    case Stack::PostgreSQL:
        return listed(postgresReserved, upper);
    case Stack::Firebird:
        return listed(firebirdReserved, upper);
    case Stack::MySql:
        return listed(mysqlReserved, upper);
    case Stack::SQLite:
        return listed(sqliteReserved, upper);
    case Stack::Ansi:
    case Stack::Db2:
    case Stack::Informix:
        return listed(standardReserved, upper);
    // Oracle and SQL Server try the standard words first and their own additions only when that
    // misses. A word found in either list counts as reserved.
    case Stack::Oracle:
        return listed(standardReserved, upper) || listed(oracleReserved, upper);
    case Stack::SqlServer:
        return listed(standardReserved, upper) || listed(sqlServerReserved, upper);
    // Generic and Brackets have no list, so every word counts as not reserved. Reserved words for
    // these stacks can only come from an extraReserved callback.
    case Stack::Generic:
    case Stack::Brackets:
        break;
    }
    // Reached through Generic and Brackets, and by any value matching no case, all of which count
    // as not reserved.
    return false;
}

// Tells plainCharacters which letter case a bare name is folded to. Upper and Lower forbid letters
// of the opposite case, and Kept allows any case. MySql, SQLite, SqlServer, Brackets and Generic
// all fall to the default, Kept.
NameCase bareNameCase(Stack stack)
{
    switch (stack) {
    case Stack::Firebird:
    case Stack::Ansi:
    case Stack::Oracle:
    case Stack::Db2:
        // Upper also narrows letters to ASCII in plainCharacters, so a name holding any non-ASCII
        // character is always quoted on these stacks.
        return NameCase::Upper;
    case Stack::PostgreSQL:
    case Stack::Informix:
        // Lower-folding stacks accept non-ASCII letters that are not upper case. A name of
        // lower-case Greek letters, for example, can stay bare on PostgreSQL if it also clears the
        // reserved check.
        return NameCase::Lower;
    default:
        return NameCase::Kept;
    }
}

// Answers true only when every test passes: the name is non-empty, the stack is not MySQL or
// SQLite, and every character is allowed under the stack's folding and extra characters. The name
// must also be absent from the stack's lists and not rejected by extraReserved. Example on
// PostgreSQL: "order_items" passes every step, "order" fails the reserved list, and "Items" fails
// the case test.
bool isPlainIdentifier(QStringView name, Stack stack,
                       const std::function<bool(QStringView)> &extraReserved)
{
    // MySQL and SQLite answer false at once, so every name is quoted there: backquoted on MySQL,
    // double-quoted on SQLite. Their reserved lists are never reached from this path.
    if (name.isEmpty() || stack == Stack::MySql || stack == Stack::SQLite)
        return false;
    // A bare name folds to lower (PostgreSQL, Informix) or upper (Firebird,
    // Oracle, DB2, standard SQL) case; "$" goes on in a name on three
    // servers, "#" on Oracle.
    QStringView extra;
    // Only these three stacks allow characters beyond letters, digits and '_'. Every other stack
    // leaves extra as an empty view, so the extra.contains test in plainCharacters matches
    // nothing.
    if (stack == Stack::Oracle)
        extra = u"$#";
    else if (stack == Stack::PostgreSQL || stack == Stack::Firebird)
        extra = u"$";
    // The character scan runs before the reserved lookup, which builds an upper-case UTF-8 copy of
    // the name. Names that fail here skip that allocation.
    if (!plainCharacters(name, bareNameCase(stack), extra))
        return false;
    // The reserved check ignores case. On Oracle, "TABLE" passes the character rules and is caught
    // here, while "table" already failed the lower-case test above; both end up quoted.
    if (isReservedWord(name, stack))
        return false;
    // An empty std::function is tested before the call, because invoking one throws
    // std::bad_function_call; an empty callback means no extra words. The callback receives the
    // name as given, not upper-cased, so any case-insensitive matching is up to it.
    return !(extraReserved && extraReserved(name));
}

// Wraps the name in the stack's quote pair and doubles each closing character inside it. It runs
// no plainness test, so even a plain name gets wrapped, and an empty name yields just the two
// quote characters.
QString quoteName(QStringView name, Stack stack)
{
    // Double quotes are the default pair, used by every stack other than MySql, SqlServer and
    // Brackets, including Generic, SQLite and Informix.
    QChar open = u'"';
    QChar close = u'"';
    // MySQL's open and close are the same character, so the loop below doubles backquotes: a`b
    // becomes `a``b`.
    if (stack == Stack::MySql)
        open = close = u'`';
    else if (stack == Stack::Brackets || stack == Stack::SqlServer) {
        open = u'[';
        close = u']';
    }
    QString out;
    // This reservation is only a size hint for the case with nothing to double. Each doubled
    // character grows the string beyond it, which QString handles by reallocating.
    out.reserve(name.size() + 2);
    out += open;
    for (const QChar c : name) {
        out += c;
        // Only the closing character is doubled, because only it could end the quoted name early.
        // With double quotes, my"tab becomes "my""tab".
        if (c == close)
            out += c;
    }
    out += close;
    return out;
}

// Returns the name unchanged when it may stand bare on stack, and its quoted form otherwise; on
// MySQL and SQLite this always quotes. The same extraReserved callback is passed through, so the
// caller's own forbidden words get quoted as well.
QString quoteNameIfNeeded(QStringView name, Stack stack,
                          const std::function<bool(QStringView)> &extraReserved)
{
    // toString copies the viewed characters, so the result does not depend on the caller's string
    // staying alive.
    if (isPlainIdentifier(name, stack, extraReserved))
        return name.toString();
    return quoteName(name, stack);
}

// This overload is for callers that describe the server instead of naming a Stack. Only folding
// and the callback decide: there are no built-in reserved words and no extra characters, so under
// Upper or Kept folding SELECT stays bare unless extraReserved rejects it. Unlike the Stack
// overload, it refuses no server outright.
bool isPlainIdentifier(QStringView name, const DriverNaming &naming,
                       const std::function<bool(QStringView)> &extraReserved)
{
    // plainCharacters accepts an empty name, so it is rejected here. quoteNameIfNeeded then yields
    // the quote text twice, or an empty string when no quote is set.
    if (name.isEmpty())
        return false;
    using Folding = DriverNaming::Folding;
    // Maps DriverNaming's folding onto the NameCase that plainCharacters takes. Any folding other
    // than Upper or Lower is treated as Kept, which accepts mixed case.
    const NameCase folding = naming.folding == Folding::Upper   ? NameCase::Upper
                             : naming.folding == Folding::Lower ? NameCase::Lower
                                                                : NameCase::Kept;
    // An empty extra view allows only letters, '_' and, after the first position, ASCII digits. A
    // '$' or '#' in the name therefore always makes it non-plain in this overload.
    if (!plainCharacters(name, folding, {}))
        return false;
    // With no callback, every non-empty name that passes the character scan is plain; the callback
    // is the only source of reserved words in this overload.
    return !(extraReserved && extraReserved(name));
}

// Uses naming.quote as both the opening and the closing text and doubles each occurrence of it
// inside the name. It cannot express a distinct opening and closing pair such as square brackets.
QString quoteName(QStringView name, const DriverNaming &naming)
{
    // trimmed() drops surrounding whitespace, so a backquote configured with spaces around it acts
    // as a plain backquote. A quote made only of spaces counts as none.
    const QString quote = naming.quote.trimmed();
    // With no quote text, the name is returned as is, even when it holds characters that
    // isPlainIdentifier rejected.
    if (quote.isEmpty())
        return name.toString();
    QString out;
    // A size hint for the opening and closing quote with nothing to double; doubled quotes grow
    // the string past it.
    out.reserve(name.size() + 2 * quote.size());
    out += quote;
    for (qsizetype i = 0; i < name.size(); ++i) {
        // Matches the whole quote text starting at position i, so a multi-character quote is
        // doubled only where it occurs complete, and a lone first character of it is copied
        // normally. QStringView::mid makes a view, not a copy, but this test still runs at every
        // position.
        if (name.mid(i).startsWith(quote)) {
            out += quote + quote;
            // Skips the rest of the matched quote so that the loop's ++i lands just after it and
            // no character is matched twice. With a backquote and the name a`b, the quote matches
            // at i = 1, two backquotes are appended, i stays 1 and then becomes 2, and the result
            // is `a``b`. For a two-character quote, i moves one step further, past its second
            // character.
            i += quote.size() - 1;
            continue;
        }
        // Characters that do not start the quote text are copied unchanged, including other
        // punctuation and non-ASCII letters.
        out += name.at(i);
    }
    // The same text closes the name as opened it.
    out += quote;
    return out;
}

// Makes the same choice as the Stack overload, but takes plainness and quoting from naming. With a
// blank quote, a non-plain name also comes back unquoted, so the result then always equals the
// input.
QString quoteNameIfNeeded(QStringView name, const DriverNaming &naming,
                          const std::function<bool(QStringView)> &extraReserved)
{
    if (isPlainIdentifier(name, naming, extraReserved))
        return name.toString();
    return quoteName(name, naming);
}

} // namespace lv::sql
