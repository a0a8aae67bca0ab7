// The table browser over a real SQLite file: its table list, refreshing
// with the frame's toggles, running a statement, Enter in the editor, and
// that the repository stays as it was.
#include <gtest/gtest.h>

#include "MdmUn.h"
#include "SqlUn.h"
#include "TableBrowserUn.h"
#include "gui/Prompt.h"
#include "impDMun.h"
#include "settings/IniStorage.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <Qsci/qsciscintilla.h>
#include <memory>

namespace {

class TableBrowser : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("LUMIVANE_CONFIG_DIR", QFile::encodeName(path("config")));
        run(path("data.sqlite"),
            {"create table items (id integer primary key autoincrement, name text)",
             "insert into items (name) values ('a'), ('b'), ('c')",
             "create table \"Order Lines\" (id integer)"});
        c.ConnectionType = dsSqLite;
        c.DataBase = path("data.sqlite");
        c.TableType = ttStoredProcedure; // the browser always lists tables
    }
    void TearDown() override { qunsetenv("LUMIVANE_CONFIG_DIR"); }

    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    static void run(const QString &file, const QStringList &statements)
    {
        const QString name = QStringLiteral("browser-test");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            for (const QString &sql : statements) {
                ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
            }
        }
        QSqlDatabase::removeDatabase(name);
    }

    static QStringList items(const QListWidget *list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }

    // What the import module itself answers for the record.
    QStringList expected(bool system, bool hideSchema) const
    {
        TimpDM dm;
        QStringList out;
        TReaderConnection r = c;
        r.TableType = ttTable;
        dm.GetTablesListR(r, out, system, false, hideSchema);
        return out;
    }

    static QByteArray digest(const QString &file)
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }

    QStringList messages;
    lv::ScopedPromptHandler prompts{[this](const lv::PromptRequest &r) {
        messages << r.text;
        return lv::PromptAnswer{QMessageBox::Ok, {}, false};
    }};
    TReaderConnection c;

private:
    QTemporaryDir m_dir;
};

TEST_F(TableBrowser, ListsTablesAndRunsAStatementWithoutTheRepository)
{
    // A repository with its history table, as the program would have open.
    QFile schemaFile(QStringLiteral(LUMIVANE_SOURCE_DIR "/resources/repository/schema.sql"));
    ASSERT_TRUE(schemaFile.open(QIODevice::ReadOnly));
    QStringList schema;
    for (const QString &sql : QString::fromUtf8(schemaFile.readAll()).split(u';')) {
        QStringList lines;
        for (const QString &line : sql.split(u'\n'))
            if (!line.trimmed().startsWith(QStringLiteral("--")))
                lines << line;
        if (!lines.join(u'\n').trimmed().isEmpty())
            schema << lines.join(u'\n');
    }
    QDir().mkpath(path("repo"));
    run(path("repo/db.sqlite"), schema);
    const QString argument = QStringLiteral("REPOSITORY,") + path("repo");
    auto mdm = std::make_unique<TMdm>(nullptr, QStringList{QStringLiteral("lumivane"), argument},
                                      QStringLiteral("/nonexistent"));
    ASSERT_TRUE(mdm->LastError().isEmpty()) << mdm->LastError().toStdString();
    const QByteArray before = digest(path("repo/db.sqlite"));

    TTableBrowserFrm browser;
    browser.setConnection(c);
    EXPECT_EQ(browser.connection().TableType, ttTable);
    EXPECT_EQ(browser.windowTitle(), QStringLiteral("Table Browser"));
    EXPECT_TRUE(browser.sql->ConnectionsGrid->isHidden());

    browser.UpdateTablesList();
    const QStringList tables = expected(false, false);
    EXPECT_TRUE(tables.contains(QStringLiteral("\"Order Lines\"")))
        << tables.join('|').toStdString();
    EXPECT_TRUE(tables.contains(QStringLiteral("\"items\"")));
    EXPECT_EQ(items(browser.sql->lbTablesList), tables);
    // A second listing replaces the items.
    browser.UpdateTablesList();
    EXPECT_EQ(items(browser.sql->lbTablesList), tables);

    browser.show();
    EXPECT_FALSE(browser.sql->tbAddTab->isVisible());
    EXPECT_FALSE(browser.sql->ConnectionsCaption->isVisible());
    EXPECT_TRUE(browser.sql->lbTablesList->isVisible());
    browser.sql->se->setText(QStringLiteral("select name from items order by id"));
    browser.sql->tbRunSQL->click();
    QAbstractItemModel *grid = browser.sql->DBGridEh1->model();
    ASSERT_EQ(grid->rowCount(), 3) << messages.join('|').toStdString();
    EXPECT_EQ(grid->index(2, 0).data().toString(), QStringLiteral("c"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    browser.CancelBtn->click();

    QSqlQuery q(mdm->adc->database());
    ASSERT_TRUE(q.exec("select count(*) from SQL_EXECUTION_HISTORY"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
    mdm.reset();
    EXPECT_EQ(digest(path("repo/db.sqlite")), before);
}

TEST_F(TableBrowser, EmptyDatabaseAndRefreshWithTheToggles)
{
    TReaderConnection empty = c;
    empty.DataBase = path("empty.sqlite");
    QFile file(empty.DataBase);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    {
        TTableBrowserFrm browser;
        browser.setConnection(empty);
        browser.sql->lbTablesList->addItem(QStringLiteral("stale"));
        browser.UpdateTablesList();
        EXPECT_EQ(browser.sql->lbTablesList->count(), 0);
    }

    TTableBrowserFrm browser;
    browser.setConnection(c);
    browser.UpdateTablesList();
    // The refresh item lists again, through the browser, with the toggles
    // as they stand now.
    browser.sql->RefreshItm->trigger();
    browser.sql->lbTablesList->clear();
    browser.sql->RefreshItm->trigger();
    EXPECT_EQ(items(browser.sql->lbTablesList), expected(true, false));

    // A listing that fails leaves the list empty and says why.
    TReaderConnection missing = c;
    missing.DataBase = path("no/such/dir/x.sqlite");
    browser.setConnection(missing);
    EXPECT_ANY_THROW(browser.UpdateTablesList());
    ASSERT_TRUE(messages.isEmpty());
    browser.sql->RefreshItm->trigger();
    EXPECT_EQ(browser.sql->lbTablesList->count(), 0);
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(TableBrowser, EnterStaysInTheEditorAndSettingsKeepToTheirOwnFile)
{
    {
        TTableBrowserFrm browser;
        browser.setConnection(c);
        browser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
        browser.sql->se->setText(QStringLiteral("select 1"));
        browser.sql->se->setFocus();
        browser.sql->se->setCursorPosition(0, 8);
        QTest::keyClick(browser.sql->se, Qt::Key_Return);
        EXPECT_TRUE(browser.isVisible());
        EXPECT_EQ(browser.sql->se->lines(), 2);
        browser.OKBtn->click();
        EXPECT_FALSE(browser.isVisible());
        EXPECT_EQ(browser.result(), QDialog::Accepted);
    }
    const QString file = TTableBrowserFrm::settingsPath();
    ASSERT_TRUE(QFile::exists(file));
    lv::IniStorage stored(file);
    EXPECT_TRUE(stored.value(QStringLiteral("SQL\\"), QStringLiteral("se.Lines")).has_value());

    // The next window takes the stored editor text back.
    TTableBrowserFrm again;
    again.show();
    EXPECT_EQ(again.sql->se->lines(), 2);
}

} // namespace
