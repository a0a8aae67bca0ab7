// tnsnames.ora texts.
#include "FuzzSupport.h"
#include "VelTools.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        // The bytes are decoded with the current code page before parsing; any std::exception
        // counts as a refusal.
        ParseTnsNames(lv::fromAnsi(lv::fuzz::bytesOf(data, size)));
    } catch (const std::exception &) {
    }
    return 0;
}
