// The import data module's file and web-service kinds: table lists of QVX
// and Clarion files, Google Sheets, Salesforce, JDBC, OData and the BI
// service, the JDBC connection test, the folders of a Microsoft Graph mailbox
// and a Google account's spreadsheets, against local fakes of the services,
// the SQLite JDBC driver and the PostgreSQL test service.
#include "JDBCApi.h"
#include "JavaTestRuntime.h"
#include "MuteListener.h"
#include "QvxLib.h"
#include "ServiceRecords.h"
#include "ServiceSourceFakes.h"
#include "TestSupport.h"
#include "impDMun.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

namespace {

using lv::test::ServiceSourceFakes;

// Every fixture uses Graph keys of its own: the token cache lives for the
// process.
QString uniqueGraphClient()
{
    // The counter is static, so it keeps counting across fixtures. The first call gives
    // "import-graph-1" and the second "import-graph-2", so no test finds a token cached by an
    // earlier one.
    static int n = 0;
    return QStringLiteral("import-graph-%1").arg(++n);
}

// Each test gets a fresh temporary config folder, a fresh set of service fakes routed into the
// module, and its own TimpDM. Most tests read a table list only through listed().
class ImportServiceSources : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The config folder is set before anything else runs, so settings a test writes, such as
        // the BI App_ID, stay inside the temporary folder.
        qputenv("LUMIVANE_CONFIG_DIR", QFile::encodeName(m_dir.filePath("config")));
        fakes = std::make_unique<ServiceSourceFakes>();
        fakes->route(*dm.MG);
    }
    void TearDown() override
    {
        // Teardown undoes SetUp in reverse order: the fakes go first, then the variable is unset.
        fakes.reset();
        qunsetenv("LUMIVANE_CONFIG_DIR");
    }

    // Lists into a list that already holds one entry, as a refreshed table
    // list does; the update bracket must be closed on every way out.
    QStringList listed(const TReaderConnection &c, QString *error = nullptr)
    {
        // The list starts with "earlier". A case can then tell a listing that replaced the list
        // (entry gone) from one that appended to it (entry kept).
        TStringList list(QStringList{"earlier"});
        try {
            dm.GetTablesListR(c, list, false, true, false);
        } catch (const std::exception &e) {
            // With an error pointer, the exception text is handed back for the test to check.
            // Without one, any exception fails the test.
            if (error)
                *error = QString::fromUtf8(e.what());
            else
                ADD_FAILURE() << e.what();
        }
        // This runs whether or not the listing threw. A count of zero means every update bracket
        // the listing opened was closed.
        EXPECT_EQ(list.updateCount(), 0);
        return list.items();
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    std::unique_ptr<ServiceSourceFakes> fakes;
    // dm is declared last, so it is destroyed first, before the fakes and the temporary folder it
    // may use.
    TimpDM dm;
};

// The Salesforce and OData listings replace the list. The Google and BI listings append to it, and
// the BI service gives its entries as name=id pairs.
TEST_F(ImportServiceSources, WebServiceListsReplaceOrAppend)
{
    const struct {
        TReaderConnection record;
        QStringList expected;
    } cases[] = {
        {fakes->salesforce(), {"Account", "Contact"}},
        {fakes->odata(), {"Products", "Order Lines"}},
        {fakes->google(), {"earlier", "Summary", "Q1 2026"}},
        {fakes->bi(), {"earlier", "Sales=101", "Stock=k7"}},
    };
    // A failing case is labelled by its record's Description.
    for (const auto &c : cases)
        EXPECT_EQ(listed(c.record), c.expected) << c.record.Description.toStdString();
}

// Each broken record must leave the list empty and put the case's phrase in the error text,
// matched without regard to case.
TEST_F(ImportServiceSources, ServiceFailuresEmptyTheListAndSayWhy)
{
    TReaderConnection revoked = fakes->google();
    revoked.Security_Token = "1//revoked";
    // A sheet given by name alone, with no "=id" part, must be refused as naming no spreadsheet.
    TReaderConnection noSheet = fakes->google("Budget");
    TReaderConnection gone = fakes->google("Gone=1zzz");
    TReaderConnection noService = fakes->odata("/nowhere/");
    TReaderConnection refusedSf = fakes->salesforce();
    // The Salesforce environment points at port 1 on this machine. The only check is that the
    // error names the host.
    refusedSf.Environment = "http://127.0.0.1:1";
    const struct {
        TReaderConnection record;
        const char *said;
    } cases[] = {
        {revoked, "expired or revoked"},
        {noSheet, "names no spreadsheet"},
        {gone, "not found"},
        {noService, "404"},
        {refusedSf, "127.0.0.1"},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_EQ(listed(c.record, &error), QStringList()) << c.said;
        EXPECT_TRUE(error.contains(c.said, Qt::CaseInsensitive))
            << c.said << ": " << error.toStdString();
    }

    // The BI service refuses an application it does not know.
    lv::os::registry()->setValue("SlemmaRest/App_ID", "1");
    QString error;
    EXPECT_EQ(listed(fakes->bi(), &error), QStringList());
    EXPECT_TRUE(error.contains("invalid_signature")) << error.toStdString();
}

TEST_F(ImportServiceSources, ODataWithoutEntitySetsListsNothing)
{
    // The metadata has a DataServices element but no entity sets. The listing empties the list and
    // must not throw, since listed() is called without an error pointer.
    fakes->metadata = R"(<edmx:Edmx xmlns:edmx="http://docs.oasis-open.org/odata/ns/edmx">)"
                      R"(<edmx:DataServices/></edmx:Edmx>)";
    EXPECT_EQ(listed(fakes->odata()), QStringList());
}

TEST_F(ImportServiceSources, QvxFileGivesItsTableName)
{
    const QString file = path("sales.qvx");
    {
        TQVXFile q;
        q.FileName = file;
        q.TableName = "Sales 2026";
        q.SetNumberOfFields(1);
        q.Fields[0].FieldName = "Amount";
        q.WriteHeader();
        q.FinishWriting();
    }
    TReaderConnection c;
    c.ConnectionType = dsQVX;
    c.SourceFile = file;
    EXPECT_EQ(listed(c), QStringList{"Sales 2026"});

    // No file named: nothing changes; a missing file is said, not listed.
    c.SourceFile.clear();
    // An empty SourceFile leaves "earlier" in place and raises no error.
    EXPECT_EQ(listed(c), QStringList{"earlier"});
    c.SourceFile = path("missing.qvx");
    QString error;
    // A missing file empties the list and throws, and the message names the file.
    EXPECT_EQ(listed(c, &error), QStringList());
    EXPECT_TRUE(error.contains("missing.qvx")) << error.toStdString();

    // A table without a name is no entry; a file that is no QVX is said.
    const QString unnamed = path("unnamed.qvx");
    {
        TQVXFile q;
        q.FileName = unnamed;
        q.SetNumberOfFields(1);
        q.Fields[0].FieldName = "Amount";
        q.WriteHeader();
        q.FinishWriting();
    }
    c.SourceFile = unnamed;
    error.clear();
    // A QVX file whose table has no name empties the list without any error.
    EXPECT_EQ(listed(c, &error), QStringList());
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    const QString text = path("notes.qvx");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("just a few words, no header\n");
    }
    c.SourceFile = text;
    // error already holds nothing at this point, so the text found here can only come from this
    // listing.
    EXPECT_EQ(listed(c, &error), QStringList());
    EXPECT_TRUE(error.contains("is not a QVX file")) << error.toStdString();
}

// Only the .dat files directly in Directory are listed. orders.txt is skipped, and sub/old.dat is
// not reached. The names are sorted before comparing, because the listing's order is not checked.
TEST_F(ImportServiceSources, ClarionFolderListsItsDataFilesOnly)
{
    const QDir dir(path("clarion"));
    ASSERT_TRUE(dir.mkpath("sub"));
    for (const char *name : {"orders.dat", "orders.txt", "customers.dat", "sub/old.dat"}) {
        // Each file is created empty and closed when its QFile leaves the loop body.
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TReaderConnection c;
    c.ConnectionType = dsClarion;
    c.Directory = dir.path();
    QStringList names = listed(c);
    names.sort();
    EXPECT_EQ(names, (QStringList{"customers.dat", "orders.dat"}));
}

TEST_F(ImportServiceSources, MailboxFoldersComeBackWithErrorsInTheirText)
{
    const TReaderConnection c = fakes->graph(uniqueGraphClient());
    QStringList folders{"earlier"};
    QString error = "stale";
    // On success the call returns true, replaces "earlier" with the folders, writes nested folders
    // as "Inbox/Old", and clears the stale error text.
    EXPECT_TRUE(dm.GetListOfDataBasesR(c, folders, error));
    EXPECT_EQ(folders, (QStringList{"Inbox", "Inbox/Old", "Archive"}));
    EXPECT_EQ(error, QString());

    // The module's connector keeps its token: a second listing asks for none.
    const auto tokenRequests = [&] {
        int n = 0;
        for (const auto &r : fakes->plain.requests())
            n += r.path.ends_with("/oauth2/v2.0/token");
        return n;
    };
    EXPECT_EQ(tokenRequests(), 1);
    EXPECT_TRUE(dm.GetListOfDataBasesR(c, folders, error));
    EXPECT_EQ(tokenRequests(), 1);
    EXPECT_EQ(folders.size(), 3);

    // A refused token is no exception: its text comes back in Error.
    fakes->graphTokenAnswer = R"({"error":"invalid_client","error_description":"AADSTS7000215"})";
    TReaderConnection other = fakes->graph(uniqueGraphClient());
    // A refused token still returns true. The folder list is emptied and the service's description
    // is carried in error.
    EXPECT_TRUE(dm.GetListOfDataBasesR(other, folders, error));
    EXPECT_EQ(folders, QStringList());
    EXPECT_TRUE(error.contains("AADSTS7000215")) << error.toStdString();
}

TEST_F(ImportServiceSources, GoogleAccountListsItsSpreadsheets)
{
    QStringList sheets{"earlier"};
    // Spreadsheets come back as name=id pairs and replace "earlier".
    dm.GetGoogleSpreadSheets(fakes->google(), sheets);
    EXPECT_EQ(sheets, (QStringList{"Budget=1abc", "Plan=1def"}));

    TReaderConnection revoked = fakes->google();
    revoked.Security_Token = "1//revoked";
    try {
        dm.GetGoogleSpreadSheets(revoked, sheets);
        FAIL() << "a revoked token listed";
    } catch (const EGoogleError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("revoked")) << e.what();
    }
    // The failed call emptied the list before it threw.
    EXPECT_EQ(sheets, QStringList());
}

// ---------------------------------------------------------------------------
// JDBC, through the process's Java virtual machine

class ImportJdbc : public ImportServiceSources {
protected:
    void SetUp() override
    {
        // The parent's SetUp runs first. If the Java runtime does not start, the assertion fails
        // and the test body is skipped.
        ImportServiceSources::SetUp();
        ASSERT_NO_THROW(lv::test::startedRuntime());
    }
    // Builds a SQLite file through Qt's QSQLITE driver under a named connection, runs each
    // statement in turn, and returns the file path.
    QString sqliteFile(const QStringList &statements)
    {
        const QString file = path("jdbc.sqlite");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "import-jdbc");
            db.setDatabaseName(file);
            EXPECT_TRUE(db.open());
            for (const QString &sql : statements) {
                QSqlQuery q(db);
                EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
            }
        }
        QSqlDatabase::removeDatabase("import-jdbc");
        return file;
    }
};

TEST_F(ImportJdbc, SqliteTablesReplaceTheListAndTheTestPasses)
{
    TReaderConnection c;
    c.ConnectionType = dsJDBC;
    // The JDBC URL is "jdbc:sqlite:" followed by the file path.
    c.Server = "jdbc:sqlite:" + sqliteFile({"CREATE TABLE orders (id INTEGER)",
                                            "CREATE TABLE \"order lines\" (id INTEGER)"});
    QStringList names = listed(c);
    names.sort();
    // A quoted table name keeps its double quotes in the listing.
    EXPECT_EQ(names, (QStringList{"\"order lines\"", "orders"}));
    EXPECT_NO_THROW(dm.TestRConnection(c));
}

TEST_F(ImportJdbc, FailuresNameTheDriversError)
{
    TReaderConnection c;
    c.ConnectionType = dsJDBC;
    c.Server = "jdbc:nosuchdriver://db.example/x";
    // A probe connector fetches the driver's own error first. The test connection must wrap it as
    // "Failed To Connect " plus that text, while a listing must pass it on unchanged.
    TJDBCApi probe;
    probe.Url = c.Server;
    ASSERT_FALSE(probe.checkConnection());
    const QString driverError = probe.GetLastError();
    ASSERT_FALSE(driverError.isEmpty());
    try {
        dm.TestRConnection(c);
        FAIL() << "the test passed";
    } catch (const std::exception &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), "Failed To Connect " + driverError);
    }
    // A failed listing propagates the connector's error as it is.
    QString error;
    listed(c, &error);
    EXPECT_EQ(error, driverError);
}

TEST_F(ImportJdbc, PostgresqlTablesAreListed)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    // Returns the named service value, or an empty string when it is unset.
    auto sv = [](const char *n) { return lv::test::serviceValue(n).value_or(QString()); };
    // "jdbc_" followed by the first 12 of the 32 hex digits Id128 gives, so runs against a shared
    // database do not collide.
    const QString table = "jdbc_" + QUuid::createUuid().toString(QUuid::Id128).left(12);
    TReaderConnection pg = lv::test::postgresRecord();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "import-jdbc-pg");
        db.setHostName(pg.Server);
        db.setPort(pg.Port);
        db.setDatabaseName(pg.DataBase);
        db.setUserName(pg.UserName);
        db.setPassword(pg.Password);
        db.setConnectOptions("sslmode=verify-full;sslrootcert=" + pg.SSLCACert);
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("create table public." + table + " (id int)"));
    }
    QSqlDatabase::removeDatabase("import-jdbc-pg");

    TReaderConnection c;
    c.ConnectionType = dsJDBC;
    // The JDBC URL uses the same service values and the same verify-full SSL settings as the Qt
    // connection.
    c.Server = QString("jdbc:postgresql://%1:%2/%3?sslmode=verify-full&sslrootcert=%4")
                   .arg(sv("PG_HOST"), sv("PG_PORT"), sv("PG_DATABASE"), sv("PG_CA"));
    c.UserName = sv("PG_USER");
    c.Password = sv("PG_PASSWORD");
    EXPECT_NO_THROW(dm.TestRConnection(c));
    EXPECT_TRUE(listed(c).contains(table));

    // A wrong password must fail the test connection, with the "Failed To Connect " prefix and the
    // server's word "password" in the message.
    c.Password = "wrong";
    try {
        dm.TestRConnection(c);
        FAIL() << "a wrong password passed";
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Failed To Connect "));
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("password")) << e.what();
    }
}

} // namespace

namespace {

TEST_F(ImportServiceSources, SilentServiceEndsTheListingWithinTheTimeOut)
{
    // The listener accepts connections and never answers. The OData address is pointed at it.
    lv::test::MuteListener mute;
    ASSERT_GT(mute.port(), 0);
    TReaderConnection c = fakes->odata();
    c.SourceFile = QString("http://127.0.0.1:%1/odata/").arg(mute.port());
    // The time-out is 2 s. The 20 s bound only proves the listing cannot hang.
    c.TimeOut = 2;
    QString error;
    const double seconds = lv::test::secondsTaken([&] { listed(c, &error); });
    EXPECT_TRUE(error.contains("127.0.0.1")) << error.toStdString();
    EXPECT_LT(seconds, 20.0);
}

} // namespace
