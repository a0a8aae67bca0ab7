// MongoDB settings as libmongoc receives them, and a failing connection.
// No MongoDB server is packaged for Debian 12, so nothing here talks to one.
#include "uni/MongoStack.h"
#include "uni/DbError.h"
#include "uni/UniConnection.h"

#include <QTcpServer>

#include <gtest/gtest.h>

using namespace lv;

namespace {

UniSettings settings(const QString &extra)
{
    UniSettings s;
    s.providerName = "MongoDB";
    s.server = "db.example";
    s.port = 27018;
    s.database = "shop";
    s.username = "ann@corp";
    s.password = "p:w/@?";
    if (!extra.isEmpty())
        s.options.setValue("MongoDB.ConnectionOptions", extra);
    return s;
}

TEST(MongoStack, OptionsNeverChangeTheAddressOrLogin)
{
    const MongoAddress a = mongoAddress(settings("tls=true&connectTimeoutMS=2500;appname=x"));
    EXPECT_EQ(a.host.toStdString(), "db.example");
    EXPECT_EQ(a.port, 27018);
    EXPECT_EQ(a.database.toStdString(), "shop");
    EXPECT_EQ(a.username.toStdString(), "ann@corp");
    EXPECT_EQ(a.password.toStdString(), "p:w/@?");
    EXPECT_TRUE(a.optionsJson.contains("\"tls\" : true")) << a.optionsJson.toStdString();
    EXPECT_TRUE(a.optionsJson.contains("\"connecttimeoutms\" : 2500"));

    // Text that would be a host or a login in an address stays an option value.
    const MongoAddress b = mongoAddress(settings("appname=x@evil.example:1/admin"));
    EXPECT_EQ(b.host.toStdString(), "db.example");
    EXPECT_EQ(b.username.toStdString(), "ann@corp");

    // A route replaces the address for the client only.
    UniSettings routed = settings({});
    routed.routeHost = "127.0.0.1";
    routed.routePort = 40001;
    EXPECT_EQ(mongoAddress(routed).host.toStdString(), "127.0.0.1");
    EXPECT_EQ(mongoAddress(routed).port, 40001);

    for (const char *bad : {"evil@host=1", "connectTimeoutMS=soon", "tls=maybe", "noSuchOption=1"})
        EXPECT_THROW(mongoAddress(settings(bad)), DbError) << bad;
}

// A refused option is named without its value, which may be a password, and
// an address typed into the options is refused without being repeated.
TEST(MongoStack, RefusedOptionsShowNoSecret)
{
    struct Case {
        const char *options;
        const char *secret;
        const char *said;
    };
    const Case cases[] = {
        {"authSource=admin&password=MongoSecr3tX", "MongoSecr3tX", "\"password\""},
        {"tlsCertificateKeyFilePassword=PemSecr3t&tls=maybe", "PemSecr3t", "\"tls\""},
        {"mongodb://ann:UriSecr3t@db1:27017/?authSource=admin", "UriSecr3t", "address (option 1)"},
        {"appname=x&ann:Bare@Secr3t", "Bare@Secr3t", "connection option 2"},
        {"authSource=admin&JustSecr3t", "JustSecr3t", "connection option 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        try {
            mongoAddress(settings(c.options));
            ADD_FAILURE() << "accepted";
        } catch (const DbError &e) {
            EXPECT_FALSE(e.text().contains(c.secret)) << e.what();
            EXPECT_TRUE(e.text().contains(c.said)) << e.what();
            EXPECT_EQ(e.context(), "Cannot connect to MongoDB");
        }
    }
}

TEST(MongoStack, UnreachableServerFailsWithItsReason)
{
    // A port that accepts and says nothing: the client gives up after the
    // selection time-out instead of hanging.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    UniConnection c;
    c.setProviderName("MongoDB");
    c.setServer("127.0.0.1");
    c.setPort(silent.serverPort());
    c.specificOptions().setValue("MongoDB.ConnectionOptions",
                                 "serverSelectionTimeoutMS=300&connectTimeoutMS=300");
    try {
        c.open();
        FAIL() << "connected to a silent port";
    } catch (const DbError &e) {
        EXPECT_EQ(e.context(), "Cannot connect to MongoDB");
        EXPECT_FALSE(e.detail().isEmpty());
    }
    EXPECT_FALSE(c.connected());
    EXPECT_THROW(c.openQuery("{\"find\": \"x\"}"), DbError);
}

} // namespace
