// The sub-query tabs above the design pane: one tab for the main query and
// one for every derived table, and below them one button per union
// sub-query of the tab's query (shown when there are several). Drawn as
// tabs, buttons or flat buttons.
#pragma once

#include "QueryBuilderLook.h"
#include "querybuilder/QueryBuilderCore.h"

#include <QWidget>

class QTabBar;
class QButtonGroup;
class QHBoxLayout;

namespace lv::qb {

// A row of captions of which one is current, in one of the three styles.
class StyledTabRow : public QWidget {
    Q_OBJECT
public:
    explicit StyledTabRow(QWidget *parent = nullptr);
    void setStyleKind(TabStyle style);
    void setItems(const QStringList &captions, int current);
    int count() const { return m_captions.size(); }
    int current() const { return m_current; }
    QString caption(int i) const { return m_captions.value(i); }
    void setCurrent(int index); // as if picked by the user

signals:
    void picked(int index);

private:
    void rebuild();
    TabStyle m_style = TabStyle::Tabs;
    QStringList m_captions;
    int m_current = 0;
    QTabBar *m_bar = nullptr;
    QButtonGroup *m_group = nullptr;
    QHBoxLayout *m_layout = nullptr;
    bool m_filling = false;
};

class SubQueryTabs : public QWidget {
    Q_OBJECT
public:
    explicit SubQueryTabs(TacQueryBuilderCore *core, QWidget *parent = nullptr);
    void refresh();
    void setTabStyle(TabStyle style);
    StyledTabRow *queryTabs() const { return m_queries; }
    StyledTabRow *unionTabs() const { return m_unions; }
    // The query of each tab: the path of pairs (union part, source) down to
    // it; empty for the main query.
    const QVector<SubQueryPath> &tabPaths() const { return m_paths; }

private:
    void collect(const QueryExpr &q, const SubQueryPath &prefix, const QString &caption);
    TacQueryBuilderCore *m_core;
    StyledTabRow *m_queries;
    StyledTabRow *m_unions;
    QVector<SubQueryPath> m_paths;
    QStringList m_captions;
};

} // namespace lv::qb
