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

} // namespace
