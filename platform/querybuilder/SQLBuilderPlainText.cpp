// The component that keeps a designer's text: it writes the query again
// whenever the designer or one of its own properties changes.
#include "SQLBuilderPlainText.h"

#include "QueryBuilderCore.h"
#include "SyntaxProviders.h"

namespace lv::qb {

TacSQLBuilderPlainText::TacSQLBuilderPlainText(QObject *parent) : QObject(parent) {}

void TacSQLBuilderPlainText::setQueryBuilder(TacQueryBuilderCore *builder)
{
    // The same designer again neither reconnects nor rewrites the text.
    if (m_builder == builder)
        return;
    // The old designer's sqlChanged must stop rewriting this text before the new one is connected.
    disconnect(m_link);
    m_builder = builder;
    if (builder)
        m_link = connect(builder, &TacQueryBuilderCore::sqlChanged, this,
                         &TacSQLBuilderPlainText::regenerate);
    // Runs even for a null designer, so the text is cleared and OnSQLUpdated() is still emitted.
    regenerate();
}

void TacSQLBuilderPlainText::regenerate()
{
    // No designer gives empty text. A sleeping designer gives its loaded text unchanged. Otherwise
    // the text is generated with the designer's syntax provider, or with
    // TacUniversalSyntaxProvider when it has none.
    if (!m_builder)
        m_sql.clear();
    else if (m_builder->Sleeping())
        m_sql = m_builder->sleepingSQL();
    else if (TacBaseSyntaxProvider *syntax = m_builder->SyntaxProvider())
        m_sql = generateSql(m_builder->query().root(), *syntax, m_options, &m_warnings);
    else
        m_sql = generateSql(m_builder->query().root(), TacUniversalSyntaxProvider(), m_options,
                            &m_warnings);
    // The two branches that skip generateSql clear the warnings, so ones from an earlier
    // generation are not left behind.
    if (!m_builder || m_builder->Sleeping())
        m_warnings.clear();
    // Emitted on every regeneration, even when the text is unchanged.
    emit OnSQLUpdated();
}

void TacSQLBuilderPlainText::optionsChanged()
{
    // Without a designer an option is only stored, and the text stays empty.
    if (m_builder)
        regenerate();
}

void TacSQLBuilderPlainText::setRightMargin(int chars)
{
    // A negative margin is stored as 0.
    m_options.RightMargin = std::max(0, chars);
    optionsChanged();
}

void TacSQLBuilderPlainText::setParenthesizeANDGroups(bool on)
{
    m_options.ParenthesizeANDGroups = on;
    optionsChanged();
}

void TacSQLBuilderPlainText::setParenthesizeSingleCriterion(bool on)
{
    m_options.ParenthesizeSingleCriterion = on;
    optionsChanged();
}

void TacSQLBuilderPlainText::setQuoteAllIdentifiers(bool on)
{
    m_options.QuoteAllIdentifiers = on;
    optionsChanged();
}

void TacSQLBuilderPlainText::setMainQueryFormat(const TSQLBuilderSelectFormat &f)
{
    m_options.MainQueryFormat = f;
    optionsChanged();
}

void TacSQLBuilderPlainText::setExpressionsSubQueryFormat(const TSQLBuilderSelectFormat &f)
{
    m_options.ExpressionsSubQueryFormat = f;
    optionsChanged();
}

void TacSQLBuilderPlainText::setFromSubQueryFormat(const TSQLBuilderSelectFormat &f)
{
    m_options.FromSubQueryFormat = f;
    optionsChanged();
}

void TacSQLBuilderPlainText::setOptions(const SqlTextOptions &options)
{
    m_options = options;
    optionsChanged();
}

} // namespace lv::qb
