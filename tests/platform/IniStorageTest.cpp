#include <gtest/gtest.h>

#include "settings/IniStorage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/file.h>

using lv::IniStorage;

TEST(IniStorage, BooleanTexts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Lumivane.ini"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[P]\na=TRUE\nb=yes\nc=Y\nd=False\ne=no\nf=n\ng=1\nh=maybe\n");
    }
    IniStorage ini(path);
    const std::pair<const char *, bool> expected[] = {{"a", true},  {"b", true},  {"c", true},
                                                      {"d", false}, {"e", false}, {"f", false}};
    for (const auto &[key, value] : expected) {
        SCOPED_TRACE(key);
        EXPECT_EQ(ini.readBool(QStringLiteral("P\\"), QLatin1String(key), !value), value);
    }
    // Neither a true nor a false text: the caller's default.
    EXPECT_TRUE(ini.readBool(QStringLiteral("P\\"), QStringLiteral("g"), true));
    EXPECT_FALSE(ini.readBool(QStringLiteral("P\\"), QStringLiteral("h"), false));
    EXPECT_TRUE(ini.readBool(QStringLiteral("P\\"), QStringLiteral("missing"), true));
}

TEST(IniStorage, ValuesSurviveAWriteAndKeepWhatOthersWrote)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/Lumivane.ini"));
    const QString text = QStringLiteral("select 1\r\nfrom t -- C:\\temp\\n\n\"quoted\"  ");
    {
        IniStorage ini(path);
        ini.writeString(QStringLiteral("SQL\\"), QStringLiteral("se.Lines"), text);
        ini.writeBool(QStringLiteral("P\\"), QStringLiteral("D.Visible"), false);
        ini.writeDouble({}, QStringLiteral("Ratio"), 0.1);
        ini.writeString({}, QStringLiteral("Blank"), QStringLiteral(" a "));
    } // written when the storage goes
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("; kept\n[Other]\nKey=Value\n");
    }
    {
        IniStorage ini(path);
        EXPECT_EQ(ini.readString(QStringLiteral("SQL\\"), QStringLiteral("SE.LINES")), text);
        EXPECT_FALSE(ini.readBool(QStringLiteral("P\\"), QStringLiteral("D.Visible"), true));
        EXPECT_DOUBLE_EQ(ini.readDouble({}, QStringLiteral("Ratio"), 0), 0.1);
        EXPECT_EQ(ini.readString(QStringLiteral("Lumivane"), QStringLiteral("Blank")),
                  QStringLiteral(" a "));
        ini.writeInt(QStringLiteral("P\\"), QStringLiteral("Width"), 800);
        ASSERT_TRUE(ini.flush()) << ini.lastError().toStdString();
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    EXPECT_TRUE(raw.contains("[Lumivane]\n"));
    EXPECT_TRUE(raw.contains("; kept\n"));
    EXPECT_TRUE(raw.contains("[Other]\nKey=Value\n"));
    EXPECT_TRUE(raw.contains("Width=800"));
}

TEST(IniStorage, UnwritableFileReportsAndKeepsTheOldOne)
{
    QTemporaryDir dir;
    // A folder where the file should be: nothing can replace it.
    const QString path = dir.filePath(QStringLiteral("Lumivane.ini"));
    ASSERT_TRUE(QDir().mkpath(path));
    IniStorage ini(path);
    EXPECT_EQ(ini.readInt(QStringLiteral("P\\"), QStringLiteral("Width"), 7), 7);
    ini.writeInt(QStringLiteral("P\\"), QStringLiteral("Width"), 1);
    EXPECT_FALSE(ini.flush());
    EXPECT_FALSE(ini.lastError().isEmpty());
}

// A start that changes no setting still clears what a killed save left
// behind; a side file another instance is writing right now stays.
TEST(IniStorage, StaleSideFilesGoAtStart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Lumivane.ini"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Lumivane]\nAnsiCodePage=\n");
    }
    const QString stale = dir.filePath(QStringLiteral(".Lumivane.ini.lvsave-abc123"));
    const QString live = dir.filePath(QStringLiteral(".Lumivane.ini.lvsave-live1"));
    const QString other = dir.filePath(QStringLiteral(".Other.ini.lvsave-abc123"));
    for (const QString &side : {stale, live, other}) {
        QFile f(side);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Lumivane]\nhalf");
    }
    QFile held(live);
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
    {
        const IniStorage ini(path);
        EXPECT_EQ(ini.readString({}, QStringLiteral("AnsiCodePage")), QString());
        EXPECT_FALSE(ini.isDirty());
    }
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(live));
    EXPECT_TRUE(QFile::exists(other));
}
