// Workbook structure of xls (BIFF8) files: the sheets and the defined names
// (NAME records) of the workbook stream's globals. Cells are never read. xls
// workbooks have no tables that other programs can address.
#include "ExcelStructure.h"

#include "BiffReader.h"

#include <QtEndian>

namespace lv::excel {

namespace {

// Gives every damaged-record error the same wording naming the file; [[noreturn]] lets callers use
// it where control cannot continue.
[[noreturn]] void damaged(const QString &fileName, const QString &what)
{
    throw ExcelError(QStringLiteral("The workbook \"%1\" cannot be read: %2").arg(fileName, what));
}

// Reads two little-endian bytes with no bounds check, so each caller first makes sure at + 2 lies
// within b.
quint16 u16(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

// The names Excel gives its built-in defined names, by their one-byte code.
QString builtInName(int code)
{
    // Indexed by the code Excel stores for a built-in name: code 6 gives "Print_Area".
    static const char *const names[] = {
        "Consolidate_Area", "Auto_Open",       "Auto_Close",   "Extract",        "Database",
        "Criteria",         "Print_Area",      "Print_Titles", "Recorder",       "Data_Form",
        "Auto_Activate",    "Auto_Deactivate", "Sheet_Title",  "_FilterDatabase"};
    // A code outside the table, or -1 for an empty stored name, becomes "_xlnm_" followed by the
    // number.
    if (code >= 0 && code < int(std::size(names)))
        return QString::fromLatin1(names[code]);
    return QStringLiteral("_xlnm_%1").arg(code);
}

// One EXTERNSHEET entry: the index of the SUPBOOK it refers through and the first and last sheet
// it spans, -1 until read.
struct Xti {
    int supBook = 0;
    int first = -1;
    int last = -1;
};

// Defined names from the globals part of a BIFF8 workbook stream.
QVector<DefinedName> readNames(const QByteArray &stream, const QStringList &sheets,
                               const QString &fileName)
{
    // Walks the globals record by record, counting SUPBOOKs and collecting EXTERNSHEET entries,
    // which NAME records refer to by index. It stops at the end-of-globals record or the end of
    // the stream.
    QVector<DefinedName> names;
    QVector<Xti> xtis;
    int internalSupBook = -1;
    int supBooks = 0;
    qsizetype at = 0;
    bool first = true;
    // Each record has a two-byte type, a two-byte length and then its body. A body running past
    // the stream throws, while fewer than four trailing bytes are ignored.
    while (at + 4 <= stream.size()) {
        const quint16 type = u16(stream, at);
        const quint16 length = u16(stream, at + 2);
        if (at + 4 + length > stream.size())
            damaged(fileName, QStringLiteral("a record is cut short"));
        const QByteArray r = stream.mid(at + 4, length);
        at += 4 + length;
        // The first record must have type 0x0809, a body of at least four bytes and 0x0600 as its
        // first field. Anything else is refused as not Excel 97-2003.
        if (first) {
            if (type != 0x0809 || length < 4 || u16(r, 0) != 0x0600)
                throw ExcelError(
                    QStringLiteral("The workbook \"%1\" is not in the Excel 97-2003 format")
                        .arg(fileName));
            first = false;
            continue;
        }
        if (type == 0x000A) // end of the workbook globals
            break;
        if (type == 0x002F)
            throw ExcelError(
                QStringLiteral("The workbook \"%1\" is protected by a password").arg(fileName));
        // SUPBOOKs are numbered in the order met. The one whose second field is 0x0401 is
        // remembered as internalSupBook; a reference through any other SUPBOOK gets no rangeSheet.
        if (type == 0x01AE && length >= 4) { // SUPBOOK
            if (u16(r, 2) == 0x0401)
                internalSupBook = supBooks;
            ++supBooks;
        } else if (type == 0x0017 && length >= 2) { // EXTERNSHEET
            // Entries are six bytes each after the two-byte count, and only whole entries within
            // the record are kept. Reading first and last as qint16 turns 0xFFFF into -1, which
            // the range check later rejects.
            const int count = u16(r, 0);
            for (int i = 0; i < count && 2 + i * 6 + 6 <= length; ++i)
                xtis.append(
                    {u16(r, 2 + i * 6), qint16(u16(r, 4 + i * 6)), qint16(u16(r, 6 + i * 6))});
        } else if (type == 0x0018 && length >= 15) { // NAME
            const quint16 flags = u16(r, 0);
            // Fixed NAME layout: the name's length in characters at byte 3, the formula's size at
            // 4 and the sheet index at 8. The name's option byte follows at 14.
            const int chars = quint8(r.at(3));
            const int formulaBytes = u16(r, 4);
            const int itab = u16(r, 8);
            DefinedName n;
            n.hidden = flags & 0x0001;
            n.builtIn = flags & 0x0020;
            // The stored sheet index is 1-based, with 0 for workbook-wide: itab 2 gives scopeSheet
            // 1. Out-of-range values are also made workbook-wide.
            n.scopeSheet = itab > 0 && itab <= sheets.size() ? itab - 1 : -1;
            qsizetype p = 14;
            // Bit 0 of the option byte selects two bytes per character (UTF-16) rather than one
            // (Latin-1), which doubles nameBytes.
            const bool wide = quint8(r.at(p)) & 0x01;
            ++p;
            const qsizetype nameBytes = wide ? chars * 2 : chars;
            if (p + nameBytes > r.size())
                damaged(fileName, QStringLiteral("a defined name is cut short"));
            if (wide)
                n.name = QString::fromUtf16(reinterpret_cast<const char16_t *>(r.constData() + p),
                                            chars);
            else
                n.name = QString::fromLatin1(r.constData() + p, chars);
            p += nameBytes;
            // A built-in name stores a single character whose code selects the name. A stored
            // character 6 becomes "Print_Area".
            if (n.builtIn)
                n.name = builtInName(n.name.isEmpty() ? -1 : n.name.at(0).unicode());
            // The range: one 3-D reference or area as the whole formula.
            const QByteArray formula = r.mid(p, formulaBytes);
            // Only a formula made of exactly one 3-D reference or area token, of 7 or 11 bytes,
            // yields a sheet. Any longer formula leaves rangeSheet empty.
            if (!formula.isEmpty()) {
                const int ptg = quint8(formula.at(0));
                const bool area = ptg == 0x3B || ptg == 0x5B || ptg == 0x7B;
                const bool ref = ptg == 0x3A || ptg == 0x5A || ptg == 0x7A;
                const int size = area ? 11 : ref ? 7 : 0;
                if (size && formula.size() == size) {
                    const int ixti = u16(formula, 1);
                    if (ixti < xtis.size()) {
                        const Xti &x = xtis[ixti];
                        // The reference must go through the workbook's own SUPBOOK and span
                        // exactly one existing sheet; a range across Sheet1:Sheet3 names none.
                        if (x.supBook == internalSupBook && x.first == x.last && x.first >= 0 &&
                            x.first < sheets.size())
                            n.rangeSheet = sheets[x.first];
                    }
                }
            }
            names.append(n);
        }
    }
    return names;
}

} // namespace

// The globals give the sheet names, then readNames walks the same stream a second time for the
// defined names; tables stay empty.
WorkbookStructure readXlsStructure(const QString &fileName)
{
    const QByteArray stream = readXlsWorkbookStream(fileName);
    const BiffGlobals globals = readBiffGlobals(stream, fileName);
    QStringList sheetNames;
    WorkbookStructure book;
    for (const BiffSheet &s : globals.sheets) {
        sheetNames << s.name;
        book.sheets.append({s.name, {}});
    }
    book.names = readNames(stream, sheetNames, fileName);
    return book;
}

} // namespace lv::excel
