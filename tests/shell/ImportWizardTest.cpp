// The data import wizard with real widgets offscreen, over workbooks the
// tests write with libxlsxwriter and with our own xls writer, and the result
// grid's Delete, Clone and Import commands over a real SQLite file.
#include <gtest/gtest.h>

#include "DatasetImportWizardUn.h"
#include "SqlUn.h"
#include "TestSupport.h"
#include "dataset/DataSet.h"
#include "dataset/DataSetModel.h"
#include "excel/XlsWriter.h"
#include "gui/Prompt.h"
#include "gui/RecordViewModel.h"
#include "uni/UniConnection.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <xlsxwriter.h>

#include <functional>

namespace {

using Wizard = TDatasetImportWizardFrm;

// A cell to write: a number, a text, or a date shown as yyyy-mm-dd.
struct Cell {
    // None is the default kind, and writeXlsx writes nothing for it. The sheet then has no cell at
    // that spot at all, not an empty text, which is how the tests get empty cells that the import
    // turns into nulls.
    enum Kind { None, Number, Text, Date } kind = None;
    // Read only when kind is Number. The other kinds leave it at zero.
    double number = 0;
    // The pointer is stored, not copied. It must stay valid until writeXlsx has run; the callers
    // pass string literals.
    const char *text = nullptr;
    // Zero-initialised, and read only when kind is Date.
    lxw_datetime date{};
};
Cell num(double v)
{
    // Aggregate order: kind, number, text, date. A number cell carries no text and a zeroed date.
    return {Cell::Number, v, nullptr, {}};
}
Cell txt(const char *v)
{
    // The caller's pointer is kept as it is, so a literal or another buffer that outlives the
    // write is needed.
    return {Cell::Text, 0, v, {}};
}
Cell day(int y, int m, int d)
{
    // The hour, minute and second are zero, so the cell holds the day alone. With the shared
    // yyyy-mm-dd format it shows as, for example, 2024-03-15.
    return {Cell::Date, 0, nullptr, {y, m, d, 0, 0, 0}};
}
Cell none()
{
    // A value-initialised Cell of kind None, which makes a hole in the row.
    return {};
}

// Writes the sheets in the order given, so a sheet's 1-based position in the workbook is its place
// in the vector. Row r and column c of a sheet land in the zero-based cell (r, c). Rows may have
// different lengths, and a missing column is the same as none().
void writeXlsx(const QString &file,
               const std::vector<std::pair<const char *, std::vector<std::vector<Cell>>>> &sheets)
{
    // QFile::encodeName turns the path into the 8-bit file-name encoding that a C library's char
    // path takes.
    lxw_workbook *wb = workbook_new(QFile::encodeName(file).constData());
    // One date format object is shared by every Date cell of every sheet. Number and Text cells
    // get no format, so they show as General.
    lxw_format *date = workbook_add_format(wb);
    // Date cells show as yyyy-mm-dd.
    format_set_num_format(date, "yyyy-mm-dd");
    // Each entry's name becomes the sheet's name as it stands, with no quoting.
    for (const auto &[name, rows] : sheets) {
        // Worksheets are added in the same order as the vector, which fixes the SheetID each test
        // expects.
        lxw_worksheet *ws = workbook_add_worksheet(wb, name);
        // Row by row, then cell by cell. Cells of kind None fall through every branch and stay
        // unwritten.
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t c = 0; c < rows[r].size(); ++c) {
                // Taken by reference, since the sheets vector lives for the whole call.
                const Cell &cell = rows[r][c];
                // Numbers carry no format (nullptr), so a reader sees them as General numbers. 2.5
                // stays 2.5.
                if (cell.kind == Cell::Number)
                    worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), cell.number, nullptr);
                else if (cell.kind == Cell::Text)
                    worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), cell.text, nullptr);
                else if (cell.kind == Cell::Date) {
                    // Copied because worksheet_write_datetime takes a non-const pointer while cell
                    // is const.
                    lxw_datetime d = cell.date;
                    // The stored value is a date serial, and the shared format is what makes a
                    // reader treat it as a date.
                    worksheet_write_datetime(ws, lxw_row_t(r), lxw_col_t(c), &d, date);
                }
            }
    }
    // The file is only written when the workbook is closed. A failing ASSERT here returns from
    // this helper alone, so the calling test does not stop by itself.
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
}

// Walks the wizard the way a user does: Next, type the file name, Next,
// type the sheet name, Next.
void openSheet(Wizard &w, const QString &file, const QString &sheet)
{
    // Next from the first page must lead to the file page. Each step is checked so that a test
    // stops at the page that went wrong.
    QTest::mouseClick(w.btnNext, Qt::LeftButton);
    ASSERT_EQ(w.Pages->currentIndex(), Wizard::SourceFilePage);
    // Keys go to the focused widget, so the edit is focused before typing. The text is appended to
    // whatever the edit holds, so it must be empty when this runs.
    w.edFileName->setFocus();
    QTest::keyClicks(w.edFileName, file);
    // Next reads the workbook. Only a file the wizard can open leads on to the sheet page.
    QTest::mouseClick(w.btnNext, Qt::LeftButton);
    ASSERT_EQ(w.Pages->currentIndex(), Wizard::SourceSheetPage);
    // The sheet list is an editable combo box whose edit already shows a name. Selecting all first
    // makes the typed name replace it rather than extend it.
    QLineEdit *edit = w.cbSheets->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, sheet);
    // Next on the sheet page loads the named sheet into the preview. Only a sheet that is found
    // reaches ReadyPage; a wrong name keeps the wizard on the sheet page.
    QTest::mouseClick(w.btnNext, Qt::LeftButton);
    ASSERT_EQ(w.Pages->currentIndex(), Wizard::ReadyPage);
}

QString cellText(const QTableWidget *g, int row, int column)
{
    // A cell the preview never filled has no item at all. It reads as an empty string, so it
    // compares the same as an empty text.
    const QTableWidgetItem *item = g->item(row, column);
    return item ? item->text() : QString();
}

// An open in-memory dataset with the given fields and no connection, used as the import target. A
// FieldDef given only a name takes the type FieldDef defaults to.
std::unique_ptr<lv::DataSet> memoryTable(const QVector<lv::FieldDef> &fields)
{
    auto ds = std::make_unique<lv::DataSet>();
    ds->setFieldDefs(fields);
    ds->open();
    return ds;
}

// Runs `drive` on the wizard once it is shown modally.
void whenWizardShows(std::function<void(Wizard &)> drive)
{
    // ShowImportWizard runs the wizard modally and only returns once it is closed. A zero-delay
    // timer fires inside that modal loop, so `drive` runs while the wizard is up. `drive` is
    // captured by value because the lambda outlives this call.
    QTimer::singleShot(0, [drive] {
        // The wizard is found as the active modal widget. If something else is modal, or nothing
        // is, the case fails instead of driving the wrong window.
        auto *w = qobject_cast<Wizard *>(QApplication::activeModalWidget());
        if (!w) {
            ADD_FAILURE() << "the wizard is not shown";
            return;
        }
        drive(*w);
        // Finish closes the wizard so that the modal call returns. Without it the test would wait
        // on the dialog forever.
        w->btnFinish->click();
    });
}

class ImportWizard : public ::testing::Test {
protected:
    // Every workbook of these cases goes into this temporary folder, which is removed with the
    // fixture.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }
    QTemporaryDir dir;
};

TEST_F(ImportWizard, PreviewOfASheetWithThreeRowsAndTwoColumns)
{
    const QString file = path("small.xlsx");
    // The sheets are written as Zulu, Data, alpha. Sorted, they read alpha, Data, Zulu. Data is
    // second either way, so the SheetID 2 expected below is its 1-based position in both orders.
    writeXlsx(file, {{"Zulu", {{txt("z")}}},
                     {"Data", {{txt("a"), num(1)}, {txt("b"), num(2.5)}, {txt("c"), num(3)}}},
                     {"alpha", {{txt("q")}}}});
    // A single untyped field is enough for the preview, which does not write to the dataset.
    auto ds = memoryTable({{QStringLiteral("name")}});
    Wizard w;
    w.setDataSet(ds.get());
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Data Import Wizard"));
    EXPECT_TRUE(w.btnNext->isVisible());
    EXPECT_TRUE(w.btnCancel->isVisible());
    // On the first page there is nowhere to go back to, so Back is hidden.
    EXPECT_FALSE(w.btnBack->isVisible());
    EXPECT_TRUE(w.lbSubtitle->text().startsWith(QStringLiteral("By ")));

    QTest::mouseClick(w.btnNext, Qt::LeftButton);
    {
        // The browse button offers the workbook kinds and fills the edit.
        QString filter;
        // The handler stands in for the open-file dialog. It records the filter the dialog would
        // offer and answers the workbook's path as accepted. It is scoped to this block only.
        lv::ScopedPromptHandler handler([&](const lv::PromptRequest &r) {
            filter = r.filter;
            lv::PromptAnswer a;
            a.value = file;
            a.accepted = true;
            return a;
        });
        // The browse button has no member of its own, so it is found by its object name.
        QTest::mouseClick(w.findChild<QToolButton *>(QStringLiteral("btnBrowse")), Qt::LeftButton);
        EXPECT_TRUE(filter.contains(QStringLiteral("*.xlsb"))) << filter.toStdString();
    }
    EXPECT_EQ(w.edFileName->text(), file);
    // Next reads the workbook's sheet names into the combo box.
    QTest::mouseClick(w.btnNext, Qt::LeftButton);
    // The list sorts itself; its first name stands in the edit.
    ASSERT_EQ(w.cbSheets->count(), 3);
    EXPECT_EQ(w.cbSheets->itemText(0), QStringLiteral("alpha"));
    EXPECT_EQ(w.cbSheets->itemText(2), QStringLiteral("Zulu"));
    EXPECT_EQ(w.cbSheets->currentText(), QStringLiteral("alpha"));
    // Back and then Next read the file again and rebuild the list, so the edit shows the first
    // sorted name once more.
    QTest::mouseClick(w.btnBack, Qt::LeftButton);
    QTest::mouseClick(w.btnNext, Qt::LeftButton); // the file is read again
    QLineEdit *edit = w.cbSheets->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Data"));
    QTest::mouseClick(w.btnNext, Qt::LeftButton);

    ASSERT_EQ(w.Pages->currentIndex(), Wizard::ReadyPage);
    // SheetName keeps the name as typed. SheetID is the sheet's 1-based position in the workbook.
    EXPECT_EQ(w.SheetName, QStringLiteral("Data"));
    EXPECT_EQ(w.SheetID, 2);
    const QTableWidget *g = w.gData;
    // Three sheet rows plus a header row give 4 rows. Two sheet columns, the row-number column and
    // Status give 4 columns.
    ASSERT_EQ(g->rowCount(), 4);
    ASSERT_EQ(g->columnCount(), 4);
    // The header row holds column numbers from 1, with an empty corner above the row numbers and
    // Status at the end.
    EXPECT_EQ(cellText(g, 0, 0), QString());
    EXPECT_EQ(cellText(g, 0, 1), QStringLiteral("1"));
    EXPECT_EQ(cellText(g, 0, 2), QStringLiteral("2"));
    EXPECT_EQ(cellText(g, 0, 3), QStringLiteral("Status"));
    for (int r = 1; r <= 3; ++r) {
        // Row numbers count sheet rows from 1 and are centred.
        EXPECT_EQ(cellText(g, r, 0), QString::number(r));
        EXPECT_EQ(g->item(r, 0)->textAlignment(), int(Qt::AlignCenter));
        // Status stays empty until the rows are processed.
        EXPECT_EQ(cellText(g, r, 3), QString());
    }
    EXPECT_EQ(cellText(g, 2, 1), QStringLiteral("b"));
    // The General number 2.5 is shown as 2.5, not as a padded decimal.
    EXPECT_EQ(cellText(g, 2, 2), QStringLiteral("2.5"));
    // One progress step per sheet row: three rows give a maximum of 3.
    EXPECT_EQ(w.ProgressBar->maximum(), 3);
    // On ReadyPage, Start and Finish take the place of Next.
    EXPECT_TRUE(w.btnStart->isVisible());
    EXPECT_TRUE(w.btnFinish->isVisible());
    EXPECT_FALSE(w.btnNext->isVisible());
}

TEST_F(ImportWizard, ProcessNowReportsEveryRowAndGoesOnAfterAFailure)
{
    const QString file = path("rows.xlsx");
    writeXlsx(file, {{"Data Sheet",
                      {{num(1), txt("Ann"), day(2024, 3, 15), num(1.5)},
                       {num(2), none(), none(), num(2)},
                       {num(3), txt("Cy"), txt("soon"), num(3)},
                       {num(4), txt("Di"), day(2024, 1, 2), none()}}}});
    // One field more than the sheet has columns.
    auto ds = memoryTable({{QStringLiteral("id"), QMetaType::Int},
                           {QStringLiteral("name"), QMetaType::QString},
                           {QStringLiteral("born"), QMetaType::QDate},
                           {QStringLiteral("score"), QMetaType::Double},
                           {QStringLiteral("extra"), QMetaType::QString}});
    // The grid's columns follow the sheet, not the dataset. Four sheet columns, after the
    // row-number column, put Status at column 5 even though the dataset has five fields.
    Wizard w;
    w.setDataSet(ds.get());
    w.show();
    // The sheet name typed in double quotes.
    openSheet(w, file, QStringLiteral("\"Data Sheet\""));
    ASSERT_EQ(w.SheetID, 1);
    QTest::mouseClick(w.btnProcess, Qt::LeftButton);

    const QTableWidget *g = w.gData;
    EXPECT_EQ(cellText(g, 1, 5), QStringLiteral("OK"));
    EXPECT_EQ(cellText(g, 2, 5), QStringLiteral("OK"));
    // The third row carries 'soon' where the date field is. The message quotes the cell and names
    // the expected kind.
    EXPECT_EQ(cellText(g, 3, 5), QStringLiteral("Failed-'soon' is not a valid date"));
    EXPECT_EQ(cellText(g, 4, 5), QStringLiteral("OK"));
    // Failed rows count towards progress too: 4 of 4.
    EXPECT_EQ(w.ProgressBar->value(), 4);

    // Three of four rows were kept; the failed row left nothing behind. Browse state means its
    // insert was not left open.
    ASSERT_EQ(ds->recordCount(), 3);
    EXPECT_EQ(ds->state(), lv::DataSet::State::Browse);
    // Each locate is an EXPECT, so a missing id is reported and the reads that follow still run.
    auto row = [&](int id) { EXPECT_TRUE(ds->locate({QStringLiteral("id")}, {id})) << id; };
    row(1);
    EXPECT_EQ(ds->fieldByName(QStringLiteral("name")).asString(), QStringLiteral("Ann"));
    EXPECT_EQ(ds->fieldByName(QStringLiteral("born")).value().toDate(), QDate(2024, 3, 15));
    EXPECT_DOUBLE_EQ(ds->fieldByName(QStringLiteral("score")).asFloat(), 1.5);
    // The fifth field has no sheet column and stays null.
    EXPECT_TRUE(ds->fieldByName(QStringLiteral("extra")).isNull());
    row(2);
    // Empty cells give nulls, not empty texts.
    EXPECT_TRUE(ds->fieldByName(QStringLiteral("name")).isNull());
    EXPECT_TRUE(ds->fieldByName(QStringLiteral("born")).isNull());
    row(4);
    EXPECT_EQ(ds->fieldByName(QStringLiteral("born")).value().toDate(), QDate(2024, 1, 2));
    // An empty number cell gives a null, not 0.
    EXPECT_TRUE(ds->fieldByName(QStringLiteral("score")).isNull());
    // The row whose date failed was not inserted.
    EXPECT_FALSE(ds->locate({QStringLiteral("id")}, {3}));
}

TEST_F(ImportWizard, FinishDuringTheRunStopsItAndKeepsWhatWentIn)
{
    const QString file = path("five.xlsx");
    writeXlsx(file, {{"S", {{num(1)}, {num(2)}, {num(3)}, {num(4)}, {num(5)}}}});
    auto ds = memoryTable({{QStringLiteral("id"), QMetaType::Int}});
    Wizard w;
    w.setDataSet(ds.get());
    w.show();
    openSheet(w, file, QStringLiteral("S"));
    // afterPost runs after each posted row. On the second post it clicks Finish while the run is
    // still going.
    int posted = 0;
    // Starts true, so if afterPost never ran the EXPECT_FALSE below fails instead of passing for
    // nothing.
    bool secondRunOffered = true;
    ds->afterPost = [&](lv::DataSet &) {
        // Taken during the run: Process and Back both have to be disabled while rows are going in.
        secondRunOffered = w.btnProcess->isEnabled() || w.btnBack->isEnabled();
        if (++posted == 2)
            w.btnFinish->click();
    };
    // The click returns only once the run has stopped, so the checks below see its end.
    QTest::mouseClick(w.btnProcess, Qt::LeftButton);
    EXPECT_FALSE(secondRunOffered);
    // Finish during the run closes the wizard as well as stopping the rows.
    EXPECT_FALSE(w.isVisible());
    // Rows 1 and 2 were posted; rows 3 to 5 never went in.
    EXPECT_EQ(ds->recordCount(), 2);
    // With one sheet column, Status is grid column 2. The third sheet row never got a status.
    EXPECT_EQ(cellText(w.gData, 3, 2), QString());
    // Once stopped, Process is enabled again.
    EXPECT_TRUE(w.btnProcess->isEnabled());
}

TEST_F(ImportWizard, BadFileStaysOnItsPageAndAWrongSheetIsReported)
{
    QStringList messages;
    // Every message box is answered Ok and its text collected, so the count of messages shows
    // which steps complained.
    lv::ScopedPromptHandler handler([&](const lv::PromptRequest &r) {
        messages << r.text;
        lv::PromptAnswer a;
        a.button = QMessageBox::Ok;
        return a;
    });
    const QString file = path("book.xls");
    // The .xls is written by the project's own writer. Arguments are sheet index, zero-based row,
    // column and text.
    lv::excel::XlsWriter x;
    x.addSheet(QStringLiteral("Only"));
    x.text(0, 0, 0, QStringLiteral("v"));
    const QString longText = QString(9000, QLatin1Char('q')) + QStringLiteral("end");
    x.text(0, 1, 0, longText);
    x.text(0, 2, 0, QStringLiteral("after"));
    // A second sheet whose name ends in a double quote. It is used to show how the wizard strips
    // quotes.
    x.addSheet(QStringLiteral("Only\""));
    x.text(1, 0, 0, QStringLiteral("quoted"));
    x.save(file);
    auto ds = memoryTable({{QStringLiteral("v")}});
    Wizard w;
    w.setDataSet(ds.get());
    w.show();
    QTest::mouseClick(w.btnNext, Qt::LeftButton);
    // A file that does not exist: Next reports it once, naming the file, and stays on the file
    // page.
    QTest::keyClicks(w.edFileName, path("none.xlsx"));
    QTest::mouseClick(w.btnNext, Qt::LeftButton);
    EXPECT_EQ(w.Pages->currentIndex(), Wizard::SourceFilePage);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("none.xlsx")));

    // Selecting all makes the real path replace the bad one.
    w.edFileName->selectAll();
    QTest::keyClicks(w.edFileName, file);
    QTest::mouseClick(w.btnNext, Qt::LeftButton);
    ASSERT_EQ(w.Pages->currentIndex(), Wizard::SourceSheetPage);
    QLineEdit *edit = w.cbSheets->lineEdit();
    edit->selectAll();
    // No sheet has this name.
    QTest::keyClicks(edit, QStringLiteral("Nope"));
    QTest::mouseClick(w.btnNext, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[1], QStringLiteral("Wrong selection: Nope"));
    // A name that is not found resets SheetID to -1.
    EXPECT_EQ(w.SheetID, -1);
    // The wizard stays with the sheet list: no preview to process.
    EXPECT_EQ(w.Pages->currentIndex(), Wizard::SourceSheetPage);
    EXPECT_EQ(w.gData->rowCount(), 0);

    // A sheet whose own name ends in a double quote is taken as it stands;
    // the same name in quotes without it names the other sheet.
    edit->selectAll();
    // Typed exactly, the name with its trailing quote matches the second sheet.
    QTest::keyClicks(edit, QStringLiteral("Only\""));
    QTest::mouseClick(w.btnNext, Qt::LeftButton);
    ASSERT_EQ(w.Pages->currentIndex(), Wizard::ReadyPage);
    EXPECT_EQ(w.SheetID, 2);
    EXPECT_EQ(cellText(w.gData, 1, 1), QStringLiteral("quoted"));
    // Back returns to the sheet page with the edit still holding the last name.
    QTest::mouseClick(w.btnBack, Qt::LeftButton);
    edit->selectAll();
    // Typed in quotes, the quotes are stripped and the name matches the first sheet, Only. No new
    // message appears.
    QTest::keyClicks(edit, QStringLiteral("\"Only\""));
    QTest::mouseClick(w.btnNext, Qt::LeftButton);
    ASSERT_EQ(w.Pages->currentIndex(), Wizard::ReadyPage);
    EXPECT_EQ(w.SheetID, 1);
    ASSERT_EQ(messages.size(), 2);

    // A sheet whose used range is far too large for a preview is refused.
    const QString far = path("far.xlsx");
    {
        // The file is only made here. The steps below first check the preview still shown from the
        // .xls, then open this file.
        lxw_workbook *wb = workbook_new(QFile::encodeName(far).constData());
        lxw_worksheet *ws = workbook_add_worksheet(wb, "Far");
        // Zero-based row 1048575 and column 16383 are the last row and column an xlsx sheet has,
        // so the sheet's used range reaches its far corner.
        worksheet_write_number(ws, 1048575, 16383, 1, nullptr);
        ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
    }

    // The preview came from the xls.
    EXPECT_EQ(cellText(w.gData, 1, 1), QStringLiteral("v"));
    EXPECT_EQ(cellText(w.gData, 2, 1), longText);
    EXPECT_EQ(cellText(w.gData, 3, 1), QStringLiteral("after"));

    // Two Backs go from ReadyPage through the sheet page to the file page.
    QTest::mouseClick(w.btnBack, Qt::LeftButton);
    QTest::mouseClick(w.btnBack, Qt::LeftButton);
    w.edFileName->selectAll();
    QTest::keyClicks(w.edFileName, far);
    // The first Next reads the file and lists its one sheet, Far. The second tries to load Far
    // into the preview and is refused.
    QTest::mouseClick(w.btnNext, Qt::LeftButton);
    QTest::mouseClick(w.btnNext, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 3);
    EXPECT_TRUE(messages[2].startsWith(QStringLiteral("Cannot access Excel sheet: Far\n")))
        << messages[2].toStdString();
    EXPECT_TRUE(messages[2].contains(QStringLiteral("too large"))) << messages[2].toStdString();
    // After the refusal the wizard stays on the sheet page, as it does for a wrong name.
    EXPECT_EQ(w.Pages->currentIndex(), Wizard::SourceSheetPage);
    EXPECT_EQ(cellText(w.gData, 1, 1), QStringLiteral("v")); // the earlier preview stays
}

TEST_F(ImportWizard, HiddenGridColumnsTakeNoCell)
{
    const QString file = path("hidden.xlsx");
    // Two sheet cells go to the two visible grid columns, id and name. The hidden secret column
    // gets no cell.
    writeXlsx(file, {{"S", {{num(7), txt("Gus")}}}});
    auto ds = memoryTable({{QStringLiteral("id"), QMetaType::Int},
                           {QStringLiteral("secret"), QMetaType::QString},
                           {QStringLiteral("name"), QMetaType::QString}});
    lv::DataSetModel model(ds.get());
    QTableView grid;
    grid.setModel(&model);
    // Column 1 is secret, the field between id and name.
    grid.setColumnHidden(1, true);
    grid.show();
    // Set inside the driver. It shows that the grid stops repainting while the wizard runs.
    bool repainting = true;
    whenWizardShows([&](Wizard &w) {
        repainting = grid.updatesEnabled();
        openSheet(w, file, QStringLiteral("S"));
        QTest::mouseClick(w.btnProcess, Qt::LeftButton);
        // Two data columns after the row numbers put Status at column 3.
        EXPECT_EQ(cellText(w.gData, 1, 3), QStringLiteral("OK"));
    });
    // Runs the wizard modally. whenWizardShows drives it and then clicks Finish.
    ShowImportWizard(*ds, &grid);
    EXPECT_FALSE(repainting);
    // Repainting is turned back on once the wizard closes.
    EXPECT_TRUE(grid.updatesEnabled());
    ASSERT_EQ(ds->recordCount(), 1);
    EXPECT_EQ(ds->fieldByName(QStringLiteral("id")).asInteger(), 7);
    // The field behind the hidden column stays null.
    EXPECT_TRUE(ds->fieldByName(QStringLiteral("secret")).isNull());
    EXPECT_EQ(ds->fieldByName(QStringLiteral("name")).asString(), QStringLiteral("Gus"));
}

// ---- the workspace's result grid -------------------------------------

// Every posted row is a transaction of its own, and each commit waits for
// the disk; a folder in memory, where there is one, keeps the large import
// quick without changing what is written.
QString memoryFolder()
{
    const QString shm = QStringLiteral("/dev/shm");
    // The XXXXXX ending is the template QTemporaryDir fills in. The folder in memory is used only
    // when /dev/shm is a writable folder; otherwise the system temporary folder is.
    return QFileInfo(shm).isDir() && QFileInfo(shm).isWritable()
               ? shm + QStringLiteral("/lumivane-import-XXXXXX")
               : QDir::tempPath() + QStringLiteral("/lumivane-import-XXXXXX");
}

// A SQLite file made with Qt's own SQLite driver before the connection under test is pointed at
// it. It holds a keyed table, people, and a keyless one, notes, with two rows. Each case gets a
// new frame, and the frame is freed before the connection closes.
class WorkspaceImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Path only: the file is created by the first exec.
        file = dir.filePath(QStringLiteral("data.sqlite"));
        // people is empty and keyed by id. The import cases fill it.
        exec(QStringLiteral("CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT, score REAL)"));
        exec(QStringLiteral("CREATE TABLE notes (name TEXT, qty INTEGER)"));
        exec(QStringLiteral("INSERT INTO notes VALUES ('one', 1), ('two', 2)"));
        // uc is only configured here, not opened. The frame opens it through openQuery.
        uc.setProviderName(QStringLiteral("SQLITE"));
        uc.setDatabase(file);
        frame = std::make_unique<TSqlFrm>();
        frame->resize(1000, 700);
        frame->show();
    }
    void TearDown() override
    {
        // The frame, and the result it shows, are freed before the connection they were read
        // through closes.
        frame.reset();
        uc.close();
    }
    // Runs one statement on a Qt SQL connection of its own. The inner scope destroys the database
    // handle and query before removeDatabase, which Qt requires for a clean removal. A failing
    // ASSERT leaves only this helper.
    void exec(const QString &sql)
    {
        const QString name = QStringLiteral("import-test-setup");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        }
        QSqlDatabase::removeDatabase(name);
    }
    // The first column of the first row as text. It is empty when the statement fails or gives no
    // row, so a failing query shows up as a wrong value at the caller.
    QString value(const QString &sql)
    {
        QString out;
        const QString name = QStringLiteral("import-test-read");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file);
            // The result of open is not checked. A failed open shows up as an empty answer.
            db.open();
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                out = q.value(0).toString();
        }
        QSqlDatabase::removeDatabase(name);
        return out;
    }
    void open(const QString &sql)
    {
        // Does not assert that the result opened. The callers check active() where they need it.
        frame->OpenResultSet(TSqlFrm::ResultStack::Uni, [this, sql] { return uc.openQuery(sql); });
    }

    // Built from memoryFolder's template, so every case's database goes in memory where it can.
    QTemporaryDir dir{memoryFolder()};
    QString file;
    lv::UniConnection uc;
    std::unique_ptr<TSqlFrm> frame;
};

TEST_F(WorkspaceImport, DeleteCloneAndImportCommandsAndReadOnly)
{
    open(QStringLiteral("SELECT * FROM notes"));
    // The edit commands are named by their tool tips. Ctrl+Del is the delete key, and the command
    // is in both the popup menu and the grid's tool bar.
    EXPECT_EQ(frame->Delete1->toolTip(), QStringLiteral("Delete Selected Records"));
    EXPECT_EQ(frame->tbClone->toolTip(), QStringLiteral("Clone Record"));
    EXPECT_EQ(frame->Delete1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));
    EXPECT_TRUE(frame->PM->actions().contains(frame->Delete1));
    for (QAction *a : {frame->Delete1, frame->tbClone, frame->tbImport})
        EXPECT_TRUE(frame->GridToolBar->actions().contains(a));

    // Clone: a copy of the current row, inserted, posted by the user.
    frame->mds->first();
    frame->tbClone->trigger();
    // Clone leaves the copy in Insert state; nothing is written until the post.
    ASSERT_EQ(frame->mds->state(), lv::DataSet::State::Insert);
    EXPECT_EQ(frame->mds->fieldByName(QStringLiteral("name")).asString(), QStringLiteral("one"));
    ASSERT_TRUE(frame->PostResultRow());
    // The original row plus its clone: 2 rows named 'one'.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM notes WHERE name = 'one'")),
              QStringLiteral("2"));

    // Ctrl+Del in the grid asks and deletes the current row.
    QStringList asked;
    {
        // Answers the delete question with Ok and records its text.
        lv::ScopedPromptHandler handler([&](const lv::PromptRequest &r) {
            asked << r.text;
            lv::PromptAnswer a;
            a.button = QMessageBox::Ok;
            return a;
        });
        // Key events reach the grid's shortcut only in an active window.
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        frame->DBGridEh1->setFocus();
        frame->mds->last();
        // With no rows selected, Delete acts on the current row, here the last one.
        frame->DBGridEh1->clearSelection();
        QTest::keyClick(frame->DBGridEh1, Qt::Key_Delete, Qt::ControlModifier);
    }
    // Asked exactly once. The count then drops from 3 to 2.
    EXPECT_EQ(asked, QStringList{QStringLiteral("Delete record?")});
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM notes")), QStringLiteral("2"));

    // Read only hides the three edit commands and both separators around them.
    frame->tbReadOnly->click();
    // The actions are found by object name among the tool bar's own actions. That is how the
    // separators, which have no members, are reached.
    for (const char *name : {"Delete1", "tbClone", "tbImport", "sepEdit1", "sepEdit2"}) {
        QAction *a = nullptr;
        for (QAction *x : frame->GridToolBar->actions())
            if (x->objectName() == QLatin1String(name))
                a = x;
        ASSERT_NE(a, nullptr) << name;
        EXPECT_FALSE(a->isVisible()) << name;
    }
    frame->Delete1->trigger(); // read only: nothing happens, nothing asked
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM notes")), QStringLiteral("2"));
    // Turned off again, the edit commands come back.
    frame->tbReadOnly->click();
    EXPECT_TRUE(frame->tbImport->isVisible());
}

TEST_F(WorkspaceImport, TenThousandRowsGoIntoTheTableThroughTheResultGrid)
{
    const QString book = dir.filePath(QStringLiteral("people.xlsx"));
    {
        lxw_workbook *wb = workbook_new(QFile::encodeName(book).constData());
        lxw_worksheet *ws = workbook_add_worksheet(wb, "People");
        // Row r holds id r+1, "name r+1" and (r+1)/4. For example, sheet row 9 gives id 10 and
        // score 2.5.
        for (int r = 0; r < 10000; ++r) {
            worksheet_write_number(ws, lxw_row_t(r), 0, r + 1, nullptr);
            worksheet_write_string(ws, lxw_row_t(r), 1,
                                   QStringLiteral("name %1").arg(r + 1).toUtf8().constData(),
                                   nullptr);
            worksheet_write_number(ws, lxw_row_t(r), 2, (r + 1) / 4.0, nullptr);
        }
        ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
    }
    // A row the database refuses shows its message; the next row goes on.
    exec(QStringLiteral("INSERT INTO people VALUES (5, 'already here', 0)"));
    open(QStringLiteral("SELECT id, name, score FROM people"));
    ASSERT_TRUE(frame->mds->active());
    // Import is only offered on a result grid that can write.
    ASSERT_FALSE(frame->mds->readOnly());
    QString failure;
    whenWizardShows([&](Wizard &w) {
        openSheet(w, book, QStringLiteral("People"));
        QTest::mouseClick(w.btnProcess, Qt::LeftButton);
        EXPECT_EQ(w.ProgressBar->value(), 10000);
        // Grid row 5 is sheet row 5, since row 0 is the header. With three sheet columns, Status
        // is column 4.
        failure = cellText(w.gData, 5, 4);
        EXPECT_EQ(cellText(w.gData, 6, 4), QStringLiteral("OK"));
        // The last sheet row is grid row 10000 and went in too.
        EXPECT_EQ(cellText(w.gData, 10000, 4), QStringLiteral("OK"));
    });
    // The import command opens the wizard modally; whenWizardShows drives it from inside.
    frame->tbImport->trigger();
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Failed-"))) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QStringLiteral("UNIQUE"), Qt::CaseInsensitive))
        << failure.toStdString();
    // 9999 imported rows plus the one there before make 10000.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM people")), QStringLiteral("10000"));
    // The sum of 1 to 10000 is 10000 × 10001 / 2 = 50005000. That holds because id 5 is present
    // once, from the earlier insert.
    EXPECT_EQ(value(QStringLiteral("SELECT SUM(id) FROM people")), QStringLiteral("50005000"));
    EXPECT_EQ(value(QStringLiteral("SELECT name FROM people WHERE id = 9999")),
              QStringLiteral("name 9999"));
    // Id 10 came from sheet row 9: 10 / 4 = 2.5.
    EXPECT_EQ(value(QStringLiteral("SELECT score FROM people WHERE id = 10")),
              QStringLiteral("2.5"));
    // The refused row did not overwrite the one already there.
    EXPECT_EQ(value(QStringLiteral("SELECT name FROM people WHERE id = 5")),
              QStringLiteral("already here"));
    // The result grid's dataset holds every row, including the one it showed before the import.
    EXPECT_EQ(frame->mds->recordCount(), 10000);
    // The vertical grid, let go during the run, shows the current row again.
    ASSERT_EQ(frame->VGModel->rowCount(), 3);
    EXPECT_EQ(frame->VGModel->index(0, 0).data().toString(),
              frame->mds->fieldByName(QStringLiteral("id")).asString());
}

// ---- every kind of cell through the wizard into real tables -----------

// A workbook written by libxlsxwriter with a row of every cell kind per
// line: General integers of 13 digits and more, fractions, #,##0.00,
// day-first and month-first dates, date-times, times, Booleans, long
// texts, texts with control characters, empty cells and formulas.
constexpr int kKindColumns = 12;
// Three rows of twelve columns, all written by row in the loop except the typed dates of column
// 11. In order they are: big, fraction, money amount, the same date day-first and month-first,
// date-time, time, Boolean, long text, text with a control character, formula with its cached
// result, and typed date text.
void writeEveryKind(const QString &file)
{
    lxw_workbook *wb = workbook_new(QFile::encodeName(file).constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Kinds");
    // Each format code gets its own format object in the workbook.
    auto format = [&](const char *code) {
        lxw_format *f = workbook_add_format(wb);
        format_set_num_format(f, code);
        return f;
    };
    lxw_format *money = format("#,##0.00"), *dmy = format("dd/mm/yyyy"), *mdy = format("m/d/yyyy"),
               *stamp = format("yyyy-mm-dd hh:mm:ss"), *clock = format("hh:mm:ss");
    // 9007199254740991 is 2^53 − 1, the largest integer a double holds exactly.
    const double big[] = {4006381333931.0, 123456789012.0, 9007199254740991.0};
    // 0.1 + 0.2 is not 0.3 as a double; its shortest round-trip text is 0.30000000000000004.
    const double fraction[] = {1.0 / 3, 2.0 / 7, 0.1 + 0.2};
    // 1e14 / 3 has a fraction beyond the two decimals the money format shows, so the stored value
    // and the shown one differ.
    const double amount[] = {1234567.891, -0.005, 1e14 / 3};
    const lxw_datetime dates[] = {
        {2023, 4, 3, 0, 0, 0}, {2023, 12, 25, 0, 0, 0}, {2024, 2, 29, 0, 0, 0}};
    const lxw_datetime stamps[] = {
        {2023, 4, 3, 10, 20, 30}, {1999, 12, 31, 23, 59, 59}, {2024, 2, 29, 0, 0, 1}};
    // The year, month and day are zero, so only a time of day is written.
    const lxw_datetime times[] = {{0, 0, 0, 10, 10, 10}, {0, 0, 0, 0, 0, 1}, {0, 0, 0, 23, 59, 59}};
    // 3000 é, then " long ", then 3000 z: 6006 characters, each é two bytes in UTF-8.
    const QString longText =
        QString(3000, QChar(0x00E9)) + QStringLiteral(" long ") + QString(3000, QLatin1Char('z'));
    // The literal is split after \x1B because a hex escape goes on through the digits that follow.
    // "\x1Bend" would swallow the e.
    const char *escaped[] = {"ABC\rDEF",
                             "Data\x1B"
                             "end",
                             "tab\there"};
    for (int r = 0; r < 3; ++r) {
        const lxw_row_t row = lxw_row_t(r);
        // The formulas in column 10 refer to these numbers.
        worksheet_write_number(ws, row, 0, big[r], nullptr);
        worksheet_write_number(ws, row, 1, fraction[r], nullptr);
        // The money format shows two decimals, but the full value is what is stored.
        worksheet_write_number(ws, row, 2, amount[r], money);
        lxw_datetime d = dates[r], t = stamps[r], c = times[r];
        // The same day in two formats. The cell holds one serial, and only the format differs.
        worksheet_write_datetime(ws, row, 3, &d, dmy);
        worksheet_write_datetime(ws, row, 4, &d, mdy);
        worksheet_write_datetime(ws, row, 5, &t, stamp);
        worksheet_write_datetime(ws, row, 6, &c, clock);
        // r % 2 gives false, true, false.
        worksheet_write_boolean(ws, row, 7, r % 2, nullptr);
        worksheet_write_string(ws, row, 8, longText.toUtf8().constData(), nullptr);
        // Row 1 has no column 9 cell, between written cells on both sides.
        if (r != 1) // an empty cell in the middle of the row
            worksheet_write_string(ws, row, 9, escaped[r], nullptr);
        // Row r refers to A(r+1), the big number of the same row.
        const std::string formula = "=A" + std::to_string(r + 1) + "*2";
        // The cached result is written with the formula, so a reader that takes stored values, as
        // openpyxl with data_only does, sees big × 2.
        worksheet_write_formula_num(ws, row, 10, formula.c_str(), nullptr, big[r] * 2);
    }
    // A date typed as text, in a cell whose format reads day first.
    worksheet_write_string(ws, 0, 11, "25/12/2023", dmy);
    worksheet_write_string(ws, 1, 11, "03/04/2023", dmy);
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
}

// Runs the system's python with openpyxl or sqlite3 and answers its output.
QString python(const QString &script, const QStringList &args)
{
    // /-c runs the script; `args` become sys.argv[1] onward.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    // A timeout or a nonzero exit is reported with Python's error output and gives an empty
    // answer.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "python: " << p.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// How both sides write a value: integers without a point, floats in their
// shortest round-trip text, Booleans as t and f, dates in ISO; texts of
// kind 'e' with the _xHHHH_ escapes that openpyxl leaves in them decoded by
// its own routine.
const char *const kNormalise = R"(
import datetime
def norm(v, kind):
    if v is None: return ''
    if kind == 'e' and isinstance(v, str):
        from openpyxl.utils.escape import unescape
        return unescape(v)
    if isinstance(v, bool): return 't' if v else 'f'
    if kind == 'd' and isinstance(v, datetime.datetime): return v.date().isoformat()
    if kind == 't' and isinstance(v, datetime.datetime): return v.time().isoformat()
    if isinstance(v, float) and v.is_integer() and abs(v) < 2**53: return str(int(v))
    if isinstance(v, (int, float)): return repr(v)
    if isinstance(v, datetime.datetime): return str(v)
    if isinstance(v, (datetime.date, datetime.time)): return v.isoformat()
    return str(v)
def emit(rows, kinds):
    import sys
    sys.stdout.write('\x1e'.join('\x1f'.join(norm(v, k) for v, k in zip(r, kinds)) for r in rows))
)";

// The sheet as openpyxl reads it, for the columns whose kinds are given
// ('n' number, 'd' date, 't' time, 's' date-time, 'b' Boolean, 'x' text,
// 'e' text with escapes).
QStringList openpyxlRows(const QString &file, const QString &kinds)
{
    // data_only makes openpyxl give each formula's cached result, not its text. Rows are cut to as
    // many columns as `kinds` has.
    const QString script = QString::fromUtf8(kNormalise) + QStringLiteral(R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1], data_only=True)['Kinds']
kinds = sys.argv[2]
emit([r[:len(kinds)] for r in ws.iter_rows(values_only=True)], kinds)
)");
    // emit parts rows by 0x1E and cells by 0x1F, the same separators the server clients are given.
    return python(script, {file, kinds}).split(QChar(0x1E));
}

QStringList sqliteRows(const QString &file, const QString &select, const QString &kinds)
{
    // SQLite hands a BOOLEAN back as 0 or 1. For kind 'b' it becomes a Python bool, so norm writes
    // t or f just as it does for openpyxl's Booleans.
    const QString script = QString::fromUtf8(kNormalise) + QStringLiteral(R"(
import sys, sqlite3
rows = sqlite3.connect(sys.argv[1]).execute(sys.argv[2]).fetchall()
emit([[None if v is None else (v == 1) if k == 'b' else v for v, k in zip(r, sys.argv[3])]
      for r in rows], sys.argv[3])
)");
    return python(script, {file, select, kinds}).split(QChar(0x1E));
}

// Keeps the columns of `rows` whose kind in `kinds` is not '-'.
QStringList onlyColumns(const QStringList &rows, const QString &kinds)
{
    // Columns marked '-' are dropped on both sides before comparing. A row shorter than `kinds`
    // gives empty cells there, not an error.
    QStringList out;
    for (const QString &row : rows) {
        const QStringList cells = row.split(QChar(0x1F));
        QStringList kept;
        for (qsizetype i = 0; i < kinds.size(); ++i)
            if (kinds[i] != QLatin1Char('-'))
                kept << cells.value(i);
        out << kept.join(QChar(0x1F));
    }
    return out;
}

TEST_F(WorkspaceImport, EveryCellKindIsStoredAsTheSheetHoldsIt)
{
    const QString book = dir.filePath(QStringLiteral("kinds.xlsx"));
    writeEveryKind(book);
    // SQLite keeps dates and times as the texts the sheet shows; numbers,
    // Booleans and texts as they are.
    exec(QStringLiteral("CREATE TABLE kinds (big INTEGER, frac REAL, amount REAL, dmy TEXT, "
                        "mdy TEXT, stamp TEXT, tm TEXT, flag BOOLEAN, long TEXT, esc TEXT, "
                        "twice REAL, typed TEXT, n INTEGER PRIMARY KEY)"));
    // SELECT * gives the columns in table order, which matches the sheet's column order; n comes
    // last and gets no cell.
    open(QStringLiteral("SELECT * FROM kinds"));
    ASSERT_FALSE(frame->mds->readOnly());
    QStringList statuses;
    whenWizardShows([&](Wizard &w) {
        openSheet(w, book, QStringLiteral("Kinds"));
        QTest::mouseClick(w.btnProcess, Qt::LeftButton);
        for (int r = 1; r <= 3; ++r)
            statuses << cellText(w.gData, r, kKindColumns + 1);
    });
    frame->tbImport->trigger();
    EXPECT_EQ(statuses, QStringList(3, QStringLiteral("OK")));

    // Eleven kinds for the eleven columns selected: big, frac and amount as numbers, the four date
    // and time columns skipped, then Boolean, long text, escaped text and the formula's number.
    const QString kinds = QStringLiteral("nnn----bxen");
    const QStringList stored =
        sqliteRows(file,
                   QStringLiteral("SELECT big, frac, amount, dmy, mdy, stamp, tm, flag, long, esc, "
                                  "twice FROM kinds ORDER BY n"),
                   kinds);
    const QStringList expected = openpyxlRows(book, kinds);
    // One row per sheet row, in sheet order through the key n.
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(onlyColumns(stored, kinds), onlyColumns(expected, kinds));
    // Row 0's date and time columns as stored: each keeps the text its sheet format shows,
    // day-first 03/04/2023 and month-first 4/3/2023 alike, and the typed 25/12/2023 as typed.
    EXPECT_EQ(value(QStringLiteral("SELECT dmy || ' ' || mdy || ' ' || stamp || ' ' || tm || "
                                   "' ' || typed FROM kinds WHERE big = 4006381333931")),
              QStringLiteral("03/04/2023 4/3/2023 2023-04-03 10:20:30 10:10:10 25/12/2023"));
}

// A server connection of the test services, by the prefix of its values.
void connectService(lv::UniConnection &uc, const char *provider, const QString &prefix)
{
    // Builds each name from the prefix: "PG" gives PG_HOST, PG_PORT and so on.
    auto sv = [&](const char *name) {
        return *lv::test::serviceValue((prefix + QLatin1String(name)).toUtf8().constData());
    };
    uc.setProviderName(QLatin1String(provider));
    uc.setServer(sv("_HOST"));
    uc.setPort(sv("_PORT").toInt());
    uc.setDatabase(sv("_DATABASE"));
    uc.setUsername(sv("_USER"));
    uc.setPassword(sv("_PASSWORD"));
}

// Imports the sheet "Kinds" of `book` through the wizard on the workspace's
// result grid of `table` and answers each row's status.
QStringList importKinds(lv::UniConnection &uc, const QString &table, const QString &book)
{
    QStringList statuses;
    // A frame of its own for each import, destroyed when the function returns.
    TSqlFrm frame;
    frame.resize(1000, 700);
    frame.show();
    frame.OpenResultSet(TSqlFrm::ResultStack::Uni, [&] {
        return uc.openQuery(QStringLiteral("SELECT * FROM %1").arg(table));
    });
    // An EXPECT, not an ASSERT, so a read-only result is reported and the statuses still come
    // back.
    EXPECT_FALSE(frame.mds->readOnly());
    whenWizardShows([&](Wizard &w) {
        openSheet(w, book, QStringLiteral("Kinds"));
        QTest::mouseClick(w.btnProcess, Qt::LeftButton);
        for (int r = 1; r <= 3; ++r)
            statuses << cellText(w.gData, r, kKindColumns + 1);
    });
    // The import command shows the wizard modally and returns once Finish has closed it.
    frame.tbImport->trigger();
    // The result is closed while the frame and the connection both still exist.
    frame.CloseResultSet();
    return statuses;
}

// The typed-in dates of the table, read through our own connection.
QVector<QVariant> typedDates(lv::UniConnection &uc, const QString &table)
{
    // Only rows 0 and 1 have a typed date, so the others are left out by the IS NOT NULL, in sheet
    // order through n.
    auto typed = uc.openQuery(
        QStringLiteral("SELECT typed FROM %1 WHERE typed IS NOT NULL ORDER BY n").arg(table));
    QVector<QVariant> dates;
    // Fetches up to 10 values into `dates`.
    typed->fetch(10, dates);
    return dates;
}

TEST(ImportServer, EveryCellKindGoesIntoPostgresTablesOfMatchingTypes)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("kinds.xlsx"));
    writeEveryKind(book);
    auto sv = [](const char *name) { return *lv::test::serviceValue(name); };
    lv::UniConnection uc;
    connectService(uc, "POSTGRESQL", QStringLiteral("PG"));
    // The process id in the name keeps runs that share the server apart.
    const QString table = QStringLiteral("import_kinds_%1").arg(QCoreApplication::applicationPid());
    uc.execSQL(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
    // Typed columns this time: dmy and mdy are DATE, stamp TIMESTAMP, tm TIME. The same sheet has
    // to land in them as real dates and times.
    uc.execSQL(QStringLiteral("CREATE TABLE %1 (big BIGINT, frac DOUBLE PRECISION, amount DOUBLE "
                              "PRECISION, dmy DATE, mdy DATE, stamp TIMESTAMP, tm TIME, flag "
                              "BOOLEAN, long TEXT, esc TEXT, twice DOUBLE PRECISION, typed DATE, "
                              "n SERIAL PRIMARY KEY)")
                   .arg(table));
    EXPECT_EQ(importKinds(uc, table, book), QStringList(3, QStringLiteral("OK")));

    // Read back with psql, the server's own client.
    QProcess psql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // psql takes the password from its environment.
    env.insert(QStringLiteral("PGPASSWORD"), sv("PG_PASSWORD"));
    env.insert(QStringLiteral("PGSSLMODE"), QStringLiteral("prefer"));
    // DateStyle ISO makes psql print dates as yyyy-mm-dd and date-times as yyyy-mm-dd hh:mm:ss,
    // the same texts norm writes.
    env.insert(QStringLiteral("PGOPTIONS"), QStringLiteral("-c DateStyle=ISO"));
    psql.setProcessEnvironment(env);
    // -X skips the user's start-up file, -A gives unaligned output and -t rows alone. -F and -R
    // set the separators emit uses, so the output compares with openpyxlRows directly.
    psql.start(QStringLiteral("psql"),
               {QStringLiteral("-X"), QStringLiteral("-A"), QStringLiteral("-t"),
                QStringLiteral("-h"), sv("PG_HOST"), QStringLiteral("-p"), sv("PG_PORT"),
                QStringLiteral("-U"), sv("PG_USER"), QStringLiteral("-d"), sv("PG_DATABASE"),
                QStringLiteral("-F"), QString(QChar(0x1F)), QStringLiteral("-R"),
                QString(QChar(0x1E)), QStringLiteral("-c"),
                QStringLiteral("SELECT big, frac, amount, dmy, mdy, stamp, tm, flag, long, esc, "
                               "twice FROM %1 ORDER BY n")
                    .arg(table)});
    ASSERT_TRUE(psql.waitForFinished(30000));
    ASSERT_EQ(psql.exitCode(), 0) << psql.readAllStandardError().toStdString();
    QString out = QString::fromUtf8(psql.readAllStandardOutput());
    // psql ends its output with a line end, which is taken off so the last row splits cleanly.
    if (out.endsWith(QChar(0x1E)) || out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    // Here the date and time columns are compared too: d for the two dates, s for the date-time, t
    // for the time.
    EXPECT_EQ(out.split(QChar(0x1E)), openpyxlRows(book, QStringLiteral("nnnddstbxen")));

    // Read day-first from their format: "25/12/2023" is 25 December and "03/04/2023" is 3 April.
    EXPECT_EQ(typedDates(uc, table), (QVector<QVariant>{QDate(2023, 12, 25), QDate(2023, 4, 3)}));
    uc.execSQL(QStringLiteral("DROP TABLE %1").arg(table));
    uc.close();
}

TEST(ImportServer, EveryCellKindGoesIntoMariaDbTablesOfMatchingTypes)
{
    LV_REQUIRE_SERVICE("MARIADB_PORT");
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("kinds.xlsx"));
    writeEveryKind(book);
    auto sv = [](const char *name) { return *lv::test::serviceValue(name); };
    lv::UniConnection uc;
    connectService(uc, "MYSQL", QStringLiteral("MARIADB"));
    const QString table = QStringLiteral("import_kinds_%1").arg(QCoreApplication::applicationPid());
    uc.execSQL(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
    // `long` is quoted because LONG is a reserved word in MariaDB. utf8mb4 holds every character
    // of the long text.
    uc.execSQL(QStringLiteral("CREATE TABLE %1 (big BIGINT, frac DOUBLE, amount DOUBLE, dmy DATE, "
                              "mdy DATE, stamp DATETIME, tm TIME, flag BOOLEAN, `long` LONGTEXT, "
                              "esc TEXT, twice DOUBLE, typed DATE, "
                              "n INT AUTO_INCREMENT PRIMARY KEY) CHARACTER SET utf8mb4")
                   .arg(table));
    EXPECT_EQ(importKinds(uc, table, book), QStringList(3, QStringLiteral("OK")));

    // Read back with the server's own client, one line a row, raw.
    QStringList columns;
    // CONCAT_WS skips NULL arguments. IFNULL keeps each empty cell as an empty field so the fields
    // do not shift.
    for (const char *c : {"big", "frac", "amount", "dmy", "mdy", "stamp", "tm"})
        columns << QStringLiteral("IFNULL(%1, '')").arg(QLatin1String(c));
    // A MariaDB BOOLEAN comes back as 1 or 0; IF turns it into t or f as norm writes them.
    columns << QStringLiteral("IF(flag, 't', 'f')") << QStringLiteral("`long`")
            << QStringLiteral("IFNULL(esc, '')") << QStringLiteral("twice");
    QProcess client;
    // --raw keeps the carriage return and tab of the escaped texts as they are, instead of the
    // escapes batch mode writes. CHAR(31) is the 0x1F cell separator.
    client.start(
        QStringLiteral("mariadb"),
        {QStringLiteral("--batch"), QStringLiteral("--raw"), QStringLiteral("--skip-column-names"),
         QStringLiteral("--default-character-set=utf8mb4"), QStringLiteral("-h"),
         sv("MARIADB_HOST"), QStringLiteral("-P"), sv("MARIADB_PORT"), QStringLiteral("-u"),
         sv("MARIADB_USER"), QStringLiteral("-p") + sv("MARIADB_PASSWORD"), sv("MARIADB_DATABASE"),
         QStringLiteral("-e"),
         QStringLiteral("SELECT CONCAT_WS(CHAR(31), %1) FROM %2 ORDER BY n")
             .arg(columns.join(QStringLiteral(", ")), table)});
    ASSERT_TRUE(client.waitForFinished(30000));
    ASSERT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    QString out = QString::fromUtf8(client.readAllStandardOutput());
    // The client ends each row with a line end. Without the last one, splitting gives exactly one
    // entry per row.
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    const QStringList stored = out.split(QLatin1Char('\n'));
    const QString kinds = QStringLiteral("nnnddstbxen");
    const QStringList expected = openpyxlRows(book, kinds);
    // One row per sheet row on both sides before the cells are compared.
    ASSERT_EQ(stored.size(), expected.size());
    for (qsizetype r = 0; r < stored.size(); ++r) {
        const QStringList got = stored[r].split(QChar(0x1F));
        const QStringList want = expected[r].split(QChar(0x1F));
        ASSERT_EQ(got.size(), want.size()) << r;
        for (qsizetype c = 0; c < got.size(); ++c) {
            // The client writes doubles in a text of its own: compared as numbers.
            if (kinds[c] == QLatin1Char('n'))
                EXPECT_EQ(got[c].toDouble(), want[c].toDouble()) << r << "," << c;
            else
                EXPECT_EQ(got[c], want[c]) << r << "," << c;
        }
    }
    // The same day-first reading as on PostgreSQL.
    EXPECT_EQ(typedDates(uc, table), (QVector<QVariant>{QDate(2023, 12, 25), QDate(2023, 4, 3)}));
    uc.execSQL(QStringLiteral("DROP TABLE %1").arg(table));
    uc.close();
}

// ---- typed columns of every stack -----------------------------------------

// One case a row, for the columns d (date), b (64-bit integer), tm (time),
// st (date and time) and f (double); the table's own key comes last.
constexpr int kTypedRows = 7;
// Seven rows, one case each, in the columns d, b, tm, st and f. Rows 0 and 1 fill several columns
// and are meant to go in. Rows 2 to 6 each put one value into a column that cannot take it, except
// row 5, which only a time column holding 36 hours takes.
void writeTypedCases(const QString &file)
{
    lxw_workbook *wb = workbook_new(QFile::encodeName(file).constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Kinds");
    auto format = [&](const char *code) {
        lxw_format *f = workbook_add_format(wb);
        format_set_num_format(f, code);
        return f;
    };
    lxw_format *dmy = format("dd/mm/yyyy"), *mdy = format("m/d/yyyy"), *clock = format("hh:mm:ss"),
               *span = format("[h]:mm:ss"), *stamp = format("yyyy-mm-dd hh:mm:ss");
    // day and when are the same day, once without and once with a time of day.
    lxw_datetime day{2023, 4, 3, 0, 0, 0}, when{2023, 4, 3, 10, 20, 30};
    // 0: the same day shown day first, a time of day, a moment, minus zero
    worksheet_write_datetime(ws, 0, 0, &day, dmy);
    worksheet_write_number(ws, 0, 1, 42, nullptr);
    // 0.5 of a day with a clock format: 12:00:00.
    worksheet_write_number(ws, 0, 2, 0.5, clock);
    worksheet_write_datetime(ws, 0, 3, &when, stamp);
    // Minus zero, to see whether the f column keeps its sign.
    worksheet_write_number(ws, 0, 4, -0.0, nullptr);
    // 1: month first; a General fraction of a day is a time too
    worksheet_write_datetime(ws, 1, 0, &day, mdy);
    worksheet_write_number(ws, 1, 1, 7, nullptr);
    // 0.25 of a day in General still goes into the time column: 06:00:00.
    worksheet_write_number(ws, 1, 2, 0.25, nullptr);
    // 2 to 4: texts and fractions no date or whole number column takes
    worksheet_write_string(ws, 2, 0, "abc", nullptr);
    // A fraction has no whole-number form for the BIGINT column.
    worksheet_write_number(ws, 3, 1, 1234.5, nullptr);
    worksheet_write_string(ws, 4, 1, "12.5%", nullptr);
    // 5: a span of a day and a half; 6: a General number of days
    worksheet_write_number(ws, 5, 2, 1.5, span);
    // 1234.5 days in General is far past any time of day and is refused for the time column.
    worksheet_write_number(ws, 6, 2, 1234.5, nullptr);
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
}

// The statuses every stack gives rows 0 to 4 and 6; row 5 goes into a time
// column only where the column holds 36 hours. Messages name the column as
// the server does (Firebird in capitals).
QStringList typedStatuses(bool holdsSpans, const QString &column = QStringLiteral("tm"))
{
    const QString failed = QStringLiteral("Failed-");
    // Seven statuses in sheet-row order. Rows 5 and 6 quote the cell the way the column would take
    // it, 36:00:00, or as it stands, 1234.5.
    return {QStringLiteral("OK"),
            QStringLiteral("OK"),
            failed + QStringLiteral("'abc' is not a valid date"),
            failed + QStringLiteral("'1234.5' is not a valid integer value"),
            failed + QStringLiteral("'12.5%' is not a valid integer value"),
            holdsSpans
                ? QStringLiteral("OK")
                : failed + QStringLiteral("'36:00:00' is out of range for the field ") + column,
            failed + QStringLiteral("'1234.5' is out of range for the field ") + column};
}

// Imports sheet "Kinds" into `table` through the result grid; answers the
// status of each of `rows` rows.
QStringList importRows(lv::UniConnection &uc, const QString &table, const QString &book, int rows)
{
    QStringList statuses;
    TSqlFrm frame;
    frame.resize(1000, 700);
    frame.show();
    frame.OpenResultSet(TSqlFrm::ResultStack::Uni, [&] {
        return uc.openQuery(QStringLiteral("SELECT * FROM %1").arg(table));
    });
    EXPECT_FALSE(frame.mds->readOnly());
    whenWizardShows([&](Wizard &w) {
        openSheet(w, book, QStringLiteral("Kinds"));
        QTest::mouseClick(w.btnProcess, Qt::LeftButton);
        // Grid row r is sheet row r − 1, since row 0 is the header.
        for (int r = 1; r <= rows; ++r)
            statuses << cellText(w.gData, r, w.gData->columnCount() - 1);
    });
    frame.tbImport->trigger();
    frame.CloseResultSet();
    return statuses;
}

// Runs a server's own client; answers its output without the last line end.
QString clientOutput(const QString &program, const QStringList &args,
                     const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << ": " << p.readAllStandardError().toStdString();
        return {};
    }
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

TEST_F(WorkspaceImport, SqliteDateTimeAndBigintColumnsTakeWhatOtherStacksTake)
{
    const QString book = dir.filePath(QStringLiteral("typed.xlsx"));
    writeTypedCases(book);
    exec(QStringLiteral("CREATE TABLE typed (d DATE, b BIGINT, tm TIME, st DATETIME, f REAL, "
                        "n INTEGER PRIMARY KEY)"));
    // SQLite's TIME column does not take the 36-hour span, so all seven statuses match the other
    // stacks that refuse it.
    EXPECT_EQ(importRows(uc, QStringLiteral("typed"), book, kTypedRows), typedStatuses(false));
    // Read back with sqlite3; typeof shows that nothing went in as a number
    // where a date belongs, or as text where a number does. SQLite keeps no
    // negative zero in a REAL column.
    EXPECT_EQ(clientOutput(QStringLiteral("sqlite3"),
                           {file, QStringLiteral("SELECT d, typeof(d), b, typeof(b), tm, st, f "
                                                 "FROM typed ORDER BY n")}),
              QStringLiteral("2023-04-03|text|42|integer|12:00:00|2023-04-03 10:20:30|0.0\n"
                             "2023-04-03|text|7|integer|06:00:00||"));
}

// The same sheet into a server's table; answers the rows its client shows.
void importTypedIntoServer(lv::UniConnection &uc, const QString &table, const QString &ddl,
                           bool holdsSpans)
{
    // Each call writes its own workbook in a folder of its own. The table is dropped if present
    // and then made from `ddl`, whose %1 is the table name.
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("typed.xlsx"));
    writeTypedCases(book);
    uc.execSQL(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
    uc.execSQL(ddl.arg(table));
    EXPECT_EQ(importRows(uc, table, book, kTypedRows), typedStatuses(holdsSpans));
}

// PostgreSQL's TIME cannot hold 36 hours, so it gets the statuses with the span refused.
TEST(ImportServer, PostgresTimeColumnsTakeSerialsAndRefuseSpansBeyondADay)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    auto sv = [](const char *name) { return *lv::test::serviceValue(name); };
    lv::UniConnection uc;
    connectService(uc, "POSTGRESQL", QStringLiteral("PG"));
    const QString table = QStringLiteral("import_typed_%1").arg(QCoreApplication::applicationPid());
    importTypedIntoServer(uc, table,
                          QStringLiteral("CREATE TABLE %1 (d DATE, b BIGINT, tm TIME, st "
                                         "TIMESTAMP, f DOUBLE PRECISION, n SERIAL PRIMARY KEY)"),
                          false);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), sv("PG_PASSWORD"));
    env.insert(QStringLiteral("PGSSLMODE"), QStringLiteral("prefer"));
    env.insert(QStringLiteral("PGOPTIONS"), QStringLiteral("-c DateStyle=ISO"));
    // -0 in row 0: the double precision column kept the sign of minus zero.
    EXPECT_EQ(clientOutput(QStringLiteral("psql"),
                           {QStringLiteral("-X"), QStringLiteral("-A"), QStringLiteral("-t"),
                            QStringLiteral("-h"), sv("PG_HOST"), QStringLiteral("-p"),
                            sv("PG_PORT"), QStringLiteral("-U"), sv("PG_USER"),
                            QStringLiteral("-d"), sv("PG_DATABASE"), QStringLiteral("-c"),
                            QStringLiteral("SELECT d, b, tm, st, f FROM %1 ORDER BY n").arg(table)},
                           env),
              QStringLiteral("2023-04-03|42|12:00:00|2023-04-03 10:20:30|-0\n"
                             "2023-04-03|7|06:00:00||"));
    uc.execSQL(QStringLiteral("DROP TABLE %1").arg(table));
    uc.close();
}

// MariaDB's TIME holds spans past a day, so row 5 is stored and the client shows three rows.
TEST(ImportServer, MariaDbTimeColumnsTakeSerialsAndSpansUpToTheirLimit)
{
    LV_REQUIRE_SERVICE("MARIADB_PORT");
    auto sv = [](const char *name) { return *lv::test::serviceValue(name); };
    lv::UniConnection uc;
    connectService(uc, "MYSQL", QStringLiteral("MARIADB"));
    const QString table = QStringLiteral("import_typed_%1").arg(QCoreApplication::applicationPid());
    importTypedIntoServer(uc, table,
                          QStringLiteral("CREATE TABLE %1 (d DATE, b BIGINT, tm TIME, st DATETIME, "
                                         "f DOUBLE, n INT AUTO_INCREMENT PRIMARY KEY)"),
                          true);
    // Compared as std::string so a mismatch prints both texts in full.
    EXPECT_EQ(clientOutput(QStringLiteral("mariadb"),
                           {QStringLiteral("--batch"), QStringLiteral("--raw"),
                            QStringLiteral("--skip-column-names"), QStringLiteral("-h"),
                            sv("MARIADB_HOST"), QStringLiteral("-P"), sv("MARIADB_PORT"),
                            QStringLiteral("-u"), sv("MARIADB_USER"),
                            QStringLiteral("-p") + sv("MARIADB_PASSWORD"), sv("MARIADB_DATABASE"),
                            QStringLiteral("-e"),
                            QStringLiteral("SELECT CONCAT_WS('|', IFNULL(d, ''), IFNULL(b, ''), "
                                           "IFNULL(tm, ''), IFNULL(st, ''), IFNULL(f, '')) FROM %1 "
                                           "ORDER BY n")
                                .arg(table)})
                  .toStdString(),
              // MariaDB keeps no negative zero.
              "2023-04-03|42|12:00:00|2023-04-03 10:20:30|0\n"
              "2023-04-03|7|06:00:00||\n"
              "||36:00:00||");
    uc.execSQL(QStringLiteral("DROP TABLE %1").arg(table));
    uc.close();
}

// Two imports into `table` on one connection, whose inserts keep their
// prepared statements from row to row: the first with a row the key refuses
// between two good ones; then the table is dropped and made anew with its
// columns the other way round, and the second goes into that. `read` answers
// the rows "id|name" by id as the server's own client shows them.
void importAcrossARemadeTable(lv::UniConnection &uc, const QString &table,
                              const std::function<QString()> &read)
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.xlsx"));
    const QString second = dir.filePath(QStringLiteral("second.xlsx"));
    writeXlsx(first,
              {{"Kinds", {{num(1), txt("one")}, {num(1), txt("again")}, {num(2), txt("two")}}}});
    writeXlsx(second, {{"Kinds", {{txt("three"), num(3)}, {txt("four"), num(4)}}}});
    uc.execSQL(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
    uc.execSQL(
        QStringLiteral("CREATE TABLE %1 (id INTEGER PRIMARY KEY, name VARCHAR(20))").arg(table));
    // The same connection serves both imports, so kept statements from the first are still there
    // when the second runs.
    const QStringList statuses = importRows(uc, table, first, 3);
    ASSERT_EQ(statuses.size(), 3);
    EXPECT_EQ(statuses[0], QStringLiteral("OK"));
    EXPECT_TRUE(statuses[1].startsWith(QStringLiteral("Failed-"))) << statuses[1].toStdString();
    EXPECT_EQ(statuses[2], QStringLiteral("OK"));
    // The row refused for its duplicate key left the rows on each side of it in place.
    EXPECT_EQ(read(), QStringLiteral("1|one\n2|two"));
    // The statements kept hold no lock on the table, and go by its new shape.
    uc.execSQL(QStringLiteral("DROP TABLE %1").arg(table));
    uc.execSQL(
        QStringLiteral("CREATE TABLE %1 (name VARCHAR(20), id INTEGER PRIMARY KEY)").arg(table));
    EXPECT_EQ(importRows(uc, table, second, 2), QStringList({"OK", "OK"}));
    // Read as id|name whatever the column order, so the same expected text works for both shapes.
    EXPECT_EQ(read(), QStringLiteral("3|three\n4|four"));
    uc.execSQL(QStringLiteral("DROP TABLE %1").arg(table));
}

TEST_F(WorkspaceImport, KeptInsertsFollowATableDroppedAndMadeAnew)
{
    // sqlite3 prints "id|name" lines by default, the shape `read` must give.
    importAcrossARemadeTable(uc, QStringLiteral("kept"), [&] {
        return clientOutput(QStringLiteral("sqlite3"),
                            {file, QStringLiteral("SELECT id, name FROM kept ORDER BY id")});
    });
}

TEST(ImportServer, KeptInsertsFollowATableDroppedAndMadeAnew)
{
    // Missing values come back as empty strings, so each server runs only when its port is known.
    auto sv = [](const char *name) { return lv::test::serviceValue(name).value_or(QString()); };
    const QString table = QStringLiteral("import_kept_%1").arg(QCoreApplication::applicationPid());
    const QString select = QStringLiteral("SELECT id, name FROM %1 ORDER BY id").arg(table);
    // PostgreSQL first, with its password passed through the environment.
    if (!sv("PG_PORT").isEmpty()) {
        lv::UniConnection uc;
        connectService(uc, "POSTGRESQL", QStringLiteral("PG"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PGPASSWORD"), sv("PG_PASSWORD"));
        importAcrossARemadeTable(uc, table, [&] {
            return clientOutput(QStringLiteral("psql"),
                                {QStringLiteral("-XAt"), QStringLiteral("-h"), sv("PG_HOST"),
                                 QStringLiteral("-p"), sv("PG_PORT"), QStringLiteral("-U"),
                                 sv("PG_USER"), QStringLiteral("-d"), sv("PG_DATABASE"),
                                 QStringLiteral("-c"), select},
                                env);
        });
    }
    // MariaDB next, on a connection of its own. CONCAT gives the same id|name shape.
    if (!sv("MARIADB_PORT").isEmpty()) {
        lv::UniConnection uc;
        connectService(uc, "MYSQL", QStringLiteral("MARIADB"));
        importAcrossARemadeTable(uc, table, [&] {
            return clientOutput(
                QStringLiteral("mariadb"),
                {QStringLiteral("--batch"), QStringLiteral("--skip-column-names"),
                 QStringLiteral("-h"), sv("MARIADB_HOST"), QStringLiteral("-P"), sv("MARIADB_PORT"),
                 QStringLiteral("-u"), sv("MARIADB_USER"),
                 QStringLiteral("-p") + sv("MARIADB_PASSWORD"), sv("MARIADB_DATABASE"),
                 QStringLiteral("-e"),
                 QStringLiteral("SELECT CONCAT(id, '|', name) FROM %1 ORDER BY id").arg(table)});
        });
    }
    // Skipped only when neither server was there. Otherwise the runs above already counted.
    if (sv("PG_PORT").isEmpty() && sv("MARIADB_PORT").isEmpty())
        GTEST_SKIP() << "no PostgreSQL or MariaDB test service";
}

TEST(ImportServer, FirebirdTimeColumnsTakeSerialsAndRefuseSpansBeyondADay)
{
    LV_REQUIRE_SERVICE("FIREBIRD_PORT");
    auto sv = [](const char *name) { return *lv::test::serviceValue(name); };
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("typed.xlsx"));
    writeTypedCases(book);
    lv::UniConnection uc;
    connectService(uc, "INTERBASE", QStringLiteral("FIREBIRD"));
    // Firebird knows no IF EXISTS: the name is new to it.
    const QString table = QStringLiteral("IMPORT_TYPED_%1").arg(QCoreApplication::applicationPid());
    uc.execSQL(QStringLiteral("CREATE TABLE %1 (d DATE, b BIGINT, tm TIME, st TIMESTAMP, f DOUBLE "
                              "PRECISION, n INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY)")
                   .arg(table));
    // Firebird reports column names in capitals, so the messages name TM.
    EXPECT_EQ(importRows(uc, table, book, kTypedRows), typedStatuses(false, QStringLiteral("TM")));
    // The connection is closed before isql reads the rows and drops the table.
    uc.close();
    // Read back with isql-fb, the server's own client.
    QProcess isql;
    isql.start(QStringLiteral("isql-fb"),
               {QStringLiteral("-q"), QStringLiteral("-user"), sv("FIREBIRD_USER"),
                QStringLiteral("-password"), sv("FIREBIRD_PASSWORD"), sv("FIREBIRD_DSN")});
    ASSERT_TRUE(isql.waitForStarted());
    // The select, the drop and its commit go in one script on isql's input. Closing the write
    // channel ends the script.
    isql.write(QStringLiteral("SET HEADING OFF; SELECT d, b, tm FROM %1 ORDER BY n; DROP TABLE %1; "
                              "COMMIT;\n")
                   .arg(table)
                   .toUtf8());
    isql.closeWriteChannel();
    ASSERT_TRUE(isql.waitForFinished(30000));
    // Whitespace is collapsed, so the two rows read as one line. Firebird shows times with four
    // decimal places: 12:00:00.0000 and 06:00:00.0000.
    EXPECT_EQ(QString::fromUtf8(isql.readAllStandardOutput()).simplified().toStdString(),
              "2023-04-03 42 12:00:00.0000 2023-04-03 7 06:00:00.0000");
}

} // namespace
