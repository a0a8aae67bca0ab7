/*
 * Builds a tree from the core's query and turns a click or Enter on a sub-query node into a change
 * of the core's active union sub-query. refresh throws away every item and walks the query again.
 * addQuery adds the union parts, and addSubQuery adds each part's expressions and sources and
 * recurses into derived tables. Each node that stands for a union part stores that part's path
 * under PathRole, and pathOf reads it back.
 */
#include "QueryTreePane.h"

#include <QKeyEvent>

namespace lv::qb {

namespace {
// Item data role holding a node's sub-query path as a list of ints.
constexpr int PathRole = Qt::UserRole + 1;
}

QueryTreePane::QueryTreePane(TacQueryBuilderCore *core, QWidget *parent)
    : QTreeWidget(parent), m_core(core)
{
    setObjectName(QStringLiteral("QueryTreePane"));
    setHeaderHidden(true);
    setColumnCount(1);
    connect(this, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item) { activate(item); });
}

SubQueryPath QueryTreePane::pathOf(const QTreeWidgetItem *item)
{
    SubQueryPath path;
    // A null item, or one with no stored path, gives an empty path.
    if (!item)
        return path;
    for (const QVariant &v : item->data(0, PathRole).toList())
        path.append(v.toInt());
    return path;
}

void QueryTreePane::activate(QTreeWidgetItem *item)
{
    SubQueryPath path = pathOf(item);
    // Nodes without a path do nothing, and picking the part that is already active makes no call.
    if (!path.isEmpty() && path != m_core->ActiveUnionSubQuery())
        m_core->setActiveUnionSubQuery(path);
}

void QueryTreePane::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        activate(currentItem());
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void QueryTreePane::setOptions(const QueryTreeOptions &options)
{
    m_options = options;
    refresh();
}

void QueryTreePane::refresh()
{
    clear();
    auto *root = new QTreeWidgetItem(this, {tr("Query")});
    addQuery(root, m_core->query().root(), {}, tr("Query"));
    root->setExpanded(true);
}

void QueryTreePane::addQuery(QTreeWidgetItem *node, const QueryExpr &query,
                             const SubQueryPath &prefix, const QString &)
{
    const QueryTreeOptions &o = m_options;
    // A one-part query gets no Unions node. Its path goes on the given node itself, so the root
    // Query node activates part 0.
    if (query.parts.size() == 1) {
        SubQueryPath path = prefix;
        path.append(0);
        QVariantList p;
        for (int i : path)
            p << i;
        node->setData(0, PathRole, p);
        addSubQuery(node, query.parts[0].query, path);
        return;
    }
    auto *unions = new QTreeWidgetItem(node, {o.UnionsNodeText});
    for (int i = 0; i < query.parts.size(); ++i) {
        // Paths alternate part and source indexes. For example, [0, 2, 1] is part 1 of the derived
        // table that is source 2 of root part 0.
        SubQueryPath path = prefix;
        path.append(i);
        auto *part = new QTreeWidgetItem(unions, {tr("SubQuery %1").arg(i + 1)});
        QVariantList p;
        for (int v : path)
            p << v;
        part->setData(0, PathRole, p);
        addSubQuery(part, query.parts[i].query, path);
        part->setExpanded(o.ExpandQueryNodes);
    }
    unions->setExpanded(o.ExpandUnionsNodes);
}

void QueryTreePane::addSubQuery(QTreeWidgetItem *node, const SubQuery &query,
                                const SubQueryPath &path)
{
    const QueryTreeOptions &o = m_options;
    if (o.ShowFields) {
        auto *fields = new QTreeWidgetItem(node, {o.FieldsNodeText});
        for (const ColumnRow &c : query.columns) {
            QString text = c.fullExpression();
            if (!c.alias.isEmpty())
                text += QStringLiteral(" AS ") + c.alias.text;
            new QTreeWidgetItem(fields, {text});
        }
        fields->setExpanded(o.ExpandFieldsNodes);
    }
    // Without the Objects node, plain sources are left out, but derived tables hang straight under
    // the part's node.
    auto *from = o.ShowFrom ? new QTreeWidgetItem(node, {o.FromNodeText}) : nullptr;
    for (int s = 0; s < query.sources.size(); ++s) {
        const DataSource &src = query.sources[s];
        if (!src.isDerived) {
            if (from)
                new QTreeWidgetItem(from, {src.alias.isEmpty() ? src.name.text
                                                               : src.name.text + QLatin1Char(' ') +
                                                                     src.alias.text});
            continue;
        }
        // Derived tables are sub-queries of their own, shown even when the
        // objects list is hidden.
        auto *sub = new QTreeWidgetItem(from ? from : node, {src.referenceName()});
        SubQueryPath prefix = path;
        prefix.append(s);
        // The derived table's own parts get this prefix plus their part index.
        addQuery(sub, *src.derived, prefix, src.referenceName());
        sub->setExpanded(o.ExpandQueryNodes);
    }
    if (from)
        from->setExpanded(o.ExpandFromNodes);
    node->setExpanded(o.ExpandQueryNodes);
}

} // namespace lv::qb
