// A click on a file or web-service connection in the workspace lists what it
// holds (or says why not), through the import data module and the services'
// local fakes, the QVX and Clarion files on disk and the SQLite JDBC driver.
#include <gtest/gtest.h>

#include "JavaRuntime.h"
#include "MUn.h"
#include "MdmUn.h"
#include "QvxLib.h"
#include "RepositoryFiles.h"
#include "ServiceSourceFakes.h"
#include "SqlUn.h"
#include "TestSupport.h"
#include "VelTools.h"
#include "gui/Prompt.h"
#include "impDMun.h"
#include "jni/JNIWrapper.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Drives the real main window against a temporary workspace whose repository holds connection
// records, clicks each connection in the connections grid, and reads back the table list and the
// first status panel. SetUp prepares the folder, points the import module at the fixture and
// builds the fakes before any connection is stored. Each test then stores its connections with
// addConnection, calls start once to build the data module and the window, and calls click once
// per connection. Every prompt is recorded in requests and answered with Ok, so a test can require
// that none was shown.
class WorkspaceServiceTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        lv::test::prepareWorkspaceFolder(m_dir.path());
        // The global impDM points at this fixture's import module during the test and is nulled in
        // TearDown, before m_import itself is destroyed.
        impDM = &m_import;
        fakes = std::make_unique<lv::test::ServiceSourceFakes>();
    }
    void TearDown() override
    {
        // Objects are torn down in reverse order of creation: start builds the data module before
        // the window, so the window goes first, and the fakes outlive both.
        window.reset();
        mdm.reset();
        fakes.reset();
        impDM = nullptr;
        qunsetenv("LUMIVANE_CONFIG_DIR");
    }

    QString repository() const { return m_dir.filePath(QStringLiteral("db.sqlite")); }

    // Stores c in the workspace's db.sqlite under name, with its Description overwritten by that
    // name and the type code derived from ConnectionType.
    void addConnection(const QString &name, TReaderConnection c)
    {
        c.Description = name;
        lv::test::storeConnection(repository(), name, c,
                                  TSqlFrm::ConnectionTypeCode(c.ConnectionType));
    }

    void start()
    {
        // REPOSITORY,<folder> points the program at the temporary workspace. If the data module
        // reports a LastError, the assertion returns before frame is assigned.
        const QString argument = QStringLiteral("REPOSITORY,") + m_dir.path();
        mdm = std::make_unique<TMdm>(nullptr, QStringList{"lumivane", argument}, "/nonexistent");
        window = std::make_unique<TMFrm>(argument, m_dir.filePath("Lumivane.ini"));
        window->FormShow();
        ASSERT_TRUE(mdm->LastError().isEmpty()) << mdm->LastError().toStdString();
        frame = window->SqlFrm1;
    }

    // Clicks the named connection in the tab's grid; gives the table list.
    QStringList click(const QString &name)
    {
        // recNo counts from 1, so the record that locate found sits in model row recNo() - 1; the
        // column is looked up by field name.
        EXPECT_TRUE(mdm->adsConnections->locate({"CONNECTION_NAME"}, {name}));
        const QModelIndex cell = frame->ConnectionsGrid->model()->index(
            mdm->adsConnections->recNo() - 1, mdm->adsConnections->fieldIndex("CONNECTION_NAME"));
        // The signal is emitted directly, so no mouse event or cell geometry is involved.
        emit frame->ConnectionsGrid->clicked(cell);
        QCoreApplication::processEvents(); // the status text is posted
        QStringList names;
        for (int i = 0; i < frame->lbTablesList->count(); ++i)
            names << frame->lbTablesList->item(i)->text();
        return names;
    }

    QString status() const { return window->StatusText(0); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QList<lv::PromptRequest> requests;
    lv::ScopedPromptHandler prompts{[this](const lv::PromptRequest &r) {
        requests.append(r);
        return lv::PromptAnswer{QMessageBox::Ok, {}, false};
    }};
    QTemporaryDir m_dir;
    TimpDM m_import;
    std::unique_ptr<lv::test::ServiceSourceFakes> fakes;
    std::unique_ptr<TMdm> mdm;
    std::unique_ptr<TMFrm> window;
    TSqlFrm *frame = nullptr;
};

TEST_F(WorkspaceServiceTables, EachKindListsWhatItHolds)
{
    const QString qvx = path("stock.qvx");
    {
        // Writes a QVX file with only its header: table Stock with one field, Item, and no rows.
        TQVXFile q;
        q.FileName = qvx;
        q.TableName = "Stock";
        q.SetNumberOfFields(1);
        q.Fields[0].FieldName = "Item";
        q.WriteHeader();
        q.FinishWriting();
    }
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("clarion"));
    // Both files are created empty, and only parts.dat is expected in the list.
    for (const char *name : {"clarion/parts.dat", "clarion/parts.idx"}) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TReaderConnection qvxRecord;
    qvxRecord.ConnectionType = dsQVX;
    qvxRecord.SourceFile = qvx;
    TReaderConnection clarion;
    clarion.ConnectionType = dsClarion;
    clarion.Directory = path("clarion");

    // Each case gives a connection name, its record, and the exact, ordered table list a click
    // must produce; the first four records come from the local fakes.
    const struct {
        const char *name;
        TReaderConnection record;
        QStringList tables;
    } cases[] = {
        {"crm", fakes->salesforce(), {"Account", "Contact"}},
        {"odata", fakes->odata(), {"Products", "Order Lines"}},
        {"sheets", fakes->google(), {"Summary", "Q1 2026"}},
        {"bi", fakes->bi(), {"Sales=101", "Stock=k7"}},
        {"qvx", qvxRecord, {"Stock"}},
        {"clarion", clarion, {"parts.dat"}},
    };
    for (const auto &c : cases)
        addConnection(c.name, c.record);
    start();
    // The cases are clicked one after another on the same frame, so each equality check also shows
    // that the new list replaced the one before.
    for (const auto &c : cases) {
        EXPECT_EQ(click(c.name), c.tables) << c.name;
        EXPECT_EQ(status(), "OK.") << c.name;
    }
    EXPECT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();
}

TEST_F(WorkspaceServiceTables, FailingServiceSaysWhyAndListsNothing)
{
    TReaderConnection revoked = fakes->google();
    revoked.Security_Token = "1//revoked";
    addConnection("revoked", revoked);
    addConnection("odata", fakes->odata());
    start();
    // odata is clicked first so the list holds two tables; the empty result after the revoked
    // click then shows that a failure clears it.
    ASSERT_EQ(click("odata").size(), 2);
    EXPECT_EQ(click("revoked"), QStringList());
    EXPECT_TRUE(status().contains("expired or revoked")) << status().toStdString();
}

TEST_F(WorkspaceServiceTables, JdbcConnectionListsItsTables)
{
    // The drivers a user would put on the Java class path.
    if (!lv::jni::runningVm()) {
        // The class path is extended only while no Java VM is running in the process.
        TJavaRuntime *runtime = TJavaRuntime::GetDefault();
        runtime->addToClasspath(QStringLiteral(LUMIVANE_BIN_DIR));
        runtime->addToClasspath("/usr/share/java/sqlite-jdbc.jar");
    }
    const QString file = path("jdbc.sqlite");
    {
        // The database handle lives only inside this block, so it is gone before removeDatabase is
        // called.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "service-tables-jdbc");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("create table invoices (id integer)"));
        // A name holding the list's separator is one entry, quoted.
        ASSERT_TRUE(q.exec("create table \"a;b\" (id integer)"));
    }
    QSqlDatabase::removeDatabase("service-tables-jdbc");
    TReaderConnection jdbc;
    jdbc.ConnectionType = dsJDBC;
    // The JDBC URL names the SQLite file written above.
    jdbc.Server = "jdbc:sqlite:" + file;
    addConnection("jdbc", jdbc);
    TReaderConnection broken;
    broken.ConnectionType = dsJDBC;
    // A URL scheme that no driver on the class path accepts; clicking this connection must list
    // nothing.
    broken.Server = "jdbc:nosuchdriver://x/y";
    addConnection("broken", broken);
    start();
    QStringList tables = click("jdbc");
    // The list is sorted so the check does not depend on the driver's order; the quoted name comes
    // first because a quote character sorts before letters.
    tables.sort();
    EXPECT_EQ(tables, (QStringList{"\"a;b\"", "invoices"}));
    EXPECT_EQ(status(), "OK.");
    EXPECT_EQ(click("broken"), QStringList());
    EXPECT_TRUE(status().contains("No suitable driver")) << status().toStdString();
}

} // namespace
