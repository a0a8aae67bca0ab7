/*
 * Mirrors the current row both ways between one item view and the data set behind a DataSetModel.
 * The view's selection model reports rows to viewMoved, which moves the data set. The data set's
 * currentRowChanged and the model's reset reach dataSetMoved, which moves the view. m_syncing
 * keeps the view's own move from being sent back to the data set.
 */
#include "DataSetViewLink.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

#include "dataset/DataSetModel.h"

namespace lv {

DataSetViewLink::DataSetViewLink(QAbstractItemView *view, DataSetModel *model)
    : QObject(view), m_view(view), m_model(model)
{
    view->setModel(model);
    // View rows count from 0 and recNo from 1, so row 2 is record 3.
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { viewMoved(current.row()); });
    DataSet *ds = model->dataSet();
    connect(ds, &DataSet::currentRowChanged, this, &DataSetViewLink::dataSetMoved);
    // After a reset (open, reopen, sort, filter) the view has no current row.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        if (m_model && m_model->dataSet())
            dataSetMoved(m_model->dataSet()->recNo() - 1);
    });
    if (ds->active())
        dataSetMoved(ds->recNo() - 1);
}

void DataSetViewLink::viewMoved(int row)
{
    if (m_syncing || !m_model || !m_model->dataSet() || row < 0)
        return;
    DataSet *ds = m_model->dataSet();
    if (!ds->active() || ds->recNo() == row + 1)
        return;
    try {
        ds->setRecNo(row + 1);
    } catch (const DataSetError &e) {
        // A refused move puts the view back on the data set's row before the error is reported.
        dataSetMoved(ds->recNo() - 1);
        emit errorOccurred(e.message());
    } catch (const std::exception &e) {
        dataSetMoved(ds->recNo() - 1);
        emit errorOccurred(QString::fromUtf8(e.what()));
    }
}

void DataSetViewLink::dataSetMoved(int position)
{
    if (!m_view || !m_model)
        return;
    const QModelIndex current = m_view->currentIndex();
    if (position < 0 || position >= m_model->rowCount()) {
        return;
    }
    if (current.isValid() && current.row() == position)
        return;
    // setCurrentIndex emits currentRowChanged, which viewMoved then ignores.
    m_syncing = true;
    const int column = current.isValid() ? current.column() : 0;
    m_view->selectionModel()->setCurrentIndex(m_model->index(position, column),
                                              QItemSelectionModel::ClearAndSelect |
                                                  QItemSelectionModel::Rows);
    m_syncing = false;
}

} // namespace lv
