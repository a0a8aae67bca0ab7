// Result grids out of the program: every export format read back from the
// file, grid printing on a PDF printer and in the preview, and the grid
// helpers on real widgets.
#include <gtest/gtest.h>

#include "DMToolsUn.h"
#include "SqlUn.h"
#include "TestSupport.h"
#include "VelTools.h"
#include "dataset/DataSet.h"
#include "excel/XlsWriter.h"
#include "gui/DataSource.h"
#include "gui/GridPrint.h"
#include "gui/PreviewBox.h"
#include "gui/Prompt.h"
#include "os/Files.h"
#include "velPrvFrmEh.h"

#include <freexl.h>
#include <zip.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QPrinter>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QXmlStreamReader>

namespace {

// Returns an empty array when the file cannot be opened, so a later prefix or content check fails
// instead of reading garbage.
QByteArray readFile(const QString &name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Reinterprets the bytes as 16-bit code units in host byte order; an odd trailing byte is dropped
// by the division by two.
QString utf16le(const QByteArray &bytes)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()),
                              bytes.size() / 2);
}

// Only the name and type are set; every other member of the field definition keeps its default.
lv::FieldDef field(const char *name, QMetaType::Type type)
{
    lv::FieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    return f;
}

// A memory table shown in a grid, the way the workspace shows a result.
struct GridFixture {
    // The constructor points the global dmTools at this member and the destructor clears it, so
    // nothing may read dmTools after the fixture is gone.
    TdmTools tools;
    lv::DataSet data;
    lv::DataSource source;
    QTableView grid;
    // Every file a test writes is placed here through path(), so each test starts in an empty
    // folder and its files go with the fixture.
    QTemporaryDir dir;
    // Every prompt the code under test raises, in order; tests count these and inspect their kind,
    // text, buttons and icon.
    std::vector<lv::PromptRequest> requests;
    // When empty, the handler answers Cancel with an empty text and false, which tests use to
    // cancel a dialog.
    std::function<lv::PromptAnswer(const lv::PromptRequest &)> answer;
    // Declared after requests and answer so both exist before the handler can run, and it is
    // destroyed before them.
    lv::ScopedPromptHandler prompts{[this](const lv::PromptRequest &r) {
        requests.push_back(r);
        return answer ? answer(r) : lv::PromptAnswer{QMessageBox::Cancel, {}, false};
    }};

    // Hooks the grid to the data set through source, so calls that take only the grid (export,
    // print, delete) reach the rows in data.
    GridFixture()
    {
        dmTools = &tools;
        source.setDataSet(&data);
        source.bind(&grid);
    }
    ~GridFixture() { dmTools = nullptr; }

    // Expects data to be closed, since it calls open; a row shorter than the fields leaves the
    // rest unset, so {1, QVariant()} leaves both the text and the date empty.
    void fill(const QVector<lv::FieldDef> &fields, const QList<QVariantList> &rows)
    {
        data.setFieldDefs(fields);
        data.open();
        for (const QVariantList &row : rows) {
            data.append();
            for (int i = 0; i < row.size(); ++i)
                data.field(i).setValue(row[i]);
            data.post();
        }
        // Leaves the cursor on the first row, so a test that needs another current row must set it
        // afterwards.
        data.first();
    }
    QString path(const QString &name) const { return dir.filePath(name); }
};

// ---- reading an xlsx back: the first sheet's cells by reference ----------

struct XlsxCell {
    // Holds the text after the shared-string lookup and after _x000D_ is turned back into a
    // carriage return.
    QString value;
    QString type;  // t attribute ("s" shared string, "" number)
    QString style; // s attribute
};

// Reads the whole entry in 8 KB chunks; a missing entry gives an empty array, which the XML reader
// sees as a document with no elements.
QByteArray zipEntry(zip_t *archive, const char *name)
{
    zip_file_t *file = zip_fopen(archive, name, 0);
    if (!file)
        return {};
    QByteArray out;
    char buffer[8192];
    zip_int64_t n;
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0)
        out.append(buffer, int(n));
    zip_fclose(file);
    return out;
}

// Works in two passes: first the shared-string table, indexed in the order its si elements appear,
// then the cells of sheet1 keyed by reference such as "C3". Only a cell with a v element is
// inserted, so an empty cell is absent from the map. A file that will not open as a zip gives an
// empty map.
QMap<QString, XlsxCell> readXlsxCells(const QString &fileName)
{
    QMap<QString, XlsxCell> cells;
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return cells;
    QStringList shared;
    // The text of every t element inside one si is joined, so a string split into several runs
    // reads back as one value.
    QXmlStreamReader strings(zipEntry(archive, "xl/sharedStrings.xml"));
    QString current;
    while (!strings.atEnd()) {
        strings.readNext();
        // Each si start clears the text collected for the previous string.
        if (strings.isStartElement() && strings.name() == QLatin1String("si"))
            current.clear();
        else if (strings.isStartElement() && strings.name() == QLatin1String("t"))
            current += strings.readElementText();
        else if (strings.isEndElement() && strings.name() == QLatin1String("si"))
            shared << current;
    }
    QXmlStreamReader sheet(zipEntry(archive, "xl/worksheets/sheet1.xml"));
    QString ref;
    XlsxCell cell;
    while (!sheet.atEnd()) {
        sheet.readNext();
        if (sheet.isStartElement() && sheet.name() == QLatin1String("c")) {
            // The reference and the t and s attributes are taken at the c start; the value arrives
            // later in the nested v element.
            ref = sheet.attributes().value(QLatin1String("r")).toString();
            cell = XlsxCell{{},
                            sheet.attributes().value(QLatin1String("t")).toString(),
                            sheet.attributes().value(QLatin1String("s")).toString()};
        } else if (sheet.isStartElement() && sheet.name() == QLatin1String("v")) {
            cell.value = sheet.readElementText();
            // For a shared string, v holds an index into the table; an index out of range yields
            // an empty string.
            if (cell.type == QLatin1String("s"))
                cell.value = shared.value(cell.value.toInt());
            // Control characters are stored escaped, as the format says.
            cell.value.replace(QStringLiteral("_x000D_"), QStringLiteral("\r"));
            // Inserting only here is why a cell written with no value does not appear in the
            // result.
            cells.insert(ref, cell);
        }
    }
    zip_close(archive);
    return cells;
}

// ---- reading an xls back through freexl --------------------------------

struct XlsCell {
    // Starts as a null cell, so a cell freexl fails to read stays null rather than holding a stale
    // type.
    unsigned char type = FREEXL_CELL_NULL;
    QString text;
    double number = 0;
};

// Reads the first worksheet into rows × columns cells, and every row gets the full column count
// even where a read fails. An open failure returns an empty vector before any close.
std::vector<std::vector<XlsCell>> readXls(const QString &fileName)
{
    std::vector<std::vector<XlsCell>> rows;
    const void *handle = nullptr;
    if (freexl_open(QFile::encodeName(fileName).constData(), &handle) != FREEXL_OK)
        return rows;
    unsigned int rowCount = 0;
    unsigned short columnCount = 0;
    if (freexl_select_active_worksheet(handle, 0) == FREEXL_OK &&
        freexl_worksheet_dimensions(handle, &rowCount, &columnCount) == FREEXL_OK) {
        for (unsigned int r = 0; r < rowCount; ++r) {
            std::vector<XlsCell> row;
            for (unsigned short c = 0; c < columnCount; ++c) {
                FreeXL_CellValue value;
                XlsCell cell;
                if (freexl_get_cell_value(handle, r, c, &value) == FREEXL_OK) {
                    cell.type = value.type;
                    // Integers and doubles go into number; a null cell keeps its defaults; every
                    // other type, dates included, is read as text, which is why a date cell is
                    // later compared as text.
                    switch (value.type) {
                    case FREEXL_CELL_INT:
                        cell.number = value.value.int_value;
                        break;
                    case FREEXL_CELL_DOUBLE:
                        cell.number = value.value.double_value;
                        break;
                    case FREEXL_CELL_NULL:
                        break;
                    default:
                        cell.text = QString::fromUtf8(value.value.text_value);
                    }
                }
                row.push_back(cell);
            }
            rows.push_back(row);
        }
    }
    freexl_close(handle);
    return rows;
}

// Holds a double quote, a comma, CRLF, a tab and non-ASCII letters and a currency sign, so one
// value exercises every exporter's quoting and escaping.
const QString kTricky = QStringLiteral("say \"hi\", then\r\ngo\tÅngström €");

} // namespace

// ---- delimited text ---------------------------------------------------------

TEST(GridExport, DelimitedTextQuotesEveryValueAndReadsBackWhole)
{
    GridFixture f;
    // The first row sets only A, so B is null and D unset; both come out as "" in the expected
    // text.
    f.fill(
        {field("A", QMetaType::Int), field("B", QMetaType::QString), field("D", QMetaType::QDate)},
        {{1, QVariant()}, {2, kTricky, QDate(2026, 3, 14)}});
    // The cursor is moved off the first row to show the export leaves it where it was.
    f.data.setRecNo(2);
    struct Case {
        QString delimiter;
        QString name;
    };
    // Both delimiters must give the same layout: header and values all quoted, embedded quotes
    // doubled, each row ending in CRLF.
    for (const Case &c : {Case{",", "out.csv"}, Case{"\t", "out.tab"}}) {
        const QString file = f.path(c.name);
        TdmTools::ExportDatasetDelimited(&f.data, file, c.delimiter);
        const QByteArray bytes = readFile(file);
        // The file starts with two marker bytes, which are skipped before the rest is decoded as
        // UTF-16.
        ASSERT_TRUE(bytes.startsWith("\xFF\xFE")) << c.name.toStdString();
        const QString d = c.delimiter;
        const QString expected =
            "\"A\"" + d + "\"B\"" + d + "\"D\"\r\n" + "\"1\"" + d + "\"\"" + d + "\"\"\r\n" +
            "\"2\"" + d + "\"say \"\"hi\"\", then\r\ngo\tÅngström €\"" + d + "\"2026-03-14\"\r\n";
        EXPECT_EQ(utf16le(bytes.mid(2)), expected) << c.name.toStdString();
        // Read back as delimited text, the tricky value comes back whole.
        const QStringList fields =
            lv::parseDelimitedText(utf16le(bytes.mid(2))
                                       .section(QStringLiteral("\r\n\"2\""), 1)
                                       .prepend("\"2\"")
                                       .trimmed(),
                                   d.at(0));
        // Exactly three fields means the embedded delimiter, quotes and line break stayed inside
        // the value.
        ASSERT_EQ(fields.size(), 3) << c.name.toStdString();
        EXPECT_EQ(fields.at(1), kTricky);
    }
    EXPECT_EQ(f.data.recNo(), 2); // the grid's row did not move
}

TEST(GridExport, DelimitedTextRefusesAFileInUseAndKeepsItsContents)
{
    GridFixture f;
    f.fill({field("A", QMetaType::Int)}, {{1}});
    const QString file = f.path("busy.csv");
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    // The lock stays held until the end of the test, across the export call.
    lv::os::FileLock lock(file);
    ASSERT_TRUE(lock.isLocked());
    try {
        TdmTools::ExportDatasetDelimited(&f.data, file, QStringLiteral(","));
        FAIL() << "a file in use was written";
    } catch (const lv::ToolsError &e) {
        // The message is the text "File Is In Use:" followed directly by the path, with no space
        // between.
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("File Is In Use:") + file);
    }
    // The refused export must not have truncated or changed the existing file.
    EXPECT_EQ(readFile(file), QByteArray("old"));
}

// ---- workbooks --------------------------------------------------------------

TEST(GridExport, XlsxHoldsNumbersDatesAndTextsAndReplacesAnOldFile)
{
    GridFixture f;
    f.fill({field("I", QMetaType::Int), field("F", QMetaType::Float),
            field("L", QMetaType::LongLong), field("D", QMetaType::QDate),
            field("T", QMetaType::QString)},
           {{7, 2.5f, Q_INT64_C(5000000000), QDate(2026, 3, 14), kTricky},
            {QVariant(), QVariant(), Q_INT64_C(123456789012345678), QVariant(), "x"}});
    const QString file = f.path("out.xlsx");
    {
        // A non-workbook file already at the path must be replaced, not opened or appended to.
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("not a workbook");
    }
    TdmTools::SaveDataSetWorkbook(&f.data, file, true);
    const QMap<QString, XlsxCell> cells = readXlsxCells(file);
    ASSERT_FALSE(cells.isEmpty());
    EXPECT_EQ(cells.value("A1").value, "I");
    EXPECT_EQ(cells.value("E1").value, "T");
    EXPECT_EQ(cells.value("A2").value, "7");
    EXPECT_EQ(cells.value("B2").value, "2.5");        // not cut to an integer
    EXPECT_EQ(cells.value("C2").value, "5000000000"); // beyond 32 bits, kept
    EXPECT_EQ(cells.value("D2").value, "46095");      // 2026-03-14 as a day number
    EXPECT_FALSE(cells.value("D2").style.isEmpty());  // with the date format
    EXPECT_EQ(cells.value("E2").value, kTricky);
    EXPECT_FALSE(cells.contains("A3"));                       // a null is an empty cell, not 0
    EXPECT_EQ(cells.value("C3").value, "123456789012345678"); // too big for a double: text
    EXPECT_EQ(cells.value("C3").type, "s");
    // Hidden files are listed too, so any temporary file left beside the output would show up
    // here.
    const QStringList leftovers = QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(leftovers, QStringList{"out.xlsx"});
}

// A full disk: the system's reason, with the file's name, and the old file
// whole (the library's own "zip error" says neither).
TEST(GridExport, XlsxOnAFullDiskSaysWhyAndKeepsTheOldFile)
{
    GridFixture f;
    QList<QVariantList> rows;
    // Many rows with varying text, so the saved workbook is large.
    for (int i = 0; i < 3000; ++i)
        rows.append({i, QStringLiteral("row %1 %2").arg(i).arg(QString::number(i * 7919, 36))});
    f.fill({field("I", QMetaType::Int), field("T", QMetaType::QString)}, rows);
    const QString folder = f.path("disk");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = QDir(folder).filePath("full.xlsx");
    // The lambda folds the outcome, the old file's contents and the folder listing into one string
    // joined by |, so a single comparison checks all three.
    const QString result = lv::test::runOnFullDisk(folder, 16384, [&] {
        {
            QFile old(file);
            // 12 is the length of the text written, so a short write is reported as a setup
            // failure.
            if (!old.open(QIODevice::WriteOnly) || old.write("old workbook") != 12)
                return QStringLiteral("cannot set up the old file");
        }
        QString outcome;
        try {
            TdmTools::SaveDataSetWorkbook(&f.data, file, true);
            outcome = QStringLiteral("saved");
        } catch (const std::exception &e) {
            outcome = QString::fromUtf8(e.what());
        }
        QFile old(file);
        const QByteArray kept = old.open(QIODevice::ReadOnly) ? old.readAll() : QByteArray();
        return outcome + QLatin1Char('|') + QString::fromUtf8(kept) + QLatin1Char('|') +
               QDir(folder).entryList(QDir::Files | QDir::Hidden).join(',');
    });
    // The helper reports that it cannot simulate a full disk by returning text that starts with
    // FullDiskUnavailable; the test is then skipped, not failed.
    if (result.startsWith(lv::test::FullDiskUnavailable))
        GTEST_SKIP() << result.toStdString();
    // Expected: the save fails with the system's reason and the file name, the old contents
    // remain, and full.xlsx is the only file in the folder.
    EXPECT_EQ(result, QStringLiteral("Cannot save the workbook \"%1\": No space left on device|"
                                     "old workbook|full.xlsx")
                          .arg(file));
}

TEST(GridExport, XlsReadsBackThroughFreexl)
{
    GridFixture f;
    // 5000 accented letters plus an ASCII tail make a text long enough to be split over more than
    // one record, and the tail shows nothing was cut off.
    const QString longText = QString(5000, QChar(u'é')) + QStringLiteral("end");
    f.fill({field("N", QMetaType::Double), field("T", QMetaType::QString),
            field("D", QMetaType::QDate)},
           {{1.25, kTricky, QDate(2026, 3, 14)}, {QVariant(), longText, QVariant()}});
    const QString file = f.path("out.xls");
    TdmTools::SaveDataSetWorkbook(&f.data, file, false);
    const auto rows = readXls(file);
    // Three rows: the header and the two data rows.
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(rows[0].size(), 3u);
    EXPECT_EQ(rows[0][0].text, "N");
    EXPECT_EQ(rows[0][2].text, "D");
    EXPECT_EQ(rows[1][0].number, 1.25);
    EXPECT_EQ(rows[1][1].text, kTricky);
    // The date keeps a date type; readXls passes its text form through the default branch.
    EXPECT_EQ(rows[1][2].type, FREEXL_CELL_DATE);
    EXPECT_EQ(rows[1][2].text, "2026-03-14");
    // A null number is written as no cell, so freexl reports it as null rather than zero.
    EXPECT_EQ(rows[2][0].type, FREEXL_CELL_NULL);
    EXPECT_EQ(rows[2][1].text, longText); // split over a continuation record
}

TEST(GridExport, XlsWriterRefusesWhatTheFormatCannotHold)
{
    lv::excel::XlsWriter book;
    // A workbook with no sheet cannot produce bytes.
    EXPECT_THROW(book.fileBytes(), lv::excel::ExcelError);
    book.addSheet(QStringLiteral("Sheet1"));
    // Sheet names clash regardless of case, so "sheet1" is refused after "Sheet1".
    EXPECT_THROW(book.addSheet(QStringLiteral("sheet1")), lv::excel::ExcelError);
    EXPECT_THROW(book.addSheet(QStringLiteral("a/b")), lv::excel::ExcelError);
    // MaxRows and MaxColumns are the first out-of-range indexes; the arguments are sheet, row,
    // column, value.
    EXPECT_THROW(book.number(0, lv::excel::XlsWriter::MaxRows, 0, 1), lv::excel::ExcelError);
    EXPECT_THROW(book.text(0, 0, lv::excel::XlsWriter::MaxColumns, "x"), lv::excel::ExcelError);
    // Only sheet 0 exists, so writing to sheet 1 is refused.
    EXPECT_THROW(book.text(1, 0, 0, "x"), lv::excel::ExcelError);
}

// ---- RTF and HTML -------------------------------------------------------------

TEST(GridExport, HtmlAndRtfEscapeTheShownTexts)
{
    GridFixture f;
    // The header and the value contain characters special to HTML and to RTF, plus a newline and
    // non-ASCII text; the second column is hidden and must not be exported.
    f.fill({field("<col>", QMetaType::QString), field("Hidden", QMetaType::QString)},
           {{QStringLiteral("<b>&\"x'{\\}</b>\nü€"), "secret"}});
    f.grid.setColumnHidden(1, true);

    const QString html = QString::fromUtf8(TdmTools::GridToHtml(&f.grid, "T<i>"));
    EXPECT_TRUE(html.contains("<th>&lt;col&gt;</th>"));
    // The newline becomes <br>, both quote kinds become entities, and non-ASCII text is kept as
    // UTF-8.
    EXPECT_TRUE(html.contains("<td>&lt;b&gt;&amp;&quot;x&#39;{\\}&lt;/b&gt;<br>ü€</td>"))
        << html.toStdString();
    // The title passed in is escaped too.
    EXPECT_TRUE(html.contains("<title>T&lt;i&gt;</title>"));
    EXPECT_FALSE(html.contains("secret"));

    const QByteArray rtf = TdmTools::GridToRtf(&f.grid);
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    EXPECT_TRUE(rtf.contains("<b>&\"x'\\{\\\\\\}</b>\\line \\u252?\\u8364?")) << rtf.toStdString();
    EXPECT_FALSE(rtf.contains("secret"));
    // Skips the character after every backslash, so escaped braces do not count; the depth must
    // never go below zero and must end at zero.
    int depth = 0;
    for (int i = 0; i < rtf.size(); ++i) {
        if (rtf[i] == '\\') {
            ++i;
            continue;
        }
        depth += rtf[i] == '{' ? 1 : rtf[i] == '}' ? -1 : 0;
        ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0); // every group closed: the value's braces did not break it
    for (char c : rtf)
        EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

// ---- the export command --------------------------------------------------------

TEST(GridExport, ExportAsksForTheFileThenOffersToOpenIt)
{
    GridFixture f;
    f.fill({field("A", QMetaType::Int)}, {{1}});
    struct Case {
        const char *name;
        QByteArray starts;
    };
    // Each extension is paired with the leading bytes of the format it should produce.
    for (const Case &c : {Case{"e.csv", "\xFF\xFE"}, Case{"e.tab", "\xFF\xFE\"\0"},
                          Case{"e.xls", "\xD0\xCF\x11\xE0"}, Case{"e.xlsx", "PK"},
                          Case{"e.rtf", "{\\rtf1"}, Case{"e.html", "<!DOCTYPE html>"}}) {
        f.requests.clear();
        const QString file = f.path(c.name);
        // The save dialog gets the target file and every other prompt gets Yes, so the file is
        // written and then opened.
        f.answer = [&](const lv::PromptRequest &r) {
            if (r.kind == lv::PromptRequest::Kind::SaveFile)
                return lv::PromptAnswer{QMessageBox::NoButton, file, true};
            return lv::PromptAnswer{QMessageBox::Yes, {}, true};
        };
        TdmTools::ExportGrid(&f.grid);
        // Three prompts: the save dialog, the question whether to open the file, and the request
        // to open its address.
        ASSERT_EQ(f.requests.size(), 3u) << c.name;
        EXPECT_EQ(f.requests[1].text,
                  "File is saved.\rWould you like to open file \"" + file + "\" ?");
        EXPECT_EQ(f.requests[2].kind, lv::PromptRequest::Kind::OpenAddress);
        EXPECT_EQ(f.requests[2].text, QUrl::fromLocalFile(file).toString());
        EXPECT_TRUE(readFile(file).startsWith(c.starts)) << c.name;
    }

    // Cancelled: no question; a name of no format: an error, no file.
    f.requests.clear();
    f.answer = {};
    TdmTools::ExportGrid(&f.grid);
    EXPECT_EQ(f.requests.size(), 1u);
    f.requests.clear();
    // The same answer goes to every prompt, and it names a .doc file with no filter entry.
    f.answer = [&](const lv::PromptRequest &) {
        return lv::PromptAnswer{QMessageBox::Ok, f.path("e.doc"), true};
    };
    TdmTools::ExportGrid(&f.grid);
    // The save dialog and then one critical message, with nothing written.
    ASSERT_EQ(f.requests.size(), 2u);
    EXPECT_EQ(f.requests[1].icon, QMessageBox::Critical);
    EXPECT_FALSE(QFile::exists(f.path("e.doc")));
}

TEST(GridExport, ATypedExtensionChoosesTheFormatOverTheChosenFilter)
{
    GridFixture f;
    f.fill({field("A", QMetaType::Int)}, {{1}});
    // The export filter has six entries; the cases below rely on entry 0 producing csv and entry 5
    // producing html.
    const QStringList entries =
        lv::dialogFilter(TdmTools::ExportFilter()).split(QStringLiteral(";;"));
    ASSERT_EQ(entries.size(), 6);
    struct Case {
        const char *typed;
        int entry; // the filter entry the user left chosen
        const char *written;
        QByteArray starts;
    };
    // A known typed extension wins over the filter; a name with no extension gets the filter's; an
    // unknown extension gets the filter's appended, so notes.doc becomes notes.doc.csv.
    for (const Case &c :
         {Case{"x.html", 0, "x.html", "<!DOCTYPE html>"}, Case{"x.xlsx", 0, "x.xlsx", "PK"},
          Case{"x.csv", 5, "x.csv", "\xFF\xFE"}, Case{"plain", 5, "plain.html", "<!DOCTYPE html>"},
          Case{"notes.doc", 0, "notes.doc.csv", "\xFF\xFE"}}) {
        SCOPED_TRACE(c.typed);
        f.requests.clear();
        f.answer = [&](const lv::PromptRequest &r) {
            if (r.kind == lv::PromptRequest::Kind::SaveFile)
                return lv::PromptAnswer{QMessageBox::NoButton, f.path(c.typed), true,
                                        entries[c.entry]};
            // No to the open question, so no open request follows the save.
            return lv::PromptAnswer{QMessageBox::No, {}, false};
        };
        TdmTools::ExportGrid(&f.grid);
        EXPECT_TRUE(readFile(f.path(c.written)).startsWith(c.starts));
        // When the name was changed, nothing was written under the typed name; when it was kept,
        // no second file with an extra extension was made.
        if (QLatin1String(c.typed) != QLatin1String(c.written))
            EXPECT_FALSE(QFile::exists(f.path(c.typed)));
        else
            for (const char *ext : {".csv", ".html"})
                EXPECT_FALSE(QFile::exists(f.path(c.typed) + QLatin1String(ext)));
    }
}

TEST(GridExport, QuickWorkbookGoesToANumberedTemporaryFileAndOpens)
{
    GridFixture f;
    f.fill({field("A", QMetaType::Int)}, {{42}});
    f.answer = [](const lv::PromptRequest &) {
        return lv::PromptAnswer{QMessageBox::Ok, {}, true};
    };
    // Two quick exports with no save dialog; each goes to its own temporary file whose name starts
    // with Tmp and ends in .xlsx.
    const QString first = TdmTools::ExportGridXLSX(&f.grid);
    const QString second = TdmTools::ExportGridXLSX(&f.grid);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(QFileInfo(first).fileName().startsWith("Tmp"));
    EXPECT_TRUE(first.endsWith(".xlsx"));
    EXPECT_NE(first, second);
    EXPECT_EQ(readXlsxCells(first).value("A2").value, "42");
    // One open request per call and nothing else, since no file name is asked for.
    ASSERT_EQ(f.requests.size(), 2u);
    EXPECT_EQ(f.requests[0].kind, lv::PromptRequest::Kind::OpenAddress);
    EXPECT_EQ(f.requests[0].text, QUrl::fromLocalFile(first).toString());
    // The temporary workbooks are outside the fixture's folder, so the test removes them itself.
    QFile::remove(first);
    QFile::remove(second);
}

// ---- printing ---------------------------------------------------------------

TEST(GridPrinting, PdfAndPreviewCarryEveryPage)
{
    GridFixture f;
    QList<QVariantList> rows;
    for (int i = 0; i < 200; ++i)
        rows << QVariantList{i, QStringLiteral("row %1").arg(i)};
    f.fill({field("N", QMetaType::Int), field("Text", QMetaType::QString)}, rows);

    // Landscape is set here so the preview can be checked for the same orientation.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(f.path("grid.pdf"));
    printer.setPageOrientation(QPageLayout::Landscape);
    ASSERT_TRUE(TdmTools::PrintGridTo(printer, &f.grid, QStringLiteral("Orders")));
    const QByteArray pdf = readFile(f.path("grid.pdf"));
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    // Counts page objects by "/Type /Page" followed by a newline, carriage return, > or space,
    // which leaves out "/Type /Pages".
    const int pdfPages = int(pdf.count("/Type /Page\n")) + int(pdf.count("/Type /Page\r")) +
                         int(pdf.count("/Type /Page>")) + int(pdf.count("/Type /Page "));

    TvelPreviewFormEh *preview = TdmTools::PrintPreviewGrid(&f.grid, QStringLiteral("Orders"));
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("Preview - Orders"));
    EXPECT_EQ(preview->PreviewEh1->printer()->pageLayout().orientation(), QPageLayout::Landscape);
    // 200 rows must fill at least four pages in both the preview and the PDF.
    EXPECT_GE(preview->PreviewEh1->pageCount(), 4);
    EXPECT_GE(pdfPages, 4);
    // The preview's printer setup goes back to the grid that was printed.
    EXPECT_EQ(preview->PreviewEh1->printerSetupOwner(), &f.grid);
    EXPECT_TRUE(preview->PreviewEh1->hasPrinterSetupHandler());

    // Each call opens a window of its own, and closing one frees it.
    TvelPreviewFormEh *other = TdmTools::PrintPreviewGrid(&f.grid, QStringLiteral("Orders"));
    TvelPreviewFormEh *third = TdmTools::PrintPreviewGrid(&f.grid, QStringLiteral("Orders"));
    EXPECT_NE(other, preview);
    EXPECT_NE(third, other);
    // All three windows are children of the grid's window, so they can be counted there.
    EXPECT_EQ(f.grid.window()->findChildren<TvelPreviewFormEh *>().size(), 3);
    // Three ways to close: close(), the Escape key and the close button; each must free its
    // window.
    preview->close();
    QTest::keyClick(other, Qt::Key_Escape);
    third->tbClose->click();
    // Deferred deletes are run now so freed windows are gone before the count.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(f.grid.window()->findChildren<TvelPreviewFormEh *>().isEmpty());
}

TEST(GridPrinting, PageLinesNameThePageTheTitleAndWhoPrinted)
{
    const QDateTime when(QDate(2026, 3, 14), QTime(9, 30));
    // Header for page 2 of 5 with a title and a fixed time; only the fixed parts of the date line
    // are checked.
    const QStringList head = lv::pageHeaderTexts(2, 5, QStringLiteral("Orders"), when);
    ASSERT_EQ(head.size(), 3);
    EXPECT_EQ(head[0], QStringLiteral("Page: 2 of 5"));
    EXPECT_EQ(head[1], QStringLiteral("Orders"));
    EXPECT_TRUE(head[2].startsWith(QStringLiteral("Print Date: ")));
    EXPECT_TRUE(head[2].contains(QStringLiteral(". Time: ")));
    // The footer gives the page as n/total and the name of who printed.
    EXPECT_EQ(lv::pageFooterTexts(2, 5, QStringLiteral("ann")),
              (QStringList{"2/5", "Printed by ann"}));
}

// ---- grid helpers ---------------------------------------------------------------

TEST(GridHelpers, OptimizeHalvesAColumnWiderThanTheGrid)
{
    QStandardItemModel model(1, 2);
    // 400 wide letters make the first column far wider than the 600-pixel grid.
    model.setItem(0, 0, new QStandardItem(QString(400, u'W')));
    model.setItem(0, 1, new QStandardItem(QStringLiteral("short")));
    QTableView grid;
    grid.setModel(&model);
    grid.resize(600, 200);
    TdmTools::OptimizeGrid(&grid);
    // 300 is half the grid's 600-pixel width; the short column is sized to its content, between
    // the bounds below.
    EXPECT_EQ(grid.columnWidth(0), 300);
    EXPECT_LT(grid.columnWidth(1), 300);
    EXPECT_GT(grid.columnWidth(1), 20);
}

TEST(GridHelpers, DeleteAsksFirstAndDeletesOnlyOnOk)
{
    GridFixture f;
    f.grid.show();
    // The data set is not open yet, and after fill it has no rows; neither case asks anything.
    DeleteGridRecords(&f.grid); // not open: nothing
    f.fill({field("N", QMetaType::Int)}, {});
    DeleteGridRecords(&f.grid); // empty: nothing
    EXPECT_TRUE(f.requests.empty());

    // Closed first because fill opens the data set again.
    f.data.close();
    f.fill({field("N", QMetaType::Int)}, {{1}, {2}, {3}, {4}});
    // The second row is current, so the single-row delete removes the record holding 2 when the
    // answer is Ok.
    f.data.setRecNo(2);
    struct Case {
        QMessageBox::StandardButton button;
        int rowsLeft;
    };
    // Cancel leaves four rows; Ok leaves three.
    for (const Case &c : {Case{QMessageBox::Cancel, 4}, Case{QMessageBox::Ok, 3}}) {
        f.requests.clear();
        f.answer = [&](const lv::PromptRequest &) { return lv::PromptAnswer{c.button, {}, true}; };
        DeleteGridRecords(&f.grid);
        ASSERT_EQ(f.requests.size(), 1u);
        EXPECT_EQ(f.requests[0].text, QStringLiteral("Delete record?"));
        EXPECT_EQ(f.requests[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(f.data.recordCount(), c.rowsLeft);
    }
    // Rows 1, 3 and 4 remain, so the value at index 1 is 3.
    EXPECT_EQ(f.data.value(1, 0).toInt(), 3); // row 2 went

    // Rows selected: all of them go after one question.
    f.requests.clear();
    f.answer = [](const lv::PromptRequest &) {
        return lv::PromptAnswer{QMessageBox::Ok, {}, true};
    };
    // Rows 0 and 2 hold 1 and 4 after the earlier delete, so deleting both leaves only 3.
    f.grid.selectionModel()->clearSelection();
    f.grid.selectionModel()->select(f.grid.model()->index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    f.grid.selectionModel()->select(f.grid.model()->index(2, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    DeleteGridRecords(&f.grid);
    ASSERT_EQ(f.requests.size(), 1u);
    EXPECT_EQ(f.requests[0].text, QStringLiteral("Delete 2 selected records?"));
    ASSERT_EQ(f.data.recordCount(), 1);
    EXPECT_EQ(f.data.value(0, 0).toInt(), 3);
}

TEST(GridHelpers, MruListsOfferTheColumnValuesWhileSwitchedOn)
{
    GridFixture f;
    // Duplicates and a null: the list holds each non-null value once, in the order first seen.
    f.fill({field("City", QMetaType::QString)}, {{"Oslo"}, {"Bergen"}, {"Oslo"}, {QVariant()}});
    f.grid.show();
    // Opens an editor on the first cell, reads its completer's string list if there is one, then
    // presses Escape to cancel the edit.
    auto completerOfEditor = [&]() -> QStringList {
        f.grid.setCurrentIndex(f.grid.model()->index(0, 0));
        f.grid.edit(f.grid.model()->index(0, 0));
        QStringList values;
        if (auto *edit = f.grid.viewport()->findChild<QLineEdit *>())
            if (QCompleter *completer = edit->completer())
                if (auto *list = qobject_cast<QStringListModel *>(completer->model()))
                    values = list->stringList();
        if (auto *edit = f.grid.viewport()->findChild<QLineEdit *>())
            QTest::keyClick(edit, Qt::Key_Escape);
        return values;
    };
    TdmTools::SetMRUGrid(true, &f.grid);
    EXPECT_EQ(completerOfEditor(), (QStringList{"Oslo", "Bergen"}));
    TdmTools::SetMRUGrid(false, &f.grid);
    // Pending events run before the delegate check, so the switch-off has taken effect.
    QApplication::processEvents();
    EXPECT_EQ(f.grid.itemDelegateForColumn(0), nullptr);
}

TEST(GridExport, WorkspaceResultCommandsReachTheExportsAndThePreview)
{
    TdmTools tools;
    // Set for the workspace frame and cleared only after the frame's scope has ended.
    dmTools = &tools;
    {
        TSqlFrm frame;
        frame.mds->setFieldDefs({field("A", QMetaType::Int)});
        frame.mds->open();
        frame.mds->setReadOnly(false); // a memory table: rows are added here
        frame.mds->append();
        frame.mds->field(0).setValue(5);
        frame.mds->post();
        std::vector<lv::PromptRequest> requests;
        lv::ScopedPromptHandler prompts([&](const lv::PromptRequest &r) {
            requests.push_back(r);
            // The save dialog is answered with false, so the export stops after that one prompt;
            // other prompts are accepted.
            return lv::PromptAnswer{
                QMessageBox::Ok, {}, r.kind != lv::PromptRequest::Kind::SaveFile};
        });
        frame.MenuItem1->trigger();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].kind, lv::PromptRequest::Kind::SaveFile);
        EXPECT_TRUE(requests[0].filter.contains(QStringLiteral("Comma delimited")));

        requests.clear();
        // The quick workbook asks for no file name; its path is taken back from the open request's
        // address.
        frame.tbExcelExport->trigger();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].kind, lv::PromptRequest::Kind::OpenAddress);
        const QString workbook = QUrl(requests[0].text).toLocalFile();
        EXPECT_EQ(readXlsxCells(workbook).value("A2").value, "5");
        QFile::remove(workbook);

        // The preview opens as a child of the frame, and one row fits on one page.
        frame.Print1->trigger();
        auto *preview = frame.findChild<TvelPreviewFormEh *>();
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->PreviewEh1->pageCount(), 1);
    }
    dmTools = nullptr;
}
