#include "VelTools.h"

namespace {

QString wrapInDoubleQuotes(const QString &name)
{
    QString inner = name;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

} // namespace

bool IsReservedWord(const QString &Word)
{
    const QString upper = Word.toUpper();
    for (const QString &entry : std::as_const(ReservedWords))
        if (entry.compare(upper, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString QuoteIdentifier(const QString &Name)
{
    // A double quote inside a bare name would end the identifier early, so
    // such a name is always wrapped (and the quote doubled).
    for (QChar c : Name)
        if (c == QLatin1Char(' ') || c == QLatin1Char('$') || c == QLatin1Char('.') ||
            c == QLatin1Char('-') || c == QLatin1Char('"'))
            return wrapInDoubleQuotes(Name);
    if (IsReservedWord(Name))
        return wrapInDoubleQuotes(Name);
    return Name;
}

QString QuotePgIdentifier(const QString &Name)
{
    if (Name == Name.toLower() && !Name.contains(QLatin1Char(' ')) &&
        !Name.contains(QLatin1Char('"')))
        return Name;
    return wrapInDoubleQuotes(Name);
}
