// The query tree pane: the query as a tree of its union sub-queries, each
// with its expressions and its data source objects, derived tables nested
// below their source. Picking a sub-query's node (click or Enter) makes it
// the active one.
#pragma once

#include "querybuilder/QueryModel.h"

#include <QTreeWidget>

namespace lv::qb {

class TacQueryBuilder;

class QueryTreePane : public QTreeWidget {
    Q_OBJECT
public:
    explicit QueryTreePane(TacQueryBuilder *builder, QWidget *parent = nullptr);
    void refresh();
    // The union sub-query a node stands for; empty for other nodes.
    static SubQueryPath pathOf(const QTreeWidgetItem *item);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void addQuery(QTreeWidgetItem *parent, const QueryExpr &query, const SubQueryPath &prefix,
                  const QString &caption);
    void addSubQuery(QTreeWidgetItem *node, const SubQuery &query, const SubQueryPath &path);
    void activate(QTreeWidgetItem *item);
    TacQueryBuilder *m_builder;
};

} // namespace lv::qb
