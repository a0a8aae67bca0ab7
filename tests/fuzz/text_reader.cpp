// Text files read line by line. The first byte picks the terminators, the
// encoding and the footer lines; the rest is the file.
#include "FuzzSupport.h"
#include "VelFileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const char *const terminators[] = {"{CR}+{LF}", "{LF}",           "{CR}",
                                              "{LF}+{CR}", "{CR}+{LF},{CR}", "{EOF}"};
    const std::uint8_t choice = data[0];
    const lv::fuzz::InputFile file(lv::fuzz::bytesOf(data + 1, size - 1),
                                   QStringLiteral("input.txt"));
    try {
        TvelFileReader r(file.path(), 64);
        r.Encoding = static_cast<TVelFileEncoding>(choice % 7);
        r.SetLineTerminator(QString::fromLatin1(terminators[(choice / 7) % 6]));
        r.SetHeaderLines(choice & 1);
        r.SetFooterLines((choice >> 1) & 3);
        r.StartReading();
        r.GetLine(2);
        for (int i = 0; i < 100000 && !r.Eof(); ++i) {
            r.ReadLine();
            r.IsFooterLine();
            r.IsLastLine();
        }
    } catch (const std::exception &) {
    }
    return 0;
}
