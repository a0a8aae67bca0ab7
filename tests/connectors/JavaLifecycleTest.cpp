// The end of a machine and starts that must fail cleanly: each runs in a
// child process of its own, since a process gets one machine at most.
#include <gtest/gtest.h>

#include "JavaRuntime.h"
#include "jni/JNIWrapper.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Run by JavaLifecycle.ChildProcesses below.
TEST(JavaLifecycleChild, DISABLED_WaitReturnsOnceTheLastThreadEnded)
{
    // The parent passes the file path through the environment. Run on its own, without the
    // variable, this test fails here.
    const QString file = qEnvironmentVariable("LV_JAVA_CHILD_FILE");
    ASSERT_FALSE(file.isEmpty());
    TJavaRuntime *runtime = TJavaRuntime::GetDefault();
    runtime->addToClasspath(QStringLiteral(LV_JAVA_FIXTURES));
    // The probe class is given the file path. The file must not exist yet, so the Wait that
    // follows is what holds until the file is written.
    runtime->CallMain("LvWaitProbe", {file});
    EXPECT_FALSE(QFile::exists(file)) << "the probe's thread finished too early to tell";
    runtime->Wait();
    EXPECT_TRUE(QFile::exists(file));
    // After Wait no machine is left running, and a class lookup throws EJavaException.
    EXPECT_EQ(lv::jni::runningVm(), nullptr);
    // Nothing runs any more: a lookup says so instead of crashing.
    EXPECT_THROW(TJavaClass("java.lang.String"), EJavaException);
}

TEST(JavaLifecycleChild, DISABLED_ModernMachineRefusesTheJdk11Block)
{
    // A modern runtime is found and built with true as its third argument. That makes IsJava11
    // true, and GetVM must then throw "Could not create JVM" and leave no machine behind.
    const auto found = lv::java::probeRuntime(Oracle18, false);
    ASSERT_TRUE(found);
    TJavaRuntime runtime(found->javaHome, found->runtimeLib, true);
    EXPECT_TRUE(runtime.IsJava11());
    try {
        runtime.GetVM();
        FAIL() << "a JDK 1.1 start block was accepted";
    } catch (const EJavaRuntimeCreation &e) {
        EXPECT_EQ(e.message(), "Could not create JVM");
    }
    EXPECT_EQ(lv::jni::runningVm(), nullptr);
}

TEST(JavaLifecycle, ChildProcesses)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each child reruns this same binary, filtered to one disabled test, with the flag that lets
    // disabled tests run. The parent requires both exit code 0 and gtest's line for exactly one
    // passed test, so a filter that matches nothing also fails.
    for (const char *test : {"DISABLED_WaitReturnsOnceTheLastThreadEnded",
                             "DISABLED_ModernMachineRefusesTheJdk11Block"}) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Both children get the same path. Only the first test reads it, and the folder is fresh
        // for this run.
        env.insert("LV_JAVA_CHILD_FILE", dir.filePath("written-late.txt"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_also_run_disabled_tests",
                     QStringLiteral("--gtest_filter=JavaLifecycleChild.") + test});
        // The parent waits up to 120000 ms, two minutes, for each child.
        ASSERT_TRUE(child.waitForFinished(120000)) << test;
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << test << "\n" << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
}

} // namespace
