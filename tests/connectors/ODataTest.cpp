// The OData connector against a local fake service: metadata, JSON feeds
// with next links, authentication and the service's error bodies.
#include "ODATAAPI.h"
#include "WebFake.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

using lv::test::WebFake;

namespace {

const char *const kMetadata = R"(<?xml version="1.0" encoding="utf-8"?>
<edmx:Edmx Version="1.0" xmlns:edmx="http://schemas.microsoft.com/ado/2007/06/edmx">
 <edmx:DataServices xmlns:m="http://schemas.microsoft.com/ado/2007/08/dataservices/metadata" m:DataServiceVersion="1.0">
  <Schema Namespace="My.Company.Model" xmlns="http://schemas.microsoft.com/ado/2008/09/edm">
   <EntityType Name="Party">
    <Key><PropertyRef Name="PartyID"/></Key>
    <Property Name="PartyID" Type="Edm.String" Nullable="false"/>
   </EntityType>
   <EntityType Name="Customer" BaseType="My.Company.Model.Party">
    <Property Name="CompanyName" Type="Edm.String"/>
    <Property Name="City" Type="Edm.String"/>
    <Property Name="Rating" Type="Edm.Int32"/>
    <NavigationProperty Name="Orders" Relationship="My.Company.Model.FK" FromRole="C" ToRole="O"/>
   </EntityType>
   <EntityType Name="Order">
    <Property Name="OrderID" Type="Edm.Int32" Nullable="false"/>
   </EntityType>
  </Schema>
  <Schema Namespace="Container" xmlns="http://schemas.microsoft.com/ado/2008/09/edm">
   <EntityContainer Name="Entities" m:IsDefaultEntityContainer="true">
    <EntitySet Name="Customers" EntityType="My.Company.Model.Customer"/>
    <EntitySet Name="Orders" EntityType="My.Company.Model.Order"/>
    <EntitySet Name="Untyped" EntityType="NoDot"/>
   </EntityContainer>
  </Schema>
 </edmx:DataServices>
</edmx:Edmx>)";

// Fixture giving each test a fresh fake service with a metadata route, and a connector pointed at
// it whose row callback collects every delivered row into rows.
class ODataFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The dollar sign is escaped because cpp-httplib route patterns are regular expressions.
        // The handler reads the metadata member when each request arrives, so a test can replace
        // the document between calls.
        fake.routes().Get("/svc/\\$metadata",
                          [this](const httplib::Request &, httplib::Response &res) {
                              res.set_content(metadata, "application/xml");
                          });
        fake.start();
        // The trailing slash matters: the proxy test shows the metadata request goes to this Url
        // with $metadata appended, giving /svc/$metadata.
        api.Url = fake.base() + "/svc/";
        // With stopAt at zero the check never fires and every row is kept; with stopAt = 3, abort
        // is set right after the third row is appended.
        api.onSetData = [this](const TTrValues &row, bool &abort) {
            rows.append(row);
            if (stopAt && rows.size() == stopAt)
                abort = true;
        };
    }

    // Returns the field names in order, checking along the way that every field is typed STRING
    // and that fields are numbered from 1 without gaps. For example, the third field must carry
    // FieldNo 3, because out holds two names when it is checked.
    static QStringList names(const TVelFieldDefs &fields)
    {
        QStringList out;
        for (const auto &f : fields) {
            EXPECT_EQ(f.DataType, "STRING");
            EXPECT_EQ(f.FieldNo, out.size() + 1);
            out << f.FieldName;
        }
        return out;
    }

    WebFake fake;
    TODATAAPI api;
    std::string metadata = kMetadata;
    QVector<TTrValues> rows;
    // Zero means no limit on rows.
    int stopAt = 0;
};

// Entity set names come back joined by ';' in document order. A DataServices element without
// schemas gives an empty string rather than an error, while malformed XML throws EODataError.
TEST_F(ODataFake, EntitySetsAreTheTables)
{
    EXPECT_EQ(api.GetListOfTables(), "Customers;Orders;Untyped");
    EXPECT_FALSE(api.Metadata().isEmpty());
    metadata =
        R"(<edmx:Edmx xmlns:edmx="http://schemas.microsoft.com/ado/2007/06/edmx"><edmx:DataServices/></edmx:Edmx>)";
    EXPECT_EQ(api.GetListOfTables(), "");
    metadata = "<edmx:Edmx><unclosed>";
    EXPECT_THROW(api.GetListOfTables(), EODataError);
}

TEST_F(ODataFake, FieldsAreTheDeclaredPropertiesOfTheSetsType)
{
    // Rating is Edm.Int32 yet names() still expects STRING. PartyID is absent because it is
    // declared on the base type Party, not on Customer.
    EXPECT_EQ(names(api.GetFieldsForTable("Customers")),
              QStringList({"CompanyName", "City", "Rating"}));
    EXPECT_EQ(names(api.GetFieldsForTable("Orders")), QStringList({"OrderID"}));
    // Both GetFieldsForTable calls above are served from a single metadata fetch.
    EXPECT_EQ(fake.count("/svc/$metadata"), 1) << "the metadata is fetched once per object";
    // No dotted type, an unknown set, and a name that tries to widen the
    // expression: one field without a name.
    for (const char *set : {"Untyped", "Nothing", "x' or '1'='1", "Customers\"]|//*[\""})
        EXPECT_EQ(names(api.GetFieldsForTable(set)), QStringList({""})) << set;
}

// Reads a two-page JSON feed and checks how each member value maps onto the fields from the
// metadata.
TEST_F(ODataFake, EntriesBecomeRowsAcrossPages)
{
    std::string accept;
    // Accept is captured so it can be checked after the call. A request carrying $skiptoken gets
    // the second page, which has no next link, and this ends the paging.
    fake.routes().Get("/svc/Customers", [&](const httplib::Request &req, httplib::Response &res) {
        accept = req.get_header_value("Accept");
        EXPECT_EQ(req.get_param_value("$format"), "json");
        if (req.has_param("$skiptoken")) {
            res.set_content(R"({"value":[{"CompanyName":"Third","City":"Oslo","Rating":3}]})",
                            "application/json");
            return;
        }
        // The first page covers a null value, an undeclared member, a member whose name differs
        // only in case, a fractional number and a nested object, and it ends with the next link.
        res.set_content(
            R"({"value":[
                {"CompanyName":null,"City":"Bern","Rating":5,"Extra":"x"},
                {"companyname":"lower","Rating":2.5,"City":{"nested":1}}],
              "odata.nextLink":"Customers?$format=json&$skiptoken='ALFKI'"})",
            "application/json");
    });
    api.GetTableRecords("Customers");
    EXPECT_EQ(accept, "application/json;odata=nometadata");
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(api.Records(), 3);
    EXPECT_EQ(api.CurRecNo(), 3);
    // Done is false after the whole feed is read and true only in the abort test below, so it
    // reports the callback's stop rather than the end of data.
    EXPECT_FALSE(api.Done());

    // Cells follow the metadata's property order with 1-based FieldIDs. The undeclared Extra
    // member is dropped, and JSON null becomes the text "null" with ValueIsNull set.
    const TTrValues &a = rows[0];
    ASSERT_EQ(a.size(), 3);
    EXPECT_EQ(a[0].FieldName, "CompanyName");
    EXPECT_EQ(a[0].FieldID, 1);
    EXPECT_EQ(a[0].StrValue, "null");
    EXPECT_TRUE(a[0].ValueIsNull);
    EXPECT_EQ(a[1].StrValue, "Bern");
    EXPECT_FALSE(a[1].ValueIsNull);
    EXPECT_EQ(a[2].StrValue, "5");

    // A missing member gives an empty value flagged null. An object value gives an empty value
    // that is not flagged null.
    const TTrValues &b = rows[1];
    EXPECT_EQ(b[0].StrValue, "") << "a member differing in case does not fill the field";
    EXPECT_TRUE(b[0].ValueIsNull);
    EXPECT_EQ(b[1].StrValue, "");
    EXPECT_FALSE(b[1].ValueIsNull);
    EXPECT_EQ(b[2].StrValue, "2.5");
    EXPECT_EQ(rows[2][0].StrValue, "Third");
}

// This page uses the "@odata.nextLink" spelling, where the previous test used "odata.nextLink".
// The abort after the third of four entries stops the work.
TEST_F(ODataFake, StoppingAtTheThirdEntry)
{
    fake.routes().Get("/svc/Orders", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(R"({"value":[{"OrderID":1},{"OrderID":2},{"OrderID":3},{"OrderID":4}],
                           "@odata.nextLink":"Orders?$skip=4"})",
                        "application/json");
    });
    stopAt = 3;
    api.GetTableRecords("Orders");
    EXPECT_EQ(rows.size(), 3);
    EXPECT_EQ(api.CurRecNo(), 3);
    EXPECT_TRUE(api.Done());
    // One request only: after the abort neither the fourth entry nor the next link is processed.
    EXPECT_EQ(fake.count("/svc/Orders"), 1);
}

// The verbose {"d":...} shape and entries that are not objects both throw. A body that is not JSON
// is accepted and gives no rows. A next link to another host throws, naming that host.
TEST_F(ODataFake, BadFeedsAndForeignNextLinksRaise)
{
    std::string body;
    fake.routes().Get("/svc/Orders", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content(body, "application/json");
    });
    body = R"({"d":{"results":[]}})";
    EXPECT_THROW(api.GetTableRecords("Orders"), EODataError);
    body = R"({"value":[1,2]})";
    EXPECT_THROW(api.GetTableRecords("Orders"), EODataError);
    body = "<feed/>";
    EXPECT_NO_THROW(api.GetTableRecords("Orders"));
    // rows accumulates across the calls in this test, so this also shows that the two failing
    // bodies delivered nothing.
    EXPECT_TRUE(rows.isEmpty());
    body =
        R"({"value":[{"OrderID":1}],"@odata.nextLink":"http://evil.example.com/svc/Orders?$skip=1"})";
    try {
        api.GetTableRecords("Orders");
        FAIL() << "expected an error";
    } catch (const EODataError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("evil.example.com"));
    }
    // The first page's single row was delivered before the foreign next link was rejected.
    EXPECT_EQ(rows.size(), 1);
}

// Both error shapes are read. In "odata.error" the message is an object holding value; in "error"
// the message is a plain string. A non-empty code is put before the message, and the empty code of
// the 404 body adds no prefix.
TEST_F(ODataFake, ServiceErrorBodiesBecomeMessages)
{
    fake.routes().Get("/svc/Orders", [](const httplib::Request &, httplib::Response &res) {
        res.status = 404;
        res.set_content(
            R"({"odata.error":{"code":"","message":{"lang":"en-US","value":"Resource not found for the segment 'Orders'."}}})",
            "application/json");
    });
    fake.routes().Get("/svc/Customers", [](const httplib::Request &, httplib::Response &res) {
        res.status = 400;
        res.set_content(R"({"error":{"code":"BadRequest","message":"The query is not valid."}})",
                        "application/json");
    });
    try {
        api.GetTableRecords("Orders");
        FAIL() << "expected an error";
    } catch (const lv::http::HttpError &e) {
        EXPECT_EQ(e.text(), "HTTP status 404: Resource not found for the segment 'Orders'.");
    }
    try {
        api.GetTableRecords("Customers");
        FAIL() << "expected an error";
    } catch (const lv::http::HttpError &e) {
        EXPECT_EQ(e.text(), "HTTP status 400: BadRequest: The query is not valid.");
    }
}

// With BasicAuthentication on, the header goes out with the first request, so one request is
// enough. With it off, the first request goes out bare, the 401 challenge comes back, and the
// retry carries the header.
TEST_F(ODataFake, CredentialsFromTheFirstRequestOrWhenAsked)
{
    WebFake secured;
    secured.routes().Get(
        "/svc/\\$metadata", [](const httplib::Request &req, httplib::Response &res) {
            // "reader:pa:ss" in base64
            if (req.get_header_value("Authorization") != "Basic cmVhZGVyOnBhOnNz") {
                res.status = 401;
                res.set_header("WWW-Authenticate", "Basic realm=\"odata\"");
                return;
            }
            res.set_content(kMetadata, "application/xml");
        });
    secured.start();
    api.Url = secured.base() + "/svc/";
    api.Username = "reader";
    api.Password = "pa:ss";

    api.BasicAuthentication = true;
    EXPECT_EQ(api.GetListOfTables(), "Customers;Orders;Untyped");
    EXPECT_EQ(secured.requests().size(), 1u);

    api.BasicAuthentication = false;
    EXPECT_EQ(api.GetListOfTables(), "Customers;Orders;Untyped");
    const auto seen = secured.requests();
    // Three in total: one from the first phase, then the bare request and its retry.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].header("Authorization"), "") << "not sent before the server asks";
    EXPECT_EQ(seen[2].header("Authorization"), "Basic cmVhZGVyOnBhOnNz");

    // A rejected password surfaces as HttpError with status 401, and its text must not echo the
    // password.
    api.Password = "wrong";
    try {
        api.GetListOfTables();
        FAIL() << "expected an error";
    } catch (const lv::http::HttpError &e) {
        EXPECT_EQ(e.status(), 401);
        EXPECT_FALSE(e.text().contains("wrong"));
    }
}

// The service host ends in .invalid, which never resolves, so success shows every request went
// through the proxy. The proxy answers 407 until Proxy-Authorization matches.
TEST_F(ODataFake, RequestsGoThroughTheConfiguredProxy)
{
    WebFake proxy;
    proxy.routes().Get(R"(.*)", [](const httplib::Request &req, httplib::Response &res) {
        // "puser:ppass" in base64
        if (req.get_header_value("Proxy-Authorization") != "Basic cHVzZXI6cHBhc3M=") {
            res.status = 407;
            res.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
            return;
        }
        res.set_content(kMetadata, "application/xml");
    });
    proxy.start();
    api.Url = "http://odata.example.invalid/svc/";
    api.ProxyServer = "127.0.0.1";
    api.ProxyPort = proxy.port;
    api.ProxyUserName = "puser";
    api.ProxyPassword = "ppass";
    EXPECT_EQ(api.GetListOfTables(), "Customers;Orders;Untyped");
    const auto seen = proxy.requests();
    ASSERT_FALSE(seen.empty());
    // A request sent through an HTTP proxy carries the full URL as its target, and path records
    // exactly that.
    EXPECT_EQ(seen.back().path, "http://odata.example.invalid/svc/$metadata");
    // The fixture's own fake must see no traffic.
    EXPECT_EQ(fake.requests().size(), 0u);
}

// TransformXml applies an XSLT stylesheet with string parameters. The test checks that neither the
// document nor the stylesheet can pull in the contents of a local file.
TEST(ODataTransform, DocumentsReadNothingFromOutside)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile secret(dir.filePath("secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("TOPSECRET");
    secret.close();
    // File URL of the local file, used by all three attempts below.
    const QString url = QUrl::fromLocalFile(secret.fileName()).toString();

    TODATAAPI api;
    const QString copyAll =
        R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
        <xsl:output method="text"/><xsl:template match="*"><xsl:value-of select="."/>|<xsl:value-of select="$p"/></xsl:template>
        <xsl:param name="p"/></xsl:stylesheet>)";
    // value-of on "." joins the text nodes into "onetwo". The parameter holds both quote kinds,
    // which no single XPath 1.0 string literal can express, so it must be passed as a string
    // value.
    EXPECT_EQ(api.TransformXml("<a>one<b>two</b></a>", copyAll, {{"p", "it's \"quoted\""}}),
              "onetwo|it's \"quoted\"");

    // An external entity in the document is not loaded.
    const QString withEntity =
        "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e SYSTEM \"" + url + "\">]><a>x&e;y</a>";
    QString out;
    // Either outcome is accepted here, an exception or output without the file's contents.
    try {
        out = api.TransformXml(withEntity, copyAll);
    } catch (const EODataError &) {
    }
    EXPECT_FALSE(out.contains("TOPSECRET")) << out.toStdString();

    // Nor through document(), nor by including another stylesheet.
    const QString readsFile =
        R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
        <xsl:output method="text"/><xsl:template match="*"><xsl:value-of select="document(')" +
        url + R"x(')"/></xsl:template></xsl:stylesheet>)x";
    out.clear();
    try {
        out = api.TransformXml("<a/>", readsFile);
    } catch (const EODataError &) {
    }
    EXPECT_FALSE(out.contains("TOPSECRET")) << out.toStdString();
    const QString includes =
        R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"><xsl:include href=")" +
        url + R"("/></xsl:stylesheet>)";
    // An include must raise an error rather than be skipped silently.
    EXPECT_THROW(api.TransformXml("<a/>", includes), EODataError);
    EXPECT_THROW(api.TransformXml("<a/>", "<not-a-stylesheet/>"), EODataError);
}

} // namespace

// Each number keeps its JSON text. Through a double, 1.50 would become 1.5, the 23-digit integer,
// which is larger than any 64-bit integer, would lose digits, and 1e3 would become 1000.
TEST_F(ODataFake, NumbersKeepTheirLiteralText)
{
    fake.routes().Get("/svc/Customers", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(R"({"value":[{"CompanyName":"A","City":1.50,)"
                        R"("Rating":12345678901234567890123},)"
                        R"({"CompanyName":"B","City":-0.0,"Rating":1e3}]})",
                        "application/json");
    });
    api.GetTableRecords("Customers");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][1].StrValue, "1.50");
    EXPECT_EQ(rows[0][2].StrValue, "12345678901234567890123");
    EXPECT_EQ(rows[1][1].StrValue, "-0.0");
    EXPECT_EQ(rows[1][2].StrValue, "1e3");
    EXPECT_FALSE(rows[1][2].ValueIsNull);
}

// Credentials combined with plain http to another host must throw, naming https, without echoing
// the password. Both authentication modes are tried, for listing and for reading records.
TEST_F(ODataFake, CredentialsNeverTravelInTheClearToAnotherMachine)
{
    // The fake stands in for the other machine: nothing may reach it.
    api.HttpClient().setConnectTo(
        {QStringLiteral("odata.example.test:80:127.0.0.1:%1").arg(fake.port)});
    api.Url = "http://odata.example.test/svc/";
    api.Username = "ann";
    api.Password = "secret";
    for (bool basic : {true, false}) {
        api.BasicAuthentication = basic;
        try {
            api.GetListOfTables();
            FAIL() << "credentials went over plain http";
        } catch (const EODataError &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains("https")) << e.what();
            EXPECT_FALSE(QString::fromUtf8(e.what()).contains("secret"));
        }
        EXPECT_THROW(api.GetTableRecords("Customers"), EODataError);
    }
    // setConnectTo sends odata.example.test:80 to the fake, so this count shows that none of the
    // four attempts reached the network.
    EXPECT_EQ(fake.requests().size(), 0u);

    // Without credentials a plain service is fine, and so is this machine.
    api.Username.clear();
    api.Password.clear();
    // This request goes through the setConnectTo mapping to the fake and succeeds because no
    // credentials are set.
    EXPECT_EQ(api.GetListOfTables(), "Customers;Orders;Untyped");
    api.Url = fake.base() + "/svc/";
    api.Username = "ann";
    api.Password = "secret";
    // The same credentials over plain http are accepted when the Url points at the fake on this
    // machine.
    EXPECT_EQ(api.GetListOfTables(), "Customers;Orders;Untyped");
}
