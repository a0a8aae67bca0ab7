// Dialect choice and the completion texts built from the word lists.
#include "DMToolsUn.h"

namespace lv {

TSQLDialect dialectForConnectionType(TDataSourceType type)
{
    switch (type) {
    case dsSqlServer:
        return sqlMSSQL2K;
    case dsOracle:
        return sqlOracle;
    case dsMySql:
        return sqlMySQL;
    case dsPostgreSQL:
        return sqlPostgres;
    case dsInterbase:
        return sqlInterbase6;
    default:
        return sqlStandard;
    }
}

QList<SqlWordKind> completionWordKinds(TSQLDialect dialect)
{
    using K = SqlWordKind;
    switch (dialect) {
    case sqlOracle:
        return {K::KeyWords, K::Functions, K::DataTypes, K::PLSQL, K::SQLPlus, K::Exceptions};
    case sqlMySQL:
        return {K::KeyWords, K::Functions, K::DataTypes, K::PLSQL};
    case sqlMSSQL2K:
    case sqlInterbase6:
        return {K::KeyWords, K::Functions, K::DataTypes};
    case sqlPostgres:
        return {K::KeyWords, K::Functions, K::Exceptions};
    case sqlStandard:
        break;
    }
    return {K::KeyWords};
}

// An item is quoted only when it holds the quote or the delimiter, and quotes inside it are
// doubled. With ',' and '"', the items a, b,c and say "hi" become a,"b,c","say ""hi""". An empty
// list gives an empty string, which parseDelimitedText reads back as an empty list.
QString delimitedText(const QStringList &items, QChar delimiter, QChar quote)
{
    // A single empty entry must survive a round trip, so it is written as two
    // quotes rather than as nothing.
    if (items.size() == 1 && items.first().isEmpty())
        return QString(2, quote);
    QStringList parts;
    parts.reserve(items.size());
    for (const QString &item : items) {
        if (item.contains(quote) || item.contains(delimiter)) {
            QString q = item;
            q.replace(quote, QString(2, quote));
            parts.append(quote + q + quote);
        } else {
            parts.append(item);
        }
    }
    return parts.join(delimiter);
}

// Reverses delimitedText. A field that starts with the quote runs to the next single quote, and a
// doubled quote inside gives one quote character. Text after the closing quote, up to the
// delimiter, is kept in the field, so "ab"c,d gives abc and d. A quote that is never closed takes
// the rest of the text.
QStringList parseDelimitedText(const QString &text, QChar delimiter, QChar quote)
{
    QStringList out;
    if (text.isEmpty())
        return out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (true) {
        QString field;
        if (i < n && text.at(i) == quote) {
            ++i;
            while (i < n) {
                if (text.at(i) == quote) {
                    if (i + 1 < n && text.at(i + 1) == quote) {
                        field += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text.at(i++);
            }
        }
        // Unquoted text, or whatever follows a closing quote, is copied as it stands, spaces
        // included.
        while (i < n && text.at(i) != delimiter)
            field += text.at(i++);
        out.append(field);
        if (i >= n)
            break;
        ++i; // the delimiter; a trailing one leaves an empty last entry
        if (i == n) {
            out.append(QString());
            break;
        }
    }
    return out;
}

// Turns a pipe filter of alternating description and pattern entries into Qt's ';;'-separated
// form. "Comma delimited (*.csv)|*.csv" gives "Comma delimited (*.csv)", and "Rich Text
// Format|*.rtf" gives "Rich Text Format (*.rtf)". A last description with no pattern after it is
// dropped.
QString dialogFilter(const QString &pipeFilter)
{
    const QStringList parts = pipeFilter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // Several patterns in one entry are split at ';', trimmed and joined with spaces, and
        // '*.*' becomes '*'.
        QStringList patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &p : patterns) {
            p = p.trimmed();
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*");
        }
        QString description = parts.at(i).trimmed();
        // The description usually repeats the patterns in brackets already;
        // Qt reads the patterns from the last bracket pair.
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
        // The bracket group is dropped only when the description ends in ')'. The entry's own
        // patterns are then put back in brackets, so they show once.
        if (open >= 0 && description.endsWith(QLatin1Char(')')))
            description = description.left(open).trimmed();
        out.append(QStringLiteral("%1 (%2)").arg(description, patterns.join(QLatin1Char(' '))));
    }
    return out.join(QStringLiteral(";;"));
}

// Index 3 gives the text \image{3}, the prefix the image-marked builders below put before each
// item.
QString imageMarkup(int index)
{
    return QStringLiteral("\\image{%1}").arg(index);
}

namespace {

// Joins the word lists of every kind completionWordKinds gives for the dialect, in that order, so
// keywords come first; a word found in two lists appears twice.
QStringList dialectWords(TSQLDialect dialect)
{
    QStringList all;
    for (SqlWordKind kind : completionWordKinds(dialect))
        all += sqlWords(dialect, kind);
    return all;
}

} // namespace

// Keywords are joined unquoted, while table names go through delimitedText, so a table name
// holding a comma or a quote is quoted. With no table names the text ends in a comma.
QString sqlKeywordsText(TSQLDialect dialect, const QStringList &tableNames)
{
    return dialectWords(dialect).join(QLatin1Char(',')) + QLatin1Char(',') +
           delimitedText(tableNames);
}

// Every item gets a prefix by putting one mark at the front and replacing each comma with the
// comma plus the mark. With K the keyword image index, SELECT,FROM becomes
// \image{K}SELECT,\image{K}FROM. Tables a,b become \image{T}a,\image{T}b after the joining comma.
QString sqlKeywordsWithImagesText(TSQLDialect dialect, const QStringList &tableNames)
{
    const QString keywordMark = imageMarkup(KeywordImage);
    const QString tableMark = imageMarkup(TableImage);
    QString words = keywordMark + dialectWords(dialect).join(QLatin1Char(','));
    words.replace(QStringLiteral(","), QStringLiteral(",") + keywordMark);
    QString tables = delimitedText(tableNames);
    tables.replace(QStringLiteral(","), QStringLiteral(",") + tableMark);
    return words + QLatin1Char(',') + tableMark + tables;
}

// Builds two parallel lists of the same length, matched index for index. insert holds the text
// that goes into the editor, and items holds the same entry with its image prefix for display. A
// table's shown text has its double quotes removed while its inserted text keeps them.
CompletionLists sqlCompletionLists(TSQLDialect dialect, const QStringList &tableNames)
{
    CompletionLists out;
    const QString keywordMark = imageMarkup(KeywordImage);
    const QString tableMark = imageMarkup(TableImage);
    for (const QString &word : dialectWords(dialect)) {
        out.insert.append(word);
        out.items.append(keywordMark + word);
    }
    // Without tables the lists still end in one empty entry, which the list
    // shows as nothing.
    const QStringList tables = tableNames.isEmpty() ? QStringList{QString()} : tableNames;
    for (const QString &table : tables) {
        out.insert.append(table);
        QString shown = table;
        shown.remove(QLatin1Char('"'));
        out.items.append(tableMark + shown);
    }
    return out;
}

} // namespace lv
