// Getting a result grid out of the program: delimited text, workbooks, RTF
// and HTML files.
#include "DMToolsUn.h"

#include "VelFileWriter.h"
#include "VelTools.h"
#include "dataset/CellText.h"
#include "dataset/DataSet.h"
#include "dataset/DataSetModel.h"
#include "excel/ExcelPackage.h"
#include "excel/XlsWriter.h"
#include "gui/GridDelegate.h"
#include "gui/Prompt.h"
#include "os/Files.h"
#include "os/libs/XlsxWriter.h"

#include <QAbstractItemDelegate>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QUrl>
#include <cerrno>
#include <cstring>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

// Null when there is no grid or its model is not a DataSetModel; ExportGrid and ExportGridXLSX
// answer a null with "There is no result to export".
lv::DataSet *gridDataSet(QTableView *grid)
{
    if (!grid)
        return nullptr;
    auto *model = qobject_cast<lv::DataSetModel *>(grid->model());
    return model ? model->dataSet() : nullptr;
}

// Reads every row still waiting at the server, so an export holds the whole
// result and not only the rows the grid has shown.
void readAllRows(lv::DataSet &dataSet)
{
    if (dataSet.inEditMode())
        dataSet.checkBrowseMode();
    dataSet.fetchAll();
}

// Every export failure leaves through here as a ToolsError. toStdString gives UTF-8, which the
// catch blocks in ExportGrid and ExportGridXLSX decode again with fromUtf8.
[[noreturn]] void fail(const QString &text)
{
    throw lv::ToolsError(text.toStdString());
}

// ---- xlsx through libxlsxwriter -------------------------------------------

// Opened with the first workbook.
namespace xlsx = lv::libs::xlsxwriter;

// A WorkbookWriter for .xlsx files through libxlsxwriter. The library writes the file itself on
// workbook_close, so this class owns the lxw_workbook from construction until save or destruction,
// and a null m_book marks that it has been handed off. Numbers the library would round are
// collected in m_exact and patched into the sheet XML after the close.
class XlsxWorkbook : public lv::WorkbookWriter {
public:
    // libxlsxwriter writes `path` itself; messages name `shownName`, the
    // file the user chose.
    XlsxWorkbook(const QString &path, const QString &shownName)
        : m_path(path), m_fileName(shownName)
    {
        try {
            // A LibraryError from loading the library becomes a ToolsError carrying its message.
            xlsx::library().require();
        } catch (const lv::os::LibraryError &e) {
            fail(e.message());
        }
        // The C library takes an 8-bit path, so the name is encoded for the file system.
        const QByteArray name = QFile::encodeName(path);
        m_book = xlsx::workbook_new(name.constData());
        if (!m_book)
            fail(QStringLiteral("Cannot create the workbook %1.").arg(shownName));
        // The three formats are made once per workbook and shared by every dateTime cell; without
        // a number format a serial shows as a plain number.
        m_dateFormat = xlsx::workbook_add_format(m_book);
        xlsx::format_set_num_format(m_dateFormat, "dd/mm/yyyy");
        m_timeFormat = xlsx::workbook_add_format(m_book);
        xlsx::format_set_num_format(m_timeFormat, "hh:mm:ss");
        m_dateTimeFormat = xlsx::workbook_add_format(m_book);
        xlsx::format_set_num_format(m_dateTimeFormat, "dd/mm/yyyy hh:mm:ss");
    }
    // save clears m_book before closing. Only a workbook that was never saved reaches the close
    // and removal here, including one whose export threw midway.
    ~XlsxWorkbook() override
    {
        if (m_book) {
            // Never saved: close it without leaving a half file behind.
            xlsx::workbook_close(m_book);
            QFile::remove(m_path);
        }
    }

    // activeSheet counts from 1. A value outside the sheets made so far leaves the library's own
    // choice of active sheet.
    void addSheets(int count, int activeSheet) override
    {
        for (int i = 0; i < count; ++i)
            m_sheets.push_back(xlsx::workbook_add_worksheet(m_book, nullptr));
        if (activeSheet >= 1 && activeSheet <= int(m_sheets.size()))
            xlsx::worksheet_activate(m_sheets[std::size_t(activeSheet - 1)]);
    }
    void number(int sheet, int row, int column, double value) override
    {
        // The file format has no NaN or infinity: readers refuse the file
        // or read 0. Such a value goes as the text the grid shows.
        if (!std::isfinite(value)) {
            text(sheet, row, column, lv::CellText(value));
            ++m_numbersAsText;
            return;
        }
        check(xlsx::worksheet_write_number(at(sheet), lxw_row_t(row), lxw_col_t(column), value,
                                           nullptr));
        // The library writes 16 significant digits; a double that needs 17
        // gets its exact text once the file is complete.
        char digits[40];
        // 0.1 prints as 0.1 and reads back equal, so nothing is recorded. 0.1 + 0.2 prints as 0.3,
        // which reads back as a different double, so the cell reference and CellText go into
        // m_exact for save to write over the library's value.
        std::snprintf(digits, sizeof digits, "%.16G", value);
        if (std::strtod(digits, nullptr) != value)
            m_exact[sheet].insert(cellReference(row, column), lv::CellText(value).toLatin1());
    }
    void text(int sheet, int row, int column, const QString &value) override
    {
        // A cell holds at most 32767 characters.
        const QByteArray utf8 = value.left(32767).toUtf8();
        check(xlsx::worksheet_write_string(at(sheet), lxw_row_t(row), lxw_col_t(column),
                                           utf8.constData(), nullptr));
    }
    void dateTime(int sheet, int row, int column, const QDateTime &value, DateKind kind) override
    {
        // The same serials as the xls writer: libxlsxwriter counts days
        // before 1 March 1900 differently from the spreadsheet programs.
        double serial = 0;
        if (kind != DateKind::Time) {
            const std::optional<int> day = lv::excel::excelDaySerial(value.date());
            if (!day)
                fail(QStringLiteral("A workbook holds no date before 1 January 1900: %1")
                         .arg(value.date().toString(Qt::ISODate)));
            serial = *day;
        }
        // The time of day is added as a fraction of a day. 18:00 is 64,800,000 ms, or 0.75 of a
        // day, so a Time cell at 18:00 holds 0.75 and a DateTime cell holds the day serial plus
        // 0.75.
        if (kind != DateKind::Date)
            serial += value.time().msecsSinceStartOfDay() / 86400000.0;
        lxw_format *format = kind == DateKind::Time   ? m_timeFormat
                             : kind == DateKind::Date ? m_dateFormat
                                                      : m_dateTimeFormat;
        check(xlsx::worksheet_write_number(at(sheet), lxw_row_t(row), lxw_col_t(column), serial,
                                           format));
    }
    // DataSetToXLS keeps one of these rows for the header.
    int maxRows() const override { return LXW_ROW_MAX; }
    int numbersAsText() const override { return m_numbersAsText; }
    void save() override
    {
        // m_book is cleared before the close, so the destructor never closes the same workbook
        // twice, even when fail throws below.
        lxw_workbook *book = m_book;
        m_book = nullptr;
        // The library reports a failed file write as a zip error of its own
        // ("ZIP_ERRNO"); the system's reason is left in errno.
        errno = 0;
        const lxw_error error = xlsx::workbook_close(book);
        // errno is read straight after the close, before anything else can change it. It was
        // zeroed above, so a value left from earlier work is not reported.
        const int code = errno;
        if (error != LXW_NO_ERROR) {
            QFile::remove(m_path);
            const bool fileError =
                error == LXW_ERROR_CREATING_XLSX_FILE || error == LXW_ERROR_CREATING_TMPFILE ||
                error == LXW_ERROR_READING_TMPFILE || error == LXW_ERROR_ZIP_FILE_OPERATION ||
                error == LXW_ERROR_ZIP_FILE_ADD || error == LXW_ERROR_ZIP_CLOSE;
            // strerror is used only for errors that come from file and zip work, and only when the
            // system left a reason. Any other error gets the library's own text.
            const QString reason = fileError && code != 0
                                       ? QString::fromLocal8Bit(std::strerror(code))
                                       : QString::fromUtf8(xlsx::lxw_strerror(error));
            fail(QStringLiteral("Cannot save the workbook \"%1\": %2").arg(m_fileName, reason));
        }
        // The patch runs on the closed file. Sheet index 0 is xl/worksheets/sheet1.xml, and a
        // failed patch removes the file like a failed close.
        try {
            for (const auto &[sheet, values] : m_exact)
                lv::excel::replaceCellValues(
                    m_path, QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet + 1), values);
        } catch (const lv::excel::ExcelError &e) {
            QFile::remove(m_path);
            fail(e.text());
        }
    }

private:
    // Turns a bad sheet index into a ToolsError that names the sheet counted from 1, instead of
    // reading past m_sheets.
    lxw_worksheet *at(int sheet) const
    {
        if (sheet < 0 || sheet >= int(m_sheets.size()))
            fail(QStringLiteral("The workbook has no sheet %1.").arg(sheet + 1));
        return m_sheets[std::size_t(sheet)];
    }
    // Every cell write goes through here, so the first failing library call stops the export.
    void check(lxw_error error) const
    {
        if (error != LXW_NO_ERROR)
            fail(QStringLiteral("Cannot write the workbook %1: %2")
                     .arg(m_fileName, QString::fromUtf8(xlsx::lxw_strerror(error))));
    }

    // The path the library writes to, which SaveDataSetWorkbook sets to the ReplacingFile's side
    // path; it is also the file removed on failure.
    QString m_path;
    // The name the user chose, used only in messages.
    QString m_fileName;
    lxw_workbook *m_book = nullptr;
    lxw_format *m_dateFormat = nullptr;
    lxw_format *m_timeFormat = nullptr;
    lxw_format *m_dateTimeFormat = nullptr;
    // "B7" for row 6, column 1 (both from 0).
    static QByteArray cellReference(int row, int column)
    {
        QByteArray letters;
        // Column letters are bijective base 26. Column 25 gives c = 26 and one letter, Z. Column
        // 26 gives c = 27, so 'A' for the remainder, then c = 1 for a second 'A': AA.
        for (int c = column + 1; c > 0; c = (c - 1) / 26)
            letters.prepend(char('A' + (c - 1) % 26));
        return letters + QByteArray::number(row + 1);
    }

    // One entry per sheet made by addSheets, indexed by the sheet number counted from 0.
    std::vector<lxw_worksheet *> m_sheets;
    // Counts the non-finite numbers written as text; numbersAsText reports it.
    int m_numbersAsText = 0;
    // Per sheet, the cells whose numbers need more digits than the library writes.
    std::map<int, QHash<QByteArray, QByteArray>> m_exact;
};

// ---- xls (BIFF8) ------------------------------------------------------------

class XlsWorkbook : public lv::WorkbookWriter {
public:
    // Holds the ReplacingFile by reference, so the file must outlive this object. XlsWriter builds
    // the workbook in memory, save writes it, and the caller commits.
    explicit XlsWorkbook(lv::os::ReplacingFile &out) : m_out(out) {}
    void addSheets(int count, int activeSheet) override
    {
        for (int i = 0; i < count; ++i)
            m_book.addSheet(QStringLiteral("Sheet%1").arg(i + 1));
        // Sheets are named Sheet1, Sheet2 and so on; activeSheet counts from 1 here and is passed
        // on counted from 0.
        m_book.setActiveSheet(activeSheet - 1);
    }
    void number(int sheet, int row, int column, double value) override
    {
        m_book.number(sheet, row, column, value);
    }
    void text(int sheet, int row, int column, const QString &value) override
    {
        m_book.text(sheet, row, column, value);
    }
    void dateTime(int sheet, int row, int column, const QDateTime &value, DateKind kind) override
    {
        // The two flags are true for the kinds whose xlsx serial has a day part and a time part,
        // respectively.
        m_book.dateTime(sheet, row, column, value,
                        kind == DateKind::Time   ? lv::excel::XlsWriter::TimeFormat
                        : kind == DateKind::Date ? lv::excel::XlsWriter::DateFormat
                                                 : lv::excel::XlsWriter::DateTimeFormat,
                        kind != DateKind::Time, kind != DateKind::Date);
    }
    int maxRows() const override { return lv::excel::XlsWriter::MaxRows; }
    void save() override
    {
        // An ExcelError from building the bytes and a failed write both become a ToolsError;
        // committing the file is left to the caller.
        try {
            if (!m_out.write(m_book.fileBytes()))
                fail(m_out.errorString());
        } catch (const lv::excel::ExcelError &e) {
            fail(e.text());
        }
    }

private:
    lv::os::ReplacingFile &m_out;
    lv::excel::XlsWriter m_book;
};

// ---- RTF and HTML ------------------------------------------------------------

struct GridTable {
    // One entry per shown column; every row in rows has one cell per title, in the same order.
    QStringList titles;
    QList<QStringList> rows;
};

// The grid as the user sees it: visible columns in their shown order, each
// cell as its delegate displays it.
GridTable shownTable(QTableView *grid)
{
    GridTable table;
    QAbstractItemModel *model = grid ? grid->model() : nullptr;
    if (!model)
        return table;
    // The data set behind the grid is read to the end first, then the model is asked for any rows
    // it still holds back, so the table has every row and not just those scrolled into view.
    if (lv::DataSet *dataSet = gridDataSet(grid))
        readAllRows(*dataSet);
    while (model->canFetchMore(QModelIndex()))
        model->fetchMore(QModelIndex());
    QList<int> columns;
    const QHeaderView *header = grid->horizontalHeader();
    // Columns are walked in visual order and mapped to model columns, so a column the user dragged
    // is exported where it is shown. logicalIndex gives -1 for a position with no section, and
    // that position is skipped.
    for (int visual = 0; visual < model->columnCount(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical >= 0 && !grid->isColumnHidden(logical))
            columns << logical;
    }
    for (int c : columns)
        table.titles << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    const QLocale locale = grid->locale();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList row;
        for (int c : columns) {
            const QModelIndex index = model->index(r, c);
            const QVariant value = index.data(Qt::DisplayRole);
            QString text;
            // displayText is used when the delegate is a QStyledItemDelegate, so cells carry the
            // grid's locale formatting. An invalid value gives an empty cell instead of being
            // passed to displayText.
            if (auto *delegate =
                    qobject_cast<QStyledItemDelegate *>(grid->itemDelegateForIndex(index)))
                text = value.isValid() ? delegate->displayText(value, locale) : QString();
            else
                text = value.toString();
            row << text;
        }
        table.rows << row;
    }
    return table;
}

QString htmlText(const QString &text)
{
    // toHtmlEscaped covers <, >, & and the double quote, and the apostrophe is added. CR LF is
    // replaced before a lone LF, so a\r\nb gives a<br>b, and any CR left over is dropped.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    escaped.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    escaped.replace(QChar::LineSeparator, QStringLiteral("<br>"));
    escaped.remove(QLatin1Char('\r'));
    return escaped;
}

// RTF is 7-bit: control words for the markup characters and line breaks,
// \uN? for everything beyond ASCII (N a signed 16-bit UTF-16 unit).
QByteArray rtfText(const QString &text)
{
    QByteArray out;
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        const ushort u = ch.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\r') {
            // CR LF is one break, also once the grid's delegate has shown the
            // LF as a line separator.
            if (i + 1 < text.size() &&
                (text.at(i + 1) == QLatin1Char('\n') || text.at(i + 1) == QChar::LineSeparator))
                ++i;
            // A control word ends at the space, which the reader consumes, so text after the break
            // is not read as part of the word.
            out += "\\line ";
        } else if (u == '\n' || u == QChar::LineSeparator) {
            out += "\\line ";
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u < 0x20 || u == 0x7f) {
            // other control characters have no meaning in a cell
        } else if (u < 0x80) {
            out += char(u);
        } else {
            out += "\\u" + QByteArray::number(qint16(u)) + '?';
        }
    }
    return out;
}

// The bytes are complete before the file is opened, so building the table can fail without
// touching an existing file. The ReplacingFile keeps the old file until commit.
void writeWhole(const QString &fileName, const QByteArray &bytes)
{
    if (FileInUse(fileName))
        fail(QStringLiteral("File Is In Use:") + fileName);
    lv::os::ReplacingFile file(fileName);
    if (!file.open())
        fail(file.inUse() ? QStringLiteral("File Is In Use:") + fileName : file.errorString());
    if (!file.write(bytes) || !file.commit())
        fail(file.errorString());
}

enum class ExportKind { Comma, Tab, Xls, Xlsx, Rtf, Html, Unknown };

ExportKind exportKindOf(const QString &fileName)
{
    // Only the part after the last dot counts, lower-cased: x.CSV is Comma and a.b.tsv is Tab. A
    // name with no suffix, or any other suffix, gives Unknown.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("csv"))
        return ExportKind::Comma;
    if (suffix == QLatin1String("tab") || suffix == QLatin1String("tsv"))
        return ExportKind::Tab;
    if (suffix == QLatin1String("xls"))
        return ExportKind::Xls;
    if (suffix == QLatin1String("xlsx"))
        return ExportKind::Xlsx;
    if (suffix == QLatin1String("rtf"))
        return ExportKind::Rtf;
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        return ExportKind::Html;
    return ExportKind::Unknown;
}

// The formats in the order of the export filter's entries.
struct FilterKind {
    ExportKind kind;
    const char *extension;
};
// Entry i belongs to the (i+1)th description and pattern pair of ExportFilter, and ExportGrid
// indexes it with the dialog's entry number minus one, so the two must list the same formats in
// the same order.
constexpr FilterKind kFilterKinds[] = {
    {ExportKind::Comma, "csv"}, {ExportKind::Tab, "tab"}, {ExportKind::Xls, "xls"},
    {ExportKind::Xlsx, "xlsx"}, {ExportKind::Rtf, "rtf"}, {ExportKind::Html, "html"},
};

QString localUrl(const QString &fileName)
{
    // Made absolute first, so a relative name still gives a full file URL.
    return QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()).toString();
}

// A number cell holds a double. An integer goes as a number only when the
// double holds it exactly (the test is made on the integer, before any
// rounding), else as its digits in a text cell; a value of another type in
// a numeric column (SQLite keeps any value in any column) goes as text.
void writeNumber(lv::WorkbookWriter &book, int sheet, int row, int column, const QVariant &value)
{
    // 2^53 is 9,007,199,254,740,992; every integer up to that size has an exact double.
    // 9,007,199,254,740,993 is therefore written as the text of its digits.
    constexpr qint64 exact = qint64(1) << 53;
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::LongLong: {
        // Bool reaches this case too and goes as the number 0 or 1.
        const qint64 v = value.toLongLong();
        if (v >= -exact && v <= exact)
            book.number(sheet, row, column, double(v));
        else
            book.text(sheet, row, column, QString::number(v));
        return;
    }
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const quint64 v = value.toULongLong();
        if (v <= quint64(exact))
            book.number(sheet, row, column, double(v));
        else
            book.text(sheet, row, column, QString::number(v));
        return;
    }
    case QMetaType::Float:
    case QMetaType::Double:
        // Non-finite values are left to the writer; the xlsx writer turns them into text and
        // counts them.
        book.number(sheet, row, column, value.toDouble());
        return;
    default:
        book.text(sheet, row, column, value.toString());
        return;
    }
}

// A day before the first one a workbook has a serial for goes as text.
void writeDateTime(lv::WorkbookWriter &book, int sheet, int row, int column, const QDateTime &value,
                   lv::WorkbookWriter::DateKind kind)
{
    // excelDaySerial gives nothing for a day before the first workbook day. Such a value is
    // written as ISO text instead of failing the export; the time is added only for DateTime, with
    // milliseconds only when they are non-zero.
    if (lv::excel::excelDaySerial(value.date())) {
        book.dateTime(sheet, row, column, value, kind);
        return;
    }
    QString text = value.date().toString(Qt::ISODate);
    if (kind == lv::WorkbookWriter::DateKind::DateTime)
        text += QLatin1Char(' ') + value.time().toString(value.time().msec()
                                                             ? QStringLiteral("HH:mm:ss.zzz")
                                                             : QStringLiteral("HH:mm:ss"));
    book.text(sheet, row, column, text);
}

// Empty when neither count is set; otherwise one paragraph per count, separated by newlines.
QString workbookWarning(const lv::WorkbookNotes &notes)
{
    QStringList parts;
    if (notes.cutTexts > 0)
        parts << QStringLiteral("%1 of the texts exported were longer than the 32,767 characters "
                                "a workbook cell holds and were cut to that length. Export as "
                                "CSV to keep them whole.")
                     .arg(notes.cutTexts);
    if (notes.numbersAsText > 0)
        parts << QStringLiteral("%1 of the numbers exported were NaN or infinite, which a workbook "
                                "cell cannot hold as a number; they were written as text.")
                     .arg(notes.numbersAsText);
    return parts.join(QLatin1Char('\n'));
}

} // namespace

// Writes a header line of field names, then one line per row. Every field is quoted and any quote
// inside is doubled, so the value x"y goes as "x""y".
void TdmTools::ExportDatasetDelimited(lv::DataSet *Dataset, const QString &Filename,
                                      const QString &Delimiter)
{
    if (!Dataset || !Dataset->active())
        fail(QStringLiteral("There is no open result to export."));
    // Every row is read before the file is opened, so a failing read leaves
    // the old file as it was.
    readAllRows(*Dataset);
    // The writer is made with ftUTF16LSB, and its quote is set to a double quote. Quote() is read
    // back so the doubling below uses what the writer holds.
    TVelFileWriter writer(Filename, false, ftUTF16LSB);
    writer.SetDelimiter(Delimiter);
    writer.SetQuote(QStringLiteral("\""));
    const int fields = Dataset->fieldCount();
    const QString quote = writer.Quote();
    const QString doubledQuote = quote + quote;
    // Lines are built from the row store's cells in one buffer and written a
    // block at a time: no value object is made per cell.
    QString text;
    QString cell;
    // The last field of a line is followed by NewLine instead of Delimiter.
    auto addField = [&](int f) {
        if (!quote.isEmpty() && cell.contains(quote))
            cell.replace(quote, doubledQuote);
        text += quote;
        text += cell;
        text += quote;
        text += f + 1 < fields ? writer.Delimiter() : writer.NewLine();
    };
    for (int f = 0; f < fields; ++f) {
        cell = Dataset->fieldDefs().at(f).name;
        addField(f);
    }
    // With no fields the header, like each row, is just a newline, keeping one line per row.
    if (fields == 0)
        text += writer.NewLine();
    // Rows are read by position: the data set's current row stays where it
    // is and the bound grid does not follow the walk.
    const lv::RowStore &store = Dataset->store();
    for (int position = 0; position < Dataset->recordCount(); ++position) {
        const int row = Dataset->storedRow(position);
        for (int f = 0; f < fields; ++f) {
            cell.clear();
            // Bytes as hexadecimal digits, which give the bytes back.
            if (store.isBytes(row, f))
                cell = lv::BytesText(store.value(row, f).toByteArray());
            else
                store.appendText(row, f, cell);
            addField(f);
        }
        if (fields == 0)
            text += writer.NewLine();
        // The buffer is flushed once it reaches 65,536 characters. The check runs after each whole
        // row, so a block can run past that by one row.
        if (text.size() >= 1 << 16) {
            writer.Write(text);
            text.clear();
        }
    }
    writer.Write(text);
    writer.Close();
}

// Returns how many texts were longer than XlsWriter::MaxTextLength. The header goes on row 0 and
// data set position n on row n + 1, all on the active sheet.
int TdmTools::DataSetToXLS(lv::WorkbookWriter &XLSX, bool SupportsXlsx, lv::DataSet *DataSet,
                           int WorkSheetCount, int ActiveSheet)
{
    Q_UNUSED(SupportsXlsx); // the writer given is of the format wanted
    if (!DataSet || !DataSet->active())
        fail(QStringLiteral("There is no open result to export."));
    readAllRows(*DataSet);
    // The header takes a row, so a writer whose maxRows is 10 accepts at most 9 result rows, the
    // limit the message names.
    if (DataSet->recordCount() + 1 > XLSX.maxRows())
        fail(QStringLiteral("The result has %1 rows; a worksheet holds at most %2 rows.")
                 .arg(DataSet->recordCount())
                 .arg(XLSX.maxRows() - 1));
    XLSX.addSheets(std::max(1, WorkSheetCount), ActiveSheet);
    // ActiveSheet counts from 1; 0 or less falls back to the first sheet.
    const int sheet = std::max(0, ActiveSheet - 1);
    const QVector<lv::FieldDef> &fields = DataSet->fieldDefs();
    for (int f = 0; f < fields.size(); ++f)
        XLSX.text(sheet, 0, f, fields.at(f).name);

    using Kind = lv::WorkbookWriter::DateKind;
    int cut = 0;
    auto text = [&](int row, int f, const QString &value) {
        if (value.size() > lv::excel::XlsWriter::MaxTextLength)
            ++cut;
        XLSX.text(sheet, row, f, value);
    };
    for (int position = 0; position < DataSet->recordCount(); ++position) {
        const int row = position + 1;
        for (int f = 0; f < fields.size(); ++f) {
            if (DataSet->isNull(position, f))
                continue; // an empty cell, not a zero
            const QVariant value = DataSet->value(position, f);
            // Byte values go as BytesText whatever the field type, just as in the delimited
            // export.
            if (value.typeId() == QMetaType::QByteArray) {
                text(row, f, lv::BytesText(value.toByteArray()));
                continue;
            }
            if (value.typeId() == QMetaType::QString) {
                // What the server sent as text (an exact numeric, a date
                // beyond what this program reads) stays that text.
                text(row, f, value.toString());
                continue;
            }
            // A field type not listed here, Bool and Long among them, falls to default and goes as
            // its toString text, so a Bool shows as true or false.
            switch (fields.at(f).type) {
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Char:
            case QMetaType::SChar:
            case QMetaType::UChar:
            case QMetaType::Float:
            case QMetaType::Double:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
                writeNumber(XLSX, sheet, row, f, value);
                break;
            case QMetaType::QDate:
                writeDateTime(XLSX, sheet, row, f, QDateTime(value.toDate(), QTime(0, 0)),
                              Kind::Date);
                break;
            case QMetaType::QTime:
                // Time cells skip writeDateTime. The fixed day 1899-12-30 has no workbook day
                // serial and would be sent to text, while the Time kind never uses the date part.
                XLSX.dateTime(sheet, row, f, QDateTime(QDate(1899, 12, 30), value.toTime()),
                              Kind::Time);
                break;
            case QMetaType::QDateTime:
                writeDateTime(XLSX, sheet, row, f, value.toDateTime(), Kind::DateTime);
                break;
            default:
                text(row, f, value.toString());
                break;
            }
        }
    }
    return cut;
}

// Opens the target as a ReplacingFile, writes one sheet of data through the chosen format's
// writer, and commits only after save succeeded.
lv::WorkbookNotes TdmTools::SaveDataSetWorkbook(lv::DataSet *DataSet, const QString &FileName,
                                                bool SupportsXlsx)
{
    if (FileInUse(FileName))
        fail(QStringLiteral("File Is In Use:") + FileName);
    // Written beside the old file and renamed over it when complete, so a
    // failure at any point keeps the old file.
    lv::os::ReplacingFile out(FileName);
    if (!out.open())
        fail(out.inUse() ? QStringLiteral("File Is In Use:") + FileName : out.errorString());
    lv::WorkbookNotes notes;
    {
        // The writer lives only in this block, so it is destroyed before commit renames its
        // output. An xlsx writer that was never saved removes its side file as it is destroyed.
        std::unique_ptr<lv::WorkbookWriter> book;
        if (SupportsXlsx)
            book = std::make_unique<XlsxWorkbook>(out.sidePath(), FileName);
        else
            book = std::make_unique<XlsWorkbook>(out);
        // One sheet, with sheet 1 active.
        notes.cutTexts = DataSetToXLS(*book, SupportsXlsx, DataSet, 1, 1);
        book->save();
        // Only the xlsx writer here overrides numbersAsText.
        notes.numbersAsText = book->numbersAsText();
    }
    if (!out.commit())
        fail(out.errorString());
    return notes;
}

QByteArray TdmTools::GridToHtml(QTableView *Grid, const QString &Title)
{
    // The page is UTF-8, matching its meta charset. The shown column titles form the first row as
    // th cells, and every text goes through htmlText, so line breaks in a cell become <br>.
    const GridTable table = shownTable(Grid);
    QString html;
    html += QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>") +
            htmlText(Title) +
            QStringLiteral("</title>\n</head>\n<body>\n<table border=\"1\" "
                           "cellspacing=\"0\" cellpadding=\"2\">\n<tr>");
    for (const QString &title : table.titles)
        html += QStringLiteral("<th>") + htmlText(title) + QStringLiteral("</th>");
    html += QStringLiteral("</tr>\n");
    for (const QStringList &row : table.rows) {
        html += QStringLiteral("<tr>");
        for (const QString &cell : row)
            html += QStringLiteral("<td>") + htmlText(cell) + QStringLiteral("</td>");
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</table>\n</body>\n</html>\n");
    return html.toUtf8();
}

QByteArray TdmTools::GridToRtf(QTableView *Grid)
{
    const GridTable table = shownTable(Grid);
    const int columns = int(table.titles.size());
    // Widths are in twips: 9600 is shared by the columns, but no cell gets less than 600. Four
    // columns get 2400 each, with right edges at 2400, 4800, 7200 and 9600; twenty columns would
    // get 480 each and are raised to 600. With no columns no row is written, so 1440 is never
    // used.
    const int cellWidth = columns > 0 ? std::max(600, 9600 / columns) : 1440; // twips
    // The row definition, with single borders on all four sides of each cell, is built once and
    // written before every row, the header included.
    QByteArray rowStart = "\\trowd\\trgaph60";
    for (int c = 1; c <= columns; ++c)
        rowStart += "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx" +
                    QByteArray::number(c * cellWidth);
    rowStart += '\n';

    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\n"
                     "\\f0\\fs16\n";
    auto writeRow = [&](const QStringList &cells, bool bold) {
        rtf += rowStart;
        for (const QString &cell : cells) {
            rtf += "\\pard\\intbl";
            rtf += bold ? "\\b " : " ";
            rtf += rtfText(cell);
            rtf += bold ? "\\b0\\cell\n" : "\\cell\n";
        }
        rtf += "\\row\n";
    };
    if (columns > 0) {
        writeRow(table.titles, true);
        for (const QStringList &row : table.rows)
            writeRow(row, false);
    }
    rtf += "\\pard\n}\n";
    return rtf;
}

QString TdmTools::ExportFilter()
{
    // Six description and pattern pairs in the order of kFilterKinds; the RTF entry has no bracket
    // part.
    return QStringLiteral("Comma delimited (*.csv)|*.csv|Tab delimited (*.tab)|*.tab|Microsoft "
                          "Excel (*.xls)|*.xls|Microsoft Excel (*.xlsx)|*.xlsx|Rich Text "
                          "Format|*.rtf|Html (*.html)|*.html");
}

void TdmTools::ExportGrid(QTableView *Grid)
{
    // The value being typed goes into the row that is exported.
    if (!lv::GridDelegate::commitEditors(Grid))
        return;
    lv::DataSet *dataSet = gridDataSet(Grid);
    if (!dataSet || !dataSet->active()) {
        lv::Prompt::information(Grid, QStringLiteral("There is no result to export."));
        return;
    }
    int filterIndex = 0;
    QString name = RunSaveDialog(Grid, QStringLiteral("Export Data"), ExportFilter(), &filterIndex);
    if (name.isEmpty())
        return;
    // A typed extension of a format the dialog offers decides the format
    // ("x.html" under the CSV entry is an HTML file); a name without one
    // gets the chosen entry's extension and format.
    ExportKind kind = exportKindOf(name);
    // filterIndex counts from 1. Any name without a known suffix gets the entry's extension:
    // report becomes report.xls under the third entry, and notes.txt becomes notes.txt.tab under
    // the second. Unknown remains only when the index is outside 1 to 6.
    if (kind == ExportKind::Unknown && filterIndex >= 1 &&
        filterIndex <= int(std::size(kFilterKinds))) {
        const FilterKind &chosen = kFilterKinds[filterIndex - 1];
        name += QLatin1Char('.') + QLatin1String(chosen.extension);
        kind = chosen.kind;
    }
    lv::WorkbookNotes notes;
    try {
        switch (kind) {
        case ExportKind::Comma:
            ExportDatasetDelimited(dataSet, name, QStringLiteral(","));
            break;
        case ExportKind::Tab:
            ExportDatasetDelimited(dataSet, name, QStringLiteral("\t"));
            break;
        case ExportKind::Xls:
            notes = SaveDataSetWorkbook(dataSet, name, false);
            break;
        case ExportKind::Xlsx:
            notes = SaveDataSetWorkbook(dataSet, name, true);
            break;
        case ExportKind::Rtf:
            writeWhole(name, GridToRtf(Grid));
            break;
        case ExportKind::Html:
            writeWhole(name, GridToHtml(Grid, QFileInfo(name).completeBaseName()));
            break;
        case ExportKind::Unknown:
            lv::Prompt::error(Grid, QStringLiteral("\"%1\" names no export format. Choose a "
                                                   "name ending in .csv, .tab, .xls, .xlsx, "
                                                   ".rtf or .html.")
                                        .arg(name));
            return;
        }
    } catch (const std::exception &e) {
        lv::Prompt::error(Grid, QString::fromUtf8(e.what()));
        return;
    }
    // Warnings about cut texts or numbers written as text come before the offer to open the file.
    if (notes.any())
        lv::Prompt::warning(Grid, workbookWarning(notes));
    if (lv::Prompt::question(Grid, QStringLiteral("File is saved.\rWould you like to open file "
                                                  "\"%1\" ?")
                                       .arg(name)) == QMessageBox::Yes)
        lv::Prompt::openAddress(localUrl(name));
}

// Saves the result as xlsx under a unique temporary name and opens it with the system's handler.
// Returns that name, or an empty string when nothing was saved.
QString TdmTools::ExportGridXLSX(QTableView *Grid)
{
    if (!lv::GridDelegate::commitEditors(Grid))
        return {};
    lv::DataSet *dataSet = gridDataSet(Grid);
    if (!dataSet || !dataSet->active()) {
        lv::Prompt::information(Grid, QStringLiteral("There is no result to export."));
        return {};
    }
    QString name;
    try {
        name = UniqueTempFileName(QStringLiteral("Tmp"), QStringLiteral(".xlsx"), true);
        if (const lv::WorkbookNotes notes = SaveDataSetWorkbook(dataSet, name, true); notes.any())
            lv::Prompt::warning(Grid, workbookWarning(notes));
    } catch (const std::exception &e) {
        // The name is set only once UniqueTempFileName has returned, and whatever was written
        // under it is removed.
        if (!name.isEmpty())
            QFile::remove(name);
        lv::Prompt::error(Grid, QString::fromUtf8(e.what()));
        return {};
    }
    // The name is still returned when no program opens the file, after the user is told where it
    // is.
    if (!lv::Prompt::openAddress(localUrl(name)))
        lv::Prompt::information(
            Grid,
            QStringLiteral("The workbook is saved as \"%1\"; no program could open it.").arg(name));
    return name;
}
