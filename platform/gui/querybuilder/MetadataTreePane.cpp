#include "MetadataTreePane.h"

#include <QDrag>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QSet>
#include <QStandardItemModel>
#include <QTimer>

namespace lv::qb {

namespace {

constexpr int ObjectIdRole = Qt::UserRole + 1;
// The key of a group node: its levels and values from the root, so that a
// rebuilt tree finds the nodes that were open.
constexpr int GroupKeyRole = Qt::UserRole + 2;

enum class Level { Database, Schema, Type };

std::vector<Level> levelsOf(GroupingType g)
{
    switch (g) {
    case GroupingType::NoGrouping:
        return {};
    case GroupingType::Database:
        return {Level::Database};
    case GroupingType::ObjectType:
        return {Level::Type};
    case GroupingType::DatabaseSchema:
        return {Level::Database, Level::Schema};
    case GroupingType::DatabaseObjectType:
        return {Level::Database, Level::Type};
    case GroupingType::ObjectTypeDatabase:
        return {Level::Type, Level::Database};
    case GroupingType::DatabaseSchemaObjectType:
        return {Level::Database, Level::Schema, Level::Type};
    case GroupingType::DatabaseObjectTypeSchema:
        return {Level::Database, Level::Type, Level::Schema};
    case GroupingType::ObjectTypeDatabaseSchema:
        return {Level::Type, Level::Database, Level::Schema};
    }
    return {};
}

} // namespace

// What the user opened and where the cursor stood, kept over a rebuild.
struct MetadataTreeState {
    QSet<QString> expanded; // keys of the open group nodes
    QString currentKey;     // of the current group node
    int currentId = -1;     // of the current object
};

namespace {

MetadataTreeState viewState(const QTreeView &view)
{
    MetadataTreeState state;
    const QAbstractItemModel *model = view.model();
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        for (int r = 0, n = model->rowCount(parent); r < n; ++r) {
            const QModelIndex child = model->index(r, 0, parent);
            if (view.isExpanded(child)) {
                state.expanded.insert(child.data(GroupKeyRole).toString());
                pending.push_back(child);
            }
        }
    }
    const QModelIndex current = view.currentIndex();
    state.currentId = MetadataTreePane::objectIdOf(current);
    if (state.currentId < 0)
        state.currentKey = current.data(GroupKeyRole).toString();
    return state;
}

} // namespace

// The rows of a tree gathered apart from the view and put in at once: a view
// told of every row inserted is what makes large catalogues slow.
class MetadataTreeRows {
public:
    explicit MetadataTreeRows(QStandardItemModel *model) : m_root(model->invisibleRootItem()) {}

    // The group node of `value` at `level` under `parent`; `made` tells
    // whether it is new.
    QStandardItem *group(QStandardItem *parent, Level level, const QString &value,
                         const QString &caption, bool &made)
    {
        // found in constant time without building a key per object
        QStandardItem *&node = m_children[parent][value];
        made = !node;
        if (made) {
            const QString path =
                (parent == m_root ? QString() : parent->data(GroupKeyRole).toString()) +
                QLatin1Char('\x1f') + QString::number(static_cast<int>(level)) + value;
            node = new QStandardItem(caption);
            node->setEditable(false);
            node->setDragEnabled(false);
            node->setData(path, GroupKeyRole);
            m_groups.push_back(node);
            add(parent, node);
        }
        return node;
    }
    void add(QStandardItem *parent, QStandardItem *item)
    {
        QList<QStandardItem *> &list = m_rows[parent];
        if (list.isEmpty())
            m_parents.push_back(parent);
        list.append(item);
    }
    // Children first, so that every node is complete when its parent takes
    // it; each parent takes its rows in one call.
    void finish()
    {
        for (auto it = m_parents.rbegin(); it != m_parents.rend(); ++it)
            (*it)->appendRows(m_rows.value(*it));
    }
    QStandardItem *root() const { return m_root; }
    const std::vector<QStandardItem *> &groups() const { return m_groups; }

private:
    QStandardItem *m_root;
    QHash<QStandardItem *, QHash<QString, QStandardItem *>> m_children;
    std::vector<QStandardItem *> m_groups;
    QHash<QStandardItem *, QList<QStandardItem *>> m_rows;
    std::vector<QStandardItem *> m_parents; // in the order first seen
};

bool MetadataTreeFilter::shows(const MetadataObject &o) const
{
    switch (o.kind) {
    case MetadataObjectKind::Table:
        return o.system ? ShowSystemTables : ShowUserTables;
    case MetadataObjectKind::View:
        return o.system ? ShowSystemViews : ShowUserViews;
    case MetadataObjectKind::Procedure:
        return o.system ? ShowSystemProcedures : ShowUserProcedures;
    case MetadataObjectKind::Synonym:
        return o.system ? ShowSystemSynonyms : ShowUserSynonyms;
    }
    return false;
}

MetadataTreePane::MetadataTreePane(QWidget *parent)
    : QTreeView(parent), m_model(new QStandardItemModel(this))
{
    setObjectName(QStringLiteral("MetadataTreePane"));
    setModel(m_model);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    connect(this, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
        int id = objectIdOf(index);
        if (id >= 0)
            emit addObjectRequested(id);
    });
}

void MetadataTreePane::setContainer(TacMetadataContainer *container)
{
    if (m_container)
        disconnect(m_container, nullptr, this, nullptr);
    m_container = container;
    if (container)
        connect(container, &TacMetadataContainer::objectsChanged, this, [this] {
            // Objects added one by one rebuild the tree once, when the
            // adding is over. Fields read for a box change no row.
            m_orderValid = false;
            if (m_rebuildPending)
                return;
            m_rebuildPending = true;
            QTimer::singleShot(0, this, [this] {
                if (m_rebuildPending)
                    rebuild();
            });
        });
    m_orderValid = false;
    rebuild();
}

void MetadataTreePane::setGroupingType(GroupingType type)
{
    if (type == m_grouping)
        return;
    m_grouping = type;
    rebuild();
}

void MetadataTreePane::setFilter(const MetadataTreeFilter &filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    m_orderValid = false;
    rebuild();
}

QString MetadataTreePane::groupCaption(MetadataObjectKind kind) const
{
    return m_captions[static_cast<int>(kind)];
}

void MetadataTreePane::setGroupCaption(MetadataObjectKind kind, const QString &caption)
{
    m_captions[static_cast<int>(kind)] = caption;
    rebuild();
}

int MetadataTreePane::objectIdOf(const QModelIndex &index)
{
    QVariant v = index.data(ObjectIdRole);
    return v.isValid() ? v.toInt() : -1;
}

int MetadataTreePane::currentObjectId() const
{
    return objectIdOf(currentIndex());
}

void MetadataTreePane::rebuild()
{
    m_rebuildPending = false;
    const MetadataTreeState state = viewState(*this);
    auto *model = new QStandardItemModel(this);
    MetadataTreeRows rows(model);
    QStandardItem *current = nullptr;
    if (m_container) {
        sortObjects();
        current = fillRows(rows, state);
    }
    rows.finish();

    QAbstractItemModel *old = m_model;
    QItemSelectionModel *oldSelection = selectionModel();
    m_model = model;
    setModel(m_model);
    delete oldSelection;
    delete old;

    if (!state.expanded.isEmpty()) {
        for (QStandardItem *node : rows.groups())
            if (state.expanded.contains(node->data(GroupKeyRole).toString()))
                setExpanded(node->index(), true);
    }
    if (current) {
        setCurrentIndex(current->index());
        scrollTo(current->index());
    }
}

void MetadataTreePane::sortObjects()
{
    // The order (kind, then name) does not depend on the grouping: it is
    // sorted again only when the objects or the filter change.
    if (m_orderValid)
        return;
    const QVector<MetadataObject> &objects = m_container->objects();
    std::vector<QString> keys(objects.size());
    m_order.clear();
    m_order.reserve(objects.size());
    for (int i = 0; i < objects.size(); ++i) {
        if (!m_filter.shows(objects[i]))
            continue;
        keys[i] = objects[i].name.toCaseFolded();
        m_order.push_back(i);
    }
    std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
        const MetadataObjectKind ka = objects[a].kind, kb = objects[b].kind;
        if (ka != kb)
            return ka < kb;
        return keys[a] < keys[b];
    });
    m_orderValid = true;
}

QStandardItem *MetadataTreePane::fillRows(MetadataTreeRows &rows,
                                          const MetadataTreeState &state) const
{
    const auto levels = levelsOf(m_grouping);
    // An object shown outside its schema's node carries the schema in its
    // caption, so two tables of one name in two schemas stay apart.
    const bool schemaShown = std::find(levels.begin(), levels.end(), Level::Schema) != levels.end();
    // values of the type level, made once
    const QString kindValue[4] = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                                  QStringLiteral("3")};
    const QVector<MetadataObject> &objects = m_container->objects();
    QStandardItem *current = nullptr;
    for (const int index : m_order) {
        const MetadataObject *o = &objects[index];
        QStandardItem *parent = rows.root();
        for (Level level : levels) {
            const QString &value = level == Level::Database ? o->database
                                   : level == Level::Schema ? o->schema
                                                            : kindValue[int(o->kind) & 3];
            // A source without databases or schemas (SQLite, a file) has no
            // node for that level.
            if (value.isEmpty())
                continue;
            bool made = false;
            parent = rows.group(parent, level, value,
                                level == Level::Type ? groupCaption(o->kind) : value, made);
            if (made && state.currentId < 0 && !state.currentKey.isEmpty() &&
                parent->data(GroupKeyRole).toString() == state.currentKey)
                current = parent;
        }
        auto *item = new QStandardItem(
            schemaShown || o->schema.isEmpty() ? o->name : o->schema + QLatin1Char('.') + o->name);
        item->setData(index, ObjectIdRole);
        item->setEditable(false);
        rows.add(parent, item);
        if (index == state.currentId)
            current = item;
    }
    return current;
}

void MetadataTreePane::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Insert) {
        int id = currentObjectId();
        if (id >= 0) {
            emit addObjectRequested(id);
            event->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

void MetadataTreePane::startDrag(Qt::DropActions)
{
    int id = currentObjectId();
    if (id < 0)
        return;
    auto *mime = new QMimeData;
    mime->setData(MetadataObjectMime, QByteArray::number(id));
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction);
}

} // namespace lv::qb
