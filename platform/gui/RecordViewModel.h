// Shows the current row of a data set as a column: one row per field, the
// field names as row titles. Editing a value puts the data set's current row
// into edit state, as the grid does; the row follows the data set's cursor.
#pragma once

#include "dataset/DataSet.h"

#include <QAbstractTableModel>
#include <QPointer>

namespace lv {

class RecordViewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RecordViewModel(QObject *parent = nullptr);

    void setDataSet(DataSet *dataSet);
    DataSet *dataSet() const { return m_dataSet; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

signals:
    void errorOccurred(const QString &message);

private:
    bool hasRow() const;
    void refresh();

    QPointer<DataSet> m_dataSet;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace lv
