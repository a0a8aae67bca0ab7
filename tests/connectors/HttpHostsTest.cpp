#include <gtest/gtest.h>

#include "http/HttpClient.h"

TEST(HttpHosts, OnlyThisMachineCountsAsLoopback)
{
    const struct {
        const char *host;
        bool loopback;
    } cases[] = {
        {"localhost", true},
        {"LocalHost", true},
        {"127.0.0.1", true},
        {"127.255.3.4", true},
        {"::1", true},
        {"[::1]", true},
        {"::ffff:127.0.0.1", true},
        {"128.0.0.1", false},
        {"10.0.0.1", false},
        {"::2", false},
        {"::ffff:10.1.2.3", false},
        {"localhost.evil.org", false},
        {"127.0.0.1.evil.org", false},
        {"", false},
        {"0.0.0.0", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lv::http::isLoopbackHost(QString::fromLatin1(c.host)), c.loopback) << c.host;
}
