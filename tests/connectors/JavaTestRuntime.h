// The one Java virtual machine of a connector test process: found the way
// the program finds it, with the build's helper class, the test classes and
// the Debian JDBC drivers on its class path, and its output collected.
#pragma once

#include "JavaRuntime.h"
#include "jni/JNIWrapper.h"

#include <QFile>
#include <QString>

#include <cstdarg>
#include <cstdio>

namespace lv::test {

inline const char *const kDriverJars[] = {"/usr/share/java/postgresql.jar",
                                          "/usr/share/java/mariadb-java-client.jar",
                                          "/usr/share/java/sqlite-jdbc.jar"};

// What the machine printed through the vfprintf hook.
inline QString &machineOutput()
{
    static QString output;
    return output;
}

inline jint JNICALL collectOutput(FILE *, const char *format, va_list args)
{
    char text[4096];
    const int length = std::vsnprintf(text, sizeof text, format, args);
    machineOutput() += QString::fromLocal8Bit(text);
    return length;
}

inline TJavaRuntime *startedRuntime()
{
    TJavaRuntime *runtime = TJavaRuntime::GetDefault();
    if (!lv::jni::runningVm()) {
        runtime->setPrintf(collectOutput);
        // The machine names its collector at start; the hook receives it.
        runtime->processCommandLineOption("-verbosegc");
        runtime->addToClasspath(QStringLiteral(LUMIVANE_BIN_DIR));
        runtime->addToClasspath(QStringLiteral(LV_JAVA_FIXTURES));
        for (const char *jar : kDriverJars)
            if (QFile::exists(jar))
                runtime->addToClasspath(jar);
        runtime->GetVM();
    }
    return runtime;
}

} // namespace lv::test
