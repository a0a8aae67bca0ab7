// The Java runtime of the process: finds an installed runtime, loads its
// virtual machine library, assembles the class path and the start options,
// and starts one Java virtual machine inside the process.
//
// Where a runtime is looked for (in this order, within each kind):
//   1. the settings "Java/RuntimeLib" and "Java/JavaHome" (lv::os::registry());
//   2. the environment variable JAVA_HOME;
//   3. Debian's default runtime /usr/lib/jvm/default-java;
//   4. the java command that update-alternatives chose (/etc/alternatives/java).
// A runtime's version comes from the "release" file of its home. The default
// search prefers Java 8 and later, then Java 7, then Java 6.
#pragma once

#include <jni.h>

#include <QString>
#include <QStringList>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace lv::os {
class SharedLibrary;
}

class TJavaVM;

class EJavaRuntimeError : public std::runtime_error {
public:
    explicit EJavaRuntimeError(const QString &message) : std::runtime_error(message.toStdString())
    {}
    QString message() const { return QString::fromStdString(what()); }
};
class EJavaRuntimeNotFound : public EJavaRuntimeError {
    using EJavaRuntimeError::EJavaRuntimeError;
};
class EJavaRuntimeCreation : public EJavaRuntimeError {
    using EJavaRuntimeError::EJavaRuntimeError;
};
class EClasspathException : public EJavaRuntimeError {
    using EJavaRuntimeError::EJavaRuntimeError;
};

// The kinds of runtime, by ordinal.
enum JvmType { SunJava1 = 0, SunJava2 = 1, MSJava = 2, Oracle16 = 3, Oracle17 = 4, Oracle18 = 5 };

using TExitProc = void(JNICALL *)(jint code);
using TAbortProc = void(JNICALL *)();
using TPrintf = jint(JNICALL *)(FILE *stream, const char *format, va_list args);

// The start block of a JDK 1.1 machine, field by field as such a machine reads it.
struct JDK1_1InitArgs {
    jint version = 0;
    char **properties = nullptr;
    jint checkSource = 0;
    jint nativeStackSize = 0;
    jint javaStackSize = 0;
    jint minHeapSize = 0;
    jint maxHeapSize = 0;
    jint verifyMode = 0;
    char *classpath = nullptr;
    TPrintf vfprintf = nullptr;
    TExitProc exit = nullptr;
    TAbortProc abort = nullptr;
    jint enableClassGC = 0;
    jint enableVerboseGC = 0;
    jint disableAsyncGC = 0;
    jint verbose = 0;
    jboolean debugging = 0;
    jint debugPort = 0;
};

// A list of absolute folder or archive paths; no entry twice. Entries are
// kept oldest first; the class path text reads them newest first.
class TClassPath {
public:
    // The process's default class path, built on first call and kept.
    static TClassPath *getDefault();
    // A second list for the boot path, built the same way on first call.
    static TClassPath *getBootPath();

    void AddPath(const QString &entry);
    // A ":"-separated list; empty pieces are dropped, and the pieces keep
    // their written order in the class path text, before all older entries.
    void AddPathList(const QString &list);
    QString FullPath() const;
    const QStringList &entries() const { return m_entries; }

    // Adds the entries of a default class path: the runtime's "classes" folder
    // and (up to Java 8) its lib/ext and lib archives, the archives of
    // JARS_DIR (else of the program's folder), CLASSPATH, the setting
    // "Java/ClassPath", the application class path, the base path and the
    // program's folder.
    void buildDefault();

private:
    QStringList m_entries;
};

namespace lv::java {

// One installed runtime as a probe found it.
struct RuntimeCandidate {
    QString javaHome;
    QString runtimeLib;
    int majorVersion = 0; // 0: unknown (no "release" file)
    bool hotspot = false;
};

// Fixed places of the Debian layout; tests point them at fake runtimes.
struct ProbeLocations {
    QString defaultJavaHome = QStringLiteral("/usr/lib/jvm/default-java");
    QString alternativesJava = QStringLiteral("/etc/alternatives/java");
};
ProbeLocations &probeLocations();

// The probe of one kind: the first runtime of that kind in the search order,
// or nothing. classicOnly keeps a "client" machine library as found.
std::optional<RuntimeCandidate> probeRuntime(JvmType kind, bool classicOnly);

// The major version of a runtime home ("1.8.0_66" gives 8, "17.0.2" 17);
// 0 when its "release" file is missing or unreadable.
int javaMajorVersion(const QString &javaHome);

// A size option's value: "64m", "512k", "1024"; 0 when not a whole number.
std::int64_t parseSize(const QString &text);

// The program's own folder (where the build puts the helper classes).
QString programFolder();

// Hands the JNI layer (platform/jni) the way to start the default runtime's
// machine, so that its first environment request starts one as before. Every
// runtime installs it when made, and so does the JDBC bridge before its first
// class lookup; installing it twice does no harm.
void installMachineStarter();

} // namespace lv::java

class TJavaRuntime {
public:
    explicit TJavaRuntime(JvmType option);
    TJavaRuntime(const QString &jHome, const QString &RunTime, bool Is11);
    ~TJavaRuntime();
    TJavaRuntime(const TJavaRuntime &) = delete;
    TJavaRuntime &operator=(const TJavaRuntime &) = delete;

    static TJavaRuntime *GetDefault();
    // The default runtime when one exists, without constructing it.
    static TJavaRuntime *defaultRuntime();
    static void SetJava11(bool Java11);
    static void SetMSJava(bool MSJava);
    static void SetClassicVM(bool B);
    static void setNeedTools(bool B);
    static void setAppClassPath(const QString &path);
    static void setBasePath(const QString &path);

    TJavaVM *GetVM();
    void CallMain(const QString &ClassName, const QStringList &args);
    void Wait();
    void CallExit(int val);
    void addProperty(const QString &S);
    void addToClasspath(const QString &filename);
    void processCommandLine(const QStringList &Options);
    void processCommandLineOption(const QString &S);
    QString sanityCheck(const QString &classname, const QString &filename);
    QString sanityCheckSource(const QString &filename);

    QString Classpath() const;
    void setClasspath(const QString &list);
    // The options of a JNI 1.2 start, in the order they are handed over.
    QStringList BuildVMOptions() const;

    bool IsJava11() const { return FJava11; }
    bool Hotspot() const { return FHotspot; }
    bool IsMS() const { return FMS; }
    QString JavaHome() const { return FJavaHome; }
    QString RuntimeLib() const { return FRuntimeLib; }
    int JavaVersion() const { return FJavaVersion; }
    const QStringList &Properties() const { return FProperties; }

    void setNativeStackSize(std::int64_t size);
    void setJavaStackSize(std::int64_t size);
    void setMinHeapSize(std::int64_t size);
    void setMaxHeapSize(std::int64_t size);
    std::int64_t NativeStackSize() const { return FNativeStackSize; }
    std::int64_t JavaStackSize() const { return FJavaStackSize; }
    std::int64_t MinHeapSize() const { return FMinHeapSize; }
    std::int64_t MaxHeapSize() const { return FMaxHeapSize; }
    void setVerifyMode(int mode) { FVerifyMode = mode; }
    int VerifyMode() const { return FVerifyMode; }
    void setCheckSource(int value) { FCheckSource = value; }
    void setDebugPort(int port) { FDebugPort = port; }
    void setDebugging(bool) {}
    void setEnableClassGC(bool on);
    void setVerboseGC(bool on) { FVerboseGC = on ? 1 : 0; }
    void setDisableAsyncGC(bool on) { FDisableAsyncGC = on ? 1 : 0; }
    void setVerbose(bool on) { FVerbose = on ? 1 : 0; }
    bool Verbose() const { return FVerbose != 0; }
    bool VerboseGC() const { return FVerboseGC != 0; }
    bool DisableAsyncGC() const { return FDisableAsyncGC != 0; }
    void setAbortProc(TAbortProc proc) { FAbortProc = proc; }
    void setExitProc(TExitProc proc) { FExitProc = proc; }
    void setPrintf(TPrintf proc) { FPrintf = proc; }

private:
    void finishCreate();
    void LoadRuntimeLibrary();
    TClassPath *classPath() const;

    bool FJava11 = false;
    bool FHotspot = false;
    bool FMS = false;
    QString FJavaHome;
    QString FRuntimeLib;
    int FJavaVersion = 0;
    std::unique_ptr<TJavaVM> FJavaVM;
    lv::os::SharedLibrary *FLibrary = nullptr; // the loaded runtime library
    JDK1_1InitArgs vmargs;
    JavaVMInitArgs vmargs2{};
    TClassPath *FClasspath = nullptr;
    QStringList FProperties;
    TExitProc FExitProc = nullptr;
    TAbortProc FAbortProc = nullptr;
    TPrintf FPrintf = nullptr;
    int FDebugPort = 0;
    int FVerbose = 0;
    int FDisableAsyncGC = 0;
    int FVerboseGC = 0;
    int FEnableClassGC = 0;
    // Class collection is only switched off when someone asked for it.
    bool FClassGCOff = false;
    int FVerifyMode = 0;
    int FCheckSource = 0;
    std::int64_t FMinHeapSize = 0;
    std::int64_t FMaxHeapSize = 0;
    std::int64_t FJavaStackSize = 0;
    std::int64_t FNativeStackSize = 0;
};
