// Local stand-ins for every web service that the import data module lists
// through its connectors: Salesforce, OData and Microsoft Graph on a plain
// fake (127.0.0.1 may be reached over http), Google's token, Drive and Sheets
// endpoints and the BI service over TLS under a certificate authority made
// for the test. The connectors' single instances (GoogleDM, SlemmaRestDM) are
// pointed at the fakes while an object of this class lives, and back after.
#pragma once

#include "GoogleRestDMUn.h"
#include "MsGraph.h"
#include "SlemmaRestDMUn.h"
#include "VelTools.h"
#include "VelTypes.h"
#include "WebFake.h"
#include "os/Registry.h"

#include <QUrl>

#include <atomic>
#include <map>
#include <string>

namespace lv::test {

class ServiceSourceFakes {
public:
    // The BI host name is covered by the test certificate, redirected to the TLS fake and written
    // as the SlemmaRest/Host setting, so the BI connector's requests reach the fake under this
    // name.
    static constexpr const char *kBiHost = "bi.example.test";
    static constexpr const char *kBiSecret = "bi-secret-9";
    // The BI fake checks only the appid header, so this token just fills the Security_Token of the
    // record that bi() builds.
    static constexpr const char *kBiToken = "perm-77";

    // The BI service's host and application are settings in the user's
    // configuration folder: the caller sets LUMIVANE_CONFIG_DIR first.
    ServiceSourceFakes()
    {
        // Routes are added before start(), so the fake can answer them from its first request.
        plainRoutes();
        plain.start();
        // If the certificate authority cannot be made, the constructor stops here: tls stays null,
        // no TLS routes exist, and both connectors keep their own CA file and connect-to lists.
        if (!pki.make({"oauth2.googleapis.com", "sheets.googleapis.com", "www.googleapis.com",
                       kBiHost})) {
            ADD_FAILURE() << "the test certificate authority could not be made";
            return;
        }
        tls = std::make_unique<WebFake>(pki.certFile, pki.keyFile);
        tlsRoutes();
        tls->start();
        QStringList to;
        for (const char *host :
             {"oauth2.googleapis.com", "sheets.googleapis.com", "www.googleapis.com", kBiHost})
            to << QStringLiteral("%1:443:127.0.0.1:%2").arg(host).arg(tls->port);
        // Only the two single instances are redirected. Each gets the test CA file, so the fake's
        // certificate verifies, and the same connect-to list.
        for (lv::http::HttpClient *c : {&GoogleDM().HttpClient(), &SlemmaRestDM().HttpClient()}) {
            c->setCaFile(pki.caFile);
            c->setConnectTo(to);
        }
        // These values go to the configuration folder named by LUMIVANE_CONFIG_DIR. The client
        // secret is written as given, and App_ID matches the appid that the /api route demands.
        auto s = lv::os::registry();
        s->setValue("SlemmaRest/Host", kBiHost);
        s->setValue("SlemmaRest/App_ID", "5150");
        s->setValue("SlemmaRest/Client_Secret", kBiSecret);
    }
    // Clears the CA file and connect-to list on both single instances, so later tests reach the
    // real hosts again. The settings written by the constructor stay in the configuration folder.
    ~ServiceSourceFakes()
    {
        for (lv::http::HttpClient *c : {&GoogleDM().HttpClient(), &SlemmaRestDM().HttpClient()}) {
            c->setCaFile({});
            c->setConnectTo({});
        }
    }

    // Points a mailbox connector at the Graph fake.
    void route(TMsGraph &graph) const
    {
        // Both roots point at the plain fake, so the tenant token POST and the mailFolders GETs
        // all land on the routes registered in plainRoutes().
        graph.GraphRoot = plain.base();
        graph.IdentityRoot = plain.base();
    }

    // Records of each kind, filled the way the connection editor stores them.
    TReaderConnection salesforce() const
    {
        // named() fills only the type and its description; each builder adds the members its
        // connector reads.
        TReaderConnection c = named(dsSalesForce);
        c.UserName = QStringLiteral("ann@example.com");
        c.Password = QStringLiteral("pw");
        c.Security_Token = QStringLiteral("tok");
        c.Client_id = QStringLiteral("cid");
        c.Client_Secret = QStringLiteral("csecret");
        // The Salesforce login goes to Environment, which is the plain fake. The token answer's
        // instance_url also points back at it, so the sobjects call lands there too.
        c.Environment = plain.base();
        return c;
    }
    TReaderConnection odata(const QString &service = QStringLiteral("/odata/")) const
    {
        TReaderConnection c = named(dsODATA);
        // With the default argument, SourceFile is base + "/odata/", and the connector's $metadata
        // request then matches the /odata/\$metadata route.
        c.SourceFile = plain.base() + service;
        return c;
    }
    TReaderConnection google(const QString &spreadsheet = QStringLiteral("Budget=1abc")) const
    {
        TReaderConnection c = named(dsGoogleSpreadsheet);
        c.Client_id = QStringLiteral("gid");
        c.Client_Secret = QStringLiteral("gsecret");
        // googleRefresh is read when google() is called. A test that changes it first gets a
        // record whose refresh token the /token route accepts; changing it afterwards makes that
        // route answer invalid_grant.
        c.Security_Token = QString::fromStdString(googleRefresh);
        // The default "Budget=1abc" pairs the file name with the id "1abc", which is the one key
        // in sheets.
        c.SpreadSheet = spreadsheet;
        return c;
    }
    TReaderConnection bi() const
    {
        TReaderConnection c = named(dsSlemma);
        c.Security_Token = QString::fromLatin1(kBiToken);
        return c;
    }
    TReaderConnection graph(const QString &clientId) const
    {
        TReaderConnection c = named(dsMsGraph);
        c.Email = QStringLiteral("ann@contoso.example");
        c.Client_id = clientId;
        c.Client_Secret = QStringLiteral("gs");
        // Security_Token carries the tenant here. The Graph token route accepts any single path
        // segment before /oauth2, so every tenant value gets a token.
        c.Security_Token = QStringLiteral("contoso.example");
        return c;
    }

    // What each service answers; tests change these.
    std::string sobjects = R"({"maxBatchSize":200,"sobjects":[{"name":"Account"},)"
                           R"({"name":"Contact"}]})";
    // The metadata has two entity sets, one whose name contains a space.
    std::string metadata =
        R"(<?xml version="1.0" encoding="utf-8"?><edmx:Edmx Version="4.0" )"
        R"(xmlns:edmx="http://docs.oasis-open.org/odata/ns/edmx"><edmx:DataServices>)"
        R"(<Schema Namespace="Shop" xmlns="http://docs.oasis-open.org/odata/ns/edm">)"
        R"(<EntityContainer Name="C"><EntitySet Name="Products" EntityType="Shop.Product"/>)"
        R"(<EntitySet Name="Order Lines" EntityType="Shop.Line"/></EntityContainer>)"
        R"(</Schema></edmx:DataServices></edmx:Edmx>)";
    std::string googleRefresh = "1//refresh";
    // Keyed by spreadsheet id. The Sheets route looks up the id taken from the path, and an id
    // that is not a key gets a 404.
    std::map<std::string, std::string> sheets{{"1abc",
                                               R"({"sheets":[{"properties":{"title":"Summary"}},)"
                                               R"({"properties":{"title":"Q1 2026"}}]})"}};
    std::string driveFiles = R"({"files":[{"id":"1abc","name":"Budget"},)"
                             R"({"id":"1def","name":"Plan"}]})";
    // The first object's Key is a number and the second's is a string, so both kinds of key reach
    // the connector.
    std::string biObjects = R"([{"Key":101,"Name":"Sales"},{"Key":"k7","Name":"Stock"}])";
    // Only "in" has children, and only /mailFolders/in/childFolders is routed, so a request for
    // any other folder's children matches no route.
    std::string graphFolders =
        R"({"value":[{"id":"in","displayName":"Inbox","childFolderCount":1},)"
        R"({"id":"ar","displayName":"Archive","childFolderCount":0}]})";
    std::string graphChildren =
        R"({"value":[{"id":"old","displayName":"Old","childFolderCount":0}]})";
    // The access token "gt" here is the one graphAuthorised() accepts; changing it makes every
    // Graph folder call answer 401.
    std::string graphTokenAnswer = R"({"token_type":"Bearer","access_token":"gt",)"
                                   R"("expires_in":3599})";

    // The fakes and the PKI are public so tests can read the recorded requests and the ports.
    WebFake plain;
    std::unique_ptr<WebFake> tls;
    TestPki pki;

private:
    static TReaderConnection named(TDataSourceType type)
    {
        TReaderConnection c;
        c.ConnectionType = type;
        c.Description = DataSourceTypeName(type);
        return c;
    }

    void plainRoutes()
    {
        auto &r = plain.routes();
        r.Post("/services/oauth2/token", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content("access_token=sf1&instance_url=" +
                                QUrl::toPercentEncoding(plain.base()).toStdString() +
                                "&token_type=Bearer",
                            "application/x-www-form-urlencoded");
        });
        r.Get("/services/data/v38.0/sobjects/",
              [this](const httplib::Request &req, httplib::Response &res) {
                  // Only the header "OAuth sf1", carrying the token from the route above, is
                  // accepted. Any other value gets a 401 with a Salesforce-style error array.
                  if (req.get_header_value("Authorization") != "OAuth sf1") {
                      res.status = 401;
                      res.set_content(R"([{"message":"Session expired or invalid",)"
                                      R"("errorCode":"INVALID_SESSION_ID"}])",
                                      "application/json");
                      return;
                  }
                  res.set_content(sobjects, "application/json");
              });
        // The $ is escaped because route paths are regular expressions.
        r.Get(R"(/odata/\$metadata)", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content(metadata, "application/xml");
        });
        // ([^/]+) matches any tenant segment, so the token answer does not depend on the tenant.
        r.Post(R"(/([^/]+)/oauth2/v2\.0/token)",
               [this](const httplib::Request &, httplib::Response &res) {
                   res.set_content(graphTokenAnswer, "application/json");
               });
        r.Get(R"(/v1\.0/users/([^/]+)/mailFolders)",
              [this](const httplib::Request &req, httplib::Response &res) {
                  if (graphAuthorised(req, res))
                      res.set_content(graphFolders, "application/json");
              });
        r.Get(R"(/v1\.0/users/([^/]+)/mailFolders/in/childFolders)",
              [this](const httplib::Request &req, httplib::Response &res) {
                  if (graphAuthorised(req, res))
                      res.set_content(graphChildren, "application/json");
              });
    }

    // On a wrong or missing bearer token, this sets the 401 status and body itself and returns
    // false, so the calling route only has to skip its own content.
    bool graphAuthorised(const httplib::Request &req, httplib::Response &res)
    {
        if (req.get_header_value("Authorization") == "Bearer gt")
            return true;
        res.status = 401;
        res.set_content(R"({"error":{"code":"InvalidAuthenticationToken",)"
                        R"("message":"Access token is empty."}})",
                        "application/json");
        return false;
    }

    void tlsRoutes()
    {
        auto &r = tls->routes();
        // The form body must contain "refresh_token=" followed by googleRefresh percent-encoded.
        // "1//refresh" must appear as "1%2F%2Frefresh". Anything else gets a 400 invalid_grant.
        r.Post("/token", [this](const httplib::Request &req, httplib::Response &res) {
            if (req.body.find(
                    "refresh_token=" +
                    QUrl::toPercentEncoding(QString::fromStdString(googleRefresh)).toStdString()) ==
                std::string::npos) {
                res.status = 400;
                res.set_content(R"({"error":"invalid_grant",)"
                                R"("error_description":"Token has been expired or revoked."})",
                                "application/json");
                return;
            }
            res.set_content(R"({"access_token":"ya29.t","expires_in":3599})", "application/json");
        });
        // The capture takes everything after /v4/spreadsheets/ as the id and looks it up in
        // sheets.
        r.Get(R"(/v4/spreadsheets/(.+))", [this](const httplib::Request &req,
                                                 httplib::Response &res) {
            const auto it = sheets.find(req.matches[1]);
            // A wrong token and an unknown id both get the same 404 answer, so a test cannot tell
            // them apart by status.
            if (req.get_header_value("Authorization") != "Bearer ya29.t" || it == sheets.end()) {
                res.status = 404;
                res.set_content(R"({"error":{"code":404,"message":"Requested entity was not )"
                                R"(found."}})",
                                "application/json");
                return;
            }
            res.set_content(it->second, "application/json");
        });
        // A wrong token here gets a bare 401 with no body.
        r.Get("/drive/v3/files", [this](const httplib::Request &req, httplib::Response &res) {
            if (req.get_header_value("Authorization") != "Bearer ya29.t") {
                res.status = 401;
                return;
            }
            res.set_content(driveFiles, "application/json");
        });
        // Every call to /api gets biObjects, whatever service or method it names. The only check
        // is that appid equals the "5150" written to the settings.
        r.Post("/api", [this](const httplib::Request &req, httplib::Response &res) {
            if (req.get_header_value("appid") != "5150") {
                res.status = 403;
                res.set_content(R"({"error":"invalid_signature"})", "application/json");
                return;
            }
            res.set_content(biObjects, "application/json");
        });
    }
};

} // namespace lv::test
