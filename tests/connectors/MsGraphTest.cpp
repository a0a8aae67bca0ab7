// The mailbox connector and its token cache against a local stand-in for
// Microsoft Graph and its token service: tokens by the client-credentials
// grant, folder trees with next-page links, message lists, reading, marking,
// moving, deleting and sending, and the services' error bodies.
#include "MsGraph.h"
#include "MsGraphCache.h"
#include "WebFake.h"
#include "http/HttpClient.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <thread>

using lv::mail::TIdMessage;
using lv::test::WebFake;
using json = nlohmann::json;

namespace {

// TDateTime counts days, so one second is 1/86400 of a unit. Expiries below are compared as now +
// seconds * kSecond.
constexpr double kSecond = 1.0 / 86400.0;

// Every fixture uses keys of its own, since the cache lives for the process.
QString uniqueKey()
{
    // Gives app-1, app-2 and so on in call order, so no two fixtures in one process share a cache
    // key.
    static int n = 0;
    return QStringLiteral("app-%1").arg(++n);
}

// One node of the fake mailbox. The counts are only reported by the single-folder route.
struct Folder {
    std::string id, name;
    std::vector<Folder> children;
    int total = 0, unread = 0;
};

class GraphFake : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The connector reads time through this hook, so tests move token expiry by changing now
        // instead of sleeping. TearDown puts the real clock back.
        lv::msgraph::SetClock([this] { return now; });
        auto &r = fake.routes();
        // Each token request is counted and its form body kept. A set tokenError gives a 401 with
        // that body, and a set tokenAnswer replaces the normal body. Otherwise the token is
        // "tok-N", where N is the request count, so each issued token differs and authorised()
        // accepts only the newest.
        r.Post(R"(/([^/]+)/oauth2/v2\.0/token)",
               [this](const httplib::Request &req, httplib::Response &res) {
                   // The delay comes before counting and answering, for the time-out test.
                   std::this_thread::sleep_for(tokenDelay);
                   ++tokenRequests;
                   tokenForms.push_back(req.body);
                   if (!tokenError.empty()) {
                       res.status = 401;
                       res.set_content(tokenError, "application/json");
                       return;
                   }
                   if (!tokenAnswer.empty()) {
                       res.set_content(tokenAnswer, "application/json");
                       return;
                   }
                   json answer{{"token_type", "Bearer"},
                               {"access_token", "tok-" + std::to_string(tokenRequests)}};
                   // A null expiresIn leaves the field out, so the client sees a token with no
                   // lifetime.
                   if (!expiresIn.is_null())
                       answer["expires_in"] = expiresIn;
                   res.set_content(answer.dump(), "application/json");
               });
        // Group 1 captures the user, so in every route below the next path segment is
        // req.matches[2].
        const std::string user = R"(/v1\.0/users/([^/]+))";
        r.Get(user + "/mailFolders", [this](const httplib::Request &req, httplib::Response &res) {
            std::this_thread::sleep_for(listDelay);
            if (!authorised(req, res))
                return;
            listFolders(folders, req, res, "/mailFolders");
        });
        r.Get(user + "/mailFolders/([^/]+)/childFolders",
              [this](const httplib::Request &req, httplib::Response &res) {
                  if (!authorised(req, res))
                      return;
                  // find searches the whole tree, so child listings work at any depth.
                  const Folder *f = find(folders, req.matches[2]);
                  if (!f)
                      return notFound(res);
                  listFolders(f->children, req, res, "/mailFolders/" + f->id + "/childFolders");
              });
        // [^/]+ cannot cross a slash, so this route never takes the childFolders or messages
        // paths.
        r.Get(user + "/mailFolders/([^/]+)",
              [this](const httplib::Request &req, httplib::Response &res) {
                  if (!authorised(req, res))
                      return;
                  const Folder *f = find(folders, req.matches[2]);
                  if (!f)
                      return notFound(res);
                  res.set_content(json{{"id", f->id},
                                       {"displayName", f->name},
                                       {"totalItemCount", f->total},
                                       {"unreadItemCount", f->unread}}
                                      .dump(),
                                  "application/json");
              });
        r.Get(user + "/mailFolders/([^/]+)/messages",
              [this](const httplib::Request &req, httplib::Response &res) {
                  if (!authorised(req, res))
                      return;
                  // Both parameters are required here: std::stoi throws on the empty value an
                  // absent parameter yields.
                  const int top = std::stoi(req.get_param_value("$top"));
                  const int skip = std::stoi(req.get_param_value("$skip"));
                  json value = json::array();
                  for (int i = skip; i < messageCount && i < skip + top; ++i) {
                      // appended, not "m" + ...: GCC 12 misreports that as overlapping
                      std::string id = "m";
                      id += std::to_string(i);
                      // Every third message (m0, m3, …) is read. Of 25 messages that is 0, 3, …,
                      // 24, which makes 9 read.
                      value.push_back({{"id", id}, {"isRead", i % 3 == 0}});
                  }
                  res.set_content(json{{"value", value}}.dump(), "application/json");
              });
        r.Get(user + R"(/messages/([^/]+)/\$value)",
              [this](const httplib::Request &req, httplib::Response &res) {
                  if (!authorised(req, res))
                      return;
                  // Only the id "known" exists; any other gets the service's not-found body.
                  if (req.matches[2] != "known")
                      return notFound(res);
                  res.set_content(mime, "text/plain");
              });
        r.Get(user + "/messages/([^/]+)", [this](const httplib::Request &req,
                                                 httplib::Response &res) {
            if (!authorised(req, res))
                return;
            // Message metadata. isRead is true only for "known", which GetMessage turns into the
            // seen flag.
            res.set_content(json{{"isRead", req.matches[2] == "known"}}.dump(), "application/json");
        });
        // Builds a handler that checks the token, records the method, target, body and content
        // type in seen, and answers with the given status.
        auto record = [this](int status) {
            return [this, status](const httplib::Request &req, httplib::Response &res) {
                if (!authorised(req, res))
                    return;
                seen.push_back(
                    {req.method, req.target, req.body, req.get_header_value("Content-Type")});
                res.status = status;
            };
        };
        r.Patch(user + "/messages/(.+)", record(200));
        r.Delete(user + "/messages/(.+)", record(204));
        r.Post(user + "/messages/(.+)/move", record(201));
        r.Post(user + "/sendMail", record(202));
        // The fake must be running before fake.base() gives an address.
        fake.start();

        graph.GraphRoot = fake.base();
        graph.IdentityRoot = fake.base();
        configure(graph);
    }

    void TearDown() override
    {
        // The fake's handlers read this fixture's members: it stops (and its
        // threads end) before they go, even when a request outlived the
        // client's wait.
        fake.stop();
        // An empty function restores the connector's own clock.
        lv::msgraph::SetClock({});
    }

    // Shared settings, applied to each new TMsGraph so that objects with equal settings find the
    // same cache entry. The secret contains & and = to check form encoding.
    void configure(TMsGraph &g)
    {
        g.SetClientId(clientId);
        g.SetClientSecret(QStringLiteral("s3cr&t=x"));
        g.SetTenant(QStringLiteral("contoso.example"));
        g.SetClientAccount(QStringLiteral("ann@contoso.example"));
        g.GraphRoot = fake.base();
        g.IdentityRoot = fake.base();
    }

    // Only the latest issued token is accepted; an older one gets the 401 the service sends for an
    // expired token.
    bool authorised(const httplib::Request &req, httplib::Response &res)
    {
        const std::string expected = "Bearer tok-" + std::to_string(tokenRequests);
        if (req.get_header_value("Authorization") == expected)
            return true;
        res.status = 401;
        res.set_content(
            R"({"error":{"code":"InvalidAuthenticationToken","message":"Access token has expired or is not yet valid."}})",
            "application/json");
        return false;
    }

    static void notFound(httplib::Response &res)
    {
        res.status = 404;
        res.set_content(
            R"({"error":{"code":"ErrorItemNotFound","message":"The specified object was not found in the store."}})",
            "application/json");
    }

    // Depth-first search by id that returns the first match.
    static const Folder *find(const std::vector<Folder> &list, const std::string &id)
    {
        for (const Folder &f : list) {
            if (f.id == id)
                return &f;
            if (const Folder *c = find(f.children, id))
                return c;
        }
        return nullptr;
    }

    // Pages of pageSize with a next link, the way the service pages when
    // asked for fewer than it holds.
    void listFolders(const std::vector<Folder> &list, const httplib::Request &req,
                     httplib::Response &res, const std::string &path)
    {
        // The client is expected to always ask for pages of 250.
        EXPECT_EQ(req.get_param_value("$top"), "250");
        // A client that never stops paging fails here, not in a hang.
        if (++folderPages > 100) {
            res.status = 500;
            return;
        }
        // The first page is asked for without $skip.
        const int skip = req.has_param("$skip") ? std::stoi(req.get_param_value("$skip")) : 0;
        json value = json::array();
        for (int i = skip; i < int(list.size()) && i < skip + pageSize; ++i)
            value.push_back({{"id", list[i].id},
                             {"displayName", list[i].name},
                             {"childFolderCount", list[i].children.size()}});
        json answer{{"value", value}};
        // Paging that is stuck sends the second page's own address again.
        const int next = stuckPaging && skip > 0 ? skip : skip + pageSize;
        // A next link is sent only while folders remain, or when paging is stuck. With 3 folders
        // and pageSize 1: skip 0 links to 1, skip 1 links to 2, and skip 2 sends no link because 3
        // < 3 fails. When stuck, skip 1 links to skip 1 again.
        if (skip + pageSize < int(list.size()) || (stuckPaging && skip > 0))
            answer["@odata.nextLink"] =
                (nextLinkBase.empty() ? fake.base().toStdString() : nextLinkBase) +
                "/v1.0/users/ann%40contoso.example" + path +
                "?%24top=250&%24skip=" + std::to_string(next);
        res.set_content(answer.dump(), "application/json");
    }

    struct Seen {
        std::string method, target, body, contentType;
    };

    // The fake clock starts at the real current time.
    TDateTime now = lv::msgraph::ToDateTime(QDateTime::currentDateTime());
    QString clientId = uniqueKey();
    WebFake fake;
    TMsGraph graph;
    int tokenRequests = 0;
    std::vector<std::string> tokenForms;
    std::string tokenError;
    std::string tokenAnswer; // a 200 answer in place of the usual one
    bool stuckPaging = false;
    // Counts folder pages over the whole test for the loop guard above.
    int folderPages = 0;
    // Seconds of lifetime. Tests set it to null, negative or non-numeric values.
    json expiresIn = 3599;
    // Inbox holds a child that holds a grandchild and reports 25 total and 4 unread. One folder
    // has double quotes in both its id and its name.
    std::vector<Folder> folders{
        {"AAMk-inbox=", "Inbox", {{"p1", "Projects", {{"p2", "2024", {}, 0, 0}}, 0, 0}}, 25, 4},
        {"arch", "Archive", {}, 0, 0},
        {"q\"t", "Say \"hi\"", {}, 0, 0}};
    // 250 fits every folder on one page unless a test lowers it.
    int pageSize = 250;
    std::string nextLinkBase;
    std::chrono::milliseconds tokenDelay{0}, listDelay{0};
    int messageCount = 0;
    // A MIME message with an encoded-word subject, a quoted-printable body and CRLF line ends.
    std::string mime = "From: Bob <bob@example.org>\r\nTo: ann@contoso.example\r\n"
                       "Subject: =?UTF-8?B?w5xiZXJzaWNodA==?=\r\nContent-Type: text/plain; "
                       "charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                       "Gr=C3=BC=C3=9Fe\r\n";
    std::vector<Seen> seen;
};

TEST(MsGraphCache, KeysAreExactAndEntriesAreShared)
{
    const QString id = uniqueKey();
    const int before = MsGraphCacheSize();
    const TDateTime t0 = lv::msgraph::Now();
    // A new entry has no token, and its expiry is the time it was created, between t0 and now.
    TMsGraphCacheRecord a = FindOrAddToken(id, "s", "t", "u");
    EXPECT_TRUE(a.AccessToken.isEmpty());
    EXPECT_GE(a.AccessTokenExpiry, t0);
    EXPECT_LE(a.AccessTokenExpiry, lv::msgraph::Now());
    a.AccessToken = "tok";
    a.AccessTokenExpiry = t0 + 1;
    // Records come back by value, so changes to a reach the cache only through UpdateToken.
    UpdateToken(a);
    const TMsGraphCacheRecord b = FindOrAddToken(id, "s", "t", "u");
    EXPECT_EQ(b.AccessToken, "tok");
    EXPECT_EQ(b.AccessTokenExpiry, t0 + 1);
    EXPECT_EQ(MsGraphCacheSize(), before + 1);

    // A user differing only in case makes a separate entry.
    EXPECT_TRUE(FindOrAddToken(id, "s", "t", "U").AccessToken.isEmpty()); // case counts
    EXPECT_EQ(MsGraphCacheSize(), before + 2);

    // This key was never added through FindOrAddToken. UpdateToken does not create it, so the size
    // is unchanged and a later lookup starts empty.
    TMsGraphCacheRecord never{uniqueKey(), "s", "t", "u", "x", 5};
    UpdateToken(never);
    EXPECT_EQ(MsGraphCacheSize(), before + 2);
    EXPECT_TRUE(FindOrAddToken(never.ClientId, "s", "t", "u").AccessToken.isEmpty());
}

TEST_F(GraphFake, TokenIsRequestedByClientCredentialsAndReused)
{
    ASSERT_TRUE(graph.CheckConnection()) << graph.LastError().toStdString();
    ASSERT_EQ(tokenRequests, 1);
    // The form is decoded into an ordered list, so both the field order and the decoded secret
    // with its & and = are checked.
    const auto form = lv::http::formDecode(QByteArray::fromStdString(tokenForms[0]));
    const QList<QPair<QString, QString>> expected{{"grant_type", "client_credentials"},
                                                  {"scope", fake.base() + "/.default"},
                                                  {"client_id", clientId},
                                                  {"client_secret", "s3cr&t=x"}};
    EXPECT_EQ(form, expected);
    // Expiry is now + 3599 seconds, to within a tenth of a second.
    EXPECT_NEAR(graph.AccessTokenExpiry(), now + 3599 * kSecond, kSecond / 10);

    int count = 0;
    ASSERT_TRUE(graph.GetMessagesCount("arch", count));
    // 3500 s later the token has 99 s left and is still used as it is.
    now += 3500 * kSecond;
    TMsGraph second; // same settings: the cached token, no request
    configure(second);
    ASSERT_TRUE(second.GetMessagesCount("arch", count)) << second.LastError().toStdString();
    EXPECT_EQ(tokenRequests, 1);

    // Shortly before its end the token is renewed, and the new one is shared.
    now += 60 * kSecond;
    // At 3560 s only 39 s are left, so the renewal margin lies between 39 and 99 seconds. The
    // second object then reuses the renewed token from the cache.
    ASSERT_TRUE(graph.GetMessagesCount("arch", count)) << graph.LastError().toStdString();
    EXPECT_EQ(tokenRequests, 2);
    ASSERT_TRUE(second.GetMessagesCount("arch", count)) << second.LastError().toStdString();
    EXPECT_EQ(tokenRequests, 2);

    // Other settings take an entry of their own; going back finds the old token.
    graph.SetClientAccount("bob@contoso.example");
    graph.SetClientAccount("ann@contoso.example");
    ASSERT_TRUE(graph.GetMessagesCount("arch", count));
    EXPECT_EQ(tokenRequests, 2);
}

TEST_F(GraphFake, TokensWithoutAUsableLifetimeAreRenewedEachTime)
{
    // The lifetimes are missing, negative and not a number. Each round uses a fresh client id, and
    // the expectation is that both calls request a token, since none of these lifetimes may be
    // cached as usable.
    for (const json &lifetime : {json(), json(-5), json("soon")}) {
        SCOPED_TRACE(lifetime.dump());
        configure(graph);
        graph.SetClientId(clientId = uniqueKey());
        expiresIn = lifetime;
        const int before = tokenRequests;
        int count = 0;
        ASSERT_TRUE(graph.GetMessagesCount("arch", count)) << graph.LastError().toStdString();
        ASSERT_TRUE(graph.GetNewMessagesCount("AAMk-inbox=", count));
        // The unread count of 4 comes from the Inbox node of the tree.
        EXPECT_EQ(count, 4);
        EXPECT_EQ(tokenRequests, before + 2);
    }
}

TEST_F(GraphFake, RefusedTokenRaisesTheServicesMessageWithoutTheSecret)
{
    // The expected message joins the error code and its description as "code: description".
    tokenError =
        R"({"error":"invalid_client","error_description":"AADSTS7000215: Invalid client secret provided.","error_codes":[7000215]})";
    StringArray ids, names;
    try {
        graph.GetFolders(ids, names);
        FAIL() << "no exception";
    } catch (const EMsGraphError &e) {
        EXPECT_EQ(e.message(), graph.LastError());
        EXPECT_TRUE(e.message().contains("invalid_client: AADSTS7000215: Invalid client secret"))
            << e.message().toStdString();
        EXPECT_FALSE(e.message().contains("s3cr"));
    }
    // On failure the output lists are left untouched.
    EXPECT_TRUE(names.isEmpty());
    // A later call asks again and succeeds once the service accepts.
    tokenError.clear();
    // The second request counts too: one refused, one accepted.
    EXPECT_TRUE(graph.GetFolders(ids, names)) << graph.LastError().toStdString();
    EXPECT_EQ(tokenRequests, 2);
}

TEST_F(GraphFake, MissingSettingsAndPlainAddressesSendNothing)
{
    // With no client settings CheckConnection returns false, with an error naming the missing
    // secret, instead of throwing.
    TMsGraph bare;
    bare.GraphRoot = bare.IdentityRoot = fake.base();
    EXPECT_FALSE(bare.CheckConnection());
    EXPECT_TRUE(bare.LastError().contains("client secret"));

    // A plain http identity address throws before any request, as the zero token count shows.
    graph.IdentityRoot = "http://login.example.com";
    EXPECT_THROW(graph.CheckConnection(), EMsGraphError);
    EXPECT_EQ(tokenRequests, 0);
}

TEST_F(GraphFake, FolderTreeIsWalkedDepthFirstAcrossPages)
{
    // pageSize 1 makes every level with more than one folder send next links.
    pageSize = 1; // every level arrives one folder per page
    StringArray ids, names;
    ASSERT_TRUE(graph.GetFolders(ids, names)) << graph.LastError().toStdString();
    // Names are paths joined with '/', each parent before its children, depth first, in the
    // service's order.
    EXPECT_EQ(names, (QStringList{"Inbox", "Inbox/Projects", "Inbox/Projects/2024", "Archive",
                                  "Say \"hi\""}));
    EXPECT_EQ(ids, (QStringList{"AAMk-inbox=", "p1", "p2", "arch", "q\"t"}));

    QString id, name;
    ASSERT_TRUE(graph.GetFolderID("Inbox/Projects/2024", id));
    EXPECT_EQ(id, "p2");
    EXPECT_FALSE(graph.GetFolderID("inbox", id)); // names match exactly
    EXPECT_TRUE(graph.LastError().contains("\"inbox\""));
    ASSERT_TRUE(graph.GetFolderName("q\"t", name)) << graph.LastError().toStdString();
    EXPECT_EQ(name, "Say \"hi\"");
    // GetFolderName asks the single-folder route; for an unknown id the 404's code or message ends
    // up in the error.
    EXPECT_FALSE(graph.GetFolderName("nope", name));
    EXPECT_TRUE(graph.LastError().contains("ErrorItemNotFound") ||
                graph.LastError().contains("not found in the store"))
        << graph.LastError().toStdString();
}

// A token answer and a folder list that each fit the time-out, but not
// together: the listing ends within one time-out.
TEST_F(GraphFake, FolderListingGetsItsTokenAndListsWithinOneTimeOut)
{
    // Each answer takes 2.1 s. Together they take 4.2 s, which is under 5 s but over 3 s.
    tokenDelay = listDelay = std::chrono::milliseconds(2100);
    // One folder with no children, so one listing request follows the token.
    folders.resize(1);
    folders[0].children.clear();
    // Both answers together fit a longer time-out.
    graph.HttpClient().setTimeOut(5);
    StringArray ids, names;
    ASSERT_TRUE(graph.GetFolders(ids, names)) << graph.LastError().toStdString();
    EXPECT_EQ(names, QStringList{"Inbox"});

    // A new application id needs a token of its own.
    clientId = uniqueKey();
    TMsGraph other;
    configure(other);
    // With 3 s each answer alone would fit, so the call fails only if one time-out covers the
    // token and the listing together.
    other.HttpClient().setTimeOut(3);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(other.GetFolders(ids, names));
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(other.LastError().contains("time", Qt::CaseInsensitive))
        << other.LastError().toStdString();
    // 3.9 s leaves slack above the 3 s time-out but stays under the 4.2 s both answers would take.
    EXPECT_LT(taken.count(), 3.9);
}

TEST_F(GraphFake, NextLinkToAnotherAddressIsNotFollowed)
{
    pageSize = 1;
    // Another host on port 1. The client must refuse the link and name the host in its error.
    nextLinkBase = "http://127.0.0.2:1";
    StringArray ids, names;
    EXPECT_FALSE(graph.GetFolders(ids, names));
    EXPECT_TRUE(graph.LastError().contains("127.0.0.2")) << graph.LastError().toStdString();
}

TEST_F(GraphFake, MessageIdsArePagedByTensAndFiltered)
{
    // 25 messages, which the query check below shows are fetched ten per page at skips 0, 10 and
    // 20.
    messageCount = 25;
    StringArray all, read, unread;
    ASSERT_TRUE(graph.GetIDs("Inbox", all, TMsGraph::dtAll)) << graph.LastError().toStdString();
    ASSERT_EQ(all.size(), 25);
    EXPECT_EQ(all.first(), "m0");
    EXPECT_EQ(all.last(), "m24");
    // removeDuplicates returns how many entries it removed, so zero means no id repeated across
    // pages.
    EXPECT_EQ(all.removeDuplicates(), 0);
    ASSERT_TRUE(graph.GetIDs("Inbox", read, TMsGraph::dtRead));
    ASSERT_TRUE(graph.GetIDs("Inbox", unread, TMsGraph::dtUnread));
    EXPECT_EQ(read.size(), 9);
    EXPECT_EQ(read.size() + unread.size(), 25);
    // The read ids are m0, m3, …, so the second one is m3.
    EXPECT_EQ(read.value(1), "m3");

    const auto pages = fake.requests();
    QStringList skips;
    for (const auto &r : pages)
        if (r.path.ends_with("/messages"))
            skips << QString::fromStdString(r.query);
    // mid(0, 3) takes the first GetIDs call's pages only, since the later calls repeat the same
    // queries.
    EXPECT_EQ(skips.mid(0, 3), (QStringList{"$select=id,isRead&$skip=0&$top=10",
                                            "$select=id,isRead&$skip=10&$top=10",
                                            "$select=id,isRead&$skip=20&$top=10"}));

    StringArray none;
    EXPECT_FALSE(graph.GetIDs("Nowhere", none, TMsGraph::dtAll));
    EXPECT_TRUE(graph.LastError().contains("Nowhere"));
}

TEST_F(GraphFake, MessagesAreReadAsMime)
{
    TIdMessage msg;
    // Header fields are decoded, the quoted-printable body is decoded, and the seen flag comes
    // from the isRead metadata.
    ASSERT_TRUE(graph.GetMessage("known", msg)) << graph.LastError().toStdString();
    EXPECT_EQ(msg.From, "Bob <bob@example.org>");
    EXPECT_EQ(msg.Recipients, QStringList{"ann@contoso.example"});
    EXPECT_EQ(msg.Subject, QString::fromUtf8("Übersicht"));
    EXPECT_EQ(msg.Body, QString::fromUtf8("Grüße\r\n"));
    EXPECT_EQ(msg.Flags, lv::mail::mfSeen);
    // RetriveMessage returns the raw MIME text.
    EXPECT_TRUE(graph.RetriveMessage("known").startsWith("From: Bob"));

    // On a 404 GetMessage returns false while RetriveMessage throws.
    EXPECT_FALSE(graph.GetMessage("gone", msg));
    try {
        graph.RetriveMessage("gone");
        FAIL() << "no exception";
    } catch (const EMsGraphError &e) {
        EXPECT_TRUE(e.message().contains("The specified object was not found in the store."))
            << e.message().toStdString();
    }
}

TEST_F(GraphFake, ActionsSendEncodedIdsAndWellFormedJson)
{
    QStringList log;
    graph.onWriteToLog = [&log](const QString &caption, const QString &text) {
        log << caption + ": " + text;
    };
    // The slash, ?, = and & must be percent-encoded in the path, as target shows.
    const QString id = "AAMk/x?y=1&z";
    // Action 2 marks as read, 1 moves and 0 deletes, as the log shows. The folder may be given as
    // a path, which is resolved to its id.
    graph.PerformAction(id, {}, 2);
    graph.PerformAction(id, "Inbox/Projects", 1);
    graph.PerformAction(id, "AAMk-inbox=", 0);
    EXPECT_EQ(log, (QStringList{"Information: Message Marked As Read",
                                "Information: Message moved to Inbox/Projects",
                                "Information: Message deleted"}));
    // One recorded request per action.
    ASSERT_EQ(seen.size(), 3u);
    const std::string target = "/v1.0/users/ann%40contoso.example/messages/AAMk%2Fx%3Fy%3D1%26z";
    EXPECT_EQ(seen[0].method, "PATCH");
    EXPECT_EQ(seen[0].target, target);
    EXPECT_EQ(json::parse(seen[0].body), json({{"isRead", true}}));
    EXPECT_EQ(seen[0].contentType, "application/json");
    EXPECT_EQ(seen[1].target, target + "/move");
    EXPECT_EQ(json::parse(seen[1].body), json({{"destinationId", "p1"}}));
    EXPECT_EQ(seen[2].method, "DELETE");
    EXPECT_EQ(seen[2].target, target);

    // A name that is no folder id is logged as given.
    log.clear();
    graph.PerformAction("m1", "Archive", 1);
    EXPECT_EQ(log, QStringList{"Information: Message moved to Archive"});
    EXPECT_EQ(json::parse(seen.back().body), json({{"destinationId", "arch"}}));
    try {
        // An unknown folder throws with this exact message.
        graph.PerformAction("m1", "Trash", 1);
        FAIL() << "no exception";
    } catch (const EMsGraphError &e) {
        EXPECT_EQ(e.message(), "The mailbox has no folder \"Trash\".");
    }
}

TEST_F(GraphFake, BlindCopiesGoOutOneByOne)
{
    // Decodes each recorded sendMail body from base64 into a message, starting at the given index
    // of seen.
    auto sent = [this](size_t from) {
        std::vector<TIdMessage> out;
        for (size_t i = from; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].contentType, "text/plain");
            TIdMessage m;
            m.LoadFromText(QByteArray::fromBase64(QByteArray::fromStdString(seen[i].body)));
            out.push_back(m);
        }
        return out;
    };
    TIdMessage msg;
    msg.From = "ann@contoso.example";
    msg.Recipients = {"a@example.org"};
    msg.CCList = {"c@example.org"};
    msg.BccList = {"b1@example.org", "b2@example.org"};
    // The CRLF in the subject becomes spaces in every copy, so it never starts a Bcc header of its
    // own.
    msg.Subject = QString::fromUtf8("Zahlen für März\r\nBcc: evil@example.org");
    // A bare line feed in the body goes out as CRLF.
    msg.Body = QString::fromUtf8("Hallo\nwie geht's? ✓");
    ASSERT_TRUE(graph.SendMessage(msg)) << graph.LastError().toStdString();
    auto copies = sent(0);
    // One copy for the To recipient and one per Bcc address. Each copy keeps the CC list but has
    // no Bcc.
    ASSERT_EQ(copies.size(), 3u);
    const QStringList to{"a@example.org", "b1@example.org", "b2@example.org"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(copies[i].Recipients, QStringList{to[i]});
        EXPECT_EQ(copies[i].CCList, QStringList{"c@example.org"});
        EXPECT_TRUE(copies[i].BccList.isEmpty());
        EXPECT_EQ(copies[i].Subject, QString::fromUtf8("Zahlen für März  Bcc: evil@example.org"));
        EXPECT_EQ(copies[i].Body, QString::fromUtf8("Hallo\r\nwie geht's? ✓"));
    }
    // SendMessage changes the caller's message: Bcc ends empty and Recipients holds the last Bcc
    // address.
    EXPECT_TRUE(msg.BccList.isEmpty());
    EXPECT_EQ(msg.Recipients, QStringList{"b2@example.org"});

    TIdMessage blind;
    blind.BccList = {"x@example.org", "y@example.org"};
    blind.Body = "plain";
    ASSERT_TRUE(graph.SendMessage(blind));
    copies = sent(3);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].Recipients, QStringList{"x@example.org"});
    EXPECT_EQ(copies[1].Recipients, QStringList{"y@example.org"});

    TIdMessage ccOnly;
    ccOnly.CCList = {"c@example.org"};
    // CC alone counts as no recipients, and nothing is sent, since seen stays at 5.
    EXPECT_FALSE(graph.SendMessage(ccOnly));
    EXPECT_EQ(graph.LastError(), "No Recipients were specified");
    EXPECT_EQ(seen.size(), 5u);
}

TEST(IdMessage, LoadedMessagesKeepTheirContentAndAddressesSplitOutsideQuotes)
{
    // The To line has commas inside quotes and inside parentheses; addresses split only at commas
    // outside both.
    const QByteArray multipart =
        "From: a@example.org\nTo: \"Doe, Jane\" <jane@example.org>, (x, y) bo@example.org\n"
        "Subject: Report\nX-Tag: kept\nMIME-Version: 1.0\n"
        "Content-Type: multipart/mixed; boundary=\"b1\"\n\n--b1\nContent-Type: text/plain\n\n"
        "see file\n--b1--\n";
    TIdMessage m;
    m.LoadFromText(multipart);
    EXPECT_EQ(m.Recipients,
              (QStringList{"\"Doe, Jane\" <jane@example.org>", "(x, y) bo@example.org"}));
    // A multipart body is not put into Body.
    EXPECT_TRUE(m.Body.isEmpty());
    m.BccList = {"z@example.org"};
    const QByteArray saved = m.SaveToText();
    // Unknown headers are kept, an added Bcc is written, and LF line ends become CRLF.
    EXPECT_TRUE(saved.contains("X-Tag: kept\r\n"));
    EXPECT_TRUE(saved.contains("Bcc: z@example.org\r\n"));
    EXPECT_TRUE(
        saved.endsWith("\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\nsee file\r\n--b1--\r\n"));
    TIdMessage again;
    again.LoadFromText(saved);
    // Loading and saving again gives the same bytes.
    EXPECT_EQ(again.SaveToText(), saved);
}

} // namespace

TEST_F(GraphFake, TokenAnswerWithoutATokenIsARefusal)
{
    StringArray ids, names;
    ASSERT_TRUE(graph.GetFolders(ids, names)) << graph.LastError().toStdString();
    ASSERT_EQ(tokenRequests, 1);
    // 3600 s is past the 3599-second lifetime.
    now += 3600 * kSecond; // the first token has ended
    // A 200 answer that has no access_token.
    tokenAnswer = R"({"token_type":"Bearer","expires_in":3599,"note":"maintenance"})";
    // Counts top-level folder listing requests in the fake's log.
    const auto folderRequests = [this] {
        int n = 0;
        for (const auto &r : fake.requests())
            n += r.path.ends_with("/mailFolders");
        return n;
    };
    const int pagesBefore = folderRequests();
    try {
        graph.GetFolders(ids, names);
        FAIL() << "an answer without a token was taken as a renewal";
    } catch (const EMsGraphError &e) {
        EXPECT_EQ(e.message(), graph.LastError());
    }
    EXPECT_EQ(tokenRequests, 2);
    EXPECT_TRUE(graph.LastError().contains("maintenance")) << graph.LastError().toStdString();
    // After the failed renewal no listing goes out with the ended token.
    EXPECT_EQ(folderRequests(), pagesBefore) << "the ended token went out again";

    // The next call asks the service again rather than trusting the cache.
    tokenAnswer.clear();
    ASSERT_TRUE(graph.GetFolders(ids, names)) << graph.LastError().toStdString();
    // The third request shows the failed answer was not cached.
    EXPECT_EQ(tokenRequests, 3);
}

TEST_F(GraphFake, RepeatedNextLinkIsNotFollowedAgain)
{
    pageSize = 1;
    // With stuck paging, the second page's next link points to itself, so the client must notice
    // it has already followed that link.
    stuckPaging = true;
    StringArray ids, names;
    EXPECT_FALSE(graph.GetFolders(ids, names));
    EXPECT_TRUE(graph.LastError().contains("already followed")) << graph.LastError().toStdString();
    // At most four pages means the client stopped soon after the repeat.
    EXPECT_LE(folderPages, 4);
}

TEST_F(GraphFake, MoveLogQuotesTheNameTheServiceGave)
{
    // A folder whose name also reaches it as an id, as the service's
    // well-known folder names do.
    folders.push_back({"Junk", "Junk", {}, 0, 0});
    QStringList log;
    graph.onWriteToLog = [&log](const QString &caption, const QString &text) {
        log << caption + ": " + text;
    };
    // "Junk" is both an id and a name. In this case the log quotes the name, unlike the bare
    // "Archive" earlier.
    graph.PerformAction("m1", "Junk", 1);
    EXPECT_EQ(log, QStringList{"Information: Message moved to \"Junk\""});
}

TEST(GraphOverTls, TokenAndFoldersUnderTheCallersCertificateAuthority)
{
    lv::test::TestPki pki;
    // Makes a certificate authority and a certificate for localhost.
    ASSERT_TRUE(pki.make({"localhost"}));
    // The fake serves TLS with that certificate.
    WebFake fake(pki.certFile, pki.keyFile);
    fake.routes().Post(
        R"(/([^/]+)/oauth2/v2\.0/token)", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(R"({"access_token":"tls-tok","expires_in":3599})", "application/json");
        });
    fake.routes().Get(R"(/v1\.0/users/([^/]+)/mailFolders)", [](const httplib::Request &req,
                                                                httplib::Response &res) {
        if (req.get_header_value("Authorization") != "Bearer tls-tok") {
            res.status = 401;
            return;
        }
        res.set_content(R"({"value":[{"id":"i","displayName":"Inbox"}]})", "application/json");
    });
    fake.start();
    TMsGraph graph;
    graph.SetClientId(uniqueKey());
    graph.SetClientSecret("s");
    graph.SetTenant("contoso.example");
    graph.SetClientAccount("ann@contoso.example");
    graph.GraphRoot = graph.IdentityRoot = QStringLiteral("https://localhost:%1").arg(fake.port);
    StringArray ids, names;

    // Unknown to the system's store: refused.
    EXPECT_THROW(graph.GetFolders(ids, names), EMsGraphError);
    EXPECT_FALSE(graph.LastError().isEmpty());

    // Once the test authority is given, the token request and the listing both succeed.
    graph.HttpClient().setCaFile(pki.caFile);
    ASSERT_TRUE(graph.CheckConnection()) << graph.LastError().toStdString();
    ASSERT_TRUE(graph.GetFolders(ids, names)) << graph.LastError().toStdString();
    EXPECT_EQ(names, QStringList{"Inbox"});
}
