// The user's commands on the active union sub-query, each one change of the
// query.
#include "QueryBuilderCore.h"

namespace lv::qb {

bool TacQueryBuilderCore::userChangeAllowed()
{
    // An awake designer passes without asking; a sleeping one asks OnWakeQuery through wake().
    return !m_sleeping || wake();
}

int TacQueryBuilderCore::addObject(int index)
{
    // The index is checked before waking, so a bad index never asks to wake.
    if (index < 0 || index >= m_container.objects().size() || !userChangeAllowed())
        return -1;
    // Looked up after waking, which replaces the query.
    const SubQuery *q = m_query.subQuery(m_active);
    if (!q)
        return -1;
    // The alias is chosen against the sources already in the active sub-query.
    DataSource source = dataSourceFor(m_container.objects()[index], *q);
    return m_query.addDataSource(m_active, source);
}

void TacQueryBuilderCore::addObjects(const std::vector<int> &indexes)
{
    // The adds are bracketed as one update; a failed add returns -1 and is skipped.
    m_query.beginUpdate();
    for (int i : indexes)
        addObject(i);
    m_query.endUpdate();
}

int TacQueryBuilderCore::addDerivedTable()
{
    // Waking the designer replaces the query, so look the sub-query up after it.
    if (!userChangeAllowed())
        return -1;
    const SubQuery *q = m_query.subQuery(m_active);
    if (!q)
        return -1;
    DataSource d;
    d.isDerived = true;
    QString alias = QStringLiteral("SubQuery");
    // With "SubQuery" and "SubQuery1" taken: n=1 gives SubQuery1, n=2 gives SubQuery2, and n=3
    // finds it free and stops.
    for (int n = 1;; ++n) {
        bool taken = false;
        for (const DataSource &s : q->sources)
            taken = taken || s.referenceName().compare(alias, Qt::CaseInsensitive) == 0;
        if (!taken)
            break;
        alias = QStringLiteral("SubQuery%1").arg(n);
    }
    d.alias = SqlName{alias, false};
    ColumnRow all;
    all.expression = QStringLiteral("*");
    // The derived query starts as "select *" in its first part.
    d.derived->parts[0].query.columns.append(all);
    return m_query.addDataSource(m_active, d);
}

int TacQueryBuilderCore::addUnionSubQuery()
{
    if (!userChangeAllowed())
        return -1;
    // Dropping the last index gives the query that owns the union parts: from {0} the prefix is
    // empty (the root), and the new part becomes {1}.
    const SubQueryPath prefix = m_active.mid(0, m_active.size() - 1);
    int index = -1;
    m_query.beginUpdate();
    m_query.edit([&](QueryExpr &root) {
        if (QueryExpr *owner = queryAt(root, prefix)) {
            owner->parts.append(UnionPart{});
            index = int(owner->parts.size()) - 1;
        }
    });
    m_query.endUpdate();
    // The active path is moved only after endUpdate, so it checks the finished query.
    if (index >= 0)
        setActiveUnionSubQuery(prefix + SubQueryPath{index});
    return index;
}

int TacQueryBuilderCore::copyUnionSubQuery()
{
    if (!userChangeAllowed())
        return -1;
    const SubQueryPath from = m_active;
    const SubQueryPath prefix = from.mid(0, from.size() - 1);
    int index = -1;
    // Saved before the edit and keyed by reference name; the copy has the same names, so loading
    // it puts each box where it stood.
    const QString layout = saveLayout(from);
    m_query.beginUpdate();
    m_query.edit([&](QueryExpr &root) {
        QueryExpr *owner = queryAt(root, prefix);
        if (!owner || from.last() >= owner->parts.size())
            return;
        UnionPart copy;
        copy.query = owner->parts[from.last()].query;
        owner->parts.append(copy);
        index = int(owner->parts.size()) - 1;
    });
    // Inside the update, loadLayout skips its own refresh.
    if (index >= 0)
        loadLayout(prefix + SubQueryPath{index}, layout);
    m_query.endUpdate();
    if (index >= 0)
        setActiveUnionSubQuery(prefix + SubQueryPath{index});
    return index;
}

bool TacQueryBuilderCore::removeDataSource(int source)
{
    return userChangeAllowed() && m_query.removeDataSource(m_active, source);
}

bool TacQueryBuilderCore::removeLink(int link)
{
    return userChangeAllowed() && m_query.removeLink(m_active, link);
}

bool TacQueryBuilderCore::setLinkKind(int link, JoinKind kind)
{
    const SubQuery *q = m_query.subQuery(m_active);
    // An unchanged kind fails without waking the designer.
    if (!q || link < 0 || link >= q->links.size() || q->links[link].kind == kind)
        return false;
    return userChangeAllowed() && m_query.setLinkKind(m_active, link, kind);
}

int TacQueryBuilderCore::addLink(const Link &link)
{
    if (!userChangeAllowed())
        return -1;
    return m_query.addLink(m_active, link);
}

bool TacQueryBuilderCore::setFieldChecked(int source, const QString &field, bool checked)
{
    const SubQuery *q = m_query.subQuery(m_active);
    if (!q || source < 0 || source >= q->sources.size())
        return false;
    // A copy, since waking inside editActive can replace the query that q points into.
    const DataSource src = q->sources[source];
    const QString expr = fieldExpression(src, field);
    return editActive([&](SubQuery &s) {
        auto same = [&](const ColumnRow &c) {
            return c.aggregate.isEmpty() && expressionIsField(c.expression, src, field);
        };
        if (checked) {
            for (ColumnRow &c : s.columns)
                if (same(c)) {
                    c.output = true;
                    return;
                }
            ColumnRow c;
            c.expression = expr;
            s.columns.append(c);
            return;
        }
        // A row that also sorts, groups or filters stays, out of the list.
        for (int i = int(s.columns.size()) - 1; i >= 0; --i) {
            ColumnRow &c = s.columns[i];
            if (!same(c))
                continue;
            const bool otherRole = c.sortType != lv::qb::SortType::None || c.grouping ||
                                   !c.criteria.join(QString()).isEmpty();
            if (otherRole)
                c.output = false;
            else
                s.columns.remove(i);
        }
    });
}

} // namespace lv::qb
