#include "UniQuery.h"

namespace lv {

MemoryRowSource::MemoryRowSource(QVector<FieldDef> fields, QVector<QVariant> values)
    : m_fields(std::move(fields)), m_values(std::move(values))
{}

int MemoryRowSource::fetch(int maxRows, QVector<QVariant> &values)
{
    const int cols = m_fields.size();
    int n = 0;
    while (n < maxRows && m_next < rowCount()) {
        for (int c = 0; c < cols; ++c)
            values.append(m_values[m_next * cols + c]);
        ++m_next;
        ++n;
    }
    return n;
}

namespace {

bool lineDelimiter(const QString &delimiter)
{
    if (delimiter == QLatin1String("/"))
        return true;
    for (QChar c : delimiter)
        if (!c.isLetterOrNumber() && c != QLatin1Char('_'))
            return false;
    return !delimiter.isEmpty();
}

// Length of the dollar-quote tag starting at i ($$ or $tag$), 0 if none.
int dollarTag(const QString &t, int i)
{
    if (t.at(i) != QLatin1Char('$'))
        return 0;
    if (i > 0 && (t.at(i - 1).isLetterOrNumber() || t.at(i - 1) == QLatin1Char('_')))
        return 0;
    int j = i + 1;
    while (j < t.size() && (t.at(j).isLetterOrNumber() || t.at(j) == QLatin1Char('_'))) {
        if (j == i + 1 && t.at(j).isDigit())
            return 0; // $1 is a parameter
        ++j;
    }
    if (j < t.size() && t.at(j) == QLatin1Char('$'))
        return j - i + 1;
    return 0;
}

// Comments before a statement belong to no statement; some ODBC drivers
// refuse a statement text that starts with one.
QString withoutLeadingComments(const QString &text)
{
    int i = 0;
    const int n = text.size();
    for (;;) {
        while (i < n && text.at(i).isSpace())
            ++i;
        if (text.mid(i, 2) == QLatin1String("--")) {
            const int end = text.indexOf(QLatin1Char('\n'), i);
            i = end < 0 ? n : end + 1;
        } else if (text.mid(i, 2) == QLatin1String("/*")) {
            const int end = text.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else {
            break;
        }
    }
    return text.mid(i).trimmed();
}

} // namespace

bool BackslashEscapesAt(const QString &text, int i, BackslashEscapes escapes)
{
    const QChar quote = text.at(i);
    switch (escapes) {
    case BackslashEscapes::None:
        return false;
    case BackslashEscapes::InStrings:
        return quote == QLatin1Char('\'') || quote == QLatin1Char('"');
    case BackslashEscapes::EStrings: {
        if (quote != QLatin1Char('\'') || i < 1 ||
            (text.at(i - 1) != QLatin1Char('E') && text.at(i - 1) != QLatin1Char('e')))
            return false;
        // The E is a prefix of its own, not the end of a name (name'...').
        return i < 2 || !(text.at(i - 2).isLetterOrNumber() || text.at(i - 2) == QLatin1Char('_') ||
                          text.at(i - 2) == QLatin1Char('$'));
    }
    }
    return false;
}

QStringList splitStatements(const QString &text, const QString &delimiter, BackslashEscapes escapes)
{
    QStringList out;
    if (delimiter.isEmpty()) {
        if (!text.trimmed().isEmpty())
            out << text.trimmed();
        return out;
    }
    const bool byLine = lineDelimiter(delimiter);
    QString current;
    auto flush = [&] {
        const QString s = withoutLeadingComments(current);
        if (!s.isEmpty())
            out << s;
        current.clear();
    };
    const int n = text.size();
    int i = 0;
    bool lineStart = true;
    while (i < n) {
        if (lineStart && byLine) {
            int end = text.indexOf(QLatin1Char('\n'), i);
            if (end < 0)
                end = n;
            if (text.mid(i, end - i).trimmed().compare(delimiter, Qt::CaseInsensitive) == 0) {
                flush();
                i = end < n ? end + 1 : n;
                continue;
            }
        }
        lineStart = false;
        const QChar c = text.at(i);
        const QChar next = i + 1 < n ? text.at(i + 1) : QChar();
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') ||
            c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            const bool backslash = BackslashEscapesAt(text, i, escapes);
            int j = i + 1;
            while (j < n) {
                if (text.at(j) == close) {
                    if (close != QLatin1Char(']') && j + 1 < n && text.at(j + 1) == close) {
                        j += 2; // doubled quote inside the text
                        continue;
                    }
                    break;
                }
                if (backslash && text.at(j) == QLatin1Char('\\') && j + 1 < n) {
                    j += 2;
                    continue;
                }
                ++j;
            }
            const int end = qMin(j + 1, n);
            current += text.mid(i, end - i);
            lineStart = text.mid(i, end - i).endsWith(QLatin1Char('\n'));
            i = end;
            continue;
        }
        if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            int end = text.indexOf(QLatin1Char('\n'), i);
            end = end < 0 ? n : end;
            current += text.mid(i, end - i);
            i = end;
            continue;
        }
        if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            int end = text.indexOf(QLatin1String("*/"), i + 2);
            end = end < 0 ? n : end + 2;
            current += text.mid(i, end - i);
            i = end;
            continue;
        }
        if (const int tag = dollarTag(text, i)) {
            const QString marker = text.mid(i, tag);
            int end = text.indexOf(marker, i + tag);
            end = end < 0 ? n : end + tag;
            current += text.mid(i, end - i);
            i = end;
            continue;
        }
        if (!byLine && text.mid(i, delimiter.size()) == delimiter) {
            flush();
            i += delimiter.size();
            continue;
        }
        current += c;
        if (c == QLatin1Char('\n'))
            lineStart = true;
        ++i;
    }
    flush();
    return out;
}

QStringList UniScript::statements() const
{
    return splitStatements(sql, delimiter, escapes);
}

bool UniScript::runOne(UniConnection &connection, const QString &statement)
{
    bool omit = false;
    if (beforeExecute)
        beforeExecute(statement, omit);
    if (omit)
        return true;
    try {
        connection.execSQL(statement);
        return true;
    } catch (const DbError &e) {
        if (!onError || !onError(statement, e))
            throw;
        return false;
    }
}

int UniScript::execute(UniConnection &connection)
{
    int ok = 0;
    const QStringList list = statements();
    for (const QString &s : list)
        ok += runOne(connection, s) ? 1 : 0;
    m_position = list.size();
    return ok;
}

bool UniScript::executeNext(UniConnection &connection)
{
    const QStringList list = statements();
    if (m_position >= list.size())
        return false;
    runOne(connection, list[m_position++]);
    return true;
}

void UniMetaData::setRestriction(const QString &name, const QString &value)
{
    for (auto &r : m_restrictions)
        if (r.first.compare(name, Qt::CaseInsensitive) == 0) {
            r.second = value;
            return;
        }
    m_restrictions.append({name, value});
}

QString UniMetaData::restriction(const QString &name) const
{
    for (const auto &r : m_restrictions)
        if (r.first.compare(name, Qt::CaseInsensitive) == 0)
            return r.second;
    return {};
}

std::unique_ptr<RowSource> UniMetaData::open()
{
    const QString kind = metaDataKind.trimmed().toLower();
    auto field = [](const QString &name) {
        FieldDef f;
        f.name = name;
        return f;
    };
    QVector<FieldDef> fields;
    QVector<QVariant> values;
    if (kind == QLatin1String("databases")) {
        fields << field(QStringLiteral("DATABASE_NAME"));
        for (const QString &d : m_connection->getDatabaseNames())
            values << d;
        return std::make_unique<MemoryRowSource>(fields, values);
    }
    MetaKind mk;
    QString prefix;
    if (kind == QLatin1String("tables")) {
        mk = MetaKind::Tables;
        prefix = QStringLiteral("TABLE_");
    } else if (kind == QLatin1String("views")) {
        mk = MetaKind::Views;
        prefix = QStringLiteral("TABLE_");
    } else if (kind == QLatin1String("procedures")) {
        mk = MetaKind::Procedures;
        prefix = QStringLiteral("PROCEDURE_");
    } else {
        throw DbError(QStringLiteral("Reading metadata failed"),
                      QStringLiteral("the metadata kind \"%1\" is not known").arg(metaDataKind));
    }
    for (const char *col : {"CATALOG", "SCHEMA", "NAME", "TYPE"})
        fields << field(prefix + QLatin1String(col));
    const auto list = m_connection->metaObjects(mk, restriction(prefix + QLatin1String("SCHEMA")),
                                                restriction(prefix + QLatin1String("NAME")));
    for (const MetaObject &o : list)
        values << o.catalog << o.schema << o.name << o.type;
    return std::make_unique<MemoryRowSource>(fields, values);
}

} // namespace lv
