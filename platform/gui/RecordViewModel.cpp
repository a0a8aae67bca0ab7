/*
 * Presents a DataSet's current row as a one-column table whose rows are the data set's fields.
 * setDataSet rewires signal connections so the data set's resets become model resets, and cursor
 * moves, state changes and edits to the current row repaint every value. Reads go through
 * currentValue; writes go through DataSetModel::editedValue, edit and setCurrentValue, with
 * failures reported by errorOccurred rather than thrown.
 */
#include "RecordViewModel.h"

#include "dataset/CellText.h"
#include "dataset/DataSetModel.h"

#include <exception>

namespace lv {

RecordViewModel::RecordViewModel(QObject *parent) : QAbstractTableModel(parent) {}

void RecordViewModel::setDataSet(DataSet *dataSet)
{
    // The reset spans the disconnect and rewiring, so views never query a half-switched model;
    // dropping old connections stops a former data set from driving this model.
    beginResetModel();
    for (const auto &c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_dataSet = dataSet;
    if (dataSet) {
        // Field lists change on open and close; values on any move or edit.
        m_connections << connect(dataSet, &DataSet::aboutToReset, this,
                                 [this] { beginResetModel(); })
                      << connect(dataSet, &DataSet::resetDone, this, [this] { endResetModel(); })
                      << connect(dataSet, &DataSet::currentRowChanged, this, [this] { refresh(); })
                      << connect(dataSet, &DataSet::stateChanged, this, [this] { refresh(); })
                      << connect(dataSet, &DataSet::rowChanged, this, [this](int position) {
                             // rowChanged gives a 0-based position while recNo is 1-based: with
                             // recNo 3, only position 2 refreshes the view.
                             if (m_dataSet && position == m_dataSet->recNo() - 1)
                                 refresh();
                         });
    }
    endResetModel();
}

bool RecordViewModel::hasRow() const
{
    // A row exists only for an active data set whose recNo lies in 1..recordCount; recNo 0 with 5
    // records means no current row, and data then returns nothing.
    return m_dataSet && m_dataSet->active() && m_dataSet->recNo() > 0 &&
           m_dataSet->recNo() <= m_dataSet->recordCount();
}

void RecordViewModel::refresh()
{
    // Repaints every field at once, since the field count sets the row count; with no fields
    // nothing is emitted.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0));
}

int RecordViewModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_dataSet)
        return 0;
    return m_dataSet->fieldCount();
}

int RecordViewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant RecordViewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !hasRow() || index.row() >= rowCount())
        return QVariant();
    const QVariant value = m_dataSet->currentValue(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // Display text comes from CellText, matching the grid, while the edit role gives the raw
        // value.
        return CellText(value); // as the grid shows it
    case Qt::EditRole:
        return value;
    case DataSetModel::NullRole:
        return !value.isValid() || value.isNull();
    case Qt::TextAlignmentRole:
        // Numbers align right like the grid's number columns; other types keep the view's default.
        if (IsNumberType(m_dataSet->fieldDefs().at(index.row()).type))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant RecordViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || !m_dataSet)
        return QVariant();
    if (orientation == Qt::Vertical) {
        if (section < 0 || section >= m_dataSet->fieldCount())
            return QVariant();
        return m_dataSet->fieldDefs().at(section).name;
    }
    return QStringLiteral("Value");
}

Qt::ItemFlags RecordViewModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || !m_dataSet)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (hasRow() && !m_dataSet->readOnly() && !m_dataSet->fieldDefs().at(index.row()).readOnly)
        f |= Qt::ItemIsEditable;
    return f;
}

bool RecordViewModel::setData(const QModelIndex &index, const QVariant &edited, int role)
{
    // flags already checks the index, the data set, a current row and both read-only settings, so
    // none of these is rechecked.
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    try {
        QVariant value;
        QString error;
        if (!DataSetModel::editedValue(m_dataSet->fieldDefs().at(index.row()),
                                       m_dataSet->currentValue(index.row()), edited, value,
                                       error)) {
            emit errorOccurred(error);
            return false;
        }
        // edit runs only after the value converts, so a rejected entry leaves the data set's state
        // alone.
        m_dataSet->edit();
        m_dataSet->setCurrentValue(index.row(), value);
        return true;
    } catch (const DataSetError &e) {
        emit errorOccurred(e.message());
    } catch (const std::exception &e) {
        emit errorOccurred(QString::fromUtf8(e.what()));
    }
    return false;
}

} // namespace lv
