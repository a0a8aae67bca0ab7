// A workbook opened for reading its cells: sheet names, the used rows and
// columns of a sheet, and each cell's text as the spreadsheet shows it
// (formatted with the cell's number format and the workbook's date system).
// xlsx and xlsm are read from their zip package, xls through our BIFF8
// reader; xlsb is refused with a message naming the format.
#pragma once

#include "BiffReader.h"
#include "ExcelStructure.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

namespace lv::excel {

// A text as stored in the package with the escapes of characters XML cannot
// hold decoded: "_x000D_" is a carriage return, "_x005F_" the underscore
// itself (so "_x005F_x000D_" reads "_x000D_").
QString decodeEscapes(const QString &text);

class Workbook {
public:
    // Throws ExcelError with a message naming the file.
    explicit Workbook(const QString &fileName);
    ~Workbook();
    Workbook(const Workbook &) = delete;
    Workbook &operator=(const Workbook &) = delete;

    const QStringList &sheetNames() const { return m_sheetNames; }
    bool date1904() const { return m_date1904; }

    // The most cells a sheet may hold, counted as its used rows times its
    // used columns; a larger sheet is refused as soon as reading meets it,
    // before it takes memory or time in proportion to its size.
    static constexpr qint64 kDefaultCellLimit = 500'000;
    void setCellLimit(qint64 cells) { m_cellLimit = cells; }

    // Reads the cells of a sheet (0-based); throws ExcelError, and then the
    // sheet read before stays selected.
    void selectSheet(int index);
    int activeSheet() const { return m_active; }
    // The last used row and column of the selected sheet, counted from 1
    // (the sheet is read from its first row and column).
    int rowCount() const { return m_rows; }
    int colCount() const { return m_columns; }
    // The shown text of a cell (1-based); empty for a cell with no value.
    QString cellText(int row, int column) const;
    bool hasValue(int row, int column) const;
    // The value a cell holds, as stored, and the code of its number format;
    // false for a cell with no value.
    bool cellValue(int row, int column, CellValue &value, QString &formatCode) const;

private:
    struct Source;
    static quint64 key(int row, int column) { return (quint64(row) << 32) | quint32(column); }

    QString m_fileName;
    QStringList m_sheetNames;
    bool m_date1904 = false;
    int m_active = -1;
    int m_rows = 0;
    int m_columns = 0;
    qint64 m_cellLimit = kDefaultCellLimit;
    // Values by (row, column), 1-based; their `format` indexes m_formatCodes.
    QHash<quint64, CellValue> m_cells;
    QStringList m_formatCodes;
    std::unique_ptr<Source> m_source;
};

} // namespace lv::excel
