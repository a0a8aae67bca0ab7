// Our reader of xls (BIFF8) workbook streams: the globals (sheets, shared
// strings with their CONTINUE records, number formats, cell formats, date
// system) and the cells of one worksheet. Every length is checked against
// the stream; a damaged stream raises ExcelError.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace lv::excel {

struct BiffSheet {
    QString name;
    quint32 offset = 0; // of its BOF record in the stream
    int kind = 0;       // 0 worksheet, 1 macro sheet, 2 chart, 6 module
};

struct BiffGlobals {
    QVector<BiffSheet> sheets;
    QStringList strings;         // the shared strings
    QHash<int, QString> formats; // number format codes by index
    QVector<int> cellFormats;    // number format index of each cell format
    bool date1904 = false;
};

struct CellValue {
    enum class Kind { Number, Text, Boolean, Error };
    Kind kind = Kind::Number;
    double number = 0;
    QString text;   // texts, and the error's name ("#DIV/0!")
    int format = 0; // the cell format's index
};

// The "Workbook" stream of an xls file; throws ExcelError naming the file.
QByteArray readXlsWorkbookStream(const QString &fileName);

BiffGlobals readBiffGlobals(const QByteArray &stream, const QString &fileName);

// Calls `cell` with the 0-based row and column of every cell holding a
// value on the sheet whose BOF lies at `offset`.
void readBiffCells(const QByteArray &stream, quint32 offset, const QStringList &strings,
                   const QString &fileName,
                   const std::function<void(int row, int column, const CellValue &)> &cell);

} // namespace lv::excel
