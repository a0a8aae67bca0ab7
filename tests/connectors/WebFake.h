// Local stand-ins for web services: cpp-httplib servers on 127.0.0.1, plain
// or with TLS under a certificate authority made for the test run.
#pragma once

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lv::test {

// One request as the fake saw it.
struct SeenRequest {
    // Filled from the parsed request; query is rebuilt from the parameters instead of copied, and
    // the headers are kept as received.
    std::string method, path, query, body;
    httplib::Headers headers;
    std::string header(const char *name) const
    {
        // An absent header gives an empty string, the same as a header sent with an empty value;
        // for a repeated name, find yields only one of its values.
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// A server running on its own thread until destroyed.
class WebFake {
public:
    WebFake() : server(std::make_unique<httplib::Server>()) {}
    // A TLS server that loads its certificate and key from these paths, such as the files a
    // TestPki makes.
    WebFake(const QString &certFile, const QString &keyFile)
        : server(std::make_unique<httplib::SSLServer>(certFile.toLocal8Bit().constData(),
                                                      keyFile.toLocal8Bit().constData()))
    {}
    // Stopping joins the listener thread, whose handler captures this, before the members are
    // destroyed.
    ~WebFake() { stop(); }

    httplib::Server &routes() { return *server; }

    void start()
    {
        // Recorded before the answer is written, so a test sees every
        // request that its client has had an answer to.
        server->set_post_routing_handler([this](const httplib::Request &req, httplib::Response &) {
            SeenRequest seen{req.method, req.path, {}, req.body, req.headers};
            std::string query;
            // req.params is a multimap, so the pairs come out sorted by key: a request for
            // ?b=2&a=1 is logged with the query a=1&b=2.
            for (const auto &[k, v] : req.params)
                query += (query.empty() ? "" : "&") + k + "=" + v;
            seen.query = query;
            // The server thread writes the log and the test thread reads it through requests() and
            // count().
            std::lock_guard lock(mutex);
            log.push_back(std::move(seen));
        });
        // The system picks a free port; if the result is not positive, ASSERT_GT returns from
        // start() before any thread is made.
        port = server->bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        // listen_after_bind blocks on this thread until stop() is called.
        thread = std::thread([this] { server->listen_after_bind(); });
        // Waits for the accept loop, so a test may call stop() or send a request as soon as
        // start() returns.
        while (!server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void stop()
    {
        // Only a started fake has a joinable thread, so stop() before start(), or a second stop()
        // such as the destructor's, does nothing.
        if (thread.joinable()) {
            server->stop();
            thread.join();
        }
    }

    // Reads port 0 before start().
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

    std::vector<SeenRequest> requests()
    {
        std::lock_guard lock(mutex);
        return log;
    }
    // Compares the path alone; the query is kept apart and plays no part.
    int count(const std::string &path)
    {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const auto &r : log)
            n += r.path == path;
        return n;
    }

    int port = 0;

private:
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    std::mutex mutex;
    std::vector<SeenRequest> log;
};

// A certificate authority and one server certificate it signed for the
// given DNS names (and 127.0.0.1), made with the openssl tool.
struct TestPki {
    QTemporaryDir dir;
    QString caFile, certFile, keyFile;

    // Returns false at the first failing step; the three file names are set even then. The first
    // DNS name becomes the server certificate's common name.
    bool make(const QStringList &dnsNames)
    {
        if (!dir.isValid())
            return false;
        const QString d = dir.path();
        caFile = d + QStringLiteral("/ca.pem");
        certFile = d + QStringLiteral("/server.pem");
        keyFile = d + QStringLiteral("/server.key");
        QStringList alt;
        for (const QString &n : dnsNames)
            alt << QStringLiteral("DNS:") + n;
        alt << QStringLiteral("IP:127.0.0.1");
        QFile ext(d + QStringLiteral("/ext.cnf"));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        // For {"a.test"} the file holds subjectAltName=DNS:a.test,IP:127.0.0.1.
        ext.write("subjectAltName=" + alt.join(u',').toUtf8() + "\n");
        ext.close();
        // A P-256 key without a passphrase, so the server loads it without a prompt.
        const QStringList ec = {
            QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        // Three openssl runs chained by &&: a self-signed CA, then a server key with its signing
        // request, then the CA signing that request with the name extension; both certificates
        // last two days.
        return run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                   QStringList{QStringLiteral("-keyout"), d + QStringLiteral("/ca.key"),
                               QStringLiteral("-out"), caFile, QStringLiteral("-days"),
                               QStringLiteral("2"), QStringLiteral("-subj"),
                               QStringLiteral("/CN=Lumivane test CA")}) &&
               run(QStringList{QStringLiteral("req")} + ec +
                   QStringList{QStringLiteral("-keyout"), keyFile, QStringLiteral("-out"),
                               d + QStringLiteral("/server.csr"), QStringLiteral("-subj"),
                               QStringLiteral("/CN=") + dnsNames.value(0)}) &&
               run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                    d + QStringLiteral("/server.csr"), QStringLiteral("-CA"), caFile,
                    QStringLiteral("-CAkey"), d + QStringLiteral("/ca.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), certFile,
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                    ext.fileName()});
    }

private:
    // False if openssl cannot start, runs past 60 seconds, crashes or exits non-zero.
    static bool run(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("openssl"), args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }
};

} // namespace lv::test
