// One main for every suite. Widget tests need a QApplication; it runs on the
// offscreen platform unless the caller chose another.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <map>
#include <memory>
#include <string>

#include <cstdlib>
#include <unistd.h>

#include "TestSupport.h"

namespace {

std::map<std::string, std::string> environmentNow()
{
    std::map<std::string, std::string> env;
    for (char **p = environ; p && *p; ++p) {
        const std::string entry(*p);
        const auto eq = entry.find('=');
        if (eq != std::string::npos)
            env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return env;
}

// Puts the environment back as it was before each test, so a test that sets
// a variable (an ODBC configuration, a settings folder) leaves nothing behind
// for the next one, whether the suite runs whole or one test at a time; the
// shared ODBC files go back to the run's too.
class EnvironmentRestorer : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override { m_saved = environmentNow(); }
    void OnTestEnd(const ::testing::TestInfo &) override
    {
        lv::test::restoreOdbcSystemFiles();
        for (const auto &[name, value] : environmentNow())
            if (!m_saved.count(name))
                ::unsetenv(name.c_str());
        for (const auto &[name, value] : m_saved) {
            const char *now = std::getenv(name.c_str());
            if (!now || value != now)
                ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    std::map<std::string, std::string> m_saved;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // Before the first test, so the environment restorer keeps it.
    lv::test::useOdbcSystemFolder();
    ::testing::UnitTest::GetInstance()->listeners().Append(new EnvironmentRestorer);
    std::unique_ptr<QCoreApplication> app = lv::test::makeApplication(argc, argv);
    return RUN_ALL_TESTS();
}
