#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace {

QProcessEnvironment programEnvironment(const QTemporaryDir &dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMIVANE_NONINTERACTIVE"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LUMIVANE_INI"), dir.filePath(QStringLiteral("Lumivane.ini")));
    env.insert(QStringLiteral("LUMIVANE_CONFIG_DIR"), dir.filePath(QStringLiteral("config")));
    return env;
}

QString programPath()
{
    return QDir(QStringLiteral(LUMIVANE_BIN_DIR)).filePath(QStringLiteral("lumivane"));
}

} // namespace

// The real program, driven the way a script would drive it.
TEST(Executable, WrongArgumentPrintsTheUsageAndFails)
{
    QTemporaryDir dir;
    QProcess p;
    p.setProcessEnvironment(programEnvironment(dir));
    p.start(programPath(), {QStringLiteral("MYSQL,localhost,shop")});
    ASSERT_TRUE(p.waitForFinished(60000)) << "the program did not end";
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("Please use the following format:\n"
                                            "CONNECTIONTYPE,SERVER,DATABASE,USER,PWD,PORT")))
        << err.toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(p.exitCode(), 0);
}

TEST(Executable, MissingRepositoryIsReportedAndTheWindowStillOpens)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("no-repository"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QProcess p;
    p.setProcessEnvironment(programEnvironment(dir));
    p.setReadChannel(QProcess::StandardError);
    p.start(programPath(), {QStringLiteral("REPOSITORY,") + folder});
    ASSERT_TRUE(p.waitForStarted());
    QString err;
    QElapsedTimer t;
    t.start();
    while (!err.contains(QStringLiteral("db.sqlite")) && t.elapsed() < 30000 &&
           p.state() == QProcess::Running) {
        p.waitForReadyRead(200);
        err += QString::fromLocal8Bit(p.readAllStandardError());
    }
    EXPECT_TRUE(err.contains(QStringLiteral("db.sqlite"))) << err.toStdString();
    ASSERT_EQ(p.state(), QProcess::Running) << "the program ended: " << err.toStdString();

    // Told to end (as at logout), it closes its window and keeps its settings.
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    QFile ini(dir.filePath(QStringLiteral("Lumivane.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("[SQL]"));
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("db.sqlite"))));
}

// Under a file size limit a write past it fails and is reported; the program
// is not killed, and the old settings file stays whole.
TEST(Executable, FileSizeLimitIsReportedNotFatal)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Lumivane.ini"));
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Lumivane]\n");
    }
    const QString folder = dir.filePath(QStringLiteral("no-repository"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QProcess p;
    p.setProcessEnvironment(programEnvironment(dir));
    p.setReadChannel(QProcess::StandardError);
    // Only the program's own limit is lowered, in its process.
    p.setChildProcessModifier([] {
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    p.start(programPath(), {QStringLiteral("REPOSITORY,") + folder});
    ASSERT_TRUE(p.waitForStarted());
    QString err;
    QElapsedTimer t;
    t.start();
    while (!err.contains(QStringLiteral("db.sqlite")) && t.elapsed() < 30000 &&
           p.state() == QProcess::Running) {
        p.waitForReadyRead(200);
        err += QString::fromLocal8Bit(p.readAllStandardError());
    }
    ASSERT_EQ(p.state(), QProcess::Running) << "the program ended: " << err.toStdString();
    // Closing writes the settings, which no longer fit.
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    err += QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(err.contains(QStringLiteral("Cannot write \"%1\": File too large").arg(ini)))
        << err.toStdString();
    QFile kept(ini);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("[Lumivane]\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Lumivane.ini")});
}

// The start-up benchmark's hooks: "painted" once the first paint is done,
// then the end; with "settled", a second line once the paints have stopped,
// saying how long ago the last one was done, then the end.
TEST(Executable, StartupMeasuresSayWhenPaintedAndSettled)
{
    const struct {
        const char *mode;
        QStringList lines;
    } cases[] = {{"1", {QStringLiteral("painted")}},
                 {"settled", {QStringLiteral("painted"), QStringLiteral("settled ago_ms=")}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        QTemporaryDir dir;
        QProcessEnvironment env = programEnvironment(dir);
        env.insert(QStringLiteral("LUMIVANE_QUIT_WHEN_IDLE"), QString::fromLatin1(c.mode));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(programPath(), {});
        ASSERT_TRUE(p.waitForFinished(60000)) << "the program did not end";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        const QStringList lines =
            QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), c.lines.size()) << lines.join('|').toStdString();
        for (int i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i].startsWith(c.lines[i])) << lines[i].toStdString();
        if (lines.size() == 2) {
            // The last paint was done at least the quiet time before.
            bool number = false;
            const int ago = lines[1].mid(c.lines[1].size()).toInt(&number);
            EXPECT_TRUE(number) << lines[1].toStdString();
            EXPECT_GE(ago, 500);
        }
    }
}
