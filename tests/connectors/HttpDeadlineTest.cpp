// Web requests end: against a server that accepts and never answers, one
// that trickles its answer, and one that sends steadily but never finishes.
#include "MuteListener.h"
#include "WebFake.h"
#include "http/HttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using lv::test::secondsTaken;

// Sends `chunk` bytes every `pause` until the client goes or 60 s pass.
void streamSlowly(lv::test::WebFake &fake, size_t chunk, std::chrono::milliseconds pause)
{
    fake.routes().Get("/slow", [chunk, pause](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider(
            "text/plain", [chunk, pause](size_t, httplib::DataSink &sink) {
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                const std::string bytes(chunk, 'x');
                while (std::chrono::steady_clock::now() < end && sink.is_writable()) {
                    if (!sink.write(bytes.data(), bytes.size()))
                        return false;
                    std::this_thread::sleep_for(pause);
                }
                sink.done();
                return true;
            });
    });
}

TEST(HttpDeadlines, SilentTricklingAndEndlessAnswersFail)
{
    lv::test::MuteListener mute;
    ASSERT_GT(mute.port(), 0);
    lv::test::WebFake trickle, endless;
    streamSlowly(trickle, 1, std::chrono::milliseconds(300));   // ~3 bytes a second
    streamSlowly(endless, 256, std::chrono::milliseconds(100)); // steady, never done
    trickle.start();
    endless.start();

    const QString addresses[] = {QString("http://127.0.0.1:%1/").arg(mute.port()),
                                 trickle.base() + "/slow", endless.base() + "/slow"};
    for (const QString &address : addresses) {
        lv::http::HttpClient client;
        client.setTimeouts(2, 2, 4);
        QString error;
        const double seconds = secondsTaken([&] {
            try {
                client.send("GET", address, {});
            } catch (const lv::http::HttpError &e) {
                error = e.text();
            }
        });
        EXPECT_TRUE(error.contains("127.0.0.1")) << address.toStdString();
        EXPECT_TRUE(error.contains("time", Qt::CaseInsensitive) ||
                    error.contains("too slow", Qt::CaseInsensitive))
            << error.toStdString();
        EXPECT_LT(seconds, 20.0) << address.toStdString();
    }
}

// With a connection's time-out the whole request ends within it, even when
// the answer flows steadily and never ends; and requests made under one
// Deadline share it.
TEST(HttpDeadlines, TheTimeOutBoundsTheWholeRequestAndADeadlineSeveral)
{
    lv::test::MuteListener mute;
    ASSERT_GT(mute.port(), 0);
    lv::test::WebFake endless, slow;
    streamSlowly(endless, 4096, std::chrono::milliseconds(10)); // ~400 KB a second, never done
    slow.routes().Get("/late", [](const httplib::Request &, httplib::Response &res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        res.set_content("late", "text/plain");
    });
    endless.start();
    slow.start();
    const int timeOut = 2;

    for (const QString &address :
         {QString("http://127.0.0.1:%1/").arg(mute.port()), endless.base() + "/slow"}) {
        lv::http::HttpClient client;
        client.setTimeOut(timeOut);
        QString error;
        const double seconds = secondsTaken([&] {
            try {
                client.send("GET", address, {});
            } catch (const lv::http::HttpError &e) {
                error = e.text();
            }
        });
        EXPECT_TRUE(error.contains("time", Qt::CaseInsensitive)) << error.toStdString();
        EXPECT_LT(seconds, timeOut + 1.0) << address.toStdString();
    }

    // Each of two late answers fits the time-out alone, not both together.
    lv::http::HttpClient client;
    client.setTimeOut(timeOut);
    EXPECT_EQ(client.send("GET", slow.base() + "/late", {}).body, "late");
    EXPECT_EQ(client.send("GET", slow.base() + "/late", {}).body, "late");
    {
        const lv::http::HttpClient::Deadline deadline(client);
        QString error;
        const double seconds = secondsTaken([&] {
            try {
                client.send("GET", slow.base() + "/late", {});
                client.send("GET", slow.base() + "/late", {});
                ADD_FAILURE() << "both answers came within one time-out";
            } catch (const lv::http::HttpError &e) {
                error = e.text();
            }
        });
        EXPECT_TRUE(error.contains("time", Qt::CaseInsensitive)) << error.toStdString();
        EXPECT_LT(seconds, timeOut + 1.0);
        // Past the deadline a request fails at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        try {
            client.send("GET", slow.base() + "/late", {});
            ADD_FAILURE() << "a request went out past the deadline";
        } catch (const lv::http::HttpError &e) {
            EXPECT_EQ(e.text(), "The request to 127.0.0.1 failed: the time-out of 2 seconds has "
                                "passed");
        }
    }
    // The deadline ends with its scope.
    EXPECT_EQ(client.send("GET", slow.base() + "/late", {}).body, "late");
}

// An answer up to the cap is read whole; one byte more is refused with a
// message that says why, whether its length is announced or not.
TEST(HttpAnswerCap, AnswerBeyondTheCapIsRefused)
{
    constexpr qsizetype cap = 64 * 1024;
    lv::test::WebFake fake;
    fake.routes().Get("/sized/(\\d+)", [](const httplib::Request &req, httplib::Response &res) {
        res.set_content(std::string(std::stoul(req.matches[1]), 'x'), "text/plain");
    });
    fake.routes().Get("/chunked", [](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink &sink) {
            const std::string block(4096, 'y');
            for (int i = 0; i < 17; ++i)
                if (!sink.write(block.data(), block.size()))
                    return false;
            sink.done();
            return true;
        });
    });
    fake.start();
    lv::http::HttpClient client;
    client.setMaxAnswerBytes(cap);
    EXPECT_EQ(
        client.send("GET", fake.base() + QStringLiteral("/sized/%1").arg(cap), {}).body.size(),
        cap);
    for (const QString &path :
         {QStringLiteral("/sized/%1").arg(cap + 1), QStringLiteral("/chunked")}) {
        SCOPED_TRACE(path.toStdString());
        try {
            client.send("GET", fake.base() + path, {});
            ADD_FAILURE() << "no error";
        } catch (const lv::http::HttpError &e) {
            EXPECT_EQ(e.text(), QStringLiteral("The request to 127.0.0.1 failed: the answer is too "
                                               "large (more than 64 KiB)"));
            EXPECT_EQ(e.status(), 0);
        }
    }
    // The same client goes on with answers that fit.
    EXPECT_EQ(client.send("GET", fake.base() + QStringLiteral("/sized/10"), {}).body, "xxxxxxxxxx");
}

} // namespace
