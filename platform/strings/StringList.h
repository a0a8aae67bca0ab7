// A list of texts with an update bracket: whoever fills it opens the bracket,
// and whoever shows it hears once, when the last bracket closes, that the
// contents changed (a list box refills itself then, not once per entry).
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace lv {

class StringList {
public:
    StringList() = default;
    explicit StringList(QStringList items) : m_items(std::move(items)) {}

    // Brackets nest; changes made inside report once, when the outermost closes.
    void BeginUpdate() { ++m_updateCount; }
    void EndUpdate();
    int updateCount() const { return m_updateCount; }

    void Clear();
    void Add(const QString &text);
    void AddStrings(const QStringList &texts);
    int Count() const { return int(m_items.size()); }
    const QString &operator[](int index) const { return m_items.at(index); }
    const QStringList &items() const { return m_items; }

    // Splits at Delimiter and replaces the contents with the pieces.
    void setDelimitedText(const QString &text);
    QString delimitedText() const { return m_items.join(Delimiter); }

    QChar Delimiter = QLatin1Char(',');
    // Called after a change once no update bracket is open.
    std::function<void()> OnChange;

private:
    void changed();
    QStringList m_items;
    int m_updateCount = 0;
    bool m_changedInUpdate = false;
};

} // namespace lv

using TStrings = lv::StringList;
using TStringList = lv::StringList;
