// The write-back rule on a server table that cannot roll back: MariaDB's
// MyISAM engine ignores transactions, so a change that would hit two rows
// must be refused before it runs.
#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>

#include "TestSupport.h"
#include "dataset/SqlDataSet.h"

using namespace lv;
using lv::test::serviceValue;

TEST(SqlResolverServerTest, MyIsamTableKeepsBothIdenticalRows)
{
    LV_REQUIRE_SERVICE("MARIADB_PORT");
    SqlConnection connection("QMYSQL");
    QSqlDatabase db = connection.database();
    db.setHostName(*serviceValue("MARIADB_HOST"));
    db.setPort(serviceValue("MARIADB_PORT")->toInt());
    db.setUserName(*serviceValue("MARIADB_USER"));
    db.setPassword(*serviceValue("MARIADB_PASSWORD"));
    db.setDatabaseName(*serviceValue("MARIADB_DATABASE"));
    if (const auto ca = serviceValue("MARIADB_CA"))
        db.setConnectOptions("SSL_CA=" + *ca);
    connection.open();
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec("DROP TABLE IF EXISTS lv_resolver_myisam"))
        << q.lastError().text().toStdString();
    ASSERT_TRUE(q.exec("CREATE TABLE lv_resolver_myisam (ID INT, NAME VARCHAR(40)) ENGINE=MyISAM"));
    ASSERT_TRUE(
        q.exec("INSERT INTO lv_resolver_myisam VALUES (1, 'one'), (3, 'same'), (3, 'same')"));
    auto names = [&] {
        QStringList out;
        QSqlQuery r(db);
        EXPECT_TRUE(r.exec("SELECT NAME FROM lv_resolver_myisam ORDER BY ID, NAME"));
        while (r.next())
            out << r.value(0).toString();
        return out;
    };

    SqlDataSet ds(&connection);
    ds.setCommandText("SELECT ID, NAME FROM lv_resolver_myisam ORDER BY ID");
    ds.setUpdateTable("lv_resolver_myisam");
    ds.open();
    ds.last();
    ds.edit();
    ds.fieldByName("NAME").setValue("changed");
    EXPECT_THROW(ds.post(), DataSetError);
    ds.cancel();
    EXPECT_THROW(ds.deleteRecord(), DataSetError);
    EXPECT_EQ(names(), QStringList({"one", "same", "same"}));

    ds.first(); // a row that can be told apart is written, quotes and all
    ds.edit();
    ds.fieldByName("NAME").setValue("it's `one`");
    ds.post();
    EXPECT_EQ(names(), QStringList({"it's `one`", "same", "same"}));
    q.exec("DROP TABLE lv_resolver_myisam");
}
