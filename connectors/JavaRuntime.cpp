/*
 * Finds, loads and starts the process's one Java virtual machine and builds the class path it is
 * given. Probing looks at the settings, JAVA_HOME, a default home and the alternatives link, in
 * that order, and takes the first home whose release version fits the wanted kind; GetDefault
 * tries up to three kinds. A constructed runtime registers itself in a process-wide pointer and
 * shares the default TClassPath. GetVM loads the library once per path, resolves its three entry
 * points and starts the machine with either the older property block or the option list. Options
 * therefore have to be set before GetVM.
 */
#include "JavaRuntime.h"

#include "jni/JNIWrapper.h"
#include "os/Registry.h"
#include "os/SharedLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <map>
#include <mutex>

#include <limits>

namespace {

// Process-wide state; everything runs on the GUI thread.
TJavaRuntime *g_default = nullptr;
// Set by SetJava11, SetMSJava, SetClassicVM and setNeedTools. They are read when a runtime is
// chosen or its class path is built, so they count only if set before GetDefault or Classpath.
bool g_preferJava11 = false;
bool g_preferMS = false;
bool g_classicOnly = false;
bool g_needTools = false;
// Both are appended by buildDefault; setBasePath also adds its list to a default path that already
// exists.
QString g_appClassPath;
QString g_basePath;
// Nothing in the program sets a boot class path prefix.
const QString g_bootClassPathPrefix;
// Built on first request and never freed; every runtime shares the default one.
TClassPath *g_defaultPath = nullptr;
TClassPath *g_bootPath = nullptr;

QString notFoundText(JvmType kind)
{
    switch (kind) {
    case SunJava1:
        return QStringLiteral("Java 1.1 runtime not found");
    case SunJava2:
        return QStringLiteral("Java 2 runtime not found");
    case MSJava:
        return QStringLiteral("MS Java runtime not found");
    case Oracle16:
        return QStringLiteral("Java 16 runtime not found");
    case Oracle17:
        return QStringLiteral("Java 17 runtime not found");
    case Oracle18:
        return QStringLiteral("Java 18 runtime not found");
    }
    // Reached only for a value outside the listed kinds.
    return QStringLiteral("Java runtime not found");
}

// Matches the major version read from the release file to a kind. For example, "1.8.0_66" gives 8,
// which fits only Oracle18, and "17.0.2" gives 17, which fits Oracle18 too. MSJava never fits.
bool versionFitsKind(int major, JvmType kind)
{
    switch (kind) {
    case SunJava1:
        return major == 1;
    case SunJava2:
        return major == 2 || major == 3;
    case Oracle16:
        return major >= 4 && major <= 6;
    case Oracle17:
        return major == 7;
    case Oracle18:
        // A home without a "release" file has the modern layout we found
        // its library in; take it as current.
        return major == 0 || major >= 8;
    case MSJava:
        return false;
    }
    return false;
}

bool isFile(const QString &path)
{
    // An empty path is rejected before the file system is touched.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// The machine library below a runtime home: the JDK 9+ layout first, then the
// per-architecture layout of Java 8 and older (also below a "jre" folder).
QString libraryOfHome(const QString &home)
{
    if (home.isEmpty())
        return QString();
    const QDir dir(home);
    // At each layout the "server" library wins over "client". Architecture folders are tried in
    // name order, so the same home always gives the same library.
    for (const char *flavour : {"server", "client"}) {
        QString lib = dir.filePath(QStringLiteral("lib/%1/libjvm.so").arg(QLatin1String(flavour)));
        if (isFile(lib))
            return lib;
    }
    // For example, <home>/jre/lib/amd64/server/libjvm.so is found by the second base.
    for (const QString &base : {QStringLiteral("lib"), QStringLiteral("jre/lib")}) {
        const QDir libDir(dir.filePath(base));
        const QStringList arches = libDir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const char *flavour : {"server", "client"}) {
            for (const QString &arch : arches) {
                QString lib = libDir.filePath(
                    arch + QStringLiteral("/%1/libjvm.so").arg(QLatin1String(flavour)));
                if (isFile(lib))
                    return lib;
            }
        }
    }
    return QString();
}

// The home above a machine library: <home>/lib/server/libjvm.so or
// <home>/lib/<arch>/server/libjvm.so.
QString homeOfLibrary(const QString &lib)
{
    // For /j/lib/server/libjvm.so the walk goes server, then lib; since that is named "lib" there
    // is one step more, to /j. For /j/jre/lib/amd64/server/libjvm.so it goes server, amd64, lib,
    // and ends at /j/jre.
    QDir dir = QFileInfo(lib).absoluteDir(); // server or client
    dir.cdUp();                              // lib or <arch>
    if (dir.dirName() != QLatin1String("lib"))
        dir.cdUp();
    dir.cdUp();
    return dir.absolutePath();
}

// A "client" machine library gives way to the "server" (hotspot) one beside
// it, unless only the classic machine is wanted.
void preferHotspot(lv::java::RuntimeCandidate &c, bool classicOnly)
{
    const QFileInfo info(c.runtimeLib);
    // A swap happens only from a "client" folder to an existing "server" sibling. For example,
    // …/amd64/client/libjvm.so becomes …/amd64/server/libjvm.so, and only then is hotspot set.
    if (classicOnly || info.dir().dirName() != QLatin1String("client"))
        return;
    QDir up = info.dir();
    up.cdUp();
    const QString hotspot = up.filePath(QStringLiteral("server/libjvm.so"));
    if (isFile(hotspot)) {
        c.runtimeLib = hotspot;
        c.hotspot = true;
    }
}

std::optional<lv::java::RuntimeCandidate> fromHome(const QString &home)
{
    if (home.isEmpty() || !QFileInfo(home).isDir())
        return std::nullopt;
    lv::java::RuntimeCandidate c;
    // The canonical path resolves links, so the library and the release file are looked up in the
    // real home.
    c.javaHome = QFileInfo(home).canonicalFilePath();
    c.runtimeLib = libraryOfHome(c.javaHome);
    if (c.runtimeLib.isEmpty())
        return std::nullopt;
    return c;
}

// The settings read the way the Windows registry values of a runtime are:
// "RuntimeLib" names the library (from "JavaHome" when empty), "JavaHome" the
// home (three folders above the library when absent).
std::optional<lv::java::RuntimeCandidate> fromSettings()
{
    auto settings = lv::os::registry();
    // The keys are read inside the "Java" group. A candidate comes only when at least one of the
    // two keys exists.
    settings->beginGroup(QStringLiteral("Java"));
    const bool hasLib = settings->contains(QStringLiteral("RuntimeLib"));
    const bool hasHome = settings->contains(QStringLiteral("JavaHome"));
    if (!hasLib && !hasHome)
        return std::nullopt;
    const QString home = settings->value(QStringLiteral("JavaHome")).toString();
    lv::java::RuntimeCandidate c;
    c.runtimeLib = settings->value(QStringLiteral("RuntimeLib")).toString();
    if (c.runtimeLib.isEmpty())
        c.runtimeLib = libraryOfHome(home);
    // A named library that does not exist drops this candidate; it does not fall back to the home.
    if (!isFile(c.runtimeLib))
        return std::nullopt;
    c.runtimeLib = QFileInfo(c.runtimeLib).absoluteFilePath();
    // An empty home counts as absent, so the home is derived from the library. For example,
    // /j/lib/server/libjvm.so gives /j.
    c.javaHome = hasHome && !home.isEmpty() ? home : homeOfLibrary(c.runtimeLib);
    return c;
}

std::optional<lv::java::RuntimeCandidate> fromAlternatives(const QString &link)
{
    // Resolves every link down to the real java binary; the path is empty when the link or its
    // target is missing. For example, a link pointing at /usr/lib/jvm/x/bin/java gives home
    // /usr/lib/jvm/x.
    const QString java = QFileInfo(link).canonicalFilePath(); // <home>/bin/java
    if (java.isEmpty())
        return std::nullopt;
    QDir home = QFileInfo(java).absoluteDir();
    home.cdUp();
    return fromHome(home.absolutePath());
}

QString expandPath(const QString &path)
{
    // A relative path resolves against the current folder at call time, and sanityCheck can change
    // that folder.
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// Every entry matching the mask, folders too, by name.
QStringList listed(const QString &folder, const QString &mask, QDir::Filters filters)
{
    // Matches are sorted by name, and the filters decide whether folders are listed too.
    return QDir(folder).entryList({mask}, filters, QDir::Name);
}

} // namespace

namespace lv::java {

ProbeLocations &probeLocations()
{
    // Made on first call and returned by non-const reference, so callers can change the locations
    // before any probe reads them.
    static ProbeLocations locations;
    return locations;
}

int javaMajorVersion(const QString &javaHome)
{
    QFile release(QDir(javaHome).filePath(QStringLiteral("release")));
    // The release file of a "jre" folder inside an older JDK sits one level up, in the JDK's own
    // folder.
    if (!release.exists() && QDir(javaHome).dirName() == QLatin1String("jre"))
        release.setFileName(QDir(javaHome).filePath(QStringLiteral("../release")));
    if (!release.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    // Allows an optional quote and an optional minor part: "JAVA_VERSION=\"11\"" gives 11, and a
    // version starting "1.8" gives 8.
    static const QRegularExpression versionLine(
        QStringLiteral("^JAVA_VERSION=\"?(\\d+)(?:\\.(\\d+))?"));
    while (!release.atEnd()) {
        const QString line = QString::fromUtf8(release.readLine()).trimmed();
        const QRegularExpressionMatch m = versionLine.match(line);
        if (!m.hasMatch())
            continue;
        const int first = m.captured(1).toInt();
        // "1.8.0_66" is Java 8; "17.0.2" is Java 17.
        return first == 1 && !m.captured(2).isEmpty() ? m.captured(2).toInt() : first;
    }
    // A missing, unreadable or version-less release file gives 0, which only Oracle18 accepts.
    return 0;
}

std::optional<RuntimeCandidate> probeRuntime(JvmType kind, bool classicOnly)
{
    if (kind == MSJava)
        return std::nullopt; // the Microsoft machine exists only on Windows
    // Every source is probed up front. The first candidate whose version fits wins, so a later
    // source is used when an earlier one has the wrong version.
    std::vector<std::optional<RuntimeCandidate>> found;
    found.push_back(fromSettings());
    found.push_back(fromHome(qEnvironmentVariable("JAVA_HOME")));
    found.push_back(fromHome(probeLocations().defaultJavaHome));
    found.push_back(fromAlternatives(probeLocations().alternativesJava));
    for (auto &c : found) {
        if (!c)
            continue;
        c->majorVersion = javaMajorVersion(c->javaHome);
        if (!versionFitsKind(c->majorVersion, kind))
            continue;
        preferHotspot(*c, classicOnly);
        return c;
    }
    return std::nullopt;
}

// Only lowercase "k" and "m" suffixes count, which is why processCommandLineOption passes
// lowercased text. "64m" gives 67108864, "512" gives 512, and "1g" or "abc" give 0.
std::int64_t parseSize(const QString &text)
{
    QString digits = text;
    std::int64_t factor = 1;
    if (digits.endsWith(QLatin1Char('k'))) {
        factor = 1024;
        digits.chop(1);
    } else if (digits.endsWith(QLatin1Char('m'))) {
        factor = 1048576;
        digits.chop(1);
    }
    bool ok = false;
    const qlonglong value = digits.toLongLong(&ok);
    // Checks the range before multiplying, so a value that would overflow gives 0 instead.
    if (!ok || value > std::numeric_limits<std::int64_t>::max() / factor ||
        value < std::numeric_limits<std::int64_t>::min() / factor)
        return 0;
    return value * factor;
}

QString programFolder()
{
    // Without an application object, the folder comes from the link /proc/self/exe, which is
    // available only on Linux.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

void installMachineStarter()
{
    // The starter goes through GetDefault, so the first lookup that needs a machine also chooses
    // the runtime when none exists yet.
    lv::jni::setMachineStarter([] { TJavaRuntime::GetDefault()->GetVM(); });
}

} // namespace lv::java

// ---------------------------------------------------------------------------
// TClassPath

TClassPath *TClassPath::getDefault()
{
    // Built once. buildDefault reads the default runtime's home, so a path built before any
    // runtime exists holds none of a runtime's own archives.
    if (!g_defaultPath) {
        g_defaultPath = new TClassPath;
        g_defaultPath->buildDefault();
    }
    return g_defaultPath;
}

TClassPath *TClassPath::getBootPath()
{
    // A separate object, built the same way as the default path.
    if (!g_bootPath) {
        g_bootPath = new TClassPath;
        g_bootPath->buildDefault();
    }
    return g_bootPath;
}

void TClassPath::buildDefault()
{
    // Since AddPath moves a repeat to the end and FullPath reverses the order, the entries added
    // last come first. The program folder, added last, leads the final path.
    const TJavaRuntime *runtime = TJavaRuntime::defaultRuntime();
    const QString home = runtime ? runtime->JavaHome() : QString();
    if (!home.isEmpty()) {
        const QDir homeDir(home);
        if (QFileInfo(homeDir.filePath(QStringLiteral("classes"))).isDir())
            AddPath(homeDir.filePath(QStringLiteral("classes")));
        // Archives in lib/ext and lib belong on the class path only up to
        // Java 8; later runtimes keep their classes in modules.
        const int version = runtime->JavaVersion();
        // A home without a release file reports version 0, so its lib archives are scanned too.
        if (version <= 8) {
            for (const QString &sub : {QStringLiteral("lib/ext/"), QStringLiteral("lib/")}) {
                const QString folder = homeDir.filePath(sub);
                for (const QString &mask : {QStringLiteral("*.jar"), QStringLiteral("*.zip")})
                    for (const QString &name :
                         listed(folder, mask, QDir::AllEntries | QDir::NoDotAndDotDot))
                        AddPath(folder + QLatin1Char('/') + name);
            }
        }
    }
    // Archives are taken from JARS_DIR, or from the program's own folder: never
    // from whatever folder the program was started in, where any archive
    // lying about would be run.
    QString jars = qEnvironmentVariable("JARS_DIR");
    if (jars.isEmpty())
        jars = lv::java::programFolder();
    for (const QString &name : listed(jars, QStringLiteral("*.jar"), QDir::Files))
        AddPath(QDir(jars).filePath(name));
    // CLASSPATH comes next, then the "Java/ClassPath" setting, each in its own order.
    AddPathList(qEnvironmentVariable("CLASSPATH"));
    // The same for users who start the program from a desktop launcher,
    // where no environment can be set.
    AddPathList(lv::os::registry()->value(QStringLiteral("Java/ClassPath")).toString());
    AddPathList(g_appClassPath);
    AddPathList(g_basePath);
    AddPath(lv::java::programFolder());
}

void TClassPath::AddPath(const QString &entry)
{
    // Normalises the entry and moves a repeat to the end instead of duplicating it. Adding a, b, a
    // leaves [b, a], so FullPath gives "a:b".
    const QString path = expandPath(entry);
    m_entries.removeAll(path);
    m_entries.append(path);
}

void TClassPath::AddPathList(const QString &list)
{
    // Pieces are added in reverse, so after FullPath reverses them they come out in the list's own
    // order, ahead of older entries. "x:y" appends y then x, which gives "x:y:…". Empty pieces are
    // skipped.
    const QStringList pieces = list.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (auto it = pieces.crbegin(); it != pieces.crend(); ++it)
        AddPath(*it);
}

QString TClassPath::FullPath() const
{
    QStringList newestFirst(m_entries.crbegin(), m_entries.crend());
    return newestFirst.join(QLatin1Char(':'));
}

// ---------------------------------------------------------------------------
// TJavaRuntime: class-level operations

TJavaRuntime *TJavaRuntime::defaultRuntime()
{
    // Creates nothing and may return null.
    return g_default;
}

TJavaRuntime *TJavaRuntime::GetDefault()
{
    if (g_default)
        return g_default;
    // The default order is Oracle18, Oracle17, Oracle16. preferMS makes it MSJava, SunJava2,
    // SunJava1. preferJava11 then moves the first kind to second, so the default becomes SunJava1,
    // Oracle18, Oracle16.
    JvmType kinds[3] = {Oracle18, Oracle17, Oracle16};
    if (g_preferMS) {
        kinds[0] = MSJava;
        kinds[1] = SunJava2;
        kinds[2] = SunJava1;
    }
    if (g_preferJava11) {
        kinds[1] = kinds[0];
        kinds[0] = SunJava1;
    }
    // Only a not-found error moves on to the next kind, and the third attempt's error reaches the
    // caller. The new runtime is kept through g_default.
    try {
        return new TJavaRuntime(kinds[0]);
    } catch (const EJavaRuntimeNotFound &) {
    }
    try {
        return new TJavaRuntime(kinds[1]);
    } catch (const EJavaRuntimeNotFound &) {
    }
    return new TJavaRuntime(kinds[2]);
}

void TJavaRuntime::SetJava11(bool Java11)
{
    g_preferJava11 = Java11;
}

void TJavaRuntime::SetMSJava(bool MSJava)
{
    g_preferMS = MSJava;
}

void TJavaRuntime::SetClassicVM(bool B)
{
    g_classicOnly = B;
}

void TJavaRuntime::setNeedTools(bool)
{
    g_needTools = true;
}

void TJavaRuntime::setAppClassPath(const QString &path)
{
    g_appClassPath = path;
}

void TJavaRuntime::setBasePath(const QString &path)
{
    // cleanPath drops a trailing "/", which is restored so the folder is the path itself.
    // "/a/lib/" keeps "/a/lib/", while "/a/x.jar" gives folder "/a/".
    QString expanded = expandPath(path);
    if (path.endsWith(QLatin1Char('/')) && !expanded.endsWith(QLatin1Char('/')))
        expanded += QLatin1Char('/');
    const QString folder = expanded.left(expanded.lastIndexOf(QLatin1Char('/')) + 1);
    QString text = expanded;
    // The path comes first, followed by the archives in the folder, then in its lib/ and libs/
    // subfolders, each joined with ":".
    for (const QString &sub : {QString(), QStringLiteral("lib/"), QStringLiteral("libs/")})
        for (const QString &mask : {QStringLiteral("*.zip"), QStringLiteral("*.jar")})
            for (const QString &name :
                 listed(folder + sub, mask, QDir::AllEntries | QDir::NoDotAndDotDot))
                text += QLatin1Char(':') + folder + sub + name;
    g_basePath = text;
    // An existing default path takes the list now; otherwise buildDefault adds it when the path is
    // built.
    if (g_defaultPath)
        g_defaultPath->AddPathList(text);
}

// ---------------------------------------------------------------------------
// TJavaRuntime: construction

TJavaRuntime::TJavaRuntime(JvmType option)
{
    // The single-runtime check comes before any probing.
    if (g_default)
        throw EJavaRuntimeCreation(
            QStringLiteral("Can only instantiate one Java runtime per process"));
    const auto found = lv::java::probeRuntime(option, g_classicOnly);
    if (!found)
        throw EJavaRuntimeNotFound(notFoundText(option));
    FRuntimeLib = found->runtimeLib;
    FJavaHome = found->javaHome;
    FJavaVersion = found->majorVersion;
    FHotspot = found->hotspot;
    // SunJava1 makes GetVM use the older start block.
    FJava11 = option == SunJava1;
    finishCreate();
}

TJavaRuntime::TJavaRuntime(const QString &jHome, const QString &RunTime, bool Is11)
{
    if (g_default)
        throw EJavaRuntimeCreation(
            QStringLiteral("Can only instantiate one Java runtime per process"));
    // Home and library are taken as given; only the version is read, from the home's release file.
    FJavaHome = jHome;
    FRuntimeLib = RunTime;
    FJava11 = Is11;
    FJavaVersion = lv::java::javaMajorVersion(jHome);
    finishCreate();
}

void TJavaRuntime::finishCreate()
{
    // g_default is set before the class path is built, so buildDefault sees this runtime's home.
    // It is reset when building fails, so a later runtime can still be made.
    g_default = this;
    try {
        FClasspath = TClassPath::getDefault();
    } catch (...) {
        g_default = nullptr;
        throw;
    }
    // The same mode that -verifyremote selects.
    FVerifyMode = 1;
    lv::java::installMachineStarter();
}

TJavaRuntime::~TJavaRuntime()
{
    if (g_default == this)
        g_default = nullptr;
    // A machine that was started keeps running code of the library (and
    // HotSpot cannot be unloaded even once destroyed): unload only a library
    // that never started one.
    if (FLibrary && !FJavaVM && !lv::jni::runningVm())
        lv::jni::entryPoints() = {};
}

// ---------------------------------------------------------------------------
// Loading and starting

namespace {

// One library object per runtime path for the life of the process: a Java
// machine cannot be unloaded once started, and one that never started costs
// only its mapping.
lv::os::SharedLibrary &runtimeLibrary(const QString &path)
{
    // The map is guarded by a mutex and its entries are never removed, so a returned reference
    // stays valid. Loading happens later, in require().
    static std::mutex mutex;
    static std::map<QString, std::unique_ptr<lv::os::SharedLibrary>> libraries;
    std::lock_guard lock(mutex);
    auto &library = libraries[path];
    if (!library)
        library = std::make_unique<lv::os::SharedLibrary>(
            path, QStringLiteral("Java connections"), lv::os::SharedLibrary::Visibility::Global);
    return *library;
}

} // namespace

void TJavaRuntime::LoadRuntimeLibrary()
{
    // Runs once per runtime; a second call returns at once.
    if (FLibrary)
        return;
    lv::os::SharedLibrary &library = runtimeLibrary(FRuntimeLib);
    try {
        library.require();
    } catch (const lv::os::LibraryError &) {
        throw EJavaRuntimeCreation(QStringLiteral("Could not load DLL ") + FRuntimeLib);
    }
    // All three symbols must resolve before anything is published. A missing symbol leaves
    // FLibrary and the entry points unset.
    lv::jni::EntryPoints points;
    try {
        points.createJavaVM =
            reinterpret_cast<lv::jni::CreateJavaVMFn>(library.symbol("JNI_CreateJavaVM"));
        points.getDefaultJavaVMInitArgs = reinterpret_cast<lv::jni::GetDefaultJavaVMInitArgsFn>(
            library.symbol("JNI_GetDefaultJavaVMInitArgs"));
        points.getCreatedJavaVMs =
            reinterpret_cast<lv::jni::GetCreatedJavaVMsFn>(library.symbol("JNI_GetCreatedJavaVMs"));
    } catch (const lv::os::LibraryError &) {
        throw EJavaRuntimeCreation(QStringLiteral("Dynamic Link Library ") + FRuntimeLib +
                                   QStringLiteral(" is not valid."));
    }
    FLibrary = &library;
    lv::jni::entryPoints() = points;
    // Fills vmargs with the library's defaults, which the older start path later changes.
    vmargs.version = 0x00010001;
    vmargs2.version = JNI_VERSION_1_2;
    points.getDefaultJavaVMInitArgs(&vmargs);
}

QStringList TJavaRuntime::BuildVMOptions() const
{
    QStringList options;
    // The class path goes first, then one -D option per property. Verbose and verbose GC together
    // give "-verbose:class,gc", and a maximum heap of 67108864 gives "-Xmx67108864".
    options << QStringLiteral("-Djava.class.path=") + Classpath();
    for (const QString &property : FProperties)
        options << QStringLiteral("-D") + property;
    if (FVerbose || FVerboseGC) {
        QString verbose = QStringLiteral("-verbose:");
        if (FVerbose)
            verbose += QStringLiteral("class");
        if (FVerbose && FVerboseGC)
            verbose += QLatin1Char(',');
        if (FVerboseGC)
            verbose += QStringLiteral("gc");
        options << verbose;
    }
    if (FMinHeapSize > 0)
        options << QStringLiteral("-Xms") + QString::number(FMinHeapSize);
    if (FMaxHeapSize > 0)
        options << QStringLiteral("-Xmx") + QString::number(FMaxHeapSize);
    if (FClassGCOff)
        options << QStringLiteral("-Xnoclassgc");
    if (!g_bootClassPathPrefix.isEmpty())
        options << QStringLiteral("-Xbootclasspath/p:") + g_bootClassPathPrefix;
    return options;
}

namespace {
jint clampToJint(std::int64_t value)
{
    // Values above the jint maximum become that maximum, so 3221225472 gives 2147483647. Callers
    // pass only positive values.
    return static_cast<jint>(std::min<std::int64_t>(value, std::numeric_limits<jint>::max()));
}
} // namespace

TJavaVM *TJavaRuntime::GetVM()
{
    if (FJavaVM)
        return FJavaVM.get();
    // The library is loaded when needed. A machine already running in the process makes creation
    // refuse.
    if (!lv::jni::entryPoints().resolved() || !FLibrary)
        LoadRuntimeLibrary();
    if (lv::jni::runningVm())
        throw EJavaRuntimeCreation(QStringLiteral("Could not create JVM"));

    JavaVM *vm = nullptr;
    JNIEnv *env = nullptr;
    jint rc = 0;
    // The texts the start block points to live until the machine has started.
    std::vector<QByteArray> texts;
    if (FJava11) {
        // The property array ends with a null pointer, and the block gets null when there are no
        // properties.
        std::vector<char *> properties;
        texts.reserve(std::size_t(FProperties.size()));
        for (const QString &p : FProperties)
            texts.push_back(p.toLocal8Bit());
        properties.reserve(texts.size() + 1);
        for (QByteArray &t : texts)
            properties.push_back(t.data());
        properties.push_back(nullptr);
        // This buffer stays alive until the end of the block, which covers the createJavaVM call.
        QByteArray classpath = Classpath().toLocal8Bit();
        vmargs.version = 0x00010001;
        vmargs.properties = FProperties.isEmpty() ? nullptr : properties.data();
        vmargs.classpath = classpath.data();
        vmargs.verbose = FVerbose;
        vmargs.disableAsyncGC = FDisableAsyncGC;
        vmargs.enableVerboseGC = FVerboseGC;
        vmargs.enableClassGC = FEnableClassGC;
        vmargs.checkSource = FCheckSource;
        vmargs.verifyMode = FVerifyMode;
        if (FExitProc)
            vmargs.exit = FExitProc;
        if (FAbortProc)
            vmargs.abort = FAbortProc;
        if (FPrintf)
            vmargs.vfprintf = FPrintf;
        if (FDebugPort != 0)
            vmargs.debugPort = FDebugPort;
        if (FNativeStackSize > 0)
            vmargs.nativeStackSize = clampToJint(FNativeStackSize);
        if (FJavaStackSize > 0)
            vmargs.javaStackSize = clampToJint(FJavaStackSize);
        if (FMinHeapSize > 0)
            vmargs.minHeapSize = clampToJint(FMinHeapSize);
        if (FMaxHeapSize > 0)
            vmargs.maxHeapSize = clampToJint(FMaxHeapSize);
        rc = lv::jni::entryPoints().createJavaVM(&vm, reinterpret_cast<void **>(&env), &vmargs);
    } else {
        const QStringList vmOptions = BuildVMOptions();
        texts.reserve(std::size_t(vmOptions.size()));
        for (const QString &option : vmOptions)
            texts.push_back(option.toLocal8Bit());
        std::vector<JavaVMOption> options;
        // Reserving room for the three hooks keeps the vector from growing while it is filled. The
        // hook names are static because option strings are non-const pointers that must outlive
        // the call.
        options.reserve(texts.size() + 3);
        for (QByteArray &t : texts)
            options.push_back(JavaVMOption{t.data(), nullptr});
        static char vfprintfName[] = "vfprintf";
        static char exitName[] = "exit";
        static char abortName[] = "abort";
        if (FPrintf)
            options.push_back(JavaVMOption{vfprintfName, reinterpret_cast<void *>(FPrintf)});
        if (FExitProc)
            options.push_back(JavaVMOption{exitName, reinterpret_cast<void *>(FExitProc)});
        if (FAbortProc)
            options.push_back(JavaVMOption{abortName, reinterpret_cast<void *>(FAbortProc)});
        vmargs2.version = JNI_VERSION_1_2;
        vmargs2.nOptions = static_cast<jint>(options.size());
        vmargs2.options = options.data();
        // Any option the machine does not recognise makes creation fail instead of being ignored.
        vmargs2.ignoreUnrecognized = JNI_FALSE;
        rc = lv::jni::entryPoints().createJavaVM(&vm, reinterpret_cast<void **>(&env), &vmargs2);
        // The members are cleared because they point into local buffers that end with this call.
        vmargs2.options = nullptr;
    }
    vmargs.properties = nullptr;
    vmargs.classpath = nullptr;
    if (rc != 0)
        throw EJavaRuntimeCreation(QStringLiteral("Could not create JVM"));
    // The machine is recorded as running before it is wrapped, so later GetVM calls and lookups
    // find it.
    lv::jni::setRunningVm(vm, env);
    FJavaVM = std::make_unique<TJavaVM>(vm);
    return FJavaVM.get();
}

void TJavaRuntime::CallMain(const QString &ClassName, const QStringList &args)
{
    // Starts the machine first when none runs yet.
    GetVM()->CallMain(ClassName, args);
}

void TJavaRuntime::Wait()
{
    // Does nothing when no machine was started; CallExit below does the same.
    if (FJavaVM)
        FJavaVM->Wait();
}

void TJavaRuntime::CallExit(int val)
{
    if (FJavaVM)
        FJavaVM->CallExit(val);
}

// ---------------------------------------------------------------------------
// Settings

TClassPath *TJavaRuntime::classPath() const
{
    // Falls back to the shared default path, building it if needed.
    return FClasspath ? FClasspath : TClassPath::getDefault();
}

QString TJavaRuntime::Classpath() const
{
    TClassPath *list = classPath();
    // The archive is added on each call. AddPath keeps only one copy and puts it first in the
    // result. "../lib/tools.jar" covers a JRE folder inside a JDK.
    if (!FJava11 && g_needTools && !FJavaHome.isEmpty()) {
        // The compiler's archive of a JDK (up to Java 8), beside a JRE or in it.
        for (const QString &tools :
             {QStringLiteral("lib/tools.jar"), QStringLiteral("../lib/tools.jar")}) {
            const QString path = QDir(FJavaHome).filePath(tools);
            if (isFile(path)) {
                list->AddPath(path);
                break;
            }
        }
    }
    return list->FullPath();
}

void TJavaRuntime::setClasspath(const QString &list)
{
    // Attaches the shared default path, so the list's entries come first in it rather than
    // replacing it.
    FClasspath = TClassPath::getDefault();
    FClasspath->AddPathList(list);
}

void TJavaRuntime::addProperty(const QString &S)
{
    FProperties.append(S);
}

void TJavaRuntime::addToClasspath(const QString &filename)
{
    classPath()->AddPath(filename);
}

void TJavaRuntime::setNativeStackSize(std::int64_t size)
{
    if (size > 0)
        FNativeStackSize = size;
}

void TJavaRuntime::setJavaStackSize(std::int64_t size)
{
    if (size > 0)
        FJavaStackSize = size;
}

void TJavaRuntime::setMinHeapSize(std::int64_t size)
{
    if (size > 0)
        FMinHeapSize = size;
}

void TJavaRuntime::setMaxHeapSize(std::int64_t size)
{
    if (size > 0)
        FMaxHeapSize = size;
}

void TJavaRuntime::setEnableClassGC(bool on)
{
    // Both fields are kept: FEnableClassGC for the older start block and FClassGCOff for the
    // option list.
    FEnableClassGC = on ? 1 : 0;
    FClassGCOff = !on;
}

void TJavaRuntime::processCommandLine(const QStringList &Options)
{
    for (const QString &option : Options)
        processCommandLineOption(option);
}

void TJavaRuntime::processCommandLineOption(const QString &S)
{
    // Matching ignores case and the first match wins, and unrecognised options are ignored. Values
    // of -cp, -classpath and -D keep their case. "-cp:/a:/b" adds "/a:/b", "-Dk=v" adds the
    // property "k=v", and "-mx64m" sets 67108864.
    const QString lower = S.toLower();
    if (lower == QLatin1String("-v") || lower == QLatin1String("verbose"))
        setVerbose(true);
    else if (lower == QLatin1String("-verbosegc"))
        setVerboseGC(true);
    else if (lower == QLatin1String("-noasync"))
        setDisableAsyncGC(true);
    else if (lower == QLatin1String("-noclassgc"))
        setEnableClassGC(false);
    else if (lower == QLatin1String("-verify"))
        FVerifyMode = 2;
    else if (lower == QLatin1String("-noverify"))
        FVerifyMode = 0;
    else if (lower == QLatin1String("-verifyremote"))
        FVerifyMode = 1;
    else if (lower == QLatin1String("-nojit"))
        addProperty(QStringLiteral("java.compiler="));
    else if (lower.startsWith(QLatin1String("-cp")))
        classPath()->AddPathList(S.mid(4));
    else if (lower.startsWith(QLatin1String("-classpath")))
        classPath()->AddPathList(S.mid(11));
    else if (lower.startsWith(QLatin1String("-d")))
        addProperty(S.mid(2));
    else if (lower.startsWith(QLatin1String("-ms")))
        setMinHeapSize(lv::java::parseSize(lower.mid(3)));
    else if (lower.startsWith(QLatin1String("-mx")))
        setMaxHeapSize(lv::java::parseSize(lower.mid(3)));
    else if (lower.startsWith(QLatin1String("-ss")))
        setNativeStackSize(lv::java::parseSize(lower.mid(3)));
    else if (lower.startsWith(QLatin1String("-oss")))
        setJavaStackSize(lv::java::parseSize(lower.mid(4)));
}

// ---------------------------------------------------------------------------
// Class and source file checks

QString TJavaRuntime::sanityCheck(const QString &classname, const QString &filename)
{
    // For class "com.acme.Main" in /x/com/acme/Main.class, the package is "com/acme", the folder
    // /x/com/acme ends with "/com/acme", and the root is "/x/". A class without a package adds its
    // own folder and also makes it the current folder.
    const QString expanded = expandPath(filename);
    const QString folder = QFileInfo(expanded).absolutePath();
    QString relative = classname;
    relative.replace(QLatin1Char('.'), QLatin1Char('/'));
    const int slash = relative.lastIndexOf(QLatin1Char('/'));
    const QString package = slash < 0 ? QString() : relative.left(slash);
    if (package.isEmpty()) {
        classPath()->AddPath(folder);
        QDir::setCurrent(folder);
        return QString();
    }
    // The package folders must end the class's folder on a folder boundary:
    // "/x/mycom/acme" does not hold package com.acme.
    if (folder.size() < package.size() + 3 || !folder.endsWith(QLatin1Char('/') + package))
        throw EClasspathException(QStringLiteral("File ") + expanded +
                                  QStringLiteral(" should be on relative path ") + package);
    // Cutting the package's length off the folder keeps the trailing slash, so the root ends in
    // "/".
    const QString root = folder.left(folder.size() - package.size());
    classPath()->AddPath(root);
    return root;
}

QString TJavaRuntime::sanityCheckSource(const QString &filename)
{
    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw EClasspathException(QStringLiteral("Could not read ") + filename);
    QTextStream in(&file);
    QString package;
    // Comments are removed character by character, and block comments carry over from one line to
    // the next.
    bool inBlock = false;
    static const QRegularExpression word(QStringLiteral("\\bpackage\\b"));
    while (!in.atEnd()) {
        const QString raw = in.readLine();
        QString line;
        for (int i = 0; i < raw.size(); ++i) {
            if (inBlock) {
                if (raw.mid(i, 2) == QLatin1String("*/")) {
                    inBlock = false;
                    ++i;
                }
                continue;
            }
            if (raw.mid(i, 2) == QLatin1String("/*")) {
                inBlock = true;
                ++i;
                continue;
            }
            if (raw.mid(i, 2) == QLatin1String("//"))
                break;
            line += raw.at(i);
        }
        const QRegularExpressionMatch m = word.match(line);
        const int semicolon = line.indexOf(QLatin1Char(';'));
        // A "package" line without its ";" gives no package; reading goes on.
        if (!m.hasMatch() || semicolon < m.capturedEnd())
            continue;
        // The +1 skips the one character after the word, normally a space.
        const int start = m.capturedEnd() + 1;
        package = line.mid(start, semicolon - start).trimmed();
        break;
    }
    // "Main.java" gives "Main", so a source with package com.acme is checked as class
    // "com.acme.Main".
    const QString base = QFileInfo(filename).completeBaseName();
    const QString name = package.isEmpty() ? base : package + QLatin1Char('.') + base;
    return sanityCheck(name, filename);
}
