#include "MetadataTreePane.h"

#include <QDrag>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QStandardItemModel>

namespace lv::qb {

namespace {

constexpr int ObjectIdRole = Qt::UserRole + 1;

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
        connect(container, &TacMetadataContainer::changed, this, &MetadataTreePane::rebuild);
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
    const auto levels = levelsOf(m_grouping);
    m_model->clear();
    QStandardItem *root = m_model->invisibleRootItem();
    // A key per group path finds the node in constant time; the tree is
    // rebuilt for containers of many thousand objects.
    QHash<QString, QStandardItem *> nodes;
    if (!m_container)
        return;
    const QVector<MetadataObject> &objects = m_container->objects();
    std::vector<int> shown;
    shown.reserve(objects.size());
    for (int i = 0; i < objects.size(); ++i)
        if (m_filter.shows(objects[i]))
            shown.push_back(i);
    std::stable_sort(shown.begin(), shown.end(), [&](int ia, int ib) {
        const MetadataObject *a = &objects[ia], *b = &objects[ib];
        if (a->kind != b->kind)
            return a->kind < b->kind;
        return QString::compare(a->name, b->name, Qt::CaseInsensitive) < 0;
    });
    for (int index : shown) {
        const MetadataObject *o = &objects[index];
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
            // A source without databases or schemas (SQLite, a file) has no
            // node for that level.
            if (value.isEmpty())
                continue;
            path += QLatin1Char('\x1f') + QString::number(static_cast<int>(level)) + value;
            QStandardItem *&node = nodes[path];
            if (!node) {
                node = new QStandardItem(caption);
                node->setEditable(false);
                node->setDragEnabled(false);
                parent->appendRow(node);
            }
            parent = node;
        }
        auto *item = new QStandardItem(qualifiedName(*o, m_grouping));
        item->setData(index, ObjectIdRole);
        item->setEditable(false);
        parent->appendRow(item);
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
