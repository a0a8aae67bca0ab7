// A result as the user reads it: the grid of the rows, the record view of
// the current row beside it, and a search box above them (hidden until asked
// for). The window that shows a result puts its own tool bar on top and
// binds its data set.
#pragma once

#include <QWidget>

class QAbstractItemView;
class QLineEdit;
class QSplitter;
class QTableView;
class QVBoxLayout;

namespace lv {

class DataSet;
class DataSource;
class RecordViewModel;

class ResultPane : public QWidget {
    Q_OBJECT
public:
    explicit ResultPane(QWidget *parent = nullptr);

    // Puts `bar` above the search box, below the bars added before.
    void addBar(QWidget *bar);
    // Shows `rows` in the grid through `source`, and its current row in the
    // record view; null shows nothing.
    void bind(DataSource *source, DataSet *rows);
    // Paints the rows in the application's colours again (after a theme
    // change).
    void restyle();
    // Rows alternate cream and white; dark palettes keep their own shades.
    static void styleRows(QAbstractItemView *view);

    QWidget *searchPanel() const { return m_searchPanel; }
    QLineEdit *searchEdit() const { return m_searchEdit; }
    QSplitter *splitter() const { return m_splitter; }
    QTableView *grid() const { return m_grid; }
    QTableView *recordView() const { return m_recordView; }
    RecordViewModel *recordModel() const { return m_recordModel; }

private:
    void buildSearch();
    void buildGrids();

    QVBoxLayout *m_layout;
    int m_bars = 0;
    QWidget *m_searchPanel = nullptr;
    QLineEdit *m_searchEdit = nullptr;
    QSplitter *m_splitter = nullptr;
    QTableView *m_grid = nullptr;
    QTableView *m_recordView = nullptr;
    RecordViewModel *m_recordModel = nullptr;
};

} // namespace lv
