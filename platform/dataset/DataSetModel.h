// Shows a data set in item views. Rows are the data set's rows in view
// order; data() only reads rows already in memory, and views pull further
// blocks through canFetchMore()/fetchMore().
#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <vector>

#include "DataSet.h"

namespace lv {

class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // True for a cell that holds no value, so a view can draw nulls apart
    // from empty texts.
    static constexpr int NullRole = Qt::UserRole + 1;

    explicit DataSetModel(DataSet *dataSet, QObject *parent = nullptr);

    DataSet *dataSet() const { return m_dataSet; }
    // Rows read by one fetchMore().
    void setBlockSize(int rows) { m_blockSize = rows > 0 ? rows : 1; }
    // The last error of an edit or a fetch; views cannot receive exceptions.
    const QString &lastError() const { return m_lastError; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Reads what a cell editor hands over: a text is read by the field's type
    // (CellValueFromText()), any other value is taken as it is. False with a
    // message naming the field when the text does not read.
    static bool editedValue(const FieldDef &field, const QVariant &current, const QVariant &edited,
                            QVariant &value, QString &error);

    // Moves the data set to the row (posting a pending change of another
    // row), puts it into edit state and sets the field. The row stays in edit
    // state until it is posted or the current row moves.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // Sorts the data set (reading every row first); column -1 restores the
    // order the rows were read in.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    bool canFetchMore(const QModelIndex &parent) const override;
    // A block asked for while the rows' connection is busy is read once the
    // call on it has ended.
    void fetchMore(const QModelIndex &parent) override;

signals:
    void errorOccurred(const QString &message);

private:
    void fail(const QString &message);

    QPointer<DataSet> m_dataSet;
    QModelIndexList m_kept;      // persistent indexes during a reorder
    std::vector<int> m_keptRows; // their stored rows
    int m_blockSize = 256;
    bool m_fetchDeferred = false;
    QString m_lastError;
};

} // namespace lv
