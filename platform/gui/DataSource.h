// Binds item views to a data set: each data source shows its data set in
// every view bound to it, and the views' current row is the data set's
// current row. Several data sources over one data set (one per tab) thus
// share that row.
#pragma once

#include "dataset/DataSet.h"
#include "dataset/DataSetModel.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <vector>

class QAbstractItemView;

namespace lv {

class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QObject *parent = nullptr);
    ~DataSource() override;

    // Unbinds every view from the previous data set; null unbinds only.
    void setDataSet(DataSet *dataSet);
    DataSet *dataSet() const { return m_dataSet; }
    DataSetModel *model() const { return m_model; }

    // Shows the data set in the view; `columns` names the fields it shows
    // (all when empty), in data set order.
    void bind(QAbstractItemView *view, const QStringList &columns = {});
    void unbind(QAbstractItemView *view);

signals:
    // Moving to a row picked in a view failed (a pending row could not be
    // posted); the views went back to the data set's row. The owner shows
    // the text.
    void errorOccurred(const QString &message);

private:
    struct Binding {
        QPointer<QAbstractItemView> view;
        QStringList columns;
    };
    void followDataSet(int position);
    void followView(QAbstractItemView *view, int row);
    void applyColumns(const Binding &b);

    QPointer<DataSet> m_dataSet;
    DataSetModel *m_model = nullptr;
    std::vector<Binding> m_bindings;
    bool m_syncing = false;
    int m_structureChanges = 0; // rows being inserted, removed or reset
};

} // namespace lv
