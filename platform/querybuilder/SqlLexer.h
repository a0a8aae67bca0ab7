// The query builder's view of SQL text: the tokens of the shared scanner
// (platform/sql) without blanks, each with its text.
#pragma once

#include "sql/SqlScanner.h"

#include <QString>
#include <QVector>

namespace lv::qb {

enum class TokenKind {
    Word,       // a name or keyword, unquoted
    QuotedName, // "x", [x], `x` (text keeps the quotes)
    String,     // '...', E'...', N'...', $$...$$
    Number,
    Operator, // = <> != < > <= >= + - * / % || :: . and the like
    LeftParen,
    RightParen,
    Comma,
    Semicolon,
    Parameter, // ?, :name, @name
    Comment,   // kept by the lexer, skipped by the parser
    End,
};

struct Token {
    TokenKind kind = TokenKind::End;
    QString text;             // exactly as written
    int offset = 0;           // position in the text, in UTF-16 units
    bool spaceBefore = false; // white space or a comment stood before it
    // A word, compared case-blind.
    bool is(const char *word) const;
    bool isSymbol(const char *symbol) const
    {
        return (kind == TokenKind::Operator || kind == TokenKind::LeftParen ||
                kind == TokenKind::RightParen || kind == TokenKind::Comma ||
                kind == TokenKind::Semicolon) &&
               text == QLatin1String(symbol);
    }
};

// What a dialect's lexer accepts: the scanner's rules of the dialect.
using LexerRules = sql::ScanRules;

class SqlLexError : public std::exception {
public:
    SqlLexError(QString message, int offset) : m_message(std::move(message)), m_offset(offset) {}
    const char *what() const noexcept override { return "SQL lexing failed"; }
    const QString &message() const { return m_message; }
    int offset() const { return m_offset; }

private:
    QString m_message;
    int m_offset;
};

// The tokens of `text`, comments included, ending with one End token.
// Throws SqlLexError for an unterminated string, name or comment, and for an
// executable comment (/*! … */), which holds SQL the builder cannot keep in
// its place.
QVector<Token> tokenize(const QString &text, const LexerRules &rules);

} // namespace lv::qb
