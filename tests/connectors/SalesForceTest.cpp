// The Salesforce connector against a local fake of the service's token,
// REST, SOAP login and Bulk API endpoints.
#include "MuteListener.h"
#include "SalesForceAPI.h"
#include "WebFake.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

#include <atomic>
#include <chrono>
#include <thread>

using lv::test::WebFake;

namespace {

// Content type the fake gives to every JSON answer; RecordOperations also expects the connector to
// send exactly this as the Content-Type of a new record.
const char *const kJson = "application/json";

// Builds the REST error body as a one-element array, for example errorArray("NOT_FOUND", "gone")
// gives [{"message":"gone","errorCode":"NOT_FOUND"}]. Nothing is escaped, so callers pass only
// plain text. The tests expect the connector to report such a body as "HTTP status N: CODE:
// message".
std::string errorArray(const char *code, const char *message)
{
    return std::string(R"([{"message":")") + message + R"(","errorCode":")" + code + R"("}])";
}

// A fake organisation: tokens tok1, tok2, ... are handed out in turn; only
// the newest one is accepted.
class SalesForceFake : public ::testing::Test {
protected:
    // Registers the token route and starts the fake, then points the connector at the fake's base
    // address. Further routes are added by each test after start.
    void SetUp() override
    {
        auto &r = fake.routes();
        r.Post(
            "/services/oauth2/token", [this](const httplib::Request &req, httplib::Response &res) {
                // Kept so a test can check afterwards where the credentials went: in the form
                // body, with the target being the bare path and carrying no query string.
                tokenBody = req.body;
                tokenQuery = req.target;
                // The delay is read on every login, so a test can slow the login down just by
                // setting tokenDelayMs before the call.
                std::this_thread::sleep_for(std::chrono::milliseconds(tokenDelayMs.load()));
                // A refused login leaves the counter alone, so the next login that succeeds still
                // gets the next number in turn.
                if (refuseToken) {
                    res.status = 400;
                    res.set_content(
                        R"({"error":"invalid_grant","error_description":"authentication failure"})",
                        kJson);
                    return;
                }
                // The counter is the only record of which token is current. The n-th successful
                // login gets "tok<n>", and authorised() accepts only that one. After two logins,
                // for example, tok1 is answered with 401.
                const int n = ++tokens;
                // The answer is form-encoded, not JSON, and the instance URL inside it is
                // percent-encoded. The connector must decode it: the first test expects
                // Instance_url() to equal fake.base() exactly.
                res.set_content("access_token=tok" + std::to_string(n) + "&instance_url=" +
                                    QUrl::toPercentEncoding(fake.base()).toStdString() +
                                    "&token_type=Bearer",
                                "application/x-www-form-urlencoded");
            });
        fake.start();
        api.Environment = fake.base();
        api.Username = "user@example.com";
        // The password holds '&', '=' and a space, and the security token holds '+'. Form encoding
        // that let any of these through unchanged would change the decoded value checked in the
        // first test.
        api.Password = "p&ss=w rd";
        api.Security_Token = "TOKEN+1";
        api.Client_id = "client";
        api.Client_Secret = "s3cret";
        // Collects every row the connector delivers. When stopAt is non-zero and that many rows
        // have arrived, it sets abort to ask the connector to stop; a stopAt of 0 never stops it.
        api.onSetData = [this](const TTrValues &row, bool &abort) {
            rows.append(row);
            if (stopAt && rows.size() == stopAt)
                abort = true;
        };
    }

    // True when the request carries the newest token; otherwise answers 401
    // as the service does.
    bool authorised(const httplib::Request &req, httplib::Response &res)
    {
        // Compares the header with "OAuth tok" followed by the current counter. A test that
        // increments tokens therefore ends the session the connector holds, without the connector
        // being told.
        if (req.get_header_value("Authorization") == "OAuth tok" + std::to_string(tokens.load()))
            return true;
        res.status = 401;
        // Gives the same status and error body the service gives for an expired session, so the
        // connector's renewal path is what gets tested.
        res.set_content(errorArray("INVALID_SESSION_ID", "Session expired or invalid"), kJson);
        return false;
    }

    // Registers a GET route that serves a fixed JSON body, but only to a request carrying the
    // newest token. The body is captured by value because the argument need not outlive the call.
    void json(const char *path, const std::string &body)
    {
        fake.routes().Get(path, [this, body](const httplib::Request &req, httplib::Response &res) {
            if (authorised(req, res))
                res.set_content(body, kJson);
        });
    }

    // Looks a field up by name in a delivered row. rows.value() yields an empty row for an index
    // out of range, so a missing row or field gives "<missing>" and a readable failure instead of
    // a crash.
    QString value(int row, const QString &name) const
    {
        for (const TTrValue &v : rows.value(row))
            if (v.FieldName == name)
                return v.StrValue;
        return QStringLiteral("<missing>");
    }
    // Returns false when the field is absent. EXPECT_TRUE on a missing field therefore fails, but
    // EXPECT_FALSE passes, which is why the tests check value() as well.
    bool isNull(int row, const QString &name) const
    {
        for (const TTrValue &v : rows.value(row))
            if (v.FieldName == name)
                return v.ValueIsNull;
        return false;
    }

    WebFake fake;
    TSalesForceAPI api;
    // Atomic because the route handlers read and change it while the test body also reads and
    // changes it.
    std::atomic<int> tokens{0};
    std::atomic<bool> refuseToken{false};
    std::atomic<int> tokenDelayMs{0};
    // Written by the token handler; the tests read them only after the connector's call has
    // returned.
    std::string tokenBody, tokenQuery;
    // Rows in the order the connector delivered them, across all pages of one test.
    QVector<TTrValues> rows;
    int stopAt = 0;
};

// One GetListOfTables call covers a whole login. It checks the names joined with ';', the batch
// size taken from the same answer, a single token request, and the instance address decoded from
// the token answer.
TEST_F(SalesForceFake, TokenRequestSendsEncodedCredentialsInTheBodyOnly)
{
    json(
        "/services/data/v38.0/sobjects/",
        R"({"encoding":"UTF-8","maxBatchSize":200,"sobjects":[{"name":"Account"},{"name":"Contact"}]})");
    EXPECT_EQ(api.GetListOfTables(), "Account;Contact");
    EXPECT_EQ(api.maxBatchSize(), 200);
    EXPECT_EQ(tokens, 1);
    EXPECT_EQ(api.Instance_url(), fake.base());

    // Parses the captured body as a form with percent-encoding fully decoded. Each decoded value
    // must match the configured value; the password must be Password followed directly by
    // Security_Token.
    const QUrlQuery form(QString::fromStdString(tokenBody));
    EXPECT_EQ(form.queryItemValue("grant_type", QUrl::FullyDecoded), "password");
    EXPECT_EQ(form.queryItemValue("password", QUrl::FullyDecoded), "p&ss=w rdTOKEN+1");
    EXPECT_EQ(form.queryItemValue("client_secret", QUrl::FullyDecoded), "s3cret");
    EXPECT_EQ(form.queryItemValue("username", QUrl::FullyDecoded), "user@example.com");
    // Nothing but the bare path was requested, so no credential went into the query string.
    EXPECT_EQ(tokenQuery, "/services/oauth2/token");
}

TEST_F(SalesForceFake, ObjectListsOfNoneAndOne)
{
    // Captured by reference, so one route serves three answers in turn. An empty list yields "", a
    // single name yields it with no separator, and a page that is not JSON also yields "" rather
    // than an exception.
    std::string answer = R"({"maxBatchSize":200,"sobjects":[]})";
    fake.routes().Get("/services/data/v38.0/sobjects/",
                      [&](const httplib::Request &req, httplib::Response &res) {
                          if (authorised(req, res))
                              res.set_content(answer, kJson);
                      });
    EXPECT_EQ(api.GetListOfTables(), "");
    answer = R"({"maxBatchSize":200,"sobjects":[{"name":"Account"}]})";
    EXPECT_EQ(api.GetListOfTables(), "Account");
    answer = "<html>maintenance</html>";
    EXPECT_EQ(api.GetListOfTables(), "");
}

TEST_F(SalesForceFake, TokenIsRenewedOnlyAfterThirtyMinutes)
{
    // The connector's Clock is replaced by a settable time, so token age is decided by the test
    // and not by waiting.
    json("/services/data/v38.0/sobjects/", R"({"sobjects":[]})");
    QDateTime now = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
    api.Clock = [&] { return now; };
    api.GetListOfTables();
    EXPECT_EQ(tokens, 1);
    // Exactly 30 minutes after the login counts as still valid, so the boundary is inclusive.
    now = now.addSecs(30 * 60);
    api.GetListOfTables();
    EXPECT_EQ(tokens, 1) << "exactly 30 minutes: still valid";
    // One millisecond past the boundary. The next Access_token() call itself logs in again, giving
    // tok2, and ReqTime() becomes the time of that login.
    now = now.addMSecs(1);
    EXPECT_EQ(api.Access_token(), "tok2");
    EXPECT_EQ(tokens, 2);
    EXPECT_EQ(api.ReqTime(), now);
}

TEST_F(SalesForceFake, RevokedTokenIsRenewedOnceAndTheRequestRepeated)
{
    json("/services/data/v38.0/sobjects/", R"({"sobjects":[{"name":"Lead"}]})");
    EXPECT_EQ(api.GetListOfTables(), "Lead");
    // The counter moves from 1 to 2 without a login, so tok1 gets 401. The connector's single
    // renewal then takes the counter to 3, and the repeated request succeeds with tok3.
    ++tokens; // the session ends on the service's side: tok1 is refused now
    EXPECT_EQ(api.GetListOfTables(), "Lead");
    EXPECT_EQ(tokens, 3);
    EXPECT_EQ(api.Access_token(), "tok3");

    // A service that keeps refusing: one renewal, then its message.
    fake.routes().Get("/services/data/v38.0/sobjects/Case/describe/", [](const httplib::Request &,
                                                                         httplib::Response &res) {
        // This route refuses every request, whatever token it carries, so the renewal cannot help.
        res.status = 401;
        res.set_content(errorArray("INVALID_SESSION_ID", "Session expired or invalid"), kJson);
    });
    try {
        api.GetFieldsForTable("Case");
        FAIL() << "expected an error";
    } catch (const lv::http::HttpError &e) {
        EXPECT_EQ(e.status(), 401);
        EXPECT_EQ(e.text(), "HTTP status 401: INVALID_SESSION_ID: Session expired or invalid");
    }
    // Only one renewal happened (3 to 4) before the HttpError was raised with the service's code
    // and message.
    EXPECT_EQ(tokens, 4);
}

// A login and the request it is for end within the one time-out, however
// the service spends it: a slow login followed by an answer that trickles,
// and a service that accepts and never answers.
TEST_F(SalesForceFake, LoginAndRequestShareOneTimeOut)
{
    // The login spends 2.5 s of the 3 s, and the listing then trickles one byte each 100 ms, so no
    // single read ever waits long. The test only passes if the whole call ends near 3 s, not 3 s
    // for the login plus 3 s for the request.
    const int timeOut = 3;
    tokenDelayMs = 2500;
    fake.routes().Get(
        "/services/data/v38.0/sobjects/", [](const httplib::Request &, httplib::Response &res) {
            // Sends at most 300 bytes, stopping early once the sink is no longer writable or a
            // write fails, that is once the client has closed the connection.
            res.set_chunked_content_provider(kJson, [](size_t, httplib::DataSink &sink) {
                // A byte every 100 ms until the client goes (or 30 s pass).
                for (int i = 0; i < 300 && sink.is_writable(); ++i) {
                    if (!sink.write(" ", 1))
                        return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                // Reached only if the client stays for all 300 bytes, which would also break the
                // time limit checked below.
                sink.done();
                return true;
            });
        });
    api.HttpClient().setTimeOut(timeOut);
    QString error;
    double seconds = lv::test::secondsTaken([&] {
        try {
            api.GetListOfTables();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
    });
    EXPECT_EQ(tokens, 1) << "the login itself went through";
    EXPECT_TRUE(error.contains("time", Qt::CaseInsensitive)) << error.toStdString();
    // Allows 1.5 s over the time-out for scheduling and teardown.
    EXPECT_LT(seconds, timeOut + 1.5);

    // Accepts connections and never answers, so the login never gets a reply.
    lv::test::MuteListener mute;
    ASSERT_GT(mute.port(), 0);
    // A fresh connector with no credentials set, pointed at the silent listener. Its failure must
    // come from the login and must carry the token error text.
    TSalesForceAPI silent;
    silent.Environment = QStringLiteral("http://127.0.0.1:%1").arg(mute.port());
    silent.HttpClient().setTimeOut(timeOut);
    error.clear();
    seconds = lv::test::secondsTaken([&] {
        try {
            silent.GetListOfTables();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
    });
    EXPECT_TRUE(error.startsWith("The access token could not be obtained")) << error.toStdString();
    EXPECT_LT(seconds, timeOut + 1.5);
}

TEST_F(SalesForceFake, RefusedLoginRaisesTheServiceMessageWithoutSecrets)
{
    // With every login refused the counter stays 0, and the connector's token stays empty.
    refuseToken = true;
    json("/services/data/v38.0/sobjects/", R"({"sobjects":[]})");
    try {
        api.GetListOfTables();
        FAIL() << "expected an error";
    } catch (const ESalesForceTokenError &e) {
        const QString text = QString::fromUtf8(e.what());
        // The message carries the service's error and its description joined by ": ", while
        // neither the password nor the client secret may appear in it.
        EXPECT_TRUE(text.contains("invalid_grant: authentication failure")) << text.toStdString();
        EXPECT_FALSE(text.contains("p&ss")) << text.toStdString();
        EXPECT_FALSE(text.contains("s3cret")) << text.toStdString();
    }
    // The token stays empty, so the next request tries again.
    refuseToken = false;
    // This login succeeds and is the first one to count, so the counter is 1 and the empty object
    // list comes back.
    EXPECT_EQ(api.GetListOfTables(), "");
    EXPECT_EQ(tokens, 1);
}

TEST_F(SalesForceFake, SecretsGoOnlyToHttpsOrThisMachine)
{
    // Four addresses, each refused before any request: plain http to a remote host, ftp even to
    // the loopback address, an address with no scheme, and https with a user name and password in
    // it. The fixture's own http address on the local machine is accepted by every other test.
    for (const char *address : {"http://login.example.com", "ftp://127.0.0.1", "login.example.com",
                                "https://user:pw@login.example.com"}) {
        api.Environment = address;
        // The REST login raises, while the SOAP login reports through emsg and returns false.
        EXPECT_THROW(api.Renew(), ESalesForceTokenError) << address;
        QString emsg;
        EXPECT_FALSE(api.SoapLogin(emsg)) << address;
        EXPECT_TRUE(emsg.startsWith("Error encountered during SoapLogin: ")) << address;
    }
    // No token was issued and the fake recorded no request at all, so the refusal happens before
    // connecting.
    EXPECT_EQ(tokens, 0);
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(SalesForceFake, DescribeFillsFieldDefinitionsAndIsCachedPerObject)
{
    json("/services/data/v38.0/sobjects/Account/describe/", R"({"name":"Account","fields":[
        {"name":"Id","type":"id","length":18,"nillable":false,"defaultValue":null,"precision":0,"scale":0},
        {"name":"AnnualRevenue","type":"currency","length":0,"nillable":true,"defaultValue":"0","precision":18,"scale":2}]})");
    json("/services/data/v38.0/sobjects/Contact/describe/",
         R"({"fields":[{"name":"Email","type":"email","length":80,"nillable":true}]})");

    // FieldNo counts from 1 in the order of the answer. DataType is the service type in upper
    // case. A field of type "id" becomes the primary key, and nillable false becomes Mandatory.
    const TVelFieldDefs f = api.GetFieldsForTable("Account");
    ASSERT_EQ(f.size(), 2);
    EXPECT_EQ(f[0].FieldNo, 1);
    EXPECT_EQ(f[0].FieldName, "Id");
    EXPECT_EQ(f[0].DataType, "ID");
    EXPECT_TRUE(f[0].PK);
    EXPECT_TRUE(f[0].Mandatory);
    EXPECT_EQ(f[0].Length, 18);
    // A JSON null default is kept as the text "null", while the string "0" stays "0".
    EXPECT_EQ(f[0].DBDefault, "null");
    EXPECT_EQ(f[1].FieldNo, 2);
    EXPECT_EQ(f[1].DataType, "CURRENCY");
    EXPECT_FALSE(f[1].PK);
    EXPECT_FALSE(f[1].Mandatory);
    EXPECT_EQ(f[1].Precision, 18);
    EXPECT_EQ(f[1].Scale, 2);
    EXPECT_EQ(f[1].DBDefault, "0");

    // A second describe of the same object is served from the cache: the fake still counts one
    // request.
    api.GetFieldsForTable("Account");
    EXPECT_EQ(fake.count("/services/data/v38.0/sobjects/Account/describe/"), 1);
    // Describing Contact in between makes the next Account call fetch again, giving a count of 2,
    // so the cache keeps only the last object described.
    EXPECT_EQ(api.GetFieldsForTable("Contact").value(0).FieldName, "Email");
    EXPECT_EQ(api.GetFieldsForTable("Account").size(), 2);
    EXPECT_EQ(fake.count("/services/data/v38.0/sobjects/Account/describe/"), 2);

    // An unreadable description is an error, never the previous object's
    // fields under a new name.
    fake.routes().Get("/services/data/v38.0/sobjects/Lead/describe/",
                      [](const httplib::Request &, httplib::Response &res) {
                          // This route answers plain text, so the describe of Lead cannot be
                          // parsed.
                          res.set_content("not json", "text/plain");
                      });
    EXPECT_THROW(api.GetFieldsForTable("Lead"), ESalesForceError);
}

TEST_F(SalesForceFake, QueryPagesBecomeRowsWithQualifiedNames)
{
    std::string seenQ;
    // Records the decoded q parameter and answers the first page. The page holds a nested object,
    // a subquery, a JSON null, a number and a boolean, and points to a second page.
    fake.routes().Get("/services/data/v38.0/query/", [&](const httplib::Request &req,
                                                         httplib::Response &res) {
        if (!authorised(req, res))
            return;
        seenQ = req.get_param_value("q");
        res.set_content(
            R"({"totalSize":3,"done":false,"nextRecordsUrl":"/services/data/v38.0/query/01g-2000",
          "records":[
           {"attributes":{"type":"Contact","url":"/x"},"Id":"003A","Email":null,
            "Account":{"attributes":{"type":"Account"},"Name":"Acme \"Best\" Ltd"},
            "Cases":{"totalSize":1,"done":true,"records":[{"attributes":{"type":"Case"},"Subject":"Hi"}]},
            "Amount":12.5,"Active":true},
           {"attributes":{"type":"Contact"},"Id":"003B","Email":"b@example.com","Account":null}]})",
            kJson);
    });
    json(
        "/services/data/v38.0/query/01g-2000",
        R"({"totalSize":3,"done":true,"records":[{"attributes":{"type":"Contact"},"Id":"003C"}]})");

    // The statement holds '&', '#', '+', quotes and spaces, each of which would change the query
    // string if sent unencoded. The fake must see it back unchanged.
    const QString soql = "SELECT Id, Email FROM Contact WHERE Name = 'A&B #1' AND X = '+'";
    api.GetRecords(soql);
    EXPECT_EQ(QString::fromStdString(seenQ), soql);
    EXPECT_FALSE(api.Done());
    EXPECT_EQ(api.NextUrl(), "/services/data/v38.0/query/01g-2000");
    // Records() reports totalSize, 3, although this page delivers only 2 rows.
    EXPECT_EQ(api.Records(), 3);
    ASSERT_EQ(rows.size(), 2);

    // Names are "[TYPE.FIELD]" in upper case, with TYPE taken from each record's attributes. A
    // nested object uses its own type, so Account.Name becomes [ACCOUNT.NAME].
    EXPECT_EQ(value(0, "[CONTACT.ID]"), "003A");
    EXPECT_FALSE(isNull(0, "[CONTACT.ID]"));
    // JSON null becomes the text "null" with ValueIsNull set.
    EXPECT_EQ(value(0, "[CONTACT.EMAIL]"), "null");
    EXPECT_TRUE(isNull(0, "[CONTACT.EMAIL]"));
    // The double quotes of the name are gone from the value and only the backslashes remain.
    EXPECT_EQ(value(0, "[ACCOUNT.NAME]"), "Acme \\Best\\ Ltd");
    // A subquery with records is kept whole as one field, named by its key alone, as compact text
    // without quotes.
    EXPECT_EQ(value(0, "[CASES]"),
              "{totalSize:1,done:true,records:[{attributes:{type:Case},Subject:Hi}]}");
    EXPECT_EQ(value(0, "[CONTACT.AMOUNT]"), "12.5");
    EXPECT_EQ(value(0, "[CONTACT.ACTIVE]"), "true");
    for (int i = 0; i < rows[0].size(); ++i)
        EXPECT_EQ(rows[0][i].FieldID, i + 1);
    // A null nested object stays one field under the record's own type.
    EXPECT_EQ(value(1, "[CONTACT.ACCOUNT]"), "null");
    EXPECT_TRUE(isNull(1, "[CONTACT.ACCOUNT]"));

    // Follows the stored next URL. After the last page Done() is true, NextUrl() is empty, and
    // CurRecNo() counts across both pages: 2 + 1 = 3.
    api.GetMoreData();
    EXPECT_TRUE(api.Done());
    EXPECT_TRUE(api.NextUrl().isEmpty());
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(value(2, "[CONTACT.ID]"), "003C");
    EXPECT_EQ(api.CurRecNo(), 3);

    // With UseQueryAll set, the query goes to the queryAll resource. An empty result there brings
    // CurRecNo() back to 0.
    api.UseQueryAll = true;
    json("/services/data/v38.0/queryAll/", R"({"totalSize":0,"done":true,"records":[]})");
    api.GetRecords("SELECT Id FROM Contact");
    EXPECT_EQ(api.CurRecNo(), 0);
    EXPECT_EQ(fake.count("/services/data/v38.0/queryAll/"), 1);
}

TEST_F(SalesForceFake, StoppingOnTheSecondRecordEndsThePage)
{
    std::string records;
    // Five records whose Ids run from "1" to "5", joined by commas.
    for (int i = 1; i <= 5; ++i)
        records += std::string(i > 1 ? "," : "") + R"({"attributes":{"type":"Lead"},"Id":")" +
                   std::to_string(i) + "\"}";
    json(
        "/services/data/v38.0/query/",
        R"({"totalSize":9,"done":false,"nextRecordsUrl":"/services/data/v38.0/query/n-5","records":[)" +
            records + "]}");
    // The callback aborts on the second row. The read then counts as done even though the page
    // names a next URL, so no further page is fetched.
    stopAt = 2;
    api.GetRecords("SELECT Id FROM Lead");
    EXPECT_EQ(rows.size(), 2);
    EXPECT_TRUE(api.Done());
    EXPECT_EQ(api.CurRecNo(), 2);
}

TEST_F(SalesForceFake, NextPageMustStayOnTheInstance)
{
    json(
        "/services/data/v38.0/query/",
        R"({"totalSize":9,"done":false,"nextRecordsUrl":"//evil.example.com/steal","records":[]})");
    EXPECT_THROW(api.GetRecords("SELECT Id FROM Lead"), ESalesForceError);
}

TEST_F(SalesForceFake, PageThatIsNotJsonEndsTheReadWithAnError)
{
    json("/services/data/v38.0/query/",
         R"({"totalSize":4,"done":false,"nextRecordsUrl":"/services/data/v38.0/query/n-2",)"
         R"("records":[{"attributes":{"type":"Lead"},"Id":"1"}]})");
    fake.routes().Get("/services/data/v38.0/query/n-2",
                      [](const httplib::Request &, httplib::Response &res) {
                          // The second page is HTML; this route does not check the token.
                          res.set_content("<html>maintenance</html>", "text/html");
                      });
    api.GetRecords("SELECT Id FROM Lead");
    ASSERT_FALSE(api.Done());
    try {
        api.GetMoreData();
        FAIL() << "a page that is not JSON was taken as read";
    } catch (const ESalesForceError &e) {
        // The error text includes the page body, so the message shows what the service sent.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("maintenance")) << e.what();
    }
    // The failed page is fetched only once, not retried.
    EXPECT_EQ(fake.count("/services/data/v38.0/query/n-2"), 1);
}

TEST_F(SalesForceFake, NumbersKeepTheirLiteralText)
{
    json("/services/data/v38.0/query/",
         R"({"totalSize":1,"done":true,"records":[{"attributes":{"type":"Deal"},)"
         R"("Amount":1.50,"Big":12345678901234567890123,"Small":7,"Neg":-2.500E+3}]})");
    api.GetRecords("SELECT Amount FROM Deal");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(value(0, "[DEAL.AMOUNT]"), "1.50");
    EXPECT_EQ(value(0, "[DEAL.BIG]"), "12345678901234567890123");
    EXPECT_EQ(value(0, "[DEAL.SMALL]"), "7");
    EXPECT_EQ(value(0, "[DEAL.NEG]"), "-2.500E+3");
}

TEST_F(SalesForceFake, TableReadSelectsEveryDescribedField)
{
    json("/services/data/v38.0/sobjects/Account/describe/",
         R"({"fields":[{"name":"Id","type":"id"},{"name":"Name","type":"string"}]})");
    std::string seenQ;
    fake.routes().Get("/services/data/v38.0/query/",
                      [&](const httplib::Request &req, httplib::Response &res) {
                          if (!authorised(req, res))
                              return;
                          seenQ = req.get_param_value("q");
                          res.set_content(R"({"totalSize":1,"done":true,"records":[
                              {"attributes":{"type":"Account"},"Id":"001","Name":"Acme"}]})",
                                          kJson);
                      });
    // Describes the object, then selects every described field in order. The expected statement
    // uses a lower-case "from".
    api.GetTableRecords("Account");
    EXPECT_EQ(seenQ, "SELECT Id, Name from Account");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(value(0, "[ACCOUNT.NAME]"), "Acme");

    // Names that would change the statement are refused before any request.
    const auto before = fake.requests().size();
    // An object name holding spaces and a clause is refused before even the describe request.
    EXPECT_THROW(api.GetTableRecords("Account WHERE Name != null"), ESalesForceError);
    // Here the object name is plain, but one described field name holds spaces and further words.
    // It is refused after the describe, before any query.
    json("/services/data/v38.0/sobjects/Odd/describe/",
         R"({"fields":[{"name":"Id","type":"id"},{"name":"Name FROM User --","type":"string"}]})");
    EXPECT_THROW(api.GetTableRecords("Odd"), ESalesForceError);
    EXPECT_EQ(fake.count("/services/data/v38.0/query/"), 1);
    EXPECT_EQ(fake.requests().size(), before + 1); // only the describe of Odd
}

TEST_F(SalesForceFake, RefusedFullSelectFallsBackToRecordHalves)
{
    // Five fields, so the fallback must split them into two lists.
    json("/services/data/v38.0/sobjects/Wide__c/describe/", R"({"fields":[
        {"name":"Id","type":"id"},{"name":"A","type":"string"},{"name":"B","type":"string"},
        {"name":"C","type":"string"},{"name":"D","type":"string"}]})");
    fake.routes().Get(
        "/services/data/v38.0/query/", [&](const httplib::Request &req, httplib::Response &res) {
            if (!authorised(req, res))
                return;
            // Only the query that selects Id alone is answered, so the full SELECT fails with 400
            // and the connector must fall back.
            if (req.get_param_value("q") != "SELECT Id from Wide__c") {
                res.status = 400;
                res.set_content(errorArray("MALFORMED_QUERY", "too many fields"), kJson);
                return;
            }
            res.set_content(R"({"totalSize":2,"done":true,"records":[
            {"attributes":{"type":"Wide__c"},"Id":"a01"},{"attributes":{"type":"Wide__c"},"Id":"a/2"}]})",
                            kJson);
        });
    std::vector<std::string> fieldLists;
    fake.routes().Get(R"(/services/data/v38.0/sobjects/Wide__c/(.+))",
                      [&](const httplib::Request &req, httplib::Response &res) {
                          if (!authorised(req, res))
                              return;
                          // The record Id as matched from the path. The list of requests shows
                          // each Id fetched twice, once for each half of the field list.
                          const std::string id = req.matches[1];
                          fieldLists.push_back(id + "?" + req.get_param_value("fields"));
                          // One half of the second record fails with 404, to show how a failed
                          // half lands in the row.
                          if (id == "a/2" && req.get_param_value("fields") == "C,D") {
                              res.status = 404;
                              return;
                          }
                          if (req.get_param_value("fields") == "Id,A,B")
                              res.set_content(R"({"Id":")" + id + R"(","A":"say \"hi\"","B":null})",
                                              kJson);
                          else
                              res.set_content(R"({"C":"","D":7})", kJson);
                      });

    api.GetTableRecords("Wide__c");
    // Five fields are split 3 and 2, first half larger, and each record's halves are fetched in
    // order before the next record's.
    EXPECT_EQ(fieldLists,
              (std::vector<std::string>{"a01?Id,A,B", "a01?C,D", "a/2?Id,A,B", "a/2?C,D"}));
    ASSERT_EQ(rows.size(), 2);
    const TTrValues &r = rows[0];
    // The two halves are merged into one row of five values in described order, named by field
    // name alone.
    ASSERT_EQ(r.size(), 5);
    EXPECT_EQ(r[0].FieldName, "Id");
    EXPECT_EQ(r[0].StrValue, "a01");
    // Escaped quotes in this JSON string come out as real quotes.
    EXPECT_EQ(r[1].StrValue, "say \"hi\"");
    // On this path JSON null gives the text "null" without ValueIsNull, while the empty string ""
    // gives an empty value with ValueIsNull set.
    EXPECT_EQ(r[2].StrValue, "null");
    EXPECT_FALSE(r[2].ValueIsNull);
    EXPECT_EQ(r[3].StrValue, "");
    EXPECT_TRUE(r[3].ValueIsNull);
    EXPECT_EQ(r[4].StrValue, "7");
    // FieldID runs 1 to 5 across both halves.
    EXPECT_EQ(r[4].FieldID, 5);
    // A failed half leaves its values empty and not null.
    EXPECT_EQ(rows[1][0].StrValue, "a/2");
    EXPECT_EQ(rows[1][3].StrValue, "");
    EXPECT_FALSE(rows[1][3].ValueIsNull);
}

TEST_F(SalesForceFake, WideReadOfOneFieldFetchesOneHalf)
{
    json("/services/data/v38.0/sobjects/Tiny/describe/",
         R"({"fields":[{"name":"Id","type":"id"}]})");
    // Counts queries so only the first is refused. The full SELECT of a single Id field has the
    // same text as the Id query, so the second attempt is answered.
    int queries = 0;
    fake.routes().Get("/services/data/v38.0/query/", [&](const httplib::Request &req,
                                                         httplib::Response &res) {
        if (!authorised(req, res))
            return;
        // The full SELECT of one field reads like the Id query: only the
        // first attempt is refused.
        if (++queries > 1)
            res.set_content(R"({"done":true,"records":[{"attributes":{"type":"Tiny"},"Id":"t1"}]})",
                            kJson);
        else
            res.status = 414;
    });
    // Registered with the exact record path; the fields parameter goes in the query string and
    // does not affect the match.
    json(R"(/services/data/v38.0/sobjects/Tiny/t1)", R"({"Id":"t1"})");
    api.GetTableRecords("Tiny");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].size(), 1);
    EXPECT_EQ(rows[0][0].StrValue, "t1");
    // With one field there is one half, so the record is fetched once and no empty second half is
    // requested.
    EXPECT_EQ(fake.count("/services/data/v38.0/sobjects/Tiny/t1"), 1);
}

TEST_F(SalesForceFake, RecordOperations)
{
    // Changed between calls, so one route can answer a success, a refusal and a body that is not
    // JSON.
    std::string added = R"({"id":"001N","success":true,"errors":[]})";
    std::string seenBody, seenType;
    fake.routes().Post("/services/data/v38.0/sobjects/Account/",
                       [&](const httplib::Request &req, httplib::Response &res) {
                           if (!authorised(req, res))
                               return;
                           seenBody = req.body;
                           seenType = req.get_header_value("Content-Type");
                           res.status = 201;
                           res.set_content(added, kJson);
                       });
    std::vector<std::string> seen;
    // Shared by PATCH, DELETE and GET. It logs method, Id and body, answers 404 with an error body
    // for the Id "missing", a record for GET, and 204 for the rest.
    auto record = [&](const httplib::Request &req, httplib::Response &res) {
        if (!authorised(req, res))
            return;
        seen.push_back(req.method + " " + std::string(req.matches[1]) + " " + req.body);
        if (req.matches[1] == "missing") {
            res.status = 404;
            res.set_content(errorArray("NOT_FOUND", "The requested resource does not exist"),
                            kJson);
        } else if (req.method == "GET") {
            res.set_content(R"({"Id":"x"})", kJson);
        } else {
            res.status = 204;
        }
    };
    fake.routes().Patch(R"(/services/data/v38.0/sobjects/Account/(.+))", record);
    fake.routes().Delete(R"(/services/data/v38.0/sobjects/Account/(.+))", record);
    fake.routes().Get(R"(/services/data/v38.0/sobjects/Account/(.+))", record);

    QString emsg = "untouched";
    // UTF-8 with non-ASCII letters and '&'. The fake must receive these bytes unchanged, with
    // Content-Type application/json.
    const QByteArray data = QStringLiteral(R"({"Name":"Müller & Söhne"})").toUtf8();
    EXPECT_TRUE(api.AddRecord("Account", data, emsg));
    EXPECT_EQ(seenBody, data.toStdString());
    EXPECT_EQ(seenType, kJson);
    // When success is false the call returns false, and emsg receives the whole answer body as it
    // came.
    added = R"({"id":null,"success":false,"errors":["DUPLICATE_VALUE"]})";
    EXPECT_FALSE(api.AddRecord("Account", data, emsg));
    EXPECT_EQ(emsg.toStdString(), added);
    emsg = "untouched";
    // A 201 whose body is not JSON gives false and leaves emsg as it was.
    added = "OK";
    EXPECT_FALSE(api.AddRecord("Account", data, emsg));
    EXPECT_EQ(emsg, "untouched");

    EXPECT_TRUE(api.UpdateRecord("Account", "001/x?y", R"({"Name":"B"})", emsg));
    EXPECT_TRUE(api.DeleteRecord("Account", "001N", emsg));
    EXPECT_TRUE(api.GetRecord("Account", "001N", emsg));
    // Each call reaches the record route with its Id and body. DELETE and GET send an empty body,
    // hence the trailing space.
    EXPECT_EQ(seen, (std::vector<std::string>{R"(PATCH 001/x?y {"Name":"B"})", "DELETE 001N ",
                                              "GET 001N "}));
    // The id went as one encoded path segment.
    bool encoded = false;
    // The fake records decoded paths. Had the '?' been sent raw it would have started a query
    // string, and the path would have ended at "001/x".
    for (const auto &r : fake.requests())
        encoded |= r.method == "PATCH" && r.path.find("001/x?y") != std::string::npos;
    EXPECT_TRUE(encoded);

    // The error text the connector builds from the 404 body. Each operation puts its own prefix
    // before it.
    const std::string notFound =
        "HTTP status 404: NOT_FOUND: The requested resource does not exist";
    EXPECT_FALSE(api.UpdateRecord("Account", "missing", "{}", emsg));
    EXPECT_EQ(emsg.toStdString(), "Error encountered during PATCH: " + notFound);
    EXPECT_FALSE(api.DeleteRecord("Account", "missing", emsg));
    EXPECT_EQ(emsg.toStdString(), "Error encountered during Delete: " + notFound);
    EXPECT_FALSE(api.GetRecord("Account", "missing", emsg));
    EXPECT_EQ(emsg.toStdString(), "Error encountered during Get Record: " + notFound);

    // A token that cannot be had is raised, not hidden in EMSG.
    refuseToken = true;
    // Together with the refusal, this ends the held session and makes renewal fail. The failure
    // comes out of DeleteRecord as an exception rather than as false with a message.
    ++tokens;
    EXPECT_THROW(api.DeleteRecord("Account", "001N", emsg), ESalesForceTokenError);
}

// ---------------------------------------------------------------------------
// SOAP login and bulk jobs

std::string loginAnswer(const std::string &serverUrl, const std::string &sessionId = "00D!AQ0AQ")
{
    // Pass the whole serverUrl element, or an empty string to leave it out. The session id
    // defaults to the one the bulk fake accepts.
    return R"(<?xml version="1.0" encoding="UTF-8"?><soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/"><soapenv:Body><loginResponse><result>)" +
           serverUrl + "<sessionId>" + sessionId +
           R"(</sessionId><userId>005</userId></result></loginResponse></soapenv:Body></soapenv:Envelope>)";
}

TEST_F(SalesForceFake, SoapLoginTakesSessionAndInstance)
{
    std::string answer = loginAnswer(
        "<serverUrl>https://na30.salesforce.com/services/Soap/u/31.0/00D30000000</serverUrl>");
    std::string body, action, type;
    int status = 200;
    fake.routes().Post("/services/Soap/u/31.0",
                       [&](const httplib::Request &req, httplib::Response &res) {
                           res.status = status;
                           body = req.body;
                           action = req.get_header_value("SOAPAction");
                           type = req.get_header_value("Content-Type");
                           res.set_content(answer, "text/xml");
                       });
    // Both values hold XML markup characters, so they must arrive escaped and may not break the
    // envelope.
    api.Username = "a&b<c>@example.com";
    api.Password = "pw</n1:password>";
    QString emsg;
    ASSERT_TRUE(api.SoapLogin(emsg)) << emsg.toStdString();
    EXPECT_EQ(api.sessionId(), "00D!AQ0AQ");
    EXPECT_EQ(api.serverUrl(), "na30");
    EXPECT_EQ(action, "login");
    EXPECT_EQ(type, "text/xml; charset=UTF-8");
    // Markup in the username is escaped, and each field line ends in CRLF.
    EXPECT_NE(body.find("<n1:username>a&amp;b&lt;c&gt;@example.com</n1:username>\r\n"),
              std::string::npos);
    // The escaped password is followed directly by the security token.
    EXPECT_NE(body.find("<n1:password>pw&lt;/n1:password&gt;TOKEN+1</n1:password>\r\n"),
              std::string::npos);
    // The closing tag is 15 characters long, so finding it at size − 15 means nothing follows it.
    EXPECT_EQ(body.rfind("</env:Envelope>"), body.size() - 15);
    EXPECT_EQ(body.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<env:Envelope"), 0u);

    // An answer with no serverUrl still logs in, and the instance becomes empty.
    answer = loginAnswer("");
    ASSERT_TRUE(api.SoapLogin(emsg));
    EXPECT_EQ(api.serverUrl(), "");

    status = 500;
    answer =
        R"(<?xml version="1.0"?><soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/"><soapenv:Body><soapenv:Fault><faultcode>INVALID_LOGIN</faultcode><faultstring>INVALID_LOGIN: Invalid username, password, security token; or user locked out.</faultstring></soapenv:Fault></soapenv:Body></soapenv:Envelope>)";
    // A fault answer with status 500 fails. The message puts the HTTP status before the
    // faultstring.
    EXPECT_FALSE(api.SoapLogin(emsg));
    EXPECT_EQ(emsg, "Error encountered during SoapLogin: HTTP status 500: INVALID_LOGIN: Invalid "
                    "username, password, security token; or user locked out.");
}

// Login answers that are read as XML: other prefixes, CDATA, escaped text,
// an element name inside another element's value, and SOAP faults.
TEST_F(SalesForceFake, SoapLoginAnswersAreReadAsXml)
{
    // Uses the prefix "se" for the envelope rather than "soapenv", so prefixes cannot be relied
    // on.
    const std::string envelope =
        R"(<?xml version="1.0" encoding="UTF-8"?><se:Envelope xmlns:se="http://schemas.xmlsoap.org/soap/envelope/">)";
    const std::string fault =
        R"(<se:Body><se:Fault><faultcode>sf:INVALID_LOGIN</faultcode><faultstring>)";
    // One login answer with the expected result, message, session and instance.
    struct Case {
        const char *label;
        int status;
        std::string answer;
        bool ok;
        QString session, server, error;
    } cases[] = {
        {"other prefixes",
         200,
         envelope +
             R"(<se:Body><p:loginResponse xmlns:p="urn:partner.soap.sforce.com"><p:result><p:serverUrl>https://na30.salesforce.com/s</p:serverUrl><p:sessionId>S1</p:sessionId></p:result></p:loginResponse></se:Body></se:Envelope>)",
         true,
         "S1",
         "na30",
         {}},
        {"CDATA and an element name in a value",
         200,
         envelope +
             R"(<se:Header><note><![CDATA[<sessionId>fake</sessionId>]]></note></se:Header><se:Body><loginResponse><result><serverUrl><![CDATA[https://na31.salesforce.com/s]]></serverUrl><sessionId><![CDATA[S&2]]></sessionId></result></loginResponse></se:Body></se:Envelope>)",
         true,
         "S&2",
         "na31",
         {}},
        {"escaped text",
         200,
         envelope +
             R"(<se:Body><loginResponse><result><sessionId>S&amp;lt;3&#33;</sessionId></result></loginResponse></se:Body></se:Envelope>)",
         true,
         "S&lt;3!",
         "",
         {}},
        {"fault with a success status",
         200,
         envelope + fault + R"(Bad &lt;user&gt;</faultstring></se:Fault></se:Body></se:Envelope>)",
         false,
         {},
         {},
         "Error encountered during SoapLogin: Bad <user>"},
        {"fault in CDATA",
         500,
         envelope + fault +
             R"(<![CDATA[INVALID_LOGIN: <locked> & out]]></faultstring></se:Fault></se:Body></se:Envelope>)",
         false,
         {},
         {},
         "Error encountered during SoapLogin: HTTP status 500: INVALID_LOGIN: <locked> & out"},
        {"no session",
         200,
         envelope + R"(<se:Body><loginResponse><result/></loginResponse></se:Body></se:Envelope>)",
         false,
         {},
         {},
         "Error encountered during SoapLogin: The login answer holds no session id"},
        {"a document type",
         200,
         R"(<?xml version="1.0"?><!DOCTYPE x [<!ENTITY e "S9">]><Envelope><Body><loginResponse><result><sessionId>&e;</sessionId></result></loginResponse></Body></Envelope>)",
         false,
         {},
         {},
         "Error encountered during SoapLogin: The login answer has a document type "
         "declaration, which is not accepted"},
    };
    // The single route serves whichever case the loop points it at. It is set before each login
    // and outlives every request, since the cases live to the end of the test.
    const Case *current = nullptr;
    fake.routes().Post("/services/Soap/u/31.0",
                       [&current](const httplib::Request &, httplib::Response &res) {
                           res.status = current->status;
                           res.set_content(current->answer, "text/xml");
                       });
    // One connection throughout: an answer without a session drops the one
    // from the login before.
    TSalesForceAPI login;
    // A fault case follows one that set a session, and expects sessionId() and serverUrl() to be
    // empty. So a failed login also clears the session and instance of the login before.
    login.Environment = fake.base();
    for (const Case &c : cases) {
        // Labels any failure with the case's name.
        SCOPED_TRACE(c.label);
        current = &c;
        QString emsg;
        EXPECT_EQ(login.SoapLogin(emsg), c.ok) << emsg.toStdString();
        EXPECT_EQ(emsg, c.error);
        EXPECT_EQ(login.sessionId(), c.session);
        EXPECT_EQ(login.serverUrl(), c.server);
    }
}

// The bulk service on a TLS fake that answers for na30.salesforce.com, with
// a CA of the test's own.
class BulkFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Makes a test CA and a certificate for the instance host; the test stops here if that
        // fails.
        ASSERT_TRUE(pki.make({"na30.salesforce.com"})) << "openssl could not make certificates";
        // TLS fake serving the bulk API with that certificate.
        bulk = std::make_unique<WebFake>(pki.certFile, pki.keyFile);
        auto &r = bulk->routes();
        r.Post("/services/async/38.0/job", [this](const httplib::Request &req,
                                                  httplib::Response &res) {
            // Only the default session from loginAnswer is accepted. Any other session gets the
            // bulk service's XML error, whose exceptionMessage the connector is expected to
            // report.
            if (req.get_header_value("X-SFDC-Session") != "00D!AQ0AQ") {
                res.status = 400;
                res.set_content(
                    R"(<?xml version="1.0" encoding="UTF-8"?><error xmlns="http://www.force.com/2009/06/asyncapi/dataload"><exceptionCode>InvalidSessionId</exceptionCode><exceptionMessage>Invalid session id</exceptionMessage></error>)",
                    "application/xml");
                return;
            }
            jobBody = req.body;
            res.status = 201;
            // Numbers the jobs 750J1, 750J2 and so on, unless jobAnswer gives a fixed answer.
            ++jobs;
            if (!jobAnswer.empty()) {
                res.set_content(jobAnswer, "application/xml");
                return;
            }
            res.set_content("<?xml version=\"1.0\"?><jobInfo><id>750J" + std::to_string(jobs) +
                                "</id><state>Open</state></jobInfo>",
                            "application/xml");
        });
        // Logs job id, body and content type of each batch. Batch ids follow the count of batches
        // so far: 751B1, 751B2, and so on.
        r.Post(R"(/services/async/38.0/job/([^/]+)/batch)",
               [this](const httplib::Request &req, httplib::Response &res) {
                   batchBodies.push_back(std::string(req.matches[1]) + ":" + req.body + ":" +
                                         req.get_header_value("Content-Type"));
                   res.status = 201;
                   res.set_content("<batchInfo><id>751B" + std::to_string(batchBodies.size()) +
                                       "</id><jobId>x</jobId></batchInfo>",
                                   "application/xml");
               });
        // The job id pattern excludes '/', so this close route cannot match a batch path.
        r.Post(R"(/services/async/38.0/job/([^/]+))",
               [this](const httplib::Request &req, httplib::Response &res) {
                   closeBody = std::string(req.matches[1]) + ":" + req.body;
                   res.set_content("<jobInfo><id>x</id><state>Closed</state></jobInfo>",
                                   "application/xml");
               });
        bulk->start();

        loginBody = loginAnswer("<serverUrl>https://na30.salesforce.com/services/Soap/u/"
                                "31.0/00D</serverUrl>");
        // Serves loginBody as it is when the request arrives, so a test can change the instance or
        // session before logging in again.
        login.routes().Post("/services/Soap/u/31.0",
                            [this](const httplib::Request &, httplib::Response &res) {
                                res.set_content(loginBody, "text/xml");
                            });
        login.start();
        // Logins go to the plain local fake, while bulk calls go to the instance host named in the
        // login answer.
        api.Environment = login.base();
        // Verification uses the test's CA file.
        api.HttpClient().setCaFile(pki.caFile);
        // Sends connections for the instance host on port 443 to the TLS fake on the local port,
        // while the certificate is still checked against the host name.
        api.HttpClient().setConnectTo(
            {QStringLiteral("na30.salesforce.com:443:127.0.0.1:%1").arg(bulk->port)});
    }

    lv::test::TestPki pki;
    std::unique_ptr<WebFake> bulk;
    WebFake login;
    TSalesForceAPI api;
    int jobs = 0;
    std::string jobBody, closeBody, loginBody, jobAnswer;
    std::vector<std::string> batchBodies;
};

TEST_F(BulkFake, JobWithTwoBatches)
{
    QString emsg;
    // Logging in first sets the session and the instance that CreateJob needs.
    ASSERT_TRUE(api.SoapLogin(emsg)) << emsg.toStdString();
    ASSERT_TRUE(api.CreateJob("Contact", "insert", emsg)) << emsg.toStdString();
    EXPECT_EQ(api.jobId(), "750J1");
    // The job is sent as XML with CRLF line ends, naming operation, object and CSV content.
    EXPECT_EQ(jobBody, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                       "<jobInfo xmlns=\"http://www.force.com/2009/06/asyncapi/dataload\">\r\n"
                       "<operation>insert</operation>\r\n<object>Contact</object>\r\n"
                       "<contentType>CSV</contentType>\r\n</jobInfo>");
    // Each batch is posted as CSV text under the job's path with a UTF-8 text/csv type. Its id is
    // added to batches() with an empty status.
    ASSERT_TRUE(api.AddBatch("LastName,Email\nDoe,doe@example.com\n", emsg)) << emsg.toStdString();
    ASSERT_TRUE(api.AddBatch("LastName\nRoe\n", emsg));
    EXPECT_EQ(api.batches(), StringArray({"751B1", "751B2"}));
    EXPECT_EQ(api.batchesStatuses(), StringArray({"", ""}));
    EXPECT_EQ(batchBodies[0],
              "750J1:LastName,Email\nDoe,doe@example.com\n:text/csv; charset=UTF-8");
    ASSERT_TRUE(api.CloseJob(emsg));
    EXPECT_NE(closeBody.find("750J1:"), std::string::npos);
    // Closing posts state Closed to the job's own path.
    EXPECT_NE(closeBody.find("<state>Closed</state>\r\n</jobInfo>"), std::string::npos);

    // A new job starts with empty batch lists; its values are escaped.
    ASSERT_TRUE(api.CreateJob("A<b>", "upsert", emsg));
    // A new job starts with no batches and no statuses.
    EXPECT_TRUE(api.batches().isEmpty());
    EXPECT_TRUE(api.batchesStatuses().isEmpty());
    // The object name is XML-escaped in the job body.
    EXPECT_NE(jobBody.find("<object>A&lt;b&gt;</object>"), std::string::npos);
}

TEST_F(BulkFake, FailuresReportTheServiceOrTheCertificate)
{
    QString emsg;
    // Not logged in: no instance to send a session to.
    EXPECT_FALSE(api.CreateJob("Contact", "insert", emsg));
    EXPECT_TRUE(emsg.startsWith("Error encountered during CreateJob: ")) << emsg.toStdString();
    EXPECT_EQ(bulk->requests().size(), 0u);

    ASSERT_TRUE(api.SoapLogin(emsg));
    api.HttpClient().setCaFile({}); // the system's store does not know the test CA
    // The handshake fails on the unknown CA, and the message names the certificate. No HTTP
    // request reached the bulk fake.
    EXPECT_FALSE(api.CreateJob("Contact", "insert", emsg));
    EXPECT_TRUE(emsg.contains("certificate", Qt::CaseInsensitive)) << emsg.toStdString();
    EXPECT_EQ(bulk->requests().size(), 0u);

    api.HttpClient().setCaFile(pki.caFile);
    // With the test CA back, the same job succeeds.
    ASSERT_TRUE(api.CreateJob("Contact", "insert", emsg));
    EXPECT_TRUE(api.CloseJob(emsg)) << emsg.toStdString();

    // A certificate for another host name is refused too.
    api.HttpClient().setConnectTo(
        {QStringLiteral("na31.salesforce.com:443:127.0.0.1:%1").arg(bulk->port)});
    loginBody = loginAnswer("<serverUrl>https://na31.salesforce.com/s</serverUrl>");
    ASSERT_TRUE(api.SoapLogin(emsg));
    EXPECT_FALSE(api.AddBatch("x\n1\n", emsg));
    EXPECT_TRUE(emsg.startsWith("Error encountered during AddBatch: ")) << emsg.toStdString();
    EXPECT_TRUE(emsg.contains("certificate", Qt::CaseInsensitive)) << emsg.toStdString();
}

TEST_F(BulkFake, ServiceErrorBodyBecomesTheMessage)
{
    // A login that hands out a session the bulk fake does not accept.
    loginBody = loginAnswer("<serverUrl>https://na30.salesforce.com/s</serverUrl>", "old");
    QString emsg;
    ASSERT_TRUE(api.SoapLogin(emsg));
    EXPECT_FALSE(api.CreateJob("Contact", "insert", emsg));
    // The message is the XML error's exceptionMessage after the HTTP status.
    EXPECT_EQ(emsg, "Error encountered during CreateJob: HTTP status 400: Invalid session id");

    // An instance name that is not a host name never gets the session.
    loginBody = loginAnswer("<serverUrl>https://evil.example/x?.salesforce.com/s</serverUrl>");
    ASSERT_TRUE(api.SoapLogin(emsg));
    EXPECT_EQ(api.serverUrl(), "evil.example/x?");
    EXPECT_FALSE(api.CloseJob(emsg));
    // Closing the job then fails, with the CloseBatch prefix.
    EXPECT_TRUE(emsg.startsWith("Error encountered during CloseBatch: ")) << emsg.toStdString();
}

// The job's id comes from the jobInfo element whatever its prefix; an
// answer without one is an error, not an empty job id.
TEST_F(BulkFake, JobIdIsReadAsXml)
{
    QString emsg;
    ASSERT_TRUE(api.SoapLogin(emsg)) << emsg.toStdString();
    // The id sits in a prefixed element. A CDATA section holding "<id>" text comes first, and must
    // not be read as the id.
    jobAnswer =
        R"(<?xml version="1.0"?><d:jobInfo xmlns:d="http://www.force.com/2009/06/asyncapi/dataload"><d:object><![CDATA[<id>x</id>]]></d:object><d:id>750P</d:id></d:jobInfo>)";
    ASSERT_TRUE(api.CreateJob("Contact", "insert", emsg)) << emsg.toStdString();
    EXPECT_EQ(api.jobId(), "750P");

    // A well-formed answer with no id element fails with its own message.
    jobAnswer = R"(<?xml version="1.0"?><jobInfo><state>Open</state></jobInfo>)";
    EXPECT_FALSE(api.CreateJob("Contact", "insert", emsg));
    EXPECT_EQ(emsg, "Error encountered during CreateJob: The job answer holds no job id");
    // An answer with an unclosed element is reported as XML that is not well-formed.
    jobAnswer = "<jobInfo><id>1</id>";
    EXPECT_FALSE(api.CreateJob("Contact", "insert", emsg));
    EXPECT_TRUE(emsg.startsWith("Error encountered during CreateJob: The job answer is not "
                                "well-formed XML"))
        << emsg.toStdString();
}

} // namespace
