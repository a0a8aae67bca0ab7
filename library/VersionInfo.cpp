/*
 * Reads and writes version blocks laid out like VS_VERSION_INFO. Each block is a header (byte
 * length, value length, type, zero-ended UTF-16 key) followed by its value and then its children,
 * each starting on a 4-byte boundary. GetVersionString maps a file, and VersionBlockOfExecutable
 * cuts the block out of the named ELF section. VersionStringOfBlock then walks StringFileInfo,
 * table and key with readNode and findChild. In the other direction, makeVersionBlock builds a
 * VersionNode tree and writeVersionNode serialises it, patching each length after its children are
 * written. All numbers are little-endian 16-bit words.
 */
#include "VersionInfo.h"

#include <QFile>
#include <QStringList>

#include <elf.h>

#include <cstring>

namespace {

// Little-endian 16-bit value at `at`; the caller checks that both bytes exist.
std::uint16_t word(const QByteArray &b, qsizetype at)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) |
                                      (static_cast<std::uint8_t>(b[at + 1]) << 8));
}

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
qsizetype align4(qsizetype v)
{
    return (v + 3) & ~qsizetype(3);
}

// A block's header at `at`; false when it runs past the data. `next` is
// where its value starts.
bool readHeader(const QByteArray &b, qsizetype at, TVerInfoHeader &h, qsizetype &next)
{
    // The six fixed header bytes must fit. The key then runs until a zero word, and a key with no
    // zero word inside the data fails instead of reading past the end.
    if (at < 0 || at + 6 > b.size())
        return false;
    h.Len = word(b, at);
    h.ValueLen = word(b, at + 2);
    h.DataType = word(b, at + 4);
    h.Key.clear();
    qsizetype p = at + 6;
    for (;;) {
        if (p + 2 > b.size())
            return false;
        const std::uint16_t c = word(b, p);
        p += 2;
        if (c == 0)
            break;
        h.Key += QChar(c);
    }
    // The value starts at the next 4-byte boundary after the key's zero.
    next = align4(p);
    return true;
}

struct Node {
    TVerInfoHeader header;
    qsizetype value = 0;    // where the value starts
    qsizetype children = 0; // where the first child starts
    qsizetype end = 0;
};

// Beyond readHeader, this fixes the node's end from Len and the start of its children after the
// value. It rejects a Len below the header size or one that reaches past the data.
bool readNode(const QByteArray &b, qsizetype at, Node &n)
{
    // A block that claims more room than the data has is damaged.
    if (!readHeader(b, at, n.header, n.value) || n.header.Len < 6 || at + n.header.Len > b.size())
        return false;
    n.end = at + n.header.Len;
    // Text values count ValueLen in UTF-16 words and binary ones in bytes, so a text with ValueLen
    // 4 takes 8 bytes.
    const qsizetype valueBytes =
        n.header.DataType == 1 ? qsizetype(n.header.ValueLen) * 2 : n.header.ValueLen;
    n.children = align4(n.value + valueBytes);
    // A value start past the node's end means a key that overruns Len.
    return n.value <= n.end;
}

// The child of `parent` named `key` (as the system's lookup matches it,
// without regard to case).
bool findChild(const QByteArray &b, const Node &parent, const QString &key, Node &found)
{
    // Siblings are visited in order, each at the 4-aligned end of the one before. The first
    // damaged child ends the search with false, so later siblings are never seen.
    qsizetype p = parent.children;
    while (p + 6 <= parent.end) {
        Node child;
        if (!readNode(b, p, child))
            return false;
        if (child.header.Key.compare(key, Qt::CaseInsensitive) == 0) {
            found = child;
            return true;
        }
        p = align4(p + child.header.Len);
    }
    return false;
}

// Takes four hex digits starting at `from`, or gives 0 when fewer than four remain or they do not
// parse: "040904B0" gives 0x0409 at 0 and 0x04B0 at 4.
int hexPart(const QString &key, int from)
{
    bool ok = false;
    const int v = key.mid(from, 4).toInt(&ok, 16);
    return ok && key.mid(from, 4).size() == 4 ? v : 0;
}

void put16(QByteArray &out, std::uint16_t v)
{
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>(v >> 8));
}

void put32(QByteArray &out, std::uint32_t v)
{
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

// UTF-16 little-endian with a trailing zero word, so "ab" takes 6 bytes.
QByteArray utf16z(const QString &text)
{
    QByteArray out;
    for (QChar c : text)
        put16(out, c.unicode());
    put16(out, 0);
    return out;
}

// Pads with zero bytes to a multiple of 4, measured from the start of `out`.
void pad4(QByteArray &out)
{
    while (out.size() % 4)
        out.append('\0');
}

} // namespace

QString VersionStringOfBlock(const QByteArray &Block, const QString &Key)
{
    // The first string table names the language and code page to look in.
    int language = 0, codePage = 0;
    // Only a root keyed exactly "VS_VERSION_INFO" whose first child is StringFileInfo supplies the
    // table name. Otherwise language and code page stay 0 and the table looked up is "00000000".
    TVerInfoHeader h;
    qsizetype p = 0;
    if (readHeader(Block, 0, h, p) && h.Key == QLatin1String("VS_VERSION_INFO")) {
        p = align4(p + h.ValueLen);
        TVerInfoHeader child;
        if (readHeader(Block, p, child, p)) {
            p += child.ValueLen;
            if (child.Key == QLatin1String("StringFileInfo")) {
                TVerInfoHeader table;
                if (readHeader(Block, p, table, p)) {
                    language = hexPart(table.Key, 0);
                    codePage = hexPart(table.Key, 4);
                }
            }
        }
    }
    // Eight upper-case hex digits, language first: 0x0409 and 0x04B0 give "040904B0".
    const QString tableName = QStringLiteral("%1%2")
                                  .arg(language, 4, 16, QLatin1Char('0'))
                                  .arg(codePage, 4, 16, QLatin1Char('0'))
                                  .toUpper();

    // "\\StringFileInfo\\" + table + "\\" + Key, empty components skipped.
    const QStringList path =
        (QStringLiteral("\\\\StringFileInfo\\\\") + tableName + QStringLiteral("\\") + Key)
            .split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    // The split yields StringFileInfo, then the table, then Key, which is itself split further at
    // any backslash, so "FileVersion" gives three components. The lookup starts again from the
    // root node and matches each component without regard to case.
    Node node;
    if (!readNode(Block, 0, node))
        return {};
    for (const QString &component : path) {
        Node child;
        if (!findChild(Block, node, component, child))
            return {};
        node = child;
    }
    // A binary leaf yields no text. A text value stops at its first zero word or at the node's
    // end.
    if (node.header.DataType != 1)
        return {};
    QString value;
    for (qsizetype q = node.value; q + 2 <= node.end; q += 2) {
        const std::uint16_t c = word(Block, q);
        if (c == 0)
            break;
        value += QChar(c);
    }
    return value;
}

QByteArray VersionBlockOfExecutable(const QByteArray &Executable)
{
    // Only 64-bit little-endian ELF data is examined. Anything else, or a header whose section
    // entries are not Elf64_Shdr-sized, gives an empty result.
    const QByteArray &b = Executable;
    if (b.size() < qsizetype(sizeof(Elf64_Ehdr)) ||
        std::memcmp(b.constData(), ELFMAG, SELFMAG) != 0 || b[EI_CLASS] != ELFCLASS64 ||
        b[EI_DATA] != ELFDATA2LSB)
        return {};
    Elf64_Ehdr eh;
    std::memcpy(&eh, b.constData(), sizeof eh);
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum)
        return {};
    // Copies section header i, refusing one that lies beyond the data; the memcpy avoids unaligned
    // access into the byte array.
    const auto section = [&](std::size_t i, Elf64_Shdr &sh) {
        const std::uint64_t at = eh.e_shoff + i * sizeof(Elf64_Shdr);
        if (eh.e_shoff > std::uint64_t(b.size()) || at + sizeof sh > std::uint64_t(b.size()))
            return false;
        std::memcpy(&sh, b.constData() + at, sizeof sh);
        return true;
    };
    // The section name table must lie wholly inside the data, because each name is read from it
    // directly.
    Elf64_Shdr names;
    if (!section(eh.e_shstrndx, names) || names.sh_offset > std::uint64_t(b.size()) ||
        names.sh_size > std::uint64_t(b.size()) - names.sh_offset)
        return {};
    for (std::size_t i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh;
        if (!section(i, sh) || sh.sh_name >= names.sh_size)
            continue;
        const char *name = b.constData() + names.sh_offset + sh.sh_name;
        const std::size_t room = names.sh_size - sh.sh_name;
        // A name with no terminator before the table's end is skipped, so strcmp never reads past
        // the table. The first section named VersionSectionName decides the result.
        if (strnlen(name, room) == room || std::strcmp(name, VersionSectionName) != 0)
            continue;
        // A NOBITS section has no bytes in the file, and one reaching past the data cannot be cut
        // out. Either case gives an empty block instead of trying later sections.
        if (sh.sh_type == SHT_NOBITS || sh.sh_offset > std::uint64_t(b.size()) ||
            sh.sh_size > std::uint64_t(b.size()) - sh.sh_offset)
            return {};
        return b.mid(qsizetype(sh.sh_offset), qsizetype(sh.sh_size));
    }
    return {};
}

QString GetVersionString(const QString &FileName, const QString &Key)
{
    QFile file(FileName);
    // An empty or unopenable file gives an empty string, as does a failed mapping.
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return {};
    // Mapped, not read: the executable can be large.
    uchar *mapped = file.map(0, file.size());
    if (!mapped)
        return {};
    const QByteArray view =
        QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), file.size());
    const QByteArray block = VersionBlockOfExecutable(view);
    // The value is computed while the mapping is live, and the file is unmapped only afterwards.
    QString value = block.isEmpty() ? QString() : VersionStringOfBlock(block, Key);
    file.unmap(mapped);
    return value;
}

namespace lv {

// Writes the header, key, padding and value, then each child after padding to 4. Every node starts
// 4-aligned within its parent, so pad4 on the node's own bytes also aligns it within the whole
// block.
QByteArray writeVersionNode(const VersionNode &node)
{
    QByteArray out;
    put16(out, 0); // the length, set at the end
    put16(out, node.valueLength);
    put16(out, node.type);
    out += utf16z(node.key);
    pad4(out);
    out += node.value;
    for (const VersionNode &child : node.children) {
        pad4(out);
        out += writeVersionNode(child);
    }
    // Len covers the header, key, value and children, but no padding after the last child, which
    // matches align4(p + Len) on reading. Above 65535 bytes the length wraps.
    const auto length = static_cast<std::uint16_t>(out.size());
    out[0] = static_cast<char>(length & 0xFF);
    out[1] = static_cast<char>(length >> 8);
    return out;
}

QByteArray makeVersionBlock(const QString &fileVersion, const QString &table,
                            const QList<QPair<QString, QString>> &strings)
{
    // Up to four dotted parts are used. Missing or non-numeric parts become 0, and parts above
    // 65535 are cut to 16 bits.
    std::uint16_t parts[4] = {0, 0, 0, 0};
    const QStringList numbers = fileVersion.split(QLatin1Char('.'));
    for (int i = 0; i < 4 && i < numbers.size(); ++i)
        parts[i] = static_cast<std::uint16_t>(numbers.at(i).toUInt());
    QByteArray fixed;
    put32(fixed, 0xFEEF04BD);                 // signature
    put32(fixed, 0x00010000);                 // structure version
    for (int twice = 0; twice < 2; ++twice) { // file, then product version
        put32(fixed, (std::uint32_t(parts[0]) << 16) | parts[1]);
        put32(fixed, (std::uint32_t(parts[2]) << 16) | parts[3]);
    }
    put32(fixed, 0x3F); // flags mask
    put32(fixed, 0);    // flags
    put32(fixed, 0);    // operating system: unknown
    put32(fixed, 1);    // an application
    put32(fixed, 0);    // subtype
    put32(fixed, 0);    // date
    put32(fixed, 0);

    // Each string value is stored with its zero word and counted in words including it, so "1.0"
    // takes 8 bytes and a valueLength of 4.
    VersionNode tableNode{table, 1, {}, 0, {}};
    for (const auto &[key, value] : strings) {
        const QByteArray text = utf16z(value);
        tableNode.children.append(
            VersionNode{key, 1, text, static_cast<std::uint16_t>(text.size() / 2), {}});
    }
    QByteArray translation;
    // The translation holds the table's language and then its code page as two words, so it agrees
    // with the table key.
    put16(translation, static_cast<std::uint16_t>(table.left(4).toUInt(nullptr, 16)));
    put16(translation, static_cast<std::uint16_t>(table.mid(4, 4).toUInt(nullptr, 16)));
    // The fixed information is thirteen dwords, 52 bytes, stored as the root's binary value.
    const VersionNode root{
        QStringLiteral("VS_VERSION_INFO"),
        0,
        fixed,
        static_cast<std::uint16_t>(fixed.size()),
        {VersionNode{QStringLiteral("StringFileInfo"), 1, {}, 0, {tableNode}},
         VersionNode{QStringLiteral("VarFileInfo"),
                     1,
                     {},
                     0,
                     {VersionNode{QStringLiteral("Translation"), 0, translation, 4, {}}}}}};
    return writeVersionNode(root);
}

} // namespace lv
