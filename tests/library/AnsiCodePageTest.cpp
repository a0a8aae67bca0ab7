// Texts without an encoding of their own: one code page, no byte lost.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "VelFileReader.h"
#include "VelTools.h"

namespace {

class AnsiCodePage : public ::testing::Test {
protected:
    // An empty name restores the default code page, so a test that changes it cannot leak into the
    // next one.
    void TearDown() override { lv::setAnsiCodePage({}); }
};

} // namespace

TEST_F(AnsiCodePage, Windows1252KeepsEveryByte)
{
    EXPECT_EQ(lv::ansiCodePage(), QByteArray("windows-1252"));
    EXPECT_EQ(lv::fromAnsi("caf\xE9\r\n"), QStringLiteral("caf\u00E9\r\n"));
    EXPECT_EQ(lv::fromAnsi("r\xE9sum\xE9"), QStringLiteral("r\u00E9sum\u00E9"));
    // In windows-1252, 0x80 and 0x9F map to characters, while 0x81, 0x8D, 0x8F, 0x90 and 0x9D come
    // back as the control characters of the same number.
    EXPECT_EQ(lv::fromAnsi("\x80\x81\x8D\x8F\x90\x9D\x9F"),
              QStringLiteral("\u20AC\u0081\u008D\u008F\u0090\u009D\u0178"));
    // All 256 byte values decode to 256 characters and encode back unchanged.
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    const QString text = lv::fromAnsi(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(lv::toAnsi(text), all);
    EXPECT_TRUE(lv::canEncodeAnsi(text));
    EXPECT_FALSE(lv::canEncodeAnsi(u"\u0416"));
    // A character outside the code page is written as a question mark.
    EXPECT_EQ(lv::toAnsi(u"a\u0416"), QByteArray("a?"));
}

TEST_F(AnsiCodePage, AnotherCodePageFromTheSettings)
{
    lv::setAnsiCodePage("ISO-8859-2");
    EXPECT_EQ(lv::fromAnsi("\xB1"), QStringLiteral("\u0105"));
    EXPECT_EQ(lv::toAnsi(u"\u0105"), QByteArray("\xB1"));
    // An unknown name throws and leaves the previous code page in force.
    EXPECT_THROW(lv::setAnsiCodePage("no-such-codepage"), lv::ToolsError);
    EXPECT_EQ(lv::fromAnsi("\xB1"), QStringLiteral("\u0105")); // unchanged by the refusal
    // The CP1252 alias selects windows-1252 again, where 0xB1 is the plus-minus sign.
    lv::setAnsiCodePage("CP1252");
    EXPECT_EQ(lv::fromAnsi("\xB1"), QStringLiteral("\u00B1"));
}

TEST_F(AnsiCodePage, AutomaticTextAndSavingBack)
{
    const struct {
        QByteArray bytes;
        QString text;
        lv::TextEncoding encoding;
    } cases[] = {
        {"plain", "plain", lv::TextEncoding::Ansi},
        {"caf\xE9", QStringLiteral("caf\u00E9"), lv::TextEncoding::Ansi},
        {"caf\xC3\xA9", QStringLiteral("caf\u00E9"), lv::TextEncoding::Utf8},
        {"\xEF\xBB\xBF"
         "caf\xC3\xA9",
         QStringLiteral("caf\u00E9"), lv::TextEncoding::Utf8Bom},
        {QByteArray("\xFF\xFEo\0k\0", 6), "ok", lv::TextEncoding::Utf16LE},
        {QByteArray("\xFE\xFF\0o\0k", 6), "ok", lv::TextEncoding::Utf16BE},
    };
    for (const auto &c : cases) {
        // Starts at a value that most cases do not expect, so the test can see decodeText write
        // the encoding it found.
        lv::TextEncoding found = lv::TextEncoding::Utf16BE;
        EXPECT_EQ(lv::decodeText(c.bytes, &found), c.text) << c.bytes.toHex().constData();
        EXPECT_EQ(found, c.encoding) << c.bytes.toHex().constData();
        // encodeText takes the encoding by reference and may change it, as the end of this test
        // shows.
        lv::TextEncoding back = found;
        EXPECT_EQ(lv::encodeText(c.text, back), c.bytes) << c.bytes.toHex().constData();
    }
    lv::TextEncoding ansi = lv::TextEncoding::Ansi;
    // Ansi cannot hold this letter, so the text is written as UTF-8 and the encoding is switched
    // to Utf8.
    EXPECT_EQ(lv::encodeText(u"\u0416", ansi), QByteArray("\xD0\x96"));
    EXPECT_EQ(ansi, lv::TextEncoding::Utf8);
}

TEST_F(AnsiCodePage, ReadersUseIt)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("latin.txt"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("caf\xE9\r\nr\xE9sum\xE9");
    f.close();
    // No encoding is set, so bytes without a byte-order mark are read through the code page.
    TvelFileReader r(file, 64);
    r.SetLineTerminator(QStringLiteral("{CR}+{LF}"));
    r.StartReading();
    EXPECT_EQ(r.ReadLine(), QStringLiteral("caf\u00E9"));
    EXPECT_EQ(r.ReadLine(), QStringLiteral("r\u00E9sum\u00E9"));

    // A stored text compressed without a byte-order mark.
    const QByteArray stored = lv::encodeBlobText(QStringLiteral("x"));
    EXPECT_EQ(lv::decodeBlobText(stored), QStringLiteral("x"));
    // Bytes that are not a compressed blob decode as plain code page text.
    EXPECT_EQ(lv::decodeBlobText("caf\xE9"), QStringLiteral("caf\u00E9"));

    // The reserved words file without a byte-order mark.
    const QString words = dir.filePath(QStringLiteral("words.txt"));
    QFile w(words);
    ASSERT_TRUE(w.open(QIODevice::WriteOnly));
    w.write("SELECT\r\nSCH\xC9MA\r\n");
    w.close();
    EXPECT_EQ(ReadReservedWordsFile(words), QStringList({"SELECT", QStringLiteral("SCH\u00C9MA")}));
}
