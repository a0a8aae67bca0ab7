/*
 * Checks how ParseStartupArgument sorts one comma-separated startup argument into no argument, a
 * repository folder, a single connection or an invalid argument, and which connection type and
 * port it reads. One table of cases covers keyword case, field counts, unknown types and bad
 * ports. A second test checks that each connection field lands in its own slot and that a folder
 * is kept exactly as written.
 */
#include <gtest/gtest.h>

#include "StartupArgument.h"

using lv::ParseStartupArgument;
using Kind = lv::StartupArgument::Kind;

TEST(StartupArgument, Forms)
{
    struct Case {
        const char *argument;
        Kind kind;
        TDataSourceType type;
        int port;
    };
    // The REPOSITORY keyword and type names are matched without regard to case. An empty folder is
    // invalid. An unknown type still gives a single connection, with type dsNone. A port that is
    // not a number, is empty or does not fit is invalid, and so is any count of fields other than
    // six for a connection.
    const Case cases[] = {
        {"", Kind::None, dsNone, 0},
        {"REPOSITORY,/srv/lumivane", Kind::Repository, dsNone, 0},
        {"repository,/srv/lumivane", Kind::Repository, dsNone, 0},
        {"REPOSITORY,", Kind::Invalid, dsNone, 0},
        {"NOTREPO,/srv", Kind::Invalid, dsNone, 0},
        // REPOSITORY is looked at first: six fields never make it a type
        {"REPOSITORY,a,b,c,d,1", Kind::Repository, dsNone, 0},
        {"Repository,a,b,c,d,notaport", Kind::Repository, dsNone, 0},
        {"REPOSITORY,a,b", Kind::Invalid, dsNone, 0},
        {"sqlserver,db1,sales,sa,secret,1433", Kind::SingleConnection, dsSqlServer, 1433},
        {"PostgreSQL,127.0.0.1,app,u,p,5432", Kind::SingleConnection, dsPostgreSQL, 5432},
        {"SQLSERVERCE,,file.sdf,,,0", Kind::SingleConnection, dsSqlServerCE, 0},
        {"NOSUCHTYPE,host,db,u,p,1", Kind::SingleConnection, dsNone, 1},
        {"MYSQL,host,db,u,p,33o6", Kind::Invalid, dsNone, 0},
        {"MYSQL,host,db,u,p,", Kind::Invalid, dsNone, 0},
        {"MYSQL,host,db,u,p,99999999999", Kind::Invalid, dsNone, 0},
        {"MYSQL,host,db", Kind::Invalid, dsNone, 0},
        {"MYSQL,host,db,u,p,3306,extra", Kind::Invalid, dsNone, 0},
        {"single", Kind::Invalid, dsNone, 0},
    };
    // SCOPED_TRACE labels every failure with the argument under test, so one failing row of the
    // table is easy to find.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argument);
        const lv::StartupArgument a = ParseStartupArgument(QString::fromUtf8(c.argument));
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.connection.ConnectionType, c.type);
        EXPECT_EQ(a.connection.Port, c.port);
    }
}

TEST(StartupArgument, FieldsKeepTheirPlaces)
{
    // "ti,ger" splits into seven fields, so a value that holds a comma cannot be passed this way.
    const auto a = ParseStartupArgument(QStringLiteral("oracle,srv,,scott,ti,ger,1521"));
    EXPECT_EQ(a.kind, Kind::Invalid) << "a comma in a field makes seven fields";

    const auto b = ParseStartupArgument(QStringLiteral("ORACLE,srv,,scott,tiger,1521"));
    ASSERT_EQ(b.kind, Kind::SingleConnection);
    EXPECT_EQ(b.connection.ConnectionType, dsOracle);
    EXPECT_EQ(b.connection.Server, QStringLiteral("srv"));
    EXPECT_TRUE(b.connection.DataBase.isEmpty());
    EXPECT_EQ(b.connection.UserName, QStringLiteral("scott"));
    EXPECT_EQ(b.connection.Password, QStringLiteral("tiger"));

    // The keyword is in mixed case and the path has a space; the folder is taken as it stands.
    const auto r = ParseStartupArgument(QStringLiteral("Repository,/data/with space"));
    EXPECT_EQ(r.repositoryFolder, QStringLiteral("/data/with space"));
}
