// The ordered "name=value" option list of a universal connection. Setting a
// name replaces that entry's value in place and leaves every other entry
// alone; names compare case-blind, as provider option names do.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace lv {

class SpecificOptions {
public:
    struct Entry {
        QString name;
        QString value;
        bool operator==(const Entry &) const = default;
    };

    void setValue(const QString &name, const QString &value);
    std::optional<QString> value(const QString &name) const;
    QString valueOr(const QString &name, const QString &fallback = {}) const;
    bool contains(const QString &name) const { return indexOf(name) >= 0; }
    void remove(const QString &name);
    void clear() { m_entries.clear(); }
    const QVector<Entry> &entries() const { return m_entries; }
    // "name=value" lines in their order.
    QStringList toStringList() const;

private:
    int indexOf(const QString &name) const;
    QVector<Entry> m_entries;
};

} // namespace lv
