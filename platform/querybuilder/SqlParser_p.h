// Token helpers shared by the parser and the text generator.
#pragma once

#include "QueryModel.h"
#include "SqlLexer.h"

#include <QHash>

#include <initializer_list>

namespace lv::qb {
class TacBaseSyntaxProvider;
}

namespace lv::qb::detail {

struct SubQueryCache;

// How deep parentheses may nest in text the parser reads; deeper text is
// refused with a message instead of running the parser out of stack.
constexpr int MaxNestingDepth = 128;

bool isWordIn(const Token &t, std::initializer_list<const char *> words);
// The provider whose rules apply: the detected server's for the universal
// provider, else the provider itself.
const TacBaseSyntaxProvider &effectiveSyntax(const TacBaseSyntaxProvider &syntax);
// MySQL and MariaDB read "||" as OR (by default) and know XOR; both bind
// looser than AND.
bool hasLooseLogicalOperators(const TacBaseSyntaxProvider &syntax);
// PostgreSQL writes OFFSET without LIMIT.
bool hasOffsetAlone(const TacBaseSyntaxProvider &syntax);
// A token of an operator that binds looser than AND in this dialect.
bool isLooseLogicalOperator(const Token &t, const TacBaseSyntaxProvider &syntax);
// True when `text` holds, outside parentheses and CASE, an operator that
// binds looser than a comparison (AND, OR, NOT, IS, LIKE, IN, BETWEEN, a
// comparison, MySQL's || and XOR): a criterion after it needs parentheses.
bool bindsLooserThanComparison(const QString &text, const TacBaseSyntaxProvider &syntax);
// True when `text` holds, outside parentheses and CASE, an operator that
// binds looser than AND (OR, MySQL's || and XOR): ANDed with other
// conditions it needs parentheses.
bool bindsLooserThanAnd(const QString &text, const TacBaseSyntaxProvider &syntax);
// The same for the tokens of a text (ending with its End token).
bool bindsLooserThanAnd(const QVector<Token> &tokens, const TacBaseSyntaxProvider &syntax);
// What of the row limit and offset of `q` the dialect cannot write; empty
// when it writes them all.
QString rowLimitLoss(const SubQuery &q, const TacBaseSyntaxProvider &syntax);
// Oracle's ROWNUM in WHERE limits the result only when nothing groups,
// aggregates, filters groups or sorts after it.
bool rowNumLimitsResult(const SubQuery &q);
// The canonical text of a sub-query inside an expression (one-line
// layout); the expressions of `query` are taken as canonical already.
QString writeCanonicalSubQuery(const QueryExpr &query, const TacBaseSyntaxProvider &syntax,
                               SubQueryCache *cache = nullptr);
// A key that two expressions share when the server reads them as the same:
// unquoted names folded as the server folds them, quoted names and literals
// exactly, comments and blanks ignored. Empty for text that does not lex.
QString expressionKey(const QString &text, const TacBaseSyntaxProvider &syntax);
// The same for one name as the model holds it.
QString nameKey(const QString &name, bool quoted, const TacBaseSyntaxProvider &syntax);
// True when `text` is a literal alone (a number with or without signs, a
// string, NULL, TRUE or FALSE): in ORDER BY and GROUP BY a number there is a
// column position, so such a column is named by its alias or position.
bool isConstantExpression(const QString &text, const TacBaseSyntaxProvider &syntax);
// Words after which "(" opens a list or group and "-" is a sign.
bool isOperatorWord(const Token &t);
// Tokens [from, to) with single blanks where they need one.
QString renderTokens(const QVector<Token> &tokens, int from, int to);
// What one round of reading and writing learns once and looks up after:
// - `queries`: the canonical text of each sub-query inside an expression, as
//   it stands in its parentheses, to its model;
// - `texts`: expression and criterion texts the parser wrote, to the tokens
//   it wrote them from (ending with an End token), each sub-query in them one
//   token holding its canonical text (see isSubQueryToken).
// Nested sub-queries are then read and written once, not once for every
// level above them.
struct SubQueryCache {
    QHash<QString, QueryExpr> queries;
    QHash<QString, QVector<Token>> texts;
};
// True for the token that stands for a whole sub-query in a token list of
// SubQueryCache::texts (no lexed word holds a blank).
bool isSubQueryToken(const Token &t);
// The tokens of `text`: those it was written from when `cache` knows it,
// else the lexer's. Offsets are meaningful only for lexed tokens.
QVector<Token> knownTokens(const QString &text, const SubQueryCache *cache,
                           const LexerRules &rules);
// parseQuery that puts every sub-query it reads inside an expression into
// `cache`.
QueryExpr parseQueryInto(const QString &text, const TacBaseSyntaxProvider &syntax,
                         SubQueryCache &cache);

} // namespace lv::qb::detail
