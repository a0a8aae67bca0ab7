// Text files read line by line: encodings, terminators, header and footer
// lines.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "VelFileReader.h"
#include "VelTools.h"

namespace {

// Fixture giving each test a fresh temporary folder and small input files, read back through a
// TvelFileReader with a terminator and an optional encoding.
class TextFileReader : public ::testing::Test {
protected:
    // Every later write() lands in this folder, so a folder that could not be made would fail each
    // test in confusing ways rather than at once.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // ByteOrderMarksAndEncodings switches the ANSI code page to Windows-1252; resetting it after
    // every test keeps that choice from changing how later tests decode 8-bit text.
    void TearDown() override { lv::setAnsiCodePage({}); }

    QString write(const QByteArray &bytes)
    {
        // The counter gives f1.txt, f2.txt and so on, so a second write in the same test never
        // overwrites a file an earlier reader was given.
        const QString path = m_dir.filePath(QStringLiteral("f%1.txt").arg(++m_count));
        QFile f(path);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Every line of the file through ReadLine.
    QStringList lines(const QByteArray &bytes, const QString &terminator,
                      TVelFileEncoding encoding = ftAuto, TVelFileEncoding *found = nullptr)
    {
        // A 64-unit reader, so the 150-byte line in TerminatorLists is longer than one read of it.
        TvelFileReader r(write(bytes), 64);
        // Encoding and terminator are set before StartReading; the encoding found is read only
        // after it, once the start of the file has been looked at.
        r.Encoding = encoding;
        r.SetLineTerminator(terminator);
        r.StartReading();
        // Under ftAuto this reports what the mark decided, e.g. ftUTF8 for a file opening with the
        // UTF-8 mark, or ftAsci when there is no mark.
        if (found)
            *found = r.FEncoding;
        QStringList out;
        // Eof is asked before each ReadLine, so an empty file yields an empty list, not one empty
        // line.
        while (!r.Eof())
            out << r.ReadLine();
        return out;
    }

    QTemporaryDir m_dir;
    int m_count = 0;
};

// QStringEncoder does not write a byte order mark by default, so callers prepend the mark bytes
// themselves, or leave them out to test reading without one.
QByteArray utf16(const QString &text, bool bigEndian)
{
    QStringEncoder e(bigEndian ? QStringConverter::Utf16BE : QStringConverter::Utf16LE);
    return e(text);
}

} // namespace

// Only the exact spellings are recognised; a leading space, lower case or the empty string all
// fall back to eolCRLF.
TEST(EolTypeFromText, Names)
{
    EXPECT_EQ(EolTypeFromText("{CR}+{LF}"), eolCRLF);
    EXPECT_EQ(EolTypeFromText("{LF}"), eolLF);
    EXPECT_EQ(EolTypeFromText("{CR}"), eolCR);
    EXPECT_EQ(EolTypeFromText("{EOF}"), eolEOF);
    EXPECT_EQ(EolTypeFromText("{LF}+{CR}"), eolLFCR);
    EXPECT_EQ(EolTypeFromText(QString(QChar(0))), eolZERO);
    EXPECT_EQ(EolTypeFromText(" {LF}"), eolCRLF);
    EXPECT_EQ(EolTypeFromText("{lf}"), eolCRLF);
    EXPECT_EQ(EolTypeFromText(""), eolCRLF);
}

// A comma in the terminator lists alternatives, any of which ends a line; bytes of a terminator
// not in the list stay in the line text, e.g. the lone CR of "a\rb\r\n" under {CR}+{LF}. An empty
// terminator splits like CRLF, and two terminators in a row give an empty line.
TEST_F(TextFileReader, TerminatorLists)
{
    const struct {
        const char *terminator;
        QByteArray data;
        QStringList expected;
    } cases[] = {
        {"{CR}+{LF}", QByteArray("a\rb\r\n"), {"a\rb"}},
        {"{CR}+{LF},{CR}", QByteArray("a\rb\r\n"), {"a", "b"}},
        {"{LF}", QByteArray("x\n"), {"x"}},
        {"{CR}+{LF}", QByteArray("x\n"), {"x\n"}},
        {"", QByteArray("one\r\ntwo"), {"one", "two"}},
        {"{LF}+{CR}", QByteArray("a\n\rb\nc\r"), {"a", "b\nc\r"}},
        {"{LF}+{CR},{LF}", QByteArray("a\n\rb\nc\n"), {"a", "b", "c"}},
        {"{CR}+{LF},{LF}", QByteArray("a\r\n\nb\r"), {"a", "", "b\r"}},
        {"{CR}", QByteArray("a\r\rb\v\f"), {"a", "", "b\v\f"}},
    };
    // The terminator and data are streamed into the failure message to show which row of the table
    // failed.
    for (const auto &c : cases)
        EXPECT_EQ(lines(c.data, c.terminator), c.expected)
            << c.terminator << " " << c.data.toStdString();

    // A stop byte that is text is kept across a buffer refill.
    QByteArray longLine(150, 'z');
    // Byte 70 lies past the first 64, so this lone CR, which is not the CRLF terminator, must
    // survive being split from its neighbours by a refill.
    longLine[70] = '\r';
    EXPECT_EQ(lines(longLine + "\r\nend", "{CR}+{LF}"), QStringList({longLine, "end"}));
}

TEST_F(TextFileReader, ZeroTerminatedTextsAndTheMissingEndOfData)
{
    // The length 8 is given because a QByteArray built from a char pointer alone would stop at the
    // first NUL.
    TvelFileReader r(write(QByteArray("h\xC3\xA9\0two\0", 8)), 16);
    r.SetLineTerminator(QString(QChar(0)));
    // No StartReading here: ReadLnUTF8 decodes the bytes up to the NUL as UTF-8, and ReadLn
    // returns the next ones raw.
    EXPECT_EQ(r.ReadLnUTF8(), QString::fromUtf8("hé"));
    EXPECT_EQ(r.ReadLn(), QByteArray("two"));
    // The trailing NUL ends "two" without starting a third line, so the count stops at 2 and the
    // reader is at its end.
    EXPECT_EQ(r.CurrentLine(), 2);
    EXPECT_TRUE(r.Eof());
}

TEST_F(TextFileReader, ByteOrderMarksAndEncodings)
{
    TVelFileEncoding found = ftAuto;
    EXPECT_EQ(lines("\xEF\xBB\xBFh\xC3\xA9\r\nb", "{CR}+{LF}", ftAuto, &found),
              QStringList({QString::fromUtf8("hé"), "b"}));
    EXPECT_EQ(found, ftUTF8);

    // Told ANSI: still read from after the mark, with the code page.
    lv::setAnsiCodePage("Windows-1252");
    // Told ftAsci, the reader still skips the UTF-8 mark but decodes the rest with the code page,
    // and keeps ftAsci as the encoding.
    EXPECT_EQ(lines("\xEF\xBB\xBFh\xE9\x80", "{LF}", ftAsci, &found),
              QStringList({QString::fromUtf8("hé€")}));
    EXPECT_EQ(found, ftAsci);
    // With no mark, ftAuto falls back to ftAsci and the code page set above.
    EXPECT_EQ(lines("no mark \xE9", "{LF}", ftAuto, &found),
              QStringList({QString::fromUtf8("no mark é")}));
    EXPECT_EQ(found, ftAsci);

    // The last character lies outside the 16-bit range, so UTF-16 needs a surrogate pair; it must
    // not be split from its partner by line handling.
    const QString text = QString::fromUtf8("zé\r\n€\U0001F600\r\nlast");
    EXPECT_EQ(lines("\xFF\xFE" + utf16(text, false), "{CR}+{LF}", ftAuto, &found),
              QStringList({QString::fromUtf8("zé"), QString::fromUtf8("€\U0001F600"), "last"}));
    EXPECT_EQ(found, ftUTF16LSB);
    EXPECT_EQ(lines("\xFE\xFF" + utf16(text, true), "{CR}+{LF}", ftAuto, &found),
              QStringList({QString::fromUtf8("zé"), QString::fromUtf8("€\U0001F600"), "last"}));
    EXPECT_EQ(found, ftUTF16MSB);
    // UTF-16 without a mark when told.
    EXPECT_EQ(lines(utf16("a\nb", false), "{LF}", ftUTF16LSB), QStringList({"a", "b"}));

    // The UTF-32 marks contain NUL bytes, so their lengths are given explicitly.
    QStringEncoder u32le(QStringConverter::Utf32LE), u32be(QStringConverter::Utf32BE);
    EXPECT_EQ(
        lines(QByteArray("\xFF\xFE\0\0", 4) + QByteArray(u32le(QString::fromUtf8("ä\n\U0001F600"))),
              "{LF}", ftAuto, &found),
        QStringList({QString::fromUtf8("ä"), QString::fromUtf8("\U0001F600")}));
    EXPECT_EQ(found, ftUTF32LSB);
    EXPECT_EQ(lines(QByteArray("\0\0\xFE\xFF", 4) + QByteArray(u32be(QStringLiteral("p\r\nq"))),
                    "{CR}+{LF}", ftAuto, &found),
              QStringList({"p", "q"}));
    EXPECT_EQ(found, ftUTF32MSB);
}

// Lines of 16-bit units end by the same terminator rules as byte lines.
TEST_F(TextFileReader, UnitLinesEndLikeByteLines)
{
    // The last unit is a terminator of its own: not part of the line.
    EXPECT_EQ(lines("\xFF\xFE" + utf16("x\n", false), "{LF}"), QStringList({"x"}));
    // Not a terminator here: kept, as the byte readers keep it.
    EXPECT_EQ(lines("\xFF\xFE" + utf16("x\n", false), "{CR}+{LF}"), QStringList({"x\n"}));
    // The vertical tab is text, kept in "c\x0B"; only the LF after it is a listed terminator.
    EXPECT_EQ(lines("\xFF\xFE" + utf16("a\rb\r\nc\x0B\n", false), "{CR}+{LF},{LF}"),
              QStringList({"a\rb", "c\x0B"}));
    EXPECT_EQ(lines("x\n", "{LF}"), QStringList({"x"}));

    // An odd byte at the end is a read error, never a silent half unit.
    TvelFileReader r(write(QByteArray("\xFF\xFE"
                                      "a\0b",
                                      5)),
                     16);
    r.SetLineTerminator("{LF}");
    r.StartReading();
    // Five bytes leave one byte after the mark and "a", half a UTF-16 unit, which must raise
    // EReader.
    EXPECT_THROW(r.ReadLine(), EReader);
}

// Each line is turned into "text:" followed by H for header, F for footer and L for IsLastLine, so
// one string shows all three flags.
TEST_F(TextFileReader, HeaderFooterAndLastLines)
{
    const auto questions = [&](const QByteArray &data, int header, int footer) {
        TvelFileReader r(write(data), 32);
        r.SetHeaderLines(header);
        r.SetFooterLines(footer);
        r.SetLineTerminator("{CR}+{LF}");
        r.StartReading();
        QStringList out;
        while (!r.Eof()) {
            const QString line = r.ReadLine();
            out << QStringLiteral("%1:%2%3%4")
                       .arg(line, r.IsHeaderLine() ? "H" : "", r.IsFooterLine() ? "F" : "",
                            r.IsLastLine() ? "L" : "");
        }
        return out;
    };
    // L marks the line just before the footer and each footer line; the trailing CRLF adds no
    // empty sixth line, as the next case without it shows.
    EXPECT_EQ(questions("1\r\n2\r\n3\r\n4\r\n5\r\n", 1, 2),
              QStringList({"1:H", "2:", "3:L", "4:FL", "5:FL"}));
    EXPECT_EQ(questions("1\r\n2\r\n3\r\n4\r\n5", 0, 2),
              QStringList({"1:", "2:", "3:L", "4:FL", "5:FL"}));
    // A footer as long as the file makes every line a footer line.
    EXPECT_EQ(questions("1\r\n2", 0, 2), QStringList({"1:FL", "2:FL"}));
    EXPECT_EQ(questions("1\r\n2\r\n3", 0, 0), QStringList({"1:", "2:", "3:L"}));
    // An empty file gives no lines at all, whatever the footer count.
    EXPECT_EQ(questions("", 0, 1), QStringList());
}

TEST_F(TextFileReader, FooterOfLargeFilesAndLongLines)
{
    // Over 64 KiB with one short footer line: found in the last window.
    QByteArray big;
    // 9000 lines of 10 bytes make 90000 bytes, more than 64 KiB before the footer.
    for (int i = 0; i < 9000; ++i)
        big += QByteArray::number(i).rightJustified(8, '0') + "\r\n";
    big += "footer\r\n";
    {
        TvelFileReader r(write(big), 4096);
        r.SetFooterLines(1);
        r.SetLineTerminator("{CR}+{LF}");
        r.StartReading();
        // Finding the footer near the end still leaves reading at position 0.
        EXPECT_EQ(r.Position(), 0);
        int footers = 0, lastLines = 0, count = 0;
        while (!r.Eof()) {
            r.ReadLine();
            ++count;
            footers += r.IsFooterLine();
            lastLines += r.IsLastLine();
        }
        EXPECT_EQ(count, 9001);
        EXPECT_EQ(footers, 1);
        EXPECT_EQ(lastLines, 2);
    }
    // A footer of two lines longer than the first window: further passes.
    const QByteArray longLine(70000, 'w');
    // Each long line alone is larger than 64 KiB, so two footer lines cannot be found in one
    // window from the end.
    TvelFileReader r(write("head\r\nbody\r\n" + longLine + "\r\n" + longLine + "\r\n"), 4096);
    r.SetFooterLines(2);
    r.SetLineTerminator("{CR}+{LF}");
    r.StartReading();
    QStringList flags;
    while (!r.Eof()) {
        r.ReadLine();
        flags << QStringLiteral("%1%2").arg(r.IsFooterLine() ? "F" : "-",
                                            r.IsLastLine() ? "L" : "-");
    }
    EXPECT_EQ(flags, QStringList({"--", "-L", "FL", "FL"}));
}

// Bytes this process has read from files so far, or -1 where the system
// does not count them.
qint64 bytesReadSoFar()
{
    // Linux exposes per-process counters here; elsewhere the open fails and the test that uses
    // this is skipped.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// Finding the footer reads the end of the file a bounded number of times,
// however long its last lines are.
TEST_F(TextFileReader, FooterScanReadsTheEndOnlyAFewTimes)
{
    // 4 MiB lines, far larger than the 4096-unit reader, make a repeated scan of the end show up
    // in the count.
    const QByteArray longLine(4 * 1024 * 1024, 'w');
    struct Case {
        QByteArray bytes;
        int footer;
        QStringList flags;
    } cases[] = {
        {"a\r\n" + longLine + "\r\n", 1, {"-L", "FL"}},
        {longLine + "\r\nb\r\nc", 1, {"--", "-L", "FL"}},
        {"a\r\n" + longLine + "\r\n" + longLine, 2, {"-L", "FL", "FL"}},
    };
    for (const Case &c : cases) {
        const QString file = write(c.bytes);
        // Measured just before the reader exists, so only its StartReading is counted with the
        // little else the process reads meanwhile.
        const qint64 before = bytesReadSoFar();
        if (before < 0)
            GTEST_SKIP() << "no /proc/self/io";
        TvelFileReader r(file, 4096);
        r.SetFooterLines(c.footer);
        r.SetLineTerminator("{CR}+{LF}");
        r.StartReading();
        // For a file of about 4 MiB this allows under 64 MiB read, sixteen passes at most.
        EXPECT_LT(bytesReadSoFar() - before, 16 * c.bytes.size()) << c.footer;
        QStringList flags;
        while (!r.Eof()) {
            r.ReadLine();
            flags << QStringLiteral("%1%2").arg(r.IsFooterLine() ? "F" : "-",
                                                r.IsLastLine() ? "L" : "-");
        }
        EXPECT_EQ(flags, c.flags) << c.footer;
    }
}

TEST_F(TextFileReader, GetLineLooksAheadWithoutMoving)
{
    TvelFileReader r(write("a\nb\nc\nd"), 16);
    r.SetLineTerminator("{LF}");
    r.StartReading();
    EXPECT_EQ(r.ReadLine(), "a");
    // GetLine(n) returns the n-th line after the current one, so after "a" it gives "c" for 2.
    EXPECT_EQ(r.GetLine(2), "c");
    EXPECT_EQ(r.GetLine(0), "d");
    // Zero, and a count past the end, both give the file's last line.
    EXPECT_EQ(r.GetLine(99), "d");
    // Looking ahead leaves the line count and the next ReadLine unchanged.
    EXPECT_EQ(r.CurrentLine(), 1);
    EXPECT_EQ(r.ReadLine(), "b");
    EXPECT_EQ(r.CurrentLine(), 2);
}
