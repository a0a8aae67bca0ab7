/*
 * Checks that pinLocalTimeZone sets TZ to the zone file only when TZ is unset, leaves local-time
 * conversion unchanged, and keeps a TZ that is already set; the caller's TZ is restored at the
 * end.
 */
#include "os/TimeZone.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(TimeZone, NamesTheZoneFileOnlyWhenTzIsUnset)
{
    if (access("/etc/localtime", R_OK) != 0)
        GTEST_SKIP() << "no /etc/localtime";
    const QByteArray saved = qgetenv("TZ");
    const bool wasSet = qEnvironmentVariableIsSet("TZ");
    qunsetenv("TZ");
    // The same local noon must map to one instant before and after pinning.
    const QDateTime noon(QDate(2020, 7, 1), QTime(12, 0));
    const qint64 before = noon.toMSecsSinceEpoch();
    lv::os::pinLocalTimeZone();
    EXPECT_EQ(qgetenv("TZ"), QByteArray(":/etc/localtime"));
    EXPECT_EQ(QDateTime(QDate(2020, 7, 1), QTime(12, 0)).toMSecsSinceEpoch(), before);

    qputenv("TZ", "UTC0");
    lv::os::pinLocalTimeZone();
    EXPECT_EQ(qgetenv("TZ"), QByteArray("UTC0"));

    if (wasSet)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
}

} // namespace
