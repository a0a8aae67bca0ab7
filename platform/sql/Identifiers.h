// Names put into SQL, per connection stack: the quote characters, how a quote
// inside a name is written, which names read back as themselves bare (a plain
// identifier in the case the server folds to, not a reserved word of that
// server), and the reserved words of each stack. Every piece of the program
// that puts a table, column or schema name into SQL quotes it here.
#pragma once

#include <QString>
#include <QStringView>

#include <functional>

namespace lv::sql {

enum class Stack {
    Generic,    // ODBC and OLE DB sources of any kind: double quotes, no folding
    Brackets,   // Access (Jet, ACE) through OLE DB: [name]
    PostgreSQL, // folds bare names to lower case
    MySql,      // back quotes; every listed name quoted
    Firebird,   // folds bare names to upper case (also InterBase)
    SQLite,     // double quotes; every listed name quoted
    // Dialects the query builder writes for without a stack of their own:
    Ansi,      // standard SQL: double quotes, folds to upper case
    SqlServer, // SQL Server and Sybase: [name], no folding
    Oracle,    // double quotes, folds to upper case, "$" and "#" allowed
    Db2,       // double quotes, folds to upper case
    Informix,  // double quotes (with DELIMIDENT), folds to lower case
};

// How the server of a stack reads a bare (unquoted) name.
enum class NameCase {
    Kept,  // as written
    Upper, // folded to upper case
    Lower, // folded to lower case
};
NameCase bareNameCase(Stack stack);

// The stack of a Qt SQL driver name ("QPSQL", "QMYSQL", "QIBASE",
// "QSQLITE"; anything else is Generic).
Stack stackForDriver(QStringView driverName);

// True when the word is reserved on the stack, so that it cannot name a
// table bare. Generic and Brackets have no list of their own (see
// `extraReserved` below). MySQL (MariaDB's list) and SQLite have lists,
// though every name is quoted there, for readers that must tell a name
// from a key word.
bool isReservedWord(QStringView word, Stack stack);

// True when `name` reads back as itself without quotes on the stack: letters
// (ASCII only on Firebird), digits and "_" ("$" too where the server allows
// it), not starting with a digit, already in the case the server folds bare names to, and no
// reserved word. `extraReserved` adds words reserved beyond the stack's list.
bool isPlainIdentifier(QStringView name, Stack stack,
                       const std::function<bool(QStringView)> &extraReserved = {});

// `name` between the stack's quotes, a closing quote inside it doubled.
QString quoteName(QStringView name, Stack stack);

// `name` as it is when it is a plain identifier of the stack, else quoted.
// On MySQL and SQLite every name is quoted.
QString quoteNameIfNeeded(QStringView name, Stack stack,
                          const std::function<bool(QStringView)> &extraReserved = {});

// The rules a driver states for names (ODBC's SQL_IDENTIFIER_QUOTE_CHAR and
// SQL_IDENTIFIER_CASE), for sources whose server is known only through it.
struct DriverNaming {
    enum class Folding {
        Upper,     // bare names are read in upper case
        Lower,     // bare names are read in lower case
        Sensitive, // bare names are kept as written, case counts
        Mixed,     // case does not count
    };
    QString quote = QStringLiteral("\""); // blank: the driver cannot quote
    Folding folding = Folding::Sensitive;
};

// As the stack variants, by the driver's rules: a plain identifier is made of
// letters, digits and "_", does not start with a digit, has no letter of the
// case that bare names fold away from, and is no reserved word
// (`extraReserved`). Quoting uses the driver's quote character, doubled
// inside the name; a driver without one gets the name as it is.
bool isPlainIdentifier(QStringView name, const DriverNaming &naming,
                       const std::function<bool(QStringView)> &extraReserved = {});
QString quoteName(QStringView name, const DriverNaming &naming);
QString quoteNameIfNeeded(QStringView name, const DriverNaming &naming,
                          const std::function<bool(QStringView)> &extraReserved = {});

} // namespace lv::sql
