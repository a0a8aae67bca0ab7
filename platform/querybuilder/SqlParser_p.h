// Token helpers shared by the parser and the text generator.
#pragma once

#include "SQLBuilderPlainText.h"
#include "SqlLexer.h"

#include <initializer_list>

namespace lv::qb::detail {

bool isWordIn(const Token &t, std::initializer_list<const char *> words);
// Words after which "(" opens a list or group and "-" is a sign.
bool isOperatorWord(const Token &t);
// Tokens [from, to) with single blanks where they need one.
QString renderTokens(const QVector<Token> &tokens, int from, int to);
// The same, with each "(SELECT ...)" written again in `format`; a
// sub-query that does not parse stays as its tokens.
QString renderWithSubQueries(const QVector<Token> &tokens, int from, int to,
                             const TacBaseSyntaxProvider &syntax, const SqlTextOptions &options,
                             const TSQLBuilderSelectFormat &format);

} // namespace lv::qb::detail
