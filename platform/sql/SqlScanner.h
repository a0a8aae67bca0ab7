// Reads SQL text into tokens the way one server reads it, and the text work
// built on that reading: cutting a script into statements, telling whether a
// text is one statement, and removing "--" comments. Every piece of the
// program that needs to know where a string, a quoted name or a comment ends
// asks here, so that all of them agree with each other and with the server.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace lv::sql {

// The servers whose lexical rules differ.
enum class Dialect {
    Generic,    // known only through a driver: "x", [x] and `x` names, $$ bodies
    Standard,   // SQL as the standard writes it ("x" names, no backslash escapes)
    PostgreSQL, // E'…', U&'…', $tag$ bodies, nested comments, free operators
    MySql,      // MySQL and MariaDB in their default mode
    SQLite,
    SqlServer, // SQL Server and Sybase
    Access,    // Jet and ACE
    Oracle,
    Firebird, // Firebird and InterBase
    Informix,
};

// How adjacent string literals join into one.
enum class StringJoin {
    None,
    AcrossLines, // only when a line break stands between them (PostgreSQL, standard SQL)
    Adjacent,    // whatever blanks or comments stand between them (MySQL)
};

// What a dialect's text may hold. scanRules() gives each dialect's set.
struct ScanRules {
    bool doubleQuoteNames = true;       // "x" is a name; else a string (MySQL)
    bool bracketNames = false;          // [x]
    bool bracketEscapes = false;        // ]] inside [x] stands for ] (SQL Server)
    bool backQuoteNames = false;        // `x`
    bool backslashEscapes = false;      // a backslash escapes in every '…' and "…" string
    bool escapeStrings = false;         // E'…' takes backslash escapes (PostgreSQL)
    bool unicodeEscapes = false;        // U&'…' and U&"…"
    bool alternativeQuotes = false;     // q'[…]', q'{…}', q'!…!' (Oracle, Firebird)
    bool charsetIntroducers = false;    // _utf8mb4'…' (MySQL)
    QString stringPrefixes;             // letters that may stand before '…' as part of it
    bool hashComments = false;          // # to the end of the line
    bool dashCommentNeedsBlank = false; // "--" opens a comment only before a blank or control
                                        // character or at the end (MySQL: 5--1 is 5 - -1)
    bool executableComments = false;    // /*! … */ and /*M! … */ hold SQL (MySQL, MariaDB)
    bool nestedComments = false;        // /* /* */ */ (PostgreSQL, SQL Server)
    bool braceComments = false;         // { … } (Informix)
    bool dollarQuotes = false;          // $tag$ … $tag$
    bool hashDates = false;             // #2024-01-31# (Access)
    bool freeOperators = false; // an operator is any run of + - * / < > = ~ ! @ # % ^ & | ` ?
                                // (PostgreSQL); else only the dialect's listed ones
    StringJoin stringJoin = StringJoin::None;
    bool highCharsInNames = false; // every character above U+007F is a name character, blanks
                                   // and signs too (PostgreSQL, MySQL, SQLite)
    QString wordChars = QStringLiteral("$"); // besides letters, digits and "_" inside a name
    QString wordStarts;                      // besides letters and "_" at the start of a name
    QStringList operators; // multi-character operators, longest first (not with freeOperators)
    QString parameterStarts = QStringLiteral("?:@"); // ? alone, :name, @name, $name
};

// The rules of a dialect (one shared set each).
const ScanRules &scanRules(Dialect dialect);

enum class TokenKind {
    Space,
    LineComment,  // -- … or # … up to the line break (which is not part of it)
    BlockComment, // /* … */ (nested ones whole), { … }
    // The opening "/*!" (with its version number) and closing "*/" of an
    // executable comment; the SQL between them comes as tokens of its own.
    ExecutableCommentStart,
    ExecutableCommentEnd,
    Word,       // a name or keyword, unquoted
    QuotedName, // "x", [x], `x`, U&"x"
    String,     // '…' with its prefix (E, N, B, X, U&, q) and joined continuations; $tag$…$tag$
    Number,
    Operator,
    LeftParen,
    RightParen,
    Comma,
    Semicolon,
    Parameter, // ?, ?1, :name, @name, @@name, $1, $name
    Other,     // any other single character
};

struct Token {
    TokenKind kind = TokenKind::Space;
    int offset = 0; // in UTF-16 units
    int length = 0;
    bool unterminated = false; // a string, name or comment that runs to the end of the text
    int end() const { return offset + length; }
    bool isComment() const
    {
        return kind == TokenKind::LineComment || kind == TokenKind::BlockComment;
    }
    // Whether its text is a literal or quoted name, where nothing is SQL.
    bool isQuoted() const { return kind == TokenKind::String || kind == TokenKind::QuotedName; }
};

// Reads one token after another; `rules` must outlive the scanner. The scanner never fails: text it
// cannot read becomes Other tokens, and an unterminated construct one token flagged `unterminated`.
class Scanner {
public:
    Scanner(const QString &text, const ScanRules &rules) : s(text), r(rules) {}
    bool atEnd() const { return i >= s.size(); }
    int position() const { return int(i); }
    // Goes on reading at `position` (inside an executable comment as before).
    void seek(int position) { i = position; }
    Token next();

private:
    QChar at(qsizetype k) const { return k < s.size() ? s[k] : QChar(); }
    bool isWordChar(QChar c) const;
    bool isWordStart(QChar c) const;
    bool isBlank(QChar c) const;
    bool lineCommentAt(qsizetype k) const;
    void readQuoted(Token &t, QChar close, bool backslash);
    void readString(Token &t, QChar quote, bool backslash);
    void joinContinuations(Token &t, QChar quote, bool backslash);
    bool readDollarQuote(Token &t);
    bool readAlternativeQuote(Token &t);
    void readBlockComment(Token &t);
    void readNumber();
    void readOperator(Token &t);
    // The steps of next(): each reads the token at the position when it is
    // of its kind, and says whether it did.
    bool readSpaceOrComment(Token &t);
    bool readQuotedText(Token &t);
    bool readNumberOrWord(Token &t);
    void readWord(Token &t);
    bool readParameter(Token &t);
    bool readPunctuation(Token &t);

    const QString &s;
    const ScanRules &r; // kept alive by the caller
    qsizetype i = 0;
    bool m_inExecutable = false;
};

// Every token of `text`, blanks and comments included, in order.
QVector<Token> scan(const QString &text, const ScanRules &rules);

// The statements of a script cut at `delimiter`, each trimmed and without
// the comments before it; statements holding nothing else are left out.
// A delimiter made of letters and digits (GO) or "/" ends a statement only on
// a line of its own; any other one (";", "$$", "//") wherever it stands
// outside quoted text, quoted names and comments. An empty delimiter keeps
// the text whole.
QStringList splitStatements(const QString &text, const QString &delimiter,
                            Dialect dialect = Dialect::Generic);

// Whether `text` holds exactly one statement when cut at ";".
bool isSingleStatement(const QString &text, Dialect dialect);

// Removes "--" comments, line by line: a line that holds only a comment
// becomes empty; a comment after other text goes with the text before it
// kept, unless quoted text stands on the line before it (the line is then kept
// whole; the server skips the comment anyway). What reads as a string, a
// quoted name or a block comment is never touched, nor a "--" that the
// dialect reads as two minus signs.
QString stripLineComments(const QString &text, Dialect dialect);

// Whether a query combines the rows of several selects: UNION, INTERSECT or
// EXCEPT (MINUS on Oracle) anywhere in it, inside a common table expression
// or a derived table too. Such rows belong to no one table row.
bool isCompoundQuery(const QString &text, Dialect dialect);

// How many times `table` stands as a table in the FROM and JOIN clauses of
// `text`, at any depth (subqueries and common table expressions included).
// A name counts by its last part, without quotes, case-blind: a table of the
// same name in another schema counts too.
int tableOccurrences(const QString &text, const QString &table, Dialect dialect);

} // namespace lv::sql
