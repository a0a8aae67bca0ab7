// Path macros and the two connection-string forms.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "VelTools.h"

namespace {

// Each test here gets a fresh temporary directory as its config dir and "/srv/docs/" as the common
// documents dir, so every expansion has a known result. TearDown unsets both variables, so later
// tests do not inherit them.
class ConnectionStrings : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QTemporaryDir creation can fail; asserting here stops the test before an invalid path is
        // exported as the config dir.
        ASSERT_TRUE(m_config.isValid());
        qputenv("LUMIVANE_CONFIG_DIR", m_config.path().toUtf8());
        // The value ends in a slash, and the expectations below show it is dropped when expanded:
        // "<CommonDocumentsDir>/data/a.mdb" gives "/srv/docs/data/a.mdb", not
        // "/srv/docs//data/a.mdb".
        qputenv("LUMIVANE_COMMON_DOCUMENTS_DIR", "/srv/docs/");
    }
    void TearDown() override
    {
        qunsetenv("LUMIVANE_CONFIG_DIR");
        qunsetenv("LUMIVANE_COMMON_DOCUMENTS_DIR");
    }
    QTemporaryDir m_config;
};

// Returns a default-constructed connection with only its type set, so each case starts from
// default field values and changes just the fields its lambda fills.
TReaderConnection record(TDataSourceType kind)
{
    TReaderConnection c;
    c.ConnectionType = kind;
    return c;
}

} // namespace

TEST_F(ConnectionStrings, MacroExpansion)
{
    // The rows show that the macro match is case-sensitive (the lower-case form is left as typed),
    // that each occurrence is replaced rather than only the first, and that an empty path stays
    // empty.
    const struct {
        const char *in, *out;
    } cases[] = {
        {"<CommonDocumentsDir>/data/a.mdb", "/srv/docs/data/a.mdb"},
        {"<commondocumentsdir>/a.mdb", "<commondocumentsdir>/a.mdb"},
        {"x<CommonDocumentsDir>y<CommonDocumentsDir>", "x/srv/docsy/srv/docs"},
        {"", ""},
    };
    // Streaming c.in after the check names the failing row in the gtest message.
    for (const auto &c : cases)
        EXPECT_EQ(ExpandCommonDocumentsDir(QString::fromUtf8(c.in)), QString::fromUtf8(c.out))
            << c.in;

    // One leading and one trailing quote are stripped independently, so an unbalanced quote on
    // either side is still removed. "\"\"a\"\"" loses only its outer pair and keeps "\"a\"", and a
    // lone quote becomes empty. The macro is expanded inside a quoted path too.
    const struct {
        const char *in, *out;
    } unquote[] = {
        {"\"<CommonDocumentsDir>/a b.mdb\"", "/srv/docs/a b.mdb"},
        {"\"/tmp/a.mdb", "/tmp/a.mdb"},
        {"/tmp/a.mdb\"", "/tmp/a.mdb"},
        {"\"", ""},
        {"\"\"a\"\"", "\"a\""},
    };
    for (const auto &c : unquote)
        EXPECT_EQ(UnquoteAndExpandPath(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST_F(ConnectionStrings, SpecialFolders)
{
    // Folder id 46 resolves to the documents dir set in SetUp, with its trailing slash removed.
    EXPECT_EQ(SpecialFolderPath(46), QStringLiteral("/srv/docs"));
    // The variable is set only for this check. Every trailing slash is trimmed, not just one:
    // "/var/lib/shared//" gives "/var/lib/shared".
    qputenv("LUMIVANE_COMMON_APPDATA_DIR", "/var/lib/shared//");
    EXPECT_EQ(SpecialFolderPath(35), QStringLiteral("/var/lib/shared"));
    qunsetenv("LUMIVANE_COMMON_APPDATA_DIR");
    // With the variable unset, id 35 falls back to some other path; only its missing trailing
    // slash is checked, since the fallback value itself is not fixed here.
    EXPECT_FALSE(SpecialFolderPath(35).endsWith(QLatin1Char('/')));
    // An id with no mapping yields an empty string.
    EXPECT_TRUE(SpecialFolderPath(5).isEmpty());
}

TEST_F(ConnectionStrings, ExpandConnectionMacrosTouchesOnlyPathFields)
{
    // These are the text fields that ExpandConnectionMacros rewrites. Any text field not named
    // here must come back exactly as it went in.
    const QStringList expanded = {"SourceFile",
                                  "Directory",
                                  "Server",
                                  "OdbcDsnName",
                                  "DataBase",
                                  "UserName",
                                  "Password",
                                  "SelectStatement",
                                  "ResponseFile",
                                  "FilesMask",
                                  "TablesMask",
                                  "ADMask",
                                  "Delimiter",
                                  "LineTerminator",
                                  "Quote",
                                  "Table",
                                  "Tables",
                                  "RejectedFile",
                                  "RDelimiter",
                                  "RQuote",
                                  "SQL_SEPARATOR",
                                  "SqlBefore",
                                  "SqlAfter",
                                  "XMLTableTag",
                                  "XMLRecordTag",
                                  "XMLTransformation",
                                  "SSLCACert",
                                  "SSLCert",
                                  "SSLKey",
                                  "SourceFileCreationDate",
                                  "Client_id",
                                  "Client_Secret",
                                  "Security_Token",
                                  "Environment",
                                  "Email",
                                  "SearchString",
                                  "TransformationName",
                                  "PackageName",
                                  "BDEDriver",
                                  "BDEParameters",
                                  "ProxyServer",
                                  "ProxyUserName",
                                  "ProxyPassword",
                                  "QueueName"};
    // Checks the list itself, so a dropped or duplicated name cannot quietly weaken the per-field
    // comparison below.
    ASSERT_EQ(expanded.size(), 44);

    TReaderConnection in;
    int textFields = 0;
    // Every text field in the table gets the same macro path. The count of 57 catches a change in
    // how many text fields the table has.
    for (const ConnectionFieldInfo &f : ConnectionFields())
        if (f.kind == ConnectionFieldKind::Text) {
            SetConnectionFieldValue(in, f, QStringLiteral("<CommonDocumentsDir>/x"));
            ++textFields;
        }
    EXPECT_EQ(textFields, 57);
    // The copy shows that ExpandConnectionMacros returns a new record and leaves its input
    // unchanged.
    const TReaderConnection before = in;
    const TReaderConnection out = ExpandConnectionMacros(in);
    EXPECT_EQ(in, before);
    for (const ConnectionFieldInfo &f : ConnectionFields()) {
        if (f.kind != ConnectionFieldKind::Text)
            continue;
        // A field expands only if it is named in the list. For example, SourceFile becomes
        // "/srv/docs/x", while a text field missing from the list keeps "<CommonDocumentsDir>/x".
        const bool shouldExpand = expanded.contains(QString::fromLatin1(f.name));
        EXPECT_EQ(ConnectionFieldValue(out, f).toString(),
                  shouldExpand ? QStringLiteral("/srv/docs/x")
                               : QStringLiteral("<CommonDocumentsDir>/x"))
            << f.name;
    }
}

TEST_F(ConnectionStrings, OdbcForms)
{
    struct Case {
        const char *name;
        TReaderConnection c;
        QString expected;
    };
    std::vector<Case> cases;
    // Builds a case from a connection type, a lambda that fills the fields that matter, and the
    // expected string. The generic lambda parameter lets each fill lambda take the record by
    // reference.
    auto add = [&](const char *name, TDataSourceType kind, auto fill, const char *expected) {
        TReaderConnection c = record(kind);
        fill(c);
        cases.push_back({name, c, QString::fromUtf8(expected)});
    };
    // For the default Access version, the surrounding quotes are stripped and the macro is
    // expanded inside DBQ. No braces are added because the path holds no ';'.
    add(
        "access 2003, quoted path with macro", dsAccess,
        [](auto &c) { c.SourceFile = "\"<CommonDocumentsDir>/db/a.mdb\""; },
        "DRIVER={Microsoft Access Driver (*.MDB)};DBQ=/srv/docs/db/a.mdb;");
    // Access2007 selects the other driver name. The path holds a ';', so it is braced and the
    // driver reads it as one value.
    add(
        "access 2007, path with ; and blank", dsAccess,
        [](auto &c) {
            c.AccessVersion = Access2007;
            c.SourceFile = "/data/my db;1.accdb";
        },
        "DRIVER={Microsoft Access Driver (*.mdb, *.accdb)};DBQ={/data/my db;1.accdb};");
    // For dsDbf the Directory field, expanded like the others, becomes SourceDB after the fixed
    // option items.
    add(
        "dbase", dsDbf, [](auto &c) { c.Directory = "<CommonDocumentsDir>/dbf"; },
        "Driver={Microsoft Visual FoxPro Driver};SourceType=DBF;Exclusive=No;Collate=Machine;"
        "NULL=NO;DELETED=NO;BACKGROUNDFETCH=NO;SourceDB=/srv/docs/dbf;");
    // The leading ';' follows an empty driver part. SqlServerPartsComeFromSettings shows a
    // configured driver part taking that place.
    add(
        "sql server with user", dsSqlServer,
        [](auto &c) {
            c.Server = "db1,1433";
            c.DataBase = "Sales";
            c.UserName = "sa";
            c.Password = "secret";
        },
        ";Server=db1,1433;Database=Sales;Uid=sa;Pwd=secret");
    // A password holding ';' is wrapped in braces, so the whole text stays the value of Pwd and no
    // separate Trusted_Connection item is formed.
    add(
        "sql server, password that would add an item", dsSqlServer,
        [](auto &c) {
            c.Server = "db1";
            c.DataBase = "Sales";
            c.UserName = "sa";
            c.Password = "x;Trusted_Connection=Yes";
        },
        ";Server=db1;Database=Sales;Uid=sa;Pwd={x;Trusted_Connection=Yes}");
    // Inside braces a '}' is doubled ("a}b" becomes "{a}}b}"). Leading or trailing blanks, or a
    // double quote, also make a value braced.
    add(
        "sql server, braces and quotes in values", dsSqlServer,
        [](auto &c) {
            c.Server = "db1";
            c.DataBase = "a}b";
            c.UserName = " sa ";
            c.Password = "p\"w";
        },
        ";Server=db1;Database={a}}b};Uid={ sa };Pwd={p\"w}");
    // With no user name, Trusted_Connection=Yes takes the place of the Uid and Pwd items.
    add(
        "sql server without user", dsSqlServer,
        [](auto &c) {
            c.Server = "db1";
            c.DataBase = "Sales";
        },
        ";Server=db1;Database=Sales;Trusted_Connection=Yes");
    // A user name made only of blanks counts as no user, so the trusted form is produced.
    add(
        "sql server, blank user and empty password", dsSqlServer,
        [](auto &c) {
            c.Server = "db1";
            c.DataBase = "Sales";
            c.UserName = "   ";
        },
        ";Server=db1;Database=Sales;Trusted_Connection=Yes");
    // Types without an ODBC form yield an empty string. This includes dsODBC itself, whose Server
    // is not turned into a driver string.
    add(
        "mysql has no odbc form", dsMySql, [](auto &c) { c.Server = "h"; }, "");
    add(
        "odbc has no odbc form", dsODBC, [](auto &c) { c.Server = "dsn"; }, "");

    for (const Case &c : cases)
        EXPECT_EQ(ConnectionToOdbcString(c.c), c.expected) << c.name;
}

TEST_F(ConnectionStrings, OleDbForms)
{
    struct Case {
        const char *name;
        TReaderConnection c;
        QString expected;
    };
    std::vector<Case> cases;
    auto add = [&](const char *name, TDataSourceType kind, auto fill, const char *expected) {
        TReaderConnection c = record(kind);
        fill(c);
        cases.push_back({name, c, QString::fromUtf8(expected)});
    };
    add(
        "oracle", dsOracle,
        [](auto &c) {
            c.Server = "XE";
            c.UserName = "scott";
            c.Password = "tiger";
        },
        "Provider=OraOLEDB.Oracle.1;Password=tiger;User ID=scott;Data Source=XE;"
        "Persist Security Info=True");
    // OLE DB quoting differs from the ODBC braces: the value is enclosed in double quotes and each
    // inner quote is doubled. As a result, "p\"w;Data Source=evil" stays one Password value.
    add(
        "oracle, password with quote and separator", dsOracle,
        [](auto &c) {
            c.Server = "XE";
            c.UserName = "scott";
            c.Password = "p\"w;Data Source=evil";
        },
        "Provider=OraOLEDB.Oracle.1;Password=\"p\"\"w;Data Source=evil\";User ID=scott;"
        "Data Source=XE;Persist Security Info=True");
    // As in the ODBC form, the leading ';' follows an empty provider part.
    add(
        "sql server with user", dsSqlServer,
        [](auto &c) {
            c.Server = "db1";
            c.DataBase = "Sales";
            c.UserName = "sa";
            c.Password = "pw";
        },
        ";Persist Security Info=True;Password=pw;User ID=sa;Initial Catalog=Sales;Data Source=db1");
    // With no user, Integrated Security=SSPI is added, and Password and User ID are still written,
    // both empty.
    add(
        "sql server without user", dsSqlServer,
        [](auto &c) {
            c.Server = "db1";
            c.DataBase = "Sales";
        },
        ";Persist Security Info=True;Integrated Security=SSPI;Password=;User ID=;"
        "Initial Catalog=Sales;Data Source=db1");
    // A Server holding a driver string is recognized even in lower case. It is wrapped into
    // Extended Properties rather than taken as a DSN name.
    add(
        "odbc driver string in lower case", dsODBC,
        [](auto &c) { c.Server = "driver={SQLite3};database=/tmp/x.db"; },
        "Provider=MSDASQL.1;Extended Properties=\"driver={SQLite3};database=/tmp/x.db\"");
    // A plain Server name is used as the DSN. Persist Security Info is added only when a user is
    // given, as the next case shows.
    add(
        "odbc dsn with user", dsODBC,
        [](auto &c) {
            c.Server = "MyDsn";
            c.UserName = "u";
            c.Password = "pw";
        },
        "Provider=MSDASQL.1;Password=pw;User ID=u;Data Source=MyDsn;Persist Security Info=True");
    add(
        "odbc dsn without user", dsODBC, [](auto &c) { c.Server = "MyDsn"; },
        "Provider=MSDASQL.1;Password=;User ID=;Data Source=MyDsn");
    // For dsOleDb, the Server field is the whole string, returned after macro expansion.
    add(
        "ole db string expanded", dsOleDb,
        [](auto &c) { c.Server = "Provider=X;Data Source=<CommonDocumentsDir>/a.db"; },
        "Provider=X;Data Source=/srv/docs/a.db");
    // MySQL has no ODBC form, so the wrapper holds an empty quoted string.
    add(
        "mysql wraps an empty odbc string", dsMySql, [](auto &c) { c.Server = "h"; },
        "Provider=MSDASQL.1;Extended Properties=\"\"");
    add(
        "access wraps its odbc string", dsAccess, [](auto &c) { c.SourceFile = "/d/a.mdb"; },
        "Provider=MSDASQL.1;Extended Properties=\"DRIVER={Microsoft Access Driver (*.MDB)};"
        "DBQ=/d/a.mdb;\"");
    // The quotes are escaped at two levels. The ODBC form braces the path as {/d/"q"}, and the OLE
    // DB wrapper then doubles each quote, giving {/d/""q""}.
    add(
        "quote inside the wrapped odbc string is doubled", dsDbf,
        [](auto &c) { c.Directory = "/d/\"q\""; },
        "Provider=MSDASQL.1;Extended Properties=\"Driver={Microsoft Visual FoxPro Driver};"
        "SourceType=DBF;Exclusive=No;Collate=Machine;NULL=NO;DELETED=NO;BACKGROUNDFETCH=NO;"
        "SourceDB={/d/\"\"q\"\"};\"");

    for (const Case &c : cases)
        EXPECT_EQ(ConnectionToOleDbString(c.c), c.expected) << c.name;
}

TEST_F(ConnectionStrings, SqlServerPartsComeFromSettings)
{
    TReaderConnection c = record(dsSqlServer);
    c.Server = "db1";
    c.DataBase = "Sales";
    // Both setters change what later ConnectionTo*String calls put before the first ';', in place
    // of the empty parts seen in the earlier cases.
    SetSqlServerDriverPart(QStringLiteral("DRIVER={FreeTDS}"));
    SetOleDbProviderPart(QStringLiteral("Provider=SQLOLEDB.1"));
    EXPECT_EQ(ConnectionToOdbcString(c),
              QStringLiteral("DRIVER={FreeTDS};Server=db1;Database=Sales;Trusted_Connection=Yes"));
    EXPECT_TRUE(ConnectionToOleDbString(c).startsWith(QStringLiteral(
        "Provider=SQLOLEDB.1;Persist Security Info=True;Integrated Security=SSPI;")));
}
