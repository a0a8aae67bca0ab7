// The structure of a workbook without its cells: sheets in order, the tables
// of each worksheet and the defined names with their scope and the sheet
// their range lies on. xlsx files are read from their package parts, xls
// files from their workbook stream's globals.
#pragma once

#include "ExcelError.h"
#include "ExcelPackage.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace lv::excel {

struct Sheet {
    QString name;
    QStringList tables; // workbook tables (list objects) on this sheet, in order
};

struct DefinedName {
    QString name;
    int scopeSheet = -1; // index into the sheets; -1 for a workbook-wide name
    QString rangeSheet;  // the sheet the range lies on; empty when it names no one-sheet range
    QString refersTo;    // the formula as stored, without "="
    bool hidden = false;
    bool builtIn = false; // Print_Area and the like
};

struct WorkbookStructure {
    QVector<Sheet> sheets;
    QVector<DefinedName> names;
};

// Reads a workbook, recognised by its content (a zip package or a compound
// document), not its extension. Throws ExcelError with a message naming the
// file when it cannot be read.
WorkbookStructure readWorkbookStructure(const QString &fileName);

// Why a file that is neither a zip package nor a compound document, whose
// first bytes are `head`, cannot be read: older Excel formats are named.
QString notAWorkbookMessage(const QString &fileName, const QByteArray &head);

// The workbook part of an xlsx package, read in one pass by every reader of
// the package.
struct XlsxWorkbook {
    QString part;                // the workbook part's name
    WorkbookStructure structure; // sheets in order and defined names; tables are not read
    QStringList sheetParts;      // each sheet's part, empty when its relationship is missing
    QVector<bool> worksheets;    // whether that part holds cells (not a chart or dialog sheet)
    bool date1904 = false;
    QVector<Relationship> rels; // the workbook part's relationships
};

// Throws ExcelError when the workbook part is damaged or binary (xlsb).
XlsxWorkbook readXlsxWorkbook(const Package &pkg);

// The sheet a reference such as "'My Sheet'!$A$1:$B$2" lies on; empty when it
// is not a plain reference to one sheet.
QString referenceSheet(const QString &reference);

} // namespace lv::excel
