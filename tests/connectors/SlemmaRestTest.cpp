// The BI web service data module against a local fake of the service's
// signed JSON calls and CSV import, reached over TLS under a test
// certificate authority; the fake checks every signature.
#include "SlemmaRestDMUn.h"
#include "VelTools.h"
#include "WebFake.h"
#include "os/Registry.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

using lv::test::WebFake;

namespace {

// One host is used for the settings, the certificate and the connect-to redirection.
const char *const kHost = "bi.example.test";
const char *const kAppId = "40213";
const char *const kSecret = "0f8e6c1a-5b3d-4e2f-9a7c-1d2e3f4a5b6c";
// kToken is both the module's Permanent_Token and the starting userToken, so signatures match
// until a test changes userToken.
const char *const kToken = "perm-token-42";

class SlemmaFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config.isValid());
        // Pointing LUMIVANE_CONFIG_DIR at a fresh temporary folder gives each test its own
        // settings, which the module reads on each call.
        qputenv("LUMIVANE_CONFIG_DIR", QFile::encodeName(config.path()));
        {
            auto s = lv::os::registry();
            s->setValue("SlemmaRest/Host", kHost);
            s->setValue("SlemmaRest/App_ID", kAppId);
            // The secret is stored encrypted with its key name.
            // ObjectListIsSignedAndGivesNameEqualsKey expects dm.Client_Secret to equal kSecret
            // after a call, so the module decrypts it.
            s->setValue("SlemmaRest/Client_Secret",
                        lv::encryptSecret(kSecret, u"SlemmaRest/Client_Secret"));
        }
        ASSERT_TRUE(pki.make({kHost}));
        fake = std::make_unique<WebFake>(pki.certFile, pki.keyFile);
        auto &r = fake->routes();
        r.Post("/api", [this](const httplib::Request &req, httplib::Response &res) {
            if (!signedRight(req, res))
                return;
            // The s and m query parameters choose the answer. s=ObjectService&m=getObjects returns
            // objects, SourceService.openSchema returns schema, and any other pair gets a 404
            // after the signature check.
            const std::string call = req.get_param_value("s") + "." + req.get_param_value("m");
            if (call == "ObjectService.getObjects")
                res.set_content(objects, "application/json");
            else if (call == "SourceService.openSchema")
                res.set_content(schema, "application/json");
            else
                res.status = 404;
        });
        // The import route checks no signature. It keeps the whole request in upload for the test
        // to inspect.
        r.Post("/api/ImportService/import",
               [this](const httplib::Request &req, httplib::Response &res) {
                   upload = req;
                   res.set_content("{}", "application/json");
               });
        fake->start();
        dm.HttpClient().setCaFile(pki.caFile);
        dm.HttpClient().setConnectTo(
            {QStringLiteral("%1:443:127.0.0.1:%2").arg(kHost).arg(fake->port)});
        // The module signs with Permanent_Token, while the fake checks against userToken. Setting
        // userToken to something else therefore turns every call into a 403.
        dm.Permanent_Token = kToken;
    }
    // The signature: SHA-1 of the client secret and the user's permanent
    // token, lowercase hexadecimal, with the application id beside it.
    bool signedRight(const httplib::Request &req, httplib::Response &res)
    {
        // QByteArray::toHex gives lowercase hex, so the sig header must be the lowercase hex of
        // SHA-1(kSecret followed by userToken).
        const QByteArray expected =
            QCryptographicHash::hash(QByteArray(kSecret) + QByteArray::fromStdString(userToken),
                                     QCryptographicHash::Sha1)
                .toHex();
        // A request passes only if both appid and sig match. Otherwise it gets a 403 whose error
        // and description the module must report (see RefusalsAndSettingsGiveClearMessages).
        if (req.get_header_value("appid") == kAppId &&
            req.get_header_value("sig") == expected.toStdString())
            return true;
        res.status = 403;
        res.set_content(R"({"error":"invalid_signature",)"
                        R"("error_description":"The request signature does not match"})",
                        "application/json");
        return false;
    }
    // The temporary configuration folder itself goes away with the fixture.
    void TearDown() override { qunsetenv("LUMIVANE_CONFIG_DIR"); }

    // failure() returns the message of an ESlemmaError, and records a test failure if the call
    // throws nothing. Exceptions of other types pass through.
    QString failure(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const ESlemmaError &e) {
            return QString::fromUtf8(e.what());
        }
        ADD_FAILURE() << "no error";
        return {};
    }

    QTemporaryDir config;
    lv::test::TestPki pki;
    std::unique_ptr<WebFake> fake;
    TSlemmaRestDM dm;
    std::string userToken = kToken;
    // Both start empty, so until a test sets them the fake answers with an empty body.
    std::string objects, schema;
    httplib::Request upload;
};

// The expected pairs show that the key comes from each object's first member and the name from its
// second, whatever they are called, and that extra members are dropped. So {"K":true,"N":null}
// gives "null=true".
TEST_F(SlemmaFake, ObjectListIsSignedAndGivesNameEqualsKey)
{
    objects = R"([{"Key":101,"Name":"Sales"},{"Id":"k=2","Title":"Q&A","Extra":1},)"
              R"({"K":true,"N":null}])";
    // Values set on dm beforehand do not reach the request: after the call, App_ID and
    // Client_Secret hold the configured values.
    dm.App_ID = "99999"; // the configured application id is what goes out
    dm.Client_Secret = "caller's";
    EXPECT_EQ(dm.GetListOfObjects(), StringArray({"Sales=101", "Q&A=k=2", "null=true"}));
    EXPECT_EQ(dm.App_ID, kAppId);
    EXPECT_EQ(dm.Client_Secret, kSecret);
    const auto seen = fake->requests().back();
    // The body must match this exact text: CRLF line breaks, two-space indentation and keys in
    // alphabetical order, inside a one-element array.
    EXPECT_EQ(seen.body, "[{\r\n  \"Objtype\": 1,\r\n  \"PermissionType\": 3,\r\n"
                         "  \"ShowFolders\": true,\r\n  \"SortDirection\": 1,\r\n"
                         "  \"SortField\": 1\r\n}]");
    EXPECT_EQ(seen.header("Content-Type"), "application/json");

    // An empty, blank or non-JSON answer gives an empty list rather than an error.
    for (const char *nothing : {"", "  \r\n", "not json"}) {
        objects = nothing;
        EXPECT_TRUE(dm.GetListOfObjects().isEmpty()) << nothing;
    }
    // A JSON answer of the wrong shape throws: not an array, an array of non-objects, or an object
    // with only one member. The message mentions "object list".
    for (const char *wrong : {R"({"Key":1})", R"([1,2])", R"([{"OnlyKey":1}])"}) {
        objects = wrong;
        EXPECT_TRUE(failure([&] { dm.GetListOfObjects(); }).contains("object list")) << wrong;
    }
}

TEST_F(SlemmaFake, SchemaAndRows)
{
    schema = R"({"UserData":{"Fields":[{"InputName":"id","TypeName":"double precision"},)"
             R"({"InputName":"name","TypeName":"Text"},{"InputName":"at","TypeName":"timestamp"}],)"
             R"("Rows":[[1,"Ann","2026-01-02"],[2.5,null],[3,true,"x","beyond"]]}})";
    dm.GetData("Sales=101");
    // The key after "=" goes out as a JSON number when it is one, so "Sales=101" sends [101].
    EXPECT_EQ(fake->requests().back().body, "[101]");
    ASSERT_EQ(dm.Fields.size(), 3);
    const char *const names[] = {"id", "name", "at"};
    // Field numbers count from 1, and type names come back upper-cased.
    const char *const types[] = {"DOUBLE PRECISION", "TEXT", "TIMESTAMP"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dm.Fields[i].FieldNo, i + 1);
        EXPECT_EQ(dm.Fields[i].FieldName, names[i]);
        EXPECT_EQ(dm.Fields[i].DataType, types[i]);
    }
    ASSERT_EQ(dm.Data.size(), 3);
    EXPECT_EQ(dm.Data[0], TTrValues({{1, false, "1", "id"},
                                     {2, false, "Ann", "name"},
                                     {3, false, "2026-01-02", "at"}}));
    // A short row leaves the rest empty; a long one keeps one value a field.
    EXPECT_EQ(dm.Data[1], TTrValues({{1, false, "2.5", "id"}, {2, false, "null", "name"}, {}}));
    EXPECT_EQ(
        dm.Data[2],
        TTrValues({{1, false, "3", "id"}, {2, false, "true", "name"}, {3, false, "x", "at"}}));

    // Without the expected members: no fields, the rows read before stay.
    schema = R"({"UserData":{}})";
    // GetSchemaInfo returns the raw answer text. Without Fields it clears the field list; without
    // Rows, GetData leaves the earlier three rows in place.
    EXPECT_EQ(dm.GetSchemaInfo("Sales=101"), QString::fromStdString(schema));
    EXPECT_TRUE(dm.Fields.isEmpty());
    dm.GetData("Sales=101");
    EXPECT_EQ(dm.Data.size(), 3);

    // Keys: none, too long, and one that is not a number goes as a string.
    const struct {
        // Each source is paired with the request body it must produce.
        QString source;
        std::string body;
    } keys[] = {{"no key here", "[]"},
                {"n=" + QString(2100, '7'), "[" + std::string(2000, '7') + "]"},
                {"n=ab\"]", R"(["ab\"]"])"},
                {"n=1=2", R"(["1=2"])"}};
    // A source without "=" sends []. A key of 2100 sevens is cut to 2000 digits. A key that is not
    // a number is sent as an escaped JSON string. Everything after the first "=" is the key, so
    // "n=1=2" sends "1=2".
    for (const auto &k : keys) {
        dm.GetSchemaInfo(k.source);
        EXPECT_EQ(fake->requests().back().body, k.body);
    }
}

TEST_F(SlemmaFake, NumbersKeepTheirLiteralText)
{
    schema = R"({"UserData":{"Fields":[{"InputName":"price","TypeName":"numeric"},)"
             R"({"InputName":"code","TypeName":"numeric"}],)"
             R"("Rows":[[1.50,12345678901234567890123],[0.1,-7]]}})";
    dm.GetData("Sales=101");
    ASSERT_EQ(dm.Data.size(), 2);
    // Numbers keep their literal text from the answer. The trailing zero of 1.50 survives, and so
    // does a 23-digit integer that no 64-bit type could hold.
    EXPECT_EQ(dm.Data[0][0].StrValue, "1.50");
    EXPECT_EQ(dm.Data[0][1].StrValue, "12345678901234567890123");
    EXPECT_EQ(dm.Data[1][0].StrValue, "0.1");
    EXPECT_EQ(dm.Data[1][1].StrValue, "-7");
}

TEST_F(SlemmaFake, UploadDescribesFieldsAndEncodesTheAddress)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath("rows.csv");
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("id,name,at\n1,\"Ann\",2026-01-02 10:00:00+00\n");
    f.close();

    // The upload describes the columns from dm.Fields, so their names and types are set up
    // directly, including a name that contains quotes.
    dm.Fields.resize(3);
    dm.Fields[0].FieldName = "id";
    dm.Fields[0].DataType = "DOUBLE PRECISION";
    dm.Fields[1].FieldName = "say \"hi\"";
    dm.Fields[1].DataType = "TEXT";
    dm.Fields[2].FieldName = "at";
    dm.Fields[2].DataType = "TIMESTAMP WITH TIME ZONE";

    // Both passes must build the same address, except that "&append=1" is inserted between nullstr
    // and decimal_delimiter only when appending.
    for (bool append : {true, false}) {
        // The source is split at its first "=": the upload name is "Sales & Co/x" and the schema
        // key is "k&y=1~".
        dm.LoadData("Sales & Co/x=k&y=1~", csv, append);
        // Every byte of the name and key but letters, digits, "-", "." and "_"
        // is percent-encoded; the rest of the address stays as written.
        EXPECT_EQ(upload.target, std::string("/api/ImportService/import?name=Sales%20%26%20Co%2Fx"
                                             "&delimiter=,&withheader=1&nullstr=") +
                                     (append ? "&append=1" : "") +
                                     "&decimal_delimiter=.&schemakey=k%26y%3D1%7E");
        EXPECT_EQ(upload.get_param_value("name"), "Sales & Co/x");
        EXPECT_EQ(upload.get_param_value("schemakey"), "k&y=1~");
        EXPECT_EQ(upload.get_param_value("delimiter"), ",");
        EXPECT_EQ(upload.get_param_value("withheader"), "1");
        EXPECT_EQ(upload.get_param_value("decimal_delimiter"), ".");
        EXPECT_EQ(upload.has_param("append"), append);
        ASSERT_TRUE(upload.has_file("fields"));
        ASSERT_TRUE(upload.has_file("fileInput_0"));
        const auto fields = upload.get_file_value("fields");
        EXPECT_EQ(fields.content_type, "application/json; charset=utf-8");
        // The parts are compared as parsed JSON, so member order does not matter. DOUBLE PRECISION
        // maps to double, TEXT to text, and TIMESTAMP WITH TIME ZONE to timestamp; Frequency and
        // Description are always null.
        EXPECT_EQ(
            nlohmann::json::parse(fields.content),
            nlohmann::json::parse(
                R"([{"TypeName":"double","Name":"id","Frequency":null,"Description":null},)"
                R"({"TypeName":"text","Name":"say \"hi\"","Frequency":null,"Description":null},)"
                R"({"TypeName":"timestamp","Name":"at","Frequency":null,"Description":null}])"));
        const auto file = upload.get_file_value("fileInput_0");
        EXPECT_EQ(file.filename, "rows.csv");
        EXPECT_EQ(file.content_type, "application/text");
        // The CSV goes up byte for byte in a part named fileInput_0, with the file's own name.
        EXPECT_EQ(file.content, "id,name,at\n1,\"Ann\",2026-01-02 10:00:00+00\n");
    }
    // There are two imports, one per pass of the loop.
    EXPECT_EQ(fake->count("/api/ImportService/import"), 2);

    // A type the import cannot take, or a missing file, stops before sending.
    dm.Fields[2].DataType = "INTEGER";
    // An unsupported type throws with the type quoted. With two fields left, a missing file throws
    // naming that file. Neither case sends anything, so the import count stays at 2.
    EXPECT_TRUE(failure([&] { dm.LoadData("a=1", csv, false); }).contains("\"INTEGER\""));
    dm.Fields.resize(2);
    EXPECT_TRUE(
        failure([&] { dm.LoadData("a=1", dir.filePath("none.csv"), false); }).contains("none.csv"));
    EXPECT_EQ(fake->count("/api/ImportService/import"), 2);
}

TEST_F(SlemmaFake, RefusalsAndSettingsGiveClearMessages)
{
    // With a different userToken, the fake expects another signature and refuses. The reported
    // message must carry the service's error and description but neither the secret nor the token.
    userToken = "another-user";
    const QString refused = failure([&] { dm.GetListOfObjects(); });
    EXPECT_TRUE(refused.contains("invalid_signature: The request signature does not match"))
        << refused.toStdString();
    EXPECT_FALSE(refused.contains(kSecret));
    EXPECT_FALSE(refused.contains(kToken));
    userToken = kToken;
    EXPECT_NO_THROW(dm.GetListOfObjects());

    // Both setting problems must be caught before any request is made: a host containing a path or
    // query, and a removed client secret. The request count must not change.
    const int sent = int(fake->requests().size());
    lv::os::registry()->setValue("SlemmaRest/Host", "bi.example.test/evil?x=");
    EXPECT_TRUE(failure([&] { dm.GetListOfObjects(); }).contains("is not a host name"));
    lv::os::registry()->remove("SlemmaRest/Client_Secret");
    EXPECT_TRUE(failure([&] { dm.GetListOfObjects(); }).contains("not configured"));
    EXPECT_EQ(int(fake->requests().size()), sent);
}

TEST_F(SlemmaFake, WebLoginExchangesTheRedirectCode)
{
    std::string tokenBody;
    // The token route records the posted body and returns a token only when the query has token=1.
    fake->routes().Post("/OAuth", [&](const httplib::Request &req, httplib::Response &res) {
        tokenBody = req.body;
        res.set_content(req.get_param_value("token") == "1" ? R"({"Token":"perm-77"})" : "",
                        "application/json");
    });
    QStringList opened;
    dm.WebLogin = [&](const QString &address, const TSlemmaRestDM::TBeforeRedirect &handler) {
        const QUrl url(address);
        EXPECT_EQ(url.host(), kHost);
        EXPECT_EQ(url.path(), "/OAuth");
        const QUrlQuery q(url);
        EXPECT_EQ(q.queryItemValue("type"), "token");
        EXPECT_EQ(q.queryItemValue("appkey"), kAppId);
        EXPECT_EQ(q.queryItemValue("redirect_uri", QUrl::FullyDecoded), "https://localhost");
        EXPECT_EQ(q.queryItemValue("scope"), "datasets");
        for (const QString &next : {QStringLiteral("https://bi.example.test/login"),
                                    QStringLiteral(" https://localhost/?code=c%2B1&x=2 "),
                                    QStringLiteral("https://never.example/")}) {
            bool close = false;
            handler(next, close);
            opened << next;
            if (close)
                break;
        }
    };
    EXPECT_EQ(dm.GetAccessToken(), "perm-77");
    EXPECT_EQ(opened.size(), 2);
    // The code c%2B1 arrives decoded as "c+1", and app_id is sent as a JSON number. The line after
    // checks the body's layout: CRLF and two-space indentation.
    EXPECT_EQ(nlohmann::json::parse(tokenBody),
              nlohmann::json::parse(std::string(R"({"app_id":40213,"client_secret":")") + kSecret +
                                    R"(","code":"c+1"})"));
    EXPECT_NE(tokenBody.find("{\r\n  \"app_id\": 40213,\r\n"), std::string::npos) << tokenBody;

    // A window closed before any redirect asks for no token.
    dm.WebLogin = [](const QString &, const TSlemmaRestDM::TBeforeRedirect &) {};
    tokenBody.clear();
    EXPECT_EQ(dm.GetAccessToken(), "");
    EXPECT_TRUE(tokenBody.empty());
}

// Sha1Text gives lowercase hex when its second argument is false and base64 when it is true.
// MapImportType maps the lowercase "text" to an empty string, while the upload test shows "TEXT"
// being accepted.
TEST(SlemmaSha1Text, HexAndBase64)
{
    EXPECT_EQ(TSlemmaRestDM::Sha1Text("abc", false), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(TSlemmaRestDM::Sha1Text("abc", true), "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
    EXPECT_EQ(TSlemmaRestDM::Sha1Text("", false), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(TSlemmaRestDM::MapImportType("text"), "");
}

} // namespace
