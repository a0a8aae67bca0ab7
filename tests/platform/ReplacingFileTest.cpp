// Files replaced through a side file: nothing but a complete, synced new
// content ever takes the old file's place.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "os/Files.h"
#include "settings/IniStorage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writePlain(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QStringList filesIn(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

TEST(ReplacingFile, ShortWritesFailAndKeepTheOldFile)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("notes.sql"));
    writePlain(target, "select 1;\n");
    ::chmod(QFile::encodeName(target).constData(), 0640);
    // Under the limit as a whole, over it only with the last bytes: the
    // case a buffered writer used to report as success.
    for (const qsizetype size : {qsizetype(4095), qsizetype(5000), qsizetype(1 << 20)}) {
        const QString result = lv::test::runWithFileSizeLimit(4096, [&] {
            QString error;
            const QByteArray bytes(size, 'x');
            lv::os::replaceFileContent(target, QByteArrayView(bytes).first(size - 1), &error);
            return error;
        });
        if (size == 4095) {
            EXPECT_EQ(result, QString()) << size;
            EXPECT_EQ(readAll(target).size(), 4094);
            writePlain(target, "select 1;\n");
        } else {
            EXPECT_EQ(result, "Cannot write \"" + target + "\": File too large") << size;
            EXPECT_EQ(readAll(target), QByteArray("select 1;\n")) << size;
        }
        EXPECT_EQ(filesIn(dir), QStringList{"notes.sql"}) << size;
    }
    // A replaced file keeps its permissions.
    ASSERT_TRUE(lv::os::replaceFileContent(target, "select 2;\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ReplacingFile, SecondWriterRefusedAndStaleSideFilesRemoved)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("t.xlsx"));
    // What a killed writer left behind: an unlocked side file.
    writePlain(dir.filePath(QStringLiteral(".t.xlsx.lvsave-abc123")), "half");
    lv::os::ReplacingFile first(target);
    ASSERT_TRUE(first.open()) << first.errorString().toStdString();
    EXPECT_EQ(filesIn(dir).size(), 1);
    ASSERT_TRUE(first.write("one"));

    lv::os::ReplacingFile second(target);
    EXPECT_FALSE(second.open());
    EXPECT_TRUE(second.inUse());
    EXPECT_FALSE(second.write("two"));
    EXPECT_FALSE(second.commit());

    ASSERT_TRUE(first.commit()) << first.errorString().toStdString();
    EXPECT_EQ(readAll(target), QByteArray("one"));
    EXPECT_EQ(filesIn(dir), QStringList{"t.xlsx"});

    // Discarded without commit: no trace, the old file as it was.
    {
        lv::os::ReplacingFile dropped(target);
        ASSERT_TRUE(dropped.open());
        ASSERT_TRUE(dropped.write("never"));
    }
    EXPECT_EQ(readAll(target), QByteArray("one"));
    EXPECT_EQ(filesIn(dir), QStringList{"t.xlsx"});

    // A folder that does not exist: the reason, with the file's name.
    QString error;
    EXPECT_FALSE(lv::os::replaceFileContent(dir.filePath("no/such.txt"), "x", &error));
    EXPECT_EQ(error,
              "Cannot create \"" + dir.filePath("no/such.txt") + "\": No such file or directory");
}

TEST(ReplacingFile, SettingsFileOnAFullDiskKeepsTheOldOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Lumivane.ini"));
    writePlain(path, "[Lumivane]\nHomePage=https://example.org/\n");
    const QString result = lv::test::runWithFileSizeLimit(4096, [&] {
        lv::IniStorage ini(path);
        ini.writeString(QStringLiteral("SQL\\"), QStringLiteral("Long"), QString(6000, 'v'));
        const bool flushed = ini.flush();
        return flushed ? QStringLiteral("flushed") : ini.lastError();
    });
    EXPECT_EQ(result, "Cannot write \"" + path + "\": File too large");
    EXPECT_EQ(readAll(path), QByteArray("[Lumivane]\nHomePage=https://example.org/\n"));
    EXPECT_EQ(filesIn(dir), QStringList{"Lumivane.ini"});
}
