// A statement that waits on the server, run inside a responsive-wait scope on
// the main thread: timers keep firing meanwhile, the rows of an earlier
// result on the same connection are not read until the statement has ended
// (a block asked for meanwhile arrives after it), and the statement's result
// or error comes back as it would from a call on this thread. Native clients
// and the ODBC driver manager, against the test servers.
#include "ServiceRecords.h"
#include "TestSupport.h"
#include "dataset/DataSet.h"
#include "dataset/DataSetModel.h"
#include "os/ResponsiveWait.h"
#include "uni/DbError.h"
#include "uni/SqlStack.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

using namespace lv;

namespace {

QString sv(const char *name)
{
    return test::serviceValue(name).value_or(QString());
}

struct Case {
    const char *name;
    const char *service; // a value the case needs from the test services
    std::function<SqlStackConfig()> config;
    QString series;       // the numbers 1 to 3000, one a row, in order
    QString sleep;        // a statement that waits about a second
    QString waitingQuery; // a result of one row, 42, after a moment's wait
    QString failing;      // a statement the server refuses
    QString error;        // part of what the server says then
};

SqlStackConfig odbcConfig(const char *dsn, const char *user, const char *password)
{
    SqlStackConfig config;
    config.driver = QStringLiteral("QODBC");
    config.kind = QStringLiteral("ODBC");
    config.databaseName = sv(dsn);
    config.userName = sv(user);
    config.password = sv(password);
    return config;
}

const QString pgSeries = QStringLiteral("SELECT n FROM generate_series(1, 3000) n");
const QString mariaSeries = QStringLiteral("SELECT seq FROM seq_1_to_3000");

std::vector<Case> cases()
{
    const Case pg{"PostgreSQL",
                  "PG_PORT",
                  test::postgresStackConfig,
                  pgSeries,
                  QStringLiteral("SELECT pg_sleep(1)"),
                  QStringLiteral("SELECT 42 FROM (SELECT pg_sleep(0.3)) s"),
                  QStringLiteral("SELECT no_such_column FROM pg_sleep(0.3)"),
                  QStringLiteral("no_such_column")};
    const Case maria{"MariaDB",
                     "MARIADB_PORT",
                     test::mariadbStackConfig,
                     mariaSeries,
                     QStringLiteral("DO SLEEP(1)"),
                     QStringLiteral("SELECT 42 FROM (SELECT SLEEP(0.3)) s"),
                     QStringLiteral("SELECT no_such_column FROM (SELECT SLEEP(0.3)) s"),
                     QStringLiteral("no_such_column")};
    Case odbcPg = pg;
    odbcPg.name = "ODBC PostgreSQL";
    odbcPg.service = "ODBC_PG_DSN";
    odbcPg.config = [] { return odbcConfig("ODBC_PG_DSN", "PG_USER", "PG_PASSWORD"); };
    Case odbcMaria = maria;
    odbcMaria.name = "ODBC MariaDB";
    odbcMaria.service = "ODBC_MARIADB_DSN";
    odbcMaria.config = [] {
        return odbcConfig("ODBC_MARIADB_DSN", "MARIADB_USER", "MARIADB_PASSWORD");
    };
    return {pg, maria, odbcPg, odbcMaria};
}

class StatementWait : public ::testing::TestWithParam<Case> {};

TEST_P(StatementWait, TimersRunAndEarlierRowsWaitForTheStatement)
{
    const Case &c = GetParam();
    LV_REQUIRE_SERVICE(c.service);
    SqlStack stack(c.config());
    stack.open();
    const os::ResponsiveWaits waits;

    DataSet ds;
    ds.setPacketRecords(100);
    ds.setOpener([&] { return stack.openQuery(c.series); });
    ds.open();
    ASSERT_EQ(ds.recordCount(), 100);
    DataSetModel model(&ds);
    model.setBlockSize(100);
    // A result of the same connection that nobody but the timer reads.
    std::unique_ptr<RowSource> loose = stack.openQuery(c.series);

    int ticks = 0, rowsDuring = -1;
    bool asked = false;
    QString looseError;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (!os::waitInProgress())
            return;
        if (!asked) {
            asked = true;
            // What a view does when it is scrolled to the last row read.
            model.fetchMore(QModelIndex());
            QVector<QVariant> values;
            try {
                loose->fetch(1, values);
            } catch (const DbError &e) {
                looseError = QString::fromUtf8(e.what());
            }
        }
        rowsDuring = ds.recordCount();
    });
    timer.start();
    stack.execute(c.sleep);
    EXPECT_GE(ticks, 10) << "the timer did not fire while the statement waited";
    ASSERT_TRUE(asked);
    EXPECT_EQ(rowsDuring, 100) << "rows were read while the statement held the connection";
    EXPECT_TRUE(looseError.contains(QLatin1String("busy"))) << looseError.toStdString();

    // The block asked for during the wait is read once it has ended.
    const QDeadlineTimer deadline(5000);
    while (ds.recordCount() < 200 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(ds.recordCount(), 200);
    timer.stop();

    // Nothing was lost or read twice, in either result.
    ds.fetchAll();
    ASSERT_EQ(ds.recordCount(), 3000);
    for (int i = 0; i < 3000; i += 137)
        EXPECT_EQ(ds.value(i, 0).toInt(), i + 1) << i;
    QVector<QVariant> values;
    while (loose->fetch(1000, values) > 0) {
    }
    ASSERT_EQ(values.size(), 3000);
    EXPECT_EQ(values.first().toInt(), 1);
    EXPECT_EQ(values.last().toInt(), 3000);

    // A result and an error come back from the wait as from a direct call.
    std::unique_ptr<RowSource> answer = stack.openQuery(c.waitingQuery);
    QVector<QVariant> one;
    ASSERT_EQ(answer->fetch(5, one), 1);
    EXPECT_EQ(one.value(0).toInt(), 42);
    answer.reset();
    try {
        stack.execute(c.failing);
        ADD_FAILURE() << "the statement did not fail";
    } catch (const DbError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.error)) << e.what();
    }
    // The connection is usable after the failure.
    std::unique_ptr<RowSource> after = stack.openQuery(QStringLiteral("SELECT 7"));
    QVector<QVariant> seven;
    ASSERT_EQ(after->fetch(5, seven), 1);
    EXPECT_EQ(seven.value(0).toInt(), 7);
}

// A caller that comes while a statement waits (a timer) is refused on the
// spot, whatever it asks for; the statement that runs is not disturbed, and
// the connection serves the next caller once it has ended.
TEST_P(StatementWait, ASecondCallerIsRefusedWhileAStatementRuns)
{
    const Case &c = GetParam();
    LV_REQUIRE_SERVICE(c.service);
    SqlStack stack(c.config());
    stack.open();
    const os::ResponsiveWaits waits;

    QStringList refusals;
    int asked = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!os::waitInProgress() || asked >= 3)
            return;
        const std::vector<std::function<void()>> calls{
            [&] { stack.execute(QStringLiteral("SELECT 1")); }, [&] { stack.openQuery(c.series); },
            [&] { stack.objects(MetaKind::Tables, QString(), QString()); }};
        try {
            calls[asked++]();
            refusals << QStringLiteral("ran");
        } catch (const DbError &e) {
            refusals << QString::fromUtf8(e.what());
        }
    });
    timer.start();
    stack.execute(c.sleep);
    timer.stop();
    ASSERT_EQ(refusals.size(), 3);
    for (const QString &refusal : refusals)
        EXPECT_TRUE(refusal.startsWith(QLatin1String("The connection is busy")))
            << refusal.toStdString();

    std::unique_ptr<RowSource> answer = stack.openQuery(c.waitingQuery);
    QVector<QVariant> one;
    ASSERT_EQ(answer->fetch(5, one), 1);
    EXPECT_EQ(one.value(0).toInt(), 42);
}

INSTANTIATE_TEST_SUITE_P(Servers, StatementWait, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &param) {
                             QString name = QString::fromLatin1(param.param.name);
                             name.remove(QLatin1Char(' '));
                             return name.toStdString();
                         });

// Every call of one connection runs on one thread, kept from the first call
// on, never the caller's; a failure comes back to the caller; calls that end
// at once and calls that wait return alike.
TEST(CallThread, OneKeptThreadServesEveryCall)
{
    const os::ResponsiveWaits waits;
    os::CallThread thread;
    std::vector<std::thread::id> ran;
    for (int i = 0; i < 50; ++i)
        os::runResponsively([&] { ran.push_back(std::this_thread::get_id()); }, &thread);
    os::runResponsively(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ran.push_back(std::this_thread::get_id());
        },
        &thread);
    ASSERT_EQ(ran.size(), 51u);
    EXPECT_NE(ran.front(), std::this_thread::get_id());
    for (const std::thread::id &id : ran)
        EXPECT_EQ(id, ran.front());
    EXPECT_THROW(os::runResponsively([] { throw DbError(QStringLiteral("failed"), {}); }, &thread),
                 DbError);
    bool after = false;
    os::runResponsively([&] { after = true; }, &thread);
    EXPECT_TRUE(after);
}

} // namespace
