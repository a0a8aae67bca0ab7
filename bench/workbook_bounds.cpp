// Reads the sheets of xlsx files that are small on disk and vast once
// inflated, and prints for each how long reading took, how it ended and
// the peak memory of this process after it.
//
//   workbook_bounds [megabytes]
//
// The files (each part inflating to about `megabytes`, default 1024) are
// written by python3's zipfile as it compresses, so they never stand in
// memory: blank space between two cells, millions of shared strings of
// which the sheet names the last, and millions of one-cell rows.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "BenchSupport.h"
#include "excel/ExcelWorkbook.h"

namespace {

const char *const kWriter = R"(
import sys, zipfile
path, kind, mb = sys.argv[1], sys.argv[2], int(sys.argv[3])
ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
total = mb * 1024 * 1024
def repeated(z, name, head, unit, tail):
    with z.open(name, 'w', force_zip64=True) as f:
        f.write(head.encode())
        block = (unit * max(1, 65536 // len(unit))).encode()
        written = 0
        while written < total:
            f.write(block)
            written += len(block)
        f.write(tail.encode())
count = total // len('<si><t>some shared text</t></si>')
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    z.writestr('_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="%sofficeDocument" Target="xl/workbook.xml"/></Relationships>' % rel)
    z.writestr('xl/workbook.xml', '<workbook %s xmlns:r="%s"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>' % (ns, rel[:-1]))
    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="%sworksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="%ssharedStrings" Target="sharedStrings.xml"/></Relationships>' % (rel, rel))
    sheet = '<worksheet %s><sheetData>' % ns
    if kind == 'blank':
        repeated(z, 'xl/worksheets/sheet1.xml', sheet + '<row r="1"><c r="A1"><v>1</v></c></row>', ' ', '<row r="2"><c r="A2"><v>2</v></c></row></sheetData></worksheet>')
    elif kind == 'cells':
        repeated(z, 'xl/worksheets/sheet1.xml', sheet, '<row><c><v>1</v></c></row>', '</sheetData></worksheet>')
    else:
        z.writestr('xl/worksheets/sheet1.xml', sheet + '<row r="1"><c r="A1" t="s"><v>%d</v></c></row></sheetData></worksheet>' % (count - 1))
        repeated(z, 'xl/sharedStrings.xml', '<sst %s>' % ns, '<si><t>some shared text</t></si>', '</sst>')
)";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 1024;
    QTemporaryDir dir;
    for (const char *kind : {"blank", "strings", "cells"}) {
        const QString file = dir.filePath(QLatin1String(kind) + QStringLiteral(".xlsx"));
        QProcess writer;
        writer.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"), QString::fromUtf8(kWriter), file, QLatin1String(kind),
                      QString::number(megabytes)});
        if (!writer.waitForFinished(-1) || writer.exitCode() != 0) {
            std::fprintf(stderr, "%s\n", writer.readAllStandardError().constData());
            return 1;
        }
        QElapsedTimer timer;
        timer.start();
        QString outcome;
        try {
            lv::excel::Workbook book(file);
            book.selectSheet(0);
            outcome = QStringLiteral("read %1 rows").arg(book.rowCount());
        } catch (const std::exception &e) {
            outcome = QString::fromUtf8(e.what());
        }
        std::printf("%-8s %6.2f s  peak %6ld MiB  %s\n", kind, timer.nsecsElapsed() / 1e9,
                    bench::peakKiB() / 1024, qPrintable(outcome.section(QLatin1Char(':'), -1)));
    }
    return 0;
}
