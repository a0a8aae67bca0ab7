// The query tree pane: the query as a tree of its union sub-queries, each
// with its expressions and its data source objects, derived tables nested
// below their source. Picking a sub-query's node (click or Enter) makes it
// the active one.
#pragma once

#include "querybuilder/QueryBuilderCore.h"

#include <QTreeWidget>

namespace lv::qb {

// Options of the query tree pane.
struct QueryTreeOptions {
    bool TreeVisible = false;
    bool ShowFields = true;
    bool ShowFrom = true;
    QString FieldsNodeText = QStringLiteral("Expressions");
    QString FromNodeText = QStringLiteral("Objects");
    QString UnionsNodeText = QStringLiteral("Unions");
    bool ExpandFieldsNodes = false;
    bool ExpandFromNodes = false;
    bool ExpandQueryNodes = true;
    bool ExpandUnionsNodes = true;
    bool operator==(const QueryTreeOptions &) const = default;
};

class QueryTreePane : public QTreeWidget {
    Q_OBJECT
public:
    explicit QueryTreePane(TacQueryBuilderCore *core, QWidget *parent = nullptr);
    void refresh();
    // Sets the options and shows the tree again.
    void setOptions(const QueryTreeOptions &options);
    // The union sub-query a node stands for; empty for other nodes.
    static SubQueryPath pathOf(const QTreeWidgetItem *item);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void addQuery(QTreeWidgetItem *parent, const QueryExpr &query, const SubQueryPath &prefix,
                  const QString &caption);
    void addSubQuery(QTreeWidgetItem *node, const SubQuery &query, const SubQueryPath &path);
    void activate(QTreeWidgetItem *item);
    TacQueryBuilderCore *m_core;
    QueryTreeOptions m_options;
};

} // namespace lv::qb
