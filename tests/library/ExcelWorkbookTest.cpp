// Cells of real workbooks as the spreadsheet shows them: xlsx written with
// libxlsxwriter, xls written by our own BIFF8 writer, number formats from a
// table, and damaged containers.
#include <gtest/gtest.h>

#include "BiffRecords.h"

#include "DatasetImport.h"
#include "excel/CompoundFile.h"
#include "excel/ExcelDate.h"
#include "excel/ExcelNumberFormat.h"
#include "excel/ExcelStructure.h"
#include "excel/ExcelWorkbook.h"
#include "excel/XlsWriter.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstring>

#include <sys/resource.h>

#include <xlsxwriter.h>
#include <zip.h>

namespace {

using lv::excel::ExcelError;
using lv::excel::Workbook;

// One formatNumber check: the value, the format code as UTF-8, and the exact text expected.
struct FormatCase {
    double value;
    const char *code;
    const char *shown;
};

TEST(ExcelNumberFormat, ShowsValuesAsTheSpreadsheetDoes)
{
    // Worked values: 45366 is 15 March 2024, 45366.75 adds 18 hours, 60 is the 29 February 1900
    // the spreadsheet counts, and [h] shows elapsed hours (1.25 days = 30). 45366.999999 rounds up
    // to midnight of the next day, and 2.5 in eighths shows 2 4/8.
    const FormatCase cases[] = {
        {1234.5, "General", "1234.5"},
        {0.1 + 0.2, "General", "0.3"},
        {3.14159265358979, "General", "3.141592654"},
        {123456789012.0, "General", "1.23457E+11"},
        {-42, "General", "-42"},
        {1234.567, "0.00", "1234.57"},
        {-1234.567, "0", "-1235"},
        {1234567.891, "#,##0.00", "1,234,567.89"},
        {0.5, "#,##0", "1"},
        {0.256, "0%", "26%"},
        {0.256, "0.00%", "25.60%"},
        {12345.678, "0.00E+00", "1.23E+04"},
        {0.000123, "0.00E+00", "1.23E-04"},
        {12345, "##0.0E+0", "12.3E+3"},
        {5, "000", "005"},
        {1.5, "#.##", "1.5"},
        {2, "#.##", "2."},
        {1.25, "# ?/?", "1 1/4"},
        {0.75, "?/?", "3/4"},
        {2.5, "# ?/8", "2 4/8"},
        {0.375, "?/16", "6/16"},
        {1.5, "\"USD \"0.00", "USD 1.50"},
        {-5, "0.00;(0.00)", "(5.00)"},
        {0, "0.00;(0.00);\"zero\"", "zero"},
        {7, "0;-0;;@", "7"},
        {0, "0;-0;;@", ""},
        {1234, "#,##0_);[Red](#,##0)", "1,234 "},
        {-1234, "#,##0_);[Red](#,##0)", "(1,234)"},
        {1500000, "#,##0.0,,\"M\"", "1.5M"},
        {150, "[>100]\"big\";\"small\"", "big"},
        {50, "[>100]\"big\";\"small\"", "small"},
        {45366, "m/d/yyyy", "3/15/2024"},
        {45366, "yyyy-mm-dd", "2024-03-15"},
        {45366, "d-mmm-yy", "15-Mar-24"},
        {45366, "dddd, mmmm d, yyyy", "Friday, March 15, 2024"},
        {45366.75, "m/d/yyyy h:mm", "3/15/2024 18:00"},
        {45366.75, "h:mm AM/PM", "6:00 PM"},
        {0.5 + 1.0 / 86400, "hh:mm:ss", "12:00:01"},
        {1.25, "[h]:mm:ss", "30:00:00"},
        {0.000011574, "mm:ss.0", "00:01.0"},
        {45366.999999, "yyyy-mm-dd hh:mm:ss", "2024-03-16 00:00:00"},
        {60, "yyyy-mm-dd", "1900-02-29"},
        {59, "yyyy-mm-dd", "1900-02-28"},
        {1, "yyyy-mm-dd ddd", "1900-01-01 Sun"},
        {61, "yyyy-mm-dd ddd", "1900-03-01 Thu"},
        {45366, "[$-409]mmm yyyy", "Mar 2024"},
        {1234.5, "[$€-407]#,##0.00", "€1,234.50"},
        {0.75, "h A/P", "6 P"},
    };
    for (const FormatCase &c : cases)
        EXPECT_EQ(lv::excel::formatNumber(c.value, QString::fromUtf8(c.code)),
                  QString::fromUtf8(c.shown))
            << c.value << " as " << c.code;

    // The 1904 date system counts from the first of January 1904.
    EXPECT_EQ(lv::excel::formatNumber(0, QStringLiteral("yyyy-mm-dd"), true),
              QStringLiteral("1904-01-01"));
    EXPECT_EQ(lv::excel::formatNumber(43904, QStringLiteral("yyyy-mm-dd"), true),
              QStringLiteral("2024-03-15"));
    // Built-in formats by id.
    EXPECT_EQ(lv::excel::formatNumber(45366, lv::excel::builtInNumberFormat(14)),
              QStringLiteral("3/15/2024"));
    EXPECT_EQ(lv::excel::formatNumber(0.25, lv::excel::builtInNumberFormat(10)),
              QStringLiteral("25.00%"));
    // Texts: a text section places them, other formats leave them alone.
    EXPECT_EQ(lv::excel::formatText(QStringLiteral("abc"), QStringLiteral("@")),
              QStringLiteral("abc"));
    EXPECT_EQ(lv::excel::formatText(QStringLiteral("abc"), QStringLiteral("0;-0;0;\"<\"@\">\"")),
              QStringLiteral("<abc>"));
    EXPECT_EQ(lv::excel::formatText(QStringLiteral("abc"), QStringLiteral("0.00")),
              QStringLiteral("abc"));
}

// Fixture giving each test its own temporary directory for the workbooks it writes.
class Workbooks : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }
    QTemporaryDir dir;
};

TEST_F(Workbooks, XlsxCellsShownWithTheirFormats)
{
    const QString file = path("cells.xlsx");
    lxw_workbook *wb = workbook_new(QFile::encodeName(file).constData());
    lxw_worksheet *first = workbook_add_worksheet(wb, "Zeta");
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Data Sheet");
    worksheet_write_string(first, 0, 0, "only", nullptr);
    lxw_format *money = workbook_add_format(wb);
    format_set_num_format(money, "#,##0.00");
    lxw_format *pct = workbook_add_format(wb);
    format_set_num_format(pct, "0.0%");
    lxw_format *date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd");
    lxw_format *stamp = workbook_add_format(wb);
    format_set_num_format(stamp, "dd/mm/yyyy hh:mm");
    worksheet_write_string(ws, 0, 0, "Name", nullptr);
    worksheet_write_number(ws, 1, 0, 1234.5, money);
    worksheet_write_number(ws, 1, 1, 0.125, pct);
    lxw_datetime d = {2024, 3, 15, 0, 0, 0};
    worksheet_write_datetime(ws, 2, 0, &d, date);
    lxw_datetime t = {2024, 3, 15, 18, 30, 0};
    worksheet_write_datetime(ws, 2, 1, &t, stamp);
    worksheet_write_boolean(ws, 3, 0, 1, nullptr);
    worksheet_write_formula_num(ws, 3, 1, "=1+1", nullptr, 2);
    // A lone number at D5 sets the used range to 5 rows by 4 columns, although rows 1 to 4 use
    // only two columns.
    worksheet_write_number(ws, 4, 3, 7, nullptr); // the used range reaches D5
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

    Workbook book(file);
    EXPECT_EQ(book.sheetNames(),
              (QStringList{QStringLiteral("Zeta"), QStringLiteral("Data Sheet")}));
    // Index 1 is the second sheet, "Data Sheet"; cellText below is 1-based in row and column.
    book.selectSheet(1);
    EXPECT_EQ(book.rowCount(), 5);
    EXPECT_EQ(book.colCount(), 4);
    EXPECT_EQ(book.cellText(1, 1), QStringLiteral("Name"));
    EXPECT_EQ(book.cellText(2, 1), QStringLiteral("1,234.50"));
    EXPECT_EQ(book.cellText(2, 2), QStringLiteral("12.5%"));
    EXPECT_EQ(book.cellText(3, 1), QStringLiteral("2024-03-15"));
    // The stamp format shows day first with a 24-hour time, here 18:30.
    EXPECT_EQ(book.cellText(3, 2), QStringLiteral("15/03/2024 18:30"));
    EXPECT_EQ(book.cellText(4, 1), QStringLiteral("TRUE"));
    EXPECT_EQ(book.cellText(4, 2), QStringLiteral("2"));
    EXPECT_EQ(book.cellText(5, 4), QStringLiteral("7"));
    // B1 was never written, so it has no value and shows as empty text.
    EXPECT_FALSE(book.hasValue(1, 2));
    EXPECT_EQ(book.cellText(1, 2), QString());
    // Only sheets 0 and 1 exist, so selecting index 2 must throw.
    EXPECT_THROW(book.selectSheet(2), ExcelError);
}

// A part of a package written as it is compressed: `head`, `count` times
// `unit`, then `tail`, so that a part of hundreds of megabytes never stands
// in memory.
struct PartText {
    // Written once, before the repeated units.
    QByteArray head;
    QByteArray unit;
    // How many times unit is repeated; 0 leaves only head and tail.
    qint64 count = 0;
    QByteArray tail;
    // Total length in bytes; e.g. 64 KiB × 1024 units gives 64 MiB plus head and tail.
    qint64 size() const { return head.size() + unit.size() * count + tail.size(); }
};

// A part of fixed text with nothing repeated.
PartText plain(const QByteArray &text)
{
    return {text, {}, 0, {}};
}

// State for one libzip source callback: the text, the read position and the error libzip asks for.
// It is created with new in writePackage and deleted by readPart on ZIP_SOURCE_FREE.
struct PartSource {
    PartText text;
    qint64 pos = 0;
    zip_error_t error;
};

// libzip callback that serves a PartText as a byte stream without ever building it in memory.
zip_int64_t readPart(void *userdata, void *data, zip_uint64_t length, zip_source_cmd_t cmd)
{
    auto *s = static_cast<PartSource *>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        // Opening rewinds, so libzip may read the part again from the start.
        s->pos = 0;
        return 0;
    // Copies from head, then from the repeated unit, then from tail, until length bytes are
    // written or the text ends, and returns the count; 0 signals the end.
    case ZIP_SOURCE_READ: {
        char *out = static_cast<char *>(data);
        zip_uint64_t n = 0;
        const PartText &t = s->text;
        const qint64 body = t.unit.size() * t.count;
        while (n < length && s->pos < t.size()) {
            const char *from;
            qint64 avail;
            if (s->pos < t.head.size()) {
                from = t.head.constData() + s->pos;
                avail = t.head.size() - s->pos;
            } else if (s->pos < t.head.size() + body) {
                // Position within the current unit; e.g. head of 10 bytes, unit of 4, pos 17: (17
                // − 10) % 4 = 3, so 1 byte is left in this unit. With count 0 this branch is never
                // reached, so an empty unit is never used as a divisor.
                const qint64 at = (s->pos - t.head.size()) % t.unit.size();
                from = t.unit.constData() + at;
                avail = t.unit.size() - at;
            } else {
                const qint64 at = s->pos - t.head.size() - body;
                from = t.tail.constData() + at;
                avail = t.tail.size() - at;
            }
            // Takes no more than what remains in this piece and what libzip still wants.
            const qint64 take = std::min<qint64>(avail, qint64(length - n));
            std::memcpy(out + n, from, size_t(take));
            n += zip_uint64_t(take);
            s->pos += take;
        }
        return zip_int64_t(n);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto *st = static_cast<zip_stat_t *>(data);
        zip_stat_init(st);
        // Announces the full size in advance so libzip knows how long the part is.
        st->size = zip_uint64_t(s->text.size());
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&s->error);
        // libzip owns the source from here on; this frees what writePackage allocated.
        delete s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // Declares exactly the commands handled above; anything else reaches the default case.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
    default:
        // Any other command is refused with ZIP_ER_INVAL.
        zip_error_set(&s->error, ZIP_ER_INVAL, 0);
        return -1;
    }
}

const char *const kMainNs = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";

// An xlsx package written part by part, as other programs write them, with
// a worksheet for each of `sheets` (named "Hand", "Hand2", ...) and shared
// strings when `strings` holds any text.
void writePackage(const QString &file, const QList<PartText> &sheets, const PartText &strings = {})
{
    // The ASSERTs below return from this function on failure, leaving the test failed without
    // writing the file.
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    QByteArray sheetList, rels;
    for (int i = 0; i < sheets.size(); ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        // The first sheet is "Hand" and later ones "Hand2", "Hand3" and so on; ids and targets
        // number from 1.
        sheetList += "<sheet name=\"Hand" + (i ? n : QByteArray()) + "\" sheetId=\"" + n +
                     "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel +
                "worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    }
    // Shared strings are linked with id rIdS only when the part has any bytes, so a default
    // PartText writes none.
    if (strings.size() > 0)
        rels += "<Relationship Id=\"rIdS\" Type=\"" + rel +
                "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    QList<std::pair<QByteArray, PartText>> parts{
        {"_rels/.rels",
         plain("<Relationships "
               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"rId1\" Type=\"" +
               rel + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>")},
        {"xl/workbook.xml",
         plain("<workbook " + QByteArray(kMainNs) + " xmlns:r=\"" + rel.chopped(1) + "\"><sheets>" +
               sheetList + "</sheets></workbook>")},
        {"xl/_rels/workbook.xml.rels",
         plain("<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
               "relationships\">" +
               rels + "</Relationships>")},
    };
    for (int i = 0; i < sheets.size(); ++i)
        parts.append({"xl/worksheets/sheet" + QByteArray::number(i + 1) + ".xml", sheets[i]});
    if (strings.size() > 0)
        parts.append({"xl/sharedStrings.xml", strings});
    // Each part gets its own PartSource, because libzip frees every source through readPart.
    for (const auto &[name, text] : parts) {
        auto *source = new PartSource{text, 0, {}};
        zip_error_init(&source->error);
        zip_source_t *src = zip_source_function(z, readPart, source);
        ASSERT_NE(src, nullptr);
        const zip_int64_t index = zip_file_add(z, name.constData(), src, ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0);
        // Deflate at level 1, so long repeated units compress to a small file.
        zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
    }
    // libzip reads the sources and writes the archive during zip_close.
    ASSERT_EQ(zip_close(z), 0);
}

PartText sheetPart(const QByteArray &cells)
{
    return plain("<worksheet " + QByteArray(kMainNs) + "><sheetData>" + cells +
                 "</sheetData></worksheet>");
}

PartText stringsPart(const QByteArray &items)
{
    return plain("<sst " + QByteArray(kMainNs) + ">" + items + "</sst>");
}

// A one-sheet package with `cells` as the sheet's sheetData.
void writeXlsxParts(const QString &file, const QByteArray &cells, const QByteArray &strings = {})
{
    // An empty strings argument becomes an empty PartText, so no shared strings part is written.
    writePackage(file, {sheetPart(cells)}, strings.isEmpty() ? PartText() : stringsPart(strings));
}

// Day numbers both ways, in both date systems: the readers, the formatter,
// the writers and the import all count with these.
TEST(ExcelDates, DayNumbersOfBothSystemsAndTheDayThatNeverWas)
{
    // One day check: nullopt marks a date before the system's first day, which has no serial.
    const struct {
        QDate date;
        bool date1904;
        std::optional<int> day;
    } cases[] = {
        {QDate(1899, 12, 31), false, std::nullopt},
        {QDate(1900, 1, 1), false, 1},
        {QDate(1900, 2, 28), false, 59},
        {QDate(1900, 3, 1), false, 61},
        {QDate(2023, 4, 3), false, 45019},
        {QDate(9999, 12, 31), false, 2958465},
        {QDate(1903, 12, 31), true, std::nullopt},
        {QDate(1904, 1, 1), true, 0},
        {QDate(2024, 3, 15), true, 43904},
    };
    // Valid serials must convert back to the same date, so both directions are checked by one
    // table.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.date.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(lv::excel::excelDaySerial(c.date, c.date1904), c.day);
        if (c.day) {
            EXPECT_EQ(lv::excel::excelSerialDate(*c.day, c.date1904), c.date);
        }
    }
    // No date maps to serial 0, to 60, to a negative serial, or to one past 31 December 9999
    // (2958465).
    for (const qint64 day : {qint64(0), qint64(60), qint64(-1), qint64(2958466)})
        EXPECT_FALSE(lv::excel::excelSerialDate(day).isValid()) << day;
}

// ISO-dated cells take the day numbers the spreadsheet programs give them,
// the 29 February 1900 they count included; a day before the first keeps
// its text.
TEST_F(Workbooks, IsoDatedCellsBeforeMarch1900)
{
    const QString file = path("iso.xlsx");
    // Cells typed as ISO dates: A1, B1 at noon and C1 cross the gap at serial 60, while D1 lies
    // before the first day.
    writeXlsxParts(file, "<row r=\"1\"><c r=\"A1\" t=\"d\"><v>1900-01-01</v></c>"
                         "<c r=\"B1\" t=\"d\"><v>1900-02-28T12:00:00</v></c>"
                         "<c r=\"C1\" t=\"d\"><v>1900-03-01</v></c>"
                         "<c r=\"D1\" t=\"d\"><v>1899-12-31</v></c></row>");
    Workbook book(file);
    book.selectSheet(0);
    EXPECT_EQ(book.cellText(1, 1), QStringLiteral("1"));
    // 28 February at noon is 59 + 0.5.
    EXPECT_EQ(book.cellText(1, 2), QStringLiteral("59.5"));
    EXPECT_EQ(book.cellText(1, 3), QStringLiteral("61"));
    // A date before serial 1 cannot become a number, so the cell keeps its original text.
    EXPECT_EQ(book.cellText(1, 4), QStringLiteral("1899-12-31"));
    EXPECT_EQ(lv::excel::formatNumber(1, QStringLiteral("m/d/yyyy")), QStringLiteral("1/1/1900"));
    EXPECT_EQ(lv::excel::formatNumber(59, QStringLiteral("m/d/yyyy")), QStringLiteral("2/28/1900"));
}

TEST_F(Workbooks, XlsxCellsOfOtherWritersAndDamagedSheets)
{
    const QString file = path("hand.xlsx");
    // Inline text with phonetic runs, whose text must be left out; an ISO date and an error. The
    // second row has no r attributes, so its row and columns follow on from their position.
    writeXlsxParts(file, "<row r=\"1\">"
                         "<c r=\"A1\" t=\"inlineStr\"><is><r><t>Tok</t></r>"
                         "<rPh sb=\"0\" eb=\"1\"><t>to</t></rPh><r><t>yo</t></r></is></c>"
                         "<c r=\"B1\" t=\"d\"><v>2024-03-15T12:00:00</v></c>"
                         "<c r=\"C1\" t=\"e\"><v>#DIV/0!</v></c></row>"
                         "<row><c><v>7</v></c><c t=\"str\"><v>next</v></c></row>");
    Workbook book(file);
    book.selectSheet(0);
    EXPECT_EQ(book.cellText(1, 1), QStringLiteral("Tokyo"));
    // 45366.5 is 15 March 2024 at noon, shown as a plain number because no format is attached.
    EXPECT_EQ(book.cellText(1, 2), QStringLiteral("45366.5"));
    EXPECT_EQ(book.cellText(1, 3), QStringLiteral("#DIV/0!"));
    EXPECT_EQ(book.cellText(2, 1), QStringLiteral("7"));
    EXPECT_EQ(book.cellText(2, 2), QStringLiteral("next"));
    EXPECT_EQ(book.rowCount(), 2);
    EXPECT_EQ(book.colCount(), 3);

    // Damaged sheets and a phrase their error must contain; the error must also name the sheet
    // "Hand" in quotes.
    const struct {
        const char *cells;
        const char *reason;
    } damaged[] = {
        {"<row r=\"1\"><c r=\"1A\"><v>1</v></c></row>", "a cell reference is not valid"},
        {"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>3</v></c></row>",
         "names a shared text that is missing"},
    };
    for (const auto &d : damaged) {
        writeXlsxParts(file, d.cells);
        Workbook broken(file);
        try {
            // The sheet is parsed on selectSheet, so that call throws, not the constructor.
            broken.selectSheet(0);
            ADD_FAILURE() << "read " << d.cells;
        } catch (const ExcelError &e) {
            EXPECT_TRUE(e.text().contains(QLatin1String(d.reason))) << e.text().toStdString();
            EXPECT_TRUE(e.text().contains(QLatin1String("\"Hand\""))) << e.text().toStdString();
        }
    }
}

TEST_F(Workbooks, XlsLongTextsAcrossContinueRecords)
{
    // A 9,000-character text runs into a second CONTINUE record of the
    // shared strings; the text after it must come back whole too.
    QString longText;
    // Letters a to z repeated, so any lost or shifted chunk shows in the comparison.
    for (int i = 0; i < 9000; ++i)
        longText += QChar(u'a' + i % 26);
    // One 16-bit character at 4100 keeps the text from being stored as 8-bit throughout.
    longText[4100] = QChar(0x20AC); // a character that needs 16 bits
    lv::excel::XlsWriter w;
    w.addSheet(QStringLiteral("Texts"));
    w.addSheet(QStringLiteral("Alpha"));
    // XlsWriter takes the sheet index first, then the 0-based row and column.
    w.text(0, 0, 0, longText);
    w.text(0, 1, 0, QStringLiteral("after the long one"));
    w.number(0, 1, 1, 2.5);
    w.dateTime(0, 2, 1, QDateTime(QDate(2024, 3, 15), QTime(0, 0)),
               lv::excel::XlsWriter::DateFormat);
    // 45366.5 under the time format shows only the time of day, 12:00:00.
    w.number(0, 2, 2, 45366.5, lv::excel::XlsWriter::TimeFormat);
    w.text(1, 0, 0, QStringLiteral("second sheet"));
    const QString file = path("long.xls");
    w.save(file);

    Workbook book(file);
    EXPECT_EQ(book.sheetNames(), (QStringList{QStringLiteral("Texts"), QStringLiteral("Alpha")}));
    book.selectSheet(0);
    EXPECT_EQ(book.rowCount(), 3);
    EXPECT_EQ(book.colCount(), 3);
    EXPECT_EQ(book.cellText(1, 1), longText);
    EXPECT_EQ(book.cellText(2, 1), QStringLiteral("after the long one"));
    EXPECT_EQ(book.cellText(2, 2), QStringLiteral("2.5"));
    // DateFormat shows the date day first, as 15/03/2024.
    EXPECT_EQ(book.cellText(3, 2), QStringLiteral("15/03/2024"));
    EXPECT_EQ(book.cellText(3, 3), QStringLiteral("12:00:00"));
    book.selectSheet(1);
    EXPECT_EQ(book.cellText(1, 1), QStringLiteral("second sheet"));

    // The structure reader takes its sheets from the same reader.
    const lv::excel::WorkbookStructure s = lv::excel::readWorkbookStructure(file);
    ASSERT_EQ(s.sheets.size(), 2);
    EXPECT_EQ(s.sheets[1].name, QStringLiteral("Alpha"));
}

// ---- a BIFF8 stream with the records spreadsheet programs write and our
// writer does not: RK and MULRK numbers, 8-bit texts, texts whose width
// changes in a CONTINUE record, rich-text runs split over records, Booleans,
// errors, formula results, and the 1904 date system.

using lv::test::bof;
using lv::test::put16;
using lv::test::put32;
using lv::test::record;

// The row, column and cell-format index that begin every cell record written here, 16 bits each.
QByteArray cellHead(int row, int column, int xf)
{
    QByteArray b;
    put16(b, quint16(row));
    put16(b, quint16(column));
    put16(b, quint16(xf));
    return b;
}

// The globals of the mixed workbook; `offsetAt` is where the sheet's offset
// goes.
QByteArray mixedGlobals(bool password, qsizetype &offsetAt)
{
    // Record order: BOF, the optional password record, DATEMODE, one custom number format, three
    // cell formats, the sheet's BOUNDSHEET, the shared strings with two CONTINUE records, then
    // EOF.
    QByteArray g;
    record(g, 0x0809, bof(0x0005));
    if (password)
        record(g, 0x002F, QByteArray(6, '\0'));
    QByteArray b;
    put16(b, 1);
    record(g, 0x0022, b); // DATEMODE: 1904
    b.clear();
    // Custom number format 164 with 3 8-bit characters: "0.0".
    put16(b, 164);
    put16(b, 3);
    b += char(0);
    b += "0.0";
    record(g, 0x041E, b);
    // Cell formats 0, 1 and 2 use number formats 0, 164 and 14 in that order; cells pick one by
    // the index in cellHead.
    for (int fmt : {0, 164, 14}) {
        b = QByteArray();
        put16(b, 0);
        put16(b, quint16(fmt));
        b.append(16, '\0');
        record(g, 0x00E0, b);
    }
    b.clear();
    put32(b, 0); // the sheet's offset, set below
    b += char(0);
    b += char(0);
    b += char(5);
    b += char(0);
    b += "Mixed";
    // Read before record() appends: the offset sits 4 bytes past the record's start.
    offsetAt = g.size() + 4;
    record(g, 0x0085, b);
    // Shared strings: "abcdefghij" starts 8-bit and goes on 16-bit in the
    // next record; "xyz" has one rich-text run split over two records.
    QByteArray sst;
    // Both the total and the unique count are 2.
    put32(sst, 2);
    put32(sst, 2);
    put16(sst, 10);
    sst += char(0);
    // Only 5 of the 10 characters fit before the record ends; the next record goes on with them.
    sst += "abcde";
    record(g, 0x00FC, sst);
    QByteArray c1;
    // The continuation restates the width: from here the characters are 16-bit.
    c1 += char(1);
    for (char ch : QByteArray("fghij"))
        put16(c1, quint16(ch));
    put16(c1, 3);
    // "xyz" is 8-bit with one formatting run, whose first half closes this record.
    c1 += char(0x08);
    put16(c1, 1);
    c1 += "xyz";
    put16(c1, 0);
    record(g, 0x003C, c1);
    QByteArray c2;
    put16(c2, 0);
    // The second half of the run; a reader that stops early loses it, and "xyz" must still come
    // back whole.
    record(g, 0x003C, c2);
    record(g, 0x000A, {});

    return g;
}

// The one sheet of the mixed workbook, in the record kinds of other writers.
QByteArray mixedSheet()
{
    QByteArray b;
    QByteArray s;
    record(s, 0x0809, bof(0x0010));
    b = cellHead(0, 0, 0);
    // 42 shown with format 0 gives "42".
    put32(b, (42u << 2) | 2u); // RK: an integer
    record(s, 0x027E, b);
    b = cellHead(0, 1, 1);
    // Shown with cell format 1 (number format 0.0) as "12.5".
    put32(b, 0x40290000u); // RK: the high half of 12.5
    record(s, 0x027E, b);
    b = cellHead(0, 2, 0);
    // 1234 / 100 = 12.34.
    put32(b, (1234u << 2) | 3u); // RK: an integer divided by 100
    record(s, 0x027E, b);
    b.clear();
    put16(b, 1);
    put16(b, 0);
    // Row 1 from column 0: 1, 2 and 43904 under cell format 2 (number format 14); with DATEMODE
    // 1904 that serial is 15 March 2024, shown 3/15/2024.
    for (auto [xf, v] : {std::pair{0, 1u}, std::pair{0, 2u}, std::pair{2, 43904u}}) {
        put16(b, quint16(xf));
        put32(b, (v << 2) | 2u);
    }
    // The last column the MULRK covers.
    put16(b, 2);
    record(s, 0x00BD, b); // MULRK
    // Row 2 gets the shared texts 0 and 1, "abcdefghij" and "xyz", as the expected table shows.
    for (int i : {0, 1}) {
        b = cellHead(2, i, 0);
        put32(b, quint32(i));
        record(s, 0x00FD, b);
    }
    b = cellHead(3, 0, 0);
    put16(b, 4);
    b += char(0);
    // 0xE9 in the 8-bit text must come back as é.
    b += "Caf\xE9";
    record(s, 0x0204, b); // LABEL, 8-bit
    b = cellHead(3, 1, 0);
    b += char(1);
    b += char(0);
    record(s, 0x0205, b); // TRUE
    b = cellHead(3, 2, 0);
    b += char(0x07);
    b += char(1);
    record(s, 0x0205, b); // #DIV/0!
    b = cellHead(4, 0, 0);
    const double v = 7.5;
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    // The double's bits in little-endian halves, then 8 zero bytes for the rest of the record.
    put32(b, quint32(bits));
    put32(b, quint32(bits >> 32));
    b.append(8, '\0');
    record(s, 0x0006, b); // FORMULA with a number
    b = cellHead(4, 1, 0);
    b.append(6, '\0');
    b += char(char(0xFF));
    b += char(char(0xFF));
    b.append(8, '\0');
    record(s, 0x0006, b); // FORMULA with a text, in the STRING record after it
    b.clear();
    put16(b, 5);
    b += char(0);
    b += "hello";
    // The formula's text result follows in this record: 5 characters, 8-bit.
    record(s, 0x0207, b);
    record(s, 0x000A, {});

    return s;
}

// The sheet follows the globals directly, so its offset is the globals' size.
QByteArray mixedStream(bool password)
{
    qsizetype offsetAt = 0;
    QByteArray g = mixedGlobals(password, offsetAt);
    const QByteArray s = mixedSheet();
    qToLittleEndian(quint32(g.size()), g.data() + offsetAt);
    return g + s;
}

TEST_F(Workbooks, XlsRecordsOfOtherWriters)
{
    const QString file = path("mixed.xls");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(lv::excel::writeCompoundFile(QStringLiteral("Workbook"), mixedStream(false)));
    f.close();
    Workbook book(file);
    // The DATEMODE record set the 1904 system.
    EXPECT_TRUE(book.date1904());
    ASSERT_EQ(book.sheetNames(), QStringList{QStringLiteral("Mixed")});
    book.selectSheet(0);
    EXPECT_EQ(book.rowCount(), 5);
    EXPECT_EQ(book.colCount(), 3);
    // Row 3's third cell and row 5's third cell were never written and come back as empty text.
    const QStringList expected[] = {
        {"42", "12.5", "12.34"},   {"1", "2", "3/15/2024"},
        {"abcdefghij", "xyz", ""}, {QStringLiteral("Caf\u00E9"), "TRUE", "#DIV/0!"},
        {"7.5", "hello", ""},
    };
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(book.cellText(r + 1, c + 1), expected[r][c]) << r + 1 << "," << c + 1;

    QFile p(file);
    ASSERT_TRUE(p.open(QIODevice::WriteOnly));
    p.write(lv::excel::writeCompoundFile(QStringLiteral("Workbook"), mixedStream(true)));
    p.close();
    // A password record makes the constructor throw; no sheet needs to be selected.
    try {
        Workbook locked(file);
        ADD_FAILURE() << "a workbook with a password was read";
    } catch (const ExcelError &e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("protected by a password")));
    }
}

TEST_F(Workbooks, BadFilesAreRefusedWithTheirReason)
{
    // The error text from opening and selecting sheet 0, or empty if both succeed.
    auto message = [](const QString &file) {
        try {
            Workbook book(file);
            book.selectSheet(0);
        } catch (const ExcelError &e) {
            return e.text();
        }
        return QString();
    };
    EXPECT_TRUE(message(path("missing.xlsx")).contains(QStringLiteral("Cannot open")));

    const QString text = path("plain.xls");
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("just some text, no workbook");
    f.close();
    EXPECT_TRUE(message(text).contains(QStringLiteral("is not an Excel workbook")));

    // An Excel 4 worksheet (a bare BIFF4 stream) and an xlsx saved with a
    // password (a compound document holding the encrypted package).
    const QString biff4 = path("old.xls");
    QFile o(biff4);
    ASSERT_TRUE(o.open(QIODevice::WriteOnly));
    // An Excel 4 stream, and below a similar header passed straight to notAWorkbookMessage; both
    // must be named as an older Excel format.
    o.write(QByteArray::fromHex("0904060000001000"));
    o.close();
    EXPECT_TRUE(message(biff4).contains(QStringLiteral("an older Excel format")))
        << message(biff4).toStdString();
    EXPECT_TRUE(lv::excel::notAWorkbookMessage(biff4, QByteArray::fromHex("0902060000001000"))
                    .contains(QStringLiteral("an older Excel format")));
    const QString encrypted = path("locked.xlsx");
    QFile e(encrypted);
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    e.write(
        lv::excel::writeCompoundFile(QStringLiteral("EncryptedPackage"), QByteArray(2048, '\x5A')));
    e.close();
    EXPECT_TRUE(message(encrypted).contains(QStringLiteral("encrypted")))
        << message(encrypted).toStdString();

    // A binary workbook package is named as such.
    const QString xlsb = path("book.xlsb");
    {
        int error = 0;
        zip_t *z = zip_open(QFile::encodeName(xlsb).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(z, nullptr);
        static const char body[] = "binary";
        zip_source_t *src = zip_source_buffer(z, body, sizeof body, 0);
        // A zip with only xl/workbook.bin inside.
        ASSERT_GE(zip_file_add(z, "xl/workbook.bin", src, ZIP_FL_OVERWRITE), 0);
        ASSERT_EQ(zip_close(z), 0);
    }
    EXPECT_TRUE(message(xlsb).contains(QStringLiteral("(xlsb)")));

    // A compound document whose stream chain loops onto itself and claims
    // four gigabytes: refused, not followed.
    lv::excel::XlsWriter w;
    w.addSheet(QStringLiteral("S"));
    // 5000 characters give the workbook stream several 512-byte sectors.
    w.text(0, 0, 0, QString(5000, QLatin1Char('x')));
    QByteArray bytes = w.fileBytes();
    const int dataSectors = int((w.workbookStream().size() + 511) / 512);
    // Positions assume the file layout header, data sectors, directory and then FAT; file offsets
    // are one sector ahead of sector numbers because of the 512-byte header.
    const qsizetype fat = qsizetype(dataSectors + 2) * 512; // the first FAT sector
    qToLittleEndian<quint32>(0, bytes.data() + fat);        // sector 0 points to itself
    const qsizetype directory = qsizetype(dataSectors + 1) * 512;
    // Skips the 128-byte root entry to the Workbook entry's size field (0x78 in entry), making it
    // claim about four gigabytes.
    qToLittleEndian<quint32>(0xFFFFFFF0u, bytes.data() + directory + 128 + 0x78);
    const QString looping = path("loop.xls");
    QFile l(looping);
    ASSERT_TRUE(l.open(QIODevice::WriteOnly));
    l.write(bytes);
    l.close();
    EXPECT_TRUE(message(looping).contains(QStringLiteral("looping")));

    // Cut short: the sectors the header names are missing.
    const QString cut = path("cut.xls");
    QFile c(cut);
    ASSERT_TRUE(c.open(QIODevice::WriteOnly));
    // The header and one sector remain; the sectors it names lie past the end.
    c.write(w.fileBytes().left(1024));
    c.close();
    EXPECT_TRUE(message(cut).contains(QStringLiteral("cannot be read")));
}

TEST_F(Workbooks, XlsxValuesAsStoredAndEscapesDecoded)
{
    // Written by libxlsxwriter: long General numbers, a fraction, and texts
    // with control characters, which it stores as _xHHHH_ escapes.
    const QString file = path("values.xlsx");
    lxw_workbook *wb = workbook_new(QFile::encodeName(file).constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "V");
    // 4006381333931 has 13 digits, more than a General column shows.
    worksheet_write_number(ws, 0, 0, 4006381333931.0, nullptr);
    worksheet_write_number(ws, 0, 1, 123456789012.0, nullptr);
    worksheet_write_number(ws, 0, 2, 1.0 / 3, nullptr);
    worksheet_write_string(ws, 1, 0, "ABC\rDEF", nullptr);
    worksheet_write_string(ws, 1, 1,
                           "Data\x1B"
                           "end",
                           nullptr);
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

    Workbook book(file);
    book.selectSheet(0);
    lv::excel::CellValue v;
    QString code;
    ASSERT_TRUE(book.cellValue(1, 1, v, code));
    EXPECT_EQ(v.kind, lv::excel::CellValue::Kind::Number);
    EXPECT_EQ(v.number, 4006381333931.0);
    // The value stays exact while the text is cut to General's width, 4.00638E+12.
    EXPECT_EQ(book.cellText(1, 1), QStringLiteral("4.00638E+12")); // as a standard column shows it
    ASSERT_TRUE(book.cellValue(1, 2, v, code));
    EXPECT_EQ(v.number, 123456789012.0);
    ASSERT_TRUE(book.cellValue(1, 3, v, code));
    EXPECT_EQ(v.number, 1.0 / 3);
    EXPECT_EQ(book.cellText(2, 1), QStringLiteral("ABC\rDEF"));
    EXPECT_EQ(book.cellText(2, 2), QStringLiteral("Data\x1B"
                                                  "end"));

    // _x005F_ stands for an underscore, so the escape after it stays literal. Hex digits may be
    // lower case, and escapes that are short, non-hex or unterminated are kept as written; in
    // "a__x0041__" only the middle part decodes.
    const std::pair<const char *, const char16_t *> escapes[] = {
        {"ABC_x000D_DEF", u"ABC\rDEF"},
        {"_x005F_x000D_", u"_x000D_"},
        {"caf_x00E9_ _x00e9_", u"caf\u00e9 \u00e9"},
        {"_x12_ _xZZZZ_ _x0041", u"_x12_ _xZZZZ_ _x0041"},
        {"a__x0041__", u"a_A_"},
    };
    for (const auto &[in, out] : escapes)
        EXPECT_EQ(lv::excel::decodeEscapes(QString::fromUtf8(in)), QString::fromUtf16(out)) << in;

    // Escapes in shared, inline and formula texts as other writers store
    // them; a time of day alone; an empty shared text and an empty value.
    writeXlsxParts(file,
                   "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                   "<c r=\"B1\" t=\"inlineStr\"><is><t>x_x005F_x0041_y</t></is></c>"
                   "<c r=\"C1\" t=\"str\"><f>A1</f><v>q_x0009_r</v></c></row>"
                   "<row r=\"2\"><c r=\"A2\" t=\"d\"><v>10:10:10</v></c>"
                   "<c r=\"B2\" t=\"s\"><v/></c><c r=\"C2\" t=\"s\"><v>1</v></c>"
                   "<c r=\"D2\"><v></v></c><c r=\"E2\" t=\"s\"><v>2</v></c></row>",
                   "<si><t>Data_x001B_end</t></si><si><t></t></si>"
                   "<si><r><t>rich </t></r><r><t>text</t></r></si>");
    Workbook hand(file);
    hand.selectSheet(0);
    EXPECT_EQ(hand.cellText(1, 1), QStringLiteral("Data\x1B"
                                                  "end"));
    // The escaped underscore leaves _x0041_ as literal text.
    EXPECT_EQ(hand.cellText(1, 2), QStringLiteral("x_x0041_y"));
    EXPECT_EQ(hand.cellText(1, 3), QStringLiteral("q\tr"));
    ASSERT_TRUE(hand.cellValue(2, 1, v, code));
    // 10:10:10 is 36610 seconds of an 86400-second day.
    EXPECT_DOUBLE_EQ(v.number, (10 * 3600 + 10 * 60 + 10) / 86400.0);
    EXPECT_FALSE(hand.hasValue(2, 2));
    EXPECT_FALSE(hand.hasValue(2, 3));
    EXPECT_FALSE(hand.hasValue(2, 4));
    EXPECT_EQ(hand.cellText(2, 5), QStringLiteral("rich text"));
    // E2 counts as a column although three of the cells before it are empty.
    EXPECT_EQ(hand.colCount(), 5);
}

// Zip files a few megabytes long that inflate to hundreds of megabytes:
// each is refused, or read for what it shows, without holding what it
// inflates to.
TEST_F(Workbooks, HostileXlsxPartsAreReadUnderABound)
{
    // Peak memory before the files are read; the check at the end compares against it.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    // The error text of selecting the given sheet, or empty if the sheet was read.
    auto refused = [](const QString &file, int sheet) {
        Workbook book(file);
        try {
            book.selectSheet(sheet);
        } catch (const ExcelError &e) {
            return e.text();
        }
        return QString();
    };

    // 64 MB of blank space between two cells.
    const QString blank = path("blank.xlsx");
    // 1024 × 64 KiB of spaces between the two rows, which deflate compresses to a small file.
    writePackage(blank, {{"<worksheet " + QByteArray(kMainNs) +
                              "><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>",
                          QByteArray(64 * 1024, ' '), 1024,
                          "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row></sheetData></worksheet>"}});
    EXPECT_TRUE(refused(blank, 0).contains(QStringLiteral("too large"))) << "blank";

    // Three million shared strings: the sheet that names the first reads it
    // and stops; the one that names the last is refused.
    const QString strings = path("strings.xlsx");
    // Shared strings 0 to 3,000,000: "first", then the same text three million times. Sheet 0
    // names string 0, and sheet 1 names 2999999, which lies near the end.
    writePackage(strings,
                 {sheetPart("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"),
                  sheetPart("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>2999999</v></c></row>")},
                 {"<sst " + QByteArray(kMainNs) + "><si><t>first</t></si>",
                  "<si><t>some shared text</t></si>", 3'000'000, "</sst>"});
    {
        Workbook book(strings);
        book.selectSheet(0);
        EXPECT_EQ(book.cellText(1, 1), QStringLiteral("first"));
    }
    EXPECT_TRUE(refused(strings, 1).contains(QStringLiteral("too large"))) << "strings";

    // A million rows of one cell each: more cells than a preview takes.
    const QString cells = path("cells.xlsx");
    // One million rows of one cell each, every one without r attributes.
    writePackage(cells, {{"<worksheet " + QByteArray(kMainNs) + "><sheetData>",
                          "<row><c><v>1</v></c></row>", 1'000'000, "</sheetData></worksheet>"}});
    const QString message = refused(cells, 0);
    EXPECT_TRUE(message.contains(QStringLiteral("too large"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("\"Hand\""))) << message.toStdString();

    rusage after{};
    getrusage(RUSAGE_SELF, &after);
#ifndef __SANITIZE_ADDRESS__ // which holds freed memory back: its peak says nothing
    // ru_maxrss is in kilobytes here, so the bound is 200 MiB, far below the inflated sizes.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 200 * 1024) << "kilobytes more at the peak";
#endif
}

TEST_F(Workbooks, XlsSharedStringCountLargerThanItsStrings)
{
    lv::excel::XlsWriter w;
    w.addSheet(QStringLiteral("S"));
    w.text(0, 0, 0, QStringLiteral("one"));
    w.text(0, 1, 0, QStringLiteral("two"));
    QByteArray stream = w.workbookStream();
    // The SST record's count of unique strings, raised past the two written.
    bool found = false;
    // Walks the records by their 4-byte headers until the shared strings record, 0x00FC, is found.
    for (qsizetype at = 0; at + 4 <= stream.size();) {
        const quint16 type = qFromLittleEndian<quint16>(stream.constData() + at);
        const quint16 length = qFromLittleEndian<quint16>(stream.constData() + at + 2);
        if (type == 0x00FC) {
            // The unique count is the second 32-bit field after the 4-byte header, hence offset 8:
            // 40 is claimed while 2 are written.
            qToLittleEndian<quint32>(40, stream.data() + at + 8);
            found = true;
            break;
        }
        at += 4 + length;
    }
    ASSERT_TRUE(found);
    const QString file = path("count.xls");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(lv::excel::writeCompoundFile(QStringLiteral("Workbook"), stream));
    f.close();
    Workbook book(file);
    book.selectSheet(0);
    // Both texts must still be read despite the inflated count.
    EXPECT_EQ(book.cellText(1, 1), QStringLiteral("one"));
    EXPECT_EQ(book.cellText(2, 1), QStringLiteral("two"));
}

TEST(ExcelNumberFormat, HugeNumbersAndDateOrders)
{
    // 1e308 is printed in full with grouping and two decimals, not in exponent form.
    const QString huge = lv::excel::formatNumber(1e308, QStringLiteral("#,##0.00"));
    EXPECT_TRUE(huge.startsWith(QStringLiteral("100,000,000,000,000,0"))) << huge.toStdString();
    EXPECT_TRUE(huge.endsWith(QStringLiteral(".00"))) << huge.toStdString();
    // As a percentage 1e308 × 100 overflows, so the error text is shown instead.
    EXPECT_EQ(lv::excel::formatNumber(1e308, QStringLiteral("0%")), QStringLiteral("#NUM!"));
    // A fraction format gives up on −1e308 and shows the whole number.
    EXPECT_EQ(lv::excel::formatNumber(-1e308, QStringLiteral("# ?/?")),
              QString::number(-1e308, 'f', 0));
    EXPECT_EQ(lv::excel::formatNumber(1e300, QStringLiteral("0.00E+00")),
              QStringLiteral("1.00E+300"));
    EXPECT_EQ(lv::excel::formatNumber(4.9e-324, QStringLiteral("General")),
              QStringLiteral("4.94066E-324"));
    // −999999.5e6 rounds to six significant digits as −1E+12.
    EXPECT_EQ(lv::excel::formatNumber(-999999.5e6, QStringLiteral("General")),
              QStringLiteral("-1E+12"));

    // Order of day, month and year in a date format; empty when the code holds no numeric date,
    // shows a month name, or quotes its d/m as text.
    const std::pair<const char *, const char *> orders[] = {
        {"dd/mm/yyyy", "DMY"},
        {"m/d/yyyy", "MDY"},
        {"yyyy-mm-dd hh:mm", "YMD"},
        {"d.m.yy", "DMY"},
        {"[$-809]dd/mm/yyyy;@", "DMY"},
        {"h:mm:ss", ""},
        {"General", ""},
        {"d-mmm-yy", ""},
        {"\"d/m\" 0", ""},
    };
    for (const auto &[code, order] : orders)
        EXPECT_EQ(lv::excel::dateOrder(QString::fromUtf8(code)), QString::fromUtf8(order)) << code;
}

// What a field takes from a cell: numbers as stored, dates by their serial
// or in the order of the cell's format, and refusals naming the reason.
// Cells and fields for the conversions of cells into field values.
using CellKind = lv::excel::CellValue::Kind;

// A cell holding v; the kind is left at CellValue's default.
lv::excel::CellValue numberCell(double v)
{
    lv::excel::CellValue c;
    c.number = v;
    return c;
}

lv::excel::CellValue textCell(const char *t)
{
    lv::excel::CellValue c;
    c.kind = CellKind::Text;
    c.text = QString::fromUtf8(t);
    return c;
}

// Converts with the 1900 date system; the call with true at the end of FieldDatesFromCells covers
// 1904.
QVariant cellFieldValue(const lv::FieldDef &f, const lv::excel::CellValue &c, const char *code)
{
    return lv::fieldValueFromCell(f, c, QString::fromUtf8(code), false);
}

// The message a conversion is refused with; empty when it is not.
QString cellRefusal(const lv::FieldDef &f, const lv::excel::CellValue &c, const char *code)
{
    try {
        cellFieldValue(f, c, code);
    } catch (const lv::DataSetError &e) {
        return e.message();
    }
    return QString();
}

const lv::FieldDef intField{QStringLiteral("qty"), QMetaType::Int};
const lv::FieldDef bigField{QStringLiteral("ean"), QMetaType::LongLong};
const lv::FieldDef realField{QStringLiteral("r"), QMetaType::Double};
const lv::FieldDef textField{QStringLiteral("t"), QMetaType::QString};
const lv::FieldDef dateField{QStringLiteral("d"), QMetaType::QDate};
const lv::FieldDef stampField{QStringLiteral("s"), QMetaType::QDateTime};
const lv::FieldDef timeField{QStringLiteral("tm"), QMetaType::QTime};
const lv::FieldDef boolField{QStringLiteral("b"), QMetaType::Bool};

TEST(DatasetImport, FieldValuesFromCells)
{
    // A 13-digit number goes into a 64-bit field exactly.
    EXPECT_EQ(cellFieldValue(bigField, numberCell(4006381333931.0), "General"),
              QVariant(4006381333931LL));
    EXPECT_EQ(cellFieldValue(realField, numberCell(123456789012.0), "General").toDouble(),
              123456789012.0);
    EXPECT_EQ(cellFieldValue(realField, numberCell(1.0 / 3), "General").toDouble(), 1.0 / 3);
    // A text field takes the number as stored, not as General shows it; with a format code other
    // than General it gets the formatted text instead.
    EXPECT_EQ(cellFieldValue(textField, numberCell(4006381333931.0), "General"),
              QVariant(QStringLiteral("4006381333931")));
    EXPECT_EQ(cellFieldValue(textField, numberCell(1.0 / 3), "General"),
              QVariant(QStringLiteral("0.3333333333333333")));
    EXPECT_EQ(cellFieldValue(textField, numberCell(1234.5), "#,##0.00"),
              QVariant(QStringLiteral("1,234.50")));
    EXPECT_EQ(cellFieldValue(realField, numberCell(1234.567), "#,##0.00").toDouble(), 1234.567);
    EXPECT_EQ(cellFieldValue(intField, numberCell(42), "0"), QVariant(42));
    // 3000000000 exceeds the 32-bit range, whether it comes as a number or as text.
    EXPECT_EQ(cellRefusal(intField, numberCell(3000000000.0), "General"),
              QStringLiteral("'3000000000' is out of range for the field qty"));
    EXPECT_EQ(cellRefusal(intField, numberCell(2.5), "General"),
              QStringLiteral("'2.5' is not a valid integer value"));
    EXPECT_EQ(cellRefusal(intField, textCell("3000000000"), "General"),
              QStringLiteral("'3000000000' is out of range for the field qty"));

    lv::excel::CellValue truth;
    truth.kind = CellKind::Boolean;
    truth.number = 1;
    EXPECT_EQ(cellFieldValue(boolField, truth, "General"), QVariant(true));
    // A Boolean is 1 in an integer field and TRUE in a text field.
    EXPECT_EQ(cellFieldValue(intField, truth, "General"), QVariant(1));
    EXPECT_EQ(cellFieldValue(textField, truth, "General"), QVariant(QStringLiteral("TRUE")));
    EXPECT_EQ(cellFieldValue(boolField, numberCell(0), "General"), QVariant(false));
}

TEST(DatasetImport, FieldDatesFromCells)
{
    const QString general = QStringLiteral("General");
    // Dates by their serial: 45019 is the 3rd of April 2023 whatever the
    // format shows.
    EXPECT_EQ(cellFieldValue(dateField, numberCell(45019), "dd/mm/yyyy"),
              QVariant(QDate(2023, 4, 3)));
    EXPECT_EQ(cellFieldValue(dateField, numberCell(45019), "m/d/yyyy"),
              QVariant(QDate(2023, 4, 3)));
    EXPECT_EQ(cellFieldValue(stampField, numberCell(45019.75), "dd/mm/yyyy hh:mm"),
              QVariant(QDateTime(QDate(2023, 4, 3), QTime(18, 0))));
    EXPECT_EQ(
        cellFieldValue(timeField, numberCell((10 * 3600 + 10 * 60 + 10) / 86400.0), "h:mm:ss"),
        QVariant(QTime(10, 10, 10)));
    // 59 and 61 lie on either side of the counted 29 February 1900 and map to the dates around it.
    EXPECT_EQ(cellFieldValue(dateField, numberCell(59), "yyyy-mm-dd"),
              QVariant(QDate(1900, 2, 28)));
    EXPECT_EQ(cellFieldValue(dateField, numberCell(61), "yyyy-mm-dd"), QVariant(QDate(1900, 3, 1)));
    // 43904 in the 1904 system is 15 March 2024.
    EXPECT_EQ(lv::fieldValueFromCell(dateField, numberCell(43904), general, true),
              QVariant(QDate(2024, 3, 15)));
    // A text field gets the date as the cell's format shows it.
    EXPECT_EQ(cellFieldValue(textField, numberCell(45019), "dd/mm/yyyy"),
              QVariant(QStringLiteral("03/04/2023")));

    // Dates typed as text: in the order of the cell's format, or ISO; an
    // order that cannot be told is refused, never guessed.
    const struct {
        // A typed date, the cell's format and the expected date.
        const char *text;
        const char *code;
        QDate date; // invalid: refused
    } texts[] = {
        {"03/04/2023", "dd/mm/yyyy", QDate(2023, 4, 3)},
        {"03/04/2023", "m/d/yyyy", QDate(2023, 3, 4)},
        {"25/12/2023", "dd/mm/yyyy", QDate(2023, 12, 25)},
        {"25/12/2023", "General", QDate(2023, 12, 25)},
        {"12/25/2023", "@", QDate(2023, 12, 25)},
        {"05/05/2023", "General", QDate(2023, 5, 5)},
        {"03/04/2023", "General", QDate()},
        {"25/12/2023", "m/d/yyyy", QDate()},
        {"2023-04-03", "m/d/yyyy", QDate(2023, 4, 3)},
        {"03.04.23", "General", QDate(2023, 4, 3)},
        {"15-Mar-2024", "General", QDate(2024, 3, 15)},
        {"March 15, 2024", "General", QDate(2024, 3, 15)},
        {"soon", "General", QDate()},
    };
    for (const auto &t : texts) {
        if (t.date.isValid()) {
            EXPECT_EQ(cellFieldValue(dateField, textCell(t.text), t.code), QVariant(t.date))
                << t.text;
        } else {
            EXPECT_TRUE(
                cellRefusal(dateField, textCell(t.text), t.code)
                    .startsWith(
                        QStringLiteral("'%1' is not a valid date").arg(QString::fromUtf8(t.text))))
                << t.text << " " << t.code;
        }
    }
    // The refusal of an ambiguous date must mention the month.
    EXPECT_TRUE(cellRefusal(dateField, textCell("03/04/2023"), "General")
                    .contains(QStringLiteral("month")));
    EXPECT_EQ(cellFieldValue(stampField, textCell("03/04/2023 10:30"), "dd/mm/yyyy hh:mm"),
              QVariant(QDateTime(QDate(2023, 4, 3), QTime(10, 30))));
    EXPECT_EQ(cellFieldValue(timeField, textCell("10:10:10"), "General"),
              QVariant(QTime(10, 10, 10)));
}

// A number going into a time column: a cell that shows a date holds a
// moment and gives its time of day; any other number is a span of days,
// taken whole or refused where the column cannot hold it.
TEST(DatasetImport, TimesFromSerials)
{
    // A text column that holds spans of up to 838 hours; 42 days (1008 hours) exceeds it.
    lv::FieldDef spanField{QStringLiteral("dur"), QMetaType::QString};
    spanField.durationHours = 838;
    const struct {
        const lv::FieldDef &field;
        double serial;
        const char *code;
        QVariant value; // invalid: refused with `refusal`
        const char *refusal;
    } cases[] = {
        {timeField, 0.25, "General", QTime(6, 0), ""},
        {timeField, 0.5, "hh:mm:ss", QTime(12, 0), ""},
        {timeField, 45019.75, "dd/mm/yyyy hh:mm", QTime(18, 0), ""},
        {timeField, 1.5, "[h]:mm:ss", {}, "'36:00:00' is out of range for the field tm"},
        {timeField, 1234.5, "General", {}, "'1234.5' is out of range for the field tm"},
        {timeField, -0.25, "General", {}, "'-0.25' is out of range for the field tm"},
        {spanField, 0.5, "General", QStringLiteral("12:00:00.000"), ""},
        {spanField, 1.0 / 3, "General", QStringLiteral("08:00:00.000"), ""},
        {spanField, 1.5, "[h]:mm:ss", QStringLiteral("36:00:00.000"), ""},
        {spanField, -0.5, "General", QStringLiteral("-12:00:00.000"), ""},
        {spanField, 45019.75, "dd/mm/yyyy hh:mm", QStringLiteral("18:00:00.000"), ""},
        {spanField, 1234.5, "General", {}, "'1234.5' is out of range for the field dur"},
        {spanField, 42, "General", {}, "'42' is out of range for the field dur"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.serial);
        if (c.value.isValid()) {
            EXPECT_EQ(cellFieldValue(c.field, numberCell(c.serial), c.code), c.value);
        } else {
            EXPECT_EQ(cellRefusal(c.field, numberCell(c.serial), c.code),
                      QString::fromUtf8(c.refusal));
        }
    }
}

} // namespace
