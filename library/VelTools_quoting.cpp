#include "VelTools.h"

#include "sql/Identifiers.h"

bool IsReservedWord(const QString &Word)
{
    const QString upper = Word.toUpper();
    for (const QString &entry : std::as_const(ReservedWords))
        if (entry.compare(upper, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool isListedReservedWord(QStringView Word)
{
    return IsReservedWord(Word.toString());
}

// A name that is no plain identifier (a blank, "$", ".", "-", a quote, a
// leading digit, any other sign) or that the word file lists is quoted, a
// quote inside it doubled: listed names go into SQL as they are.
QString QuoteIdentifier(const QString &Name)
{
    if (Name.isEmpty())
        return IsReservedWord(Name) ? QStringLiteral("\"\"") : Name;
    return lv::sql::quoteNameIfNeeded(Name, lv::sql::Stack::Generic, isListedReservedWord);
}

// PostgreSQL folds bare names to lower case: anything but a lower-case plain
// identifier that is no reserved word of the server is quoted.
QString QuotePgIdentifier(const QString &Name)
{
    if (Name.isEmpty())
        return Name;
    return lv::sql::quoteNameIfNeeded(Name, lv::sql::Stack::PostgreSQL);
}
