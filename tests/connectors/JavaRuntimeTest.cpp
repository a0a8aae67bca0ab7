// Finding a Java runtime, the class path and the start options. These tests
// build fake runtime folders and never start a machine.
#include <gtest/gtest.h>

#include "JDBCApi.h"
#include "JavaRuntime.h"
#include "os/Registry.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace {

// Creates the parent folders, then an empty file. The ASSERT ends only this helper, not the test
// that called it.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Sets an environment variable, or unsets it when given a null QString, and restores the earlier
// state on destruction. m_had is kept apart from the value, so a variable that was set but empty
// is restored as set.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QString &value) : m_name(name)
    {
        m_had = qEnvironmentVariableIsSet(name);
        m_old = qgetenv(name);
        // A null QString means unset. An empty but non-null one sets the variable to an empty
        // value.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is stored. Every caller passes a string literal, which lives as long as the
    // program.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

class JavaLocator : public ::testing::Test {
protected:
    // Points the config at the temporary folder, clears JAVA_HOME, saves the probe locations, and
    // aims the default home and the alternatives link at paths under "none/" that are never
    // created. Only what a test builds can be found.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_config = std::make_unique<ScopedEnv>("LUMIVANE_CONFIG_DIR", path("config"));
        m_javaHome = std::make_unique<ScopedEnv>("JAVA_HOME", QString());
        m_savedLocations = lv::java::probeLocations();
        lv::java::probeLocations().defaultJavaHome = path("none/default-java");
        lv::java::probeLocations().alternativesJava = path("none/alternatives-java");
    }
    void TearDown() override
    {
        // Restores the probe locations and the classic setting. Destroying the test's runtime
        // clears defaultRuntime, as the default-search test shows.
        lv::java::probeLocations() = m_savedLocations;
        TJavaRuntime::SetClassicVM(false);
        m_runtime.reset();
    }

    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    // A runtime folder with a "release" file and its machine library.
    QString makeHome(const QString &name, const QString &version,
                     const QString &library = QStringLiteral("lib/server/libjvm.so"))
    {
        const QString home = path(name);
        touch(QDir(home).filePath(library));
        QFile release(QDir(home).filePath(QStringLiteral("release")));
        EXPECT_TRUE(release.open(QIODevice::WriteOnly));
        // For version "17.0.1" this writes JAVA_VERSION="17.0.1", which the probe reads as major
        // 17. The old form "1.8.0_66" reads as 8 and "1.6.0_29" as 6.
        release.write("IMPLEMENTOR=\"Test\"\nJAVA_VERSION=\"" + version.toUtf8() + "\"\n");
        return home;
    }

    // The Debian alternatives link: <link> -> <home>/bin/java.
    void pointAlternativesAt(const QString &home)
    {
        // bin/java is created, so the link points at a real file whose folder two levels up is the
        // home.
        touch(QDir(home).filePath(QStringLiteral("bin/java")));
        const QString link = path("alternatives/java");
        QDir().mkpath(path("alternatives"));
        // Any earlier link is removed first, because QFile::link fails when the link name already
        // exists. This lets a second call re-point it.
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(QDir(home).filePath(QStringLiteral("bin/java")), link));
        lv::java::probeLocations().alternativesJava = link;
    }

    void setSetting(const QString &key, const QString &value)
    {
        auto settings = lv::os::registry();
        // Keys are stored under the "Java/" group, such as Java/JavaHome.
        settings->setValue(QStringLiteral("Java/") + key, value);
    }

    // Tests that construct the process's runtime need a process without one
    // (ctest runs every test in a process of its own).
    bool noRuntimeYet() { return TJavaRuntime::defaultRuntime() == nullptr; }

    QTemporaryDir m_dir;
    std::unique_ptr<ScopedEnv> m_config;
    std::unique_ptr<ScopedEnv> m_javaHome;
    lv::java::ProbeLocations m_savedLocations;
    std::unique_ptr<TJavaRuntime> m_runtime;
};

// Sources are tried in this order: the JavaHome setting, JAVA_HOME, the default home, then the
// alternatives link. Each step removes the source that won, which reveals the next. With none
// left, probeRuntime returns an empty result.
TEST_F(JavaLocator, SourcesAreTriedInOrderSettingsJavaHomeDebianDefaultAlternatives)
{
    const QString fromSettings = makeHome("settings", "17.0.1");
    const QString fromEnv = makeHome("env", "17.0.2");
    const QString fromDefault = makeHome("default", "17.0.3");
    const QString fromAlternatives = makeHome("alternatives-home", "17.0.4");
    setSetting("JavaHome", fromSettings);
    ScopedEnv javaHome("JAVA_HOME", fromEnv);
    lv::java::probeLocations().defaultJavaHome = fromDefault;
    pointAlternativesAt(fromAlternatives);

    auto found = lv::java::probeRuntime(Oracle18, false);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->javaHome, fromSettings);
    EXPECT_EQ(found->runtimeLib, fromSettings + "/lib/server/libjvm.so");
    EXPECT_EQ(found->majorVersion, 17);

    // Removing the "Java" group drops every Java setting at once.
    lv::os::registry()->remove(QStringLiteral("Java"));
    EXPECT_EQ(lv::java::probeRuntime(Oracle18, false)->javaHome, fromEnv);
    {
        // JAVA_HOME is cleared only inside this block and goes back to fromEnv after it.
        ScopedEnv noHome("JAVA_HOME", QString());
        EXPECT_EQ(lv::java::probeRuntime(Oracle18, false)->javaHome, fromDefault);
        lv::java::probeLocations().defaultJavaHome = path("none");
        EXPECT_EQ(lv::java::probeRuntime(Oracle18, false)->javaHome, fromAlternatives);
        QFile::remove(lv::java::probeLocations().alternativesJava);
        EXPECT_FALSE(lv::java::probeRuntime(Oracle18, false));
    }
}

TEST_F(JavaLocator, EachKindTakesOnlyItsVersions)
{
    // JAVA_HOME holds a 1.7 home and the alternatives link a 1.8 one. Oracle18 passes over the 7
    // and takes the 8, Oracle17 takes the 7, and the older kinds match neither.
    ScopedEnv javaHome("JAVA_HOME", makeHome("seven", "1.7.0_25"));
    pointAlternativesAt(makeHome("eight", "1.8.0_66", "jre/lib/amd64/server/libjvm.so"));

    auto modern = lv::java::probeRuntime(Oracle18, false);
    ASSERT_TRUE(modern);
    EXPECT_EQ(modern->majorVersion, 8);
    EXPECT_EQ(modern->runtimeLib, path("eight/jre/lib/amd64/server/libjvm.so"));
    auto seven = lv::java::probeRuntime(Oracle17, false);
    ASSERT_TRUE(seven);
    EXPECT_EQ(seven->javaHome, path("seven"));
    EXPECT_FALSE(lv::java::probeRuntime(Oracle16, false));
    EXPECT_FALSE(lv::java::probeRuntime(SunJava1, false));
    EXPECT_FALSE(lv::java::probeRuntime(SunJava2, false));
    EXPECT_FALSE(lv::java::probeRuntime(MSJava, false));
}

TEST_F(JavaLocator, SettingsFollowTheRegistryValueRules)
{
    const QString home = makeHome("jdk", "11.0.2");
    // A library that is not there makes the settings fail; the next source
    // is tried.
    setSetting("RuntimeLib", path("missing/libjvm.so"));
    ScopedEnv javaHome("JAVA_HOME", makeHome("other", "17"));
    EXPECT_EQ(lv::java::probeRuntime(Oracle18, false)->javaHome, path("other"));

    // Without JavaHome, the home is three folders above the library.
    setSetting("RuntimeLib", home + "/lib/server/libjvm.so");
    auto found = lv::java::probeRuntime(Oracle18, false);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->javaHome, home);
    EXPECT_EQ(found->majorVersion, 11);

    // An empty RuntimeLib takes the library below JavaHome.
    setSetting("RuntimeLib", QString());
    setSetting("JavaHome", home);
    EXPECT_EQ(lv::java::probeRuntime(Oracle18, false)->runtimeLib, home + "/lib/server/libjvm.so");
}

// Both a client and a server library exist. When classic is false, the probe swaps the configured
// client library for the server one and sets hotspot. When classic is true, it keeps the client
// library.
TEST_F(JavaLocator, ClientLibraryGivesWayToHotspotUnlessClassicOnly)
{
    const QString home = makeHome("both", "1.8.0", "jre/lib/i386/client/libjvm.so");
    touch(home + "/jre/lib/i386/server/libjvm.so");
    setSetting("RuntimeLib", home + "/jre/lib/i386/client/libjvm.so");
    setSetting("JavaHome", home);

    auto hotspot = lv::java::probeRuntime(Oracle18, false);
    ASSERT_TRUE(hotspot);
    EXPECT_TRUE(hotspot->hotspot);
    EXPECT_EQ(hotspot->runtimeLib, home + "/jre/lib/i386/server/libjvm.so");

    auto classic = lv::java::probeRuntime(Oracle18, true);
    ASSERT_TRUE(classic);
    EXPECT_FALSE(classic->hotspot);
    EXPECT_EQ(classic->runtimeLib, home + "/jre/lib/i386/client/libjvm.so");
}

TEST_F(JavaLocator, DefaultSearchPrefersNewestAndReportsTheLastKind)
{
    // GetDefault would return an existing runtime rather than search, so the test only means
    // something in a process without one.
    if (!noRuntimeYet())
        GTEST_SKIP() << "a Java runtime exists in this process already";
    {
        ScopedEnv javaHome("JAVA_HOME", makeHome("six", "1.6.0_29"));
        // The pointer GetDefault returns is owned by m_runtime. A second call returns the same
        // object, and resetting it clears defaultRuntime.
        m_runtime.reset(TJavaRuntime::GetDefault());
        EXPECT_EQ(m_runtime->JavaHome(), path("six"));
        EXPECT_EQ(m_runtime->JavaVersion(), 6);
        EXPECT_FALSE(m_runtime->IsJava11());
        EXPECT_EQ(TJavaRuntime::GetDefault(), m_runtime.get());
        m_runtime.reset();
        EXPECT_EQ(TJavaRuntime::defaultRuntime(), nullptr);
    }
    // JAVA_HOME holds 1.6 and the alternatives link 17, and the 17 home is chosen.
    pointAlternativesAt(makeHome("seventeen", "17.0.15"));
    ScopedEnv javaHome("JAVA_HOME", path("six"));
    m_runtime.reset(TJavaRuntime::GetDefault());
    EXPECT_EQ(m_runtime->JavaHome(), path("seventeen"));
    m_runtime.reset();

    QFile::remove(lv::java::probeLocations().alternativesJava);
    ScopedEnv noHome("JAVA_HOME", QString());
    try {
        TJavaRuntime::GetDefault();
        FAIL() << "a runtime was found";
    } catch (const EJavaRuntimeNotFound &e) {
        // With nothing to find, the error names Java 16 and no default runtime is left registered.
        EXPECT_EQ(e.message(), "Java 16 runtime not found");
    }
    EXPECT_EQ(TJavaRuntime::defaultRuntime(), nullptr);
}

TEST_F(JavaLocator, OnlyOneRuntimePerProcess)
{
    if (!noRuntimeYet())
        GTEST_SKIP() << "a Java runtime exists in this process already";
    const QString home = makeHome("jdk", "17");
    // The first runtime constructed becomes the process default, with VerifyMode starting at 1.
    m_runtime = std::make_unique<TJavaRuntime>(home, home + "/lib/server/libjvm.so", false);
    EXPECT_EQ(TJavaRuntime::defaultRuntime(), m_runtime.get());
    EXPECT_EQ(m_runtime->VerifyMode(), 1);
    ScopedEnv javaHome("JAVA_HOME", home);
    // The unary plus turns each captureless lambda into a plain function pointer, so both fit one
    // initializer list. Each constructor must throw and leave the default unchanged.
    for (auto create : {+[] { TJavaRuntime r(Oracle18); },
                        +[] { TJavaRuntime r(QString("/j"), QString("/j/libjvm.so"), false); }}) {
        try {
            create();
            FAIL() << "a second runtime was constructed";
        } catch (const EJavaRuntimeCreation &e) {
            EXPECT_EQ(e.message(), "Can only instantiate one Java runtime per process");
        }
        EXPECT_EQ(TJavaRuntime::defaultRuntime(), m_runtime.get());
    }
}

TEST_F(JavaLocator, LibraryLoadFailuresNameTheLibrary)
{
    if (!noRuntimeYet())
        GTEST_SKIP() << "a Java runtime exists in this process already";
    const QString home = makeHome("broken", "17");
    // makeHome wrote this library path as an empty file, so loading it fails with a message that
    // names it.
    const QString notALibrary = home + "/lib/server/libjvm.so"; // an empty file
    m_runtime = std::make_unique<TJavaRuntime>(home, notALibrary, false);
    try {
        m_runtime->GetVM();
        FAIL() << "an empty file was loaded";
    } catch (const EJavaRuntimeCreation &e) {
        EXPECT_EQ(e.message(), "Could not load DLL " + notALibrary);
    }
    m_runtime.reset();

    // A real library that is no Java machine.
    const QString libz = "/lib/x86_64-linux-gnu/libz.so.1";
    // The system zlib path differs between systems. Where it is absent, the second half does not
    // run.
    if (!QFile::exists(libz))
        return;
    m_runtime = std::make_unique<TJavaRuntime>(home, libz, false);
    try {
        m_runtime->GetVM();
        FAIL() << "a library without the entry points was taken";
    } catch (const EJavaRuntimeCreation &e) {
        EXPECT_EQ(e.message(), "Dynamic Link Library " + libz + " is not valid.");
    }
}

TEST_F(JavaLocator, FirstJdbcRequestWithoutARuntimeFails)
{
    if (!noRuntimeYet())
        GTEST_SKIP() << "a Java runtime exists in this process already";
    // Constructing the connector with no runtime to be found throws EJavaRuntimeNotFound, so api
    // stays null and no runtime is registered.
    std::unique_ptr<TJDBCApi> api;
    try {
        api = std::make_unique<TJDBCApi>();
        FAIL() << "a connector was made without a runtime";
    } catch (const EJavaRuntimeNotFound &e) {
        EXPECT_EQ(e.message(), "Java 16 runtime not found");
    }
    EXPECT_EQ(api, nullptr);
    EXPECT_EQ(TJavaRuntime::defaultRuntime(), nullptr);
}

// ---------------------------------------------------------------------------
// Class path

TEST(ClassPath, AddPathKeepsOneEntryInTheNewestPlace)
{
    TClassPath path;
    path.AddPath("/opt/lib/");
    path.AddPath("/opt/other");
    // "/opt/lib/" and "/opt/x/../lib" both normalize to /opt/lib, so the second moves that entry
    // to the newest place. entries() then reads /opt/other, /opt/lib, / and FullPath joins them
    // newest first as "/:/opt/lib:/opt/other". An empty path gives "".
    path.AddPath("/opt/x/../lib");
    path.AddPath("/");
    EXPECT_EQ(path.entries(), QStringList({"/opt/other", "/opt/lib", "/"}));
    EXPECT_EQ(path.FullPath(), "/:/opt/lib:/opt/other");
    EXPECT_EQ(TClassPath().FullPath(), "");
    // Linux names differ by case.
    path.AddPath("/OPT/LIB");
    // Upper case makes "/OPT/LIB" a distinct entry, so there are four.
    EXPECT_EQ(path.entries().size(), 4);
}

TEST(ClassPath, AddPathListKeepsWrittenOrderBeforeOlderEntries)
{
    TClassPath path;
    path.AddPath("/old");
    // Empty segments are dropped, and the list keeps its written order ahead of older entries,
    // giving "/a:/b:/old".
    path.AddPathList("/a::/b:");
    EXPECT_EQ(path.FullPath(), "/a:/b:/old");
    path.AddPathList("/old:relative");
    // "/old" moves to the front, and "relative" is made absolute against the current directory.
    EXPECT_EQ(path.FullPath(), "/old:" + QDir::current().absoluteFilePath("relative") + ":/a:/b");
}

TEST_F(JavaLocator, DefaultClassPathOrderAndNoCurrentDirectory)
{
    const QString jars = path("jars");
    touch(jars + "/a.jar");
    touch(jars + "/b.jar");
    touch(jars + "/.hidden.jar");
    touch(jars + "/notes.txt");
    QDir().mkpath(jars + "/folder.jar");
    // Within JARS_DIR only visible files ending in .jar are taken, and b.jar comes before a.jar.
    // The hidden archive, the folder named folder.jar and notes.txt are left out.
    ScopedEnv jarsDir("JARS_DIR", jars);
    // The empty segments in CLASSPATH are dropped from the built path.
    ScopedEnv classPath("CLASSPATH", "/c1::/c2:");
    setSetting("ClassPath", "/s1:/s2");
    TJavaRuntime::setAppClassPath("/app1:/app2");

    // Archives lying in the folder the program was started from are not run.
    const QString started = path("started-here");
    touch(started + "/planted.jar");
    const QString cwd = QDir::currentPath();
    // The current directory is changed only while building and is restored at once, together with
    // the process-wide app class path.
    QDir::setCurrent(started);
    TClassPath built;
    built.buildDefault();
    QDir::setCurrent(cwd);
    TJavaRuntime::setAppClassPath(QString());

    const QString text = built.FullPath();
    const QString program = lv::java::programFolder();
    // The program folder comes first. Later come the app path, the ClassPath setting, CLASSPATH,
    // then the JARS_DIR archives.
    EXPECT_TRUE(text.startsWith(program + ":")) << text.toStdString();
    const QString expectedTail =
        "/app1:/app2:/s1:/s2:/c1:/c2:" + jars + "/b.jar:" + jars + "/a.jar";
    // The expected tail either ends the text or is followed by further entries.
    EXPECT_TRUE(text.endsWith(expectedTail) || text.contains(expectedTail + ":"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("planted")) << text.toStdString();
    EXPECT_FALSE(built.entries().contains(started));
    EXPECT_FALSE(text.contains("hidden") || text.contains("folder.jar") || text.contains("notes"));
}

TEST_F(JavaLocator, DefaultClassPathTakesLibArchivesOnlyUpToJava8)
{
    if (!noRuntimeYet())
        GTEST_SKIP() << "a Java runtime exists in this process already";
    // JARS_DIR names a folder that is never created, so it adds nothing.
    ScopedEnv jarsDir("JARS_DIR", path("empty"));
    const QString eight = makeHome("eight", "1.8.0_66");
    for (const char *file : {"lib/ext/e.jar", "lib/ext/e.zip", "lib/rt.jar", "lib/src.zip"})
        touch(eight + "/" + file);
    QDir().mkpath(eight + "/classes");
    m_runtime = std::make_unique<TJavaRuntime>(eight, eight + "/lib/server/libjvm.so", false);
    TClassPath built;
    built.buildDefault();
    const QString text = built.FullPath();
    // For a Java 8 home, the lib archives come before the lib/ext ones, each folder in reverse
    // name order (src.zip before rt.jar), with the classes folder last.
    const QString expected = eight + "/lib/src.zip:" + eight + "/lib/rt.jar:" + eight +
                             "/lib/ext/e.zip:" + eight + "/lib/ext/e.jar:" + eight + "/classes";
    EXPECT_TRUE(text.endsWith(expected)) << text.toStdString();
    m_runtime.reset();

    const QString modern = makeHome("seventeen", "17.0.15");
    touch(modern + "/lib/jrt-fs.jar");
    m_runtime = std::make_unique<TJavaRuntime>(modern, modern + "/lib/server/libjvm.so", false);
    TClassPath later;
    later.buildDefault();
    // A Java 17 home adds no lib archive, not even jrt-fs.jar.
    EXPECT_FALSE(later.FullPath().contains("jrt-fs")) << later.FullPath().toStdString();
}

TEST_F(JavaLocator, BasePathBringsTheArchivesBesideIt)
{
    const QString base = path("base");
    // Archives beside the base file and in its lib and libs subfolders are taken. Those in other/
    // are not.
    for (const char *file : {"app.jar", "x.zip", "lib/z.jar", "libs/w.zip", "other/no.jar"})
        touch(base + "/" + file);
    TJavaRuntime::setBasePath(base + "/app.jar");
    TClassPath built;
    built.buildDefault();
    // app.jar is both the base path and an archive beside it: one entry.
    const QString expected =
        base + "/app.jar:" + base + "/x.zip:" + base + "/lib/z.jar:" + base + "/libs/w.zip";
    EXPECT_TRUE(built.FullPath().contains(expected)) << built.FullPath().toStdString();
    EXPECT_FALSE(built.FullPath().contains("no.jar"));
    // The base path is process-wide, so it is pointed at a folder that does not exist before the
    // next test runs.
    TJavaRuntime::setBasePath(path("nothing-here/"));
}

// ---------------------------------------------------------------------------
// Start options

class JavaOptions : public JavaLocator {
protected:
    void SetUp() override
    {
        JavaLocator::SetUp();
        // Skipping in SetUp also skips the test body. Each test otherwise gets a fresh runtime on
        // a fake Java 17 home.
        if (!noRuntimeYet())
            GTEST_SKIP() << "a Java runtime exists in this process already";
        const QString home = makeHome("jdk", "17");
        m_runtime = std::make_unique<TJavaRuntime>(home, home + "/lib/server/libjvm.so", false);
    }
};

TEST_F(JavaOptions, SizesFromTheCommandLine)
{
    TJavaRuntime &rt = *m_runtime;
    // 64m gives 64 × 1048576 = 67108864.
    rt.processCommandLineOption("-mx64m");
    EXPECT_EQ(rt.MaxHeapSize(), 67108864);
    rt.processCommandLineOption("-ms");
    EXPECT_EQ(rt.MinHeapSize(), 0);
    rt.processCommandLineOption("-ms16M");
    EXPECT_EQ(rt.MinHeapSize(), 16777216);
    // An unknown suffix ("12x") and a negative number ("-5") are both ignored, so the 16 MiB set
    // before stays.
    rt.processCommandLineOption("-ms12x");
    EXPECT_EQ(rt.MinHeapSize(), 16777216);
    rt.processCommandLineOption("-ms-5");
    EXPECT_EQ(rt.MinHeapSize(), 16777216);
    // 512k gives 512 × 1024 = 524288, and a bare number such as 1000 is taken as bytes.
    rt.processCommandLineOption("-ss512k");
    EXPECT_EQ(rt.NativeStackSize(), 524288);
    rt.processCommandLineOption("-oss1000");
    EXPECT_EQ(rt.JavaStackSize(), 1000);
    // Heaps past 2 GiB are common on 64-bit machines: no wrap-around.
    rt.processCommandLineOption("-mx4096m");
    // 4096 × 1048576 = 4294967296, which does not fit in 32 bits.
    EXPECT_EQ(rt.MaxHeapSize(), std::int64_t(4096) * 1048576);
}

TEST_F(JavaOptions, OptionsBuildTheStartListInOrder)
{
    TJavaRuntime &rt = *m_runtime;
    rt.processCommandLine(
        {"-DName=Value", "-v", "-verbosegc", "-ms8m", "-mx1g", "-noverify", "-unknown", "-nojit"});
    // -noverify sets VerifyMode to 0.
    EXPECT_EQ(rt.VerifyMode(), 0);
    const QStringList options = rt.BuildVMOptions();
    // Five options in all: the class path, then the -D property, -nojit as an empty java.compiler,
    // -v and -verbosegc merged into one verbose option, and 8m written as 8388608 bytes. -unknown
    // adds nothing.
    ASSERT_EQ(options.size(), 5) << options.join(' ').toStdString();
    EXPECT_TRUE(options[0].startsWith("-Djava.class.path="));
    EXPECT_EQ(options.mid(1), QStringList({"-DName=Value", "-Djava.compiler=", "-verbose:class,gc",
                                           "-Xms8388608"}));
    // "1g" is no size this option knows: the maximum stays unset.
    EXPECT_EQ(rt.MaxHeapSize(), 0);

    rt.processCommandLine({"-verify", "-noclassgc", "-cp /cp1:/cp2"});
    // -verify sets VerifyMode to 2. -noclassgc adds the last option, and the -cp entries lead the
    // class path.
    EXPECT_EQ(rt.VerifyMode(), 2);
    const QStringList later = rt.BuildVMOptions();
    EXPECT_EQ(later.last(), "-Xnoclassgc");
    EXPECT_TRUE(later.first().startsWith("-Djava.class.path=/cp1:/cp2:"))
        << later.first().toStdString();
}

TEST_F(JavaOptions, VerboseAloneAndNoClassGcByDefault)
{
    m_runtime->setVerboseGC(true);
    QStringList options = m_runtime->BuildVMOptions();
    // Verbose GC alone gives "-verbose:gc", and no -Xnoclassgc is added unless asked for.
    EXPECT_TRUE(options.contains("-verbose:gc"));
    EXPECT_FALSE(options.contains("-Xnoclassgc"));
    m_runtime->setVerboseGC(false);
    m_runtime->setVerbose(true);
    EXPECT_TRUE(m_runtime->BuildVMOptions().contains("-verbose:class"));
}

// ---------------------------------------------------------------------------
// Class and source file checks

TEST_F(JavaOptions, ClassFileCheckFindsTheRoot)
{
    const QString root = path("classes");
    touch(root + "/com/acme/Foo.class");
    // The returned root is the folder above com/acme, with a trailing slash, and it is put first
    // on the class path.
    EXPECT_EQ(m_runtime->sanityCheck("com.acme.Foo", root + "/com/acme/Foo.class"), root + "/");
    EXPECT_TRUE(m_runtime->Classpath().startsWith(root + ":"));

    touch(path("mycom/acme/Foo.class"));
    try {
        // The folder "mycom/acme" ends in the package's text but is not the package path, so the
        // check throws and names the expected relative path.
        m_runtime->sanityCheck("com.acme.Foo", path("mycom/acme/Foo.class"));
        FAIL() << "a folder that only ends in the package name was taken";
    } catch (const EClasspathException &e) {
        EXPECT_EQ(e.message(),
                  "File " + path("mycom/acme/Foo.class") + " should be on relative path com/acme");
    }

    const QString cwd = QDir::currentPath();
    touch(path("flat/Bar.class"));
    // A class with no package gives "" and changes the current directory to the file's folder,
    // which then leads the class path. The test restores the directory afterwards.
    EXPECT_EQ(m_runtime->sanityCheck("Bar", path("flat/Bar.class")), "");
    // currentPath is compared with the canonical form of the folder, since the temporary path may
    // pass through links.
    EXPECT_EQ(QDir::currentPath(), QDir(path("flat")).canonicalPath());
    QDir::setCurrent(cwd);
    EXPECT_TRUE(m_runtime->Classpath().startsWith(path("flat") + ":"));
}

TEST_F(JavaOptions, SourceFileCheckReadsThePackage)
{
    const QString root = path("src");
    const QString file = root + "/org/example/Tool.java";
    touch(file);
    QFile source(file);
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    // The package lines inside the block comment and the line comment are ignored, and spaces
    // before the semicolon are allowed. The root is therefore the folder above org/example.
    source.write("/* package wrong.one;\n   still a comment; */ // package nor.this;\n"
                 "package\n"
                 "package  org.example ;\nclass Tool {}\n");
    source.close();
    EXPECT_EQ(m_runtime->sanityCheckSource(file), root + "/");

    const QString loose = path("loose/Main.java");
    touch(loose);
    const QString cwd = QDir::currentPath();
    // An empty file has no package and gives "". The current directory may change, so it is
    // restored.
    EXPECT_EQ(m_runtime->sanityCheckSource(loose), "");
    QDir::setCurrent(cwd);
    // A source file that does not exist throws EClasspathException.
    EXPECT_THROW(m_runtime->sanityCheckSource(path("missing/X.java")), EClasspathException);
}

} // namespace
