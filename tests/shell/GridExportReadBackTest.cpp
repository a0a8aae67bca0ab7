// Exports read back by readers that are not ours: python's openpyxl (xlsx),
// xlrd (xls), csv and html.parser, over a real SQLite result and over dates
// that only a typed data set holds. Also the format chosen in the save
// dialog, and the mode of a replaced file.
#include <gtest/gtest.h>

#include "DMToolsUn.h"
#include "dataset/DataSet.h"
#include "dataset/SqlConnection.h"
#include "dataset/SqlDataSet.h"
#include "gui/DataSource.h"
#include "gui/Prompt.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include <sys/stat.h>

namespace {

// Prints the first sheet (or the table) as JSON rows of cells: null for an
// empty cell, {"n": digits} for a number, {"s": text}, {"d": iso date}.
const char *const kReader = R"PY(
import csv, datetime, html.parser, json, re, sys
kind, name = sys.argv[1], sys.argv[2]

# A workbook escapes control characters as _xHHHH_; this openpyxl leaves them.
def text(v):
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), v)

# xlrd refuses days before 1 March 1900; the spreadsheet programs count them
# from 31 December 1899 (their day 60 is a 29 February 1900 that never was).
def xlsday(serial, datemode):
    if datemode == 0 and 1 <= serial < 60:
        return datetime.datetime(1899, 12, 31) + datetime.timedelta(days=serial)
    return datetime.datetime(*xlrd.xldate_as_tuple(serial, datemode))

def num(v):
    if isinstance(v, float) and v.is_integer():
        return {"n": str(int(v))}
    return {"n": str(v) if isinstance(v, int) else repr(v)}

rows = []
if kind == "xlsx":
    import openpyxl
    ws = openpyxl.load_workbook(name).worksheets[0]
    for row in ws.iter_rows(values_only=True):
        out = []
        for v in row:
            if v is None: out.append(None)
            elif isinstance(v, datetime.datetime): out.append({"d": v.isoformat()})
            elif isinstance(v, (int, float)): out.append(num(v))
            else: out.append({"s": text(v)})
        rows.append(out)
elif kind == "xls":
    import xlrd
    book = xlrd.open_workbook(name)
    sh = book.sheet_by_index(0)
    for r in range(sh.nrows):
        out = []
        for c in range(sh.ncols):
            cell = sh.cell(r, c)
            if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK): out.append(None)
            elif cell.ctype == xlrd.XL_CELL_DATE:
                out.append({"d": xlsday(cell.value, book.datemode).isoformat()})
            elif cell.ctype == xlrd.XL_CELL_NUMBER: out.append(num(cell.value))
            else: out.append({"s": cell.value})
        rows.append(out)
elif kind in ("csv", "tab"):
    with open(name, encoding="utf-16", newline="") as f:
        for row in csv.reader(f, delimiter="," if kind == "csv" else "\t"):
            rows.append([{"s": v} for v in row])
elif kind == "html":
    class P(html.parser.HTMLParser):
        cell = None
        def handle_starttag(self, tag, attrs):
            if tag == "tr": rows.append([])
            elif tag in ("td", "th"): self.cell = ""
            elif tag == "br" and self.cell is not None: self.cell += "\n"
        def handle_endtag(self, tag):
            if tag in ("td", "th"):
                rows[-1].append({"s": self.cell}); self.cell = None
        def handle_data(self, data):
            if self.cell is not None: self.cell += data
    with open(name, encoding="utf-8") as f:
        P(convert_charrefs=True).feed(f.read())
json.dump(rows, sys.stdout)
)PY";

// Runs the reader script under the system python with the format kind and the file as arguments,
// and returns the rows it prints. On a timeout or a nonzero exit it records a nonfatal failure
// with python's stderr and returns an empty array, so the caller's row-count assertion stops that
// case instead of indexing missing rows.
QJsonArray readBack(const QString &kind, const QString &file)
{
    QProcess python;
    // The system's python, where the Debian packages of the readers live.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(kReader), kind, file});
    // Waits at most 60000 ms; a python that never starts or is killed also lands here, because
    // waitForFinished returns false.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        ADD_FAILURE() << kind.toStdString() << ": " << python.readAllStandardError().toStdString();
        return {};
    }
    // Output that is not a JSON array yields an empty array, which the callers' size checks then
    // report.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// Builds the cell shape the reader prints for a number; digits travel as text, so 9007199254740992
// is compared exactly and is never rounded through a double.
QJsonValue n(const char *digits)
{
    return QJsonObject{{QStringLiteral("n"), QString::fromLatin1(digits)}};
}
QJsonValue s(const QString &text)
{
    return QJsonObject{{QStringLiteral("s"), text}};
}
QJsonValue d(const char *iso)
{
    return QJsonObject{{QStringLiteral("d"), QString::fromLatin1(iso)}};
}

// Wraps the value in an array so a null or bare cell still serializes, and cuts it to 300 bytes
// because some expected cells are thousands of characters long.
std::string show(const QJsonValue &v)
{
    return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).left(300).toStdString();
}

// Returns the permission bits of the file, including setuid, setgid and sticky.
mode_t modeOf(const QString &file)
{
    // Zero-initialized, so a failed stat returns mode 0 and the callers' comparison with 0664 or
    // 0644 fails visibly.
    struct stat st {};
    ::stat(QFile::encodeName(file).constData(), &st);
    // The mask drops the file-type bits, leaving only what chmod and the umask set.
    return st.st_mode & 07777;
}

// A grid over a data set, the way the workspace shows a result, and the
// save dialog answered with a typed name and a chosen filter.
struct ExportFixture {
    // Members are built in declaration order, so typedName, chosenFilter and the two lists already
    // exist when the prompt handler below captures this.
    TdmTools tools;
    lv::DataSource source;
    QTableView grid;
    QTemporaryDir dir;
    QString typedName;
    int chosenFilter = 0; // from 1; 0: none named
    QStringList errors;
    QStringList warnings;
    // Answers every prompt that export raises: a save-file request gets the typed path and, when a
    // filter number is set, the matching entry of the dialog's filter string.
    lv::ScopedPromptHandler prompts{[this](const lv::PromptRequest &r) {
        lv::PromptAnswer a;
        if (r.kind == lv::PromptRequest::Kind::SaveFile) {
            a.accepted = true;
            a.value = typedName;
            if (chosenFilter > 0)
                a.selectedFilter = r.filter.split(QStringLiteral(";;")).value(chosenFilter - 1);
            return a;
        }
        // Any other prompt is recorded by its icon, so tests can assert that no critical message
        // appeared and count warnings.
        if (r.icon == QMessageBox::Critical)
            errors << r.text;
        if (r.icon == QMessageBox::Warning)
            warnings << r.text;
        a.button = QMessageBox::No; // do not open the file
        return a;
    }};

    explicit ExportFixture(lv::DataSet *data)
    {
        // Points the global dmTools at this instance for the fixture's lifetime; the destructor
        // clears it so no later test reaches a destroyed object.
        dmTools = &tools;
        // The grid is bound only after the data set is attached to the source.
        source.setDataSet(data);
        source.bind(&grid);
    }
    ~ExportFixture() { dmTools = nullptr; }
    QString path(const QString &name) const { return dir.filePath(name); }
    // Exports as the user does: types `name`, picks filter `filter`.
    void exportAs(const QString &name, int filter)
    {
        typedName = path(name);
        chosenFilter = filter;
        // ExportGrid is static and takes the grid; the save dialog it raises is answered by the
        // handler above with typedName and chosenFilter.
        TdmTools::ExportGrid(&grid);
    }
};

// Builds a small SQLite table in a temporary directory and opens an SqlDataSet over it, giving
// each test a real query result with large integers, nulls, long text and dates stored as text.
class SqliteResultExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An assertion failing in SetUp ends setup, and gtest then does not run the test body.
        ASSERT_TRUE(dir.isValid());
        connection = std::make_unique<lv::SqlConnection>(QStringLiteral("QSQLITE"));
        connection->database().setDatabaseName(dir.filePath(QStringLiteral("r.sqlite")));
        connection->open();
        QSqlQuery q(connection->database());
        // DAY is TEXT, so the dates reach export as strings and must come back as strings, unlike
        // the typed dates in DateExport.
        ASSERT_TRUE(q.exec(QStringLiteral(
            "CREATE TABLE T (ID INTEGER, BIG INTEGER, TXT TEXT, DAY TEXT, R REAL)")));
        ASSERT_TRUE(q.prepare(QStringLiteral("INSERT INTO T VALUES (?, ?, ?, ?, ?)")));
        // BIG covers 2^53 = 9007199254740992, which a double holds exactly, and 2^53 + 1 and below
        // -2^53, which it cannot; row 5 has nulls in BIG and DAY, row 4 in TXT, row 2 in R.
        const QVariantList rows[] = {
            {1, qlonglong(-9223372036854775807LL), longText, QStringLiteral("1899-12-31"), 2.5},
            {2, qlonglong(9007199254740993LL), QStringLiteral("after the long one"),
             QStringLiteral("1900-01-01"), QVariant()},
            {3, qlonglong(9007199254740992LL), QStringLiteral("say \"hi\", then\r\nbye"),
             QStringLiteral("1900-02-28"), -0.125},
            {4, qlonglong(-9007199254740993LL), QVariant(), QStringLiteral("1900-03-01"), 1e10},
            {5, QVariant(), QStringLiteral("tab\there; semi"), QVariant(), 0.0},
        };
        // The statement is prepared once and each row rebinds all five positions before exec.
        for (const QVariantList &row : rows) {
            for (int i = 0; i < row.size(); ++i)
                q.bindValue(i, row[i]);
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
        data = std::make_unique<lv::SqlDataSet>(connection.get());
        // ORDER BY ID fixes the row order the expectations rely on.
        data->setCommandText(QStringLiteral("SELECT * FROM T ORDER BY ID"));
        data->open();
    }

    QTemporaryDir dir;
    // 8990 'x' plus ten digits makes 9000 characters, under the 32767 a workbook cell holds, so it
    // must come back whole.
    const QString longText = QString(8990, QLatin1Char('x')) + QStringLiteral("0123456789");
    std::unique_ptr<lv::SqlConnection> connection;
    std::unique_ptr<lv::SqlDataSet> data;
};

} // namespace

TEST_F(SqliteResultExport, EveryFormatReadsBackEqual)
{
    ExportFixture f(data.get());
    // A default QJsonValue is JSON null, what the reader prints for an empty cell.
    const QJsonValue null;
    const QJsonArray titles{s("ID"), s("BIG"), s("TXT"), s("DAY"), s("R")};
    // Workbooks: numbers where a double holds them exactly, else digits as
    // text; nulls are empty cells.
    const QJsonArray book{
        titles,
        QJsonArray{n("1"), s("-9223372036854775807"), s(longText), s("1899-12-31"), n("2.5")},
        QJsonArray{n("2"), s("9007199254740993"), s("after the long one"), s("1900-01-01"), null},
        QJsonArray{n("3"), n("9007199254740992"), s("say \"hi\", then\r\nbye"), s("1900-02-28"),
                   n("-0.125")},
        QJsonArray{n("4"), s("-9007199254740993"), null, s("1900-03-01"), n("10000000000")},
        QJsonArray{n("5"), null, s("tab\there; semi"), null, n("0")},
    };
    struct Case {
        const char *name;
        int filter;
        const char *reader;
    };
    // Filter numbers follow the dialog's order: 1 csv, 2 tab, 3 xls, 4 xlsx, 5 rtf, 6 html.
    const Case cases[] = {{"r.xlsx", 4, "xlsx"}, {"r.xls", 3, "xls"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f.exportAs(QString::fromLatin1(c.name), c.filter);
        // errors is never cleared, so each assertion covers this and all earlier exports of the
        // fixture.
        ASSERT_TRUE(f.errors.isEmpty()) << f.errors.join('|').toStdString();
        const QJsonArray rows = readBack(QString::fromLatin1(c.reader), f.path(c.name));
        ASSERT_EQ(rows.size(), book.size());
        for (int r = 0; r < book.size(); ++r) {
            const QJsonArray want = book[r].toArray();
            const QJsonArray got = rows[r].toArray();
            // Only the expected columns are checked; a missing cell reads back as undefined and
            // fails the comparison.
            for (int col = 0; col < want.size(); ++col)
                EXPECT_EQ(got.at(col), want.at(col))
                    << "row " << r << " column " << col << ": " << show(got.at(col));
        }
    }

    // Text files and the HTML table: every value as its digits or text (the
    // HTML table as the grid shows it: digit groups aside, and the grid's
    // own way of showing a null).
    const QStringList bigs{QStringLiteral("-9223372036854775807"),
                           QStringLiteral("9007199254740993"), QStringLiteral("9007199254740992"),
                           QStringLiteral("-9007199254740993"), QString()};
    for (const char *kind : {"csv", "tab", "html"}) {
        SCOPED_TRACE(kind);
        // Picks csv 1, tab 2, or html 6 from the same filter order.
        const int filter = QByteArray(kind) == "csv" ? 1 : QByteArray(kind) == "tab" ? 2 : 6;
        const QString name = QStringLiteral("r.") + QLatin1String(kind);
        f.exportAs(name, filter);
        ASSERT_TRUE(f.errors.isEmpty()) << f.errors.join('|').toStdString();
        const QJsonArray rows = readBack(QString::fromLatin1(kind), f.path(name));
        // Six rows: the title row plus the five data rows.
        ASSERT_EQ(rows.size(), 6);
        const bool shown = QByteArray(kind) == "html";
        // HTML stops at row 4 because row 5's BIG is null and the grid shows null in its own way;
        // commas are stripped as digit-group separators, so "9,007,199,254,740,993" compares as
        // "9007199254740993".
        for (int r = 1; r <= (shown ? 4 : 5); ++r)
            EXPECT_EQ(shown ? s(rows[r]
                                    .toArray()
                                    .at(1)
                                    .toObject()
                                    .value(QStringLiteral("s"))
                                    .toString()
                                    .remove(QLatin1Char(',')))
                            : rows[r].toArray().at(1),
                      s(bigs[r - 1]))
                << kind << " row " << r << ": " << show(rows[r].toArray().at(1));
        // The 9000-character text must survive every text format unchanged.
        EXPECT_EQ(rows[1].toArray().at(2), s(longText));
        // Quotes, delimiters and line breaks come back as they were (a
        // shown line break is one break).
        EXPECT_EQ(rows[3].toArray().at(2), s(shown ? QStringLiteral("say \"hi\", then\nbye")
                                                   : QStringLiteral("say \"hi\", then\r\nbye")));
        // Tab and semicolon inside a value must not split the cell in csv or tab files.
        EXPECT_EQ(rows[5].toArray().at(2), s(QStringLiteral("tab\there; semi")));
    }
}

// Exports as RTF with filter 5 and checks the bytes directly: a CRLF inside a value must become a
// single \line, not two.
TEST_F(SqliteResultExport, RtfWritesOneBreakForCrLf)
{
    ExportFixture f(data.get());
    f.exportAs(QStringLiteral("r.rtf"), 5);
    ASSERT_TRUE(f.errors.isEmpty());
    QFile file(f.path(QStringLiteral("r.rtf")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray rtf = file.readAll();
    // On failure prints 40 bytes from the first "then" to show what was written instead.
    EXPECT_TRUE(rtf.contains("then\\line bye")) << rtf.mid(rtf.indexOf("then"), 40).toStdString();
    EXPECT_FALSE(rtf.contains("\\line \\line"));
}

// Each case types a name and picks a filter, then checks which file appeared and that its first
// bytes match the format.
TEST_F(SqliteResultExport, ChosenFilterSetsTheFormatAndTheExtension)
{
    ExportFixture f(data.get());
    struct Case {
        const char *typed;
        int filter;
        const char *written;
        const char *starts; // the format's first bytes
    };
    // The expected starts are the zip signature for xlsx, the compound-file signature for xls, the
    // RTF and HTML headers, and the UTF-16 little-endian byte order mark for the delimited files,
    // matching the reader's utf-16 decoding.
    const Case cases[] = {
        {"report", 4, "report.xlsx", "PK"},
        {"report", 3, "report.xls", "\xD0\xCF\x11\xE0"},
        {"report", 5, "report.rtf", "{\\rtf1"},
        {"report", 6, "report.html", "<!DOCTYPE html>"},
        {"report", 2, "report.tab", "\xFF\xFE"},
        {"old.csv", 4, "old.csv", "\xFF\xFE"}, // a typed extension it knows wins
        {"page.htm", 6, "page.htm", "<!DOCTYPE html>"},
        {"plain", 0, "plain.csv", "\xFF\xFE"}, // no filter named: the default one
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        f.exportAs(QString::fromLatin1(c.typed), c.filter);
        QFile file(f.path(QString::fromLatin1(c.written)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.written;
        // Sixteen bytes cover the longest expected start, the fifteen-byte doctype.
        EXPECT_TRUE(file.read(16).startsWith(c.starts)) << c.written;
        file.close();
        // Removing each file keeps later "report" cases from finding an earlier output.
        file.remove();
    }
    // No case may have written the bare typed name or a csv beside the chosen format.
    EXPECT_FALSE(QFile::exists(f.path(QStringLiteral("report.csv"))));
    EXPECT_FALSE(QFile::exists(f.path(QStringLiteral("report"))));
}

// Checks that exporting over an existing file keeps that file's mode and that a new file gets the
// default mode less the umask.
TEST_F(SqliteResultExport, ReplacedFileKeepsItsModeAndANewFileFollowsTheUmask)
{
    ExportFixture f(data.get());
    // With umask 022 a new file gets 0666 & ~022 = 0644, which differs from the 0664 set on the
    // replaced files, so the two cases cannot be confused.
    const mode_t mask = ::umask(022);
    for (const char *kind : {"xlsx", "xls", "csv", "rtf", "html"}) {
        SCOPED_TRACE(kind);
        const int filter =
            QByteArray("csv tab xls xlsx rtf html").split(' ').indexOf(QByteArray(kind)) + 1;
        const QString name = QStringLiteral("m.") + QLatin1String(kind);
        QFile old(f.path(name));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        // 0664 grants group write, which the umask would drop from a new file.
        ASSERT_EQ(::chmod(QFile::encodeName(f.path(name)).constData(), 0664), 0);
        f.exportAs(name, filter);
        ASSERT_TRUE(f.errors.isEmpty()) << f.errors.join('|').toStdString();
        EXPECT_EQ(modeOf(f.path(name)), mode_t(0664));
        // The three-byte "old" file must have been replaced by a real export.
        EXPECT_GT(QFileInfo(f.path(name)).size(), 3);

        const QString fresh = QStringLiteral("new.") + QLatin1String(kind);
        f.exportAs(fresh, filter);
        // A fresh file follows the umask: 0644.
        EXPECT_EQ(modeOf(f.path(fresh)), mode_t(0644));
    }
    ::umask(mask);
}

// Dates only a typed data set holds (SQLite keeps them as text): the
// serials the spreadsheet programs read, and text for days before 1900.
TEST(DateExport, WorkbooksHoldTheDaysSpreadsheetProgramsRead)
{
    // A plain typed data set with date and date-time fields, so values reach export as QDate and
    // QDateTime rather than text.
    lv::DataSet data;
    lv::FieldDef day;
    day.name = QStringLiteral("DAY");
    day.type = QMetaType::QDate;
    lv::FieldDef when;
    when.name = QStringLiteral("WHEN");
    when.type = QMetaType::QDateTime;
    data.setFieldDefs({day, when});
    data.open();
    const QDate days[] = {QDate(1899, 12, 31), QDate(1900, 1, 1), QDate(1900, 2, 28),
                          QDate(1900, 3, 1), QDate(2024, 2, 29)};
    for (const QDate &date : days) {
        data.append();
        data.field(0).setValue(date);
        // Each row pairs the day with 12:30 on that day.
        data.field(1).setValue(QDateTime(date, QTime(12, 30)));
        data.post();
    }
    // Leaves the data set on its first row before the fixture binds it.
    data.first();
    ExportFixture f(&data);
    // 1899-12-31 precedes the first workbook day and must come back as text; the rest come back as
    // dates, 1900-02-28 and 1900-03-01 straddling the spreadsheet programs' nonexistent 29
    // February 1900.
    const QJsonValue want[][2] = {
        {s("1899-12-31"), s("1899-12-31 12:30:00")},
        {d("1900-01-01T00:00:00"), d("1900-01-01T12:30:00")},
        {d("1900-02-28T00:00:00"), d("1900-02-28T12:30:00")},
        {d("1900-03-01T00:00:00"), d("1900-03-01T12:30:00")},
        {d("2024-02-29T00:00:00"), d("2024-02-29T12:30:00")},
    };
    for (const auto &[name, filter] : {std::pair{"d.xlsx", 4}, std::pair{"d.xls", 3}}) {
        SCOPED_TRACE(name);
        f.exportAs(QString::fromLatin1(name), filter);
        ASSERT_TRUE(f.errors.isEmpty()) << f.errors.join('|').toStdString();
        // section('.', 1) takes the extension, "xlsx" or "xls", as the reader kind.
        const QJsonArray rows = readBack(QString::fromLatin1(name).section('.', 1), f.path(name));
        ASSERT_EQ(rows.size(), 6);
        // Row r + 1 skips the title row.
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ(rows[r + 1].toArray().at(c), want[r][c])
                    << "row " << r << ": " << show(rows[r + 1].toArray().at(c));
    }
}

// Bytes go out as hexadecimal digits that give them back, a text longer than
// a workbook cell holds is cut with a word to the user, and a date with a
// time keeps its time in the workbook's number format.
TEST(ValueExport, BytesLongTextsAndDateTimesKeepWhatTheyHold)
{
    // Fields for bytes, untyped text and a date-time, to check how each format carries them.
    lv::DataSet data;
    lv::FieldDef bin;
    bin.name = QStringLiteral("BIN");
    bin.type = QMetaType::QByteArray;
    lv::FieldDef text;
    text.name = QStringLiteral("TXT");
    lv::FieldDef when;
    when.name = QStringLiteral("WHEN");
    when.type = QMetaType::QDateTime;
    data.setFieldDefs({bin, text, when});
    data.open();
    // 40003 characters, past the 32767 a workbook cell holds.
    const QString longText = QString(40000, QLatin1Char('y')) + QStringLiteral("end");
    data.append();
    data.field(0).setValue(QByteArray::fromHex("deadbeef00ff"));
    data.field(1).setValue(longText);
    // A UTC time with seconds, checked both as a value and through the cell's number format.
    data.field(2).setValue(QDateTime(QDate(2024, 2, 29), QTime(12, 30, 15), Qt::UTC));
    data.post();
    data.first();
    ExportFixture f(&data);

    // The csv export keeps the whole long text and raises no warning.
    f.exportAs(QStringLiteral("v.csv"), 1);
    ASSERT_TRUE(f.errors.isEmpty()) << f.errors.join('|').toStdString();
    const QJsonArray csv = readBack(QStringLiteral("csv"), f.path(QStringLiteral("v.csv")));
    ASSERT_EQ(csv.size(), 2);
    // Bytes are written as 0x and uppercase hex digits, here for deadbeef00ff.
    EXPECT_EQ(csv[1].toArray().at(0), s(QStringLiteral("0xDEADBEEF00FF")));
    EXPECT_EQ(csv[1].toArray().at(1), s(longText));
    EXPECT_TRUE(f.warnings.isEmpty());

    for (const auto &[name, filter] : {std::pair{"v.xlsx", 4}, std::pair{"v.xls", 3}}) {
        SCOPED_TRACE(name);
        // Cleared so each workbook export is counted on its own.
        f.warnings.clear();
        f.exportAs(QString::fromLatin1(name), filter);
        ASSERT_TRUE(f.errors.isEmpty()) << f.errors.join('|').toStdString();
        // Exactly one warning per workbook, naming the 32,767-character limit.
        ASSERT_EQ(f.warnings.size(), 1);
        EXPECT_TRUE(f.warnings[0].contains(QStringLiteral("32,767")))
            << f.warnings[0].toStdString();
        const QJsonArray rows = readBack(QString::fromLatin1(name).section('.', 1), f.path(name));
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[1].toArray().at(0), s(QStringLiteral("0xDEADBEEF00FF")));
        // The cell holds the first 32767 characters of the text.
        EXPECT_EQ(rows[1].toArray().at(1), s(longText.left(32767)));
        // The reader returns a naive datetime, so the UTC moment reads back without a zone.
        EXPECT_EQ(rows[1].toArray().at(2), d("2024-02-29T12:30:15"));
    }

    // The number format of the date-time cell, as the readers see it.
    const char *const formats = R"PY(
import sys
kind, name = sys.argv[1], sys.argv[2]
if kind == "xlsx":
    import openpyxl
    print(openpyxl.load_workbook(name).worksheets[0].cell(2, 3).number_format)
else:
    import xlrd
    book = xlrd.open_workbook(name, formatting_info=True)
    xf = book.xf_list[book.sheet_by_index(0).cell_xf_index(1, 2)]
    print(book.format_map[xf.format_key].format_str)
)PY";
    // Reads the number format of the date-time cell, row 2 column 3 (one-based in openpyxl,
    // zero-based in xlrd), in each workbook written above.
    for (const char *kind : {"xlsx", "xls"}) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), QString::fromLatin1(formats), QString::fromLatin1(kind),
                      f.path(QStringLiteral("v.") + QLatin1String(kind))});
        ASSERT_TRUE(python.waitForFinished(60000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        const QString format = QString::fromUtf8(python.readAllStandardOutput()).trimmed();
        // A format with hh:mm shows the time as well as the day.
        EXPECT_TRUE(format.contains(QStringLiteral("hh:mm")))
            << kind << ": " << format.toStdString();
    }
}

// Numbers and moments as the grid shows them: a delimited file carries the
// grid's own text (a zone-less moment with no zone mark, a negative zero
// with its sign); a workbook holds every double whole, and what a number
// cell cannot hold (NaN, the infinities) goes as text with a word to the
// user.
TEST(ValueExport, NumbersAndMomentsAsTheGridShowsThem)
{
    // A double, a UTC date-time and a time-of-day, compared against the grid's own text in csv and
    // against full doubles in xlsx.
    lv::DataSet data;
    lv::FieldDef real;
    real.name = QStringLiteral("R");
    real.type = QMetaType::Double;
    lv::FieldDef when;
    when.name = QStringLiteral("WHEN");
    when.type = QMetaType::QDateTime;
    lv::FieldDef clock;
    clock.name = QStringLiteral("CLOCK");
    clock.type = QMetaType::QTime;
    data.setFieldDefs({real, when, clock});
    data.open();
    const double max = std::numeric_limits<double>::max();
    // NaN and both infinities cannot be number cells; -0.0, 0.1 + 0.2, the largest double and the
    // smallest subnormal test whether exact values survive.
    const double numbers[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, -0.0,
                              0.1 + 0.2,    max,      -max,      5e-324};
    for (const double v : numbers) {
        data.append();
        data.field(0).setValue(v);
        data.field(1).setValue(QDateTime(QDate(2024, 10, 27), QTime(2, 30), Qt::UTC));
        data.field(2).setValue(QTime(0, 0));
        data.post();
    }
    data.first();
    ExportFixture f(&data);

    f.exportAs(QStringLiteral("v.csv"), 1);
    ASSERT_TRUE(f.errors.isEmpty()) << f.errors.join('|').toStdString();
    const QJsonArray csv = readBack(QStringLiteral("csv"), f.path(QStringLiteral("v.csv")));
    ASSERT_EQ(csv.size(), int(std::size(numbers)) + 1);
    // The model the source bound to the grid supplies the display text each csv cell must equal.
    QAbstractItemModel *model = f.grid.model();
    for (int r = 0; r < int(std::size(numbers)); ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(csv[r + 1].toArray().at(c), s(model->index(r, c).data().toString()))
                << r << "," << c;
    // Row 4 holds -0.0, written with its sign.
    EXPECT_EQ(csv[4].toArray().at(0), s(QStringLiteral("-0")));
    // The UTC moment is shown without any zone mark.
    EXPECT_EQ(csv[1].toArray().at(1), s(QStringLiteral("2024-10-27 02:30:00")));
    EXPECT_EQ(csv[1].toArray().at(2), s(QStringLiteral("00:00:00")));

    f.exportAs(QStringLiteral("v.xlsx"), 4);
    ASSERT_TRUE(f.errors.isEmpty()) << f.errors.join('|').toStdString();
    // One warning after the xlsx export counts the three values that went as text: NaN and the two
    // infinities.
    ASSERT_EQ(f.warnings.size(), 1);
    EXPECT_TRUE(f.warnings[0].contains(QStringLiteral("3 of the numbers")))
        << f.warnings[0].toStdString();
    QProcess python;
    // Prints the repr of the first column from row 2 on, joined by '|', so text cells appear
    // quoted and number cells bare.
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"PY(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print('|'.join(repr(r[0]) for r in ws.iter_rows(min_row=2, values_only=True)))
)PY"),
                                                      f.path(QStringLiteral("v.xlsx"))});
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Expects the three unrepresentable values as text, -0.0 back as 0, and every other double at
    // full precision.
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
              QStringLiteral("'NaN'|'Infinity'|'-Infinity'|0|0.30000000000000004|"
                             "1.7976931348623157e+308|-1.7976931348623157e+308|5e-324"));
}
