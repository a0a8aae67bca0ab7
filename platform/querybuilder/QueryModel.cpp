/*
 * Implements the editing operations of the query model and its lookup helpers. QbQuery owns the
 * root QueryExpr; each edit finds a SubQuery by its path through subQuery(), changes it and then
 * calls touched(). touched() either emits changed() at once or, between beginUpdate() and
 * endUpdate(), sets a dirty flag that the outermost endUpdate() turns into a single signal. Sort
 * orders of column rows are kept at 1..n by renumberSorts after each change that touches sorting,
 * and removing a data source shifts the link indexes that follow it.
 */
#include "QueryModel.h"

#include <algorithm>
#include <climits>

namespace lv::qb {

QString ColumnRow::fullExpression() const
{
    // Example: aggregate "SUM" with expression "price" gives "SUM(price)"; with no aggregate the
    // expression is returned as it is.
    if (aggregate.isEmpty())
        return expression;
    return aggregate + QLatin1Char('(') + expression + QLatin1Char(')');
}

int SubQuery::orColumnCount() const
{
    // Starting at 1 keeps one Or column even when no row has criteria. Example: {"= 5", "", ""}
    // counts 1 and {"", "> 2"} counts 2.
    qsizetype n = 1;
    for (const ColumnRow &c : columns) {
        // trailing empty criteria do not open a column
        qsizetype used = c.criteria.size();
        while (used > 0 && c.criteria[used - 1].isEmpty())
            --used;
        n = std::max(n, used);
    }
    return int(n);
}

const QStringList &columnAggregates()
{
    // Entry 0 is the empty string, meaning no aggregate; setColumnAggregate checks the upper-cased
    // name against this list.
    static const QStringList names{QString(),
                                   QStringLiteral("COUNT"),
                                   QStringLiteral("SUM"),
                                   QStringLiteral("AVG"),
                                   QStringLiteral("MIN"),
                                   QStringLiteral("MAX")};
    return names;
}

const QStringList &sortTypeNames()
{
    // Indexed by SortType value: None, Asc, Desc.
    static const QStringList names{QString(), QStringLiteral("Ascending"),
                                   QStringLiteral("Descending")};
    return names;
}

namespace {

// Sort orders 1..n in their order; an order of INT_MAX sorts last. `first`
// (when given) goes before the others of its order.
void renumberSorts(SubQuery &q, const ColumnRow *first = nullptr)
{
    // Only sorted rows are collected; unsorted rows are reset to 0 here, so a stale order on an
    // unsorted row never survives.
    std::vector<ColumnRow *> sorted;
    for (ColumnRow &c : q.columns)
        if (c.sortType != SortType::None)
            sorted.push_back(&c);
        else
            c.sortOrder = 0;
    // stable_sort keeps row order among equal orders, so several rows added at INT_MAX stay in row
    // order. Example: orders A=3, B=INT_MAX, C=1 become C=1, A=2, B=3.
    std::stable_sort(sorted.begin(), sorted.end(), [first](ColumnRow *a, ColumnRow *b) {
        const int oa = a->sortOrder > 0 ? a->sortOrder : INT_MAX,
                  ob = b->sortOrder > 0 ? b->sortOrder : INT_MAX;
        if (oa != ob)
            return oa < ob;
        // On a tie, `first` is placed ahead of the others.
        return a == first && b != first;
    });
    for (size_t i = 0; i < sorted.size(); ++i)
        sorted[i]->sortOrder = int(i) + 1;
}

} // namespace

JoinKind mirrored(JoinKind kind)
{
    switch (kind) {
    case JoinKind::Left:
        return JoinKind::Right;
    case JoinKind::Right:
        return JoinKind::Left;
    default:
        return kind;
    }
}

QbQuery::QbQuery(QObject *parent) : QObject(parent) {}

void QbQuery::setRoot(const QueryExpr &root)
{
    m_root = root;
    // Guarantees at least one part, so the path {0} always names a sub-query.
    if (m_root.parts.isEmpty())
        m_root.parts.append(UnionPart{});
    touched();
}

void QbQuery::touched()
{
    // Inside an update the signal is only recorded and is sent later by endUpdate().
    if (m_updateDepth > 0) {
        m_dirty = true;
        return;
    }
    emit changed();
}

void QbQuery::endUpdate()
{
    // An unmatched endUpdate() is ignored, so the depth never goes below zero.
    if (m_updateDepth == 0)
        return;
    // The batch emits changed() only if some edit inside it called touched().
    if (--m_updateDepth == 0 && m_dirty) {
        m_dirty = false;
        emit changed();
    }
}

SubQuery *QbQuery::subQuery(QueryExpr &root, const SubQueryPath &path)
{
    // A valid path has an odd length: (part, source) pairs followed by a final part index.
    if (path.isEmpty() || path.size() % 2 == 0)
        return nullptr;
    QueryExpr *expr = &root;
    for (qsizetype i = 0;; i += 2) {
        const int part = path[i];
        if (part < 0 || part >= expr->parts.size())
            return nullptr;
        SubQuery &q = expr->parts[part].query;
        if (i + 1 == path.size())
            return &q;
        const int source = path[i + 1];
        // Only a derived table has a query beneath it, so a path through a plain table fails.
        if (source < 0 || source >= q.sources.size() || !q.sources[source].isDerived)
            return nullptr;
        expr = &*q.sources[source].derived;
    }
}

int QbQuery::addUnionPart(UnionOperator op)
{
    UnionPart part;
    part.op = op;
    m_root.parts.append(part);
    touched();
    return int(m_root.parts.size() - 1);
}

bool QbQuery::removeUnionPart(int index)
{
    // The only remaining part cannot be removed, so the root always keeps one.
    if (m_root.parts.size() <= 1 || index < 0 || index >= m_root.parts.size())
        return false;
    m_root.parts.removeAt(index);
    touched();
    return true;
}

int QbQuery::addDataSource(const SubQueryPath &path, const DataSource &source)
{
    int index = -1;
    // On a bad path the lambda never runs and index stays -1.
    editSubQuery(path, [&](SubQuery &q) {
        q.sources.append(source);
        index = int(q.sources.size() - 1);
    });
    return index;
}

bool QbQuery::removeDataSource(const SubQueryPath &path, int index)
{
    SubQuery *q = subQuery(m_root, path);
    if (!q || index < 0 || index >= q->sources.size())
        return false;
    // The reference name is read before the source is removed.
    const QString ref = q->sources[index].referenceName();
    q->sources.removeAt(index);
    QVector<Link> kept;
    // Links touching the removed source are dropped and higher indexes shift down. Example: after
    // removing source 1, link 0–2 becomes 0–1 and link 1–2 is dropped.
    for (Link l : q->links) {
        if (l.leftSource == index || l.rightSource == index)
            continue;
        if (l.leftSource > index)
            --l.leftSource;
        if (l.rightSource > index)
            --l.rightSource;
        kept.append(l);
    }
    q->links = kept;
    // rows that name the source by its reference ("t.a", "t.*") go with it
    if (!ref.isEmpty()) {
        const QString prefix = ref + QLatin1Char('.');
        q->columns.removeIf([&](const ColumnRow &c) {
            return c.expression.startsWith(prefix, Qt::CaseInsensitive);
        });
    }
    touched();
    return true;
}

int QbQuery::addLink(const SubQueryPath &path, const Link &link)
{
    int index = -1;
    SubQuery *q = subQuery(m_root, path);
    // Rejects out-of-range sources and a source linked to itself, with no signal.
    if (!q || link.leftSource < 0 || link.rightSource < 0 || link.leftSource >= q->sources.size() ||
        link.rightSource >= q->sources.size() || link.leftSource == link.rightSource)
        return -1;
    q->links.append(link);
    index = int(q->links.size() - 1);
    touched();
    return index;
}

bool QbQuery::setLinkKind(const SubQueryPath &path, int link, JoinKind kind)
{
    SubQuery *q = subQuery(m_root, path);
    if (!q || link < 0 || link >= q->links.size())
        return false;
    q->links[link].kind = kind;
    touched();
    return true;
}

bool QbQuery::removeLink(const SubQueryPath &path, int link)
{
    SubQuery *q = subQuery(m_root, path);
    if (!q || link < 0 || link >= q->links.size())
        return false;
    q->links.removeAt(link);
    touched();
    return true;
}

int QbQuery::addColumn(const SubQueryPath &path, const ColumnRow &row)
{
    SubQuery *q = subQuery(m_root, path);
    if (!q || row.expression.isEmpty())
        return -1;
    q->columns.append(row);
    // Only rows that take part in sorting trigger renumbering. A sorted row without an order gets
    // INT_MAX so it lands last; an order on an unsorted row is reset to 0.
    if (row.sortType != SortType::None || row.sortOrder != 0) {
        ColumnRow &added = q->columns.last();
        if (added.sortType != SortType::None && added.sortOrder == 0)
            added.sortOrder = INT_MAX;
        renumberSorts(*q);
    }
    touched();
    return int(q->columns.size() - 1);
}

bool QbQuery::removeColumns(const SubQueryPath &path, int row, int count)
{
    SubQuery *q = subQuery(m_root, path);
    // Requires at least one row and the whole range row..row+count-1 to exist.
    if (!q || row < 0 || count < 1 || row + count > q->columns.size())
        return false;
    q->columns.remove(row, count);
    // Removed rows may have held sort places, so the gaps close.
    renumberSorts(*q);
    touched();
    return true;
}

bool QbQuery::setColumnAggregate(const SubQueryPath &path, int row, const QString &aggregate)
{
    // Upper-casing lets "sum" be accepted and stored as "SUM".
    const QString name = aggregate.toUpper();
    if (!columnAggregates().contains(name))
        return false;
    return editColumn(path, row, [&](ColumnRow &c) { c.aggregate = name; });
}

bool QbQuery::setColumnSortType(const SubQueryPath &path, int row, SortType type)
{
    SubQuery *q = subQuery(m_root, path);
    if (!q || row < 0 || row >= q->columns.size())
        return false;
    ColumnRow &c = q->columns[row];
    c.sortType = type;
    // A row that is already sorted keeps its place when it switches between Asc and Desc.
    if (type != SortType::None && c.sortOrder == 0)
        c.sortOrder = INT_MAX; // last
    // For None, renumberSorts sets the row's order to 0 and closes the gap.
    renumberSorts(*q);
    touched();
    return true;
}

bool QbQuery::setColumnSortOrder(const SubQueryPath &path, int row, int order)
{
    SubQuery *q = subQuery(m_root, path);
    if (!q || row < 0 || row >= q->columns.size() || order < 0)
        return false;
    ColumnRow &c = q->columns[row];
    if (order == 0) {
        c.sortType = SortType::None;
    } else {
        // Example: A=1, B=2, C=3, moving C to 1. The first loop changes nothing, because no order
        // exceeds 3. The second loop gives A=2 and B=3, and then C=1.
        if (c.sortType == SortType::None)
            c.sortType = SortType::Asc;
        // Close the gap the row leaves, then make room at its new place.
        for (ColumnRow &o : q->columns)
            if (&o != &c && o.sortType != SortType::None && c.sortOrder > 0 &&
                o.sortOrder > c.sortOrder)
                --o.sortOrder;
        for (ColumnRow &o : q->columns)
            if (&o != &c && o.sortType != SortType::None && o.sortOrder >= order)
                ++o.sortOrder;
        // An order past the end, such as 9 among three sorted rows, is compacted to 3 by
        // renumberSorts.
        c.sortOrder = order;
    }
    // Passing the row makes it win any tie with another row of the same order.
    renumberSorts(*q, &c);
    touched();
    return true;
}

bool QbQuery::setColumnCriterion(const SubQueryPath &path, int row, int orColumn,
                                 const QString &criterion)
{
    // Rejected here so that a negative column raises no signal.
    if (orColumn < 0)
        return false;
    return editColumn(path, row, [&](ColumnRow &c) {
        QStringList &list = c.criteria;
        // Example: setting column 2 to "> 1" on {} gives {"", "", "> 1"}; clearing it again trims
        // the list back to {}.
        while (list.size() <= orColumn)
            list.append(QString());
        list[orColumn] = criterion;
        while (!list.isEmpty() && list.last().isEmpty())
            list.removeLast();
    });
}

QueryExpr *queryAt(QueryExpr &root, const SubQueryPath &prefix)
{
    QueryExpr *q = &root;
    // Walks whole pairs only, so a trailing part index is ignored: {0, 2, 1} leads to the same
    // query as {0, 2}, and an empty prefix gives the root.
    for (int i = 0; i + 1 < prefix.size(); i += 2) {
        if (prefix[i] < 0 || prefix[i] >= q->parts.size())
            return nullptr;
        SubQuery &part = q->parts[prefix[i]].query;
        if (prefix[i + 1] < 0 || prefix[i + 1] >= part.sources.size() ||
            !part.sources[prefix[i + 1]].isDerived)
            return nullptr;
        q = &*part.sources[prefix[i + 1]].derived;
    }
    return q;
}

} // namespace lv::qb
