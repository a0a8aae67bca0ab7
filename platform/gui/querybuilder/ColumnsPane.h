// The columns pane: one row per column row of the active union sub-query
// (output, expression, aggregate, alias, sort type and order, grouping,
// criteria type, criterion and the "Or" criteria), and an empty last row in
// which typing an expression adds a column. The model forwards each edit to
// the core (TacQueryBuilderCore::setColumnText and its kin), which holds the
// rules and makes it one change of the query. Delete removes the current row.
#pragma once

#include "querybuilder/QueryBuilderCore.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>

namespace lv::qb {

class ColumnsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The cells as the core names them; the "Or" columns follow Criteria.
    enum Column {
        Output = int(ColumnCell::Output),
        Expression = int(ColumnCell::Expression),
        Aggregate = int(ColumnCell::Aggregate),
        Alias = int(ColumnCell::Alias),
        SortType = int(ColumnCell::SortType),
        SortOrder = int(ColumnCell::SortOrder),
        Grouping = int(ColumnCell::Grouping),
        CriteriaFor = int(ColumnCell::CriteriaFor),
        Criteria = int(ColumnCell::Criteria)
    };

    explicit ColumnsModel(TacQueryBuilderCore *core, QObject *parent = nullptr);
    void refresh();
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = {}) override;

    static QStringList aggregates();
    static QStringList sortTypes();

signals:
    void editFailed(const QString &message);

private:
    int m_rows = 0;
    int m_criteriaColumns = 1;
    TacQueryBuilderCore *m_core;
};

class ColumnsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
};

class ColumnsPane : public QTableView {
    Q_OBJECT
public:
    explicit ColumnsPane(TacQueryBuilderCore *core, QWidget *parent = nullptr);
    ColumnsModel *columnsModel() const { return m_model; }
    void refresh();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    TacQueryBuilderCore *m_core;
    ColumnsModel *m_model;
};

} // namespace lv::qb
