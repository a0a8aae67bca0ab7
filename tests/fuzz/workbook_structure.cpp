// Workbook structure (sheets, tables, defined names) and the cells of every
// sheet of xlsx and xls files.
#include "FuzzSupport.h"
#include "excel/ExcelStructure.h"
#include "excel/ExcelWorkbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = lv::fuzz::bytesOf(data, size);
    // The reader picks the format by the file's content or name: try both.
    for (const char *name : {"input.xlsx", "input.xls"}) {
        const lv::fuzz::InputFile file(bytes, QString::fromLatin1(name));
        try {
            lv::excel::readWorkbookStructure(file.path());
        } catch (const std::exception &) {
        }
        try {
            lv::excel::Workbook book(file.path());
            for (int i = 0; i < book.sheetNames().size(); ++i) {
                try {
                    book.selectSheet(i);
                    for (int r = 1; r <= std::min(book.rowCount(), 50); ++r)
                        for (int c = 1; c <= std::min(book.colCount(), 50); ++c)
                            book.cellText(r, c);
                } catch (const std::exception &) {
                }
            }
        } catch (const std::exception &) {
        }
    }
    return 0;
}
