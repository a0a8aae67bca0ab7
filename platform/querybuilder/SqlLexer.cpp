/*
 * Turns SQL text into builder tokens by running sql::Scanner and mapping its kinds onto the
 * builder's narrower TokenKind. Whitespace is dropped and recorded as spaceBefore on the next
 * token. An unclosed token or an executable comment throws SqlLexError at its offset. The list
 * always ends with a default Token at offset text.size().
 */
#include "SqlLexer.h"

namespace lv::qb {

bool Token::is(const char *word) const
{
    // Only Word tokens match, case-insensitively, so a quoted name never matches a keyword.
    return kind == TokenKind::Word && text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

namespace {

TokenKind kindOf(sql::TokenKind kind)
{
    switch (kind) {
    case sql::TokenKind::Word:
        return TokenKind::Word;
    case sql::TokenKind::QuotedName:
        return TokenKind::QuotedName;
    case sql::TokenKind::String:
        return TokenKind::String;
    case sql::TokenKind::Number:
        return TokenKind::Number;
    case sql::TokenKind::LeftParen:
        return TokenKind::LeftParen;
    case sql::TokenKind::RightParen:
        return TokenKind::RightParen;
    case sql::TokenKind::Comma:
        return TokenKind::Comma;
    case sql::TokenKind::Semicolon:
        return TokenKind::Semicolon;
    case sql::TokenKind::Parameter:
        return TokenKind::Parameter;
    case sql::TokenKind::LineComment:
    case sql::TokenKind::BlockComment:
        return TokenKind::Comment;
    default:
        // Every scanner kind not listed above becomes Operator.
        return TokenKind::Operator;
    }
}

const char *unclosed(sql::TokenKind kind)
{
    switch (kind) {
    case sql::TokenKind::QuotedName:
        return "The quoted name is not closed";
    case sql::TokenKind::LineComment:
    case sql::TokenKind::BlockComment:
        return "The comment is not closed";
    default:
        return "The string is not closed";
    }
}

} // namespace

QVector<Token> tokenize(const QString &text, const LexerRules &rules)
{
    QVector<Token> out;
    sql::Scanner scanner(text, rules);
    // Set by whitespace and cleared after each kept token.
    bool space = false;
    while (!scanner.atEnd()) {
        const sql::Token s = scanner.next();
        if (s.kind == sql::TokenKind::Space) {
            space = true;
            continue;
        }
        if (s.unterminated)
            throw SqlLexError(QString::fromLatin1(unclosed(s.kind)), s.offset);
        if (s.kind == sql::TokenKind::ExecutableCommentStart)
            throw SqlLexError(QStringLiteral("An executable comment (/*! … */) cannot be kept in "
                                             "the query builder"),
                              s.offset);
        Token t;
        t.kind = kindOf(s.kind);
        t.text = text.mid(s.offset, s.length);
        t.offset = s.offset;
        t.spaceBefore = space;
        // A comment counts as space before the next token, so tokens separated only by a comment
        // stay apart.
        space = t.kind == TokenKind::Comment;
        out.append(t);
    }
    Token end;
    // The end token records whether the text ends with space or a comment.
    end.offset = int(text.size());
    end.spaceBefore = space;
    out.append(end);
    return out;
}

} // namespace lv::qb
