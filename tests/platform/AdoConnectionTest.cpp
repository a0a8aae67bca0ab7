// The ADO stand-in: OLE DB strings, their ODBC routes, and real connections
// through the test run's ODBC drivers.
#include "ado/AdoConnection.h"
#include "TestSupport.h"
#include "uni/DbError.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lv;

namespace {

// Returns the named service value of the test run, or an empty text when the run has none.
QString sv(const char *name)
{
    return test::serviceValue(name).value_or(QString());
}

// Values may be double- or single-quoted, with the quote doubled inside. Keys match whatever their
// case, and spaces around a quoted value and empty segments such as ";;" are allowed. An unclosed
// quote, a bare key, a segment without "=" and text after a closing quote each throw DbError.
TEST(OleDbString, ParsesQuotedValuesAndRejectsBrokenText)
{
    const OleDbString s = OleDbString::parse(
        "Provider=MSDASQL.1; Password=\"p;w\"\"x\" ;User ID='o''neil';Data Source=my dsn;;");
    EXPECT_EQ(s.valueOr("provider"), "MSDASQL.1");
    EXPECT_EQ(s.valueOr("Password"), "p;w\"x");
    EXPECT_EQ(s.valueOr("user id"), "o'neil");
    EXPECT_EQ(s.valueOr("Data Source"), "my dsn");
    EXPECT_FALSE(s.value("Initial Catalog"));

    for (const char *bad :
         {"Provider=x;Password=\"open", "Provider", "a=1;junk;b=2", "Password=\"a\" b"})
        EXPECT_THROW(OleDbString::parse(bad), DbError) << bad;
}

// Each case gives both the route and the exact ODBC string. Values holding a space, ";" or "}" go
// in braces, with a "}" inside doubled, so p}w becomes {p}}w}. "host,1433" splits into SERVER and
// PORT, and only Access routes come out read-only.
TEST(OleDbString, RoutesEachProviderThroughOdbc)
{
    struct Case {
        const char *oleDb;
        OleDbRoute route;
        const char *odbc;
    };
    const QVector<Case> cases = {
        {"Provider=MSDASQL.1;Extended Properties=\"DRIVER=SQLite3;Database=/x.db\"",
         OleDbRoute::Odbc, "DRIVER=SQLite3;Database=/x.db;"},
        {"Provider=MSDASQL;Data Source=my dsn;User ID=ann;Password=\"a;b\"", OleDbRoute::Odbc,
         "DSN={my dsn};UID=ann;PWD={a;b};"},
        {"Provider=MSDASQL;Data Source=pg;Password=p}w;Initial Catalog=db", OleDbRoute::Odbc,
         "DSN=pg;DATABASE=db;PWD={p}}w};"},
        {"Provider=SQLOLEDB.1;Data Source=host,1433;Initial Catalog=Sales;User ID=sa;Password=x",
         OleDbRoute::SqlServer,
         "DRIVER={FreeTDS};SERVER=host;PORT=1433;DATABASE=Sales;UID=sa;PWD=x;ClientCharset=UTF-8;"},
        {"Provider=MSOLEDBSQL;Server=h;Database=d;UID=u;PWD=p", OleDbRoute::SqlServer,
         "DRIVER={FreeTDS};SERVER=h;DATABASE=d;UID=u;PWD=p;ClientCharset=UTF-8;"},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:/data/my file.mdb", OleDbRoute::Access,
         "DRIVER={MDBTools};DBQ={C:/data/my file.mdb};"},
        {"Provider=Microsoft.ACE.OLEDB.12.0;Data Source=/d/a.accdb", OleDbRoute::Access,
         "DRIVER={MDBTools};DBQ=/d/a.accdb;"},
    };
    for (const Case &c : cases) {
        const OdbcRoute r = oleDbToOdbc(c.oleDb);
        EXPECT_EQ(r.route, c.route) << c.oleDb;
        EXPECT_EQ(r.connectionString.toStdString(), c.odbc);
        EXPECT_EQ(r.readOnly, c.route == OleDbRoute::Access);
    }

    // Providers without a route, Windows authentication, and strings naming no server, data source
    // or file each fail with a message holding the given text.
    const QVector<QPair<const char *, const char *>> failures = {
        {"Provider=OraOLEDB.Oracle;Data Source=x", "\"OraOLEDB.Oracle\" is not available"},
        {"Provider=Microsoft.SQLSERVER.CE.OLEDB.3.5;Data Source=a.sdf", "is not available"},
        {"Provider=SQLOLEDB;Data Source=h;Integrated Security=SSPI", "Windows authentication"},
        {"Provider=SQLOLEDB;User ID=sa", "names no server"},
        {"Provider=MSDASQL", "names no data source"},
        {"Provider=Microsoft.Jet.OLEDB.4.0", "names no file"},
    };
    for (const auto &[text, expected] : failures) {
        try {
            oleDbToOdbc(text);
            // Reached only when oleDbToOdbc threw nothing.
            ADD_FAILURE() << text;
        } catch (const DbError &e) {
            EXPECT_TRUE(e.text().contains(expected)) << e.what();
            // A connection string may hold a password; it never reaches a message.
            EXPECT_FALSE(e.text().contains("Data Source="));
        }
    }
}

// Uses the run's SQLite driver name and its PostgreSQL DSN, user and password. The SQLite file
// name has a space, and the password is quoted so that any ";" in it survives.
TEST(AdoConnection, ConnectsThroughTheSqliteAndPostgresDrivers)
{
    LV_REQUIRE_SERVICE("ODBC_PG_DSN");
    QTemporaryDir dir;

    AdoConnection sqlite;
    sqlite.setConnectionString(
        QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"DRIVER=%1;Database=%2\"")
            .arg(sv("ODBC_SQLITE_DRIVER"), dir.filePath("ado test.sqlite")));
    QSignalSpy after(&sqlite, &AdoConnection::afterConnect);
    ASSERT_NO_THROW(sqlite.open());
    EXPECT_EQ(after.count(), 1);
    // In SQL, "Ado ""T""" is the identifier Ado "T", with a space and quotes; metaObjects takes
    // that name unquoted.
    ASSERT_NO_THROW(sqlite.execute("CREATE TABLE \"Ado \"\"T\"\"\" (a INTEGER)"));
    EXPECT_EQ(sqlite.execute("INSERT INTO \"Ado \"\"T\"\"\" VALUES (7)"), 1);
    auto rows = sqlite.openQuery("SELECT a FROM \"Ado \"\"T\"\"\"");
    QVector<QVariant> values;
    // fetch returns the number of rows read, here the single row inserted.
    EXPECT_EQ(rows->fetch(10, values), 1);
    EXPECT_EQ(values.value(0).toInt(), 7);
    const auto tables = sqlite.metaObjects(MetaKind::Tables, {}, "Ado \"T\"");
    ASSERT_EQ(tables.size(), 1);
    EXPECT_EQ(tables[0].type, "TABLE");

    AdoConnection pg;
    pg.setConnectionString(
        QStringLiteral("Provider=MSDASQL;Data Source=%1;User ID=%2;Password=\"%3\"")
            .arg(sv("ODBC_PG_DSN"), sv("PG_USER"), sv("PG_PASSWORD")));
    ASSERT_NO_THROW(pg.open());
    auto one = pg.openQuery("SELECT current_user");
    values.clear();
    EXPECT_EQ(one->fetch(1, values), 1);
    EXPECT_EQ(values.value(0).toString(), sv("PG_USER"));

    // Setting a new connection string leaves the connection closed, so open() connects anew with
    // the wrong password. The error must carry a detail but never echo the password.
    pg.setConnectionString(QStringLiteral("Provider=MSDASQL;Data Source=%1;User ID=%2;Password=bad")
                               .arg(sv("ODBC_PG_DSN"), sv("PG_USER")));
    EXPECT_FALSE(pg.connected());
    try {
        pg.open();
        FAIL() << "connected with a wrong password";
    } catch (const DbError &e) {
        EXPECT_FALSE(e.text().contains("Password=bad"));
        EXPECT_FALSE(e.detail().isEmpty());
    }
}

} // namespace
