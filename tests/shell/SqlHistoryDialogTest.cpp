// The execution history dialog over a real repository file.
#include <gtest/gtest.h>

#include "MUn.h"
#include "MdmUn.h"
#include "RepositoryFiles.h"
#include "SqlSelectDlgUn.h"
#include "SqlUn.h"
#include "VelTools.h"
#include "gui/DataSource.h"
#include "gui/Prompt.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>

namespace {

// Name of the short-lived connection that historyRows opens on the repository file, kept apart
// from the default connection; it is removed again on each call.
const QString kSetup = QStringLiteral("history-test-setup");

void runSql(const QString &folder, const QStringList &statements)
{
    lv::test::runSqlite(QDir(folder).filePath(QStringLiteral("db.sqlite")), statements);
}

// Counts SQL_EXECUTION_HISTORY rows straight from db.sqlite, bypassing the application's data
// sets; gives -1 when the file cannot be opened or the count returns no row.
int historyRows(const QString &folder)
{
    int n = -1;
    {
        // Handle and query live in this inner block so they are destroyed before removeDatabase;
        // Qt warns if a connection is removed while still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kSetup);
        db.setDatabaseName(QDir(folder).filePath(QStringLiteral("db.sqlite")));
        if (db.open()) {
            QSqlQuery q(QStringLiteral("select count(*) from SQL_EXECUTION_HISTORY"), db);
            if (q.next())
                n = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(kSetup);
    return n;
}

using lv::test::makeRepository;

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class SqlHistoryDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Points the configuration directory into the temporary folder, so settings the window
        // reads or writes stay within this test.
        qputenv("LUMIVANE_CONFIG_DIR", m_dir.filePath(QStringLiteral("config")).toUtf8());
        makeRepository(folder());
    }
    void TearDown() override
    {
        // The window is built after the data module in start(), so it is released first; both go
        // before the temporary folder holding their repository and settings is removed with m_dir.
        window.reset();
        mdm.reset();
        // Returns the code page to its default so one set by a test does not reach the next.
        lv::setAnsiCodePage({});
        qunsetenv("LUMIVANE_CONFIG_DIR");
    }

    QString folder() const { return m_dir.path(); }
    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

    // Seeds the history table with the statements as ids 1, 2, 3… in order, doubling single quotes
    // for the SQL literal (it's becomes 'it''s'), then builds the data module and shows the
    // window. mdm and window stay null until this is called.
    void start(const QStringList &statements)
    {
        QStringList inserts;
        int id = 1;
        for (const QString &sql : statements) {
            QString quoted = sql;
            quoted.replace(u'\'', QStringLiteral("''"));
            inserts.append(
                QStringLiteral("insert into SQL_EXECUTION_HISTORY "
                               "(SQL_EXECUTION_HISTORY_ID, EXECUTED_SQL) values (%1, '%2')")
                    .arg(id++)
                    .arg(quoted));
        }
        runSql(folder(), inserts);
        const QString argument = QStringLiteral("REPOSITORY,") + folder();
        mdm = std::make_unique<TMdm>(nullptr, QStringList{QStringLiteral("lumivane"), argument},
                                     QStringLiteral("/nonexistent"));
        window = std::make_unique<TMFrm>(argument, path("Lumivane.ini"));
        window->FormShow();
        ASSERT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();
    }

    // Runs the workspace's history command; `inDialog` acts while it shows.
    void runHistoryCommand(const std::function<void(TSqlSelectFrm &)> &inDialog)
    {
        // The zero-delay timer fires only once an event loop runs, which is the modal loop of the
        // dialog the command opens, so the lambda acts while the dialog is shown. ran stays false
        // if the lambda never got past the dialog check.
        bool ran = false;
        QTimer::singleShot(0, window.get(), [&] {
            auto *dialog = qobject_cast<TSqlSelectFrm *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            ran = true;
            inDialog(*dialog);
            // Closing any dialog the callback left open ends the modal loop, so trigger() returns.
            if (dialog->isVisible())
                dialog->reject();
        });
        window->SqlHistoryAct->trigger();
        EXPECT_TRUE(ran);
    }

    QList<lv::PromptRequest> requests;
    // What the next prompts answer: a file name for choosers, a button for
    // questions.
    QString chosenFile;
    QMessageBox::StandardButton answer = QMessageBox::No;
    // Records every prompt; a question (a Message with the Question icon) gets answer, any other
    // prompt Ok. A chooser gets chosenFile and is accepted only when that is non-empty, so an
    // empty chosenFile cancels it.
    lv::ScopedPromptHandler prompts{[this](const lv::PromptRequest &r) {
        requests.append(r);
        lv::PromptAnswer a;
        a.button = r.kind == lv::PromptRequest::Kind::Message && r.icon == QMessageBox::Question
                       ? answer
                       : QMessageBox::Ok;
        a.value = chosenFile;
        a.accepted = !chosenFile.isEmpty();
        return a;
    }};
    std::unique_ptr<TMdm> mdm;
    std::unique_ptr<TMFrm> window;

private:
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(SqlHistoryDialog, ListsEveryStatementAndOkPutsThePickedOneIntoTheEditor)
{
    start({"select 1", "select name\nfrom t", "select 3"});
    window->SqlFrm1->se->setText(QStringLiteral("typed text"));

    // Cancel changes nothing.
    runHistoryCommand([](TSqlSelectFrm &dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Sql Execution History"));
        QAbstractItemModel *model = dialog.DBCtrlGrid1->model();
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(model->rowCount(), 3);
        int shown = 0;
        for (int c = 0; c < model->columnCount(); ++c)
            if (!dialog.DBCtrlGrid1->isColumnHidden(c)) {
                ++shown;
                EXPECT_EQ(model->index(1, c).data().toString(),
                          QStringLiteral("select name\nfrom t"));
            }
        EXPECT_EQ(shown, 1);
        dialog.DBCtrlGrid1->setCurrentIndex(model->index(1, 0));
        QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);
    });
    EXPECT_EQ(window->SqlFrm1->se->text(), QStringLiteral("typed text"));

    runHistoryCommand([](TSqlSelectFrm &dialog) {
        QAbstractItemModel *model = dialog.DBCtrlGrid1->model();
        dialog.DBCtrlGrid1->setCurrentIndex(model->index(1, 0));
        QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
    });
    EXPECT_EQ(window->SqlFrm1->se->text(), QStringLiteral("select name\nfrom t"));
    // recNo counts from 1, so grid row 1 is history record 2: the shared history follows the pick.
    EXPECT_EQ(mdm->adsSqlBuffer->recNo(), 2);
    // The pick is one step that undo takes back.
    window->SqlFrm1->se->undo();
    EXPECT_EQ(window->SqlFrm1->se->text(), QStringLiteral("typed text"));
}

// On an empty history OK neither changes the text nor adds an undo step: the one undo below still
// reaches the typing.
TEST_F(SqlHistoryDialog, OkOnAnEmptyHistoryKeepsTheEditor)
{
    start({});
    QsciScintilla *se = window->SqlFrm1->se;
    se->setFocus();
    QTest::keyClicks(se, QStringLiteral("select typed"));
    runHistoryCommand(
        [](TSqlSelectFrm &dialog) { QTest::mouseClick(dialog.OKBtn, Qt::LeftButton); });
    EXPECT_EQ(se->text(), QStringLiteral("select typed"));
    se->undo();
    EXPECT_NE(se->text(), QStringLiteral("select typed")) << "the typing is still what undo takes";
}

// The statements are written back to back with no separator added, the trailing "\r\n" kept as is,
// and é as its single Windows-1252 byte.
TEST_F(SqlHistoryDialog, SavesEveryStatementRunTogetherInTheEightBitCodePage)
{
    lv::setAnsiCodePage("Windows-1252");
    start({"select 1", QStringLiteral("select 'caf\u00e9 \u4e2d'"), "select 3\r\n"});
    const QString target = path("history.sql");
    {
        // An older, longer file at the target shows the save replaces it whole: leftover bytes
        // past the new end would break the exact comparison below.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older and longer file that must be replaced whole");
    }
    chosenFile = target;
    runHistoryCommand([](TSqlSelectFrm &dialog) {
        dialog.DBCtrlGrid1->setCurrentIndex(dialog.DBCtrlGrid1->model()->index(0, 0));
        dialog.tbSave->click();
        // Saving keeps the picked statement picked.
        QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
    });
    // A character the code page lacks becomes the conversion's substitute.
    const QByteArray substitute = lv::toAnsi(u"\u4e2d");
    ASSERT_EQ(substitute.size(), 1);
    EXPECT_EQ(fileBytes(target),
              QByteArray("select 1select 'caf\xe9 ") + substitute + "'select 3\r\n");
    EXPECT_EQ(window->SqlFrm1->se->text(), QStringLiteral("select 1"));
    // The only prompt is the file chooser: a successful save says nothing.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].kind, lv::PromptRequest::Kind::SaveFile);

    // A name without extension gets ".sql"; a cancelled chooser writes nothing.
    chosenFile = path("noext");
    runHistoryCommand([](TSqlSelectFrm &dialog) { dialog.tbSave->click(); });
    EXPECT_TRUE(QFile::exists(path("noext.sql")));
    chosenFile.clear();
    // Cleared so the count below covers just this cancelled save: the chooser alone, with no
    // message after it.
    requests.clear();
    runHistoryCommand([](TSqlSelectFrm &dialog) { dialog.tbSave->click(); });
    EXPECT_EQ(requests.size(), 1);

    // A folder that does not exist is reported.
    chosenFile = path("missing/history.sql");
    requests.clear();
    runHistoryCommand([](TSqlSelectFrm &dialog) { dialog.tbSave->click(); });
    // First the chooser, then a Critical message naming the path the save could not write.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[1].icon, QMessageBox::Critical);
    EXPECT_TRUE(requests[1].text.contains(QStringLiteral("missing/history.sql")));
}

TEST_F(SqlHistoryDialog, SavingAnEmptyHistoryMakesAnEmptyFile)
{
    start({});
    const QString target = path("empty.sql");
    chosenFile = target;
    runHistoryCommand([](TSqlSelectFrm &dialog) { dialog.tbSave->click(); });
    // fileBytes gives "<missing>" for an absent file, so this passes only when an empty file was
    // actually created.
    EXPECT_EQ(fileBytes(target), QByteArray());
}

TEST_F(SqlHistoryDialog, ClearingAsksFirstAndEmptiesTheSharedHistory)
{
    start({"select 1", "select 2", "select 3"});
    window->AddPage(); // a second tab sees the same history
    // The tab SqlFrm1 points at after AddPage is kept so its history data set can be checked after
    // the clear.
    TSqlFrm *second = window->SqlFrm1;

    answer = QMessageBox::No;
    runHistoryCommand([](TSqlSelectFrm &dialog) { dialog.tbClear->click(); });
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].icon, QMessageBox::Question);
    // historyRows reads the file itself, so answering No left all three stored rows.
    EXPECT_EQ(historyRows(folder()), 3);

    answer = QMessageBox::Yes;
    runHistoryCommand([](TSqlSelectFrm &dialog) {
        dialog.tbClear->click();
        EXPECT_EQ(dialog.DBCtrlGrid1->model()->rowCount(), 0);
    });
    EXPECT_EQ(requests.size(), 2);
    EXPECT_EQ(historyRows(folder()), 0);
    // Clearing from one dialog also empties the history data set the other tab holds.
    EXPECT_TRUE(second->dsSqlBuffer->dataSet()->isEmpty());

    // Nothing left: no question, nothing raised.
    runHistoryCommand([](TSqlSelectFrm &dialog) { dialog.tbClear->click(); });
    EXPECT_EQ(requests.size(), 2);
}
