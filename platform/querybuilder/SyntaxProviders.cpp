/*
 * Gives each SQL dialect its rules for scanning text, quoting names, reserved words and row
 * limits, and keeps a numbered list of the dialects for callers to choose from. The base provider
 * builds most answers from lv::sql, keyed by the `stack()` value that each dialect reports, and
 * adds the builder reader's own key words. The universal provider has no dialect of its own: once
 * `detectServer` has picked a provider from the metadata's server kind, it passes its questions to
 * that provider, and before that it answers generically. The `entries` table links each list index
 * to a display name, a factory and a meta-object, while `syntaxProviderForDialect` builds a
 * provider with its server version already set for a given `BuilderDialect`.
 */
#include "SyntaxProviders.h"

#include "MetadataProviders.h"

#include <QByteArray>
#include <QRegularExpression>

#include <algorithm>
#include <iterator>
#include <string_view>

namespace lv::qb {

namespace {

// Words the builder's reader takes as key words in every dialect: those of
// the statements it reads and writes (row limits of all dialects among
// them). Names spelt like them are quoted, so that the reader takes its own
// text back; the dialect's reserved words come from lv::sql.
constexpr std::string_view readerKeywords[] = {"ADD",
                                               "ALL",
                                               "ALTER",
                                               "ANALYZE",
                                               "AND",
                                               "ANY",
                                               "AS",
                                               "ASC",
                                               "AUTHORIZATION",
                                               "BEGIN",
                                               "BETWEEN",
                                               "BOTH",
                                               "BY",
                                               "CASE",
                                               "CAST",
                                               "CHAR",
                                               "CHARACTER",
                                               "CHECK",
                                               "CLOSE",
                                               "COLLATE",
                                               "COLUMN",
                                               "COMMIT",
                                               "CONSTRAINT",
                                               "CREATE",
                                               "CROSS",
                                               "CURRENT",
                                               "CURRENT_DATE",
                                               "CURRENT_TIME",
                                               "CURRENT_TIMESTAMP",
                                               "CURRENT_USER",
                                               "CURSOR",
                                               "DATABASE",
                                               "DATE",
                                               "DECIMAL",
                                               "DECLARE",
                                               "DEFAULT",
                                               "DELETE",
                                               "DESC",
                                               "DISTINCT",
                                               "DO",
                                               "DOUBLE",
                                               "DROP",
                                               "ELSE",
                                               "END",
                                               "ESCAPE",
                                               "EXCEPT",
                                               "EXEC",
                                               "EXECUTE",
                                               "EXISTS",
                                               "EXPLAIN",
                                               "FALSE",
                                               "FETCH",
                                               "FIRST",
                                               "FLOAT",
                                               "FOR",
                                               "FOREIGN",
                                               "FROM",
                                               "FULL",
                                               "GRANT",
                                               "GROUP",
                                               "GROUPS",
                                               "HAVING",
                                               "IF",
                                               "IN",
                                               "INDEX",
                                               "INNER",
                                               "INSERT",
                                               "INT",
                                               "INTEGER",
                                               "INTERSECT",
                                               "INTERVAL",
                                               "INTO",
                                               "IS",
                                               "JOIN",
                                               "KEY",
                                               "LEADING",
                                               "LEFT",
                                               "LIKE",
                                               "LIMIT",
                                               "MINUS",
                                               "NATURAL",
                                               "NOT",
                                               "NULL",
                                               "NUMERIC",
                                               "OF",
                                               "OFFSET",
                                               "ON",
                                               "OPEN",
                                               "OR",
                                               "ORDER",
                                               "OUTER",
                                               "OVER",
                                               "PARTITION",
                                               "PRECISION",
                                               "PRIMARY",
                                               "PROCEDURE",
                                               "RANGE",
                                               "REAL",
                                               "REFERENCES",
                                               "RENAME",
                                               "REPLACE",
                                               "RETURN",
                                               "RIGHT",
                                               "ROLLBACK",
                                               "ROW",
                                               "ROWNUM",
                                               "ROWS",
                                               "SELECT",
                                               "SESSION_USER",
                                               "SET",
                                               "SKIP",
                                               "SOME",
                                               "TABLE",
                                               "THEN",
                                               "TIME",
                                               "TIMESTAMP",
                                               "TO",
                                               "TOP",
                                               "TRAILING",
                                               "TRIGGER",
                                               "TRUE",
                                               "TRUNCATE",
                                               "UNION",
                                               "UNIQUE",
                                               "UPDATE",
                                               "USER",
                                               "USING",
                                               "VALUES",
                                               "VARCHAR",
                                               "VIEW",
                                               "WHEN",
                                               "WHERE",
                                               "WHILE",
                                               "WINDOW",
                                               "WITH"};
// Sorted, each word once: looked up by binary search.
static_assert(std::is_sorted(std::begin(readerKeywords), std::end(readerKeywords)) &&
              std::adjacent_find(std::begin(readerKeywords), std::end(readerKeywords)) ==
                  std::end(readerKeywords));

// Looks a word up in `readerKeywords` whatever its case: "select" becomes "SELECT" and is found.
// Every table entry is ASCII, so a word that is still non-ASCII after upper-casing never matches.
bool isReaderKeyword(const QString &word)
{
    // `upper` owns the bytes that the `string_view` below points into, so it must stay alive until
    // the search ends.
    const QByteArray upper = word.toUpper().toUtf8();
    return std::binary_search(std::begin(readerKeywords), std::end(readerKeywords),
                              std::string_view(upper.constData(), std::size_t(upper.size())));
}

} // namespace

// Standard scanning rules; dialects with their own quoting or comment forms override this.
LexerRules TacBaseSyntaxProvider::lexerRules() const
{
    return sql::scanRules(sql::Dialect::Standard);
}

// The opening quote character for this provider's stack: the first character of the empty name
// quoted for that stack.
QChar TacBaseSyntaxProvider::quoteBegin() const
{
    return lv::sql::quoteName(u"", stack()).at(0);
}

// The closing quote character: the second character of the same quoted empty name.
QChar TacBaseSyntaxProvider::quoteEnd() const
{
    return lv::sql::quoteName(u"", stack()).at(1);
}

// A word counts as reserved if the dialect's list holds it or if the builder's reader takes it as
// a key word.
bool TacBaseSyntaxProvider::IsReservedWord(const QString &word) const
{
    using lv::sql::Stack;
    const Stack s = stack();
    // Generic sources and Access have no list of their own: the standard's
    const bool reserved = (s == Stack::Generic || s == Stack::Brackets)
                              ? lv::sql::isReservedWord(word, Stack::Ansi)
                              : lv::sql::isReservedWord(word, s);
    // Adding the reader's words means a column named, say, "limit" is quoted even where the
    // dialect does not reserve it, so generated text always parses back.
    return reserved || isReaderKeyword(word);
}

// Derives offset support from the row-limit form: the five forms below can state an offset, and
// any other form cannot.
bool TacBaseSyntaxProvider::SupportsOffset() const
{
    switch (rowLimitSyntax()) {
    case RowLimitSyntax::Limit:
    case RowLimitSyntax::LimitComma:
    case RowLimitSyntax::FirstSkip:
    case RowLimitSyntax::Rows:
    case RowLimitSyntax::FetchFirst:
        return true;
    default:
        return false;
    }
}

// A plain name starts with an ASCII letter or '_' and goes on with ASCII letters, digits, '_' or
// '$', and it is not reserved. "my$col" passes, "1abc" and "" fail, a name with a letter at or
// above code 128 fails, and "order" fails because it is reserved.
bool TacBaseSyntaxProvider::isPlainIdentifier(const QString &name) const
{
    if (name.isEmpty())
        return false;
    const QChar first = name[0];
    if (!(first.isLetter() && first.unicode() < 128) && first != QLatin1Char('_'))
        return false;
    // The loop checks the first character again, which the test above has already passed.
    for (QChar c : name)
        if (!((c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('_') ||
              c == QLatin1Char('$')))
            return false;
    return !IsReservedWord(name);
}

// Hands the plain-name test to lv::sql with this provider's stack. The callback goes through the
// virtual `IsReservedWord`, so a subclass's reserved words (the universal provider's detected
// dialect, for example) decide the answer.
bool TacBaseSyntaxProvider::NeedsQuoting(const QString &name) const
{
    return !lv::sql::isPlainIdentifier(
        name, stack(), [this](QStringView w) { return IsReservedWord(w.toString()); });
}

// Quotes unconditionally, in the quote style of this provider's stack.
QString TacBaseSyntaxProvider::QuoteIdentifier(const QString &name) const
{
    return lv::sql::quoteName(name, stack());
}

// Leaves plain names as they are, so "id" stays id and "order" is quoted.
QString TacBaseSyntaxProvider::QuoteIdentifierIfNeed(const QString &name) const
{
    return NeedsQuoting(name) ? QuoteIdentifier(name) : name;
}

// Accepts any of the three quote styles whatever the dialect, so a bracketed name is recognised
// even under a dialect that quotes with '"'. Text shorter than 2 characters, such as a single '"',
// is never quoted.
bool TacBaseSyntaxProvider::IsQuotedIdentifier(const QString &text) const
{
    if (text.size() < 2)
        return false;
    // Only the two ends are checked, and they must form a matching pair: "[x]" is quoted, while
    // "\"x]" is not.
    const QChar a = text.front(), b = text.back();
    return (a == QLatin1Char('"') && b == QLatin1Char('"')) ||
           (a == QLatin1Char('[') && b == QLatin1Char(']')) ||
           (a == QLatin1Char('`') && b == QLatin1Char('`'));
}

// Removes the outer quotes and turns each doubled closing character back into a single one:
// "\"a\"\"b\"" gives a"b, and "[x]]y]" gives x]y. Text that is not quoted comes back as it is.
QString TacBaseSyntaxProvider::UnquoteIdentifier(const QString &text) const
{
    if (!IsQuotedIdentifier(text))
        return text;
    const QChar close = text.back();
    QString inner = text.mid(1, text.size() - 2);
    // Only the closing character is undoubled, because that is the character an escaped quote
    // repeats inside a name.
    inner.replace(QString(2, close), QString(close));
    return inner;
}

// --- universal

TacUniversalSyntaxProvider::TacUniversalSyntaxProvider(QObject *parent)
    : TacBaseSyntaxProvider(parent)
{}

TacUniversalSyntaxProvider::~TacUniversalSyntaxProvider() = default;

// Turning detection off drops any detected provider, so the universal provider answers generically
// again. Turning it on detects nothing until `detectServer` is called.
void TacUniversalSyntaxProvider::setAutoDetectServer(bool on)
{
    m_autoDetect = on;
    if (!on)
        m_detected.reset();
}

// With detection off or no metadata, the current detection stays as it is (possibly null).
// Otherwise the detection is rebuilt from the server kind, and an Unknown kind clears it. The
// returned pointer is owned here and becomes invalid on the next detection or when detection is
// switched off.
const TacBaseSyntaxProvider *
TacUniversalSyntaxProvider::detectServer(TacBaseMetadataProvider *metadata)
{
    if (!m_autoDetect || !metadata)
        return m_detected.get();
    std::unique_ptr<TacBaseSyntaxProvider> p;
    switch (metadata->serverKind()) {
    case ServerKind::PostgreSQL:
        p = std::make_unique<TacPGSQLSyntaxProvider>();
        break;
    case ServerKind::MySQL: {
        auto my = std::make_unique<TacMYSQLSyntaxProvider>();
        // An empty version string leaves the MySQL provider's own default version in place.
        const QString v = metadata->serverVersion();
        if (!v.isEmpty())
            my->setServerVersion(v);
        p = std::move(my);
        break;
    }
    case ServerKind::Firebird:
        p = std::make_unique<TacFirebirdSyntaxProvider>();
        break;
    case ServerKind::InterBase:
        p = std::make_unique<TacIBSyntaxProvider>();
        break;
    case ServerKind::SQLite:
        p = std::make_unique<TacSQLiteSyntaxProvider>();
        break;
    case ServerKind::SqlServer:
        p = std::make_unique<TacMSSQLSyntaxProvider>();
        break;
    case ServerKind::Oracle:
        p = std::make_unique<TacOracleSyntaxProvider>();
        break;
    case ServerKind::Unknown:
        break;
    }
    // Assigning here destroys the provider detected before, so every answer below switches to the
    // new dialect at once.
    m_detected = std::move(p);
    return m_detected.get();
}

LexerRules TacUniversalSyntaxProvider::lexerRules() const
{
    // the server is not known yet: every form of quoting counts
    return m_detected ? m_detected->lexerRules() : sql::scanRules(sql::Dialect::Generic);
}

// Generic is the stack that applies while no server has been detected.
lv::sql::Stack TacUniversalSyntaxProvider::stack() const
{
    return m_detected ? m_detected->stack() : lv::sql::Stack::Generic;
}

// Undetected, the base rules apply; because the stack is Generic, they use the ANSI list plus the
// reader's key words.
bool TacUniversalSyntaxProvider::IsReservedWord(const QString &word) const
{
    return m_detected ? m_detected->IsReservedWord(word)
                      : TacBaseSyntaxProvider::IsReservedWord(word);
}

// LIMIT is the row-limit form used until a server is known.
RowLimitSyntax TacUniversalSyntaxProvider::rowLimitSyntax() const
{
    return m_detected ? m_detected->rowLimitSyntax() : RowLimitSyntax::Limit;
}

// Offsets count as supported while undetected, which matches the LIMIT form returned above.
bool TacUniversalSyntaxProvider::SupportsOffset() const
{
    return m_detected ? m_detected->SupportsOffset() : true;
}

// --- dialects

LexerRules TacMSSQLSyntaxProvider::lexerRules() const
{
    return sql::scanRules(sql::Dialect::SqlServer);
}

LexerRules TacMSAccessSyntaxProvider::lexerRules() const
{
    return sql::scanRules(sql::Dialect::Access);
}

// Sybase is scanned with the SQL Server rules.
LexerRules TacSybaseSyntaxProvider::lexerRules() const
{
    return sql::scanRules(sql::Dialect::SqlServer);
}

// Of the two Sybase versions, only ASA can state an offset.
bool TacSybaseSyntaxProvider::SupportsOffset() const
{
    return ServerVersion == TSybaseServerVersion::ASA;
}

// Only the DS10 version of Informix can state an offset.
bool TacInformixSyntaxProvider::SupportsOffset() const
{
    return ServerVersion == TInformixServerVersion::DS10;
}

LexerRules TacMYSQLSyntaxProvider::lexerRules() const
{
    return sql::scanRules(sql::Dialect::MySql);
}

// Reduces a version text to "major.minor.patch". It reads up to three dot-separated pieces, takes
// the leading digits of each, and gives 0 for any part it does not reach. For example, "4.1" gives
// "4.1.0" and "abc" gives "0.0.0".
QString TacMYSQLSyntaxProvider::normalizeVersion(const QString &text)
{
    static const QRegularExpression lead(QStringLiteral("^\\s*(\\d+)"));
    int parts[3] = {0, 0, 0};
    const QStringList pieces = text.trimmed().split(QLatin1Char('.'));
    // Reading stops at the first piece that has no leading digits.
    for (qsizetype k = 0; k < pieces.size() && k < 3; ++k) {
        const QRegularExpressionMatch m = lead.match(pieces[k]);
        if (!m.hasMatch())
            break;
        // At most six digits of a piece are kept: "1234567" reads as 123456.
        parts[k] = m.captured(1).left(6).toInt();
        // "5.0.51a-community": the piece ends after its digits
        if (m.capturedLength(0) != pieces[k].size())
            break;
    }
    return QStringLiteral("%1.%2.%3").arg(parts[0]).arg(parts[1]).arg(parts[2]);
}

// Packs the version into one number: "4.1.0" gives 40100 and "3.23.58" gives 32358. A missing part
// counts as 0.
int TacMYSQLSyntaxProvider::versionNumber() const
{
    const QStringList p = m_version.split(QLatin1Char('.'));
    return p.value(0).toInt() * 10000 + p.value(1).toInt() * 100 + p.value(2).toInt();
}

// Example: "3.23.58" gives 32358, which is below 40000, so the comma form is used; "4.0.0" gives
// 40000, so the LIMIT form is used.
RowLimitSyntax TacMYSQLSyntaxProvider::rowLimitSyntax() const
{
    // LIMIT ... OFFSET came with 4.0
    return versionNumber() < 40000 ? RowLimitSyntax::LimitComma : RowLimitSyntax::Limit;
}

LexerRules TacPGSQLSyntaxProvider::lexerRules() const
{
    return sql::scanRules(sql::Dialect::PostgreSQL);
}

LexerRules TacSQLiteSyntaxProvider::lexerRules() const
{
    return sql::scanRules(sql::Dialect::SQLite);
}

// --- the syntax list

namespace {

// One row of the dialect list: its display name, a factory, and the meta-object that lets
// `syntaxProviderIndex` map an instance back to its row.
struct Entry {
    const char *name;
    std::unique_ptr<TacBaseSyntaxProvider> (*make)();
    const QMetaObject *meta;
};

// One factory per provider type, so the table can hold plain function pointers.
template <typename T> std::unique_ptr<TacBaseSyntaxProvider> make()
{
    return std::make_unique<T>();
}

// A row's position is its public index. Index 0 (Universal) is the fallback for bad indices and
// for providers not in the table, so reordering rows changes which dialect an index names.
const Entry entries[] = {
    {"Universal", make<TacUniversalSyntaxProvider>, &TacUniversalSyntaxProvider::staticMetaObject},
    {"ANSI SQL/92", make<TacSQL92SyntaxProvider>, &TacSQL92SyntaxProvider::staticMetaObject},
    {"Microsoft SQL Server", make<TacMSSQLSyntaxProvider>,
     &TacMSSQLSyntaxProvider::staticMetaObject},
    {"Microsoft Access", make<TacMSAccessSyntaxProvider>,
     &TacMSAccessSyntaxProvider::staticMetaObject},
    {"Oracle", make<TacOracleSyntaxProvider>, &TacOracleSyntaxProvider::staticMetaObject},
    {"MySQL", make<TacMYSQLSyntaxProvider>, &TacMYSQLSyntaxProvider::staticMetaObject},
    {"PostgreSQL", make<TacPGSQLSyntaxProvider>, &TacPGSQLSyntaxProvider::staticMetaObject},
    {"Interbase", make<TacIBSyntaxProvider>, &TacIBSyntaxProvider::staticMetaObject},
    {"Firebird", make<TacFirebirdSyntaxProvider>, &TacFirebirdSyntaxProvider::staticMetaObject},
    {"Informix", make<TacInformixSyntaxProvider>, &TacInformixSyntaxProvider::staticMetaObject},
    {"SQLite", make<TacSQLiteSyntaxProvider>, &TacSQLiteSyntaxProvider::staticMetaObject},
    {"ANSI SQL/89", make<TacSQL89SyntaxProvider>, &TacSQL89SyntaxProvider::staticMetaObject},
    {"Sybase", make<TacSybaseSyntaxProvider>, &TacSybaseSyntaxProvider::staticMetaObject},
    {"ANSI SQL/2003", make<TacSQL2003SyntaxProvider>, &TacSQL2003SyntaxProvider::staticMetaObject},
    {"DB2", make<TacDB2SyntaxProvider>, &TacDB2SyntaxProvider::staticMetaObject},
};

// An index out of range, such as -1 or 15, falls back to row 0.
const Entry &entry(int index)
{
    if (index < 0 || index >= int(std::size(entries)))
        index = 0;
    return entries[index];
}

} // namespace

// The number of rows in the list, for callers that loop over the indices.
int syntaxProviderCount()
{
    return int(std::size(entries));
}

// The display name of a row, after the same clamping of out-of-range indices.
QString syntaxProviderName(int index)
{
    return QString::fromLatin1(entry(index).name);
}

// A fresh provider for a row, owned by the caller; universal providers come from here with
// detection off.
std::unique_ptr<TacBaseSyntaxProvider> createSyntaxProvider(int index)
{
    return entry(index).make();
}

// Compares the provider's meta-object with each row's. A null provider or no match gives 0, and a
// universal provider gives 0 whatever it has detected.
int syntaxProviderIndex(const TacBaseSyntaxProvider *provider)
{
    if (!provider)
        return 0;
    for (int k = 0; k < syntaxProviderCount(); ++k)
        if (provider->metaObject() == entries[k].meta)
            return k;
    return 0;
}

// Builds a provider for a dialect value with the version already set. `from` gives a value's
// offset in its run of versions: SqlServer2000 minus SqlServer7 is 1, which becomes
// `TMSSQLServerVersion(1)`. This needs each run of `BuilderDialect` values to be consecutive and
// in the same order as the version enum it is cast to.
std::unique_ptr<TacBaseSyntaxProvider> syntaxProviderForDialect(BuilderDialect dialect)
{
    using D = BuilderDialect;
    // the position of a version in its run of numbers
    const auto from = [dialect](D first) { return int(dialect) - int(first); };
    switch (dialect) {
    case D::Sql92:
        return std::make_unique<TacSQL92SyntaxProvider>();
    case D::Sql89:
        return std::make_unique<TacSQL89SyntaxProvider>();
    case D::Sql2003:
        return std::make_unique<TacSQL2003SyntaxProvider>();
    // Only this dialect value gives a universal provider with server detection turned on.
    case D::Universal: {
        auto p = std::make_unique<TacUniversalSyntaxProvider>();
        p->setAutoDetectServer(true);
        return p;
    }
    case D::SqlServer7:
    case D::SqlServer2000:
    case D::SqlServer2005: {
        auto p = std::make_unique<TacMSSQLSyntaxProvider>();
        p->ServerVersion = TMSSQLServerVersion(from(D::SqlServer7));
        return p;
    }
    case D::MySql300:
    case D::MySql400:
    case D::MySql410:
    case D::MySql500: {
        // Indexed by the offset from MySql300: MySql410 is offset 2 and gives "4.1.0", while
        // MySql300 gives "3.0.0", which uses the comma form of LIMIT.
        static const char *const versions[] = {"3.0.0", "4.0.0", "4.1.0", "5.0.0"};
        auto p = std::make_unique<TacMYSQLSyntaxProvider>();
        p->setServerVersion(QString::fromLatin1(versions[from(D::MySql300)]));
        return p;
    }
    case D::PostgreSql:
        return std::make_unique<TacPGSQLSyntaxProvider>();
    case D::Sqlite:
        return std::make_unique<TacSQLiteSyntaxProvider>();
    case D::Oracle7:
    case D::Oracle8:
    case D::Oracle9:
    case D::Oracle10: {
        auto p = std::make_unique<TacOracleSyntaxProvider>();
        p->ServerVersion = TOracleServerVersion(from(D::Oracle7));
        return p;
    }
    case D::InformixDS8:
    case D::InformixDS9:
    case D::InformixDS10: {
        auto p = std::make_unique<TacInformixSyntaxProvider>();
        p->ServerVersion = TInformixServerVersion(from(D::InformixDS8));
        return p;
    }
    case D::AccessJet3:
    case D::AccessJet3B:
    case D::AccessJet4:
    case D::AccessJet4B:
    case D::AccessJet4C:
    case D::AccessJet4D: {
        auto p = std::make_unique<TacMSAccessSyntaxProvider>();
        // The two Jet 3 values map to Jet3 and the four Jet 4 values map to Jet4.
        p->ServerVersion = (dialect == D::AccessJet3 || dialect == D::AccessJet3B)
                               ? TMSAccessServerVersion::Jet3
                               : TMSAccessServerVersion::Jet4;
        return p;
    }
    case D::InterBase:
        return std::make_unique<TacIBSyntaxProvider>();
    case D::SybaseAsa:
    case D::SybaseAse: {
        auto p = std::make_unique<TacSybaseSyntaxProvider>();
        p->ServerVersion =
            dialect == D::SybaseAsa ? TSybaseServerVersion::ASA : TSybaseServerVersion::ASE;
        return p;
    }
    }
    // Reached only by a value that none of the cases names; it returns a universal provider with
    // detection off.
    return std::make_unique<TacUniversalSyntaxProvider>();
}

} // namespace lv::qb
