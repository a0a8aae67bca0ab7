// The result pane of the workspace and of the query builder: the rows in the
// grid, the current one in the record view beside it, a bar and a search box
// above them, and rows painted in the application's colours.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QVBoxLayout>

#include "gui/DataSource.h"
#include "gui/RecordViewModel.h"
#include "gui/ResultPane.h"

using namespace lv;

namespace {

void openPeople(DataSet &ds)
{
    FieldDef id;
    id.name = "ID";
    id.type = QMetaType::Int;
    FieldDef name;
    name.name = "NAME";
    name.type = QMetaType::QString;
    ds.setFieldDefs({id, name});
    ds.open();
    int next = 0;
    for (const char *n : {"Ann", "Bob", "Cy"}) {
        ds.append();
        ds.field(0).setValue(++next);
        ds.field(1).setValue(QString::fromLatin1(n));
        ds.post();
    }
    ds.first();
}

QString recordValue(const ResultPane &pane, int field)
{
    const QAbstractItemModel *m = pane.recordView()->model();
    return m->data(m->index(field, 0)).toString();
}

} // namespace

TEST(ResultPaneTest, RecordViewFollowsTheRowPickedInTheGrid)
{
    ResultPane pane;
    auto *bar = new QToolBar(&pane);
    pane.addBar(bar);
    DataSet rows;
    openPeople(rows);
    DataSource source;
    pane.bind(&source, &rows);
    pane.resize(600, 300);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));

    // the bar on top, the search box (hidden until asked for), then the grids
    auto *layout = qobject_cast<QVBoxLayout *>(pane.layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->indexOf(bar), 0);
    EXPECT_EQ(layout->indexOf(pane.searchPanel()), 1);
    EXPECT_EQ(layout->indexOf(pane.splitter()), 2);
    EXPECT_FALSE(pane.searchPanel()->isVisible());
    EXPECT_EQ(pane.findChild<QLineEdit *>("edGridSearch"), pane.searchEdit());
    EXPECT_EQ(pane.findChild<QTableView *>("DBGridEh1"), pane.grid());
    EXPECT_EQ(pane.findChild<QTableView *>("VG"), pane.recordView());

    EXPECT_EQ(pane.grid()->model()->rowCount(), 3);
    const QAbstractItemModel *record = pane.recordView()->model();
    ASSERT_EQ(record->rowCount(), 2);
    EXPECT_EQ(record->headerData(1, Qt::Vertical).toString(), "NAME");
    EXPECT_EQ(recordValue(pane, 1), "Ann");

    pane.grid()->setFocus();
    QTest::keyClick(pane.grid(), Qt::Key_Down);
    EXPECT_EQ(rows.recNo(), 2);
    EXPECT_EQ(recordValue(pane, 1), "Bob");
    QTest::keyClick(pane.grid(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(recordValue(pane, 1), "Cy");

    // a closed result leaves both grids empty
    pane.bind(&source, nullptr);
    EXPECT_EQ(record->rowCount(), 0);
    EXPECT_EQ(pane.grid()->model() ? pane.grid()->model()->rowCount() : 0, 0);
}

TEST(ResultPaneTest, RowsTakeTheColoursOfTheApplicationsTheme)
{
    const QPalette saved = QApplication::palette();
    ResultPane pane;
    // a light theme: white and cream rows, black text
    EXPECT_EQ(pane.grid()->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(pane.recordView()->palette().color(QPalette::AlternateBase), QColor(255, 251, 240));

    QPalette dark = saved;
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    QApplication::setPalette(dark);
    pane.restyle();
    for (QTableView *grid : {pane.grid(), pane.recordView()}) {
        EXPECT_EQ(grid->palette().color(QPalette::Base), QColor(30, 30, 30));
        EXPECT_EQ(grid->palette().color(QPalette::AlternateBase), QColor(30, 30, 30).lighter(125));
        EXPECT_EQ(grid->palette().color(QPalette::Text), QColor(Qt::white));
    }
    QApplication::setPalette(saved);
    pane.restyle();
    EXPECT_EQ(pane.grid()->palette().color(QPalette::Text), QColor(Qt::black));
}
