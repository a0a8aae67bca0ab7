// The metadata tree pane: the objects of the metadata container grouped by
// database, schema and object type in one of nine ways, filtered by kind and
// by user or system object. Double-click, Enter or a drag onto the design
// pane adds the object to the active sub-query.
#pragma once

#include "querybuilder/MetadataContainer.h"

#include <QPointer>
#include <QString>
#include <QTreeView>

#include <vector>

class QStandardItemModel;
class QStandardItem;

namespace lv::qb {

class MetadataTreeRows;
struct MetadataTreeState;

enum class GroupingType {
    NoGrouping,
    Database,
    ObjectType,
    DatabaseSchema,
    DatabaseObjectType,
    ObjectTypeDatabase,
    DatabaseSchemaObjectType,
    DatabaseObjectTypeSchema,
    ObjectTypeDatabaseSchema
};
constexpr int GroupingTypeCount = 9;

struct MetadataTreeFilter {
    bool ShowUserTables = true, ShowUserViews = true, ShowUserProcedures = true,
         ShowUserSynonyms = true;
    bool ShowSystemTables = false, ShowSystemViews = false, ShowSystemProcedures = false,
         ShowSystemSynonyms = false;
    bool shows(const MetadataObject &o) const;
    bool operator==(const MetadataTreeFilter &) const = default;
};

// Mime type of a dragged metadata object; the data is its id as text.
inline constexpr char MetadataObjectMime[] = "application/x-lumivane-qb-object";

class MetadataTreePane : public QTreeView {
    Q_OBJECT
public:
    explicit MetadataTreePane(QWidget *parent = nullptr);

    // The tree follows the container: it is rebuilt when control returns to
    // the event loop after the container changed, and at once by the
    // setters below. Object ids are indexes into the container's objects.
    void setContainer(TacMetadataContainer *container);
    TacMetadataContainer *container() const { return m_container; }

    GroupingType groupingType() const { return m_grouping; }
    void setGroupingType(GroupingType type);
    const MetadataTreeFilter &filter() const { return m_filter; }
    void setFilter(const MetadataTreeFilter &filter);

    // Captions of the object type group nodes.
    QString groupCaption(MetadataObjectKind kind) const;
    void setGroupCaption(MetadataObjectKind kind, const QString &caption);

    // The object of the current row; -1 on a group node or nothing.
    int currentObjectId() const;
    // The object id of a row (-1 for group nodes).
    static int objectIdOf(const QModelIndex &index);

signals:
    void addObjectRequested(int id);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void rebuild();
    // Orders the objects the filter shows, when the order is not valid.
    void sortObjects();
    // Puts a row per object shown under its group nodes; the row that was
    // current, if it is there again.
    QStandardItem *fillRows(MetadataTreeRows &rows, const MetadataTreeState &state) const;

    QStandardItemModel *m_model;
    QPointer<TacMetadataContainer> m_container;
    bool m_rebuildPending = false;
    // Object ids the filter shows, by kind and name; valid until the
    // objects or the filter change.
    std::vector<int> m_order;
    bool m_orderValid = false;
    GroupingType m_grouping = GroupingType::DatabaseSchemaObjectType;
    MetadataTreeFilter m_filter;
    QString m_captions[4] = {QStringLiteral("Tables"), QStringLiteral("Views"),
                             QStringLiteral("Procedures"), QStringLiteral("Synonyms")};
};

} // namespace lv::qb
