// Version strings read from the block embedded in an executable.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "VersionInfo.h"

#include <elf.h>

#include <cstring>

namespace {

// A minimal ELF file holding one section with the block.
QByteArray makeElf(const QByteArray &block)
{
    // The first byte is the empty name, ".shstrtab" starts at offset 1 and the version section
    // name at 11. These offsets match the sh_name values set below.
    QByteArray names("\0.shstrtab\0", 11);
    names += VersionSectionName;
    names += '\0';
    // Space for the file header is reserved at offset 0 and filled last, once the section header
    // offset is known.
    QByteArray out(sizeof(Elf64_Ehdr), '\0');
    const qsizetype blockAt = out.size();
    out += block;
    const qsizetype namesAt = out.size();
    out += names;
    // Padding to a multiple of 8 aligns the section header table that follows.
    while (out.size() % 8)
        out += '\0';
    const qsizetype headersAt = out.size();

    // Entry 0 stays the all-zero null section, entry 1 is the name table and entry 2 holds the
    // block.
    Elf64_Shdr sh[3] = {};
    sh[1].sh_name = 1;
    sh[1].sh_type = SHT_STRTAB;
    sh[1].sh_offset = static_cast<Elf64_Off>(namesAt);
    sh[1].sh_size = static_cast<Elf64_Xword>(names.size());
    sh[2].sh_name = 11;
    sh[2].sh_type = SHT_PROGBITS;
    sh[2].sh_offset = static_cast<Elf64_Off>(blockAt);
    sh[2].sh_size = static_cast<Elf64_Xword>(block.size());
    out.append(reinterpret_cast<const char *>(sh), sizeof sh);

    Elf64_Ehdr eh = {};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS64;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_ident[EI_VERSION] = EV_CURRENT;
    eh.e_type = ET_EXEC;
    eh.e_machine = EM_X86_64;
    eh.e_version = EV_CURRENT;
    eh.e_ehsize = sizeof eh;
    eh.e_shoff = static_cast<Elf64_Off>(headersAt);
    eh.e_shentsize = sizeof(Elf64_Shdr);
    eh.e_shnum = 3;
    // This points the reader at entry 1, so it can find the version section by name.
    eh.e_shstrndx = 1;
    std::memcpy(out.data(), &eh, sizeof eh);
    return out;
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

const QList<QPair<QString, QString>> strings = {
    {"CompanyName", "Orrinford"}, {"FileVersion", "2.5.0.7"}, {"FileDescription", "Test é"}};

} // namespace

TEST(VersionInfo, TheProgramCarriesItsVersion)
{
    // The path comes from a build-time LUMIVANE_BIN_DIR definition. Key lookup ignores case, and
    // an unknown key gives a null QString.
    const QString program = QStringLiteral(LUMIVANE_BIN_DIR "/lumivane");
    EXPECT_EQ(GetVersionString(program, "CompanyName"), "Orrinford");
    EXPECT_EQ(GetVersionString(program, "companyname"), "Orrinford");
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$")
                    .match(GetVersionString(program, "FileVersion"))
                    .hasMatch())
        << GetVersionString(program, "FileVersion").toStdString();
    EXPECT_FALSE(GetVersionString(program, "FileDescription").isEmpty());
    EXPECT_EQ(GetVersionString(program, "NoSuchKey"), QString());
}

TEST(VersionInfo, FilesWithoutABlock)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The test runner carries no block, so the lookup gives a null string. So do a text file, an
    // empty file and a missing path.
    EXPECT_EQ(GetVersionString(QCoreApplication::applicationFilePath(), "CompanyName"), QString());
    EXPECT_EQ(GetVersionString(writeFile(dir, "t.txt", "plain text"), "CompanyName"), QString());
    EXPECT_EQ(GetVersionString(writeFile(dir, "empty", QByteArray()), "CompanyName"), QString());
    EXPECT_EQ(GetVersionString(dir.filePath("missing"), "CompanyName"), QString());
}

TEST(VersionInfo, BlocksWrittenAndReadBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The block takes a version, a language and code-page tag, and the string pairs, and is
    // embedded through makeElf.
    const QByteArray block = lv::makeVersionBlock("2.5.0.7", "040904B0", strings);
    const QString file = writeFile(dir, "app", makeElf(block));
    EXPECT_EQ(GetVersionString(file, "FileVersion"), "2.5.0.7");
    EXPECT_EQ(GetVersionString(file, "FileDescription"), QString::fromUtf8("Test é"));
    // A key absent from the table gives a null string.
    EXPECT_EQ(GetVersionString(file, "Comments"), QString());

    // Another language and code page: the first table is the one read.
    const QString german =
        writeFile(dir, "de", makeElf(lv::makeVersionBlock("1.0.0.0", "040704E4", strings)));
    EXPECT_EQ(GetVersionString(german, "CompanyName"), "Orrinford");

    // A damaged block gives nothing rather than garbage or a crash.
    for (int cut : {0, 10, 40, 100, 200}) {
        const QString damaged =
            writeFile(dir, QStringLiteral("cut%1").arg(cut), makeElf(block.left(cut)));
        EXPECT_EQ(GetVersionString(damaged, "CompanyName"), QString()) << cut;
    }
}

TEST(VersionInfo, TranslationBeforeTheStringTables)
{
    // VarFileInfo first: the table name becomes 00000000 and no key is found.
    lv::VersionNode table{"040904B0", 1, {}, 0, {}};
    // The bytes are "Ok" in two-byte characters followed by a zero terminator, and the lookup at
    // the end returns "Ok".
    const QByteArray text = QByteArray("O\0k\0\0\0", 6);
    table.children.append(lv::VersionNode{"CompanyName", 1, text, 3, {}});
    // The root's value is 52 zero bytes with a matching length of 52. Its children put VarFileInfo
    // ahead of StringFileInfo.
    const lv::VersionNode root{"VS_VERSION_INFO",
                               0,
                               QByteArray(52, '\0'),
                               52,
                               {lv::VersionNode{"VarFileInfo", 1, {}, 0, {}},
                                lv::VersionNode{"StringFileInfo", 1, {}, 0, {table}}}};
    const QByteArray block = lv::writeVersionNode(root);
    // VersionStringOfBlock reads a block directly, without a file around it.
    EXPECT_EQ(VersionStringOfBlock(block, "CompanyName"), QString());

    // The same tables in the usual order are found.
    const lv::VersionNode usual{"VS_VERSION_INFO",
                                0,
                                QByteArray(52, '\0'),
                                52,
                                {lv::VersionNode{"StringFileInfo", 1, {}, 0, {table}}}};
    // The same table under a root with only StringFileInfo is found.
    EXPECT_EQ(VersionStringOfBlock(lv::writeVersionNode(usual), "CompanyName"), "Ok");
}
