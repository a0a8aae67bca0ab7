// QVX files written and read back through real files and streams.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "QvxLib.h"
#include "TestSupport.h"
#include "VelTools.h"
#include "cReaders.h"

#include <cmath>
#include <cstring>
#include <ctime>

namespace {

// The fixture sets the shared LibraryFormatSettings to ':' and '.' so that values come out as
// "1.5" and "13:45:07", and TearDown puts the saved settings back for later tests in the process.
class Qvx : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_saved = LibraryFormatSettings;
        LibraryFormatSettings.TimeSeparator = QLatin1Char(':');
        LibraryFormatSettings.DecimalSeparator = QLatin1Char('.');
    }

    void TearDown() override { LibraryFormatSettings = m_saved; }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    static QByteArray readAll(const QString &file)
    {
        QFile f(file);
        // EXPECT, because a function returning a value cannot hold a fatal assertion; a failed
        // open gives empty bytes.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    static void writeFile(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // A three-column dual writer: text, float and date.
    static void setUpWriter(TQVXFile &q, const QString &file)
    {
        q.FileName = file;
        q.TableName = QStringLiteral("Sales & <Returns>");
        // SetNumberOfFields must come first: it sizes Fields and, as
        // HeaderParseStopsAtTheFirstBadValue shows, resets every field.
        q.SetNumberOfFields(3);
        // With dual type on, the header shows QVX_QV_DUAL with the QVX_QV_SPECIAL extent.
        q.SetDualType(true);
        const char *names[] = {"Name", "Amount", "When"};
        const TVelFieldType kinds[] = {dftString, dftFloat, dftDate};
        for (int i = 0; i < 3; ++i) {
            q.Fields[i].FieldName = names[i];
            q.Fields[i].ValFieldType = kinds[i];
        }
    }

    // Builds the bytes the writer emits for a value that has both a number and a text: a 0x06
    // byte, the double's 8 bytes in host order, and the text with a closing zero; dual(1.5, "1.5")
    // is 1 + 8 + 3 + 1 = 13 bytes.
    static QByteArray dual(double v, const QByteArray &text)
    {
        QByteArray b(1, '\x06');
        char raw[8];
        std::memcpy(raw, &v, 8);
        b.append(raw, 8);
        return b + text + QByteArray(1, '\0');
    }

    QTemporaryDir m_dir;
    TLibraryFormatSettings m_saved;
};

} // namespace

TEST_F(Qvx, WritesDualRecordsAndReadsThemBack)
{
    const QString file = path("sales.qvx");
    // Content already in the file shows that the writer replaces it rather than appending.
    writeFile(file, "old content");
    {
        TQVXFile q;
        setUpWriter(q, file);
        q.WriteHeader();
        q.AssignFieldValue(0, QStringLiteral("Anna"));
        q.AssignFieldValue(1, 1.5);
        // 1970-01-02 is day 25570 counted from 1899-12-30, the number the expected bytes carry.
        q.AssignFieldValue(2, QDateTime(QDate(1970, 1, 2), QTime(0, 0)));
        // AssignFieldValue2 sets the text half of the date's dual value.
        q.AssignFieldValue2(2, QStringLiteral("d1"));
        q.WriteRecord();
        q.AssignFieldValue(0, QString::fromUtf8("B\u00e9la"));
        // Text that is no number is written as plain text: a 0x04 byte, the text and a zero, with
        // no double.
        q.AssignFieldValue(1, QStringLiteral("not a number"));
        q.AssignFieldValue2(2, QStringLiteral("someday")); // the date value stays
        q.WriteRecord();
        q.FinishWriting();
    }
    const QByteArray bytes = readAll(file);
    // The header is UTF-8 XML with CRLF line ends.
    ASSERT_TRUE(
        bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"));
    // &, < and > in the table name are escaped in the header.
    EXPECT_TRUE(bytes.contains("<TableName>Sales &amp; &lt;Returns&gt;</TableName>\r\n"));
    EXPECT_TRUE(bytes.contains("<Type>QVX_QV_DUAL</Type>\r\n<Extent>QVX_QV_SPECIAL</Extent>"));
    // The header holds no zero byte, so the first one ends it and the records start right after
    // it.
    const qsizetype end = bytes.indexOf('\0');
    const QByteArray text = QByteArray(1, '\x04');
    const QByteArray zero(1, '\0');
    // Each record opens with 0x1E and the table closes with 0x1C; "Béla" goes out as UTF-8, with é
    // as C3 A9.
    const QByteArray expected = QByteArray(1, '\x1E') + text + "Anna" + zero + dual(1.5, "1.5") +
                                dual(25570, "d1") + QByteArray(1, '\x1E') + text + "B\xC3\xA9la" +
                                zero + text + "not a number" + zero + dual(25570, "someday") +
                                QByteArray(1, '\x1C');
    // Comparing hex strings makes a mismatch print readable bytes.
    EXPECT_EQ(bytes.mid(end + 1).toHex(' '), expected.toHex(' '));

    TQVXFile r;
    r.FileName = file;
    r.ReadHeader();
    EXPECT_EQ(r.TableName, QStringLiteral("Sales & <Returns>"));
    ASSERT_EQ(r.NumberOfFields(), 3);
    EXPECT_EQ(r.Fields[2].FieldName, QStringLiteral("When"));
    EXPECT_EQ(r.Fields[1].FieldType, qvQVX_QV_DUAL);
    EXPECT_TRUE(r.Fields[1].BigEndian);
    EXPECT_TRUE(r.UsesSeparatorByte);
    TTrValues row(3);
    // True while another record follows this one.
    EXPECT_TRUE(r.ReadRecord(row));
    EXPECT_EQ(row[0].StrValue, QStringLiteral("Anna"));
    EXPECT_EQ(row[1].StrValue, QStringLiteral("1.5"));
    EXPECT_FALSE(r.ReadRecord(row)); // the last record, with the file's end after it
    EXPECT_EQ(row[0].StrValue, QString::fromUtf8("Béla"));
    EXPECT_EQ(row[1].StrValue, QStringLiteral("not a number"));
    EXPECT_EQ(row[2].StrValue, QStringLiteral("someday"));
    // Two records have been read.
    EXPECT_EQ(r.CurrentRecordNo(), 2);
    // Progress is in hundredths of a percent. After the last record the reader stands before the
    // closing 0x1C, at size - 1, so a 1000-byte file would give 9990.
    EXPECT_EQ(r.SourceFilePosition(), std::lround((bytes.size() - 1) * 10000.0 / bytes.size()));
}

TEST_F(Qvx, WithoutSeparatorsAndAnUnfinishedFile)
{
    const QString file = path("plain.qvx");
    {
        TQVXFile q;
        setUpWriter(q, file);
        // This is set before WriteHeader, because the header records it and the reader takes it
        // from there.
        q.UsesSeparatorByte = false;
        q.WriteHeader();
        q.AssignFieldValue(0, QStringLiteral("x"));
        q.WriteRecord();
        q.FinishWriting();
    }
    const QByteArray bytes = readAll(file);
    EXPECT_FALSE(bytes.contains('\x1E'));
    EXPECT_FALSE(bytes.endsWith('\x1C'));

    TQVXFile r;
    r.FileName = file;
    r.ReadHeader();
    EXPECT_FALSE(r.UsesSeparatorByte);
    TTrValues row(3);
    // Without separators the end is only found by trying another record, so the single record
    // comes back true.
    EXPECT_TRUE(r.ReadRecord(row));
    EXPECT_EQ(row[0].StrValue, QStringLiteral("x"));
    // A marker value, to show that the failed read below leaves the row untouched.
    row[0].StrValue = QStringLiteral("kept");
    EXPECT_FALSE(r.ReadRecord(row));
    EXPECT_EQ(row[0].StrValue, QStringLiteral("kept"));

    // Abandoned before FinishWriting: the finished file stays as it was.
    {
        TQVXFile q;
        setUpWriter(q, file);
        q.WriteHeader();
        q.WriteRecord();
    }
    // WriteHeader and WriteRecord left FileName alone; only FinishWriting puts the result in
    // place.
    EXPECT_EQ(readAll(file), bytes);
}

TEST_F(Qvx, StreamModeHandsOverChunks)
{
    TQVXFile q;
    // Stream mode needs no file name.
    setUpWriter(q, QString());
    q.WriteStream = true;
    QList<QByteArray> chunks;
    // The callback gets a device already at its end, and the test relies on it being a QBuffer.
    q.onWriteToStream = [&](QIODevice &s) {
        EXPECT_TRUE(s.atEnd());
        chunks << static_cast<QBuffer &>(s).data();
    };
    // The header and its zero byte are handed over at once.
    q.WriteHeader();
    ASSERT_EQ(chunks.size(), 1);
    EXPECT_TRUE(chunks[0].endsWith("</QvxTableHeader>\r\n" + QByteArray(1, '\0')));
    q.AssignFieldValue(0, QStringLiteral("r"));
    // Field 0 keeps "r" across records, and the unset fields go out as empty text, so each record
    // is 8 bytes. The first 2048 records (16384 bytes) are handed over as one chunk, and the
    // 2049th waits.
    for (int i = 0; i < 2049; ++i)
        q.WriteRecord();
    ASSERT_EQ(chunks.size(), 2);
    // The header declares separator bytes: the stream carries them.
    const QByteArray one = QByteArray("\x1E\x04r\0\x04\0\x04\0", 8);
    EXPECT_EQ(chunks[1], one.repeated(2048));
    q.FinishWriting();
    ASSERT_EQ(chunks.size(), 3);
    // FinishWriting hands over the held record plus the closing 0x1C.
    EXPECT_EQ(chunks[2], one + QByteArray(1, '\x1C'));

    // What the stream delivered reads back as a file, record for record.
    writeFile(path("stream.qvx"), chunks.join());
    TQVXFile r;
    r.FileName = path("stream.qvx");
    r.ReadHeader();
    ASSERT_EQ(r.NumberOfFields(), 3);
    TTrValues row(3);
    int records = 0;
    bool more = true;
    // ReadRecord fills the row even when it returns false for the last record, so that record is
    // counted too.
    while (more) {
        more = r.ReadRecord(row);
        ++records;
        ASSERT_EQ(row[0].StrValue, "r");
    }
    EXPECT_EQ(records, 2049);

    TQVXFile noReceiver;
    noReceiver.WriteStream = true;
    // Stream mode without onWriteToStream is refused when the header is written.
    EXPECT_THROW(noReceiver.WriteHeader(), lv::ToolsError);
}

TEST_F(Qvx, HeaderDateTimes)
{
    EXPECT_EQ(ParseHeaderDateTime("2024-01-31 13:45:07"),
              QDateTime(QDate(2024, 1, 31), QTime(13, 45, 7)));
    // Leading blanks are skipped, and a date alone gives midnight.
    EXPECT_EQ(ParseHeaderDateTime("  2024-01-31"), QDateTime(QDate(2024, 1, 31), QTime(0, 0)));
    // A 'T' in place of the blank ends the parse after the date, so the time is dropped.
    EXPECT_EQ(ParseHeaderDateTime("2024-01-31T13:45:07"),
              QDateTime(QDate(2024, 1, 31), QTime(0, 0)));
    // A one-digit day ends the walk at the blank; the date read so far stands.
    EXPECT_EQ(ParseHeaderDateTime("2024-1-5 1:02:03"), QDateTime(QDate(2024, 1, 5), QTime(0, 0)));
    // The all-zero value gives 1899-12-30, the day from which the dual dates above are counted.
    EXPECT_EQ(ParseHeaderDateTime("0000-00-00 00:00:00"),
              QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    // try/catch so that the exact message can be checked.
    try {
        ParseHeaderDateTime("31/01/2024 13:45:07");
        FAIL() << "accepted";
    } catch (const lv::ToolsError &e) {
        EXPECT_STREQ(e.what(), "'31/01/2024 13:45:07' is not a valid date and/or time "
                               "(format: YYYY-MM-DD HH:NN:SS)");
    }
    // A well-formed but impossible date is refused as well.
    EXPECT_THROW(ParseHeaderDateTime("2024-02-30 00:00:00"), lv::ToolsError);
}

TEST_F(Qvx, HeaderParseStopsAtTheFirstBadValue)
{
    TQVXFile q;
    q.SetNumberOfFields(2);
    q.Fields[0].FieldName = "a";
    q.Fields[0].FType = qvFAT_TIMESTAMP;
    q.Fields[1].FieldName = "b";
    q.Fields[1].FType = qvFAT_INTERVAL;
    q.Fields[1].FieldType = qvQVX_SIGNED_INTEGER;
    q.Fields[1].ByteWidth = 4;
    q.TableName = "T";
    q.CreateUtcTime = QDateTime(QDate(2024, 1, 31), QTime(13, 45, 7));
    // XmlHeader renders the header text without touching any file.
    const QString header = q.XmlHeader();
    EXPECT_TRUE(header.contains("<Type>[Timestamp]</Type>"));
    EXPECT_TRUE(header.contains("<Type>INTERVAL</Type>"));
    EXPECT_TRUE(header.contains("<CreateUtcTime>2024-01-31 13:45:07</CreateUtcTime>"));

    TQVXFile r;
    // SetXmlHeader parses text directly, with no file involved.
    r.SetXmlHeader(header);
    EXPECT_EQ(r.CreateUtcTime, q.CreateUtcTime);
    ASSERT_EQ(r.NumberOfFields(), 2);
    EXPECT_EQ(r.Fields[0].FType, qvFAT_TIMESTAMP);
    EXPECT_EQ(r.Fields[1].FType, qvFAT_INTERVAL);
    EXPECT_EQ(r.Fields[1].FieldType, qvQVX_SIGNED_INTEGER);
    EXPECT_EQ(r.Fields[1].ByteWidth, 4);

    // An unreadable creation time ends the parse before the table name.
    QString bad = header;
    bad.replace("2024-01-31 13:45:07", "31/01/2024 13:45:07");
    TQVXFile b;
    b.SetXmlHeader(bad);
    EXPECT_EQ(b.TableName, QString());
    // The fields come after the creation time, so none are read.
    EXPECT_EQ(b.NumberOfFields(), 0);

    // Number elements a writer left out take their defaults; the fields
    // after them are still read.
    for (const char *missing : {"<BlockSize>0</BlockSize>", "<CodePage>65001</CodePage>",
                                "<FixPointDecimals>0</FixPointDecimals>"}) {
        QString without = header;
        // Only the first occurrence of each element is removed. With CodePage removed from field
        // "a", the default still reads as 65001.
        without.replace(without.indexOf(missing), int(std::strlen(missing)), "");
        TQVXFile n;
        n.SetXmlHeader(without);
        EXPECT_EQ(n.TableName, "T") << missing;
        ASSERT_EQ(n.NumberOfFields(), 2) << missing;
        EXPECT_EQ(n.Fields[0].FieldName, "a") << missing;
        EXPECT_EQ(n.Fields[0].CodePage, 65001) << missing;
        EXPECT_EQ(n.Fields[1].FieldName, "b") << missing;
        EXPECT_EQ(n.Fields[1].ByteWidth, 4) << missing;
    }
    // A number element that is there but no number still ends the parse.
    QString badNumber = header;
    badNumber.replace("<ByteWidth>4</ByteWidth>", "<ByteWidth>four</ByteWidth>");
    TQVXFile c;
    c.SetXmlHeader(badNumber);
    ASSERT_EQ(c.NumberOfFields(), 2);
    EXPECT_EQ(c.Fields[1].FieldName, "b");
    // "four" ends the parse at field b's width, which keeps 2, the value a fresh field starts
    // with.
    EXPECT_EQ(c.Fields[1].ByteWidth, 2);

    // Indentation with tabs, and a tab inside a name, make no extra fields.
    q.Fields[0].FieldName = "a\tb";
    QString indented = q.XmlHeader();
    indented.replace("\r\n<", "\r\n\t\t<");
    TQVXFile t;
    t.SetXmlHeader(indented);
    ASSERT_EQ(t.NumberOfFields(), 2);
    EXPECT_EQ(t.Fields[0].FieldName, "a\tb");
    EXPECT_EQ(t.Fields[1].FieldName, "b");
    EXPECT_EQ(t.Fields[1].ByteWidth, 4);

    // Setting the count again starts every field afresh.
    r.SetNumberOfFields(2);
    EXPECT_EQ(r.Fields[0].FieldName, QString());
    EXPECT_EQ(r.Fields[1].FieldType, qvQVX_TEXT);
    // A fresh field has an empty name, QVX_TEXT and width 2.
    EXPECT_EQ(r.Fields[1].ByteWidth, 2);
}

TEST_F(Qvx, ReadsEveryStorageType)
{
    TQVXFile q;
    // Without separator bytes, a record is just its fields one after another.
    q.UsesSeparatorByte = false;
    q.SetNumberOfFields(10);
    const struct {
        TqvFieldType type;
        TqvFieldExtent extent;
        TqvFieldNullRepresentation nulls;
        int width;
        TqvFieldAttrType display;
    } shapes[] = {
        {qvQVX_SIGNED_INTEGER, qvQVX_FIX, qvQVX_NULL_NEVER, 4, qvFAT_INTEGER},
        {qvQVX_UNSIGNED_INTEGER, qvQVX_FIX, qvQVX_NULL_NEVER, 8, qvFAT_INTEGER},
        {qvQVX_IEEE_REAL, qvQVX_FIX, qvQVX_NULL_NEVER, 8, qvFAT_REAL},
        {qvQVX_PACKED_BCD, qvQVX_FIX, qvQVX_NULL_NEVER, 34, qvFAT_FIX},
        {qvQVX_TEXT, qvQVX_COUNTED, qvQVX_NULL_NEVER, 2, qvFAT_ASCII},
        {qvQVX_TEXT, qvQVX_ZERO_TERMINATED, qvQVX_NULL_NEVER, 0, qvFAT_ASCII},
        {qvQVX_TEXT, qvQVX_COUNTED, qvQVX_NULL_FLAG_SUPPRESS_DATA, 1, qvFAT_ASCII},
        {qvQVX_TEXT, qvQVX_COUNTED, qvQVX_NULL_FLAG_WITH_UNDEFINED_DATA, 1, qvFAT_ASCII},
        {qvQVX_QV_DUAL, qvQVX_QV_SPECIAL, qvQVX_NULL_NEVER, 0, qvFAT_UNKNOWN},
        {qvQVX_QV_DUAL, qvQVX_QV_SPECIAL, qvQVX_NULL_NEVER, 0, qvFAT_DATE},
    };
    for (int i = 0; i < 10; ++i) {
        q.Fields[i].FieldName = QStringLiteral("f%1").arg(i);
        q.Fields[i].FieldType = shapes[i].type;
        q.Fields[i].Extent = shapes[i].extent;
        q.Fields[i].NullRepresentation = shapes[i].nulls;
        q.Fields[i].ByteWidth = shapes[i].width;
        q.Fields[i].FType = shapes[i].display;
    }
    QByteArray record;
    // These bytes give -7 only when read low byte first, so the integers here are read
    // little-endian.
    record.append("\xF9\xFF\xFF\xFF", 4); // -7
    record.append(QByteArray(8, '\xFF')); // 2^64 - 1
    const double real = -0.25;
    record.append(reinterpret_cast<const char *>(&real), 8);
    // The leading bytes are the digit count 5, then the sign bit with 3 decimal places, then the
    // digits 1 2 3 4 0 packed two to a byte; the rest of the 34-byte width stays zero. It reads
    // back as "-12.34", without the trailing zero.
    QByteArray bcd(34, '\0'); // -12.340 (5 digits, 3 places)
    bcd[0] = 5;
    bcd[1] = static_cast<char>(0x80 | 3);
    bcd[2] = 0x12;
    bcd[3] = 0x34;
    bcd[4] = 0x00;
    record.append(bcd);
    // A two-byte length of 3, low byte first, then "h" and é as C3 A9.
    record.append("\x03\x00h\xC3\xA9", 5); // counted UTF-8
    record.append("zero\0", 5);            // zero-terminated
    record.append("\x00\x01", 2);          // length 0, flagged null
    record.append("\x02\x01xx", 4);        // null with undefined data
    // A dual with only a 0x00 byte reads as empty text and is marked null.
    record.append("\x00", 1);              // dual: empty
    const double days = 45000.5;
    // A 0x02 byte, then only the number. Under a date display, 45000.5 days after 1899-12-30 is
    // 2023-03-15 at noon.
    record.append('\x02');
    record.append(reinterpret_cast<const char *>(&days), 8);
    const QString file = path("typed.qvx");
    // Two copies, so that the first read has a record after it and returns true.
    writeFile(file, q.XmlHeader().toUtf8() + QByteArray(1, '\0') + record + record);

    TQVXFile r;
    r.FileName = file;
    r.ReadHeader();
    ASSERT_EQ(r.NumberOfFields(), 10);
    TTrValues row(10);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(r.ReadRecord(row));
        QStringList values;
        for (const TTrValue &v : row)
            values << v.StrValue;
        EXPECT_EQ(values, QStringList({"-7", "18446744073709551615", "-0.25", "-12.34",
                                       QString::fromUtf8("hé"), "zero", "", "", "",
                                       "2023-03-15 12:00:00.000"}));
        QList<bool> nulls;
        for (const TTrValue &v : row)
            nulls << v.ValueIsNull;
        EXPECT_EQ(nulls,
                  QList<bool>({false, false, false, false, false, false, true, true, true, false}));
    }
    EXPECT_FALSE(r.ReadRecord(row));
    // After the last record the reader stands at the end of the file: 10000.
    EXPECT_EQ(r.SourceFilePosition(), 10000);

    // A file that ends inside a record.
    writeFile(file, q.XmlHeader().toUtf8() + QByteArray(1, '\0') + record.left(10));
    TQVXFile cut;
    cut.FileName = file;
    cut.ReadHeader();
    EXPECT_THROW(cut.ReadRecord(row), EReader);
}

TEST_F(Qvx, MissingEmptyAndQuotedFiles)
{
    TQVXFile q;
    q.FileName = path("none.qvx");
    // A missing file raises no error; the table name stays empty and there are no fields.
    q.ReadHeader();
    EXPECT_EQ(q.TableName, QString());
    EXPECT_TRUE(q.Fields.empty());

    const QString empty = path("empty.qvx");
    writeFile(empty, QByteArray());
    q.FileName = empty;
    try {
        // An empty file that exists is an error, unlike a missing one.
        q.ReadHeader();
        FAIL() << "an empty file read";
    } catch (const EReader &e) {
        EXPECT_STREQ(e.what(), "Read error");
    }

    // Quotes count as part of the name here: the file is missing.
    const QString real = path("real.qvx");
    writeFile(real, "<TableName>X</TableName>");
    // Unlike TFindFile::SetPath, the reader keeps the quotes.
    q.FileName = '"' + real + '"';
    q.ReadHeader();
    EXPECT_EQ(q.TableName, QString());
}

TEST_F(Qvx, ATableWithoutRecordsAndReadsPastTheEnd)
{
    const QString file = path("empty-table.qvx");
    TQVXFile q;
    setUpWriter(q, file);
    q.WriteHeader();
    q.FinishWriting();

    TQVXFile r;
    r.FileName = file;
    r.ReadHeader();
    ASSERT_EQ(r.NumberOfFields(), 3);
    TTrValues row(3);
    EXPECT_FALSE(r.ReadRecord(row));
    // A second read after the end is also false and leaves the row as it was.
    EXPECT_FALSE(r.ReadRecord(row));
    EXPECT_EQ(row[0].StrValue, QString());

    // One record: false with the record, then false again without a read error.
    {
        TQVXFile w;
        setUpWriter(w, file);
        w.WriteHeader();
        w.AssignFieldValue(0, QStringLiteral("only"));
        w.WriteRecord();
        w.FinishWriting();
    }
    TQVXFile one;
    one.FileName = file;
    one.ReadHeader();
    EXPECT_FALSE(one.ReadRecord(row));
    EXPECT_EQ(row[0].StrValue, QStringLiteral("only"));
    EXPECT_FALSE(one.ReadRecord(row));
}

// Headers and lengths that claim what the file does not hold end the reading
// instead of looping or allocating for them.
TEST_F(Qvx, DamagedFilesEndTheReading)
{
    TQVXFile q;
    q.SetNumberOfFields(1);
    q.Fields[0].ByteWidth = 4; // a counted text with a 4-byte length
    const QByteArray header = q.XmlHeader().toUtf8() + QByteArray(1, '\0');
    const QString file = path("damaged.qvx");
    // After 0x1E comes a 4-byte length of 2147483632 (F0 FF FF 7F, low byte first), but only "abc"
    // follows. The read must throw rather than reserve that much.
    writeFile(file, header + QByteArray("\x1E\xF0\xFF\xFF\x7F"
                                        "abc",
                                        8));
    TQVXFile r;
    r.FileName = file;
    r.ReadHeader();
    TTrValues row(1);
    EXPECT_THROW(r.ReadRecord(row), EReader);

    // A header without fields: no record, however many bytes follow.
    TQVXFile none;
    // With no fields, the 64 separator bytes give no record.
    writeFile(file, none.XmlHeader().toUtf8() + QByteArray(1, '\0') + QByteArray(64, '\x1E'));
    none.FileName = file;
    none.ReadHeader();
    EXPECT_EQ(none.NumberOfFields(), 0);
    EXPECT_FALSE(none.ReadRecord(row));
}

TEST_F(Qvx, CreationTimeIsUtc)
{
    // A zone far from UTC shows whether local time slipped in.
    const QByteArray savedTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    // Kolkata is 5:30 from UTC, so local time slipping in would be 19800 seconds off, far past the
    // 120 allowed.
    qputenv("TZ", "Asia/Kolkata");
    ::tzset();
    TQVXFile q;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString header = q.XmlHeader();
    // TZ is restored before the checks, so a failing check cannot leave it changed.
    if (hadTz)
        qputenv("TZ", savedTz);
    else
        qunsetenv("TZ");
    ::tzset();
    const QString text = XmlElementText(header, QStringLiteral("CreateUtcTime"));
    const QDateTime written = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    ASSERT_TRUE(written.isValid()) << text.toStdString();
    // The UTC now is rebuilt from its date and time so that it compares like the zone-less time
    // parsed from the header; 120 seconds allows for a slow run.
    EXPECT_LE(std::abs(written.secsTo(QDateTime(now.date(), now.time()))), 120)
        << text.toStdString();
}

// The last records sit in the writer's buffer until FinishWriting: when
// the disk cannot take them, it fails and the old file stays.
TEST_F(Qvx, AWriteThatFailsLateKeepsTheOldFile)
{
    const QString file = path("out.qvx");
    writeFile(file, "old");
    // The body writes about 400 records of 14 bytes for "row 123" (0x1E, 0x04, 7 characters and a
    // zero, then two empty texts of 2 bytes each), more than the 4096-byte limit allows.
    const QString result = lv::test::runWithFileSizeLimit(4096, [&] {
        TQVXFile q;
        setUpWriter(q, file);
        q.WriteHeader();
        for (int i = 0; i < 400; ++i) {
            q.AssignFieldValue(0, QStringLiteral("row %1").arg(i));
            q.WriteRecord();
        }
        q.FinishWriting();
        return QStringLiteral("finished");
    });
    // The result carries "thrown: " and the error's text, which names the file and the system's
    // reason.
    EXPECT_EQ(result, "thrown: Cannot write \"" + file + "\": File too large");
    EXPECT_EQ(readAll(file), QByteArray("old"));
    // Only the old file remains; nothing the writer made along the way is left in the folder.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.qvx"});
}

// A file that ends early, wherever it is cut, is an error naming the file;
// the reader never passes a cut file off as a shorter table.
TEST_F(Qvx, EveryCutOfAFileIsAnError)
{
    const QString whole = path("whole.qvx");
    {
        TQVXFile q;
        setUpWriter(q, whole);
        q.WriteHeader();
        for (int i = 0; i < 3; ++i) {
            q.AssignFieldValue(0, QStringLiteral("name %1").arg(i));
            q.AssignFieldValue(1, 1.5 + i);
            q.AssignFieldValue(2, QDateTime(QDate(2024, 1, 31), QTime(13, 45, 7)));
            q.WriteRecord();
        }
        q.FinishWriting();
    }
    const QByteArray bytes = readAll(whole);
    const qsizetype headerEnd = bytes.indexOf('\0');
    ASSERT_GT(headerEnd, 0);
    const QString file = path("cut.qvx");
    int headerCuts = 0;
    int recordCuts = 0;
    // Every proper prefix of the file, from 1 byte up to size - 1.
    for (qsizetype length = 1; length < bytes.size(); ++length) {
        writeFile(file, bytes.left(length));
        TQVXFile r;
        r.FileName = file;
        TTrValues row(3);
        try {
            r.ReadHeader();
            while (r.ReadRecord(row)) {
            }
            ADD_FAILURE() << "a file cut at " << length << " of " << bytes.size() << " read";
        } catch (const EReader &e) {
            const QString message = QString::fromUtf8(e.what());
            EXPECT_TRUE(message.contains('"' + file + '"')) << length << ": " << e.what();
            EXPECT_TRUE(message.contains(QStringLiteral("ends early")))
                << length << ": " << e.what();
            (length <= headerEnd ? headerCuts : recordCuts)++;
        }
    }
    EXPECT_EQ(headerCuts, headerEnd);
    // Each of the three records is more than 20 bytes long, so there must be more than 60 cuts
    // inside records.
    EXPECT_GT(recordCuts, 3 * 20);

    // Without separators a record cut in two is an error too.
    TQVXFile plain;
    plain.UsesSeparatorByte = false;
    plain.SetNumberOfFields(1);
    plain.SetDualType(true);
    // The header's zero byte, then "one" as text, then "tw" with no closing zero.
    writeFile(file, plain.XmlHeader().toUtf8() + QByteArray("\0\x04one\0\x04tw", 9));
    TQVXFile r;
    r.FileName = file;
    r.ReadHeader();
    TTrValues row(1);
    EXPECT_TRUE(r.ReadRecord(row));
    EXPECT_EQ(row[0].StrValue, QStringLiteral("one"));
    // The cut second record is an error, not the end of the table.
    EXPECT_THROW(r.ReadRecord(row), EReader);
}

// What is not a QVX header is an error that says so; a parse that stops
// early (the header's own rule) still tells the reader of a file.
TEST_F(Qvx, ForeignFilesAndUnreadableHeadersAreErrors)
{
    const QString file = path("foreign.qvx");
    TQVXFile good;
    good.SetNumberOfFields(1);
    QString badNumber = good.XmlHeader();
    badNumber.replace(QStringLiteral("<CodePage>65001</CodePage>"),
                      QStringLiteral("<CodePage>x</CodePage>"));
    const struct {
        QByteArray bytes;
        const char *says;
    } cases[] = {
        {QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "holds no QVX table header"},
        {QByteArray("id,name\n1,a\n"), "is not a QVX file"},
        {badNumber.toUtf8() + QByteArray(1, '\0'), "field 1: 'x' is not a valid integer value"},
    };
    for (const auto &c : cases) {
        writeFile(file, c.bytes);
        TQVXFile r;
        r.FileName = file;
        try {
            r.ReadHeader();
            ADD_FAILURE() << c.says;
        } catch (const EReader &e) {
            const QString message = QString::fromUtf8(e.what());
            EXPECT_TRUE(message.contains('"' + file + '"')) << e.what();
            EXPECT_TRUE(message.contains(QLatin1String(c.says))) << e.what();
        }
    }
    // Assigned directly, the same header parses quietly as far as it goes.
    TQVXFile quiet;
    quiet.SetXmlHeader(badNumber);
    EXPECT_EQ(quiet.NumberOfFields(), 1);
    // The stopped parse leaves its message in HeaderError, and the next good parse clears it.
    EXPECT_FALSE(quiet.HeaderError().isEmpty());
    quiet.SetXmlHeader(good.XmlHeader());
    EXPECT_TRUE(quiet.HeaderError().isEmpty());
}

// A header declaring a huge number of fields is refused before anything is
// allocated for them.
TEST_F(Qvx, HeaderFieldsAreBounded)
{
    TQVXFile q;
    QString header = q.XmlHeader();
    QString field = QStringLiteral("<QvxFieldHeader><FieldName>f</FieldName><Type>QVX_TEXT</Type>"
                                   "<CodePage>65001</CodePage><ByteWidth>2</ByteWidth>"
                                   "<FixPointDecimals>0</FixPointDecimals></QvxFieldHeader>\r\n");
    QString many;
    // Reserving once avoids growing the string 160000 times.
    many.reserve(field.size() * 160000);
    for (int i = 0; i < 160000; ++i)
        many += field;
    header.replace(QStringLiteral("<Fields>\r\n"), QStringLiteral("<Fields>\r\n") + many);
    const QString file = path("wide.qvx");
    // The header, its zero byte and the closing 0x1C: a table with no records.
    writeFile(file, header.toUtf8() + QByteArray(1, '\0') + QByteArray(1, '\x1C'));
    TQVXFile r;
    r.FileName = file;
    try {
        r.ReadHeader();
        FAIL() << "a header of 160000 fields read";
    } catch (const EReader &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("more than 32768 fields")))
            << e.what();
    }
    // The refusal leaves Fields empty.
    EXPECT_TRUE(r.Fields.empty());

    // At the bound the header still reads.
    QString wide = q.XmlHeader();
    wide.replace(QStringLiteral("<Fields>\r\n"),
                 QStringLiteral("<Fields>\r\n") +
                     many.left(field.size() * TQVXFile::MaxHeaderFields));
    writeFile(file, wide.toUtf8() + QByteArray(1, '\0') + QByteArray(1, '\x1C'));
    TQVXFile atBound;
    atBound.FileName = file;
    atBound.ReadHeader();
    // MaxHeaderFields is 32768, the count the message above names.
    EXPECT_EQ(atBound.NumberOfFields(), TQVXFile::MaxHeaderFields);
}

// Progress in hundredths of a percent, halves to even, exactly.
TEST_F(Qvx, SourceFilePositionRoundsHalvesToEven)
{
    // A header that ends at byte 602, so reading stands at 603.
    TQVXFile q;
    const qsizetype bare = q.XmlHeader().toUtf8().size();
    ASSERT_LT(bare, 602);
    // Padding the table name makes the header plus its zero byte exactly 603 bytes.
    q.TableName = QString(602 - bare, QLatin1Char('t'));
    const QByteArray header = q.XmlHeader().toUtf8() + QByteArray(1, '\0');
    ASSERT_EQ(header.size(), 603);
    const struct {
        qsizetype size;
        int expected;
    } cases[] = {
        {4020000, 2}, // 1.5
        {2412000, 2}, // 2.5
        {1206000, 5}, // 5.0
        {4019999, 2}, // just over 1.5
        {603, 10000}, // at the end
    };
    const QString file = path("progress.qvx");
    for (const auto &c : cases) {
        // The rest of the file is 0x1C bytes, making the total exactly c.size.
        writeFile(file, header + QByteArray(c.size - header.size(), '\x1C'));
        TQVXFile r;
        r.FileName = file;
        r.ReadHeader();
        // After the header the reader stands at byte 603, just past its zero byte.
        EXPECT_EQ(r.SourceFilePosition(), c.expected) << c.size;
    }
}
