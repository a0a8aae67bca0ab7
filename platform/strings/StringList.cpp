#include "StringList.h"

namespace lv {

void StringList::EndUpdate()
{
    // An unbalanced close must not drive the count below zero and swallow
    // the next bracket's report.
    if (m_updateCount == 0)
        return;
    if (--m_updateCount == 0 && m_changedInUpdate) {
        m_changedInUpdate = false;
        if (OnChange)
            OnChange();
    }
}

void StringList::changed()
{
    if (m_updateCount > 0) {
        m_changedInUpdate = true;
        return;
    }
    if (OnChange)
        OnChange();
}

void StringList::Clear()
{
    if (m_items.isEmpty())
        return;
    m_items.clear();
    changed();
}

void StringList::Add(const QString &text)
{
    m_items.append(text);
    changed();
}

void StringList::AddStrings(const QStringList &texts)
{
    if (texts.isEmpty())
        return;
    m_items.append(texts);
    changed();
}

void StringList::setDelimitedText(const QString &text)
{
    m_items = text.isEmpty() ? QStringList() : text.split(Delimiter);
    changed();
}

} // namespace lv
