// Byte readers over real files: buffering, positions, peeks, matches and
// searches.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "VelTools.h"
#include "cReaders.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

// Counts the seeks and reads that reach the file.
class CountingReader : public AReaderProxy {
public:
    using AReaderProxy::AReaderProxy;
    // Counts every seek that reaches the wrapped reader, so a test can tell a buffer hit from a
    // new file access.
    void SetPosition(std::int64_t Value) override
    {
        ++seeks;
        AReaderProxy::SetPosition(Value);
    }
    int Read(void *Buffer, int Size) override
    {
        ++reads;
        return AReaderProxy::Read(Buffer, Size);
    }
    int seeks = 0;
    int reads = 0;
};

class BufferedReader : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // The first test sets this variable for the <CommonDocumentsDir> macro; unsetting it keeps the
    // later tests independent.
    void TearDown() override { qunsetenv("LUMIVANE_COMMON_DOCUMENTS_DIR"); }

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Byte i holds 'a' + i % 26, so offset 1024 holds 'k' and offset 5 holds 'f'.
    QByteArray pattern(int size)
    {
        QByteArray b(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            b[i] = static_cast<char>('a' + i % 26);
        return b;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(BufferedReader, OpensNamesWithQuotesAndTheDocumentsMacro)
{
    const QString path = write("data.txt", "xyz");
    qputenv("LUMIVANE_COMMON_DOCUMENTS_DIR", m_dir.path().toUtf8());
    // A quote at the start, at the end or at both is dropped, and the macro expands to the folder
    // named by the variable.
    for (const QString &name : {'"' + path + '"', '"' + path, path + '"',
                                QStringLiteral("<CommonDocumentsDir>/data.txt")}) {
        TBufferedFileReader r(name, 16);
        EXPECT_EQ(r.ReadStr(10), QByteArray("xyz")) << name.toStdString();
    }
    EXPECT_THROW(TBufferedFileReader(m_dir.filePath("missing.txt"), 16), EFileReader);
    try {
        TBufferedFileReader r(m_dir.path(), 16); // a folder is no file
        FAIL() << "a folder opened";
    } catch (const EFileReader &e) {
        EXPECT_STREQ(e.what(), "File open error");
    }
}

TEST_F(BufferedReader, LargeReadsPassThroughTheBuffer)
{
    const QByteArray data = pattern(2500);
    TBufferedFileReader r(write("a.bin", data), 1024);
    QByteArray out(10000, '\0');
    // A request larger than the file returns the bytes that were there, 2500, and leaves the
    // reader at the end.
    EXPECT_EQ(r.Read(out.data(), 10000), 2500);
    EXPECT_EQ(out.left(2500), data);
    EXPECT_TRUE(r.Eof());
    EXPECT_EQ(r.Position(), 2500);
    EXPECT_EQ(r.Size(), 2500);

    // Mixed small and large reads keep the logical position.
    r.SetPosition(3);
    EXPECT_EQ(r.ReadByte(), static_cast<std::uint8_t>('d'));
    // After a move to 3 and one byte read, the 1500 bytes run from 4 to 1504, across the 1024-byte
    // buffer.
    EXPECT_EQ(r.ReadStr(1500), data.mid(4, 1500));
    EXPECT_EQ(r.Position(), 1504);
    r.Skip(990);
    // Skipping 990 more reaches 2494, so only the last 6 of the 10 bytes asked for exist.
    EXPECT_EQ(r.ReadStr(10), data.mid(2494, 6));
    // At the end, single-byte reads and peeks throw instead of returning a value, and a negative
    // skip throws as well.
    EXPECT_THROW(r.ReadByte(), EReader);
    EXPECT_THROW(r.PeekByte(), EReader);
    EXPECT_TRUE(r.Eof());
    EXPECT_THROW(r.Skip(-1), EReader);
}

TEST_F(BufferedReader, StepsBackInsideTheBufferWithoutSeeking)
{
    auto *inner =
        new CountingReader(new TFileReader(write("b.bin", pattern(3000)), frahNone), true);
    TBufferedReader r(inner, 1024, true);
    EXPECT_EQ(r.ReadStr(1024).size(), 1024); // the whole buffer, consumed
    // Counted after the first fill; the refill and the step back below must add no seek.
    const int seeksBefore = inner->seeks;
    // The next byte needs a refill; stepping back over it stays in memory.
    EXPECT_EQ(r.ReadByte(), static_cast<std::uint8_t>('a' + 1024 % 26));
    // The byte just read, at 1024, is still in the refilled buffer.
    r.SetPosition(r.Position() - 1);
    EXPECT_EQ(r.PeekByte(), static_cast<std::uint8_t>('a' + 1024 % 26));
    EXPECT_EQ(inner->seeks, seeksBefore);
    // A far jump seeks; InvalidateBuffer re-syncs after a direct move.
    r.SetPosition(5);
    EXPECT_EQ(inner->seeks, seeksBefore + 1);
    EXPECT_EQ(r.ReadByte(), static_cast<std::uint8_t>('f'));
    // Moves the inner reader without telling r; after InvalidateBuffer, r reads from its own
    // position 6 and gives 'g'.
    inner->SetPosition(2000);
    r.InvalidateBuffer();
    EXPECT_EQ(r.ReadByte(), static_cast<std::uint8_t>('g'));
}

TEST_F(BufferedReader, TypedReadsAndPackedStrings)
{
    QByteArray data;
    data.append("\x34\x12", 2);                                  // word
    data.append("\xFE\xFF\xFF\xFF", 4);                          // -2
    data.append("\x00\x00\x00\x00\x00\x00\xF8\x3F", 8);          // 1.5
    // An 80-bit extended value with an explicit top mantissa bit and exponent 0x4000.
    data.append("\x00\x00\x00\x00\x00\x00\x00\x80\x00\x40", 10); // extended 2.0
    // A packed string is a 4-byte length followed by that many bytes.
    data.append("\x03\x00\x00\x00"
                "abc",
                7);
    // For a wide string the length counts UTF-16 units, so 2 means 4 bytes.
    data.append("\x02\x00\x00\x00"
                "h\0i\0",
                8);
    // 0xFFFFFFFF read as a signed length is -1.
    data.append("\xFF\xFF\xFF\xFF", 4); // a negative length
    TBufferedFileReader r(write("c.bin", data), 8);
    EXPECT_EQ(r.PeekWord(), 0x1234);
    EXPECT_EQ(r.ReadWord(), 0x1234);
    EXPECT_EQ(r.ReadLongInt(), -2);
    EXPECT_DOUBLE_EQ(r.ReadDouble(), 1.5);
    EXPECT_DOUBLE_EQ(r.ReadExtended(), 2.0);
    EXPECT_EQ(r.ReadPackedString(), QByteArray("abc"));
    EXPECT_EQ(r.ReadPackedWideString(), QStringLiteral("hi"));
    try {
        r.ReadPackedString();
        FAIL() << "negative length accepted";
    } catch (const EReader &e) {
        EXPECT_STREQ(e.what(), "Invalid string");
    }
    EXPECT_THROW(r.ReadInt64(), EReader); // nothing left

    // A length far beyond the file gives what is there.
    TBufferedFileReader big(write("d.bin", QByteArray("\xF0\xFF\xFF\x7F"
                                                      "abc",
                                                      7)),
                            8);
    // A length of 0x7FFFFFF0 with only 3 bytes left yields those 3 bytes, not an error.
    EXPECT_EQ(big.ReadPackedString(), QByteArray("abc"));
}

// A read the system refuses is an error, never an early end of data.
TEST_F(BufferedReader, FailingReadsRaiseFileError)
{
    // Opening a folder read-only succeeds, but reading from it fails.
    const int fd = ::open(QFile::encodeName(m_dir.path()).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    TBufferedFileReader r(fd, 16, true); // a folder: every read fails
    // Both the bulk read and the single-byte read must report the failure.
    for (int i = 0; i < 2; ++i) {
        try {
            if (i == 0)
                r.ReadStr(10);
            else
                r.ReadByte();
            ADD_FAILURE() << "a failed read passed as data";
        } catch (const EFileReader &e) {
            EXPECT_STREQ(e.what(), "File error");
        }
    }
}

TEST_F(BufferedReader, MatchAndLocate)
{
    TBufferedFileReader r(write("d.txt", "ABCdef\nabc"), 4);
    // With false the match ignores case; the result is the number of bytes matched, or -1 for a
    // mismatch or an empty pattern.
    EXPECT_EQ(r.Match("abc", 3, false), 3);
    EXPECT_EQ(r.Match("abc", 3, true), -1);
    EXPECT_EQ(r.Match("abc", 0, true), -1);
    EXPECT_TRUE(r.MatchStr("ABCD", false));
    EXPECT_EQ(r.Position(), 0);
    // Offsets count from the current position; a bound of -1 searches to the end.
    EXPECT_EQ(r.LocateStr("DEF", -1, false), 3);
    EXPECT_EQ(r.LocateStr("DEF", -1, true), -1);
    EXPECT_EQ(r.LocateStr("abc", -1, true), 7);
    // With a bound of 6, the match at offset 7 is out of reach.
    EXPECT_EQ(r.LocateStr("abc", 6, true), -1); // beyond the bound
    EXPECT_EQ(r.Position(), 0);
    // SkipAll consumes the leading A and B and returns how many bytes it skipped.
    EXPECT_EQ(r.SkipAll(CharSet().set('A').set('B')), 2);
    EXPECT_EQ(r.PeekStr(3), QStringLiteral("Cde"));
    r.SetPosition(8);
    // Only bc is left at position 8, so Match reports the 2 bytes matched while MatchStr throws.
    EXPECT_EQ(r.Match("bcd", 3, true), 2); // a shorter match at the end
    EXPECT_THROW(r.MatchStr("bcd", true), EReader);
    r.SetPosition(10);
    EXPECT_EQ(r.Match("x", 1, true), 0);
    EXPECT_FALSE(r.MatchChar('x'));
}

TEST_F(BufferedReader, LocateLFindsStopBytesAcrossRefills)
{
    QByteArray data = pattern(5000);
    data[4000] = '\n';
    auto *inner = new CountingReader(new TFileReader(write("e.txt", data), frahNone), true);
    TBufferedReader r(inner, 1024, true);
    r.Skip(10);
    CharSet lf;
    lf.set(10);
    // From position 10 the newline at 4000 is 3990 bytes ahead, past several 1024-byte refills,
    // and the search leaves the position where it was.
    EXPECT_EQ(r.LocateL(lf, false, -1), 3990);
    EXPECT_EQ(r.Position(), 10);
    EXPECT_EQ(r.LocateL(lf, false, 100), -1);
    // With true the search stops at the first byte outside the set, here the current one.
    EXPECT_EQ(r.LocateL(lf, true, -1), 0); // first byte not in the set
    EXPECT_EQ(r.ReadStr(3990), data.mid(10, 3990));
    EXPECT_EQ(r.ReadByte(), '\n');

    // No zero byte: -1 and the position kept.
    CharSet zero;
    zero.set(0);
    EXPECT_EQ(r.LocateL(zero, false, -1), -1);
    EXPECT_EQ(r.Position(), 4001);
    EXPECT_EQ(r.ReadStr(5), data.mid(4001, 5));

    // A line shorter than the buffer that crosses its end is kept in memory:
    // neither the search nor reading the line seeks.
    const QByteArray lines = pattern(1500) + "\n" + pattern(100);
    auto *counted = new CountingReader(new TFileReader(write("f.txt", lines), frahNone), true);
    TBufferedReader s(counted, 1024, true);
    EXPECT_EQ(s.ReadStr(1000), lines.left(1000));
    const int seeks = counted->seeks;
    EXPECT_EQ(s.LocateL(lf, false, -1), 500);
    EXPECT_EQ(s.ReadStr(500), lines.mid(1000, 500));
    EXPECT_EQ(counted->seeks, seeks);
}

TEST_F(BufferedReader, GetToEofDecodesTheCodePage)
{
    lv::setAnsiCodePage("Windows-1252");
    TBufferedFileReader r(write("g.txt", "x\x80y\xE9"), 2);
    r.Skip(1);
    // GetToEOF decodes from the current position, while GetAsString decodes the whole file; 0x80
    // becomes the euro sign.
    EXPECT_EQ(r.GetToEOF(), QString::fromUtf8("€yé"));
    EXPECT_EQ(r.GetAsString(), QString::fromUtf8("x€yé"));
    lv::setAnsiCodePage({});
    EXPECT_THROW(lv::setAnsiCodePage("no-such-code-page"), lv::ToolsError);
}

TEST(EolCharSet, StopBytesForTerminatorSets)
{
    const auto bytes = [](TReaderEOLTypes t) {
        std::vector<int> out;
        const CharSet &s = *EolCharSet(t);
        for (int i = 0; i < 256; ++i) {
            if (s.test(static_cast<std::size_t>(i)))
                out.push_back(i);
        }
        return out;
    };
    using V = std::vector<int>;
    // A CR-LF terminator stops on CR alone; eolEOF adds no stop byte, as the empty result for it
    // alone shows.
    EXPECT_EQ(bytes({eolCRLF, eolEOF}), V({13}));
    EXPECT_EQ(bytes({eolZERO, eolEOF}), V({0}));
    EXPECT_EQ(bytes({eolZERO, eolLF}), V({10}));
    EXPECT_EQ(bytes({eolCR, eolLFCR, eolEOFAtEOF}), V({10, 13, 26}));
    EXPECT_EQ(bytes({eolLF, eolEOFAtEOF}), V({10, 26}));
    // eolEOFAtEOF adds byte 26; in these cases the zero byte appears only next to eolEOF.
    EXPECT_EQ(bytes({eolEOFAtEOF, eolZERO}), V({26}));
    EXPECT_EQ(bytes({eolEOF}), V());
}
