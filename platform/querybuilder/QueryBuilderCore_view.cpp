// What the panes show: the active union sub-query, the fields of its objects
// (read before the panes rebuild, so that showing them reads nothing) and
// the names the boxes give their fields.
#include "QueryBuilderCore.h"

#include "SqlLexer.h"
#include "SyntaxProviders.h"

namespace lv::qb {

void TacQueryBuilderCore::setActiveUnionSubQuery(const SubQueryPath &path)
{
    if (!m_query.subQuery(path) || path == m_active)
        return;
    m_active = path;
    refreshView();
    emit activeUnionSubQueryChanged();
}

void TacQueryBuilderCore::fixActivePath()
{
    if (m_query.subQuery(m_active))
        return;
    // Walk up to the nearest sub-query that is still there.
    SubQueryPath path = m_active;
    while (path.size() > 1) {
        path.resize(path.size() - 2);
        path.last() = 0;
        if (m_query.subQuery(path)) {
            m_active = path;
            emit activeUnionSubQueryChanged();
            return;
        }
    }
    m_active = SubQueryPath{0};
    emit activeUnionSubQueryChanged();
}

void TacQueryBuilderCore::queryChanged()
{
    fixActivePath();
    refreshView();
}

void TacQueryBuilderCore::containerChanged()
{
    emit metadataChanged();
    refreshView();
}

void TacQueryBuilderCore::refreshView()
{
    // Reading fields changes the container, whose change refreshes the view
    // with every field in place: once is enough.
    if (loadViewFields())
        return;
    emit viewChanged();
}

bool TacQueryBuilderCore::loadViewFields()
{
    const SubQuery *q = m_query.subQuery(m_active);
    if (!q)
        return false;
    QVector<int> pending;
    for (const DataSource &s : q->sources) {
        if (s.isDerived)
            continue;
        const int index = m_container.find(s.database.text, s.schema.text, s.name.text);
        if (index >= 0 && !m_container.objects()[index].fieldsLoaded)
            pending << index;
    }
    if (pending.isEmpty())
        return false;
    try {
        return m_container.loadFields(pending);
    } catch (const std::exception &) {
        // A box whose fields cannot be read shows only "*"; the query stays
        // usable. The others may have been read.
        for (int index : pending)
            if (m_container.objects()[index].fieldsLoaded)
                return true;
        return false;
    }
}

// ---- fields ----------------------------------------------------------------

QString TacQueryBuilderCore::quotedField(const QString &field) const
{
    if (field == QLatin1String("*") || !m_syntax)
        return field;
    return m_quoteAll ? m_syntax->QuoteIdentifier(field) : m_syntax->QuoteIdentifierIfNeed(field);
}

QString TacQueryBuilderCore::fieldExpression(const DataSource &source, const QString &field) const
{
    const SqlName &ref = source.alias.isEmpty() ? source.name : source.alias;
    QString qualifier = ref.quoted && m_syntax ? m_syntax->QuoteIdentifier(ref.text) : ref.text;
    return qualifier + QLatin1Char('.') + quotedField(field);
}

bool TacQueryBuilderCore::expressionIsField(const QString &expression, const DataSource &source,
                                            const QString &field) const
{
    const TacBaseSyntaxProvider *syntax = m_syntax;
    if (!syntax)
        return expression.compare(fieldExpression(source, field), Qt::CaseInsensitive) == 0;
    // Every quoting style: the text may come from an earlier dialect.
    LexerRules rules = syntax->lexerRules();
    rules.doubleQuoteNames = rules.bracketNames = rules.backQuoteNames = true;
    QVector<Token> tokens;
    try {
        tokens = tokenize(expression, rules);
    } catch (const SqlLexError &) {
        return false;
    }
    auto sameName = [&](const Token &t, const QString &name) {
        if (t.kind == TokenKind::QuotedName)
            return syntax->UnquoteIdentifier(t.text) == name;
        return t.kind == TokenKind::Word && t.text.compare(name, Qt::CaseInsensitive) == 0;
    };
    // the field alone: the server takes it from the one source that has it
    if (tokens.size() == 2)
        return field != QLatin1String("*") && sameName(tokens[0], field);
    // qualifier "." field, and nothing else
    if (tokens.size() != 4 || !tokens[1].isSymbol("."))
        return false;
    const SqlName &ref = source.alias.isEmpty() ? source.name : source.alias;
    if (!sameName(tokens[0], ref.text))
        return false;
    if (field == QLatin1String("*"))
        return tokens[2].isSymbol("*");
    return sameName(tokens[2], field);
}

QStringList TacQueryBuilderCore::sourceFields(const SubQuery &query, int source) const
{
    QStringList fields;
    if (source < 0 || source >= query.sources.size())
        return fields;
    const DataSource &src = query.sources[source];
    if (src.isDerived) {
        // A derived table offers the names of its first part's columns.
        const SubQuery &inner = src.derived->parts.value(0).query;
        for (const ColumnRow &c : inner.columns) {
            if (!c.output)
                continue;
            QString name =
                c.alias.isEmpty() ? c.expression.section(QLatin1Char('.'), -1) : c.alias.text;
            if (!c.alias.isEmpty() || c.aggregate.isEmpty()) {
                if (c.alias.isEmpty() && m_syntax && m_syntax->IsQuotedIdentifier(name))
                    name = m_syntax->UnquoteIdentifier(name);
                if (name != QLatin1String("*") && !fields.contains(name))
                    fields << name;
            }
        }
        return fields;
    }
    const int index = m_container.find(src.database.text, src.schema.text, src.name.text);
    for (const MetadataField &f : m_container.fields(index))
        fields << f.name;
    return fields;
}

} // namespace lv::qb
