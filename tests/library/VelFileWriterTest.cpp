// Delimited text files written through the buffered writer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "QvxLib.h"
#include "TestSupport.h"
#include "VelFileWriter.h"
#include "VelTools.h"
#include "os/Files.h"

namespace {

class FileWriter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    void TearDown() override { lv::setAnsiCodePage({}); }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    static QByteArray readAll(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    static void writeFile(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(FileWriter, ByteOrderMarksAndEncodings)
{
    const struct {
        TVelFileEncoding encoding;
        QByteArray expected;
    } cases[] = {
        {ftUTF16LSB, QByteArray("\xFF\xFE"
                                "A\0\r\0\n\0",
                                8)},
        {ftUTF16MSB, QByteArray("\xFE\xFF\0A\0\r\0\n", 8)},
        {ftUTF8, QByteArray("\xEF\xBB\xBF"
                            "A\r\n")},
        {ftUTF32LSB, QByteArray("\xFF\xFE\0\0"
                                "A\0\0\0\r\0\0\0\n\0\0\0",
                                16)},
        {ftAsci, QByteArray("A\r\n")},
        {ftAuto, QByteArray("A\r\n")},
    };
    for (const auto &c : cases) {
        const QString file = path(QStringLiteral("enc%1.txt").arg(c.encoding));
        {
            TVelFileWriter w(file, false, c.encoding);
            w.WriteLine(QStringLiteral("A"));
        }
        EXPECT_EQ(readAll(file).toHex(' '), c.expected.toHex(' ')) << int(c.encoding);
    }

    // The 8-bit encodings follow the program's code page: nothing is lost
    // to question marks.
    lv::setAnsiCodePage("Windows-1252");
    const QString file = path("ansi.txt");
    {
        TVelFileWriter w(file, false, ftAsci);
        w.Write(QString::fromUtf8("é€"));
    }
    EXPECT_EQ(readAll(file), QByteArray("\xE9\x80"));
}

TEST_F(FileWriter, AppendingAndReplacing)
{
    const QString file = path("log.txt");
    writeFile(file, "old\r\n");
    {
        TVelFileWriter w(file, true, ftUTF8);
        w.WriteLine(QStringLiteral("new"));
    }
    EXPECT_EQ(readAll(file), QByteArray("old\r\nnew\r\n"));

    const QString fresh = path("fresh.txt");
    {
        TVelFileWriter w(fresh, true, ftUTF16LSB);
        w.Write(QStringLiteral("x"));
    }
    EXPECT_EQ(readAll(fresh), QByteArray("\xFF\xFEx\0", 4));

    // Replacing: the old contents stay until the writer is closed, and the
    // file counts as in use meanwhile.
    {
        TVelFileWriter w(file, false, ftUTF8);
        w.WriteLine(QStringLiteral("replaced"));
        EXPECT_EQ(readAll(file), QByteArray("old\r\nnew\r\n"));
        EXPECT_TRUE(FileInUse(file));
        w.Close();
        w.Close();
        EXPECT_THROW(w.Write(QStringLiteral("late")), lv::ToolsError);
    }
    EXPECT_EQ(readAll(file), QByteArray("\xEF\xBB\xBFreplaced\r\n"));
    EXPECT_FALSE(FileInUse(file));
}

TEST_F(FileWriter, QuotedFieldsDelimitersAndLogLines)
{
    const QString file = path("rows.csv");
    {
        TVelFileWriter w(file, false, ftUTF16LSB);
        w.WriteQD(QStringLiteral("bare"));
        w.SetDelimiter(QStringLiteral("\t"));
        EXPECT_EQ(w.EncodedDelimiter(), QByteArray("\t\0", 2));
        EXPECT_EQ(w.EncodedNewLine(), QByteArray("\r\0\n\0", 4));
    }
    EXPECT_EQ(readAll(file), QByteArray("\xFF\xFE"
                                        "b\0a\0r\0e\0",
                                        10));

    {
        TVelFileWriter w(file, false, ftUTF8);
        w.SetQuote(QStringLiteral("\""));
        w.SetDelimiter(QStringLiteral(","));
        w.WriteQD(QStringLiteral("a"));
        w.WriteQD(QStringLiteral("say \"hi\""));
        w.WriteQLine(QString::fromUtf8("é"));
        w.WriteToLog("OK", "2024-01-31 13:45", "7", "done");
        w.WriteToLog("ERR", "2024-01-31 13:46", "n\xC3\xA9");
        w.SetNewLine(QStringLiteral("\n"));
        w.WriteLine();
        w.WriteBytes(QByteArray("\x01\x02", 2));
        w.WriteBytes({});
    }
    EXPECT_EQ(readAll(file), QByteArray("\xEF\xBB\xBF\"a\",\"say \"\"hi\"\"\",\"\xC3\xA9\"\r\n"
                                        "OK,2024-01-31 13:45,7,done\r\n"
                                        "ERR,2024-01-31 13:46,n\xC3\xA9\r\n\n\x01\x02"));
}

TEST_F(FileWriter, LengthPrefixedStringsAndLargeWrites)
{
    const QString file = path("data.bin");
    QString big;
    for (int i = 0; i < 20000; ++i)
        big += QStringLiteral("%1;").arg(i % 10);
    {
        TVelFileWriter w(file, false, ftUTF8);
        w.WriteString(QStringLiteral("abc"));
        w.WriteString(QString());
        for (int i = 0; i < 5; ++i)
            w.WriteLine(big);
        w.Write(QString(70000, QLatin1Char('z')));
    }
    const QByteArray bytes = readAll(file);
    EXPECT_EQ(bytes.mid(3, 14), QByteArray("\x03\0\0\0a\0b\0c\0\0\0\0\0", 14));
    const QByteArray line = big.toUtf8() + "\r\n";
    EXPECT_EQ(bytes.mid(17, line.size() * 5), line.repeated(5));
    EXPECT_EQ(bytes.size(), 17 + line.size() * 5 + 70000);
    EXPECT_TRUE(bytes.endsWith(QByteArray(70000, 'z')));
}

TEST_F(FileWriter, RefusesAFileInUse)
{
    const QString file = path("held.csv");
    writeFile(file, "keep");
    lv::os::FileLock other(file);
    ASSERT_TRUE(other.isLocked());
    for (bool append : {false, true}) {
        try {
            TVelFileWriter w(file, append, ftUTF8);
            FAIL() << "opened a file in use";
        } catch (const lv::ToolsError &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), "File Is In Use:" + file);
        }
    }
    EXPECT_EQ(readAll(file), QByteArray("keep"));

    // Two writers of a file that does not exist yet: the second is refused,
    // so neither one's rows are lost to the other's Close.
    const QString fresh = path("new.csv");
    {
        TVelFileWriter first(fresh, false, ftAsci);
        first.WriteLine(QStringLiteral("first"));
        try {
            TVelFileWriter second(fresh, false, ftAsci);
            ADD_FAILURE() << "a second writer was accepted";
        } catch (const lv::ToolsError &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), "File Is In Use:" + fresh);
        }
    }
    EXPECT_EQ(readAll(fresh), QByteArray("first\r\n"));

    // A folder that cannot take the file: an error, not a silent nothing.
    EXPECT_THROW(TVelFileWriter(path("no/such/folder.csv"), false, ftUTF8), lv::ToolsError);
}

// The last bytes stay in the writer's buffer until Close: when the disk
// cannot take them, Close fails, naming the file, and the old file stays.
TEST_F(FileWriter, AWriteThatFailsLateKeepsTheOldFile)
{
    const QString file = path("export.csv");
    writeFile(file, "old,row\r\n");
    for (const qsizetype size : {qsizetype(10000), qsizetype(200000)}) {
        const QString result = lv::test::runWithFileSizeLimit(4096, [&] {
            TVelFileWriter w(file, false, ftAsci);
            w.WriteLine(QString(size, 'x'));
            w.Close();
            return QStringLiteral("closed");
        });
        EXPECT_EQ(result, "thrown: Cannot write \"" + file + "\": File too large") << size;
        EXPECT_EQ(readAll(file), QByteArray("old,row\r\n"));
    }
    // Appending: the system's reason, and the file as it was before the
    // append, whether the rows fail on the way (a line larger than the
    // buffer) or only when the buffer goes out at Close.
    for (const int lines : {1, 100}) {
        const QString appended = lv::test::runWithFileSizeLimit(4096, [&] {
            TVelFileWriter w(file, true, ftAsci);
            for (int i = 0; i < lines; ++i)
                w.WriteLine(QString(lines == 1 ? 70000 : 100, 'y'));
            w.Close();
            return QStringLiteral("closed");
        });
        EXPECT_EQ(appended, "thrown: Cannot write \"" + file + "\": File too large") << lines;
        EXPECT_EQ(readAll(file), QByteArray("old,row\r\n")) << lines;
    }
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"export.csv"});
    // The rows that fit are appended as ever.
    const QString fitted = lv::test::runWithFileSizeLimit(4096, [&] {
        TVelFileWriter w(file, true, ftAsci);
        w.WriteLine(QStringLiteral("new,row"));
        w.Close();
        return QStringLiteral("closed");
    });
    EXPECT_EQ(fitted, QStringLiteral("closed"));
    EXPECT_EQ(readAll(file), QByteArray("old,row\r\nnew,row\r\n"));
}

// A writer replacing a file (the QVX writer, a new export) and one appending
// to it exclude each other in either order; the first one's data stays.
TEST_F(FileWriter, ReplacingAndAppendingWritersExcludeEachOther)
{
    const QString file = path("shared.qvx");
    writeFile(file, "old");
    {
        TQVXFile qvx;
        qvx.FileName = file;
        qvx.SetNumberOfFields(1);
        qvx.SetDualType(true);
        qvx.WriteHeader();
        try {
            TVelFileWriter appender(file, true, ftAsci);
            ADD_FAILURE() << "an appending writer was accepted beside the QVX writer";
        } catch (const lv::ToolsError &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), "File Is In Use:" + file);
        }
        qvx.AssignFieldValue(0, QStringLiteral("v"));
        qvx.WriteRecord();
        qvx.FinishWriting();
    }
    const QByteArray written = readAll(file);
    EXPECT_TRUE(written.endsWith(QByteArray("\x1E\x04v\0\x1C", 5)));
    {
        TVelFileWriter appender(file, true, ftAsci);
        appender.Write(QStringLiteral("tail"));
        TQVXFile qvx;
        qvx.FileName = file;
        qvx.SetNumberOfFields(1);
        try {
            qvx.WriteHeader();
            ADD_FAILURE() << "a QVX writer was accepted beside the appending writer";
        } catch (const lv::ToolsError &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), "File Is In Use:" + file);
        }
        // Nor does a second replacing writer of the same kind get in.
        EXPECT_THROW(TVelFileWriter(file, false, ftAsci), lv::ToolsError);
    }
    EXPECT_EQ(readAll(file), written + "tail");
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"shared.qvx"});
}
