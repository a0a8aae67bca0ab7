// Two grids over one data set, as two workspace tabs have: moving in either
// moves the data set and the other grid.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTableView>

#include "gui/DataSource.h"

using namespace lv;

namespace {

void openNumbers(DataSet &ds, int rows)
{
    FieldDef id;
    id.name = "ID";
    id.type = QMetaType::Int;
    ds.setFieldDefs({id});
    ds.open();
    for (int i = 1; i <= rows; ++i) {
        ds.append();
        ds.field(0).setValue(i);
        ds.post();
    }
    ds.first();
}

} // namespace

TEST(DataSourceTest, TwoGridsFollowOneCurrentRow)
{
    DataSet ds;
    openNumbers(ds, 6);
    QTableView first;
    QTableView second;
    DataSource firstSource;
    DataSource secondSource;
    firstSource.setDataSet(&ds);
    secondSource.setDataSet(&ds);
    firstSource.bind(&first);
    secondSource.bind(&second);
    EXPECT_EQ(second.currentIndex().row(), 0);

    first.setCurrentIndex(firstSource.model()->index(3, 0));
    EXPECT_EQ(ds.recNo(), 4);
    EXPECT_EQ(second.currentIndex().row(), 3);

    ds.next();
    EXPECT_EQ(first.currentIndex().row(), 4);
    EXPECT_EQ(second.currentIndex().row(), 4);

    ds.close();
    openNumbers(ds, 3); // the views come back on the new rows

    ds.last();
    EXPECT_EQ(first.currentIndex().row(), 2);
    EXPECT_EQ(second.currentIndex().row(), 2);
}

TEST(DataSourceTest, AMoveThatCannotPostStaysOnTheRowAndReports)
{
    DataSet ds;
    openNumbers(ds, 3);
    QTableView view;
    DataSource source;
    source.setDataSet(&ds);
    source.bind(&view);
    QSignalSpy errors(&source, &DataSource::errorOccurred);
    ds.beforePost = [](DataSet &) { throw DataSetError("refused"); };
    ds.edit();
    ds.field(0).setValue(10);
    view.setCurrentIndex(source.model()->index(2, 0));
    EXPECT_EQ(ds.recNo(), 1);
    EXPECT_EQ(view.currentIndex().row(), 0);
    // Told once the view has finished its move.
    ASSERT_TRUE(errors.count() == 1 || errors.wait(5000));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), "refused");
}

TEST(DataSourceTest, ColumnsListedByNameAreTheOnlyOnesShown)
{
    DataSet ds;
    FieldDef a;
    a.name = "A";
    a.type = QMetaType::Int;
    FieldDef b = a;
    b.name = "B";
    ds.setFieldDefs({a, b});
    ds.open();
    QTableView view;
    DataSource source;
    source.setDataSet(&ds);
    source.bind(&view, {"b"});
    EXPECT_TRUE(view.isColumnHidden(0));
    EXPECT_FALSE(view.isColumnHidden(1));
}

TEST(DataSourceTest, RowsInsertedAndCancelledUnderAViewAreNotPosted)
{
    // Cancelling removes the current row; the view names the next row by its
    // number before the removal, which must not move (and so post) the row.
    for (const int rows : {1, 2, 3}) {
        DataSet ds;
        openNumbers(ds, rows);
        QTableView view;
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        DataSource source;
        source.setDataSet(&ds);
        source.bind(&view);
        view.show();
        ds.first();
        int posts = 0;
        ds.afterPost = [&posts](DataSet &) { ++posts; };
        ds.insert();
        EXPECT_EQ(ds.state(), DataSet::State::Insert);
        EXPECT_EQ(ds.recNo(), 1);
        ds.cancel();
        EXPECT_EQ(posts, 0) << rows << " rows";
        EXPECT_EQ(ds.recordCount(), rows);
        EXPECT_EQ(view.currentIndex().row(), ds.recNo() - 1);
    }
}
