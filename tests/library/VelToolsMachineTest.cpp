// Identifier quoting, the reserved-word file, process-wide values and the
// Oracle, BDE and file helpers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "VelTools.h"
#include "impDMun.h"
#include "os/OsNames.h"
#include "os/Registry.h"

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("LUMIVANE_CONFIG_DIR", m_dir.filePath("config").toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("LUMIVANE_CONFIG_DIR");
        lv::initializeTools(m_dir.filePath("none"));
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ToolsTest, ReservedWordFileEncodingsAndLineEnds)
{
    QStringEncoder utf16(QStringConverter::Utf16LE);
    const struct {
        const char *name;
        QByteArray bytes;
        QStringList words;
    } cases[] = {
        {"crlf", "SELECT\r\nfrom\r\n\r\nOrder", {"SELECT", "from", "", "Order"}},
        {"lf with final break", "SELECT\nFROM\n", {"SELECT", "FROM"}},
        {"lines kept whole", " WHERE \nWHERE\n", {" WHERE ", "WHERE"}},
        {"utf-8 bom", "\xEF\xBB\xBFSTRASSE\r\nGRÖSSE", {"STRASSE", QString::fromUtf8("GRÖSSE")}},
        {"utf-16 bom",
         QByteArray("\xFF\xFE") + QByteArray(utf16(u"ÉTÉ\r\nLIMIT\r\n")),
         {QString::fromUtf8("ÉTÉ"), "LIMIT"}},
    };
    for (const auto &c : cases) {
        writeFile(path("sql_reserved_words.txt"), c.bytes);
        EXPECT_EQ(ReadReservedWordsFile(path("sql_reserved_words.txt")), c.words) << c.name;
    }
    EXPECT_TRUE(ReadReservedWordsFile(path("missing.txt")).isEmpty());
}

TEST_F(ToolsTest, QuotingRules)
{
    writeFile(path("sql_reserved_words.txt"), "SELECT\r\norders\r\n");
    lv::initializeTools(m_dir.path());
    const struct {
        const char *name, *general, *pg;
    } cases[] = {
        {"Order Details", "\"Order Details\"", "\"Order Details\""},
        {"dbo.Orders", "\"dbo.Orders\"", "\"dbo.Orders\""},
        {"my$table", "\"my$table\"", "my$table"},
        {"first-name", "\"first-name\"", "\"first-name\""},
        {"ORDERS", "\"ORDERS\"", "\"ORDERS\""},
        {"select", "\"select\"", "\"select\""},
        {"customers", "customers", "customers"},
        {"Orders", "\"Orders\"", "\"Orders\""},
        {"order details", "\"order details\"", "\"order details\""},
        {"straße", "straße", "straße"},
        {"Ärger", "Ärger", "\"Ärger\""},
        {"a\"b", "\"a\"\"b\"", "\"a\"\"b\""},
        {"\"x y\"", "\"\"\"x y\"\"\"", "\"\"\"x y\"\"\""},
        {"", "", ""},
        // Names that would run as SQL, or not parse, if listed bare.
        {"x;delete/**/from/**/victim--", "\"x;delete/**/from/**/victim--\"",
         "\"x;delete/**/from/**/victim--\""},
        {"x;y", "\"x;y\"", "\"x;y\""},
        {"a-b", "\"a-b\"", "\"a-b\""},
        {"2nd", "\"2nd\"", "\"2nd\""},
        {"we'ird", "\"we'ird\"", "\"we'ird\""},
        {"_tmp1", "_tmp1", "_tmp1"},
        // PostgreSQL's own reserved words, not the file's.
        {"user", "user", "\"user\""},
        {"public", "public", "public"},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(QuoteIdentifier(name), QString::fromUtf8(c.general)) << c.name;
        EXPECT_EQ(QuotePgIdentifier(name), QString::fromUtf8(c.pg)) << c.name;
    }

    // An empty line in the file makes the empty name a reserved word.
    writeFile(path("sql_reserved_words.txt"), "SELECT\n\nFROM\n");
    lv::initializeTools(m_dir.path());
    EXPECT_EQ(QuoteIdentifier(QString()), QStringLiteral("\"\""));

    lv::initializeTools(path("nowhere"));
    EXPECT_TRUE(ReservedWords.isEmpty());
    EXPECT_EQ(QuoteIdentifier(QStringLiteral("select")), QStringLiteral("select"));
}

TEST_F(ToolsTest, ShippedWordListIsReadFromTheProgramFolder)
{
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral(LUMIVANE_BIN_DIR "/sql_reserved_words.txt")));
    lv::initializeTools(QStringLiteral(LUMIVANE_BIN_DIR));
    for (const char *word : {"select", "Order", "LIMIT", "returning", "top"})
        EXPECT_TRUE(IsReservedWord(QString::fromLatin1(word))) << word;
    EXPECT_FALSE(IsReservedWord(QStringLiteral("customers")));

    // With the whole shipped list: hostile names are quoted on every stack,
    // and PostgreSQL's schema public stays bare.
    for (const QString name : {"x;delete/**/from/**/victim--", "a-b", "2nd", "x;y", "we'ird"}) {
        for (const TDataSourceType type : {dsOleDb, dsSqlServerCE, dsPostgreSQL, dsInterbase}) {
            const QString listed = QuoteListedNameFor(name, type, false);
            EXPECT_TRUE(listed.startsWith('"') && listed.endsWith('"'))
                << qPrintable(listed) << " kind " << int(type);
        }
        EXPECT_EQ(QuoteIdentifier(name), '"' + name + '"');
    }
    EXPECT_EQ(QuoteListedNameFor("public", dsPostgreSQL, false) + '.' +
                  QuoteListedNameFor("orders", dsPostgreSQL, false),
              "public.orders");
    for (const char *word : {"data", "key", "value"})
        EXPECT_EQ(QuotePgIdentifier(QString::fromLatin1(word)), QString::fromLatin1(word));
}

TEST_F(ToolsTest, StartValuesAndReset)
{
    lv::initializeTools(m_dir.path());
    const QString user = lv::os::userName();
    EXPECT_EQ(WindowsUserName, user.isEmpty() ? QStringLiteral("Unknown") : user);
    EXPECT_FALSE(WindowsComputerName.isEmpty());
    if (!lv::os::computerName().isEmpty()) {
        EXPECT_EQ(WindowsComputerName, lv::os::computerName());
    }
    EXPECT_EQ(GridFontSize, 8);
    EXPECT_EQ(UpperCaseTable[0], 0);
    EXPECT_EQ(UpperCaseTable['a'], 'A');
    EXPECT_EQ(UpperCaseTable[0xE9], 0xC9);
    EXPECT_EQ(UpperCaseTable[0xFF], 0x78); // ÿ upper-cases to U+0178
    for (const QString &month : LibraryFormatSettings.LongMonthNames)
        EXPECT_EQ(month, month.toUpper());

    EXPECT_EQ(NextBdeDatabaseName(), QStringLiteral("BDE1"));
    EXPECT_EQ(NextBdeDatabaseName(), QStringLiteral("BDE2"));
    EXPECT_EQ(NextBdeDatabaseName(), QStringLiteral("BDE3"));
    GridFontSize = 12;
    SqlServerInstances << QStringLiteral("db1");
    EditorSearch.SearchText = QStringLiteral("x");
    lv::initializeTools(m_dir.path());
    EXPECT_EQ(NextBdeDatabaseName(), QStringLiteral("BDE1"));
    EXPECT_EQ(GridFontSize, 8);
    EXPECT_TRUE(SqlServerInstances.isEmpty());
    EXPECT_TRUE(EditorSearch.SearchText.isEmpty());
    EXPECT_FALSE(RunBdeAdministrator().isEmpty());
}

TEST(ToolsText, SplitXmlAndBool)
{
    const struct {
        const char *text, *delimiter;
        QStringList parts;
    } splits[] = {
        {"", ",", {""}},
        {"a,,b", ",", {"a", "", "b"}},
        {"a,b,", ",", {"a", "b", ""}},
        {"abc", ",", {"abc"}},
        {"abc", "", {}},
        {"a::b", "::", {"a", "b"}},
    };
    for (const auto &s : splits)
        EXPECT_EQ(SplitToStringArray(QString::fromUtf8(s.text), QString::fromUtf8(s.delimiter)),
                  s.parts)
            << s.text;

    const struct {
        const char *text, *tag, *expected;
    } xml[] = {
        {"<QvxTableHeader><TableName>Orders</TableName></QvxTableHeader>", "tablename", "Orders"},
        {"<a>one</a><a>two</a>", "a", "one"},
        {"<a>no closing tag", "A", "no closing tag"},
        {"<a x=\"1\">v</a>", "a", ""},
        {"</a><a>v", "a", ""},
        {"nothing", "a", ""},
    };
    for (const auto &x : xml)
        EXPECT_EQ(XmlElementText(QString::fromUtf8(x.text), QString::fromUtf8(x.tag)),
                  QString::fromUtf8(x.expected))
            << x.text;

    EXPECT_EQ(BoolToText(true), QStringLiteral("True"));
    EXPECT_EQ(BoolToText(false), QStringLiteral("False"));
}

TEST(ToolsText, TnsNames)
{
    const char *entries = "# listener aliases\n"
                          "ORCL =\n"
                          "  (DESCRIPTION =\n"
                          "    (ADDRESS = (PROTOCOL = TCP)(HOST = db1)(PORT = 1521)) # inline\n"
                          "    (CONNECT_DATA = (SERVICE_NAME = orcl))\n"
                          "  )\n"
                          "\n"
                          "XE= (DESCRIPTION=(ADDRESS=(HOST=x)(PORT=1521))(CONNECT_DATA=(SID=XE)))\n"
                          "# trailing comment without a line end";
    QString lf = QString::fromLatin1(entries);
    QString crlf = lf;
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    EXPECT_EQ(ParseTnsNames(lf), QStringLiteral("ORCL=XE="));
    EXPECT_EQ(ParseTnsNames(crlf), QStringLiteral("ORCL=XE="));
    EXPECT_EQ(ParseTnsNames(QString()), QString());
}

TEST_F(ToolsTest, OracleHomeAndTnsFile)
{
    qunsetenv("TNS_ADMIN");
    qunsetenv("ORACLE_HOME");
    EXPECT_TRUE(OracleHomeDirectory().isEmpty());
    EXPECT_TRUE(TnsNamesAliases().isEmpty());

    const QString home = path("oracle");
    ASSERT_TRUE(QDir().mkpath(home + "/net80/admin"));
    writeFile(home + "/net80/admin/tnsnames.ora", "A=(x=(y=1))\r\nB=(z=2)\r\n");
    {
        auto reg = lv::os::registry();
        reg->setValue("Software/ORACLE/KEY_OraDb11g_home1/ORACLE_HOME", home);
    }
    EXPECT_EQ(OracleHomeDirectory(), home);
    EXPECT_EQ(TnsNamesAliases(), QStringLiteral("A=B="));

    {
        auto reg = lv::os::registry();
        reg->setValue("Software/ORACLE/ALL_HOMES/LAST_HOME", "7");
    }
    // LAST_HOME names a key that is missing: no home, whatever else is stored.
    EXPECT_TRUE(OracleHomeDirectory().isEmpty());
    {
        auto reg = lv::os::registry();
        reg->setValue("Software/ORACLE/HOME7/ORACLE_HOME", home + "7");
    }
    EXPECT_EQ(OracleHomeDirectory(), home + "7");

    lv::os::registry()->clear();
    qputenv("ORACLE_HOME", home.toUtf8());
    EXPECT_EQ(OracleHomeDirectory(), home);
    qputenv("TNS_ADMIN", path("tns").toUtf8());
    QDir().mkpath(path("tns"));
    writeFile(path("tns/tnsnames.ora"), "C=(a=b)\n");
    EXPECT_EQ(TnsNamesAliases(), QStringLiteral("C="));
    qunsetenv("TNS_ADMIN");
    qunsetenv("ORACLE_HOME");
}

TEST_F(ToolsTest, FileSizeAndTempNames)
{
    EXPECT_EQ(FileSizeOf(path("missing")), 0);
    EXPECT_EQ(FileSizeOf(m_dir.path()), 0);
    {
        QFile big(path("big.bin"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(5'000'000'123LL)); // sparse
    }
    EXPECT_EQ(FileSizeOf(path("big.bin")), 5'000'000'123LL);

    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", m_dir.path().toUtf8());
    const QString first = UniqueTempFileName("Tmp", ".xlsx", true);
    const QString second = UniqueTempFileName("Tmp", ".xlsx", true);
    const QString plain = UniqueTempFileName("Tmp", ".xlsx", false);
    const QString plainAgain = UniqueTempFileName("Tmp", ".xlsx", false);
    const QString folder = QFileInfo(first).absolutePath();
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("Tmp1.xlsx"));
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("Tmp2.xlsx"));
    EXPECT_EQ(QFileInfo(plain).fileName(), QStringLiteral("Tmp.xlsx"));
    EXPECT_EQ(QFileInfo(plainAgain).fileName(), QStringLiteral("Tmp3.xlsx"));
    EXPECT_TRUE(QFileInfo::exists(first)); // reserved by creation
    EXPECT_EQ(QFileInfo(folder).absolutePath(), m_dir.path());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A planted link in the shared folder is refused, not followed.
    QDir(folder).removeRecursively();
    QDir().mkpath(path("elsewhere"));
    ASSERT_TRUE(QFile::link(path("elsewhere"), folder));
    EXPECT_THROW(UniqueTempFileName("Tmp", ".xlsx", true), lv::ToolsError);
    EXPECT_TRUE(QDir(path("elsewhere")).isEmpty());
    qputenv("TMPDIR", oldTmp);
}

TEST_F(ToolsTest, FileInUseWhileAnotherProcessHoldsALock)
{
    const QString file = path("data.csv");
    writeFile(file, "a;b\n");
    EXPECT_FALSE(FileInUse(file));
    EXPECT_FALSE(FileInUse(path("missing.csv")));
    EXPECT_FALSE(FileInUse(m_dir.path()));

    // flock, as the flock tool and our own writers take it.
    QProcess holder;
    holder.start("flock", {"-x", file, "-c", "echo locked; read line"});
    ASSERT_TRUE(holder.waitForReadyRead(5000)) << "flock tool did not start";
    EXPECT_TRUE(FileInUse(file));
    holder.write("done\n");
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(5000));
    EXPECT_FALSE(FileInUse(file));

    // A POSIX record lock held by a child process.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const QByteArray native = QFile::encodeName(file);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(native.constData(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const char ok = (fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0) ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        char c;
        (void)!::read(release[0], &c, 1);
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    EXPECT_TRUE(FileInUse(file));
    (void)!::write(release[1], "x", 1);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(FileInUse(file));
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
}
