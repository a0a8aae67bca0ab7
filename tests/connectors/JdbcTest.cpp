// A real Java virtual machine in the test process (one per process: every
// test here shares the one that startedRuntime() starts), the JNI layer, and
// the JDBC connector against SQLite files and the PostgreSQL and MariaDB test
// services.
#include <gtest/gtest.h>

#include "JDBCApi.h"
#include "JavaRuntime.h"
#include "JavaTestRuntime.h"
#include "TestSupport.h"
#include "jni/JNIWrapper.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>
#include <thread>

namespace {

using lv::test::serviceValue;

using lv::test::machineOutput;
using lv::test::startedRuntime;

class JavaVm : public ::testing::Test {
protected:
    // ASSERT_NO_THROW makes a failed start fail the test instead of ending the runner. Later tests
    // reach startedRuntime again, and it skips all setup once lv::jni::runningVm() reports a
    // machine, so every test shares the state earlier tests left behind.
    void SetUp() override { ASSERT_NO_THROW(startedRuntime()); }
};

TEST_F(JavaVm, StartsTheSystemRuntimeOnceWithTheProgramFolderOnTheClassPath)
{
    // A second call must not start a second machine. Because the setup in startedRuntime is
    // guarded by runningVm, this simply returns the default runtime again.
    TJavaRuntime *runtime = startedRuntime();
    EXPECT_GE(runtime->JavaVersion(), 8);
    EXPECT_TRUE(QFile::exists(runtime->RuntimeLib()));
    TJavaVM *vm = runtime->GetVM();
    // Asking GetVM twice must give the same pointer, so the machine is kept rather than created
    // anew on each call.
    EXPECT_EQ(runtime->GetVM(), vm);
    EXPECT_EQ(TJavaRuntime::GetDefault(), runtime);

    TJavaClass system("java.lang.System");
    TJavaMethod property(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
    TJavaParams params;
    params.addString("java.class.path");
    // The class path is read back from the machine's own property as one colon-separated string,
    // so this checks what the machine really got, not what was requested.
    const QStringList path = property.callString(&params).split(':');
    // cleanPath drops trailing separators and dot segments, so the folder compares textually with
    // the machine's entry.
    EXPECT_TRUE(path.contains(QDir::cleanPath(LUMIVANE_BIN_DIR))) << path.join(':').toStdString();
    // The working folder may appear on the path only when it is the program folder itself; in any
    // other case this expectation fails.
    EXPECT_FALSE(path.contains(QDir::currentPath()) &&
                 QDir::currentPath() != lv::java::programFolder());
}

TEST_F(JavaVm, PrintHookReceivesTheMachinesOutput)
{
    // The "-verbosegc" option given before start makes the machine report its collector. Finding
    // "[gc]" in machineOutput shows that its printing went through collectOutput.
    EXPECT_TRUE(machineOutput().contains("[gc]")) << machineOutput().toStdString();
}

TEST_F(JavaVm, TextsCrossUnchangedBothWays)
{
    TJavaClass encoder("java.net.URLEncoder");
    TJavaMethod encode(encoder, "encode",
                       "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
    // Written with slashes where the class above uses dots, so both spellings must be accepted by
    // TJavaClass.
    TJavaClass string("java/lang/String");
    TJavaMethod valueOf(string, "valueOf", "(Ljava/lang/Object;)Ljava/lang/String;");
    struct Case {
        QString text;
        const char *encoded;
    };
    // The cases are an empty text, plain ASCII, letters beyond ASCII, characters beyond the Basic
    // Multilingual Plane (which Java holds as surrogate pairs), and an embedded NUL that a C
    // string would cut off.
    const Case cases[] = {
        {"", ""},
        {"plain", "plain"},
        {QString::fromUtf8("Grüße"), "Gr%C3%BC%C3%9Fe"},
        {QString::fromUtf8("😀𝄞"), "%F0%9F%98%80%F0%9D%84%9E"},
        {QString("a") + QChar(0) + "b", "a%00b"},
    };
    for (const Case &c : cases) {
        TJavaParams params;
        params.addString(c.text);
        params.addString("UTF-8");
        // URLEncoder's answer is plain ASCII, so matching the expected escapes shows the text
        // reached Java byte for byte as UTF-8.
        EXPECT_EQ(encode.callString(&params), c.encoded) << c.encoded;
        // String.valueOf(Object) hands the same string back.
        JNIEnv *e = lv::jni::env();
        // This half uses raw JNI instead of TJavaMethod, so the way back through toQString is
        // checked on its own.
        lv::jni::LocalRef s(e, lv::jni::newString(e, c.text));
        jvalue arg;
        arg.l = s.get();
        // CallStaticObjectMethodA takes its arguments as a jvalue array; here it has the one
        // element set above.
        lv::jni::LocalRef back(e, e->CallStaticObjectMethodA(string.handle(), valueOf.id(), &arg));
        // The round trip must keep the length too, so the empty and NUL cases come back neither
        // shortened nor padded.
        EXPECT_EQ(lv::jni::toQString(e, static_cast<jstring>(back.get())), c.text);
    }
}

TEST_F(JavaVm, MissingClassOrMethodIsNamed)
{
    try {
        TJavaClass missing("no.such.Klass");
        FAIL() << "a missing class was found";
    } catch (const EJavaException &e) {
        // The message text is compared exactly. Changing its wording in the wrapper breaks this
        // test.
        EXPECT_EQ(e.message(), "class no.such.Klass not found.");
    }
    TJavaClass integer("java.lang.Integer");
    try {
        // Integer.parseInt exists, but not with the signature "()I". Lookup therefore goes by name
        // and signature together, and the message shows both.
        TJavaMethod missing(integer, "parseInt", "()I");
        FAIL() << "a missing method was found";
    } catch (const EJavaException &e) {
        EXPECT_EQ(e.message(), "method parseInt()I not found.");
    }
}

TEST_F(JavaVm, JavaExceptionsComeBackAndLeaveTheMachineUsable)
{
    TJavaClass integer("java.lang.Integer");
    TJavaMethod parseInt(integer, "parseInt", "(Ljava/lang/String;)I");
    TJavaParams bad;
    bad.addString("not a number");
    // The Java exception comes back as EJavaException. The good call afterwards checks that the
    // pending exception was cleared, since JNI must not be used while one is pending.
    try {
        parseInt.callInt(&bad);
        FAIL() << "no exception";
    } catch (const EJavaException &e) {
        EXPECT_TRUE(e.message().contains("NumberFormatException")) << e.what();
    }
    TJavaParams good;
    good.addString("42");
    EXPECT_EQ(parseInt.callInt(&good), 42);
}

TEST_F(JavaVm, OtherThreadsAttachOnFirstUse)
{
    int result = 0;
    QString error;
    // This thread was never attached to the machine, so TJavaClass has to attach it on first use.
    // Exceptions are caught inside the lambda because one escaping a std::thread calls
    // std::terminate.
    std::thread worker([&] {
        try {
            TJavaClass integer("java.lang.Integer");
            TJavaMethod parseInt(integer, "parseInt", "(Ljava/lang/String;)I");
            TJavaParams params;
            params.addString("7");
            result = parseInt.callInt(&params);
        } catch (const std::exception &e) {
            error = e.what();
        }
    });
    worker.join();
    // error is only filled when the worker threw, and it is printed only if the result is wrong.
    EXPECT_EQ(result, 7) << error.toStdString();
}

TEST_F(JavaVm, MainOfAClassRunsWithItsArguments)
{
    TJavaRuntime *runtime = startedRuntime();
    EXPECT_THROW(runtime->CallMain("no.such.Main", {}), EJavaException);
    try {
        // LvMainProbe comes from the fixtures folder put on the class path. With "fail" it throws,
        // and its text must survive into the C++ exception.
        runtime->CallMain("LvMainProbe", {"fail"});
        FAIL() << "the class's exception was lost";
    } catch (const EJavaException &e) {
        EXPECT_TRUE(e.message().contains("asked to fail")) << e.what();
    }
    // The expectation below shows the probe joins its arguments with "|" into the system property
    // lv.main.ran. The non-ASCII argument checks that arguments cross as Unicode.
    runtime->CallMain("LvMainProbe", {"one", QString::fromUtf8("twö")});
    TJavaClass system("java.lang.System");
    TJavaMethod property(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
    TJavaParams params;
    params.addString("lv.main.ran");
    EXPECT_EQ(property.callString(&params), QString::fromUtf8("one|twö"));
}

// ---------------------------------------------------------------------------
// The JDBC connector

class Jdbc : public JavaVm {
protected:
    // Builds the database with Qt's own SQLite driver, so the JDBC side reads a file it did not
    // write. The inner scope destroys the handle and the queries before removeDatabase, which Qt
    // otherwise reports as a connection still in use. The file name is fixed, so a second call in
    // the same test adds to the same file.
    QString makeSqliteFile(const QStringList &statements)
    {
        const QString file = m_dir.filePath("jdbc.sqlite");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "jdbc-fixture");
            db.setDatabaseName(file);
            EXPECT_TRUE(db.open());
            for (const QString &sql : statements) {
                QSqlQuery q(db);
                EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
            }
            db.close();
        }
        // Freeing the fixed connection name lets the next call add it again.
        QSqlDatabase::removeDatabase("jdbc-fixture");
        return file;
    }
    // One temporary folder per fixture instance, deleted with it, so each test starts with no
    // file.
    QTemporaryDir m_dir;
};

// Takes the list by value and sorts the copy, because the order of the listing is not part of what
// is checked.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

TEST_F(Jdbc, SqliteTablesComeReadyForSql)
{
    // The tables cover a mixed-case name, non-ASCII letters, an SQL keyword, embedded double
    // quotes, and a view.
    const QString file = makeSqliteFile({
        "CREATE TABLE plain (id INTEGER)",
        "CREATE TABLE \"Mixed Case\" (id INTEGER)",
        QString::fromUtf8("CREATE TABLE \"Bücher😀\" (id INTEGER)"),
        "CREATE TABLE \"select\" (id INTEGER)",
        "CREATE TABLE \"say \"\"hi\"\"\" (id INTEGER)",
        "CREATE VIEW v1 AS SELECT id FROM plain",
    });
    TJDBCApi api;
    api.Url = "jdbc:sqlite:" + file;
    EXPECT_TRUE(api.checkConnection()) << api.GetLastError().toStdString();
    // GetListOfTables answers with one text joined by ';'.
    const QStringList names = api.GetListOfTables().split(';');
    // Names that need quoting come back in double quotes with inner quotes doubled, ready to paste
    // into SQL. A plain lowercase table and the view stay bare.
    EXPECT_EQ(sorted(names), sorted({"plain", "\"Mixed Case\"", QString::fromUtf8("\"Bücher😀\""),
                                     "\"select\"", "\"say \"\"hi\"\"\"", "v1"}));
}

TEST_F(Jdbc, EmptyDatabaseGivesAnEmptyList)
{
    const QString file = makeSqliteFile({"PRAGMA user_version = 1"});
    TJDBCApi api;
    api.Url = "jdbc:sqlite:" + file;
    // No tables gives an empty text. Splitting it would give one empty name, so the raw text is
    // compared.
    EXPECT_EQ(api.GetListOfTables(), "");
}

TEST_F(Jdbc, FailuresCarryTheDriverTextButNeverTheUrl)
{
    TJDBCApi api;
    // The password is also placed in the URL's query to show that the URL's tail never reaches the
    // error.
    api.Url = "jdbc:nosuchdriver://host/db?password=TopSecret42";
    api.userName = "someone";
    api.Password = "TopSecret42";
    EXPECT_FALSE(api.checkConnection());
    const QString error = api.GetLastError();
    EXPECT_TRUE(error.contains("No suitable driver")) << error.toStdString();
    // The scheme may appear in the error, but the password must not, whether taken from the URL or
    // from the Password field.
    EXPECT_TRUE(error.contains("jdbc:nosuchdriver:")) << error.toStdString();
    EXPECT_FALSE(error.contains("TopSecret42")) << error.toStdString();

    // A failed listing is an error, not an empty database.
    try {
        api.GetListOfTables();
        FAIL() << "a failed listing looked like success";
    } catch (const EJavaException &e) {
        // The thrown message is the same text that GetLastError holds.
        EXPECT_EQ(e.message(), error);
    }

    // A success clears the last error.
    api.Url = "jdbc:sqlite:" + makeSqliteFile({"CREATE TABLE t (a INTEGER)"});
    // checkConnection on a working URL also empties the last error, as the next line checks.
    EXPECT_TRUE(api.checkConnection());
    EXPECT_EQ(api.GetLastError(), "");
}

TEST_F(Jdbc, StatementRowsAndFieldsAreFetched)
{
    const QString file = makeSqliteFile({
        "CREATE TABLE t (id INTEGER, name TEXT)",
        QString::fromUtf8("INSERT INTO t VALUES (1, 'één'), (2, NULL)"),
    });
    TJDBCApi api;
    api.Url = "jdbc:sqlite:" + file;
    // prepareSql runs the statement and keeps its result open. The calls that follow read from
    // that result until finishFetch.
    ASSERT_TRUE(api.prepareSql("SELECT id, name AS label FROM t ORDER BY id"))
        << api.GetLastError().toStdString();
    EXPECT_EQ(api.getFieldCount(), 2);
    const StringArray fields = api.getFieldMetaData();
    ASSERT_EQ(fields.size(), 2);
    // Each metadata entry starts with the column's label and a tab. The alias "label" is reported,
    // not the column name "name".
    EXPECT_TRUE(fields[0].startsWith("id\t")) << fields[0].toStdString();
    EXPECT_TRUE(fields[1].startsWith("label\t")) << fields[1].toStdString();
    ASSERT_TRUE(api.fetchData());
    EXPECT_EQ(api.getData(), StringArray({"1", QString::fromUtf8("één")}));
    ASSERT_TRUE(api.fetchData());
    // An SQL NULL is read as an empty text, just like ''.
    EXPECT_EQ(api.getData(), StringArray({"2", ""}));
    EXPECT_FALSE(api.fetchData());
    // finishFetch drops the result: fetching then fails and the field count falls to 0.
    api.finishFetch();
    EXPECT_FALSE(api.fetchData());
    EXPECT_EQ(api.getFieldCount(), 0);

    // A failed prepare leaves no result behind, so the fetch after it is false too.
    EXPECT_FALSE(api.prepareSql("SELECT a FROM nowhere"));
    EXPECT_TRUE(api.GetLastError().contains("nowhere")) << api.GetLastError().toStdString();
    EXPECT_FALSE(api.fetchData());
}

TEST_F(Jdbc, PostgresqlTablesAreQualifiedOutsideTheCurrentSchema)
{
    // The test is skipped unless the PostgreSQL service values are set.
    LV_REQUIRE_SERVICE("PG_PORT");
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "jdbc-pg");
    db.setHostName(*serviceValue("PG_HOST"));
    db.setPort(serviceValue("PG_PORT")->toInt());
    db.setUserName(*serviceValue("PG_USER"));
    db.setPassword(*serviceValue("PG_PASSWORD"));
    db.setDatabaseName(*serviceValue("PG_DATABASE"));
    // verify-full checks both the certificate chain against the given CA file and the host name.
    db.setConnectOptions("sslmode=verify-full;sslrootcert=" + *serviceValue("PG_CA"));
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    // Dropping first lets reruns against the same server start from the same tables. CASCADE
    // removes "Inner" together with its schema.
    for (const char *sql :
         {"DROP SCHEMA IF EXISTS lv_jdbc_other CASCADE",
          "DROP TABLE IF EXISTS lv_jdbc_plain, \"Lv Jdbc Mixed\"", "CREATE SCHEMA lv_jdbc_other",
          "CREATE TABLE lv_jdbc_plain (a int)", "CREATE TABLE \"Lv Jdbc Mixed\" (a int)",
          "CREATE TABLE lv_jdbc_other.\"Inner\" (a int)"}) {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    }
    db.close();

    TJDBCApi api;
    // The same host, database and TLS checks as the Qt connection above, written as JDBC URL
    // parameters.
    api.Url = QString("jdbc:postgresql://%1:%2/%3?sslmode=verify-full&sslrootcert=%4")
                  .arg(*serviceValue("PG_HOST"), *serviceValue("PG_PORT"),
                       *serviceValue("PG_DATABASE"), *serviceValue("PG_CA"));
    api.userName = *serviceValue("PG_USER");
    api.Password = *serviceValue("PG_PASSWORD");
    ASSERT_TRUE(api.checkConnection()) << api.GetLastError().toStdString();
    const QStringList names = api.GetListOfTables().split(';');
    EXPECT_TRUE(names.contains("lv_jdbc_plain")) << names.join(';').toStdString();
    EXPECT_TRUE(names.contains("\"Lv Jdbc Mixed\""));
    // A table outside the current schema is qualified with its schema, and only the part that
    // needs quotes is quoted.
    EXPECT_TRUE(names.contains("lv_jdbc_other.\"Inner\""));
    // System catalog tables are not listed.
    EXPECT_FALSE(names.contains("pg_class"));

    // With a wrong password the error must name the failed authentication but must not contain the
    // password that was tried.
    api.Password = "wrong-" + api.Password;
    EXPECT_FALSE(api.checkConnection());
    EXPECT_TRUE(api.GetLastError().contains("password authentication failed"))
        << api.GetLastError().toStdString();
    EXPECT_FALSE(api.GetLastError().contains(api.Password));
}

TEST_F(Jdbc, MariadbTablesUseBackQuotes)
{
    // The test is skipped unless the MariaDB service values are set.
    LV_REQUIRE_SERVICE("MARIADB_PORT");
    QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", "jdbc-maria");
    db.setHostName(*serviceValue("MARIADB_HOST"));
    db.setPort(serviceValue("MARIADB_PORT")->toInt());
    db.setUserName(*serviceValue("MARIADB_USER"));
    db.setPassword(*serviceValue("MARIADB_PASSWORD"));
    db.setDatabaseName(*serviceValue("MARIADB_DATABASE"));
    db.setConnectOptions("SSL_CA=" + *serviceValue("MARIADB_CA"));
    ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    const QString other = "lv_jdbc_elsewhere";
    // The second database is created with IF NOT EXISTS and never dropped, so it stays on the
    // server between runs.
    for (const QString &sql : {QString("DROP TABLE IF EXISTS lv_jdbc_plain, `lv jdbc spaced`"),
                               QString("CREATE TABLE lv_jdbc_plain (a int)"),
                               QString("CREATE TABLE `lv jdbc spaced` (a int)"),
                               "CREATE DATABASE IF NOT EXISTS " + other,
                               "CREATE TABLE IF NOT EXISTS " + other + ".lv_jdbc_hidden (a int)"}) {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    }
    db.close();

    TJDBCApi api;
    // A name with a space comes back in back quotes, MariaDB's identifier quoting, instead of
    // double quotes.
    api.Url = QString("jdbc:mariadb://%1:%2/%3?useSsl=true&serverSslCert=%4")
                  .arg(*serviceValue("MARIADB_HOST"), *serviceValue("MARIADB_PORT"),
                       *serviceValue("MARIADB_DATABASE"), *serviceValue("MARIADB_CA"));
    api.userName = *serviceValue("MARIADB_USER");
    api.Password = *serviceValue("MARIADB_PASSWORD");
    ASSERT_TRUE(api.checkConnection()) << api.GetLastError().toStdString();
    const QStringList names = api.GetListOfTables().split(';');
    EXPECT_TRUE(names.contains("lv_jdbc_plain")) << names.join(';').toStdString();
    EXPECT_TRUE(names.contains("`lv jdbc spaced`"));
    // Only the connection's own database is listed.
    EXPECT_FALSE(names.contains("lv_jdbc_hidden"));
}

} // namespace
