// The SQL text generator: writes the designer's query as text, in the
// layout of its three SELECT formats, and again after every change of the
// query or of its own properties.
#pragma once

#include "QueryBuilderCore.h"
#include "QueryModel.h"

#include <QObject>
#include <QPointer>

namespace lv::qb {

class TacBaseSyntaxProvider;
class TacQueryBuilderCore;

enum TSQLBuilderNewLineAfter {
    nlNone = 0,
    nlTopmostOr = 1,
    nlTopmostLogical = 2,
    nlAllLogical = 3
};

struct TSQLBuilderConditionFormat {
    TSQLBuilderNewLineAfter NewLineAfter = nlAllLogical;
    int IndentNestedConditions = 2;
    bool operator==(const TSQLBuilderConditionFormat &) const = default;
};

struct TSQLBuilderListFormat {
    bool NewLineAfterItem = false;
    bool operator==(const TSQLBuilderListFormat &) const = default;
};

struct TSQLBuilderFromFormat {
    bool NewLineAfterDatasource = false;
    bool NewLineAfterJoin = true;
    bool operator==(const TSQLBuilderFromFormat &) const = default;
};

// One SELECT layout. Copying one into another is plain assignment.
struct TSQLBuilderSelectFormat {
    bool MainPartsFromNewLine = true;     // FROM, WHERE, ... start lines
    bool NewLineAfterPartKeywords = true; // items go on the lines after SELECT, FROM, ...
    int IndentInPart = 2;
    int IndentGlobal = 0;
    TSQLBuilderListFormat SelectListFormat{true};
    TSQLBuilderFromFormat FromClauseFormat;
    TSQLBuilderConditionFormat WhereFormat;
    TSQLBuilderListFormat GroupByFormat{false};
    TSQLBuilderConditionFormat HavingFormat;
    TSQLBuilderListFormat OrderByFormat{false};
    bool operator==(const TSQLBuilderSelectFormat &) const = default;
};

// The layout that writes a whole SELECT on one line.
TSQLBuilderSelectFormat oneLineSelectFormat();

// Everything the text depends on besides the query.
struct SqlTextOptions {
    int RightMargin = 80; // 0: no wrapping
    bool ParenthesizeANDGroups = true;
    bool ParenthesizeSingleCriterion = false;
    bool QuoteAllIdentifiers = false;
    TSQLBuilderSelectFormat MainQueryFormat;
    TSQLBuilderSelectFormat ExpressionsSubQueryFormat = oneLineSelectFormat();
    TSQLBuilderSelectFormat FromSubQueryFormat;
};

// The text of a query in one dialect and layout. What the dialect cannot
// write (a row limit, an offset) is left out and said in `warnings`.
QString generateSql(const QueryExpr &query, const TacBaseSyntaxProvider &syntax,
                    const SqlTextOptions &options, QStringList *warnings = nullptr);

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
