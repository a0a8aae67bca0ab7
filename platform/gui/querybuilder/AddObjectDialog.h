// The add-object window: every object the metadata tree would show, in one
// of four list styles, filtered by what is typed; Add (or Enter, or a
// double-click) adds the selected objects to the active sub-query and keeps
// the window open for more.
#pragma once

#include "MetadataTreePane.h"

#include <QDialog>

class QLineEdit;
class QListView;
class QTreeView;
class QStackedWidget;
class QStandardItemModel;
class QSortFilterProxyModel;
class QPushButton;

namespace lv::qb {

enum class ListViewStyle { Icon, SmallIcon, List, Report };

class AddObjectDialog : public QDialog {
    Q_OBJECT
public:
    explicit AddObjectDialog(QWidget *parent = nullptr);

    // Ids are indexes into `objects`.
    void setObjects(const QVector<MetadataObject> &objects, const MetadataTreeFilter &filter);
    ListViewStyle listViewStyle() const { return m_style; }
    void setListViewStyle(ListViewStyle style);
    // Ids of the selected objects, in list order.
    std::vector<int> selectedIds() const;

signals:
    void addObjectsRequested(const std::vector<int> &ids);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addSelected();
    QAbstractItemView *currentView() const;

    QLineEdit *m_filterEdit;
    QStackedWidget *m_views;
    QListView *m_list;
    QTreeView *m_report;
    QStandardItemModel *m_model;
    QSortFilterProxyModel *m_proxy;
    QPushButton *m_add;
    ListViewStyle m_style = ListViewStyle::Icon;
};

} // namespace lv::qb
