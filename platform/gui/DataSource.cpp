#include "DataSource.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>
#include <algorithm>

namespace lv {

DataSource::DataSource(QObject *parent) : QObject(parent) {}

DataSource::~DataSource()
{
    setDataSet(nullptr);
}

void DataSource::setDataSet(DataSet *dataSet)
{
    if (dataSet == m_dataSet && (m_model || !dataSet))
        return;
    for (const Binding &b : m_bindings)
        if (b.view)
            b.view->setModel(nullptr);
    m_bindings.clear();
    if (m_dataSet)
        disconnect(m_dataSet, nullptr, this, nullptr);
    delete m_model;
    m_model = nullptr;
    m_dataSet = dataSet;
    if (!dataSet)
        return;
    m_model = new DataSetModel(dataSet, this);
    connect(dataSet, &DataSet::currentRowChanged, this, &DataSource::followDataSet);
    // While rows come and go, a view reports current rows in the numbering
    // of before the change (removing the current row makes it announce its
    // neighbour's old number); following those would move the data set and
    // post a row that is being inserted or cancelled. The data set says
    // where it stands once the change is done.
    const auto hold = [this] { ++m_structureChanges; };
    const auto release = [this] { m_structureChanges = std::max(0, m_structureChanges - 1); };
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this, hold);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, release);
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, hold);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, release);
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, hold);
    connect(m_model, &QAbstractItemModel::modelReset, this, release);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        for (const Binding &b : m_bindings)
            applyColumns(b);
    });
}

void DataSource::bind(QAbstractItemView *view, const QStringList &columns)
{
    if (!m_model || !view)
        return;
    unbind(view);
    view->setModel(m_model);
    m_bindings.push_back(Binding{view, columns});
    applyColumns(m_bindings.back());
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, view](const QModelIndex &current) { followView(view, current.row()); });
    if (m_dataSet && m_dataSet->active())
        followDataSet(m_dataSet->recNo() - 1);
}

void DataSource::unbind(QAbstractItemView *view)
{
    for (auto it = m_bindings.begin(); it != m_bindings.end(); ++it)
        if (it->view == view) {
            if (view->model() == m_model)
                view->setModel(nullptr);
            m_bindings.erase(it);
            return;
        }
}

void DataSource::applyColumns(const Binding &b)
{
    auto *table = qobject_cast<QTableView *>(b.view.data());
    if (!table || !m_dataSet)
        return;
    for (int i = 0; i < m_dataSet->fieldCount(); ++i) {
        const QString name = m_dataSet->fieldDefs().at(i).name;
        const bool shown = b.columns.isEmpty() || b.columns.contains(name, Qt::CaseInsensitive);
        table->setColumnHidden(i, !shown);
    }
}

void DataSource::followDataSet(int position)
{
    if (m_syncing)
        return;
    m_syncing = true;
    for (const Binding &b : m_bindings) {
        if (!b.view || !b.view->selectionModel())
            continue;
        if (position < 0 || position >= m_model->rowCount()) {
            b.view->selectionModel()->clearCurrentIndex();
            continue;
        }
        int column = b.view->currentIndex().isValid() ? b.view->currentIndex().column() : 0;
        if (auto *table = qobject_cast<QTableView *>(b.view.data()))
            while (column < m_model->columnCount() - 1 && table->isColumnHidden(column))
                ++column;
        b.view->selectionModel()->setCurrentIndex(m_model->index(position, column),
                                                  QItemSelectionModel::ClearAndSelect |
                                                      QItemSelectionModel::Rows);
    }
    m_syncing = false;
}

void DataSource::followView(QAbstractItemView *view, int row)
{
    if (m_syncing || m_structureChanges > 0 || !m_dataSet || !m_dataSet->active() || row < 0)
        return;
    if (row == m_dataSet->recNo() - 1)
        return;
    QString refused;
    try {
        m_dataSet->setRecNo(row + 1);
        return;
    } catch (const DataSetError &e) {
        refused = e.message();
    } catch (const std::exception &e) {
        refused = QString::fromUtf8(e.what());
    }
    // A pending change that cannot be posted keeps the row where it was;
    // the views go back to it. A view that moved by a key goes on to select
    // the row it moved to once this returns: the row is put back again
    // after that, and only then is the refusal told, so that no event loop
    // of a message box runs while the view is still moving.
    followDataSet(m_dataSet->recNo() - 1);
    QTimer::singleShot(0, this, [this, refused] {
        if (m_dataSet && m_dataSet->active())
            followDataSet(m_dataSet->recNo() - 1);
        emit errorOccurred(refused);
    });
    Q_UNUSED(view);
}

} // namespace lv
