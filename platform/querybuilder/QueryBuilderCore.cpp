/*
 * Holds the designer's editable query and turns SQL text and cell edits into changes of it.
 * Changes of the query and of the metadata container are forwarded to this object's own signals,
 * so a single change of the query both announces new text and refreshes the view. setSQL parses
 * through the current syntax provider, or parks non-SELECT text while sleeping. Every column edit
 * follows the same order: check the row, normalise the text, wake through wakeForEdit, then make
 * one change of the query. The owned universal provider stands in whenever no caller provider is
 * set.
 */
#include "QueryBuilderCore.h"

#include "MetadataProviders.h"
#include "SyntaxProviders.h"

namespace lv::qb {

// The fallback is built in the initializer list so the body can point m_syntax at it before
// anything reads it.
TacQueryBuilderCore::TacQueryBuilderCore(QObject *parent)
    : QObject(parent), m_fallbackSyntax(std::make_unique<TacUniversalSyntaxProvider>())
{
    m_syntax = m_fallbackSyntax.get();
    connect(&m_query, &QbQuery::changed, this, &TacQueryBuilderCore::sqlChanged);
    connect(&m_query, &QbQuery::changed, this, &TacQueryBuilderCore::queryChanged);
    connect(&m_container, &TacMetadataContainer::changed, this,
            &TacQueryBuilderCore::containerChanged);
}

TacQueryBuilderCore::~TacQueryBuilderCore() = default;

void TacQueryBuilderCore::setSyntaxProvider(TacBaseSyntaxProvider *provider)
{
    // A null argument restores the owned fallback; a caller's provider that is later destroyed
    // leaves the QPointer null, which is why normalized and quotedField test m_syntax.
    m_syntax = provider ? provider : m_fallbackSyntax.get();
    // The universal provider is handed the current metadata provider to detect its server from.
    if (auto *u = qobject_cast<TacUniversalSyntaxProvider *>(m_syntax.data()))
        u->detectServer(m_metadata);
    // A new syntax changes the text but not the query, so nothing else would emit this.
    emit sqlChanged();
}

void TacQueryBuilderCore::setMetadataProvider(TacBaseMetadataProvider *provider)
{
    m_metadata = provider;
    m_container.setMetadataProvider(provider);
    // Only a null provider forces offline; a non-null one does not go online until
    // setOffline(false).
    if (!provider)
        m_offline = true;
}

void TacQueryBuilderCore::setOffline(bool on)
{
    // With no metadata provider this stays true even for setOffline(false).
    m_offline = on || !m_metadata;
}

void TacQueryBuilderCore::RefreshMetadata()
{
    if (m_offline || !m_metadata)
        return;
    // The server is detected again only when the provider's AutoDetectServer is set.
    if (auto *u = qobject_cast<TacUniversalSyntaxProvider *>(m_syntax.data()))
        if (u->AutoDetectServer())
            u->detectServer(m_metadata);
    m_container.refresh();
}

void TacQueryBuilderCore::setQuoteAllIdentifiers(bool on)
{
    m_quoteAll = on;
}

bool TacQueryBuilderCore::setSQL(const QString &text)
{
    const bool ok = loadSQL(text);
    // the sleep state may have changed without the query
    fixActivePath();
    // When the query did change, queryChanged has already refreshed once; this covers the sleep
    // and error paths.
    refreshView();
    return ok;
}

bool TacQueryBuilderCore::loadSQL(const QString &text)
{
    const TacBaseSyntaxProvider &syntax = *m_syntax;
    // Blank text resets to an empty, awake designer; other non-SELECT text is parked when sleep
    // mode is allowed, and otherwise falls through to the parser.
    if (!isSelectStatement(text, syntax)) {
        if (text.trimmed().isEmpty()) {
            // The flags are cleared before m_query.clear(), so the handlers its change signal
            // reaches already see the awake state.
            m_sleeping = false;
            m_sleepingSQL.clear();
            m_query.clear();
            return true;
        }
        if (m_allowSleepMode) {
            m_sleeping = true;
            m_sleepingSQL = text;
            // Sleeping leaves the query untouched, so no query change would announce the new text.
            emit sqlChanged();
            return true;
        }
    }
    try {
        // Parsing and the object check both run before any state is touched, so a throw leaves
        // query and sleep state as they were.
        QueryExpr parsed = parseQuery(text, syntax);
        if (m_errorOnUnknown)
            checkKnownObjects(parsed, text);
        m_sleeping = false;
        m_sleepingSQL.clear();
        m_query.setRoot(parsed);
        return true;
    } catch (const SqlParseError &e) {
        // Only SqlParseError is caught; any other exception leaves this function.
        emit OnSQLError(e);
        return false;
    }
}

void TacQueryBuilderCore::checkKnownObjects(const QueryExpr &query, const QString &text) const
{
    // Walks every union part and recurses into derived sources; the first unknown object throws.
    for (const UnionPart &part : query.parts)
        for (const DataSource &s : part.query.sources) {
            if (s.isDerived) {
                checkKnownObjects(*s.derived, text);
                continue;
            }
            // If any part of the name was written quoted, the lookup is case-sensitive, so a
            // quoted "Orders" does not match orders.
            const bool quoted = s.name.quoted || s.schema.quoted || s.database.quoted;
            if (m_container.find(s.database.text, s.schema.text, s.name.text,
                                 quoted ? Qt::CaseSensitive : Qt::CaseInsensitive) >= 0)
                continue;
            // point at the first name token that spells it
            int at = 0;
            QString token = s.name.text;
            // Takes the first matching token anywhere in the text, not only in FROM: in "select
            // orders from orders" it points at the column.
            for (const Token &t : tokenize(text, m_syntax->lexerRules())) {
                const bool same = (t.kind == TokenKind::Word &&
                                   t.text.compare(s.name.text, Qt::CaseInsensitive) == 0) ||
                                  (t.kind == TokenKind::QuotedName &&
                                   m_syntax->UnquoteIdentifier(t.text) == s.name.text);
                if (same) {
                    at = t.offset;
                    token = t.text;
                    break;
                }
            }
            // Reaches loadSQL's catch, which emits OnSQLError and returns false.
            throw SqlParseError(QStringLiteral("Unknown object"), token, at);
        }
}

bool TacQueryBuilderCore::wake()
{
    if (!m_sleeping)
        return true;
    bool allow = true;
    // Slots may set allow to false; with no slot connected the default true wakes.
    emit OnWakeQuery(allow);
    if (!allow)
        return false;
    m_sleeping = false;
    m_sleepingSQL.clear();
    // The parked text is dropped and the query starts empty.
    m_query.clear();
    return true;
}

DataSource TacQueryBuilderCore::dataSourceFor(const MetadataObject &object,
                                              const SubQuery &into) const
{
    const TacBaseSyntaxProvider &syntax = *m_syntax;
    // A name is marked quoted when QuoteAllIdentifiers is on or the syntax says it needs quoting.
    auto named = [&](const QString &n) { return SqlName{n, m_quoteAll || syntax.NeedsQuoting(n)}; };
    DataSource s;
    if (!object.database.isEmpty())
        s.database = named(object.database);
    if (!object.schema.isEmpty())
        s.schema = named(object.schema);
    s.name = named(object.name);
    // a second use of a name gets an alias: name_1, name_2, ...
    auto taken = [&](const QString &ref) {
        for (const DataSource &d : into.sources)
            if (d.referenceName().compare(ref, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    // With "orders" and "orders_1" already used, the loop settles on "orders_2"; the alias gets
    // the same quoting rule.
    if (taken(object.name)) {
        for (int n = 1;; ++n) {
            const QString alias = QStringLiteral("%1_%2").arg(object.name).arg(n);
            if (!taken(alias)) {
                s.alias = named(alias);
                break;
            }
        }
    }
    return s;
}

// ---- column rows -------------------------------------------------------------

std::optional<SubQueryPath> TacQueryBuilderCore::wakeForEdit(const SubQueryPath &path)
{
    // The sleep state is read before wake() clears it; a woken query is empty, so the edit goes to
    // the root path {0}.
    const bool asleep = m_sleeping;
    if (!wake())
        return std::nullopt;
    return asleep ? SubQueryPath{0} : path;
}

bool TacQueryBuilderCore::normalized(const QString &text, QString &out, QString *error) const
{
    // Empty text, or no syntax provider, passes through unchanged.
    if (text.isEmpty() || !m_syntax) {
        out = text;
        return true;
    }
    try {
        out = normalizeExpression(text, *m_syntax);
        return true;
    } catch (const SqlParseError &e) {
        if (error)
            *error = e.text();
        return false;
    }
}

bool TacQueryBuilderCore::setColumnText(const SubQueryPath &path, int row, ColumnCell cell,
                                        const QString &value, QString *error)
{
    // Cleared first, so a false return without a message leaves error empty.
    if (error)
        error->clear();
    if (cell == ColumnCell::Criteria)
        return setColumnCriterion(path, row, 0, value, error);
    const SubQuery *q = m_query.subQuery(path);
    if (!q || row < 0)
        return false;
    const QString text = value.trimmed();
    // Row index rows is the empty slot after the last row.
    const int rows = int(q->columns.size());
    if (cell == ColumnCell::Expression) {
        QString expr;
        // With 3 rows: row 3 with text adds, row 3 blank or row 4 fails, and row 1 blank removes
        // that row.
        if (!normalized(text, expr, error) || (row == rows && expr.isEmpty()) || row > rows)
            return false;
        const bool adding = row == rows;
        // Every check runs before waking, so bad text never asks OnWakeQuery.
        const std::optional<SubQueryPath> at = wakeForEdit(path);
        if (!at)
            return false;
        if (adding) {
            ColumnRow c;
            c.expression = expr;
            return m_query.addColumn(*at, c) >= 0;
        }
        if (expr.isEmpty()) // clearing the expression removes the row
            return m_query.removeColumns(*at, row);
        return m_query.editColumn(*at, row, [&](ColumnRow &c) { c.expression = expr; });
    }
    if (row >= rows)
        return false;
    switch (cell) {
    case ColumnCell::Aggregate: {
        // Checked in upper case against columnAggregates() but stored as typed.
        if (!columnAggregates().contains(text.toUpper())) {
            if (error)
                *error = tr("Unknown aggregate: %1").arg(text);
            return false;
        }
        const std::optional<SubQueryPath> at = wakeForEdit(path);
        return at && m_query.setColumnAggregate(*at, row, text);
    }
    case ColumnCell::Alias: {
        // An empty alias is never quoted, and it is never quoted when there is no syntax provider.
        const SqlName alias{text, !text.isEmpty() && m_syntax &&
                                      (m_quoteAll || m_syntax->NeedsQuoting(text))};
        const std::optional<SubQueryPath> at = wakeForEdit(path);
        return at && m_query.editColumn(*at, row, [&](ColumnRow &c) { c.alias = alias; });
    }
    case ColumnCell::SortType: {
        // The enum value is the position in sortTypeNames(), matched case-sensitively.
        const int type = int(sortTypeNames().indexOf(text));
        if (type < 0) {
            if (error)
                *error = tr("Unknown sort type: %1").arg(text);
            return false;
        }
        const std::optional<SubQueryPath> at = wakeForEdit(path);
        return at && m_query.setColumnSortType(*at, row, static_cast<SortType>(type));
    }
    case ColumnCell::SortOrder: {
        bool ok = true;
        // Empty text sets 0; "0", "-2" or "x" fail without a message.
        const int order = text.isEmpty() ? 0 : text.toInt(&ok);
        if (!ok || (!text.isEmpty() && order < 1))
            return false;
        const std::optional<SubQueryPath> at = wakeForEdit(path);
        return at && m_query.setColumnSortOrder(*at, row, order);
    }
    case ColumnCell::CriteriaFor: {
        // "having" in any case chooses Having; anything else, empty included, chooses Where.
        const ConditionType type = text.compare(QLatin1String("Having"), Qt::CaseInsensitive) == 0
                                       ? ConditionType::Having
                                       : ConditionType::Where;
        const std::optional<SubQueryPath> at = wakeForEdit(path);
        return at && m_query.editColumn(*at, row, [&](ColumnRow &c) { c.conditionType = type; });
    }
    default: // Output and Grouping are checked, not typed
        return false;
    }
}

bool TacQueryBuilderCore::setColumnCriterion(const SubQueryPath &path, int row, int orColumn,
                                             const QString &value, QString *error)
{
    if (error)
        error->clear();
    const SubQuery *q = m_query.subQuery(path);
    // Only the row must exist; orColumn is checked just for being negative.
    if (!q || row < 0 || row >= q->columns.size() || orColumn < 0)
        return false;
    QString criterion;
    // Empty text passes through normalized unchanged and is sent as an empty criterion.
    if (!normalized(value.trimmed(), criterion, error))
        return false;
    const std::optional<SubQueryPath> at = wakeForEdit(path);
    return at && m_query.setColumnCriterion(*at, row, orColumn, criterion);
}

bool TacQueryBuilderCore::setColumnChecked(const SubQueryPath &path, int row, ColumnCell cell,
                                           bool on)
{
    if (cell != ColumnCell::Output && cell != ColumnCell::Grouping)
        return false;
    const SubQuery *q = m_query.subQuery(path);
    if (!q || row < 0 || row >= q->columns.size())
        return false;
    const std::optional<SubQueryPath> at = wakeForEdit(path);
    return at && m_query.editColumn(*at, row, [&](ColumnRow &c) {
        (cell == ColumnCell::Output ? c.output : c.grouping) = on;
    });
}

bool TacQueryBuilderCore::removeColumns(const SubQueryPath &path, int row, int count)
{
    const SubQuery *q = m_query.subQuery(path);
    // Row 2 with count 3 needs at least 5 rows.
    if (!q || row < 0 || count < 1 || row + count > q->columns.size())
        return false;
    const std::optional<SubQueryPath> at = wakeForEdit(path);
    return at && m_query.removeColumns(*at, row, count);
}

} // namespace lv::qb
