// Two grids over one data set, as two workspace tabs have: moving in either
// moves the data set and the other grid.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTableView>

#include "DataSetViewLink.h"
#include "dataset/DataSetModel.h"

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

TEST(DataSetViewLinkTest, TwoGridsFollowOneCurrentRow)
{
    DataSet ds;
    openNumbers(ds, 6);
    QTableView first;
    QTableView second;
    auto *firstModel = new DataSetModel(&ds, &first);
    auto *secondModel = new DataSetModel(&ds, &second);
    new DataSetViewLink(&first, firstModel);
    new DataSetViewLink(&second, secondModel);
    EXPECT_EQ(second.currentIndex().row(), 0);

    first.setCurrentIndex(firstModel->index(3, 0));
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

TEST(DataSetViewLinkTest, AMoveThatCannotPostStaysOnTheRowAndReports)
{
    DataSet ds;
    openNumbers(ds, 3);
    QTableView view;
    auto *model = new DataSetModel(&ds, &view);
    auto *link = new DataSetViewLink(&view, model);
    QSignalSpy errors(link, &DataSetViewLink::errorOccurred);
    ds.beforePost = [](DataSet &) { throw DataSetError("refused"); };
    ds.edit();
    ds.field(0).setValue(10);
    view.setCurrentIndex(model->index(2, 0));
    EXPECT_EQ(ds.recNo(), 1);
    EXPECT_EQ(view.currentIndex().row(), 0);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), "refused");
}
