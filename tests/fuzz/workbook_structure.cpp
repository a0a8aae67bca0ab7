// Workbook structure (sheets, tables, defined names) of xlsx and xls files.
#include "ExcelStructure.h"
#include "FuzzSupport.h"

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
    }
    return 0;
}
