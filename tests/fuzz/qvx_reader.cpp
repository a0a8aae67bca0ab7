// QVX files: the header and then records until the reader says there are no
// more (or gives up with an error).
#include "FuzzSupport.h"
#include "QvxLib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const lv::fuzz::InputFile file(lv::fuzz::bytesOf(data, size), QStringLiteral("input.qvx"));
    try {
        TQVXFile q;
        q.FileName = file.path();
        q.ReadHeader();
        TTrValues row(q.NumberOfFields());
        // Every record takes at least one byte, so the file bounds the loop.
        for (std::size_t i = 0; i <= size && q.ReadRecord(row); ++i) {
        }
    } catch (const std::exception &) {
    }
    return 0;
}
