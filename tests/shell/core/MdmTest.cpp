// The repository module on real repository files made from the shipped
// schema, in temporary folders.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include "MdmUn.h"
#include "RepositoryFiles.h"
#include "SqlStatements.h"

#include <unistd.h>

namespace {

// Runs statements on the repository in `folder` through a connection of its own.
void runSql(const QString &folder, const QStringList &statements)
{
    // Statements go to db.sqlite in the folder, the same file the module is expected to open, as
    // the RepositoryFile check below shows.
    lv::test::runSqlite(QDir(folder).filePath(QStringLiteral("db.sqlite")), statements);
}

// Returns the values of the first result row only, or an empty list when the query yields no row.
// Callers that read value(0) of an empty list get an invalid QVariant, which converts to 0.
QVariantList queryRow(const QString &folder, const QString &sql)
{
    QVariantList row;
    const QString name = QStringLiteral("mdm-test-read");
    {
        // db and q live in an inner block so that they are destroyed before removeDatabase; Qt
        // warns and keeps a connection if a QSqlDatabase still refers to it when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QDir(folder).filePath("db.sqlite"));
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        if (q.next())
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
    }
    QSqlDatabase::removeDatabase(name);
    return row;
}

using lv::test::makeRepository;

// The module reads the repository folder from a two-field first argument, "REPOSITORY,<folder>",
// after the program name.
QStringList argumentsFor(const QString &folder)
{
    return {QStringLiteral("lumivane"), QStringLiteral("REPOSITORY,") + folder};
}

// Each test gets a fresh temporary folder holding a repository made by makeRepository.
// QTemporaryDir deletes the folder and its files when the fixture is destroyed.
class MdmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        makeRepository(dir.path());
    }
    std::unique_ptr<TMdm> openModule()
    {
        // "/nonexistent" is the fallback program folder. As the folder test shows, the REPOSITORY
        // argument takes precedence, so the fallback is not used here.
        auto mdm = std::make_unique<TMdm>(nullptr, argumentsFor(dir.path()), "/nonexistent");
        // EXPECT, not ASSERT: gtest's fatal assertions can only be used in functions that return
        // void.
        EXPECT_EQ(mdm->LastError(), QString());
        return mdm;
    }
    // Reads the stored value for an id type straight from the file through a separate connection,
    // so a test sees what the module has actually committed.
    qint64 generator(int type)
    {
        return queryRow(dir.path(),
                        QString("select ID from ID_GENERATOR where ID_TYPE=%1").arg(type))
            .value(0)
            .toLongLong();
    }
    QTemporaryDir dir;
};

} // namespace

TEST(MdmFolderTest, FolderComesFromATwoFieldFirstArgument)
{
    struct Case {
        QStringList arguments;
        QString folder;
    } cases[] = {
        {{"lumivane"}, "/prog"},
        {{"lumivane", ""}, "/prog"},
        {{"lumivane", "REPOSITORY,/data/repo"}, "/data/repo"},
        {{"lumivane", "anything,/data/repo"},
         "/data/repo"}, // the first field is not looked at here
        {{"lumivane", "dsPostgreSQL,host,db,user,pwd,5432"}, "/prog"},
        {{"lumivane", "a,b,c"}, "/prog"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TMdm::RepositoryFolder(c.arguments, "/prog"), c.folder)
            << c.arguments.join(' ').toStdString();
}

// Rows are inserted as beta, Alpha, gamma. Byte order would put "Alpha" first by chance, but
// "beta" before "gamma" after "Alpha" shows the names are sorted without regard to case.
TEST_F(MdmTest, OpensTheRepositoryInTheGivenFolderAndIsTheSingleInstance)
{
    runSql(dir.path(), {"INSERT INTO CONNECTIONS (CONNECTION_ID, CONNECTION_NAME) VALUES "
                        "(1, 'beta'), (2, 'Alpha'), (3, 'gamma')"});
    auto mdm = openModule();
    // The global Mdm points at the live module and is reset to null when the module is destroyed,
    // as the last check shows.
    EXPECT_EQ(Mdm, mdm.get());
    EXPECT_EQ(mdm->RepositoryFile(), QDir(dir.path()).filePath("db.sqlite"));
    ASSERT_TRUE(mdm->adsConnections->active());
    ASSERT_TRUE(mdm->adsSqlBuffer->active());
    // adsGetId stays closed while the module is idle; the GetID test checks that it is closed
    // again after a call.
    EXPECT_FALSE(mdm->adsGetId->active());
    QStringList names; // ordered without regard to case
    for (mdm->adsConnections->first(); !mdm->adsConnections->eof(); mdm->adsConnections->next())
        names << mdm->adsConnections->fieldByName("CONNECTION_NAME").asString();
    EXPECT_EQ(names, QStringList({"Alpha", "beta", "gamma"}));
    mdm.reset();
    EXPECT_EQ(Mdm, nullptr);
}

// The stored value 41 yields 42 and is saved as 42. The value 2147483647 would need 2147483648
// next, which is above the 32-bit signed maximum, so GetID throws and the stored value stays
// unchanged.
TEST_F(MdmTest, GetIdReservesTheNextIdAndRefusesWhatItCannotHandOut)
{
    runSql(dir.path(), {"UPDATE ID_GENERATOR SET ID = 41 WHERE ID_TYPE = 1",
                        "UPDATE ID_GENERATOR SET ID = 2147483647 WHERE ID_TYPE = 10"});
    auto mdm = openModule();
    EXPECT_EQ(mdm->GetID(1), 42);
    EXPECT_EQ(generator(1), 42);
    EXPECT_FALSE(mdm->adsGetId->active());

    try {
        mdm->GetID(10);
        FAIL() << "an id above 2147483647 was handed out";
    } catch (const lv::DataSetError &e) {
        EXPECT_TRUE(e.message().contains("2147483648")) << e.message().toStdString();
    }
    EXPECT_EQ(generator(10), 2147483647);

    // With the row for type 10 gone, GetID must throw instead of starting a new counter. A history
    // insert needs a type-10 id, so it throws too and leaves the dataset empty in Browse.
    runSql(dir.path(), {"DELETE FROM ID_GENERATOR WHERE ID_TYPE = 10"});
    try {
        mdm->GetID(10);
        FAIL() << "an id was invented";
    } catch (const lv::DataSetError &e) {
        EXPECT_TRUE(e.message().contains("no ID_GENERATOR row for id type 10"))
            << e.message().toStdString();
    }
    // A history row cannot be started without an id.
    EXPECT_THROW(mdm->adsSqlBuffer->insert(), lv::DataSetError);
    EXPECT_EQ(mdm->adsSqlBuffer->state(), lv::DataSet::State::Browse);
    EXPECT_TRUE(mdm->adsSqlBuffer->isEmpty());
    // The next id after 42 still comes out as 43, which shows that the failed attempts left no
    // write lock behind.
    EXPECT_EQ(mdm->GetID(1), 43); // the failed transactions left the file writable
}

// History rows take their id on insert, so a cancelled row still uses up id 1 and the posted row
// gets 2. Connections take theirs only on post: the id is null while inserting, a cancel leaves
// the counter alone, and the first post gives 1.
TEST_F(MdmTest, HistoryIdsAreTakenOnInsertConnectionIdsOnPost)
{
    auto mdm = openModule();
    lv::DataSet &history = *mdm->adsSqlBuffer;
    history.insert();
    EXPECT_EQ(history.fieldByName("SQL_EXECUTION_HISTORY_ID").asInteger(), 1);
    EXPECT_FALSE(history.fieldByName("CREATED_BY").asString().isEmpty());
    history.cancel();
    EXPECT_EQ(generator(10), 1); // used up although cancelled
    history.insert();
    history.fieldByName("EXECUTED_SQL").setValue("select 1");
    history.post();
    // In SQLite the "is not null" test comes back as the integer 1.
    EXPECT_EQ(queryRow(dir.path(), "select SQL_EXECUTION_HISTORY_ID, EXECUTED_SQL, "
                                   "CHANGED_BY is not null from SQL_EXECUTION_HISTORY"),
              QVariantList({qint64(2), "select 1", qint64(1)}));

    lv::DataSet &connections = *mdm->adsConnections;
    connections.insert();
    connections.fieldByName("CONNECTION_NAME").setValue("new");
    EXPECT_TRUE(connections.fieldByName("CONNECTION_ID").isNull());
    EXPECT_EQ(generator(1), 0);
    connections.cancel();
    EXPECT_EQ(generator(1), 0);
    connections.insert();
    connections.fieldByName("CONNECTION_NAME").setValue("new");
    connections.post();
    EXPECT_EQ(connections.fieldByName("CONNECTION_ID").asInteger(), 1);
    EXPECT_EQ(generator(1), 1);
    // Both stamps are taken while posting, one after the other.
    EXPECT_EQ(queryRow(dir.path(), "select CONNECTION_ID, CREATED is not null and CHANGED >= "
                                   "CREATED, CREATED_BY = "
                                   "CHANGED_BY from CONNECTIONS"),
              QVariantList({qint64(1), qint64(1), qint64(1)}));
}

TEST_F(MdmTest, PostingAnEditedConnectionChangesOnlyTheChangedStamps)
{
    // The row has ten columns, and positions 7 and 8 hold CHANGED and CHANGED_BY. An edit followed
    // by a post with no field changed must still refresh those two stamps and keep every other
    // column, including the blob and the CREATED stamps, as stored.
    runSql(dir.path(),
           {"INSERT INTO CONNECTIONS VALUES (5, 9, 'kept', x'425a6839', 'a comment', "
            "'2001-02-03T04:05:06', 'creator', '2002-03-04T05:06:07', 'someone else', 3)"});
    const QString all = "select * from CONNECTIONS";
    const QVariantList before = queryRow(dir.path(), all);
    auto mdm = openModule();
    mdm->adsConnections->edit();
    mdm->adsConnections->post();
    const QVariantList after = queryRow(dir.path(), all);
    ASSERT_EQ(after.size(), 10);
    for (int i = 0; i < 10; ++i) {
        // The stored CHANGED and CHANGED_BY values must both differ afterwards, and all other
        // columns must be equal.
        const bool stamp = i == 7 || i == 8; // CHANGED, CHANGED_BY
        EXPECT_EQ(before[i] != after[i], stamp) << "column " << i;
    }
}

// With no db.sqlite, the error names the expected path, both datasets stay closed, and insert and
// GetID throw. A file that is not SQLite also gives an error, and its bytes must stay unchanged.
TEST(MdmMissingTest, AMissingOrForeignRepositoryReportsAndCreatesNothing)
{
    QTemporaryDir empty;
    {
        TMdm mdm(nullptr, argumentsFor(empty.path()), "/nonexistent");
        EXPECT_TRUE(mdm.LastError().contains(QDir(empty.path()).filePath("db.sqlite")))
            << mdm.LastError().toStdString();
        EXPECT_FALSE(mdm.adsConnections->active());
        EXPECT_FALSE(mdm.adsSqlBuffer->active());
        EXPECT_THROW(mdm.adsConnections->insert(), lv::DataSetError);
        EXPECT_THROW(mdm.GetID(1), lv::DataSetError);
    }
    // The check runs after the module's scope has ended, so any file made while opening or closing
    // would show up here.
    EXPECT_EQ(QDir(empty.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());

    QFile foreign(QDir(empty.path()).filePath("db.sqlite"));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    const QByteArray content("Standard Jet DB, or anything else that is not SQLite");
    foreign.write(content);
    foreign.close();
    {
        TMdm mdm(nullptr, argumentsFor(empty.path()), "/nonexistent");
        EXPECT_FALSE(mdm.LastError().isEmpty());
        EXPECT_FALSE(mdm.adsConnections->active());
    }
    // The file is read back to show that opening neither overwrote nor converted it.
    ASSERT_TRUE(foreign.open(QIODevice::ReadOnly));
    EXPECT_EQ(foreign.readAll(), content);
}

// Run by the test below in two child processes at once.
TEST(MdmConcurrency, DISABLED_AddHistoryRows)
{
    // The test is disabled, so it runs only when the test below starts it with
    // --gtest_also_run_disabled_tests and the folder variable set.
    const QString folder = qEnvironmentVariable("LV_MDM_WORKER_FOLDER");
    ASSERT_FALSE(folder.isEmpty());
    TMdm mdm(nullptr, argumentsFor(folder), "/nonexistent");
    ASSERT_EQ(mdm.LastError(), QString());
    // As a workspace remembers what it ran: the last statement is read
    // before each new one goes in.
    const int rows = qEnvironmentVariableIntValue("LV_MDM_WORKER_ROWS");
    // The count defaults to 200 when the variable is missing, zero or not a number. Each statement
    // carries the process id, so rows from different workers are distinct.
    for (int i = 0; i < (rows > 0 ? rows : 200); ++i)
        lv::RememberStatement(mdm.adsSqlBuffer, QString("select %1 -- %2").arg(i).arg(::getpid()));
}

// Three programs writing history as fast as they can: none starves behind
// the others until "database is locked", and no id is handed out twice.
TEST_F(MdmTest, ProgramsAddingHistoryTogetherNeverFailOrShareAnId)
{
    // Three copies of this test binary each run only the worker test against the fixture's folder,
    // 300 rows each.
    QProcess workers[3];
    for (QProcess &p : workers) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LV_MDM_WORKER_FOLDER", dir.path());
        env.insert("LV_MDM_WORKER_ROWS", "300");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QCoreApplication::applicationFilePath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=MdmConcurrency.*"});
    }
    // Each worker gets up to 120000 ms. A worker whose test fails, for example on "database is
    // locked", exits nonzero, and its merged output is printed.
    for (QProcess &p : workers) {
        ASSERT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    }
    // 3 × 300 gives 900 rows with 900 distinct ids, running from 1 to 900 with no gap, and the
    // generator ends at 900.
    EXPECT_EQ(queryRow(dir.path(), "select count(*), count(distinct SQL_EXECUTION_HISTORY_ID), "
                                   "min(SQL_EXECUTION_HISTORY_ID), max(SQL_EXECUTION_HISTORY_ID) "
                                   "from SQL_EXECUTION_HISTORY"),
              QVariantList({qint64(900), qint64(900), qint64(1), qint64(900)}));
    EXPECT_EQ(generator(10), 900);
}
