// The Google Sheets data module against a local fake of Google's token
// endpoint, Drive file list and Sheets spreadsheet get, reached over TLS
// under a test certificate authority.
#include "GoogleRestDMUn.h"
#include "WebFake.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <thread>

using lv::test::WebFake;

namespace {

// Credentials the module under test is given and the token handler checks; any other refresh token
// gets invalid_grant.
const char *const kId = "client-1.apps.example";
const char *const kSecret = "s3cret-client";
const char *const kRefresh = "1//refresh-token";

// Serves the token, file list and spreadsheet endpoints from one local HTTPS fake; the handlers
// read and write the fixture's members, which the tests set before making calls.
class GoogleFake : public ::testing::Test {
protected:
    // The fake's handlers read the members below: it stops (and its threads
    // end) before they go, even when a request outlived the client's wait.
    void TearDown() override { fake.reset(); }

    void SetUp() override
    {
        // The test PKI issues a certificate for all three host names; on failure SetUp stops and
        // the test does not run.
        ASSERT_TRUE(
            pki.make({"oauth2.googleapis.com", "www.googleapis.com", "sheets.googleapis.com"}));
        fake = std::make_unique<WebFake>(pki.certFile, pki.keyFile);
        auto &r = fake->routes();
        // Sleeps for tokenDelay before any check, so time-out tests can slow the answer; the form
        // is copied into a map, where a repeated key keeps its last value.
        r.Post("/token", [this](const httplib::Request &req, httplib::Response &res) {
            std::this_thread::sleep_for(tokenDelay);
            const auto form = lv::http::formDecode(QByteArray::fromStdString(req.body));
            QMap<QString, QString> f;
            for (const auto &[k, v] : form)
                f[k] = v;
            if (f.value("grant_type") == "authorization_code") {
                // PKCE: the verifier must hash to the challenge sent to the
                // consent page, and the code and redirect must match.
                const QByteArray hashed =
                    QCryptographicHash::hash(f.value("code_verifier").toLatin1(),
                                             QCryptographicHash::Sha256)
                        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
                // challenge and redirect are recorded by the test from the consent address; in
                // tests that never record them, any code exchange is refused.
                if (f.value("code") != "4/granted" || hashed != challenge ||
                    f.value("redirect_uri") != redirect || f.value("client_secret") != kSecret) {
                    res.status = 400;
                    res.set_content(R"({"error":"invalid_grant","error_description":"Bad code"})",
                                    "application/json");
                    return;
                }
                // A granted exchange makes its token the only accepted one and returns a new
                // refresh token, which the module is expected to keep.
                current = "ya29.granted";
                res.set_content(R"({"access_token":"ya29.granted","expires_in":3599,)"
                                R"("refresh_token":"1//new-refresh","token_type":"Bearer"})",
                                "application/json");
                return;
            }
            // A refresh with a wrong client id or secret gets 401 invalid_client; one with the
            // right client but another refresh token gets 400 invalid_grant.
            if (f.value("grant_type") != "refresh_token" || f.value("client_id") != kId ||
                f.value("client_secret") != kSecret) {
                res.status = 401;
                res.set_content(R"({"error":"invalid_client","error_description":"Unauthorized"})",
                                "application/json");
                return;
            }
            if (f.value("refresh_token") != kRefresh) {
                res.status = 400;
                res.set_content(R"({"error":"invalid_grant",)"
                                R"("error_description":"Token has been expired or revoked."})",
                                "application/json");
                return;
            }
            // Each refresh issues a numbered token and makes it the only one accepted, so a client
            // still sending an older token gets 401; the second refresh, for example, issues
            // "ya29.token-2".
            current = "ya29.token-" + std::to_string(++issued);
            res.set_content(R"({"access_token":")" + current +
                                R"(","expires_in":3599,)"
                                R"("token_type":"Bearer"})",
                            "application/json");
        });
        auto authorised = [this](const httplib::Request &req, httplib::Response &res) {
            // Before any token is issued current is empty, so every request is refused.
            if (current.empty() || req.get_header_value("Authorization") != "Bearer " + current) {
                res.status = 401;
                res.set_content(R"({"error":{"code":401,"message":"Request had invalid )"
                                R"(authentication credentials.","status":"UNAUTHENTICATED"}})",
                                "application/json");
                return false;
            }
            return true;
        };
        r.Get("/drive/v3/files",
              [this, authorised](const httplib::Request &req, httplib::Response &res) {
                  // The delay comes before the authorisation check, so even a refused request
                  // takes listDelay.
                  std::this_thread::sleep_for(listDelay);
                  if (!authorised(req, res))
                      return;
                  // The query and field list must match exactly; anything else gets 400.
                  if (req.get_param_value("q") !=
                          "mimeType='application/vnd.google-apps.spreadsheet' and trashed=false" ||
                      req.get_param_value("fields") != "nextPageToken,files(id,name)") {
                      res.status = 400;
                      res.set_content(R"({"error":{"code":400,"message":"Invalid query"}})",
                                      "application/json");
                      return;
                  }
                  // An absent pageToken reads as empty, so the first request finds pages[""]; an
                  // unknown token gets an empty file list.
                  const std::string page = req.get_param_value("pageToken");
                  res.set_content(pages.count(page) ? pages[page] : R"({"files":[]})",
                                  "application/json");
              });
        // The pattern takes the rest of the path as the id, so an id with a slash such as "1a/b c"
        // reaches the map whole.
        r.Get(R"(/v4/spreadsheets/(.+))",
              [this, authorised](const httplib::Request &req, httplib::Response &res) {
                  std::this_thread::sleep_for(listDelay);
                  if (!authorised(req, res))
                      return;
                  const std::string id = req.matches[1];
                  // The NOT_FOUND message is what the module's error text is expected to carry.
                  if (!sheets.count(id)) {
                      res.status = 404;
                      res.set_content(R"({"error":{"code":404,"message":"Requested entity was not )"
                                      R"(found.","status":"NOT_FOUND"}})",
                                      "application/json");
                      return;
                  }
                  res.set_content(sheets[id], "application/json");
              });
        // The fake starts before route() runs, because route() needs the fake's port.
        fake->start();
        route(dm);
        // The module's clock reads the fixture's now, so tests move time forward by changing now.
        dm.Clock = [this] { return now; };
        dm.setClient_ID(kId);
        dm.setClient_Secret(kSecret);
        dm.setRefreshToken(kRefresh);
    }

    void route(TGoogleDM &m)
    {
        m.HttpClient().setCaFile(pki.caFile);
        QStringList to;
        for (const char *host :
             {"oauth2.googleapis.com", "www.googleapis.com", "sheets.googleapis.com"})
            to << QStringLiteral("%1:443:127.0.0.1:%2").arg(host).arg(fake->port);
        m.HttpClient().setConnectTo(to);
    }

    lv::test::TestPki pki;
    std::unique_ptr<WebFake> fake;
    TGoogleDM dm;
    // Token expiry is judged against this fixed start, not the real clock.
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    std::string current;
    // Counts refresh grants only; a code exchange does not add to it.
    int issued = 0;
    // pages is keyed by page token and sheets by spreadsheet id; the JSON bodies are served as
    // they are.
    std::map<std::string, std::string> pages;
    std::map<std::string, std::string> sheets;
    QByteArray challenge;
    QString redirect;
    std::chrono::milliseconds tokenDelay{0}, listDelay{0};
};

// Plays the browser: reads the consent address, then sends the redirect
// that Google would send (with the given query) to the module's listener.
struct Browser {
    // consent holds the parsed consent query; status holds the redirect's response code and body.
    QUrlQuery consent;
    std::thread thread;
    std::string status;
    // Joining here keeps a test that fails before its own join from destroying a joinable thread,
    // which would terminate the process.
    ~Browser()
    {
        if (thread.joinable())
            thread.join();
    }
    void redirectWith(const QString &address,
                      const std::function<std::string(const QUrlQuery &)> &query)
    {
        consent = QUrlQuery(QUrl(address).query());
        // Only the port of the redirect address is used; the request always goes to 127.0.0.1.
        const QUrl back(consent.queryItemValue("redirect_uri", QUrl::FullyDecoded));
        // The query callback runs on the calling thread before the thread starts, so its
        // expectations and its writes to challenge and redirect happen before GrantAccess goes on
        // waiting.
        const std::string path = "/?" + query(consent);
        const int port = back.port();
        // The redirect is sent from a thread because GrantAccess is still inside OpenAddress and
        // then waits for it; status is read only after the join.
        thread = std::thread([this, port, path] {
            httplib::Client c("127.0.0.1", port);
            // A stray request first: it must not end the wait.
            c.Get("/favicon.ico");
            if (auto r = c.Get(path.c_str()))
                status = std::to_string(r->status) + " " + r->body;
        });
    }
};

TEST_F(GoogleFake, GrantAccessTakesTheCodeOfItsOwnRedirect)
{
    // A module of its own, given no refresh token, so only the consent flow can supply one.
    TGoogleDM fresh;
    route(fresh);
    fresh.CallBackPort = 0;
    fresh.setClient_ID(kId);
    fresh.setClient_Secret(kSecret);
    Browser browser;
    fresh.OpenAddress = [&](const QString &address) {
        EXPECT_TRUE(address.startsWith("https://accounts.google.com/o/oauth2/v2/auth?"));
        browser.redirectWith(address, [&](const QUrlQuery &q) {
            challenge = q.queryItemValue("code_challenge").toLatin1();
            redirect = q.queryItemValue("redirect_uri", QUrl::FullyDecoded);
            EXPECT_EQ(q.queryItemValue("client_id"), kId);
            EXPECT_EQ(q.queryItemValue("code_challenge_method"), "S256");
            EXPECT_TRUE(redirect.startsWith("http://127.0.0.1:"));
            EXPECT_FALSE(q.hasQueryItem("client_secret"));
            // "4%2Fgranted" arrives as "4/granted", the only code the token handler grants; the
            // state is copied back fully encoded so it returns exactly as sent.
            return "code=4%2Fgranted&scope=x&state=" +
                   q.queryItemValue("state", QUrl::FullyEncoded).toStdString();
        });
    };
    fresh.GrantAccess();
    browser.thread.join();
    EXPECT_EQ(fresh.RefreshToken(), "1//new-refresh");
    EXPECT_TRUE(fresh.TestTokens());
    EXPECT_TRUE(browser.status.starts_with("200 ")) << browser.status;

    // A redirect with another state is someone else's and is not taken; a
    // refusal on the consent page ends the wait with a clear message.
    Browser second;
    fresh.OpenAddress = [&](const QString &address) {
        // The state "x" does not match, so the listener answers 400 and keeps waiting until the
        // two-second limit set below runs out.
        second.redirectWith(address, [](const QUrlQuery &) { return "code=4%2Fforged&state=x"; });
    };
    // The limit stays at two seconds for the third grant too.
    fresh.AuthTimeoutSeconds = 2;
    try {
        fresh.GrantAccess();
        ADD_FAILURE() << "a forged redirect was taken";
    } catch (const EGoogleError &e) {
        EXPECT_TRUE(QString(e.what()).contains("did not answer")) << e.what();
    }
    second.thread.join();
    EXPECT_TRUE(second.status.starts_with("400 ")) << second.status;

    Browser third;
    // A refusal carrying the right state ends the wait at once, without any token request.
    fresh.OpenAddress = [&](const QString &address) {
        third.redirectWith(address, [](const QUrlQuery &q) {
            return "error=access_denied&state=" +
                   q.queryItemValue("state", QUrl::FullyEncoded).toStdString();
        });
    };
    try {
        fresh.GrantAccess();
        ADD_FAILURE() << "a refusal was taken";
    } catch (const EGoogleError &e) {
        EXPECT_STREQ(e.what(), "Google did not grant access: access_denied");
    }
}

TEST_F(GoogleFake, SpreadsheetsOfEveryPageAndSheetTitlesInOrder)
{
    // The first page token holds a slash, a space and an ampersand, so it comes back intact only
    // if the module encodes it as a query value; a name holding "=" is kept whole in its "name=id"
    // entry.
    pages[""] = R"({"nextPageToken":"p/2 &x","files":[{"id":"1abc","name":"Budget"},)"
                R"({"id":"1def","name":"Plan = 2026"}]})";
    // The fields come in another order here, and the result must not depend on it.
    pages["p/2 &x"] = R"({"files":[{"name":"Notes","id":"1ghi"}]})";
    sheets["1a/b c"] = R"({"sheets":[{"properties":{"title":"Summary"}},)"
                       R"({"properties":{"title":"Q1"}},{"properties":{"title":"Q2 & Q3"}}]})";

    StringArray list;
    dm.ListSpreadsheets(list);
    EXPECT_EQ(list, StringArray({"Budget=1abc", "Plan = 2026=1def", "Notes=1ghi"}));

    // The id from a chosen "name=id" entry is everything after the first "=".
    const QString chosen = QStringLiteral("Plan=1a/b c");
    StringArray titles;
    dm.ListSheetTitles(chosen.mid(chosen.indexOf('=') + 1), titles);
    EXPECT_EQ(titles, StringArray({"Summary", "Q1", "Q2 & Q3"}));

    // One token served all three calls.
    EXPECT_EQ(fake->count("/token"), 1);
    // The fake counts the path as it saw it, so this shows the id arrived whole, slash and space
    // included.
    EXPECT_EQ(fake->count("/v4/spreadsheets/1a/b c"), 1);

    // An account without spreadsheets gives an empty list.
    pages.clear();
    StringArray none;
    dm.ListSpreadsheets(none);
    EXPECT_TRUE(none.isEmpty());
}

// A token renewal and a list request that each fit the time-out, but not
// together: a listing ends within one time-out, whichever list it is.
TEST_F(GoogleFake, ListingRenewsTheTokenAndListsWithinOneTimeOut)
{
    pages[""] = R"({"files":[{"id":"1abc","name":"Budget"}]})";
    sheets["1abc"] = R"({"sheets":[{"properties":{"title":"Summary"}}]})";
    // Each handler sleeps 2.1 s, so a renewal followed by a list takes about 4.2 s.
    tokenDelay = listDelay = std::chrono::milliseconds(2100);
    // Both answers together fit a longer time-out.
    dm.HttpClient().setTimeOut(5);
    StringArray list;
    dm.ListSpreadsheets(list);
    EXPECT_EQ(list, StringArray({"Budget=1abc"}));

    // Three seconds fit either 2.1 s answer alone but not both, so a listing that needs a renewal
    // must fail within one time-out instead of starting a fresh one for the list request.
    dm.HttpClient().setTimeOut(3);
    const std::function<void()> listings[] = {[this] {
                                                  StringArray found;
                                                  dm.ListSpreadsheets(found);
                                              },
                                              [this] {
                                                  StringArray titles;
                                                  dm.ListSheetTitles("1abc", titles);
                                              }};
    for (const auto &listing : listings) {
        // The token lasts 3599 s, so an hour later it has run out and every listing must renew it
        // first.
        now = now.addSecs(3600); // the token has run out: a new one first
        QString error;
        const auto start = std::chrono::steady_clock::now();
        try {
            listing();
            ADD_FAILURE() << "the token and the list came within one time-out";
        } catch (const EGoogleError &e) {
            error = QString::fromUtf8(e.what());
        }
        const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(error.contains("time", Qt::CaseInsensitive)) << error.toStdString();
        // Under 3.9 s: one three-second time-out plus a margin, well below the 6 s that two
        // separate time-outs would allow.
        EXPECT_LT(taken.count(), 3.9);
    }
}

TEST_F(GoogleFake, TokenRenewedWhenExpiringOrRefused)
{
    pages[""] = R"({"files":[{"id":"1","name":"A"}]})";
    StringArray list;
    dm.ListSpreadsheets(list);
    EXPECT_TRUE(dm.TestTokens());
    EXPECT_EQ(issued, 1);

    // Shortly before the lifetime ends the token is renewed first.
    now = now.addSecs(3560);
    EXPECT_FALSE(dm.TestTokens());
    dm.ListSpreadsheets(list);
    EXPECT_EQ(issued, 2);
    // One file-list request for each listing so far.
    EXPECT_EQ(fake->count("/drive/v3/files"), 2);

    // A token that the service stops accepting is renewed once, and the
    // request is tried again.
    current = "revoked-by-the-service";
    dm.ListSpreadsheets(list);
    EXPECT_EQ(issued, 3);
    EXPECT_EQ(fake->count("/drive/v3/files"), 4);
    // Each listing appends to the list rather than replacing it, so three listings give three
    // entries.
    EXPECT_EQ(list, StringArray({"A=1", "A=1", "A=1"}));

    // Another account's refresh token never rides on this one's token.
    dm.setRefreshToken(QStringLiteral("1//other"));
    // The held access token belongs to the old refresh token, so after the change it no longer
    // counts.
    EXPECT_FALSE(dm.TestTokens());
}

TEST_F(GoogleFake, FailuresAreClearAndKeepSecretsOut)
{
    // Returns the error text of call, and records a failure when call throws nothing.
    auto message = [](const std::function<void()> &call) {
        try {
            call();
        } catch (const EGoogleError &e) {
            return QString::fromUtf8(e.what());
        }
        ADD_FAILURE() << "no error";
        return QString();
    };
    StringArray list;
    sheets["known"] = R"({"sheets":[]})";

    const QString unknown = message([&] { dm.ListSheetTitles(QStringLiteral("nope"), list); });
    EXPECT_TRUE(unknown.contains("Requested entity was not found.")) << unknown.toStdString();
    // The message names the id it could not find, in quotes.
    EXPECT_TRUE(unknown.contains("\"nope\""));

    // No id: nothing is asked of the service.
    const int before = int(fake->requests().size());
    // An empty id is refused before any request: the fake's request count does not change.
    EXPECT_TRUE(message([&] { dm.ListSheetTitles(QString(), list); }).contains("No spreadsheet"));
    EXPECT_EQ(int(fake->requests().size()), before);

    dm.setRefreshToken(QStringLiteral("1//revoked"));
    // The fake answers invalid_grant with a description; the message must carry both but none of
    // the client secret, the refresh token or the access-token prefix.
    const QString refused = message([&] { dm.ListSpreadsheets(list); });
    EXPECT_TRUE(refused.contains("invalid_grant: Token has been expired or revoked."))
        << refused.toStdString();
    for (const char *secret : {kSecret, "1//revoked", "ya29."})
        EXPECT_FALSE(refused.contains(secret)) << secret;

    dm.setRefreshToken(QString());
    const int count = fake->count("/token");
    // Without a refresh token no token request is made at all.
    EXPECT_TRUE(message([&] { dm.ListSpreadsheets(list); }).contains("no refresh token"));
    EXPECT_EQ(fake->count("/token"), count);

    // A server that the trusted authorities do not vouch for gets nothing.
    dm.setRefreshToken(kRefresh);
    // Dropping the test authority leaves the fake's certificate untrusted, so the connection fails
    // before the token handler sees anything.
    dm.HttpClient().setCaFile({});
    EXPECT_TRUE(
        message([&] { dm.ListSpreadsheets(list); }).contains("certificate", Qt::CaseInsensitive));
    EXPECT_EQ(fake->count("/token"), count);
    // None of the failed calls added entries to the list.
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(GoogleFake, UnitRoutinesUseTheOneInstance)
{
    sheets["s1"] = R"({"sheets":[{"properties":{"title":"Only"}}]})";
    pages[""] = R"({"files":[{"id":"s1","name":"One"}]})";
    // GoogleDM() returns the same instance on every call, and the free routines below work on it;
    // it is routed to this test's fake, whose port changes from test to test.
    TGoogleDM &g = GoogleDM();
    EXPECT_EQ(&g, &GoogleDM());
    route(g);
    g.setClient_ID(kId);
    g.setClient_Secret(kSecret);
    g.setRefreshToken(kRefresh);
    StringArray list, titles;
    ListSpreadsheets(list);
    ListSheetTitles(QStringLiteral("s1"), titles);
    EXPECT_EQ(list, StringArray({"One=s1"}));
    EXPECT_EQ(titles, StringArray({"Only"}));
}

} // namespace
