// The workspace's result table, grids, editor and toggles, with real widgets
// over a real SQLite file opened through the universal connection.
#include <gtest/gtest.h>

#include "DMToolsUn.h"
#include "MUn.h"
#include "SqlUn.h"
#include "StatusMessage.h"
#include "TestSupport.h"
#include "VelTools.h"
#include "ado/AdoConnection.h"
#include "gui/DataSource.h"
#include "gui/FilterHeader.h"
#include "gui/Prompt.h"
#include "gui/RecordViewModel.h"
#include "settings/IniStorage.h"
#include "uni/UniConnection.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSpinBox>
#include <QSplitter>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <Qsci/qsciscintilla.h>
#include <memory>

namespace {

// Collects the status texts a tab posts, as the main window receives them.
class StatusSink : public QObject {
public:
    // Status texts in the order the tab posted them; the tests read them only after delivering
    // posted events to this object.
    QStringList texts;
    // Status events are stored and reported as handled; every other event goes on to QObject so
    // the object behaves normally otherwise.
    bool event(QEvent *e) override
    {
        if (e->type() == lv::StatusMessageEvent::type()) {
            texts << static_cast<lv::StatusMessageEvent *>(e)->text();
            return true;
        }
        return QObject::event(e);
    }
};

// Each test gets a fresh SQLite file with two tables: items, whose integer primary key lets an
// edited row be found by id, and twins, which has no key and holds two identical rows. The
// connection is only configured here; each open() runs its query through it.
class WorkspaceResults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        file = m_dir.filePath(QStringLiteral("data.sqlite"));
        // The DEFAULT on note is what the insert tests expect to see filled in after posting, and
        // the two ('same', 1) rows are what makes an edit or delete of either one ambiguous.
        exec({QStringLiteral("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, "
                             "note TEXT DEFAULT 'fresh', price REAL)"),
              QStringLiteral("INSERT INTO items (id, name, note, price) VALUES "
                             "(1, 'apple', 'a', 1.5), (2, 'pear', 'b', 2.25), "
                             "(3, 'plum', 'c', 0.1)"),
              QStringLiteral("CREATE TABLE twins (name TEXT, qty INTEGER)"),
              QStringLiteral("INSERT INTO twins VALUES ('same', 1), ('same', 1), ('other', 2)")});
        uc.setProviderName(QStringLiteral("SQLITE"));
        uc.setDatabase(file);
        frame = std::make_unique<TSqlFrm>();
        // Status texts the tab posts go to the sink instead of a main window.
        frame->MHandle = &sink;
        frame->resize(1000, 700);
    }

    void TearDown() override
    {
        // The frame, with any result it holds, is destroyed before the connection it read through
        // is closed.
        frame.reset();
        uc.close();
    }

    // Writes through a separate, named Qt connection. The inner scope ends the database handle and
    // the query before removeDatabase, which Qt expects to be called only when no handle to that
    // connection is left. A failing statement stops the rest of the list.
    void exec(const QStringList &statements)
    {
        const QString name = QStringLiteral("results-test-setup");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            for (const QString &sql : statements)
                ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        }
        QSqlDatabase::removeDatabase(name);
    }

    // Reads the first column of every row as text through its own Qt connection. Errors are not
    // checked, so a failed open or query gives an empty list, which then fails the comparison it
    // feeds.
    QStringList column(const QString &sql)
    {
        QStringList out;
        const QString name = QStringLiteral("results-test-read");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file);
            db.open();
            QSqlQuery q(db);
            q.exec(sql);
            while (q.next())
                out << q.value(0).toString();
        }
        QSqlDatabase::removeDatabase(name);
        return out;
    }

    // OpenResultSet is handed a factory rather than a result, and the query text is captured by
    // value because the factory outlives this call.
    void open(const QString &sql)
    {
        frame->OpenResultSet(TSqlFrm::ResultStack::Uni, [this, sql] { return uc.openQuery(sql); });
    }

    // Asked for again at each use rather than kept, so the checks always read whatever model the
    // grid holds after the latest open.
    QAbstractItemModel *grid() const { return frame->DBGridEh1->model(); }

    QList<lv::PromptRequest> prompts;
    lv::ScopedPromptHandler handler{[this](const lv::PromptRequest &r) {
        prompts.append(r);
        return lv::PromptAnswer{QMessageBox::Ok, {}, false};
    }};
    QString file;
    lv::UniConnection uc;
    StatusSink sink;
    std::unique_ptr<TSqlFrm> frame;

private:
    QTemporaryDir m_dir;
};

TEST_F(WorkspaceResults, TogglesStartAsTheFormHasThemAndShowOrHideTheirPanels)
{
    // The frame must be shown, since isVisible() is false for any widget whose window is hidden.
    frame->show();
    EXPECT_TRUE(frame->tbShowVG->isChecked());
    EXPECT_TRUE(frame->tbShowSql->isChecked());
    EXPECT_TRUE(frame->tbShowConnections->isChecked());
    EXPECT_TRUE(frame->tbShowLog->isChecked());
    for (QToolButton *b :
         {frame->tbReadOnly, frame->tbOptimizeWidth, frame->tbShowGroupping, frame->tbIncS,
          frame->tbEnableMRU, frame->tbAutoComplete, frame->tbLoadAll, frame->cbAutoClearLog})
        EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
    EXPECT_EQ(frame->scp->editor(), nullptr);
    EXPECT_FALSE(frame->SearchPanel->isVisible());

    // A toggle and the widgets that must be visible exactly while it is down.
    struct Case {
        QToolButton *button;
        QList<QWidget *> shownWhileDown;
    };
    const Case cases[] = {
        {frame->tbShowVG, {frame->VG}},
        {frame->tbShowSql, {frame->SqlPanel, frame->tbSql}},
        {frame->tbShowConnections, {frame->Panel1}},
        {frame->tbShowLog, {frame->LogPanel}},
        {frame->tbIncS, {frame->SearchPanel}},
    };
    for (const Case &c : cases) {
        const bool down = c.button->isChecked();
        // Two clicks per button: the first must invert the starting state and the second restore
        // it, and after each the panels must match the button.
        for (int flip = 0; flip < 2; ++flip) {
            c.button->click();
            const bool nowDown = c.button->isChecked();
            EXPECT_EQ(nowDown, flip == 0 ? !down : down);
            for (QWidget *w : c.shownWhileDown)
                EXPECT_EQ(w->isVisible(), nowDown)
                    << c.button->objectName().toStdString() << " " << w->objectName().toStdString();
        }
    }

    // Completion is attached only while its button is down.
    frame->tbAutoComplete->click();
    EXPECT_EQ(frame->scp->editor(), frame->se);
    frame->tbAutoComplete->click();
    EXPECT_EQ(frame->scp->editor(), nullptr);

    // The caption's close button hides the connection panel and releases
    // "Connect...".
    frame->sbHideConnections->click();
    EXPECT_FALSE(frame->Panel1->isVisible());
    EXPECT_FALSE(frame->tbShowConnections->isChecked());
    // Clicking the log's caption closes the log the same way.
    emit frame->LogPanel->CloseClicked();
    EXPECT_FALSE(frame->tbShowLog->isChecked());
    EXPECT_FALSE(frame->LogPanel->isVisible());
}

TEST_F(WorkspaceResults, RecordsToFetchIsHiddenUnderLoadAll)
{
    frame->show();
    // A widget placed in a tool bar is shown or hidden through its action, so the action's
    // visibility is read when one is found and the widget's own otherwise.
    auto recordsShown = [&] {
        for (QAction *a : frame->tbSql->actions())
            if (frame->tbSql->widgetForAction(a) == frame->seRecords)
                return a->isVisible();
        return frame->seRecords->isVisible();
    };
    EXPECT_TRUE(recordsShown());
    frame->tbLoadAll->click();
    EXPECT_FALSE(recordsShown());
    frame->tbLoadAll->click();
    EXPECT_TRUE(recordsShown());
}

TEST_F(WorkspaceResults, LoadAllReadsEveryRowBeforeTheRunEnds)
{
    // More rows than one block of the universal stack (65,535).
    const QString sql = QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                                       "FROM c WHERE x < 70000) SELECT x, 'row ' || x FROM c");
    // Load-all is switched on before the open, so the run itself must read to the end.
    frame->tbLoadAll->click();
    open(sql);
    // Nothing left to fetch and exactly 70,000 rows: the last one, index 69999, holds "row 70000".
    EXPECT_FALSE(grid()->canFetchMore(QModelIndex()));
    ASSERT_EQ(grid()->rowCount(), 70000);
    EXPECT_EQ(grid()->index(69999, 1).data().toString(), QStringLiteral("row 70000"));
    // Without it, the grid reads on as it scrolls.
    frame->tbLoadAll->click();
    open(sql);
    EXPECT_TRUE(grid()->canFetchMore(QModelIndex()));
    EXPECT_LT(grid()->rowCount(), 70000);
}

TEST_F(WorkspaceResults, SelectedCellsAreCopiedAsTabSeparatedLines)
{
    open(QStringLiteral("SELECT id, name FROM items ORDER BY id"));
    // The selection spans two rows by two columns; the clipboard gets one line per row with tabs
    // between cells and no newline at the end.
    frame->DBGridEh1->selectionModel()->select(
        QItemSelection(grid()->index(0, 0), grid()->index(1, 1)), QItemSelectionModel::Select);
    frame->CopyCells1->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("1\tapple\n2\tpear"));
}

TEST_F(WorkspaceResults, AnEditedCellIsWrittenBackToTheTable)
{
    open(QStringLiteral("SELECT * FROM items ORDER BY id"));
    ASSERT_EQ(grid()->rowCount(), 3);
    EXPECT_FALSE(frame->mds->readOnly());
    // Columns are found through the data set's field index rather than fixed numbers, so the check
    // does not depend on the column order.
    const int name = frame->mds->fieldIndex(QStringLiteral("name"));
    // Row 1 is pear under ORDER BY id; PostResultRow writes it back, and the fresh read below
    // shows only that row changed.
    ASSERT_TRUE(grid()->setData(grid()->index(1, name), QStringLiteral("quince")));
    ASSERT_TRUE(frame->PostResultRow());
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM items ORDER BY id")),
              (QStringList{"apple", "quince", "plum"}));
    // A float that does not compare exactly is no obstacle with a key.
    const int price = frame->mds->fieldIndex(QStringLiteral("price"));
    // Row 2 is plum, id 3; the update is matched by id, so how the old price of 0.1 is stored does
    // not matter.
    ASSERT_TRUE(grid()->setData(grid()->index(2, price), 0.3));
    ASSERT_TRUE(frame->PostResultRow());
    EXPECT_EQ(column(QStringLiteral("SELECT price FROM items WHERE id = 3")), QStringList{"0.3"});
    EXPECT_TRUE(prompts.isEmpty());
}

TEST_F(WorkspaceResults, AnEditOfOneOfTwoIdenticalRowsIsRefusedWithNothingChanged)
{
    // Without a key the row can only be matched by its values, and rows 0 and 1 both read ('same',
    // 1).
    open(QStringLiteral("SELECT * FROM twins"));
    ASSERT_EQ(grid()->rowCount(), 3);
    // Column 1 is qty; the change from 1 to 5 stays in the row and is refused on posting.
    ASSERT_TRUE(grid()->setData(grid()->index(1, 1), 5));
    EXPECT_FALSE(frame->PostResultRow());
    EXPECT_EQ(column(QStringLiteral("SELECT qty FROM twins ORDER BY rowid")),
              (QStringList{"1", "1", "2"}));
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_TRUE(prompts[0].text.contains(QStringLiteral("2 rows")))
        << prompts[0].text.toStdString();
    // The status event is posted, so it reaches the sink only once posted events are delivered
    // here.
    QCoreApplication::sendPostedEvents(&sink);
    // The status line says why, in the prompt's first line.
    EXPECT_TRUE(sink.texts.contains(QStringLiteral("Error: ") +
                                    prompts[0].text.section(u'\n', 0, 0).trimmed()))
        << sink.texts.join(" | ").toStdString();
    // The row waits in edit state; Escape in the grid drops the change.
    EXPECT_TRUE(frame->mds->inEditMode());
    QTest::keyClick(frame->DBGridEh1, Qt::Key_Escape);
    EXPECT_FALSE(frame->mds->inEditMode());
    EXPECT_EQ(grid()->index(1, 1).data().toInt(), 1);

    // Deleting one of them is refused the same way.
    frame->mds->setRecNo(1);
    EXPECT_THROW(frame->mds->deleteRecord(), lv::DataSetError);
    EXPECT_EQ(column(QStringLiteral("SELECT COUNT(*) FROM twins")), QStringList{"3"});
}

TEST_F(WorkspaceResults, ReadOnlyBlocksEditsAndHidesTheEditingItems)
{
    open(QStringLiteral("SELECT * FROM items"));
    // Read-only is switched on after the open, so it must reach a result that is already showing.
    frame->tbReadOnly->click();
    EXPECT_TRUE(frame->mds->readOnly());
    EXPECT_FALSE(frame->Add1->isVisible());
    EXPECT_FALSE(frame->tbPost->isVisible());
    EXPECT_EQ(frame->DBGridEh1->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(frame->VG->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Blocked at the model as well as the views, so a setData from code is refused too.
    EXPECT_FALSE(grid()->flags(grid()->index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(grid()->setData(grid()->index(0, 1), QStringLiteral("x")));
    EXPECT_FALSE(frame->VGModel->setData(frame->VGModel->index(1, 0), QStringLiteral("x")));
    // Triggering the hidden insert action must add no row: the count stays at 3.
    frame->Add1->trigger();
    EXPECT_EQ(frame->mds->recordCount(), 3);
    // A new result keeps the state of the button.
    open(QStringLiteral("SELECT * FROM items"));
    EXPECT_TRUE(frame->mds->readOnly());

    frame->tbReadOnly->click();
    EXPECT_FALSE(frame->mds->readOnly());
    EXPECT_TRUE(frame->Add1->isVisible());
    EXPECT_TRUE(grid()->setData(grid()->index(0, 1), QStringLiteral("x")));
}

TEST_F(WorkspaceResults, AResultOfNoSingleTableStaysReadOnly)
{
    // Columns from two tables give no single table to write a row back to, so the result is
    // read-only without the button.
    open(QStringLiteral("SELECT i.name, t.qty FROM items i JOIN twins t ON t.qty = i.id"));
    EXPECT_TRUE(frame->mds->readOnly());
    EXPECT_FALSE(grid()->flags(grid()->index(0, 0)) & Qt::ItemIsEditable);
}

TEST_F(WorkspaceResults, APostedInsertKeepsItsPositionAndShowsWhatTheServerFilledIn)
{
    open(QStringLiteral("SELECT * FROM items ORDER BY id"));
    // Record number 2 is pear; the new row takes that place, and the row that was there moves down
    // one.
    frame->mds->setRecNo(2);
    frame->Add1->trigger();
    ASSERT_EQ(frame->mds->state(), lv::DataSet::State::Insert);
    EXPECT_EQ(frame->mds->recNo(), 2);
    frame->mds->fieldByName(QStringLiteral("name")).setValue(QStringLiteral("fig"));
    // Posting keeps the new row at record number 2 and loads back what the table filled in: id 4,
    // one past the highest id, and note from the column's DEFAULT. Grid row 1, column 2 is that
    // same row's note.
    ASSERT_TRUE(frame->PostResultRow());
    EXPECT_EQ(frame->mds->recNo(), 2);
    EXPECT_EQ(frame->mds->recordCount(), 4);
    EXPECT_EQ(frame->mds->fieldByName(QStringLiteral("name")).asString(), QStringLiteral("fig"));
    EXPECT_EQ(frame->mds->fieldByName(QStringLiteral("id")).asInteger(), 4);
    EXPECT_EQ(frame->mds->fieldByName(QStringLiteral("note")).asString(), QStringLiteral("fresh"));
    EXPECT_EQ(grid()->index(1, 2).data().toString(), QStringLiteral("fresh"));
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM items WHERE id = 4")), QStringList{"fig"});
}

TEST_F(WorkspaceResults, TheVerticalGridFollowsTheCurrentRow)
{
    open(QStringLiteral("SELECT id, name FROM items ORDER BY id"));
    // The vertical grid has one row per field of the current record: id at 0, name at 1.
    lv::RecordViewModel *vg = frame->VGModel;
    ASSERT_EQ(frame->VG->model(), vg);
    ASSERT_EQ(vg->rowCount(), 2);
    EXPECT_EQ(vg->headerData(1, Qt::Vertical).toString(), QStringLiteral("name"));
    EXPECT_EQ(vg->index(1, 0).data().toString(), QStringLiteral("apple"));
    // Grid row 2 is record number 3, plum, and the vertical grid follows it.
    frame->DBGridEh1->setCurrentIndex(grid()->index(2, 0));
    EXPECT_EQ(frame->mds->recNo(), 3);
    EXPECT_EQ(vg->index(1, 0).data().toString(), QStringLiteral("plum"));
    // Editing in the vertical grid edits the grid's row.
    ASSERT_TRUE(vg->setData(vg->index(1, 0), QStringLiteral("damson")));
    EXPECT_EQ(grid()->index(2, 1).data().toString(), QStringLiteral("damson"));
    ASSERT_TRUE(frame->PostResultRow());
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM items WHERE id = 3")), QStringList{"damson"});
    // Closing the result empties it.
    frame->CloseResultSet();
    EXPECT_EQ(vg->rowCount(), 0);
    EXPECT_EQ(grid()->columnCount(), 0);
}

TEST_F(WorkspaceResults, FilterRowSearchAndSortingPickRowsWithoutReadingThemAgain)
{
    open(QStringLiteral("SELECT id, name FROM items ORDER BY id"));
    // Memory held by the store after reading, to show below that filtering, searching and sorting
    // read no rows again.
    const qint64 stored = frame->mds->store().memoryUsed();
    auto *name = qobject_cast<QLineEdit *>(frame->FilterRow->filterEditor(1));
    ASSERT_NE(name, nullptr);
    frame->show();
    // Typing changes the filter once the typing pauses, not at each key.
    QTest::keyClicks(name, QStringLiteral("pL"));
    QTest::keyClick(name, Qt::Key_Backspace);
    QTest::keyClick(name, Qt::Key_Backspace);
    QTest::keyClicks(name, QStringLiteral("L"));
    EXPECT_EQ(grid()->rowCount(), 3);
    EXPECT_FALSE(frame->mds->filtered());
    QTRY_COMPARE(grid()->rowCount(), 2); // apple, plum: case-blind
    frame->tbIncS->click();
    // Searching narrows the two filtered rows to the one that contains "lu".
    QTest::keyClicks(frame->edGridSearch, QStringLiteral("lu"));
    EXPECT_EQ(grid()->rowCount(), 2);
    QTRY_COMPARE(grid()->rowCount(), 1);
    EXPECT_EQ(grid()->index(0, 1).data().toString(), QStringLiteral("plum"));
    // The search counts only while its panel is on.
    frame->tbIncS->click();
    QTRY_COMPARE(grid()->rowCount(), 2);
    name->clear();
    QTRY_COMPARE(grid()->rowCount(), 3);

    // Sorting on the name column descending puts plum first, still without any rows being read
    // again.
    frame->DBGridEh1->sortByColumn(1, Qt::DescendingOrder);
    EXPECT_EQ(grid()->index(0, 1).data().toString(), QStringLiteral("plum"));
    EXPECT_EQ(frame->mds->store().memoryUsed(), stored);

    // Excel-style filters sit in the titles and offer the column's values.
    ExcelStyleFilters = true;
    frame->ApplyGridOptions();
    ExcelStyleFilters = false;
    auto *box = qobject_cast<QComboBox *>(frame->FilterRow->filterEditor(1));
    ASSERT_NE(box, nullptr);
    box->showPopup();
    // The box is expected to place pear second from its end.
    EXPECT_EQ(box->findText(QStringLiteral("pear")), box->count() - 2);
    box->hidePopup();
    // Like typing, the chosen value filters only after the pause, hence the QTRY_COMPARE.
    box->setEditText(QStringLiteral("pear"));
    QTRY_COMPARE(grid()->rowCount(), 1);
}

TEST_F(WorkspaceResults, AnEditInProgressSurvivesASort)
{
    open(QStringLiteral("SELECT id, name FROM items ORDER BY id"));
    frame->show();
    // Key clicks reach the cell editor only when the window is exposed and active, so the test
    // waits for both first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    QTableView *view = frame->DBGridEh1;
    // The filter header doubles as the column titles: a click 5 pixels into a section sorts by
    // that column, and each further click reverses the order.
    auto clickTitle = [&](int section) {
        auto *header = frame->FilterRow;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 5, 5));
    };
    // A committed change not yet posted: the row keeps it through a sort
    // and is written once, when posted.
    view->setCurrentIndex(grid()->index(2, 1)); // plum
    view->setFocus();
    // F2 opens the cell editor, Ctrl+A selects the old text so the typing replaces it, and Return
    // puts the text into the row without posting it.
    QTest::keyClick(view, Qt::Key_F2);
    QWidget *editor = QApplication::focusWidget();
    ASSERT_TRUE(qobject_cast<QLineEdit *>(editor));
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("banana"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(frame->mds->inEditMode());
    // The record stays id 3 in edit mode and the table still says plum, while the grid shows the
    // unposted banana in its sorted place, row 1.
    clickTitle(1); // by name, ascending: apple, banana, pear
    EXPECT_TRUE(frame->mds->inEditMode());
    EXPECT_EQ(frame->mds->fieldByName(QStringLiteral("id")).asInteger(), 3);
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM items WHERE id = 3")),
              QStringList{QStringLiteral("plum")});
    EXPECT_EQ(grid()->index(1, 1).data().toString(), QStringLiteral("banana"));
    ASSERT_TRUE(frame->PostResultRow());
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM items WHERE id = 3")),
              QStringList{QStringLiteral("banana")});

    // Text still being typed into a cell goes into its row when the title
    // is clicked, and the row sorts by it, still unposted.
    const int pearAt = frame->mds->positionsOfStored({1}).front(); // stored row 1: pear
    ASSERT_EQ(grid()->index(pearAt, 1).data().toString(), QStringLiteral("pear"));
    view->setCurrentIndex(grid()->index(pearAt, 1));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F2);
    editor = QApplication::focusWidget();
    ASSERT_TRUE(qobject_cast<QLineEdit *>(editor));
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("quince"));
    // No Return this time: the click on the title has to move the typed text into the row before
    // it sorts, giving quince, banana, apple descending.
    clickTitle(1); // descending
    EXPECT_TRUE(frame->mds->inEditMode());
    EXPECT_EQ(frame->mds->fieldByName(QStringLiteral("id")).asInteger(), 2);
    QStringList shown;
    for (int r = 0; r < grid()->rowCount(); ++r)
        shown << grid()->index(r, 1).data().toString();
    EXPECT_EQ(shown, QStringList({"quince", "banana", "apple"}));
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM items WHERE id = 2")),
              QStringList{QStringLiteral("pear")});
    // Posting writes the row that was being edited, id 2; ordered by id the table now reads apple,
    // quince, banana.
    ASSERT_TRUE(frame->PostResultRow());
    EXPECT_EQ(column(QStringLiteral("SELECT name FROM items ORDER BY id")),
              QStringList({"apple", "quince", "banana"}));
}

TEST_F(WorkspaceResults, GridOptionsAndLargeIcons)
{
    open(QStringLiteral("SELECT * FROM items"));
    // The grid options are globals that ApplyGridOptions reads when called; they are restored
    // right after it so no other test sees them.
    const bool sizing = GridRowSizingAllowed;
    const int height = GridRowHeight;
    const int font = GridFontSize;
    GridRowSizingAllowed = true;
    GridRowHeight = 31;
    GridFontSize = 13;
    frame->ApplyGridOptions();
    GridRowSizingAllowed = sizing;
    GridRowHeight = height;
    GridFontSize = font;
    EXPECT_EQ(frame->DBGridEh1->verticalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_EQ(frame->DBGridEh1->verticalHeader()->defaultSectionSize(), 31);
    EXPECT_EQ(frame->DBGridEh1->font().pointSize(), 13);
    EXPECT_EQ(frame->VG->font().pointSize(), 13);

    EXPECT_FALSE(frame->UseLargeIcons());
    // A double click near the right end of the tool bar switches on the large icons.
    QTest::mouseDClick(frame->tb1, Qt::LeftButton, {}, QPoint(frame->tb1->width() - 2, 5));
    EXPECT_TRUE(frame->UseLargeIcons());
    // 52 high, and at least 63 wide: wider where the caption needs it.
    EXPECT_EQ(frame->tbReadOnly->height(), 52);
    EXPECT_GE(frame->tbReadOnly->width(), 63);
    EXPECT_GE(frame->tbReadOnly->width(), frame->tbReadOnly->sizeHint().width());
    EXPECT_EQ(frame->tbReadOnly->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    // Switching back restores the small button height of 24.
    frame->SetUseLargeIcons(false);
    EXPECT_EQ(frame->tbReadOnly->height(), 24);
}

TEST_F(WorkspaceResults, LargeIconsShowLargePicturesWholeCaptionsAndAreKept)
{
    // The tools module gives the buttons their pictures.
    std::unique_ptr<TdmTools> tools;
    // Built only when no tools module exists yet, and then freed at the end of the test, so the
    // buttons can get their pictures either way.
    if (!dmTools)
        tools = std::make_unique<TdmTools>();
    lv::IniStorage ini(QDir(QFileInfo(file).path()).filePath(QStringLiteral("Lumivane.ini")));
    // Every frame in this test saves to and restores from the same ini file and section, which is
    // how the setting passes from one frame to the next.
    auto wire = [&](TSqlFrm &f) {
        f.fs.AppStorage = &ini;
        f.fs.AppStoragePath = QStringLiteral("SQL\\");
    };
    // Only visible tool buttons of the four bars are collected; hidden actions are left out.
    auto buttons = [](TSqlFrm &f) {
        QList<QToolButton *> out;
        for (QToolBar *bar : {f.tb1, f.tb2, f.tbSql, f.GridToolBar})
            for (QAction *a : bar->actions())
                if (auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(a));
                    b && a->isVisible())
                    out << b;
        return out;
    };
    {
        TSqlFrm f;
        wire(f);
        f.resize(1400, 800);
        f.show();
        // The frame is wide enough and shown, so the layout can give each button its final size
        // before the checks.
        QTest::mouseDClick(f.tb1, Qt::LeftButton, {}, QPoint(f.tb1->width() - 2, 5));
        ASSERT_TRUE(f.UseLargeIcons());
        QCoreApplication::processEvents();
        const QList<QToolButton *> all = buttons(f);
        ASSERT_GT(all.size(), 20);
        for (QToolButton *b : all) {
            SCOPED_TRACE(b->objectName().toStdString() + " " + b->text().toStdString());
            EXPECT_GE(b->iconSize().width(), 32);
            // A large picture, not the small one left at its size.
            EXPECT_FALSE(b->icon().isNull());
            // A picture made only at the small size cannot give 32 by 32 here.
            EXPECT_EQ(b->icon().actualSize(QSize(32, 32)), QSize(32, 32));
            EXPECT_GE(b->height(), 52);
            EXPECT_GE(b->width(), 63);
            // The caption fits: nothing of it is cut.
            EXPECT_LE(b->sizeHint().width(), b->width());
            EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), b->width());
        }
        f.fs.SaveFormPlacement();
    }
    {
        TSqlFrm restored;
        wire(restored);
        // Restoring alone, without showing the frame, already gives large buttons with their
        // captions under the pictures.
        restored.fs.RestoreFormPlacement();
        EXPECT_TRUE(restored.UseLargeIcons());
        EXPECT_EQ(restored.tbRunScript->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        restored.SetUseLargeIcons(false);
        EXPECT_EQ(restored.tbRunScript->height(), 24);
        EXPECT_EQ(restored.tbRunScript->iconSize(), QSize(16, 16));
        // Saved with large icons off, so the frame that follows must restore them off.
        restored.fs.SaveFormPlacement();
    }
    TSqlFrm small;
    wire(small);
    small.fs.RestoreFormPlacement();
    EXPECT_FALSE(small.UseLargeIcons());
}

TEST_F(WorkspaceResults, PanelSizesThatWouldHideAPanelAreNeitherKeptNorRestored)
{
    lv::IniStorage ini(QDir(QFileInfo(file).path()).filePath(QStringLiteral("Lumivane.ini")));
    auto wire = [&](TSqlFrm &f) {
        f.fs.AppStorage = &ini;
        f.fs.AppStoragePath = QStringLiteral("SQL\\");
    };
    // What a start without a screen left behind reads as the defaults.
    ini.writeInt(QStringLiteral("SQL\\"), QStringLiteral("SqlPanel.Height"), 0);
    ini.writeInt(QStringLiteral("SQL\\"), QStringLiteral("Panel1.Width"), 0);
    {
        TSqlFrm restored;
        wire(restored);
        restored.fs.RestoreFormPlacement();
        restored.resize(1200, 800);
        restored.show();
        QCoreApplication::processEvents();
        // After restoring and showing, both panels get at least 100 pixels instead of the stored
        // zeros.
        EXPECT_GE(restored.SqlPanel->height(), 100);
        EXPECT_GE(restored.Panel1->width(), 100);

        // The editor pushed shut (or laid out at nothing) keeps its last
        // useful size in the file.
        restored.spRight->setSizes({0, 700, 100});
        QCoreApplication::processEvents();
        ASSERT_EQ(restored.SqlPanel->height(), 0);
        restored.fs.SaveFormPlacement();
    }
    // The saved sizes stay at 100 or more, so the next start does not come up with the panel
    // hidden.
    EXPECT_GE(ini.readInt(QStringLiteral("SQL\\"), QStringLiteral("SqlPanel.Height"), 0), 100);
    EXPECT_GE(ini.readInt(QStringLiteral("SQL\\"), QStringLiteral("Panel1.Width"), 0), 100);
}

// A start on a small screen squeezes the panels; the file keeps the sizes
// the user made until the user drags a splitter again.
TEST_F(WorkspaceResults, OnlyPanelSizesTheUserMadeAreKept)
{
    lv::IniStorage ini(QDir(QFileInfo(file).path()).filePath(QStringLiteral("Lumivane.ini")));
    const QString path = QStringLiteral("SQL\\");
    // Sizes a user made on a larger screen; the 640 by 420 window below cannot fit the first two.
    ini.writeInt(path, QStringLiteral("ConnectionsGrid.Height"), 325);
    ini.writeInt(path, QStringLiteral("TablesPanel.Height"), 488);
    ini.writeInt(path, QStringLiteral("SqlPanel.Height"), 260);
    TSqlFrm small;
    small.fs.AppStorage = &ini;
    small.fs.AppStoragePath = path;
    small.fs.RestoreFormPlacement();
    small.resize(640, 420);
    small.show();
    QCoreApplication::processEvents();
    // The layout shrank the panels, yet saving writes back all three stored values untouched.
    ASSERT_LT(small.ConnectionsGrid->height() + small.TablesPanel->height(), 325 + 488);
    small.fs.SaveFormPlacement();
    EXPECT_EQ(ini.readInt(path, QStringLiteral("ConnectionsGrid.Height"), 0), 325);
    EXPECT_EQ(ini.readInt(path, QStringLiteral("TablesPanel.Height"), 0), 488);
    EXPECT_EQ(ini.readInt(path, QStringLiteral("SqlPanel.Height"), 0), 260);

    // The user drags the handle between the connections and the tables.
    QSplitterHandle *handle = small.spLeft->handle(1);
    const QPoint middle = handle->rect().center();
    const int before = small.ConnectionsGrid->height();
    QTest::mousePress(handle, Qt::LeftButton, {}, middle);
    QTest::mouseMove(handle, middle + QPoint(0, 40));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, middle + QPoint(0, 40));
    QCoreApplication::processEvents();
    // The saved connections height now equals what is on screen, while SqlPanel.Height keeps 260
    // because its splitter was not dragged.
    ASSERT_NE(small.ConnectionsGrid->height(), before) << "the drag did not move the splitter";
    small.fs.SaveFormPlacement();
    EXPECT_EQ(ini.readInt(path, QStringLiteral("ConnectionsGrid.Height"), 0),
              small.ConnectionsGrid->height());
    EXPECT_EQ(ini.readInt(path, QStringLiteral("SqlPanel.Height"), 0), 260);
}

TEST_F(WorkspaceResults, LargeToolBarsLeaveTheEditorAndTheStoredSqlPanelHeightAlone)
{
    lv::IniStorage ini(QDir(QFileInfo(file).path()).filePath(QStringLiteral("Lumivane.ini")));
    const QString path = QStringLiteral("SQL\\");
    // Both runs restore the same stored panel height; only the icon size differs between them.
    ini.writeInt(path, QStringLiteral("SqlPanel.Height"), 260);
    int smallEditor = 0;
    // Small runs first, so its editor height is known when the large run compares against it.
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "large" : "small");
        ini.writeBool(path, QStringLiteral("UseLargeIcons"), large);
        TSqlFrm f;
        f.fs.AppStorage = &ini;
        f.fs.AppStoragePath = path;
        f.fs.RestoreFormPlacement();
        f.resize(1200, 800);
        f.show();
        QCoreApplication::processEvents();
        ASSERT_EQ(f.UseLargeIcons(), large);
        if (!large) {
            smallEditor = f.se->height();
            continue;
        }
        // The same stored height gives the editor the same room.
        EXPECT_EQ(f.se->height(), smallEditor);

        // The user drags the handle below the SQL panel; what is stored is
        // the panel's height with small bars.
        QSplitterHandle *handle = f.spRight->handle(1);
        const QPoint middle = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, middle);
        QTest::mouseMove(handle, middle + QPoint(0, 40));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, middle + QPoint(0, 40));
        QCoreApplication::processEvents();
        ASSERT_NE(f.se->height(), smallEditor) << "the drag did not move the splitter";
        f.fs.SaveFormPlacement();
        // What is stored is the old 260 plus the change in the editor's height, the panel's height
        // as it would be with small bars: an editor that grows from 300 to 340 pixels stores 300.
        EXPECT_EQ(ini.readInt(path, QStringLiteral("SqlPanel.Height"), 0),
                  260 + f.se->height() - smallEditor);
    }
}

TEST(ReadableErrors, TheServersWordsComeFirstWithoutTheDriversOwn)
{
    struct Case {
        const char *raw;
        const char *shown;
    };
    // Texts as the drivers hand them over (the error's text, or driver text
    // first and the server's after it).
    const Case cases[] = {
        {"ERROR:  duplicate key value violates unique constraint \"t_pkey\"\nDETAIL:  Key "
         "(id)=(1) already exists.\n(23505) QPSQL: Unable to create query",
         "duplicate key value violates unique constraint \"t_pkey\"\nDETAIL:  Key (id)=(1) "
         "already exists.\n(23505)"},
        {"QPSQL: Unable to create query: EXECUTE qpsqlpstmt_6 (1, 'a'): ERROR:  null value in "
         "column \"id\" violates not-null constraint",
         "null value in column \"id\" violates not-null constraint"},
        {"The query failed: ERROR:  relation \"x\" does not exist\nLINE 1: select * from x\n^",
         "relation \"x\" does not exist\nLINE 1: select * from x\n^"},
        {"Duplicate entry '1' for key 'PRIMARY' QMYSQL: Unable to execute statement",
         "Duplicate entry '1' for key 'PRIMARY'"},
        {"UNIQUE constraint failed: items.id Unable to fetch row",
         "UNIQUE constraint failed: items.id"},
        {"The statement failed: QMYSQL: Unable to execute query: Lock wait timeout exceeded; "
         "try restarting transaction",
         "The statement failed: Lock wait timeout exceeded; try restarting transaction"},
        // A session that is gone has no SQLSTATE: its empty brackets go.
        {"server closed the connection unexpectedly\n\tThis probably means the server "
         "terminated abnormally\n() QPSQL: Unable to create query",
         "server closed the connection unexpectedly\nThis probably means the server terminated "
         "abnormally"},
        {"ERROR:  function nowt() does not exist\n(42883) QPSQL: Unable to create query",
         "function nowt() does not exist\n(42883)"},
        {"QPSQL: Unable to create query", "QPSQL: Unable to create query"},
        {"Select a table first.", "Select a table first."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lv::ReadableErrorText(QString::fromUtf8(c.raw)), QString::fromUtf8(c.shown))
            << c.raw;
}

TEST_F(WorkspaceResults, CompletionOffersTheListedTables)
{
    std::unique_ptr<TdmTools> tools;
    if (!dmTools)
        tools = std::make_unique<TdmTools>();
    // A fresh frame replaces the fixture's, made after the tools module exists so it can use it.
    frame = std::make_unique<TSqlFrm>();
    frame->show();
    // Completion is attached to the editor before the table names are added.
    frame->tbAutoComplete->click();
    // A table listing hands its names to the completion list.
    frame->lbTablesList->addItems({QStringLiteral("orders"), QStringLiteral("order_lines")});
    // Gives the table names a moment to reach the completion list.
    QTest::qWait(20);
    frame->se->setText(QStringLiteral("select * from orde"));
    // Column 18 is just after "orde", the end of the text, so the completion works on that partial
    // word.
    frame->se->setCursorPosition(0, 18);
    frame->scp->activate();
    ASSERT_TRUE(frame->scp->isOpen());
    QStringList shown;
    // shownEntries gives indexes into insertList, which are turned back into text here.
    for (int i : frame->scp->shownEntries())
        shown << frame->scp->insertList().at(i);
    EXPECT_TRUE(shown.contains(QStringLiteral("orders"))) << shown.join(',').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("order_lines")));
    frame->scp->close();
}

TEST_F(WorkspaceResults, ToggleSettingsOfTheLastSavedTabAreRestored)
{
    lv::IniStorage ini(QDir(QFileInfo(file).path()).filePath(QStringLiteral("Lumivane.ini")));
    auto wire = [&](TSqlFrm &f) {
        f.fs.AppStorage = &ini;
        f.fs.AppStoragePath = QStringLiteral("SQL\\");
    };
    {
        TSqlFrm first;
        TSqlFrm second;
        wire(first);
        wire(second);
        first.se->setText(QStringLiteral("select 1"));
        second.se->setText(QStringLiteral("select 2"));
        // Only the second frame changes toggles; both save to the same section, the second one
        // last, so the restored frame must match it and not the first.
        second.tbIncS->click();
        second.tbAutoComplete->click();
        second.tbReadOnly->click();
        second.tbShowSql->click();
        second.seRecords->setValue(77);
        first.fs.SaveFormPlacement();
        second.fs.SaveFormPlacement();
    }
    TSqlFrm restored;
    wire(restored);
    restored.fs.RestoreFormPlacement();
    restored.show();
    EXPECT_EQ(restored.se->text(), QStringLiteral("select 2"));
    EXPECT_TRUE(restored.SearchPanel->isVisible());
    EXPECT_EQ(restored.scp->editor(), restored.se);
    // Read-only applies to the data set before any result is opened.
    EXPECT_TRUE(restored.mds->readOnly());
    EXPECT_FALSE(restored.SqlPanel->isVisible());
    EXPECT_EQ(restored.seRecords->value(), 77);
}

TEST_F(WorkspaceResults, AdoResultsFindAnEditedRowByEveryFieldButLargeObjects)
{
    LV_REQUIRE_SERVICE("ODBC_SQLITE_DSN");
    // The ADO connection opens the same SQLite file as the fixture, through the ODBC driver named
    // by the service values.
    lv::AdoConnection adc;
    adc.setConnectionString(
        QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"DRIVER=%1;Database=%2\"")
            .arg(*lv::test::serviceValue("ODBC_SQLITE_DRIVER"), file));
    frame->OpenResultSet(TSqlFrm::ResultStack::Ado,
                         [&] { return adc.openQuery(QStringLiteral("SELECT * FROM twins")); });
    // twins has no key, so the row is matched on every field that is not a large object, here name
    // and qty.
    EXPECT_EQ(frame->mds->keyFields(), (QStringList{"name", "qty"}));
    ASSERT_FALSE(frame->mds->readOnly());
    ASSERT_EQ(grid()->rowCount(), 3);
    // The row that differs from the others is written back.
    ASSERT_TRUE(grid()->setData(grid()->index(2, 1), 9));
    EXPECT_TRUE(frame->PostResultRow()) << (prompts.isEmpty() ? "" : prompts[0].text.toStdString());
    EXPECT_EQ(column(QStringLiteral("SELECT qty FROM twins WHERE name = 'other'")),
              QStringList{"9"});
    // One of two identical rows is not: the change would reach both.
    ASSERT_TRUE(grid()->setData(grid()->index(0, 1), 5));
    EXPECT_FALSE(frame->PostResultRow());
    EXPECT_EQ(column(QStringLiteral("SELECT qty FROM twins WHERE name = 'same'")),
              (QStringList{"1", "1"}));
    // The refused change still leaves the row in edit state, so it is cancelled before the result
    // is closed.
    frame->mds->cancel();
    frame->CloseResultSet();
    adc.close();
}

TEST_F(WorkspaceResults, OdbcResultsShowTheStoredValuesAndEditTheirRowInPlace)
{
    LV_REQUIRE_SERVICE("ODBC_SQLITE_DSN");
    // SQLite keeps any text in a declared timestamp or integer column; the
    // grid shows what is stored and finds the row again by it.
    exec({QStringLiteral("CREATE TABLE ev (name TEXT, at TIMESTAMP, n INTEGER)"),
          QStringLiteral("INSERT INTO ev VALUES ('a', '2024-01-02 03:04:05.123456', "
                         "9223372036854775807), ('b', '2024-01-02T03:04:05', 'many')")});
    lv::AdoConnection adc;
    adc.setConnectionString(
        QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"DRIVER=%1;Database=%2\"")
            .arg(*lv::test::serviceValue("ODBC_SQLITE_DRIVER"), file));
    frame->OpenResultSet(TSqlFrm::ResultStack::Ado, [&] {
        return adc.openQuery(QStringLiteral("SELECT name, at, n FROM ev ORDER BY name"));
    });
    ASSERT_FALSE(frame->mds->readOnly());
    ASSERT_EQ(grid()->rowCount(), 2);
    EXPECT_EQ(grid()->index(0, 1).data().toString(), QStringLiteral("2024-01-02 03:04:05.123456"));
    EXPECT_EQ(grid()->index(0, 2).data().toString(), QStringLiteral("9223372036854775807"));
    EXPECT_EQ(grid()->index(1, 1).data().toString(), QStringLiteral("2024-01-02T03:04:05"));
    EXPECT_EQ(grid()->index(1, 2).data().toString(), QStringLiteral("many"));
    // Each row in turn is edited and posted; the check below shows the other columns kept their
    // stored texts exactly.
    for (int row : {0, 1}) {
        ASSERT_TRUE(grid()->setData(grid()->index(row, 0), QStringLiteral("edited")));
        EXPECT_TRUE(frame->PostResultRow())
            << (prompts.isEmpty() ? "" : prompts.last().text.toStdString());
    }
    EXPECT_EQ(column(QStringLiteral("SELECT name || '|' || at || '|' || n FROM ev ORDER BY at")),
              (QStringList{"edited|2024-01-02 03:04:05.123456|9223372036854775807",
                           "edited|2024-01-02T03:04:05|many"}));
    frame->CloseResultSet();
    adc.close();
}

TEST_F(WorkspaceResults, StatusTextsReachTheMainWindowsStatusLine)
{
    // The main window gets a config directory of its own and the variable is removed after the
    // scope, once the window is gone.
    QTemporaryDir config;
    qputenv("LUMIVANE_CONFIG_DIR", config.filePath(QStringLiteral("config")).toUtf8());
    {
        TMFrm w(QString(), config.filePath(QStringLiteral("Lumivane.ini")));
        w.FormShow();
        TSqlFrm *f = w.SqlFrm1;
        // The tab inside the window runs an ambiguous edit of a twins row, whose refusal posts an
        // error status.
        f->OpenResultSet(TSqlFrm::ResultStack::Uni,
                         [this] { return uc.openQuery(QStringLiteral("SELECT * FROM twins")); });
        QAbstractItemModel *m = f->DBGridEh1->model();
        ASSERT_TRUE(m->setData(m->index(0, 1), 4));
        EXPECT_FALSE(f->PostResultRow());
        // The status arrives as a posted event, delivered to the window here before its status
        // line is read.
        QCoreApplication::sendPostedEvents(&w);
        EXPECT_TRUE(w.StatusText(0).startsWith(QStringLiteral("Error: ")) &&
                    w.StatusText(0).contains(QStringLiteral("2 rows")))
            << w.StatusText(0).toStdString();
        f->mds->cancel();
        f->CloseResultSet();
    }
    qunsetenv("LUMIVANE_CONFIG_DIR");
}

TEST_F(WorkspaceResults, OptimizeWidthFitsTheColumnsOnEveryOpen)
{
    // Row 2 gets 80 characters in note, so a fitted column must come out wider than the default.
    exec({QStringLiteral("UPDATE items SET note = '%1' WHERE id = 2").arg(QString(80, u'w'))});
    frame->show();
    open(QStringLiteral("SELECT note FROM items"));
    const int before = frame->DBGridEh1->columnWidth(0);
    frame->tbOptimizeWidth->click();
    const int fitted = frame->DBGridEh1->columnWidth(0);
    EXPECT_GT(fitted, before);
    // Narrowing by hand and opening again shows the fitting is done on every open, back to the
    // same width.
    frame->DBGridEh1->setColumnWidth(0, 20);
    open(QStringLiteral("SELECT note FROM items"));
    EXPECT_EQ(frame->DBGridEh1->columnWidth(0), fitted);
}

TEST_F(WorkspaceResults, MruListsOfferTheColumnsValuesWhileSwitchedOnAndAfterEveryOpen)
{
    frame->show();
    open(QStringLiteral("SELECT name FROM twins"));
    // Builds the editor the grid's delegate would give cell (0, 0) and returns its completer; null
    // when there is none or the editor is not a line edit.
    auto editorCompleter = [this]() -> QCompleter * {
        const QModelIndex cell = frame->DBGridEh1->model()->index(0, 0);
        QWidget *editor = frame->DBGridEh1->itemDelegateForIndex(cell)->createEditor(
            frame->DBGridEh1->viewport(), QStyleOptionViewItem(), cell);
        auto *edit = qobject_cast<QLineEdit *>(editor);
        QCompleter *c = edit ? edit->completer() : nullptr;
        return c;
    };
    // setChecked emits no clicked signal, so the handler is called directly after it.
    frame->tbEnableMRU->setChecked(false);
    frame->tbEnableMRUClick();
    EXPECT_EQ(editorCompleter(), nullptr);

    frame->tbEnableMRU->setChecked(true);
    frame->tbEnableMRUClick();
    open(QStringLiteral("SELECT name FROM twins")); // the switch holds for a new result
    QCompleter *c = editorCompleter();
    ASSERT_NE(c, nullptr);
    QStringList offered;
    for (int i = 0; i < c->model()->rowCount(); ++i)
        offered << c->model()->index(i, 0).data().toString();
    // Each distinct value of the column is offered once, in the order first read: same, then
    // other.
    EXPECT_EQ(offered, QStringList({"same", "other"}));
}

// The write-back and the read-back of an insert against real servers, whose
// keys come from sequences.
struct ServerKind {
    const char *label;
    const char *service;
    QString provider;
    QString prefix; // of the service values
    QString options;
    QString autoKey;
    bool editable;
    const char *manyRows; // a query of 100,000 rows: a number and "row <number>"
};

class WorkspaceResultsServer : public ::testing::TestWithParam<ServerKind> {
protected:
    // Reads host, port, database, user and password from the service values named by this kind's
    // prefix and sets them on the connection.
    void connect(lv::UniConnection &uc)
    {
        const ServerKind &k = GetParam();
        auto sv = [&](const char *name) {
            return *lv::test::serviceValue((k.prefix + QLatin1String(name)).toUtf8().constData());
        };
        uc.setProviderName(k.provider);
        uc.setServer(sv("_HOST"));
        uc.setPort(sv("_PORT").toInt());
        uc.setDatabase(sv("_DATABASE"));
        uc.setUsername(sv("_USER"));
        uc.setPassword(sv("_PASSWORD"));
    }
};

TEST_P(WorkspaceResultsServer, EditsAndInsertsGoBackAndTheServersValuesShow)
{
    const ServerKind &k = GetParam();
    LV_REQUIRE_SERVICE(k.service);
    lv::UniConnection uc;
    connect(uc);
    // The process id in the table name keeps runs that share a server apart, and any leftover
    // table of that name is dropped first.
    const QString table = QStringLiteral("wsresults_%1").arg(QCoreApplication::applicationPid());
    uc.execSQL(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
    uc.execSQL(QStringLiteral("CREATE TABLE %1 (id %2 PRIMARY KEY, name VARCHAR(20), "
                              "note VARCHAR(20) DEFAULT 'fresh')")
                   .arg(table, k.autoKey));
    // The server numbers the three rows 1, 2 and 3, so the insert below must come back as id 4.
    uc.execSQL(QStringLiteral("INSERT INTO %1 (name) VALUES ('a'), ('b'), ('c')").arg(table));

    // On a server every step is expected to work, so any prompt fails the test.
    lv::ScopedPromptHandler handler([](const lv::PromptRequest &r) {
        ADD_FAILURE() << r.text.toStdString();
        return lv::PromptAnswer{QMessageBox::Ok, {}, false};
    });
    {
        TSqlFrm frame;
        frame.OpenResultSet(TSqlFrm::ResultStack::Uni, [&] {
            return uc.openQuery(
                QStringLiteral("SELECT id, name, note FROM %1 ORDER BY id").arg(table));
        });
        QAbstractItemModel *m = frame.DBGridEh1->model();
        // For a kind that should stay read-only the edit must be refused; the table is dropped and
        // the test ends there.
        if (!k.editable) {
            EXPECT_TRUE(frame.mds->readOnly());
            EXPECT_FALSE(m->setData(m->index(0, 1), QStringLiteral("z")));
            frame.CloseResultSet();
            uc.execSQL(QStringLiteral("DROP TABLE %1").arg(table));
            uc.close();
            return;
        }
        ASSERT_FALSE(frame.mds->readOnly());
        ASSERT_TRUE(m->setData(m->index(0, 1), QStringLiteral("z")));
        ASSERT_TRUE(frame.PostResultRow());
        frame.mds->setRecNo(2);
        // The new row goes in at record number 2 and must keep that place once posted, with the
        // server's id and default.
        frame.Add1->trigger();
        frame.mds->fieldByName(QStringLiteral("name")).setValue(QStringLiteral("new"));
        ASSERT_TRUE(frame.PostResultRow());
        EXPECT_EQ(frame.mds->recNo(), 2);
        EXPECT_EQ(frame.mds->fieldByName(QStringLiteral("id")).asInteger(), 4);
        EXPECT_EQ(frame.mds->fieldByName(QStringLiteral("note")).asString(),
                  QStringLiteral("fresh"));
        frame.CloseResultSet();
    }
    // Read straight from the server once the frame is gone: row 1 carries the edit and row 4 the
    // insert.
    auto rows = uc.openQuery(
        QStringLiteral("SELECT name FROM %1 WHERE id IN (1, 4) ORDER BY id").arg(table));
    QVector<QVariant> values;
    rows->fetch(10, values);
    rows.reset();
    EXPECT_EQ(values, (QVector<QVariant>{QStringLiteral("z"), QStringLiteral("new")}));
    uc.execSQL(QStringLiteral("DROP TABLE %1").arg(table));
    uc.close();
}

TEST_P(WorkspaceResultsServer, LoadAllReadsALargeResultToItsEnd)
{
    LV_REQUIRE_SERVICE(GetParam().service);
    lv::UniConnection uc;
    connect(uc);
    lv::ScopedPromptHandler handler([](const lv::PromptRequest &r) {
        ADD_FAILURE() << r.text.toStdString();
        return lv::PromptAnswer{QMessageBox::Ok, {}, false};
    });
    TSqlFrm frame;
    // Load-all is switched on before the open, so the whole result is read while the query runs.
    frame.tbLoadAll->click();
    frame.OpenResultSet(TSqlFrm::ResultStack::Uni,
                        [&] { return uc.openQuery(QString::fromLatin1(GetParam().manyRows)); });
    QAbstractItemModel *grid = frame.DBGridEh1->model();
    EXPECT_FALSE(grid->canFetchMore(QModelIndex()));
    ASSERT_EQ(grid->rowCount(), 100000);
    // The last of the 100,000 rows must hold number 100000 and "row 100000".
    EXPECT_EQ(grid->index(99999, 0).data().toLongLong(), 100000);
    EXPECT_EQ(grid->index(99999, 1).data().toString(), QStringLiteral("row 100000"));
    frame.CloseResultSet();
    uc.close();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, WorkspaceResultsServer,
    ::testing::Values(ServerKind{"PostgreSQL",
                                 "PG_PORT",
                                 "POSTGRESQL",
                                 "PG",
                                 {},
                                 "SERIAL",
                                 true,
                                 "SELECT g, 'row ' || g FROM generate_series(1, 100000) g"},
                      ServerKind{"MariaDB",
                                 "MARIADB_PORT",
                                 "MYSQL",
                                 "MARIADB",
                                 {},
                                 "INT AUTO_INCREMENT",
                                 true,
                                 "SELECT seq, CONCAT('row ', seq) FROM seq_1_to_100000"}),
    [](const auto &test) { return std::string(test.param.label); });

} // namespace
