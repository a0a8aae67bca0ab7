/*
 * Adapts a DataSet to Qt's table model by relaying each of its signals to the matching begin/end
 * call of QAbstractTableModel, so views follow resets, inserted and removed rows, changed rows and
 * sorts. Cells are read by view position through DataSet::value(). Edits go through the data set's
 * current row: setData() moves there, enters edit state and sets the field. Exceptions from
 * editing, sorting and fetching are caught and passed to fail() instead of reaching the view. A
 * fetch asked for while the connection is busy is deferred, with at most one retry pending.
 */
#include "DataSetModel.h"

#include "CellText.h"
#include "os/ResponsiveWait.h"

#include <exception>

namespace lv {

DataSetModel::DataSetModel(DataSet *dataSet, QObject *parent)
    : QAbstractTableModel(parent), m_dataSet(dataSet)
{
    connect(dataSet, &DataSet::aboutToReset, this, [this] { beginResetModel(); });
    connect(dataSet, &DataSet::resetDone, this, [this] { endResetModel(); });
    connect(dataSet, &DataSet::rowsAboutToBeInserted, this,
            [this](int first, int last) { beginInsertRows(QModelIndex(), first, last); });
    connect(dataSet, &DataSet::rowsInserted, this, [this] { endInsertRows(); });
    connect(dataSet, &DataSet::rowsAboutToBeRemoved, this,
            [this](int first, int last) { beginRemoveRows(QModelIndex(), first, last); });
    connect(dataSet, &DataSet::rowsRemoved, this, [this] { endRemoveRows(); });
    connect(dataSet, &DataSet::rowChanged, this, [this](int position) {
        // A position of -1 or a data set without fields has no cell range, so no dataChanged is
        // sent.
        if (position >= 0 && columnCount() > 0)
            emit dataChanged(index(position, 0), index(position, columnCount() - 1));
    });
    // A sort moves rows: indexes that views keep (the current cell, the
    // selection, an open editor) follow their rows.
    connect(dataSet, &DataSet::aboutToReorder, this, [this] {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // Kept indexes are recorded by stored row, not position, because a sort changes positions
        // but not stored rows: an editor at position 3 over stored row 10 follows row 10 to its
        // new position.
        m_kept = persistentIndexList();
        m_keptRows.clear();
        m_keptRows.reserve(std::size_t(m_kept.size()));
        for (const QModelIndex &i : m_kept)
            m_keptRows.push_back(m_dataSet->storedRow(i.row()));
    });
    connect(dataSet, &DataSet::reordered, this, [this] {
        // Positions come back in the order of m_keptRows, so positions[i] belongs to m_kept[i]; a
        // row no longer shown gets -1 and its index becomes invalid.
        const std::vector<int> positions = m_dataSet->positionsOfStored(m_keptRows);
        QModelIndexList moved;
        moved.reserve(m_kept.size());
        for (qsizetype i = 0; i < m_kept.size(); ++i)
            moved << (positions[std::size_t(i)] < 0
                          ? QModelIndex()
                          : index(positions[std::size_t(i)], m_kept[i].column()));
        changePersistentIndexList(m_kept, moved);
        m_kept.clear();
        m_keptRows.clear();
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    });
    connect(dataSet, &QObject::destroyed, this, [this] {
        // An empty reset makes views drop the rows and columns of the departing data set.
        beginResetModel();
        endResetModel();
    });
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    // An inactive data set shows no rows, though columnCount() still reports its fields.
    if (parent.isValid() || !m_dataSet || !m_dataSet->active())
        return 0;
    return m_dataSet->recordCount();
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_dataSet)
        return 0;
    return m_dataSet->fieldCount();
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    // rowCount() is 0 for an inactive data set, so every cell of a closed data set reads as empty.
    if (!index.isValid() || !m_dataSet || index.row() >= rowCount() ||
        index.column() >= columnCount())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        // Views show text made here, not by their delegate's locale: every
        // digit of a number, and nothing for a null (marked by NullRole).
        return CellText(m_dataSet->value(index.row(), index.column()));
    case Qt::EditRole:
        return m_dataSet->value(index.row(), index.column());
    case NullRole:
        return m_dataSet->isNull(index.row(), index.column());
    case Qt::TextAlignmentRole:
        // Numbers are right-aligned; other types leave alignment to the view.
        if (IsNumberType(m_dataSet->fieldDefs().at(index.column()).type))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || !m_dataSet)
        return QVariant();
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= m_dataSet->fieldCount())
            return QVariant();
        return m_dataSet->fieldDefs().at(section).name;
    }
    // Vertical headers count from 1, matching recNo() of the row at that position.
    return section + 1;
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || !m_dataSet)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A cell is editable only when both the data set and its field allow writing.
    if (!m_dataSet->readOnly() && !m_dataSet->fieldDefs().at(index.column()).readOnly)
        f |= Qt::ItemIsEditable;
    return f;
}

void DataSetModel::fail(const QString &message)
{
    m_lastError = message;
    emit errorOccurred(message);
}

bool DataSetModel::editedValue(const FieldDef &field, const QVariant &current,
                               const QVariant &edited, QVariant &value, QString &error)
{
    // Only text is parsed by the field's type, with the cell's current value passed along; any
    // other value is stored unchanged.
    if (edited.typeId() != QMetaType::QString) {
        value = edited;
        return true;
    }
    return CellValueFromText(edited.toString(), field, current, value, error);
}

bool DataSetModel::setData(const QModelIndex &index, const QVariant &edited, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !m_dataSet ||
        !(flags(index) & Qt::ItemIsEditable))
        return false;
    try {
        QVariant value;
        QString error;
        if (!editedValue(m_dataSet->fieldDefs().at(index.column()),
                         m_dataSet->value(index.row(), index.column()), edited, value, error)) {
            fail(error);
            return false;
        }
        // Index rows are 0-based and record numbers 1-based: view row 4 is recNo 5. Moving first
        // lets navigation post a pending change of another row before edit() starts on this one.
        if (m_dataSet->recNo() != index.row() + 1)
            m_dataSet->setRecNo(index.row() + 1);
        m_dataSet->edit();
        m_dataSet->setCurrentValue(index.column(), value);
        return true;
    } catch (const DataSetError &e) {
        fail(e.message());
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
    }
    return false;
}

void DataSetModel::sort(int column, Qt::SortOrder order)
{
    if (!m_dataSet || !m_dataSet->active() || column >= m_dataSet->fieldCount())
        return;
    try {
        QVector<SortKey> keys;
        // A negative column leaves the key list empty, which restores the read order.
        if (column >= 0)
            keys.push_back({column, order == Qt::AscendingOrder});
        m_dataSet->setSort(keys);
    } catch (const DataSetError &e) {
        fail(e.message());
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
    }
}

bool DataSetModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_dataSet && m_dataSet->canFetchMore();
}

void DataSetModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || !m_dataSet)
        return;
    if (m_dataSet->fetchWaits()) {
        // m_fetchDeferred keeps one retry scheduled; further requests while it is pending are
        // dropped.
        if (!m_fetchDeferred) {
            m_fetchDeferred = true;
            os::afterWaits(this, [this] {
                m_fetchDeferred = false;
                // When the retry runs, the data set may be gone, still busy or fully read, so each
                // is checked again.
                if (m_dataSet && !m_dataSet->fetchWaits() && m_dataSet->canFetchMore())
                    fetchMore(QModelIndex());
            });
        }
        return;
    }
    try {
        // Reads m_blockSize rows (256 unless set), not the data set's packetRecords().
        m_dataSet->fetchMore(m_blockSize);
    } catch (const DataSetError &e) {
        fail(e.message());
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
    }
}

} // namespace lv
