// A small writer of xls (BIFF8) workbooks: numbers, texts and dates on
// plain worksheets, stored in a compound document. Cells are kept in memory
// until save().
#pragma once

#include "ExcelDate.h"
#include "ExcelError.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVector>

#include <optional>

namespace lv::excel {

class XlsWriter {
public:
    static constexpr int MaxRows = 65536;
    static constexpr int MaxColumns = 256;
    static constexpr int MaxTextLength = 32767;
    enum NumberFormat { GeneralFormat, DateFormat, TimeFormat, DateTimeFormat };

    // Sheet names must be unique, 1 to 31 characters, none of : \ / ? * [ ].
    void addSheet(const QString &name);
    int sheetCount() const { return int(m_sheets.size()); }
    void setActiveSheet(int sheet) { m_active = sheet; }

    // Throws ExcelError for a sheet, row or column out of range. A text
    // longer than a cell holds is cut to MaxTextLength.
    void number(int sheet, int row, int column, double value, NumberFormat format = GeneralFormat);
    void text(int sheet, int row, int column, const QString &value);
    // The day part and the time part as asked; shown in `format`. Throws
    // ExcelError for a day before 1 January 1900, which no serial holds.
    void dateTime(int sheet, int row, int column, const QDateTime &value, NumberFormat format,
                  bool withDate = true, bool withTime = true);

    // The workbook stream as stored (for tests) and the whole file.
    QByteArray workbookStream() const;
    QByteArray fileBytes() const;
    // Writes the file; throws ExcelError.
    void save(const QString &fileName) const;

private:
    // Sheet i's substream: its cells, sorted, and its window.
    QByteArray worksheetStream(int i) const;
    // The globals up to the sheet list: code page, window, fonts, formats,
    // cell styles.
    QByteArray globalsHead() const;
    struct Cell {
        int row;
        int column;
        bool isText;
        double number;
        int sst;
        NumberFormat format;
    };
    struct SheetData {
        QString name;
        QVector<Cell> cells;
    };
    SheetData &sheetAt(int sheet, int row, int column);

    QVector<SheetData> m_sheets;
    QVector<QString> m_strings;
    QHash<QString, int> m_stringIndex;
    int m_textCells = 0;
    int m_active = 0;
};

} // namespace lv::excel
