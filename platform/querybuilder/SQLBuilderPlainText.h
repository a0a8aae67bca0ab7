// The designer's SQL text: written by the generator (SqlText.h) again
// after every change of the query or of the component's own properties.
#pragma once

#include "QueryBuilderCore.h"
#include "QueryModel.h"
#include "SqlText.h"

#include <QObject>
#include <QPointer>

namespace lv::qb {

class TacBaseSyntaxProvider;
class TacQueryBuilderCore;

class TacSQLBuilderPlainText : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString SQL READ SQL)
    Q_PROPERTY(int RightMargin READ RightMargin WRITE setRightMargin)
    Q_PROPERTY(bool ParenthesizeANDGroups READ ParenthesizeANDGroups WRITE setParenthesizeANDGroups)
    Q_PROPERTY(bool ParenthesizeSingleCriterion READ ParenthesizeSingleCriterion WRITE
                   setParenthesizeSingleCriterion)
    Q_PROPERTY(bool QuoteAllIdentifiers READ QuoteAllIdentifiers WRITE setQuoteAllIdentifiers)
public:
    explicit TacSQLBuilderPlainText(QObject *parent = nullptr);

    // The designer whose query it writes; it follows the designer's changes.
    TacQueryBuilderCore *QueryBuilder() const { return m_builder; }
    void setQueryBuilder(TacQueryBuilderCore *builder);

    // The current text: the query's text, or the loaded text while the
    // designer sleeps; empty without a designer.
    QString SQL() const { return m_sql; }
    // What the current text leaves out of the query because its dialect
    // cannot write it (a row limit, an offset); empty when nothing is lost.
    const QStringList &Warnings() const { return m_warnings; }

    int RightMargin() const { return m_options.RightMargin; }
    void setRightMargin(int chars);
    bool ParenthesizeANDGroups() const { return m_options.ParenthesizeANDGroups; }
    void setParenthesizeANDGroups(bool on);
    bool ParenthesizeSingleCriterion() const { return m_options.ParenthesizeSingleCriterion; }
    void setParenthesizeSingleCriterion(bool on);
    bool QuoteAllIdentifiers() const { return m_options.QuoteAllIdentifiers; }
    void setQuoteAllIdentifiers(bool on);

    const TSQLBuilderSelectFormat &MainQueryFormat() const { return m_options.MainQueryFormat; }
    void setMainQueryFormat(const TSQLBuilderSelectFormat &f);
    const TSQLBuilderSelectFormat &ExpressionsSubQueryFormat() const
    {
        return m_options.ExpressionsSubQueryFormat;
    }
    void setExpressionsSubQueryFormat(const TSQLBuilderSelectFormat &f);
    const TSQLBuilderSelectFormat &FromSubQueryFormat() const
    {
        return m_options.FromSubQueryFormat;
    }
    void setFromSubQueryFormat(const TSQLBuilderSelectFormat &f);

    const SqlTextOptions &options() const { return m_options; }
    void setOptions(const SqlTextOptions &options);

    // Writes the text again now (changes do so by themselves).
    void regenerate();

signals:
    // The text was written again (after a change of the query, of the
    // designer's state or of a property); once per change.
    void OnSQLUpdated();

private:
    void optionsChanged();
    QPointer<TacQueryBuilderCore> m_builder;
    QMetaObject::Connection m_link;
    SqlTextOptions m_options;
    QString m_sql;
    QStringList m_warnings;
};

} // namespace lv::qb

using TacSQLBuilderPlainText = lv::qb::TacSQLBuilderPlainText;
using TSQLBuilderSelectFormat = lv::qb::TSQLBuilderSelectFormat;
using lv::qb::nlAllLogical;
using lv::qb::nlNone;
using lv::qb::nlTopmostLogical;
using lv::qb::nlTopmostOr;
