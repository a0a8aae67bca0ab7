// The SQL text generator: writes a query as text in one dialect and in the
// layout of its three SELECT formats. The parser uses it for the text of
// expressions; the TacSQLBuilderPlainText component keeps a designer's text
// up to date with it.
#pragma once

#include "QueryModel.h"

#include <QString>
#include <QStringList>

namespace lv::qb {

class TacBaseSyntaxProvider;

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

} // namespace lv::qb
