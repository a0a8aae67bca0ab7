// Connecting workspace tabs over a real repository file: the record of the
// shared current row, the tab's password cache, a stack per kind, the SSH
// tunnel from a tab and the status texts on the way.
#include <gtest/gtest.h>

#include "DMToolsUn.h"
#include "MUn.h"
#include "MdmUn.h"
#include "MuteListener.h"
#include "PasswordCache.h"
#include "RepositoryFiles.h"
#include "ServiceRecords.h"
#include "SqlLogFrameUn.h"
#include "SqlUn.h"
#include "StatusMessage.h"
#include "TestSupport.h"
#include "VelTools.h"
#include "gui/DataSource.h"
#include "gui/Prompt.h"
#include "impDMun.h"
#include "os/Registry.h"
#include "os/ResponsiveWait.h"
#include "ssh/HostKeyStore.h"
#include "ssh/SshTunnel.h"
#include "uni/Unavailable.h"
#include "widgets/StatusRecorder.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QListWidget>
#include <QNetworkInterface>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <Qsci/qsciscintilla.h>
#include <memory>

namespace {

// Returns the test service value with that name, or an empty QString when the service is not
// configured. Tests that need a real value call LV_REQUIRE_SERVICE for it first.
QString sv(const char *name)
{
    return lv::test::serviceValue(name).value_or(QString());
}

using lv::test::StatusRecorder;

// Each test gets a fresh temporary directory holding a config folder, a docs folder and the
// db.sqlite repository. Connection rows must be written with addConnection or exec before start(),
// because the window reads the list when it is built. After start() the list is read again only
// when asked to, as AMissingRowOrStoredTextIsAClearError does by switching pages.
class WorkspaceConnect : public ::testing::Test {
protected:
    // The environment variables are set before the repository is made and before any test calls
    // start(), so the data module and the window find the temporary folders rather than the user's
    // own.
    void SetUp() override
    {
        // A fatal failure here ends the test before anything is written outside the temporary
        // directory.
        ASSERT_TRUE(m_dir.isValid());
        qputenv("LUMIVANE_CONFIG_DIR", QFile::encodeName(path(QStringLiteral("config"))));
        QDir().mkpath(path(QStringLiteral("config")));
        qputenv("LUMIVANE_COMMON_DOCUMENTS_DIR", QFile::encodeName(path(QStringLiteral("docs"))));
        QDir().mkpath(path(QStringLiteral("docs")));
        makeRepository();
    }
    // Objects are released in the reverse order start() creates them: the window first, then the
    // data module, then the tools module. The environment variables are cleared last, so no later
    // test inherits these folders.
    void TearDown() override
    {
        window.reset();
        mdm.reset();
        tools.reset();
        qunsetenv("LUMIVANE_COMMON_DOCUMENTS_DIR");
        qunsetenv("LUMIVANE_CONFIG_DIR");
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Opens a named SQLite connection to the repository, hands a query on it to work, then removes
    // the connection. The inner block destroys the database handle and the query before
    // removeDatabase, which Qt needs so the connection is no longer in use when it is removed.
    void exec(const std::function<void(QSqlQuery &)> &work)
    {
        // One fixed name serves every call because each call removes the connection before it
        // returns.
        const QString name = QStringLiteral("workspace-connect-setup");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path(QStringLiteral("db.sqlite")));
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            work(q);
        }
        QSqlDatabase::removeDatabase(name);
    }

    // Runs the schema statements in order into db.sqlite. An empty list fails at once, so no test
    // runs against a repository without tables.
    void makeRepository()
    {
        const QStringList statements = lv::test::repositorySchemaStatements();
        ASSERT_FALSE(statements.isEmpty());
        exec([&](QSqlQuery &q) {
            for (const QString &sql : statements) {
                ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
            }
        });
    }

    // Stores a connection row the way the connection editor does.
    void addConnection(int id, const QString &name, const TReaderConnection &c)
    {
        // The kind goes into its own integer column, and the rest of the record is stored as its
        // option string, encoded with lv::encodeBlobText.
        exec([&](QSqlQuery &q) {
            q.prepare(
                QStringLiteral("insert into CONNECTIONS (CONNECTION_ID, CONNECTION_NAME, "
                               "CONNECTION_TYPE, CONNECTION_PARAMETERS) values (?, ?, ?, ?)"));
            q.addBindValue(id);
            q.addBindValue(name);
            q.addBindValue(int(c.ConnectionType));
            q.addBindValue(lv::encodeBlobText(ConnectionToOptionString(c)));
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        });
    }

    // The same "REPOSITORY,<dir>" argument goes to both the data module and the main window, so
    // both read the repository made in SetUp. A non-empty LastError after FormShow stops the test.
    void start()
    {
        const QString argument = QStringLiteral("REPOSITORY,") + m_dir.path();
        mdm = std::make_unique<TMdm>(nullptr, QStringList{QStringLiteral("lumivane"), argument},
                                     QStringLiteral("/nonexistent"));
        window = std::make_unique<TMFrm>(argument, path(QStringLiteral("Lumivane.ini")));
        window->FormShow();
        ASSERT_TRUE(mdm->LastError().isEmpty()) << mdm->LastError().toStdString();
    }

    // A new tab whose status texts go to the recorder.
    TSqlFrm *newTab()
    {
        // After AddPage, SqlFrm1 is the page just added. Pointing MHandle at the recorder sends
        // this tab's status texts to the test instead of the window's status line. Tests that
        // check the real status line use the first page without calling newTab.
        window->AddPage();
        TSqlFrm *tab = window->SqlFrm1;
        tab->MHandle = &status;
        return tab;
    }

    // Makes the row with that name current in every tab.
    void choose(TSqlFrm *tab, const QString &name)
    {
        // The column is taken from the data set's field index and used as a column of the grid's
        // model, so this relies on the grid showing the fields in data set order. The first row
        // whose name matches becomes current. When no row matches, a non-fatal failure is recorded
        // and the test goes on.
        lv::DataSet *rows = tab->dsConnLookup->dataSet();
        const int column = rows->fieldIndex(QStringLiteral("CONNECTION_NAME"));
        QAbstractItemModel *model = tab->ConnectionsGrid->model();
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, column).data().toString() == name) {
                tab->ConnectionsGrid->setCurrentIndex(model->index(r, column));
                return;
            }
        ADD_FAILURE() << "no connection row " << name.toStdString();
    }

    // Answers password boxes from `passwords` (nothing left: Cancel) and SSH
    // host key questions with `trustKeys`.
    QList<lv::PromptRequest> requests;
    // Consumed from the front, one entry per password box.
    QStringList passwords;
    // The answer to every prompt that is not a text box, such as an SSH host key question: Yes
    // when true, No when false.
    bool trustKeys = true;
    // Every prompt is appended to requests before it is answered, so tests can count and inspect
    // them. A text prompt with no password left is answered Cancel;
    // CancellingThePasswordBoxStopsAndCachesNothing relies on this, since it queues no password
    // and is refused both times it is asked.
    lv::ScopedPromptHandler prompts{[this](const lv::PromptRequest &r) {
        requests.append(r);
        if (r.kind == lv::PromptRequest::Kind::Text) {
            if (passwords.isEmpty())
                return lv::PromptAnswer{QMessageBox::Cancel, {}, false};
            return lv::PromptAnswer{QMessageBox::Ok, passwords.takeFirst(), true};
        }
        return lv::PromptAnswer{trustKeys ? QMessageBox::Yes : QMessageBox::No, {}, false};
    }};
    // Counts only text prompts, leaving out host key questions. The bool comparison adds 0 or 1
    // per request.
    int passwordRequests() const
    {
        int n = 0;
        for (const lv::PromptRequest &r : requests)
            n += r.kind == lv::PromptRequest::Kind::Text;
        return n;
    }

    // The tests use take() to get the texts recorded since the last take, so each expectation sees
    // only the messages of the step before it.
    StatusRecorder status;
    // Created only by SetConnectionGivesTheEditorTheKindsDialect, and only when no global dmTools
    // exists yet.
    std::unique_ptr<TdmTools> tools;
    std::unique_ptr<TMdm> mdm;
    std::unique_ptr<TMFrm> window;

private:
    // The QTemporaryDir removes the folder and everything the test wrote into it when the fixture
    // is destroyed.
    QTemporaryDir m_dir;
};

// A minimal SQLite record: only the kind and the file are set, and every other field keeps its
// default.
TReaderConnection sqliteRecord(const QString &file)
{
    TReaderConnection r;
    r.ConnectionType = dsSqLite;
    r.DataBase = file;
    return r;
}

// Through the SSH test server, logging in with its password.
void viaSsh(TReaderConnection &r, int connectionKind)
{
    // Fills the SSH fields from the test service values. connectionKind 0 and 1 are the two ways
    // the tunnel test reports as "direct" and "forwarding".
    r.TLS = 2;
    r.SSHServer = sv("SSH_HOST");
    r.SSHPort = sv("SSH_PORT").toInt();
    r.SSHUserName = sv("SSH_USER");
    r.SSHPassword = sv("SSH_PASSWORD");
    r.SSHAuthenticationKind = 0;
    r.SSHConnectionKind = connectionKind;
}

// Reads at most one row and returns its first column as text; for example "select 1" yields "1".
// When there is no row it returns the marker "<no row>", so a failed EXPECT_EQ shows that marker
// next to the expected value.
QString firstValue(TUniConnection &uc, const QString &sql)
{
    std::unique_ptr<lv::RowSource> rows = uc.openQuery(sql);
    QVector<QVariant> values;
    if (rows->fetch(1, values) != 1 || values.isEmpty())
        return QStringLiteral("<no row>");
    return values.first().toString();
}

// Creates table t with one text column and a single row. The value is placed into the SQL text
// with arg(), so it must not contain a single quote. The connection name differs from exec's, so
// the two never meet.
void makeSqliteFile(const QString &file, const QString &value)
{
    const QString name = QStringLiteral("workspace-connect-file");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("create table t (v text)")));
        ASSERT_TRUE(q.exec(QStringLiteral("insert into t values ('%1')").arg(value)));
    }
    QSqlDatabase::removeDatabase(name);
}

// True only when a TCP connection is accepted within 2000 ms. A refused port returns at once, but
// a silently dropped one costs the full two seconds per probe.
bool listening(const QHostAddress &address, int port)
{
    QTcpSocket probe;
    probe.connectToHost(address, static_cast<quint16>(port));
    return probe.waitForConnected(2000);
}

} // namespace

// Entries are keyed by connection id. Caching again under the same id replaces the password.
// Forgetting a password keeps the entry in place, so a later CachePassword for that id reuses it
// instead of adding a third entry.
TEST(PasswordCache, KeepsOneEntryPerConnectionAndForgetsWithoutDroppingIt)
{
    lv::PasswordCache cache;
    EXPECT_FALSE(cache.HasCachedPassword(7));
    EXPECT_EQ(cache.CachedPassword(7), QString());

    cache.CachePassword(7, QStringLiteral("a"));
    cache.CachePassword(9, QString()); // an empty password is still a password
    cache.CachePassword(7, QStringLiteral("b"));
    ASSERT_EQ(cache.entries().size(), 2);
    EXPECT_EQ(cache.CachedPassword(7), QStringLiteral("b"));
    EXPECT_TRUE(cache.HasCachedPassword(9));

    cache.ForgetPassword(7);
    EXPECT_FALSE(cache.HasCachedPassword(7));
    EXPECT_EQ(cache.CachedPassword(7), QString());
    EXPECT_TRUE(cache.HasCachedPassword(9));
    // ForgetPassword leaves both entries in place, so the count stays 2 and id 7 keeps its first
    // place in the list.
    ASSERT_EQ(cache.entries().size(), 2);
    EXPECT_EQ(cache.entries().first().ConnectionID, 7);

    cache.CachePassword(7, QStringLiteral("c"));
    EXPECT_EQ(cache.entries().size(), 2);
    EXPECT_EQ(cache.CachedPassword(7), QStringLiteral("c"));
}

// Two tabs share one current connection row. Connecting again while connected first reports
// "Disconnected". A path written with the <CommonDocumentsDir> placeholder is expanded to the docs
// folder set in SetUp before the tab uses it.
TEST_F(WorkspaceConnect, TabsConnectToTheSharedCurrentRowWithExpandedPaths)
{
    makeSqliteFile(path(QStringLiteral("docs/first.db")), QStringLiteral("first"));
    makeSqliteFile(path(QStringLiteral("second.db")), QStringLiteral("second"));
    // The placeholder stands for the docs folder set in SetUp; the check after the connect expects
    // the expanded path path("docs/first.db") in FConnection.DataBase.
    addConnection(1, QStringLiteral("First"),
                  sqliteRecord(QStringLiteral("<CommonDocumentsDir>/first.db")));
    addConnection(2, QStringLiteral("Second"), sqliteRecord(path(QStringLiteral("second.db"))));
    start();
    TSqlFrm *one = newTab();
    TSqlFrm *two = newTab();

    choose(one, QStringLiteral("First"));
    ASSERT_TRUE(one->ConnectWorkspace());
    EXPECT_EQ(one->FConnection.ConnectionID, 1);
    EXPECT_EQ(one->FConnection.DataBase, path(QStringLiteral("docs/first.db")));
    // A SQLite connection is served by the Uni result stack.
    EXPECT_EQ(one->CurrentResultStack(), TSqlFrm::ResultStack::Uni);
    EXPECT_EQ(firstValue(*one->uc, QStringLiteral("select v from t")), QStringLiteral("first"));
    EXPECT_EQ(status.take(),
              QStringList({"Connecting to " + path("docs/first.db") + "…", "Connected!"}));

    // Picking a row in the other tab is what this tab connects to next.
    choose(two, QStringLiteral("Second"));
    // The row chosen in tab two is current for tab one too, so tab one now connects to id 2.
    ASSERT_TRUE(one->ConnectWorkspace());
    EXPECT_EQ(one->FConnection.ConnectionID, 2);
    EXPECT_EQ(firstValue(*one->uc, QStringLiteral("select v from t")), QStringLiteral("second"));
    EXPECT_EQ(
        status.take(),
        QStringList({"Disconnected", "Connecting to " + path("second.db") + "…", "Connected!"}));

    // A table in the list and an open result set give N7Click something to clear.
    one->lbTablesList->addItem(QStringLiteral("t"));
    one->UQ->sql = QStringLiteral("select v from t");
    one->OpenResultSet(one->CurrentResultStack(), [one] { return one->UQ->open(); });
    ASSERT_TRUE(one->mds->active());
    status.take();
    // Disconnecting closes the connection, empties the table list, closes the data set and drops
    // its field definitions, and the only status text it reports is "Disconnected".
    one->N7Click();
    EXPECT_FALSE(one->uc->connected());
    EXPECT_EQ(one->lbTablesList->count(), 0);
    EXPECT_FALSE(one->mds->active());
    EXPECT_TRUE(one->mds->fieldDefs().isEmpty());
    EXPECT_EQ(status.take(), QStringList({"Disconnected"}));
    // SQLite needs no password or host key, so no prompt was raised in the whole test.
    EXPECT_TRUE(requests.isEmpty());
}

// A server that accepts and never answers, met from the real main window:
// while the tab waits the status line names the server, the window keeps
// handling its timers and repaints, and the wait ends with the client's
// time-out message within the connection's time-out. Both ways a user gets
// there: clicking the connection (its table list) and Run SQL.
TEST_F(WorkspaceConnect, AMuteServerKeepsTheWindowDrawnAndSaysWhatItWaitsFor)
{
    // The listener accepts connections and never answers; a port above 0 means it is listening.
    lv::test::MuteListener mute;
    ASSERT_GT(mute.port(), 0);
    // Stored in each record as its time-out. watched() allows timeOut + 3 = 5 seconds for each
    // call.
    const int timeOut = 2;
    struct Case {
        TDataSourceType type;
        const char *said; // in the time-out message
    } cases[] = {{dsPostgreSQL, "timeout"},
                 {dsMySql, "handshake"},
                 {dsInterbase, "did not answer within 2 seconds"}};
    int id = 0;
    for (const Case &c : cases) {
        TReaderConnection r;
        r.ConnectionType = c.type;
        r.Server = QStringLiteral("127.0.0.1");
        r.Port = mute.port();
        r.DataBase = c.type == dsInterbase
                         ? QStringLiteral("127.0.0.1/%1:/data/shop.fdb").arg(mute.port())
                         : QStringLiteral("shop");
        r.UserName = QStringLiteral("ann");
        r.Password = QStringLiteral("pw");
        r.TimeOut = timeOut;
        ++id;
        addConnection(id, QStringLiteral("mute %1").arg(id), r);
    }
    start();
    // The table list comes from the import data module, as in the program.
    TimpDM dm;
    impDM = &dm;
    const auto noModule = qScopeGuard([] { impDM = nullptr; });
    window->resize(1000, 600);
    window->show();
    TSqlFrm *tab = window->SqlFrm1;
    // The first page reports to the window itself, unlike tabs made by newTab, so StatusText(0)
    // reads what this tab wrote.
    ASSERT_EQ(tab->MHandle.data(), static_cast<QObject *>(window.get())) << "the real status line";
    tab->se->setText(QStringLiteral("select 1"));

    // What the window did while a call ran: status texts seen by a timer,
    // and repaints of the status line.
    struct Watch : QObject {
        QStringList seen;
        int ticks = 0;
        int paints = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    };
    const QString expected = QStringLiteral("Connecting to 127.0.0.1:%1…").arg(mute.port());
    // Runs call while a 50 ms timer samples the status text, recording each change once. At least
    // 10 ticks means about 500 ms of timer events were handled during the call, and more than 0
    // paints means the status line was drawn during it.
    auto watched = [&](const std::function<void()> &call) {
        Watch watch;
        window->spPanel0->installEventFilter(&watch);
        QTimer timer;
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            ++watch.ticks;
            const QString text = window->StatusText(0);
            if (watch.seen.isEmpty() || watch.seen.last() != text)
                watch.seen << text;
        });
        timer.start();
        const double seconds = lv::test::secondsTaken(call);
        window->spPanel0->removeEventFilter(&watch);
        // With a time-out of 2 this allows up to 5 seconds, which covers the client's own time-out
        // plus its teardown.
        EXPECT_LT(seconds, timeOut + 3.0);
        EXPECT_GE(watch.ticks, 10) << "the timer did not fire during the wait";
        EXPECT_GT(watch.paints, 0) << "the status line was not drawn during the wait";
        EXPECT_TRUE(watch.seen.contains(expected)) << watch.seen.join(" | ").toStdString();
    };

    id = 0;
    for (const Case &c : cases) {
        const QString name = QStringLiteral("mute %1").arg(++id);
        SCOPED_TRACE(name.toStdString());
        choose(tab, name);
        // Clicking the connection lists its tables.
        watched([&] { tab->cbConListClick(); });
        // Delivers events still posted to the window, so the final status text has arrived before
        // it is checked.
        QCoreApplication::sendPostedEvents(window.get());
        EXPECT_TRUE(window->StatusText(0).contains(QLatin1String(c.said), Qt::CaseInsensitive))
            << window->StatusText(0).toStdString();

        // Cleared so only the prompt raised by Run SQL is counted: the error must come as exactly
        // one prompt carrying the fragment.
        requests.clear();
        watched([&] { tab->ToolButton7Click(); });
        ASSERT_EQ(requests.size(), 1);
        EXPECT_TRUE(requests[0].text.contains(QLatin1String(c.said), Qt::CaseInsensitive))
            << requests[0].text.toStdString();
    }
}

// A script whose second statement waits on the server, run from the real
// main window: the status line says the statement runs and is drawn, timers
// fire, and the grid of the first statement's rows (same connection),
// scrolled to its end meanwhile, reads its next block once the statement has
// ended. Both statements are logged as done.
TEST_F(WorkspaceConnect, AStatementThatWaitsKeepsTheWindowDrawnAndTheGridReadsAfterIt)
{
    // Needs both servers, since each case runs its script on one of them.
    LV_REQUIRE_SERVICE("PG_PORT");
    LV_REQUIRE_SERVICE("MARIADB_PORT");
    struct Case {
        const char *name;
        TReaderConnection record;
        QString script;
    } cases[] = {
        {"PostgreSQL", lv::test::postgresRecord(),
         "select n from generate_series(1, 3000) n; explain analyze select pg_sleep(1)"},
        {"MariaDB", lv::test::mariadbRecord(), "select seq from seq_1_to_3000; do sleep(1)"},
    };
    int id = 0;
    for (const Case &c : cases)
        addConnection(++id, QString::fromLatin1(c.name), c.record);
    start();
    window->resize(1000, 600);
    window->show();
    TSqlFrm *tab = window->SqlFrm1;
    ASSERT_EQ(tab->MHandle.data(), static_cast<QObject *>(window.get())) << "the real status line";
    // With ";" as separator the script is two statements. 100 records and Load All off keep the
    // first fetch partial, which the check rowsBefore < 3000 relies on.
    tab->peSeparator->setCurrentText(QStringLiteral(";"));
    tab->seRecords->setValue(100);
    tab->tbLoadAll->setChecked(false);
    // The number of rows the grid's model has read so far.
    auto gridRows = [&] { return tab->DBGridEh1->model()->rowCount(); };

    struct Watch : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        choose(tab, QString::fromLatin1(c.name));
        tab->LogPanel->Clear();
        tab->se->setFocus();
        tab->se->selectAll();
        // Select-all and Delete clear the editor, then the script is typed as key presses. The
        // ASSERT catches any text the editor changed while typing.
        QTest::keyClick(tab->se, Qt::Key_Delete);
        QTest::keyClicks(tab->se, c.script);
        ASSERT_EQ(tab->se->text(), c.script);
        int ticks = 0, rowsBefore = -1, rowsDuring = -1;
        Watch watch;
        QTimer timer;
        timer.setInterval(20);
        // Acts only while a wait is in progress and the status reads "Executing". The first such
        // tick starts counting paints, records the rows read so far and scrolls to the end, which
        // asks for the next block. Each later tick records the row count, which must still equal
        // rowsBefore.
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // Only the second statement posts "Executing" in a script.
            if (!lv::os::waitInProgress() || window->StatusText(0) != QLatin1String("Executing"))
                return;
            if (ticks++ == 0) {
                window->spPanel0->installEventFilter(&watch);
                rowsBefore = gridRows();
                QScrollBar *bar = tab->DBGridEh1->verticalScrollBar();
                bar->setValue(bar->maximum());
            }
            rowsDuring = gridRows();
        });
        timer.start();
        // The click returns only after the whole script has run; the timer fires during it because
        // the wait keeps handling events.
        QTest::mouseClick(tab->tbRunScript, Qt::LeftButton);
        timer.stop();
        window->spPanel0->removeEventFilter(&watch);
        EXPECT_GE(ticks, 10) << "the timer did not fire while the statement waited";
        EXPECT_GT(watch.paints, 0) << "the status line was not drawn during the wait";
        ASSERT_GT(rowsBefore, 0);
        EXPECT_LT(rowsBefore, 3000);
        EXPECT_EQ(rowsDuring, rowsBefore) << "rows were read while the statement ran";
        // After the statement ends, events are handled for up to 5 seconds until the block asked
        // for during the wait arrives.
        const QDeadlineTimer deadline(5000);
        while (gridRows() <= rowsBefore && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_GT(gridRows(), rowsBefore) << "the block asked for during the wait never came";
        // The rows are numbered from 1, so the last row's first column equals the row count; for
        // example 200 rows read end with the value 200.
        EXPECT_EQ(tab->DBGridEh1->model()->index(gridRows() - 1, 0).data().toInt(), gridRows());
        // One log entry per statement, each reading "OK.".
        ASSERT_EQ(tab->LogPanel->md->rowCount(), 2);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(tab->LogPanel->md->row(i).Message, QStringLiteral("OK.")) << i;
    }
}

// A row with only an id and a name, and then no rows at all, each give a clear exception, and
// neither reports any status text.
TEST_F(WorkspaceConnect, AMissingRowOrStoredTextIsAClearError)
{
    exec([](QSqlQuery &q) {
        ASSERT_TRUE(q.exec(QStringLiteral(
            "insert into CONNECTIONS (CONNECTION_ID, CONNECTION_NAME) values (1, 'Empty')")));
    });
    start();
    TSqlFrm *tab = newTab();
    try {
        tab->ConnectWorkspace();
        ADD_FAILURE() << "no exception";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "The connection \"Empty\" holds no settings; edit it first");
    }
    exec([](QSqlQuery &q) { ASSERT_TRUE(q.exec(QStringLiteral("delete from CONNECTIONS"))); });
    window->PC->setCurrentIndex(0); // reads the list again
    try {
        tab->ConnectWorkspace();
        ADD_FAILURE() << "no exception";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "No connection is selected");
    }
    EXPECT_TRUE(status.take().isEmpty());
}

// Kinds without a stack here fail with a message naming them. Server, database and BDE driver are
// all set, so one record fits every kind.
TEST_F(WorkspaceConnect, KindsWithoutAStackHereGiveTheirMessage)
{
    struct Case {
        TDataSourceType type;
        QString name;
        QString connecting;
    } cases[] = {{dsOracle, lv::oracleUnavailableName(), "Connecting to orcl…"},
                 {dsBDE, lv::bdeUnavailableName(), "Connecting…"},
                 {dsSqlServerCE, lv::sqlServerCompactUnavailableName(), "Connecting to db.sdf…"}};
    int id = 0;
    for (const Case &c : cases) {
        TReaderConnection r;
        r.ConnectionType = c.type;
        r.Server = QStringLiteral("orcl");
        r.DataBase = QStringLiteral("db.sdf");
        r.BDEDriver = QStringLiteral("PARADOX");
        ++id;
        addConnection(id, QStringLiteral("kind %1").arg(id), r);
    }
    start();
    TSqlFrm *tab = newTab();
    id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        choose(tab, QStringLiteral("kind %1").arg(++id));
        try {
            tab->ConnectWorkspace();
            ADD_FAILURE() << "no exception";
        } catch (const std::exception &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.name)) << e.what();
            // The failure, not "Connecting", is the state left in the
            // status line.
            EXPECT_EQ(status.take(), QStringList({c.connecting, QString::fromUtf8(e.what())}));
        }
    }
}

// An ODBC connection goes to the Ado stack: adc is connected while uc stays disconnected.
TEST_F(WorkspaceConnect, OtherKindsConnectThroughTheAdoStack)
{
    LV_REQUIRE_SERVICE("ODBC_SQLITE_DSN");
    TReaderConnection r;
    r.ConnectionType = dsODBC;
    // The DSN goes in Server and appears in the status text as "Connecting to data source <dsn>…".
    r.Server = sv("ODBC_SQLITE_DSN");
    addConnection(1, QStringLiteral("Odbc"), r);
    start();
    TSqlFrm *tab = newTab();
    ASSERT_TRUE(tab->ConnectWorkspace());
    EXPECT_EQ(tab->CurrentResultStack(), TSqlFrm::ResultStack::Ado);
    EXPECT_TRUE(tab->adc->connected());
    EXPECT_FALSE(tab->uc->connected());
    tab->ads->commandText = QStringLiteral("select 6 * 7");
    QVector<QVariant> values;
    ASSERT_EQ(tab->ads->open()->fetch(1, values), 1);
    EXPECT_EQ(values.value(0).toInt(), 42);
    tab->N7Click();
    EXPECT_FALSE(tab->adc->connected());
    EXPECT_EQ(status.take(), QStringList({"Connecting to data source " + r.Server + "…",
                                          "Connected!", "Disconnected"}));
}

// The cache is per connection id and per tab. A mistyped password stays cached and fails again
// without a prompt, and a second tab asks on its own.
TEST_F(WorkspaceConnect, APasswordIsAskedOncePerTabAndKeptAfterAFailedConnect)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    TReaderConnection asking = lv::test::postgresRecord();
    asking.AskForPassword = true;
    asking.Password.clear();
    addConnection(1, QStringLiteral("Asking"), asking);
    // An exact copy of "Asking": what makes it mistyped is only the answer given at its password
    // box.
    TReaderConnection wrong = asking;
    addConnection(2, QStringLiteral("Mistyped"), wrong);
    start();

    TSqlFrm *tab = newTab();
    choose(tab, QStringLiteral("Asking"));
    passwords = {sv("PG_PASSWORD")};
    ASSERT_TRUE(tab->ConnectWorkspace());
    EXPECT_TRUE(tab->uc->connected());
    // Exactly one box: titled "Enter", text "Password", a password field, and no initial path.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].title, QStringLiteral("Enter"));
    EXPECT_EQ(requests[0].text, QStringLiteral("Password"));
    EXPECT_TRUE(requests[0].password);
    EXPECT_TRUE(requests[0].initialPath.isEmpty());

    // The next run of the same tab uses the cached password.
    ASSERT_TRUE(tab->ConnectWorkspace());
    EXPECT_TRUE(tab->uc->connected());
    EXPECT_EQ(passwordRequests(), 1);

    // A mistyped password fails the connect and stays cached: the next run
    // does not ask and fails again.
    choose(tab, QStringLiteral("Mistyped"));
    passwords = {QStringLiteral("not the password")};
    // Connection 2 takes the wrong password and caches it. The retry does not ask again, so the
    // count stays at 2.
    EXPECT_THROW(tab->ConnectWorkspace(), std::exception);
    EXPECT_EQ(passwordRequests(), 2);
    EXPECT_THROW(tab->ConnectWorkspace(), std::exception);
    EXPECT_EQ(passwordRequests(), 2);
    EXPECT_FALSE(tab->uc->connected());

    // A new tab has its own cache and asks again.
    TSqlFrm *other = newTab();
    choose(other, QStringLiteral("Asking"));
    passwords = {sv("PG_PASSWORD")};
    ASSERT_TRUE(other->ConnectWorkspace());
    EXPECT_EQ(passwordRequests(), 3);
    // ...while the first tab still has its own.
    ASSERT_TRUE(tab->ConnectWorkspace());
    EXPECT_EQ(passwordRequests(), 3);
}

// With no password queued the box is cancelled. The connect returns false with "Connecting
// cancelled", and GetConnection asks again and throws ConnectCancelled without any status text,
// which shows nothing was cached.
TEST_F(WorkspaceConnect, CancellingThePasswordBoxStopsAndCachesNothing)
{
    TReaderConnection asking;
    asking.ConnectionType = dsPostgreSQL;
    asking.Server = QStringLiteral("127.0.0.1");
    asking.Port = 1; // never reached
    asking.AskForPassword = true;
    addConnection(1, QStringLiteral("Asking"), asking);
    start();
    TSqlFrm *tab = newTab();

    EXPECT_FALSE(tab->ConnectWorkspace());
    EXPECT_FALSE(tab->uc->connected());
    EXPECT_EQ(status.take(), QStringList({"Connecting cancelled"}));
    EXPECT_THROW(tab->GetConnection(), TSqlFrm::ConnectCancelled);
    EXPECT_EQ(passwordRequests(), 2); // cancelled again: nothing was cached
    EXPECT_TRUE(status.take().isEmpty());
}

TEST_F(WorkspaceConnect, ASshTunnelFromATabCarriesPostgreSqlAndMariaDb)
{
    LV_REQUIRE_SERVICE("SSH_PORT");
    LV_REQUIRE_SERVICE("PG_PORT");
    LV_REQUIRE_SERVICE("MARIADB_PORT");
    struct Case {
        const char *name;
        TReaderConnection record;
        const char *query;
        int kind;
    };
    QList<Case> cases;
    for (int kind : {0, 1}) {
        cases.append({"PostgreSQL", lv::test::postgresRecord(), "select current_database()", kind});
        cases.append({"MariaDB", lv::test::mariadbRecord(), "select database()", kind});
    }
    int id = 0;
    for (Case &c : cases) {
        viaSsh(c.record, c.kind);
        addConnection(++id, QStringLiteral("%1 %2").arg(QLatin1String(c.name)).arg(c.kind),
                      c.record);
    }
    start();
    TSqlFrm *tab = newTab();
    // Every non-loopback IPv4 address of this machine. When the list is empty the reachability
    // check has nothing to test, and each address probed may cost up to two seconds.
    const QList<QHostAddress> elsewhere = [] {
        QList<QHostAddress> out;
        for (const QHostAddress &a : QNetworkInterface::allAddresses())
            if (!a.isLoopback() && a.protocol() == QAbstractSocket::IPv4Protocol)
                out.append(a);
        return out;
    }();

    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.kind ? " forwarding" : " direct"));
        choose(tab, QStringLiteral("%1 %2").arg(QLatin1String(c.name)).arg(c.kind));
        ASSERT_TRUE(tab->ConnectWorkspace());
        ASSERT_TRUE(tab->ScSSHClient->isActive());
        const lv::UniSettings &route = tab->uc->settings();
        EXPECT_EQ(route.routeHost, QStringLiteral("127.0.0.1"));
        const int port = route.routePort;
        EXPECT_NE(port, c.record.Port);
        EXPECT_EQ(firstValue(*tab->uc, QLatin1String(c.query)), c.record.DataBase);
        for (const QHostAddress &a : elsewhere)
            EXPECT_FALSE(listening(a, port)) << a.toString().toStdString();

        tab->N7Click();
        EXPECT_FALSE(tab->ScSSHClient->isActive());
        EXPECT_FALSE(listening(QHostAddress::LocalHost, port));
        const QString ssh = QStringLiteral("%1:%2").arg(sv("SSH_HOST"), sv("SSH_PORT"));
        EXPECT_EQ(status.take(), QStringList({"Opening the SSH tunnel to " + ssh + "…",
                                              QStringLiteral("Connecting to %1:%2 through SSH %3…")
                                                  .arg(c.record.Server)
                                                  .arg(c.record.Port)
                                                  .arg(ssh),
                                              "Connected!", "Disconnected"}));
    }
    // The host key was asked about once, when first seen, and stored.
    ASSERT_EQ(requests.size(), 1);
    // The question shows the server key's SHA256 fingerprint, taken from the service values.
    EXPECT_TRUE(requests[0].text.contains(sv("SSH_HOST_KEY_SHA256")));
    EXPECT_EQ(lv::ssh::HostKeyStore().keys(sv("SSH_HOST"), sv("SSH_PORT").toInt()).size(), 1);
}

// Refusing a new key stores nothing. A stored key that differs from the server's is refused
// without asking, and only after removing it does a yes store the real one.
TEST_F(WorkspaceConnect, ANewHostKeyNeedsTheUserAndAChangedOneIsRefused)
{
    LV_REQUIRE_SERVICE("SSH_PORT");
    LV_REQUIRE_SERVICE("PG_PORT");
    TReaderConnection r = lv::test::postgresRecord();
    viaSsh(r, 1);
    addConnection(1, QStringLiteral("Tunnelled"), r);
    start();
    TSqlFrm *tab = newTab();
    const QString host = sv("SSH_HOST");
    const int port = sv("SSH_PORT").toInt();

    // Refused when first seen: nothing connects, nothing is stored.
    trustKeys = false;
    EXPECT_THROW(tab->ConnectWorkspace(), std::exception);
    EXPECT_EQ(requests.size(), 1);
    EXPECT_FALSE(tab->ScSSHClient->isActive());
    EXPECT_FALSE(tab->uc->connected());
    EXPECT_TRUE(lv::ssh::HostKeyStore().keys(host, port).isEmpty());

    // A different key remembered for the server: refused without asking.
    lv::ssh::HostKeyStore().add(
        host, port,
        lv::ssh::HostKey{QStringLiteral("ssh-ed25519"),
                         QStringLiteral("AAAAC3NzaC1lZDI1NTE5AAAAIBq3hMqKcMZcMUoXW9dV4DXsNuPUF8qH3"
                                        "a5NMxxJcWaf")});
    // Set back to Yes to show the mismatch is refused without a question: requests stays at 1 and
    // the store still holds only the stale key.
    trustKeys = true;
    EXPECT_THROW(tab->ConnectWorkspace(), std::exception);
    EXPECT_EQ(requests.size(), 1);
    EXPECT_FALSE(tab->ScSSHClient->isActive());
    EXPECT_EQ(lv::ssh::HostKeyStore().keys(host, port).size(), 1);

    // With the stale key removed, the user's yes stores the real one.
    lv::ssh::HostKeyStore().remove(host, port);
    ASSERT_TRUE(tab->ConnectWorkspace());
    // The one new question is the second request, and its yes leaves exactly one key stored.
    EXPECT_EQ(requests.size(), 2);
    EXPECT_EQ(lv::ssh::HostKeyStore().keys(host, port).size(), 1);
}

// Firebird connects directly even with SSH fields set: port 1 on loopback would fail at once if it
// were used, and the empty route host shows no route was set.
TEST_F(WorkspaceConnect, KindsWithoutTunnelsConnectDirectly)
{
    LV_REQUIRE_SERVICE("FIREBIRD_PORT");
    TReaderConnection r = lv::test::firebirdRecord();
    // SSH settings that would fail at once if they were used.
    viaSsh(r, 1);
    r.SSHServer = QStringLiteral("127.0.0.1");
    r.SSHPort = 1;
    addConnection(1, QStringLiteral("Firebird"), r);
    start();
    TSqlFrm *tab = newTab();
    ASSERT_TRUE(tab->ConnectWorkspace());
    EXPECT_TRUE(tab->uc->connected());
    EXPECT_FALSE(tab->ScSSHClient->isActive());
    EXPECT_TRUE(tab->uc->settings().routeHost.isEmpty());
    EXPECT_EQ(firstValue(*tab->uc, QStringLiteral("select 1 from rdb$database")),
              QStringLiteral("1"));
    EXPECT_TRUE(requests.isEmpty());
}

// Key login without a configured key file fails with a plain message, starts no tunnel and raises
// no prompt. Once the SSH/PrivateKeyFile registry value is set, the same tab connects, so the
// value is read at connect time.
TEST_F(WorkspaceConnect, PublicKeyLoginUsesTheConfiguredKeyAndNeedsOne)
{
    LV_REQUIRE_SERVICE("SSH_PORT");
    LV_REQUIRE_SERVICE("PG_PORT");
    TReaderConnection r = lv::test::postgresRecord();
    viaSsh(r, 0);
    r.SSHAuthenticationKind = 1;
    r.SSHPassword.clear(); // the test key has no passphrase
    addConnection(1, QStringLiteral("Key"), r);
    start();
    TSqlFrm *tab = newTab();

    try {
        tab->ConnectWorkspace();
        ADD_FAILURE() << "no exception";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Private key can not be empty");
    }
    EXPECT_FALSE(tab->ScSSHClient->isActive());
    EXPECT_TRUE(requests.isEmpty());

    // Points the key setting at the test key file given by the SSH_KEY service value.
    lv::os::registry()->setValue(QStringLiteral("SSH/PrivateKeyFile"), sv("SSH_KEY"));
    ASSERT_TRUE(tab->ConnectWorkspace());
    EXPECT_TRUE(tab->ScSSHClient->isActive());
    EXPECT_EQ(firstValue(*tab->uc, QStringLiteral("select current_database()")), r.DataBase);
    tab->N7Click();
    EXPECT_FALSE(tab->ScSSHClient->isActive());
}

// The stored password no longer decrypts, so the tab asks for it once and then uses the cached
// answer on the next connect.
TEST_F(WorkspaceConnect, AStoredPasswordThatNoLongerDecryptsIsAskedFor)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    addConnection(1, QStringLiteral("Stored"), lv::test::postgresRecord());
    // The per-user key is lost: the stored password reads as empty.
    ASSERT_TRUE(QFile::remove(lv::secretKeyPath()));
    start();
    TSqlFrm *tab = newTab();
    passwords = {sv("PG_PASSWORD")};
    ASSERT_TRUE(tab->ConnectWorkspace());
    EXPECT_EQ(passwordRequests(), 1);
    EXPECT_TRUE(tab->uc->connected());
    ASSERT_TRUE(tab->ConnectWorkspace());
    EXPECT_EQ(passwordRequests(), 1);
}

// For each kind, SetConnection keeps the record and gives the editor's highlighter the dialect
// lv::dialectForConnectionType returns for that kind.
TEST_F(WorkspaceConnect, SetConnectionGivesTheEditorTheKindsDialect)
{
    // A tools module is made only when no global one exists; the fixture destroys its own in
    // TearDown.
    if (!dmTools)
        tools = std::make_unique<TdmTools>();
    start();
    TSqlFrm *tab = newTab();
    // The editor's lexer must be a TSqlHighlighter; a null cast stops the test here.
    auto *highlighter = qobject_cast<TSqlHighlighter *>(tab->se->lexer());
    ASSERT_NE(highlighter, nullptr);
    for (TDataSourceType type : {dsMySql, dsInterbase, dsSqlServer}) {
        TReaderConnection r;
        r.ConnectionType = type;
        tab->SetConnection(r);
        EXPECT_EQ(tab->FConnection.ConnectionType, type);
        EXPECT_EQ(highlighter->Dialect(), lv::dialectForConnectionType(type));
    }
}
