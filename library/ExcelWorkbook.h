// A workbook opened for reading its cells: sheet names, the used rows and
// columns of a sheet, and each cell's text as the spreadsheet shows it
// (formatted with the cell's number format and the workbook's date system).
// xlsx and xlsm are read from their zip package, xls through our BIFF8
// reader; xlsb is refused with a message naming the format.
#pragma once

#include "ExcelStructure.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

namespace lv::excel {

class Workbook {
public:
    // Throws ExcelError with a message naming the file.
    explicit Workbook(const QString &fileName);
    ~Workbook();
    Workbook(const Workbook &) = delete;
    Workbook &operator=(const Workbook &) = delete;

    const QStringList &sheetNames() const { return m_sheetNames; }
    bool date1904() const { return m_date1904; }

    // Reads the cells of a sheet (0-based); throws ExcelError.
    void selectSheet(int index);
    int activeSheet() const { return m_active; }
    // The last used row and column of the selected sheet, counted from 1
    // (the sheet is read from its first row and column).
    int rowCount() const { return m_rows; }
    int colCount() const { return m_columns; }
    // The shown text of a cell (1-based); empty for a cell with no value.
    QString cellText(int row, int column) const;
    bool hasValue(int row, int column) const;

private:
    struct Source;
    static quint64 key(int row, int column) { return (quint64(row) << 32) | quint32(column); }

    QString m_fileName;
    QStringList m_sheetNames;
    bool m_date1904 = false;
    int m_active = -1;
    int m_rows = 0;
    int m_columns = 0;
    QHash<quint64, QString> m_cells; // shown text by (row, column), 1-based
    std::unique_ptr<Source> m_source;
};

} // namespace lv::excel
