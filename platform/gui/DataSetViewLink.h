// Keeps an item view's current row and its data set's current row the same,
// both ways, so every view bound to one data set (say the grids of two tabs)
// shows the one current row.
#pragma once

#include <QObject>
#include <QPointer>

class QAbstractItemView;

namespace lv {

class DataSetModel;

class DataSetViewLink : public QObject {
    Q_OBJECT
public:
    // Puts `model` into `view`; the link lives as long as the view.
    DataSetViewLink(QAbstractItemView *view, DataSetModel *model);

signals:
    // Moving the data set failed (a pending row could not be posted); the
    // view went back to the data set's row. The owner shows the text.
    void errorOccurred(const QString &message);

private:
    void viewMoved(int row);
    void dataSetMoved(int position);

    QPointer<QAbstractItemView> m_view;
    QPointer<DataSetModel> m_model;
    bool m_syncing = false;
};

} // namespace lv
