// The stored connection text, its secrets and the compressed blob form.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "VelTools.h"

namespace {

class OptionText : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_config.isValid());
        qputenv("LUMIVANE_CONFIG_DIR", m_config.path().toUtf8());
        qputenv("LUMIVANE_COMMON_DOCUMENTS_DIR", "/srv/docs");
    }
    void TearDown() override
    {
        qunsetenv("LUMIVANE_CONFIG_DIR");
        qunsetenv("LUMIVANE_COMMON_DOCUMENTS_DIR");
    }
    QTemporaryDir m_config;
};

QStringList items(const QString &text)
{
    EXPECT_TRUE(text.startsWith("OP="));
    return text.mid(3).split(QLatin1Char(','));
}

const lv::OptionItem &itemOf(const char *field)
{
    for (const lv::OptionItem &i : lv::OptionItems())
        if (qstrcmp(i.field->name, field) == 0)
            return i;
    throw std::logic_error(field);
}

// Pipes bytes through the bzip2 tool.
QByteArray bzip2Tool(const QStringList &args, const QByteArray &input)
{
    QProcess p;
    p.start("bzip2", args);
    EXPECT_TRUE(p.waitForStarted()) << "bzip2 tool missing";
    p.write(input);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished());
    return p.readAllStandardOutput();
}

// Every stored field at a distinct value, texts full of separators.
TReaderConnection everyFieldSet()
{
    TReaderConnection c;
    for (const lv::OptionItem &i : lv::OptionItems()) {
        const ConnectionFieldInfo &f = *i.field;
        QVariant v;
        switch (f.kind) {
        case ConnectionFieldKind::Text:
            v = QString::fromLatin1(f.name) + QStringLiteral(",a\\b\rc\nd\r\ne\tf") + QChar(0) +
                QString::fromUtf8("g\U0001F600h\\") + QString::number(i.item);
            break;
        case ConnectionFieldKind::Boolean:
            v = i.item % 2 == 1;
            break;
        case ConnectionFieldKind::Cardinal:
            v = uint(2'000'000'000u + uint(i.item));
            break;
        case ConnectionFieldKind::Enumeration:
            v = i.item % 2 + 1;
            break;
        default:
            v = i.item % 3 == 0 ? -i.item * 1000 : i.item * 1000;
        }
        SetConnectionFieldValue(c, f, v);
    }
    return c;
}

} // namespace

TEST_F(OptionText, NewSqlServerRecordText)
{
    TReaderConnection c;
    c.ConnectionType = dsSqlServer;
    EXPECT_EQ(ConnectionToOptionString(c),
              QStringLiteral(
                  "OP=6,0,,,,0,,,0,0,,,,,,0,,,,0,,0,0,,0,0,0,0,,,,0,0,,,,0,0,0,0,0,0,0,,0,,,0,0,,0,"
                  "0,0,0,0,0,,,,0,0,0,,,,,,,0,,,0,,0,0,0,0,0,0,,,,0,,0,0,0,0,,0,,,0,0,0,,0,0,,,0,,0"
                  ",,0,0,,0,,,0,0,0,0,0,"));
    ASSERT_EQ(lv::OptionItems().size(), 116u);
}

TEST_F(OptionText, Escaping)
{
    const struct {
        const char16_t *plain, *escaped;
    } both[] = {
        {u"", u""},
        {u"a,b", u"a\\cb"},
        {u"one\r\ntwo", u"one\\n\\ltwo"},
        {u"\\", u"\\\\"},
        {u"\a\b\x1b\t\f\v", u"\\a\\b\\e\\t\\f\\v"},
        {u"\x0100\x20AC'\"?", u"\x0100\x20AC'\"?"},
    };
    for (const auto &c : both) {
        EXPECT_EQ(EscapeText(QString::fromUtf16(c.plain)), QString::fromUtf16(c.escaped));
        EXPECT_EQ(UnescapeText(QString::fromUtf16(c.escaped)), QString::fromUtf16(c.plain));
    }
    EXPECT_EQ(EscapeText(QString(QChar(0))), QStringLiteral("\\0"));
    EXPECT_EQ(UnescapeText(QStringLiteral("\\0")), QString(QChar(0)));

    const struct {
        const char *in, *out;
    } readOnly[] = {
        {"\\x", ""}, {"a\\", "a"},           {"\\", "\\"},      {"\\\\n", "\\n"},
        {"\\N", ""}, {"\\'\\\"\\?", "'\"?"}, {"a\\qb\\", "ab"},
    };
    for (const auto &c : readOnly)
        EXPECT_EQ(UnescapeText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(OptionText, EveryFieldRoundTrips)
{
    const TReaderConnection original = everyFieldSet();
    const QString text = ConnectionToOptionString(original);
    EXPECT_EQ(items(text).size(), 116);
    EXPECT_FALSE(text.contains(QLatin1Char('\n')));
    TReaderConnection back;
    OptionStringToConnection(text, back);
    EXPECT_EQ(back, original);

    // A comma in a text and a CR LF statement, as stored.
    TReaderConnection c;
    c.SelectStatement = QStringLiteral("select 1,\r\n2");
    EXPECT_EQ(items(ConnectionToOptionString(c))[itemOf("SelectStatement").item - 1],
              QStringLiteral("select 1\\c\\n\\l2"));
}

TEST_F(OptionText, OlderTextsGetDefaults)
{
    TReaderConnection expected;
    expected.ConnectionType = dsODBC;
    expected.ReadAllTables = expected.ReadAllData = expected.CountRecords = true;
    expected.UseJSONNulls = expected.ReadFileContent = true;
    expected.JSONNull = QStringLiteral("null");
    expected.RejectedFile = QStringLiteral("\"/srv/docs/Tevra/Brindlemark/Logs/Rejected.tab\"");
    TReaderConnection read;
    OptionStringToConnection(QStringLiteral("OP=2"), read);
    EXPECT_EQ(read, expected);

    // Fields the text does not reach keep what the record had, unless they
    // have a default; 30 items leave LineTerminator alone.
    const QStringList all = items(ConnectionToOptionString(everyFieldSet()));
    TReaderConnection partial;
    partial.LineTerminator = QStringLiteral("kept");
    partial.SSHPort = 2222;
    partial.AnsiDriver = true;
    OptionStringToConnection(QStringLiteral("OP=") + all.mid(0, 30).join(','), partial);
    EXPECT_EQ(partial.RQuote, everyFieldSet().RQuote);
    EXPECT_EQ(partial.LineTerminator, QStringLiteral("kept"));
    EXPECT_EQ(partial.SSHPort, 2222);
    EXPECT_FALSE(partial.AnsiDriver);
    EXPECT_TRUE(partial.ReadAllData);

    QStringList withEmptyTerminator = all.mid(0, 31);
    withEmptyTerminator[30].clear();
    OptionStringToConnection(QStringLiteral("OP=") + withEmptyTerminator.join(','), partial);
    EXPECT_EQ(partial.LineTerminator, QStringLiteral("{CR}+{LF}"));

    // Items past the last are ignored; a text without "OP=" is read too.
    TReaderConnection longer;
    OptionStringToConnection(all.join(',') + QStringLiteral(",extra,items"), longer);
    EXPECT_EQ(longer, everyFieldSet());
    TReaderConnection empty;
    OptionStringToConnection(QString(), empty);
    EXPECT_EQ(empty.ConnectionType, dsNone);
    EXPECT_TRUE(empty.ReadAllData);
}

TEST_F(OptionText, ItemConversions)
{
    auto textWith = [](std::initializer_list<std::pair<const char *, QString>> values) {
        QStringList parts = items(ConnectionToOptionString(TReaderConnection{}));
        for (const auto &[field, value] : values)
            parts[itemOf(field).item - 1] = value;
        return QStringLiteral("OP=") + parts.join(',');
    };
    TReaderConnection c;
    OptionStringToConnection(textWith({{"ConnectionType", "zz"},
                                       {"Blocks", "2147483648"},
                                       {"UseUnicode", "1"},
                                       {"KeepAlive", "1"},
                                       {"Delimited", "tRUE"},
                                       {"IsTable", "-7"},
                                       {"Port", "-5"}}),
                             c);
    EXPECT_EQ(c.ConnectionType, dsNone);
    EXPECT_EQ(c.Blocks, 0u);
    EXPECT_FALSE(c.UseUnicode);
    EXPECT_TRUE(c.KeepAlive);
    EXPECT_TRUE(c.Delimited);
    EXPECT_TRUE(c.IsTable);
    EXPECT_EQ(c.Port, -5);

    TReaderConnection big;
    big.HeaderLines = 2147483648u;
    const QString bigText = ConnectionToOptionString(big);
    EXPECT_EQ(items(bigText)[8], QStringLiteral("2147483648"));
    TReaderConnection into;
    try {
        OptionStringToConnection(bigText, into);
        ADD_FAILURE() << "no error";
    } catch (const lv::ConvertError &e) {
        EXPECT_STREQ(e.what(), "'2147483648' is not a valid integer value");
    }

    const struct {
        const char *field;
        const char *value;
        const char *message;
    } errors[] = {
        {"HeaderLines", "abc", "'abc' is not a valid integer value"},
        {"SSHPort", "", "'' is not a valid integer value"},
        {"UseTablesMask", "", "'' is not a valid boolean value"},
        {"ReduceMemory", "yes", "'yes' is not a valid boolean value"},
    };
    for (const auto &e : errors) {
        TReaderConnection r;
        r.SSHUserName = QStringLiteral("untouched");
        const QString text =
            textWith({{"ConnectionType", "9"}, {"Directory", "d"}, {e.field, e.value}});
        try {
            OptionStringToConnection(text, r);
            ADD_FAILURE() << e.field << ": no error";
        } catch (const lv::ConvertError &err) {
            EXPECT_STREQ(err.what(), e.message);
        }
        EXPECT_EQ(r.ConnectionType, dsMySql) << "items before the error are kept";
        if (itemOf(e.field).item > itemOf("Directory").item) {
            EXPECT_EQ(r.Directory, QStringLiteral("d"));
        }
        EXPECT_EQ(r.SSHUserName, QStringLiteral("untouched")) << "items after it are not read";
    }
}

TEST_F(OptionText, SecretsAreEncryptedAtRest)
{
    TReaderConnection c;
    c.UserName = QStringLiteral("scott");
    c.Password = QStringLiteral("tiger,pw");
    c.Client_Secret = QStringLiteral("client-secret-1");
    c.Security_Token = QStringLiteral("token-2");
    c.ProxyPassword = QStringLiteral("proxy-3");
    c.SSHPassword = QStringLiteral("ssh-4");
    const QString text = ConnectionToOptionString(c);
    for (const char *secret : {"tiger", "client-secret-1", "token-2", "proxy-3", "ssh-4"})
        EXPECT_FALSE(text.contains(QLatin1StringView(secret))) << secret;
    EXPECT_TRUE(text.contains(QStringLiteral("scott")));
    const QStringList parts = items(text);
    EXPECT_EQ(parts.size(), 116);
    EXPECT_TRUE(parts[itemOf("Password").item - 1].startsWith(lv::SecretMarker));

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(lv::secretKeyPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    TReaderConnection back;
    OptionStringToConnection(text, back);
    EXPECT_EQ(back.Password, c.Password);
    EXPECT_EQ(back.SSHPassword, c.SSHPassword);
    EXPECT_EQ(back.Security_Token, c.Security_Token);
    // Same text twice encrypts differently (fresh nonce).
    EXPECT_NE(ConnectionToOptionString(c), text);

    // An older plain value still reads, and is encrypted on the next save.
    QStringList plain = parts;
    plain[itemOf("Password").item - 1] = QStringLiteral("old\\cplain");
    TReaderConnection old;
    OptionStringToConnection(QStringLiteral("OP=") + plain.join(','), old);
    EXPECT_EQ(old.Password, QStringLiteral("old,plain"));
    EXPECT_FALSE(ConnectionToOptionString(old).contains(QStringLiteral("plain")));

    // A value moved into another secret's place, tampered with, or read
    // without the key does not decrypt.
    bool failed = false;
    const QString stored = UnescapeText(parts[itemOf("Password").item - 1]);
    EXPECT_EQ(lv::decryptSecret(stored, u"SSHPassword", &failed), QString());
    EXPECT_TRUE(failed);
    QString tampered = stored;
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_EQ(lv::decryptSecret(tampered, u"Password", &failed), QString());
    EXPECT_TRUE(failed);
    ASSERT_TRUE(QFile::remove(lv::secretKeyPath()));
    EXPECT_EQ(lv::decryptSecret(stored, u"Password", &failed), QString());
    EXPECT_TRUE(failed);
    // The rest of the connection survives a lost key; the caller learns
    // which secrets to ask for again.
    TReaderConnection keyless;
    QStringList undecrypted;
    OptionStringToConnection(text, keyless, &undecrypted);
    EXPECT_EQ(keyless.UserName, QStringLiteral("scott"));
    EXPECT_TRUE(keyless.Password.isEmpty());
    EXPECT_EQ(undecrypted, QStringList({"Password", "Client_Secret", "Security_Token",
                                        "ProxyPassword", "SSHPassword"}));
    // A plain value that merely starts like the marker stays as written.
    EXPECT_EQ(lv::decryptSecret(QStringLiteral("{lv-aes1}not base64!"), u"Password", &failed),
              QStringLiteral("{lv-aes1}not base64!"));
    EXPECT_FALSE(failed);
}

TEST_F(OptionText, PasswordsInsideConnectionStringsAreEncryptedAtRest)
{
    struct Case {
        const char *field;
        QString text;
        const char *secret;
    };
    const Case cases[] = {
        {"Server",
         QStringLiteral("Provider=SQLOLEDB.1;Password=oledb-pw1;User ID=sa;Data Source=db1"),
         "oledb-pw1"},
        {"Server",
         QStringLiteral("Provider=Microsoft.ACE.OLEDB.12.0;Jet OLEDB:Database Password = ace-pw2"),
         "ace-pw2"},
        {"Server", QStringLiteral("DRIVER={PostgreSQL Unicode};SERVER=h;UID=u;PWD={odbc;pw3}"),
         "odbc;pw3"},
        {"AdditionalParameters", QStringLiteral("authSource=admin&password=mongo-pw4"),
         "mongo-pw4"},
        {"BDEParameters", QStringLiteral("USER NAME=u\r\nPASSWORD=bde-pw5"), "bde-pw5"},
        // A whole address with the login in its user part.
        {"AdditionalParameters", QStringLiteral("mongodb://ann:uri-pw6@db1:27017/?authSource=x"),
         "uri-pw6"},
        {"Server", QStringLiteral("jdbc:mysql://ann:uri-pw7@db1/shop"), "uri-pw7"},
    };
    for (const Case &c : cases) {
        TReaderConnection record;
        record.Description = QStringLiteral("kept plain");
        SetConnectionFieldValue(record, *itemOf(c.field).field, c.text);
        const QString stored = ConnectionToOptionString(record);
        EXPECT_FALSE(stored.contains(QLatin1StringView(c.secret))) << c.secret;
        EXPECT_TRUE(items(stored)[itemOf(c.field).item - 1].startsWith(lv::SecretMarker))
            << c.secret;
        EXPECT_TRUE(stored.contains(QStringLiteral("kept plain")));
        // The user sees the text as typed.
        TReaderConnection back;
        OptionStringToConnection(stored, back);
        EXPECT_EQ(ConnectionFieldValue(back, *itemOf(c.field).field).toString(), c.text);

        // An older record holding the string in the clear still reads.
        QStringList old = items(ConnectionToOptionString(TReaderConnection{}));
        old[itemOf(c.field).item - 1] = EscapeText(c.text);
        TReaderConnection older;
        OptionStringToConnection(QStringLiteral("OP=") + old.join(','), older);
        EXPECT_EQ(ConnectionFieldValue(older, *itemOf(c.field).field).toString(), c.text);
    }
    // A string without a password item stays readable in the repository.
    TReaderConnection plain;
    plain.Server = QStringLiteral("DRIVER={SQLite3};Database=/tmp/a.db");
    EXPECT_TRUE(ConnectionToOptionString(plain).contains(QStringLiteral("SQLite3")));
    // So does an address with a port but no login.
    plain.AdditionalParameters = QStringLiteral("mongodb://db1:27017,db2:27017/?replicaSet=rs0");
    EXPECT_TRUE(ConnectionToOptionString(plain).contains(QStringLiteral("db2:27017")));
}

TEST_F(OptionText, BlobText)
{
    const QByteArray empty = lv::encodeBlobText(QString());
    EXPECT_EQ(empty, bzip2Tool({"-5", "-c"}, QByteArrayLiteral("\xEF\xBB\xBF")));
    EXPECT_EQ(lv::decodeBlobText(empty), QString());
    EXPECT_EQ(lv::decodeBlobText(QByteArray()), QString());

    const QString text = QString::fromUtf8("OP=2,Ärger \U0001F600,\\c\r\n") + QString(5000, 'x');
    EXPECT_EQ(lv::decodeBlobText(lv::encodeBlobText(text)), text);
    EXPECT_EQ(
        lv::decodeBlobText(bzip2Tool({"-c"}, QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8())),
        text);
    EXPECT_EQ(lv::decodeBlobText(bzip2Tool({"-c"}, "no mark")), QStringLiteral("no mark"));
    EXPECT_EQ(lv::decodeBlobText("OP=2"), QStringLiteral("OP=2"));
    // Text that only starts like a bzip2 header is damaged data, not a
    // connection of kind 0.
    const QByteArray good = lv::encodeBlobText(text);
    QByteArray badMagic = good;
    badMagic[5] = char(badMagic[5] ^ 0x55);
    QByteArray corrupt = good;
    corrupt[corrupt.size() / 2] = char(corrupt[corrupt.size() / 2] ^ 0x55);
    for (const QByteArray &bad : {QByteArray("BZh9 is how it starts"), QByteArray("BZh5"),
                                  good.left(7), badMagic, corrupt, good.left(good.size() - 8)}) {
        try {
            lv::decodeBlobText(bad);
            ADD_FAILURE() << "read as text: " << bad.left(12).toHex().constData();
        } catch (const lv::ToolsError &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("The stored text is damaged: "));
        }
    }

    // A few KiB that would grow without bound (streams of zeros one after
    // another) are refused before memory runs out.
    const QByteArray zeros = bzip2Tool({"-9", "-c"}, QByteArray(4 * 1024 * 1024, '\0'));
    QByteArray bomb;
    while (bomb.size() < 64 * 1024)
        bomb += zeros;
    EXPECT_THROW(lv::decodeBlobText(bomb), lv::ToolsError);
    // A real text past the cap is told as too large, not as damaged.
    const QByteArray large = bzip2Tool({"-5", "-c"}, QByteArrayLiteral("\xEF\xBB\xBF") +
                                                         QByteArray(8 * 1024 * 1024, 'a'));
    try {
        lv::decodeBlobText(large);
        ADD_FAILURE() << "a text past the cap was read";
    } catch (const lv::ToolsError &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  "The stored text is too large: it unpacks to more than 8 MiB, the most that is "
                  "read.");
    }

    TReaderConnection c;
    c.Password = QStringLiteral("hunter2-secret");
    const QByteArray stored = lv::encodeBlobText(ConnectionToOptionString(c));
    const QByteArray unpacked = bzip2Tool({"-d", "-c"}, stored);
    EXPECT_TRUE(unpacked.startsWith("\xEF\xBB\xBFOP=0,"));
    EXPECT_FALSE(unpacked.contains("hunter2"));
}

TEST(RepositoryImages, CodesToImages)
{
    const struct {
        int code, image;
    } cases[] = {{904, 247},        {421, 263},        {0, 3},
                 {341, 3},          {323, 173},        {431, 68},
                 {441, 54},         {711, 64},         {918, 260},
                 {100, 136},        {-1, lv::NoImage}, {393, lv::NoImage},
                 {919, lv::NoImage}};
    for (const auto &c : cases)
        EXPECT_EQ(lv::objectTypeImageIndex(c.code), c.image) << c.code;
}
