#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

// The real program, driven the way a script would drive it.
TEST(Executable, WrongArgumentPrintsTheUsageAndFails)
{
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMIVANE_NONINTERACTIVE"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LUMIVANE_INI"), dir.filePath(QStringLiteral("Lumivane.ini")));
    env.insert(QStringLiteral("LUMIVANE_CONFIG_DIR"), dir.filePath(QStringLiteral("config")));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QDir(QStringLiteral(LUMIVANE_BIN_DIR)).filePath(QStringLiteral("lumivane")),
            {QStringLiteral("MYSQL,localhost,shop")});
    ASSERT_TRUE(p.waitForFinished(60000)) << "the program did not end";
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("Please use the following format:\n"
                                            "CONNECTIONTYPE,SERVER,DATABASE,USER,PWD,PORT")))
        << err.toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(p.exitCode(), 0);
}
