/*
 * Builds a vertical stack: tool bars added later, a hidden search row, then a splitter holding the
 * main grid and the record view of the current row. bind points a DataSource at the grid and the
 * record model at the same DataSet, so both follow one data set. Both views share GridDelegate and
 * the row colours from styleRows.
 */
#include "ResultPane.h"

#include "DataSource.h"
#include "GridDelegate.h"
#include "RecordViewModel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

namespace lv {

ResultPane::ResultPane(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // buildSearch runs before buildGrids so the search row sits above the splitter in the layout.
    buildSearch();
    buildGrids();
}

void ResultPane::buildSearch()
{
    m_searchPanel = new QWidget(this);
    m_searchPanel->setObjectName(QStringLiteral("SearchPanel"));
    auto *search = new QHBoxLayout(m_searchPanel);
    search->setContentsMargins(4, 2, 4, 2);
    search->addWidget(new QLabel(tr("Search:"), m_searchPanel));
    m_searchEdit = new QLineEdit(m_searchPanel);
    m_searchEdit->setObjectName(QStringLiteral("edGridSearch"));
    m_searchEdit->setClearButtonEnabled(true);
    search->addWidget(m_searchEdit, 1);
    m_searchPanel->hide();
    m_layout->addWidget(m_searchPanel);
}

void ResultPane::buildGrids()
{
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_grid = new QTableView(m_splitter);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->setAlternatingRowColors(true);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_recordView = new QTableView(m_splitter);
    m_recordView->setObjectName(QStringLiteral("VG"));
    m_recordModel = new RecordViewModel(this);
    m_recordView->setModel(m_recordModel);
    m_recordView->horizontalHeader()->hide();
    m_recordView->horizontalHeader()->setStretchLastSection(true);
    m_recordView->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Null cells read "(null)" in both grids.
    m_grid->setItemDelegate(new GridDelegate(m_grid));
    m_recordView->setItemDelegate(new GridDelegate(m_recordView));
    restyle();
    // The grid takes three parts of any extra width to the record view's one.
    m_splitter->setStretchFactor(0, 3);
    m_splitter->setStretchFactor(1, 1);
    m_layout->addWidget(m_splitter, 1);
}

void ResultPane::addBar(QWidget *bar)
{
    // Each bar goes in at the count of bars added so far: the first at 0, the second at 1, so bars
    // keep their order and the search row shifts below them.
    m_layout->insertWidget(m_bars++, bar);
}

void ResultPane::bind(DataSource *source, DataSet *rows)
{
    source->setDataSet(rows);
    source->bind(m_grid);
    m_recordModel->setDataSet(rows);
}

void ResultPane::restyle()
{
    styleRows(m_grid);
    styleRows(m_recordView);
}

void ResultPane::styleRows(QAbstractItemView *view)
{
    const QPalette app = QApplication::palette();
    // A Base colour with lightness under 128 counts as dark; dark themes keep their base and get a
    // 25% lighter alternate row and white text.
    const bool dark = app.color(QPalette::Base).lightness() < 128;
    const QColor base = dark ? app.color(QPalette::Base) : QColor(Qt::white);
    QPalette p = view->palette();
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, dark ? base.lighter(125) : QColor(255, 251, 240));
    p.setColor(QPalette::Text, dark ? QColor(Qt::white) : QColor(Qt::black));
    view->setPalette(p);
}

} // namespace lv
