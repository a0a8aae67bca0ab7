// Shared helpers for the test suites.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace lv::test {

// Creates the application object the suite needs: a QApplication when the
// executable links Qt Widgets, a QCoreApplication otherwise.
std::unique_ptr<QCoreApplication> makeApplication(int &argc, char **argv);

// Widget suites register how to make their QApplication (common/widgets).
void registerWidgetApplicationFactory(QCoreApplication *(*factory)(int &, char **));

// Reads a value that scripts/services.sh published for the running test
// services (for example "PG_PORT"). Returns nothing when the service is not
// running.
std::optional<QString> serviceValue(const char *name);

// The rows of `sql` as the server's own command-line client prints them (a
// line a row, tab-separated, no titles), from the PostgreSQL test service
// with `postgres`, else the MariaDB one. Empty, with the client's error on
// standard error, when the client fails.
QStringList serverClientRows(bool postgres, const QString &sql);

// unixODBC reads ODBCSYSINI once per process and keeps that folder, so every
// test of a process shares one: the test main copies the run's driver and data
// source files (scripts/services/odbc.sh) into it and points ODBCSYSINI and
// ODBCINI at it before the first test. A test that needs drivers or data
// sources of its own writes them there with writeOdbcSystemFile(); the test
// main puts the run's files back after each test.
QString odbcSystemFolder();
// Replaces "odbcinst.ini" or "odbc.ini" of the shared folder for this test.
void writeOdbcSystemFile(const QString &name, const QByteArray &text);
// For the test main: sets the shared folder up, and restores its files.
void useOdbcSystemFolder();
void restoreOdbcSystemFiles();

// True when a missing service must fail a test instead of skipping it.
bool servicesRequired();

// Path of a file under tests/fixtures.
QString fixturePath(const QString &relative);

// Runs `work` in a child process whose files cannot grow beyond `maxFileSize`
// bytes (as on a full disk: a write past it fails with EFBIG) and returns what
// `work` returned, or the text of the exception it threw, prefixed "thrown: ".
// The child does file work only; nothing it changes reaches this process.
QString runWithFileSizeLimit(qint64 maxFileSize, const std::function<QString()> &work);

// Runs `work` in a child process in which the existing folder `folder` is an
// empty file system of `bytes` bytes (a tmpfs in a mount namespace of the
// child's own), so writes into it meet a full disk (ENOSPC); the folder is
// untouched for this process. Returns as runWithFileSizeLimit does, or a text
// starting with FullDiskUnavailable when the system allows no such mount.
inline constexpr QLatin1StringView FullDiskUnavailable{"no full disk here: "};
QString runOnFullDisk(const QString &folder, qint64 bytes, const std::function<QString()> &work);

} // namespace lv::test

// Skips the test when the service is not running, or fails it under CI.
#define LV_REQUIRE_SERVICE(name)                                                                   \
    do {                                                                                           \
        if (!::lv::test::serviceValue(name)) {                                                     \
            if (::lv::test::servicesRequired())                                                    \
                FAIL() << "test service value " << name << " is missing (scripts/services.sh)";    \
            else                                                                                   \
                GTEST_SKIP() << "test service value " << name << " is missing";                    \
        }                                                                                          \
    } while (0)
