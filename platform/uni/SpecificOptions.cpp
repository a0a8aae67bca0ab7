/*
 * Keeps option entries in insertion order and finds them by a linear, case-insensitive scan of
 * names. Only the first matching entry is ever read, replaced or removed.
 */
#include "SpecificOptions.h"

namespace lv {

int SpecificOptions::indexOf(const QString &name) const
{
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// A replaced entry keeps its first spelling of the name; a new name goes to the end.
void SpecificOptions::setValue(const QString &name, const QString &value)
{
    const int i = indexOf(name);
    if (i >= 0)
        m_entries[i].value = value;
    else
        m_entries.append({name, value});
}

std::optional<QString> SpecificOptions::value(const QString &name) const
{
    const int i = indexOf(name);
    if (i < 0)
        return std::nullopt;
    return m_entries[i].value;
}

QString SpecificOptions::valueOr(const QString &name, const QString &fallback) const
{
    return value(name).value_or(fallback);
}

void SpecificOptions::remove(const QString &name)
{
    const int i = indexOf(name);
    if (i >= 0)
        m_entries.removeAt(i);
}

// Values are not escaped, so an '=' in a value appears as written.
QStringList SpecificOptions::toStringList() const
{
    QStringList out;
    for (const Entry &e : m_entries)
        out << e.name + QLatin1Char('=') + e.value;
    return out;
}

} // namespace lv
