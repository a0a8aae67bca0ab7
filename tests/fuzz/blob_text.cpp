// The stored form of a long text (bzip2 of a marked UTF-8 text, or plain).
#include "FuzzSupport.h"
#include "VelTools.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        lv::decodeBlobText(lv::fuzz::bytesOf(data, size));
    } catch (const lv::ToolsError &) {
    }
    return 0;
}
