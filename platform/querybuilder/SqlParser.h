// Reads a SELECT statement into the query model: recursive descent over
// SELECT, FROM (JOIN ... ON and comma joins, derived tables), WHERE,
// GROUP BY, HAVING, ORDER BY, row limits and UNION/EXCEPT/INTERSECT.
// Sub-queries inside expressions stay text.
#pragma once

#include "QueryModel.h"
#include "SyntaxProviders.h"

#include <QString>
#include <exception>

namespace lv::qb {

class SqlParseError : public std::exception {
public:
    SqlParseError() = default;
    SqlParseError(QString message, QString token, int offset)
        : m_message(std::move(message)), m_token(std::move(token)), m_offset(offset)
    {}
    const char *what() const noexcept override { return "SQL parsing failed"; }
    // "Unexpected token "FROM" at position 17: expected an expression"
    QString text() const;
    const QString &message() const { return m_message; }
    const QString &token() const { return m_token; } // empty at the end of the text
    int offset() const { return m_offset; }          // in the parsed text, UTF-16 units

private:
    QString m_message;
    QString m_token;
    int m_offset = 0;
};

// True when the first statement word of `text` (after comments and opening
// parentheses) is SELECT.
bool isSelectStatement(const QString &text, const TacBaseSyntaxProvider &syntax);

// Parses one SELECT (an optional ";" may end it). Throws SqlParseError.
QueryExpr parseQuery(const QString &text, const TacBaseSyntaxProvider &syntax);

// Normalised text of an expression or condition: the tokens of `text` with
// single blanks where the text needs them and none elsewhere, comments
// dropped. Throws SqlParseError for text the lexer refuses and for text
// that is more than one expression (a clause, a statement or an alias after
// it, a parenthesis not closed or closed once too often).
QString normalizeExpression(const QString &text, const TacBaseSyntaxProvider &syntax);

} // namespace lv::qb
