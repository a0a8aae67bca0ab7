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

QString qualifiedName(const MetadataObject &o, GroupingType g)
{
    // An object shown outside its schema's node carries the schema in its
    // caption, so two tables of one name in two schemas stay apart.
    const auto levels = levelsOf(g);
    bool schemaShown = std::find(levels.begin(), levels.end(), Level::Schema) != levels.end();
    if (schemaShown || o.schema.isEmpty())
        return o.name;
    return o.schema + QLatin1Char('.') + o.name;
}

} // namespace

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
            if (m_rebuildPending)
                return;
            m_rebuildPending = true;
            QTimer::singleShot(0, this, [this] {
                if (m_rebuildPending)
                    rebuild();
            });
        });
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
    const auto levels = levelsOf(m_grouping);

    // What the user opened and where the cursor stood survive the rebuild.
    QSet<QString> expanded;
    QString currentKey;
    int currentId = -1;
    {
        std::vector<QModelIndex> pending{QModelIndex()};
        while (!pending.empty()) {
            const QModelIndex parent = pending.back();
            pending.pop_back();
            for (int r = 0, n = m_model->rowCount(parent); r < n; ++r) {
                const QModelIndex child = m_model->index(r, 0, parent);
                if (isExpanded(child)) {
                    expanded.insert(child.data(GroupKeyRole).toString());
                    pending.push_back(child);
                }
            }
        }
        const QModelIndex current = currentIndex();
        currentId = objectIdOf(current);
        if (currentId < 0)
            currentKey = current.data(GroupKeyRole).toString();
    }

    // Built apart from the view and put in at once: a view told of every
    // row inserted is what makes large catalogues slow.
    auto *model = new QStandardItemModel(this);
    QStandardItem *root = model->invisibleRootItem();
    // A key per group path finds the node in constant time.
    QHash<QString, QStandardItem *> nodes;
    // Rows gathered per parent, appended in one call each.
    QHash<QStandardItem *, QList<QStandardItem *>> rows;
    std::vector<QStandardItem *> parents; // in the order first seen
    QStandardItem *currentItem = nullptr;
    if (m_container) {
        const QVector<MetadataObject> &objects = m_container->objects();
        struct Shown {
            int index;
            QString key; // case-folded name, compared once per pair
        };
        std::vector<Shown> shown;
        shown.reserve(objects.size());
        for (int i = 0; i < objects.size(); ++i)
            if (m_filter.shows(objects[i]))
                shown.push_back({i, objects[i].name.toCaseFolded()});
        std::stable_sort(shown.begin(), shown.end(), [&](const Shown &a, const Shown &b) {
            const MetadataObjectKind ka = objects[a.index].kind, kb = objects[b.index].kind;
            if (ka != kb)
                return ka < kb;
            return a.key < b.key;
        });
        auto addRow = [&](QStandardItem *parent, QStandardItem *item) {
            QList<QStandardItem *> &list = rows[parent];
            if (list.isEmpty())
                parents.push_back(parent);
            list.append(item);
        };
        for (const Shown &entry : shown) {
            const MetadataObject *o = &objects[entry.index];
            QStandardItem *parent = root;
            QString path;
            for (Level level : levels) {
                QString value, caption;
                switch (level) {
                case Level::Database:
                    value = caption = o->database;
                    break;
                case Level::Schema:
                    value = caption = o->schema;
                    break;
                case Level::Type:
                    value = QString::number(static_cast<int>(o->kind));
                    caption = groupCaption(o->kind);
                    break;
                }
                // A source without databases or schemas (SQLite, a file) has
                // no node for that level.
                if (value.isEmpty())
                    continue;
                path += QLatin1Char('\x1f') + QString::number(static_cast<int>(level)) + value;
                QStandardItem *&node = nodes[path];
                if (!node) {
                    node = new QStandardItem(caption);
                    node->setEditable(false);
                    node->setDragEnabled(false);
                    node->setData(path, GroupKeyRole);
                    addRow(parent, node);
                    if (currentId < 0 && !currentKey.isEmpty() && path == currentKey)
                        currentItem = node;
                }
                parent = node;
            }
            auto *item = new QStandardItem(qualifiedName(*o, m_grouping));
            item->setData(entry.index, ObjectIdRole);
            item->setEditable(false);
            addRow(parent, item);
            if (entry.index == currentId)
                currentItem = item;
        }
    }
    // Children first, so that every node is complete when its parent takes it.
    for (auto it = parents.rbegin(); it != parents.rend(); ++it)
        (*it)->appendRows(rows.value(*it));

    QAbstractItemModel *old = m_model;
    QItemSelectionModel *oldSelection = selectionModel();
    m_model = model;
    setModel(m_model);
    delete oldSelection;
    delete old;

    if (!expanded.isEmpty()) {
        for (auto it = nodes.cbegin(); it != nodes.cend(); ++it)
            if (expanded.contains(it.key()))
                setExpanded(it.value()->index(), true);
    }
    if (currentItem) {
        setCurrentIndex(currentItem->index());
        scrollTo(currentItem->index());
    }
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
