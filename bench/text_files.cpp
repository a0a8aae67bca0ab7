// Writes and reads a large delimited text file through the library's text
// writer and line reader, and prints the throughput of each.
//
//   text_files [lines]
//
// Lines (default 1,000,000) hold six quoted fields; the file is written in
// UTF-8 and in UTF-16, then read back line by line.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

#include "VelFileReader.h"
#include "VelFileWriter.h"

namespace {

void run(const QString &file, TVelFileEncoding encoding, const char *name, int lines)
{
    QElapsedTimer timer;
    timer.start();
    {
        TVelFileWriter w(file, false, encoding);
        w.SetQuote(QStringLiteral("\""));
        w.SetDelimiter(QStringLiteral(","));
        for (int i = 0; i < lines; ++i) {
            w.WriteQD(QString::number(i));
            w.WriteQD(QStringLiteral("customer name %1").arg(i % 977));
            w.WriteQD(QStringLiteral("2024-01-31 13:45:07"));
            w.WriteQD(QString::number(i * 1.25, 'f', 2));
            w.WriteQD(QStringLiteral("Grüße aus Köln"));
            w.WriteQLine(QStringLiteral("a longer remark that fills the line a little more"));
        }
        w.Close();
    }
    const double writeSeconds = timer.nsecsElapsed() / 1e9;
    const double mib = QFileInfo(file).size() / 1048576.0;

    timer.restart();
    TvelFileReader r(file, 65536);
    r.SetLineTerminator(QStringLiteral("{CR}+{LF}"));
    r.StartReading();
    qint64 count = 0, chars = 0;
    while (!r.Eof()) {
        chars += r.ReadLine().size();
        ++count;
    }
    const double readSeconds = timer.nsecsElapsed() / 1e9;
    std::printf("%-7s %8.1f MiB  write %6.2f s (%6.1f MiB/s)  read %6.2f s (%6.1f MiB/s)  "
                "%lld lines, %lld characters\n",
                name, mib, writeSeconds, mib / writeSeconds, readSeconds, mib / readSeconds,
                static_cast<long long>(count), static_cast<long long>(chars));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    run(dir.filePath("utf8.csv"), ftUTF8, "UTF-8", lines);
    run(dir.filePath("utf16.csv"), ftUTF16LSB, "UTF-16", lines);
    return 0;
}
