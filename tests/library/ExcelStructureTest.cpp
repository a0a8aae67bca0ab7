// Workbook structure of real xlsx files (written with libxlsxwriter) and xls
// files (written by the small BIFF8 writer below), and the Excel table lists
// of the import data module built on it.
#include <gtest/gtest.h>

#include "BiffRecords.h"

#include "VelTools.h"
#include "excel/ExcelStructure.h"
#include "impDMun.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <xlsxwriter.h>

#include <cstring>

namespace {

using lv::excel::DefinedName;
using lv::excel::WorkbookStructure;

// ---------------------------------------------------------------------------
// A minimal BIFF8 workbook in a compound document: sheets, the references
// the names need and NAME records; every sheet empty.

using lv::test::bof;
using lv::test::put16;
using lv::test::put32;
using lv::test::record;

// Describes one NAME record for biffStream: name is written as UTF-16; localSheet is stored plus
// one, so -1 becomes 0 for workbook-wide; rangeSheet selects the per-sheet reference entry, or -1
// for the constant 3.14.
struct XlsName {
    QString name;   // for a built-in name: one character holding its code
    int localSheet; // -1: workbook-wide
    int rangeSheet; // -1: a constant instead of a range
    bool builtIn = false;
    bool hidden = false;
};

// Builds the workbook stream as globals followed by one substream per sheet. The globals hold BOF,
// BOUNDSHEET records with a zero offset, the per-sheet reference records, the NAME records and
// EOF. Sheet offsets are known only once the globals are complete, so they are patched in
// afterwards.
QByteArray biffStream(const QStringList &sheets, const QVector<XlsName> &names)
{
    QByteArray globals;
    record(globals, 0x0809, bof(0x0005));
    {
        QByteArray cp;
        put16(cp, 1200);
        record(globals, 0x0042, cp);
    }
    // The offset sits 4 bytes into each record, past its type and length, as the first payload
    // field.
    QVector<qsizetype> positions; // where each BOUNDSHEET's offset goes
    for (const QString &sheet : sheets) {
        QByteArray b;
        put32(b, 0);
        b.append(char(0)); // visible
        b.append(char(0)); // worksheet
        // The name's length in characters fits in one byte, so sheet names are limited to 255
        // characters.
        b.append(char(sheet.size()));
        b.append(char(1)); // UTF-16
        b.append(reinterpret_cast<const char *>(sheet.utf16()), sheet.size() * 2);
        // Recorded before record() appends, so globals.size() is still the start of this
        // BOUNDSHEET.
        positions << globals.size() + 4;
        record(globals, 0x0085, b);
    }
    {
        QByteArray b;
        // The reference records are written once; both take their count from the number of sheets.
        put16(b, quint16(sheets.size()));
        put16(b, 0x0401);
        record(globals, 0x01AE, b);
        QByteArray x;
        put16(x, quint16(sheets.size()));
        // One entry per sheet in sheet order, with the index written in its last two fields, so
        // entry i belongs to sheet i.
        for (int i = 0; i < sheets.size(); ++i) {
            put16(x, 0);
            put16(x, quint16(i));
            put16(x, quint16(i));
        }
        record(globals, 0x0017, x);
    }
    for (const XlsName &n : names) {
        QByteArray formula;
        // A range name gets a formula on the sheet's reference entry with fixed row and column
        // bounds; any other name gets the constant 3.14, so it lies on no sheet.
        if (n.rangeSheet >= 0) {
            formula.append(char(0x3B));
            put16(formula, quint16(n.rangeSheet));
            for (quint16 v : {0, 9, 0, 1})
                put16(formula, v);
        } else {
            formula.append(char(0x1F));
            const double pi = 3.14;
            // Copies the double's bytes in host order, as the format stores them in little-endian
            // order.
            formula.append(reinterpret_cast<const char *>(&pi), 8);
        }
        QByteArray b;
        // The hidden and built-in flags combine independently, so the hidden _FilterDatabase case
        // sets both.
        put16(b, quint16((n.hidden ? 0x0001 : 0) | (n.builtIn ? 0x0020 : 0)));
        b.append(char(0));
        b.append(char(n.name.size()));
        put16(b, quint16(formula.size()));
        put16(b, 0);
        // Stored scope: 0 for workbook-wide, else the sheet index plus one; e.g. Local1 with
        // localSheet 1 writes 2.
        put16(b, quint16(n.localSheet + 1));
        put32(b, 0);
        b.append(char(1));
        b.append(reinterpret_cast<const char *>(n.name.utf16()), n.name.size() * 2);
        b.append(formula);
        record(globals, 0x0018, b);
    }
    record(globals, 0x000A, {});

    QByteArray stream = globals;
    // Each sheet starts where the stream currently ends; that position goes into its BOUNDSHEET
    // before the sheet is appended. Each sheet is only BOF, an all-zero record and EOF, leaving
    // every sheet empty.
    for (qsizetype i = 0; i < sheets.size(); ++i) {
        qToLittleEndian(quint32(stream.size()), stream.data() + positions[i]);
        record(stream, 0x0809, bof(0x0010));
        QByteArray dim;
        put32(dim, 0);
        put32(dim, 0);
        put16(dim, 0);
        put16(dim, 0);
        put16(dim, 0);
        record(stream, 0x0200, dim);
        record(stream, 0x000A, {});
    }
    return stream;
}

// One stream in a compound document of 512-byte sectors: header, one
// allocation sector, one directory sector, then the stream. Streams shorter
// than 4096 bytes live in the small-sector stream, written when needed.
QByteArray compoundFile(const QByteArray &stream)
{
    // Streams under 4096 bytes go into 64-byte mini sectors held in the root entry's stream;
    // larger ones are chained directly in 512-byte sectors.
    const bool small = stream.size() < 4096;
    // Ceiling division: e.g. 1000 bytes in 64-byte sectors gives 16.
    auto sectorsOf = [](qsizetype bytes, int size) { return int((bytes + size - 1) / size); };
    QByteArray body = stream;
    QByteArray miniFat;
    int miniStreamSectors = 0;
    if (small) {
        // Each mini sector points to the next, and the last ends the chain; e.g. 16 mini sectors
        // give entries 1..15 and then the end marker.
        const int minis = sectorsOf(stream.size(), 64);
        for (int i = 0; i < minis; ++i)
            put32(miniFat, i + 1 < minis ? quint32(i + 1) : 0xFFFFFFFEu);
        while (miniFat.size() < 512)
            put32(miniFat, 0xFFFFFFFFu);
        // The mini stream is padded to whole mini sectors; e.g. 1000 bytes become 1024, which take
        // 2 regular sectors.
        body.resize(minis * 64, '\0');
        miniStreamSectors = sectorsOf(body.size(), 512);
    }
    const int bodySectors = sectorsOf(body.size(), 512);
    body.resize(bodySectors * 512, '\0');
    // Sectors: 0 allocation table, 1 directory, [2 small-sector table], then the body.
    const int first = small ? 3 : 2;

    QByteArray fat;
    // Sectors 0, 1 and, when small, 2 each get one-sector entries, so each ends its own chain at
    // once.
    put32(fat, 0xFFFFFFFDu);
    put32(fat, 0xFFFFFFFEu);
    if (small)
        put32(fat, 0xFFFFFFFEu);
    // Body sectors are chained in order; e.g. a small stream with 2 body sectors gives sector 3 →
    // 4, and 4 ends the chain.
    for (int i = 0; i < bodySectors; ++i)
        put32(fat, i + 1 < bodySectors ? quint32(first + i + 1) : 0xFFFFFFFEu);
    while (fat.size() < 512)
        put32(fat, 0xFFFFFFFFu);

    // Builds one 128-byte directory entry: a UTF-16 name whose stored length counts the
    // terminating zero in bytes, so "Workbook" stores 18. Type, sibling links, child, start sector
    // and size follow at fixed offsets.
    auto entry = [](const QString &name, int type, quint32 child, quint32 start, quint32 size) {
        QByteArray e(128, '\0');
        std::memcpy(e.data(), name.utf16(), size_t(name.size()) * 2);
        qToLittleEndian(quint16((name.size() + 1) * 2), e.data() + 0x40);
        e[0x42] = char(type);
        e[0x43] = char(1);
        qToLittleEndian(0xFFFFFFFFu, e.data() + 0x44);
        qToLittleEndian(0xFFFFFFFFu, e.data() + 0x48);
        qToLittleEndian(child, e.data() + 0x4C);
        qToLittleEndian(start, e.data() + 0x74);
        qToLittleEndian(size, e.data() + 0x78);
        return e;
    };
    QByteArray dir;
    if (small) {
        // For a small stream the root entry owns the mini stream, so it starts at the first body
        // sector with the padded length, while Workbook starts at mini sector 0 with its true
        // length.
        dir += entry(QStringLiteral("Root Entry"), 5, 1, quint32(first),
                     quint32(miniStreamSectors * 512));
        dir += entry(QStringLiteral("Workbook"), 2, 0xFFFFFFFFu, 0, quint32(stream.size()));
    } else {
        // For a large stream the root has no data, and Workbook starts directly at the first body
        // sector.
        dir += entry(QStringLiteral("Root Entry"), 5, 1, 0xFFFFFFFEu, 0);
        dir += entry(QStringLiteral("Workbook"), 2, 0xFFFFFFFFu, quint32(first),
                     quint32(stream.size()));
    }
    // Empty entries fill the directory sector: four 128-byte entries per 512 bytes.
    while (dir.size() < 512)
        dir += entry(QString(), 0, 0xFFFFFFFFu, 0, 0);

    QByteArray header(512, '\0');
    const QByteArray magic = QByteArray::fromHex("D0CF11E0A1B11AE1");
    std::memcpy(header.data(), magic.constData(), 8);
    qToLittleEndian(quint16(0x003E), header.data() + 0x18);
    qToLittleEndian(quint16(3), header.data() + 0x1A);
    qToLittleEndian(quint16(0xFFFE), header.data() + 0x1C);
    qToLittleEndian(quint16(9), header.data() + 0x1E);
    qToLittleEndian(quint16(6), header.data() + 0x20);
    qToLittleEndian(quint32(1), header.data() + 0x2C);
    qToLittleEndian(quint32(1), header.data() + 0x30);
    qToLittleEndian(quint32(4096), header.data() + 0x38);
    // Only a small stream has a mini allocation sector, at sector 2, with one sector; otherwise
    // these fields hold the empty marker.
    qToLittleEndian(small ? quint32(2) : 0xFFFFFFFEu, header.data() + 0x3C);
    qToLittleEndian(quint32(small ? 1 : 0), header.data() + 0x40);
    qToLittleEndian(0xFFFFFFFEu, header.data() + 0x44);
    qToLittleEndian(quint32(0), header.data() + 0x4C);
    // The first of the 109 slots at 0x4C names sector 0 as the allocation sector; the others get
    // the filler value.
    for (int i = 1; i < 109; ++i)
        qToLittleEndian(0xFFFFFFFFu, header.data() + 0x4C + i * 4);
    return header + fat + dir + (small ? miniFat : QByteArray()) + body;
}

// Fixture with a temporary directory for the files and the import data module whose table lists
// are tested.
class Excel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Points the configuration directory into the temporary directory before initializeTools,
        // so the tests neither read nor write a real user configuration.
        qputenv("LUMIVANE_CONFIG_DIR", QFile::encodeName(m_dir.filePath(QStringLiteral("cfg"))));
        lv::initializeTools();
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Sheets "Data", "My Sheet", "It's"; tables Sales and Costs on Data, T3 on
    // My Sheet; names of both scopes, a constant and a hidden one.
    QString writeXlsx(const QString &name)
    {
        const QString file = path(name);
        lxw_workbook *wb = workbook_new(QFile::encodeName(file).constData());
        lxw_worksheet *data = workbook_add_worksheet(wb, "Data");
        lxw_worksheet *mine = workbook_add_worksheet(wb, "My Sheet");
        workbook_add_worksheet(wb, "It's");
        // Zero-initialized options leave every field at libxlsxwriter's default except the table
        // name.
        lxw_table_options sales{};
        sales.name = const_cast<char *>("Sales");
        worksheet_add_table(data, 0, 0, 4, 2, &sales);
        lxw_table_options costs{};
        costs.name = const_cast<char *>("Costs");
        worksheet_add_table(data, 0, 5, 3, 6, &costs);
        lxw_table_options t3{};
        t3.name = const_cast<char *>("T3");
        worksheet_add_table(mine, 2, 2, 5, 3, &t3);
        worksheet_write_number(data, 10, 0, 1.5, nullptr); // cells are never read
        // libxlsxwriter takes the scope sheet's name as it stands, quote unquoted.
        for (const auto &[n, formula] :
             {std::pair{"Rates", "=Data!$A$1:$B$3"},
              std::pair{"'My Sheet'!Local1", "='My Sheet'!$A$1:$A$2"}, std::pair{"Pi", "=3.14"},
              std::pair{"Elsewhere", "='It''s'!$C$3"}, std::pair{"'It's'!Here", "='It''s'!$B$2"}})
            EXPECT_EQ(workbook_define_name(wb, n, formula), LXW_NO_ERROR) << n;
        // The autofilter adds a hidden _FilterDatabase name local to Data, and the print area adds
        // a Print_Area name, giving built-in names of both kinds.
        worksheet_autofilter(data, 20, 0, 25, 2); // a hidden local _FilterDatabase name
        worksheet_print_area(data, 0, 0, 9, 1);   // a local Print_Area name
        EXPECT_EQ(workbook_close(wb), LXW_NO_ERROR);
        return file;
    }

    QString writeXls(const QString &name, const QByteArray &stream)
    {
        const QString file = path(name);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(compoundFile(stream));
        return file;
    }

    // Writes the same workbook as writeXlsx minus the tables, which this writer cannot produce.
    // Built-in names carry their code as a single character; padded adds 120 spare names so the
    // stream passes 4096 bytes and compoundFile uses ordinary sectors.
    QString standardXls(const QString &name, bool padded)
    {
        QVector<XlsName> names{
            {QStringLiteral("Rates"), -1, 0},
            {QStringLiteral("Local1"), 1, 1},
            {QStringLiteral("Pi"), -1, -1},
            {QStringLiteral("Elsewhere"), -1, 2},
            {QStringLiteral("Here"), 2, 2},
            {QString(QChar(0x06)), 0, 0, true},       // Print_Area of Data
            {QString(QChar(0x0D)), 0, 0, true, true}, // hidden _FilterDatabase
        };
        QByteArray stream = biffStream(
            {QStringLiteral("Data"), QStringLiteral("My Sheet"), QStringLiteral("It's")}, names);
        if (padded) // big enough for ordinary sectors instead of small ones
            stream = biffStream(
                {QStringLiteral("Data"), QStringLiteral("My Sheet"), QStringLiteral("It's")},
                names + QVector<XlsName>(120, {QStringLiteral("Spare"), 1, -1}));
        return writeXls(name, stream);
    }

    // Lists a file the way the import module does, starting from a non-empty list so a test can
    // see whether the list was replaced or kept. The update count must be back at 0, so every
    // begin of an update was matched by an end.
    QStringList tables(const QString &file, TExcelDataType type, TExcelScope scope = esWorkbook,
                       QStringList start = {QStringLiteral("old")})
    {
        TReaderConnection c;
        c.ConnectionType = dsExcel;
        c.SourceFile = file;
        c.ExcelDataType = type;
        c.ExcelScope = scope;
        TStringList l(std::move(start));
        m_dm.GetTablesListR(c, l, true, true, false);
        EXPECT_EQ(l.updateCount(), 0);
        return l.items();
    }

    QTemporaryDir m_dir;
    TimpDM m_dm;
};

} // namespace

TEST(ExcelReference, SheetOfAReference)
{
    // Only a reference to a single sheet yields its name, with quotes removed and '' turned back
    // into one quote. Constants, #REF!, 3D and external references, formulas, unions and a broken
    // quote all yield an empty string.
    const std::pair<QString, QString> cases[] = {
        {"Data!$A$1:$B$3", "Data"},  {"'My Sheet'!$A$1", "My Sheet"},
        {"'It''s'!B2", "It's"},      {"Data!$A:$A", "Data"},
        {"Data!1:3", "Data"},        {"3.14", ""},
        {"Data!#REF!", ""},          {"Sheet1:Sheet3!$A$1", ""},
        {"[1]Data!$A$1", ""},        {"SUM(Data!$A$1:$A$3)", ""},
        {"Data!$A$1,Data!$B$1", ""}, {"'unterminated!$A$1", ""},
    };
    for (const auto &[reference, sheet] : cases)
        EXPECT_EQ(lv::excel::referenceSheet(reference), sheet) << reference.toStdString();
}

TEST_F(Excel, XlsxStructure)
{
    const WorkbookStructure book = lv::excel::readWorkbookStructure(writeXlsx("book.xlsx"));
    ASSERT_EQ(book.sheets.size(), 3);
    EXPECT_EQ(book.sheets[0].name, QStringLiteral("Data"));
    EXPECT_EQ(book.sheets[0].tables, QStringList({"Sales", "Costs"}));
    EXPECT_EQ(book.sheets[1].tables, QStringList({"T3"}));
    EXPECT_TRUE(book.sheets[2].tables.isEmpty());
    bool filter = false;
    for (const DefinedName &n : book.names)
        if (n.name == QLatin1String("_FilterDatabase")) {
            filter = true;
            EXPECT_TRUE(n.hidden);
            EXPECT_TRUE(n.builtIn);
            EXPECT_EQ(n.scopeSheet, 0);
        }
    EXPECT_TRUE(filter);
}

TEST_F(Excel, SheetsTablesAndRangesOfBothFormats)
{
    struct Case {
        TExcelDataType type;
        TExcelScope scope;
        QStringList xlsx;
        QStringList xls;
    };
    // Per listing type and scope, the expected entries of the xlsx and the xls; the xls cannot
    // hold tables, so its table list is empty.
    const Case cases[] = {
        {edtSheet, esWorkbook, {"Data", "My Sheet", "It's"}, {"Data", "My Sheet", "It's"}},
        {edtTable, esWorkbook, {"Data:Sales", "Data:Costs", "My Sheet:T3"}, {}},
        // Workbook-wide names on the sheet their range lies on; constants skipped.
        {edtRange, esWorkbook, {"Data:Rates", "It's:Elsewhere"}, {"Data:Rates", "It's:Elsewhere"}},
        // Names local to a sheet only; hidden ones skipped.
        {edtRange,
         esSheet,
         {"My Sheet:Local1", "It's:Here", "Data:Print_Area"},
         {"My Sheet:Local1", "It's:Here", "Data:Print_Area"}},
    };
    const QString xlsx = writeXlsx(QStringLiteral("book.xlsx"));
    const QString xls = standardXls(QStringLiteral("book.xls"), false);
    const QString bigXls = standardXls(QStringLiteral("big.xls"), true);
    for (const Case &c : cases) {
        // Each call starts from "old", so an empty expected list also shows that the list was
        // cleared.
        QStringList got = tables(xlsx, c.type, c.scope);
        // libxlsxwriter sorts its defined names; the order of the file is kept.
        if (c.type == edtRange) {
            got.sort();
            QStringList want = c.xlsx;
            want.sort();
            EXPECT_EQ(got, want) << "xlsx " << int(c.type) << "/" << int(c.scope);
        } else {
            EXPECT_EQ(got, c.xlsx) << "xlsx " << int(c.type) << "/" << int(c.scope);
        }
        // The small and the padded xls must give identical lists, whether the stream sits in mini
        // sectors or in ordinary ones.
        EXPECT_EQ(tables(xls, c.type, c.scope), c.xls)
            << "xls " << int(c.type) << "/" << int(c.scope);
        EXPECT_EQ(tables(bigXls, c.type, c.scope), c.xls)
            << "large xls " << int(c.type) << "/" << int(c.scope);
    }
    // The content decides the format, not the extension.
    QFile::copy(xls, path(QStringLiteral("really-xls.xlsx")));
    EXPECT_EQ(tables(path(QStringLiteral("really-xls.xlsx")), edtSheet), cases[0].xls);
}

TEST_F(Excel, FileNamesAndBadFiles)
{
    const QString xlsx = writeXlsx(QStringLiteral("my book.xlsx"));
    // A quoted name is unquoted before the exists test.
    EXPECT_EQ(tables(QLatin1Char('"') + xlsx + QLatin1Char('"'), edtSheet),
              QStringList({"Data", "My Sheet", "It's"}));
    // Missing or empty names leave the list as it was, raising nothing.
    EXPECT_EQ(tables(path(QStringLiteral("none.xlsx")), edtSheet), QStringList{"old"});
    EXPECT_EQ(tables(QString(), edtSheet), QStringList{"old"});
    // A directory counts as missing: the list stays as it was.
    EXPECT_EQ(tables(m_dir.path(), edtSheet), QStringList{"old"});

    // Not a workbook, a damaged package, a damaged compound document: a
    // clear error naming the file, the list kept.
    const QString text = path(QStringLiteral("notes.xlsx"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("just some text\n");
    }
    const QString cut = path(QStringLiteral("cut.xlsx"));
    {
        QFile src(xlsx), dst(cut);
        ASSERT_TRUE(src.open(QIODevice::ReadOnly));
        ASSERT_TRUE(dst.open(QIODevice::WriteOnly));
        // Half of a real package: the zip is cut mid-stream.
        dst.write(src.read(src.size() / 2));
    }
    const QString badXls = path(QStringLiteral("bad.xls"));
    {
        QFile f(badXls);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 700 bytes keep the 512-byte header and only part of the allocation sector.
        f.write(compoundFile(biffStream({QStringLiteral("A")}, {})).left(700));
    }
    // Each damaged file must raise lv::excel::ExcelError whose text contains the full path.
    for (const QString &file : {text, cut, badXls}) {
        try {
            tables(file, edtSheet);
            ADD_FAILURE() << "no error for " << file.toStdString();
        } catch (const lv::excel::ExcelError &e) {
            EXPECT_TRUE(e.text().contains(file)) << e.what();
        }
    }
}
