// Table lists of the import data module against the run's servers and real
// files: quoting and qualifying by stack, hidden system objects, the fixed
// lists and the update bracket.
#include <gtest/gtest.h>

#include "ServiceRecords.h"
#include "TestSupport.h"
#include "UniConnectionSetup.h"
#include "VelOdbc.h"
#include "VelTools.h"
#include "impDMun.h"
#include "sql/Identifiers.h"
#include "uni/DbError.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <dlfcn.h>
#include <unistd.h>

namespace {

QString sv(const char *name)
{
    return lv::test::serviceValue(name).value_or(QString());
}

// A name no other test or run uses on the shared servers.
QString unique(const QString &stem)
{
    // Joins the stem, the process id and a random number below 1000000 with underscores, e.g.
    // lv_tables_4242_517003. Callers that paste the result unquoted into SQL pass a stem that is a
    // plain identifier.
    return QStringLiteral("%1_%2_%3")
        .arg(stem)
        .arg(getpid())
        .arg(QRandomGenerator::global()->bounded(1000000));
}

class TablesList : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The cfg directory is created right after the variable is set and before initializeTools
        // runs, so the tools find an existing config directory.
        qputenv("LUMIVANE_CONFIG_DIR", QFile::encodeName(m_dir.filePath(QStringLiteral("cfg"))));
        QDir().mkpath(m_dir.filePath(QStringLiteral("cfg")));
        lv::initializeTools();
        // ReservedWords is global state. The old list is saved here and put back in TearDown, so
        // the four words below hold only for this fixture's tests.
        m_savedWords = ReservedWords;
        // With this short list, ORDER, SELECT, TABLE and USER are the words the quoting cases
        // expect quoted. For example, Select is quoted on dsOleDb and user is quoted on
        // dsPostgreSQL.
        ReservedWords = QStringList{QStringLiteral("ORDER"), QStringLiteral("SELECT"),
                                    QStringLiteral("TABLE"), QStringLiteral("USER")};
    }
    void TearDown() override { ReservedWords = m_savedWords; }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Lists through a counting list and checks the bracket closed once.
    QStringList list(const TReaderConnection &c, bool system = false, bool views = true,
                     bool hideSchema = false, QStringList start = {})
    {
        // The list starts with the given entries so that each test can tell a replaced list from
        // one that was kept or appended to.
        TStringList l(std::move(start));
        int changes = 0;
        // A change reported while the update count is nonzero means the listing notified from
        // inside its update bracket instead of once at the end.
        l.OnChange = [&] {
            EXPECT_EQ(l.updateCount(), 0) << "a change was reported inside the update bracket";
            ++changes;
        };
        // On a throw, the bracket must already be closed before the exception leaves; the
        // exception is then rethrown for the test to check.
        try {
            m_dm.GetTablesListR(c, l, system, views, hideSchema);
        } catch (...) {
            EXPECT_EQ(l.updateCount(), 0);
            throw;
        }
        EXPECT_EQ(l.updateCount(), 0);
        // At most one change is allowed: none when the list stays as it was, and one for the whole
        // refill.
        EXPECT_LE(changes, 1) << "the list reported each entry instead of once";
        // Every listing leaves the list's Delimiter at ';'.
        EXPECT_EQ(l.Delimiter, QLatin1Char(';'));
        return l.items();
    }

    QTemporaryDir m_dir;
    QStringList m_savedWords;
    TimpDM m_dm;
};

void run(TReaderConnection r, const QStringList &statements)
{
    // Opens a connection for the record and runs each statement in order. A failing statement
    // throws out of the loop, so the statements after it do not run.
    TUniConnection uc;
    ConfigureUniConnection(r, uc);
    for (const QString &s : statements)
        uc.execSQL(s);
    uc.close();
}

} // namespace

TEST_F(TablesList, QuotingByStack)
{
    struct Case {
        TDataSourceType type;
        bool brackets;
        QString name;
        QString expected;
    };
    // A name stays bare only when it is a plain identifier the kind would not fold and is not a
    // fixture reserved word. For example, public stays bare on dsPostgreSQL while order is quoted.
    // On dsOleDb, Select matches SELECT, so the comparison ignores case. A leading digit, as in
    // 2ND, forces quotes on dsInterbase, while ORDER_2$ stays bare.
    const Case cases[] = {
        // SQLite quotes every name, doubling a quote inside.
        {dsSqLite, false, "orders", "\"orders\""},
        {dsSqLite, false, "Order Details", "\"Order Details\""},
        {dsSqLite, false, "we\"ird", "\"we\"\"ird\""},
        {dsSqLite, false, "order", "\"order\""},
        // MySQL: back quotes always, also for blanks and reserved words.
        {dsMySql, false, "orders", "`orders`"},
        {dsMySql, false, "order", "`order`"},
        {dsMySql, false, "Order Details", "`Order Details`"},
        {dsMySql, false, "we`ird", "`we``ird`"},
        {dsMySql, false, "say\"hi", "`say\"hi`"},
        // Firebird: plain upper-case names stay bare; folding would break the rest.
        {dsInterbase, false, "ORDERS", "ORDERS"},
        {dsInterbase, false, "ORDER_2$", "ORDER_2$"},
        {dsInterbase, false, "MixedCase", "\"MixedCase\""},
        {dsInterbase, false, "2ND", "\"2ND\""},
        {dsInterbase, false, "ORDER", "\"ORDER\""},
        {dsInterbase, false, "WE\"IRD", "\"WE\"\"IRD\""},
        // OLE DB: double quotes, or brackets for Jet and ACE.
        {dsOleDb, false, "Orders", "Orders"},
        {dsOleDb, false, "Order Details", "\"Order Details\""},
        {dsOleDb, false, "Select", "\"Select\""},
        {dsOleDb, false, "we\"ird", "\"we\"\"ird\""},
        {dsOleDb, true, "Order Details", "[Order Details]"},
        {dsOleDb, true, "a]b c", "[a]]b c]"},
        {dsOleDb, true, "a]b", "[a]]b]"},
        {dsOleDb, true, "Orders", "Orders"},
        {dsSqlServerCE, false, "Orders", "Orders"},
        // Names that are no plain identifiers are quoted on every stack.
        {dsOleDb, false, "x;y", "\"x;y\""},
        {dsOleDb, false, "we'ird", "\"we'ird\""},
        {dsOleDb, false, "2nd", "\"2nd\""},
        {dsOleDb, true, "x;y", "[x;y]"},
        {dsInterbase, false, "X;DELETE FROM T--", "\"X;DELETE FROM T--\""},
        {dsPostgreSQL, false, "x;delete/**/from/**/victim--", "\"x;delete/**/from/**/victim--\""},
        {dsPostgreSQL, false, "a-b", "\"a-b\""},
        {dsPostgreSQL, false, "public", "public"},
        {dsPostgreSQL, false, "order", "\"order\""},
    };
    // The kind's number is printed on a mismatch because several kinds share the same names.
    for (const Case &c : cases)
        EXPECT_EQ(QuoteListedNameFor(c.name, c.type, c.brackets), c.expected)
            << c.name.toStdString() << " for kind " << int(c.type);
}

TEST(DriverNaming, QuotingByTheDriversQuoteAndFolding)
{
    using Folding = lv::sql::DriverNaming::Folding;
    struct Case {
        QString quote;
        Folding folding;
        QString name;
        QString expected;
    };
    // Under lower-case folding only upper-case letters force quotes, ASCII or not: Größe is quoted
    // while größe stays bare. Under upper-case folding, ÄRGER is quoted even though it is all
    // upper case, because letters beyond ASCII count too. Sensitive folding leaves Mixed bare, but
    // still quotes 2nd for its leading digit.
    const Case cases[] = {
        // Lower-case folding (PostgreSQL's driver): any upper-case letter needs quotes.
        {"\"", Folding::Lower, "orders", "orders"},
        {"\"", Folding::Lower, "Mixed", "\"Mixed\""},
        {"\"", Folding::Lower, "ORDERS", "\"ORDERS\""},
        {"\"", Folding::Lower, "Gr\u00f6\u00dfe", "\"Gr\u00f6\u00dfe\""},
        {"\"", Folding::Lower, "gr\u00f6\u00dfe", "gr\u00f6\u00dfe"},
        // Upper-case folding: lower-case letters and letters beyond ASCII.
        {"\"", Folding::Upper, "ORDERS", "ORDERS"},
        {"\"", Folding::Upper, "Orders", "\"Orders\""},
        {"\"", Folding::Upper, "\u00c4RGER", "\"\u00c4RGER\""},
        // The driver's own quote, doubled inside; none when it has none.
        {"`", Folding::Mixed, "lv details", "`lv details`"},
        {"`", Folding::Mixed, "we`ird", "`we``ird`"},
        {"`", Folding::Sensitive, "Mixed", "Mixed"},
        {"`", Folding::Sensitive, "2nd", "`2nd`"},
        {" ", Folding::Sensitive, "a b", "a b"},
        {"\"", Folding::Sensitive, "x;y", "\"x;y\""},
    };
    // A fresh DriverNaming for each case, so no quote or folding carries over from the previous
    // one.
    for (const Case &c : cases) {
        lv::sql::DriverNaming naming;
        naming.quote = c.quote;
        naming.folding = c.folding;
        EXPECT_EQ(lv::sql::quoteNameIfNeeded(c.name, naming), c.expected) << c.name.toStdString();
    }
    // Key words the driver or the word list names are quoted.
    lv::sql::DriverNaming naming;
    // A default DriverNaming plus a key-word predicate. The result shows that the default quote is
    // a double quote and that the predicate alone is enough to force quoting.
    EXPECT_EQ(
        lv::sql::quoteNameIfNeeded(u"select", naming, [](QStringView w) { return w == u"select"; }),
        QStringLiteral("\"select\""));
}

TEST_F(TablesList, SqliteNamesAreQuotedAndPreconditionsKeepTheList)
{
    const QString file = path(QStringLiteral("shop.sqlite"));
    TReaderConnection r;
    r.ConnectionType = dsSqLite;
    r.DataBase = file;
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)); // an empty file is an empty database
    }
    // Even an empty database replaces the list, so the old entry must be gone.
    EXPECT_EQ(list(r, false, true, false, {QStringLiteral("old")}), QStringList())
        << "an empty database clears the list";

    // AUTOINCREMENT makes SQLite keep its sqlite_sequence table, which is why that name appears in
    // the list below. The view and the odd names exercise quoting of every name.
    run(r, {QStringLiteral("CREATE TABLE orders (id INTEGER PRIMARY KEY AUTOINCREMENT)"),
            QStringLiteral("CREATE TABLE \"Order Details\" (id INTEGER)"),
            QStringLiteral("CREATE TABLE \"order\" (id INTEGER)"),
            QStringLiteral("CREATE TABLE \"we\"\"ird\" (id INTEGER)"),
            QStringLiteral("CREATE TABLE MixedCase (id INTEGER)"),
            QStringLiteral("CREATE VIEW big_orders AS SELECT * FROM orders"),
            QStringLiteral("INSERT INTO orders DEFAULT VALUES")});
    QStringList got = list(r, false, false, true, {QStringLiteral("old")});
    // Sorted because the order of the listing is not part of what is checked.
    got.sort();
    // Flags play no part for SQLite: views and the sequence table are listed.
    EXPECT_EQ(got, QStringList({"\"MixedCase\"", "\"Order Details\"", "\"big_orders\"", "\"order\"",
                                "\"orders\"", "\"sqlite_sequence\"", "\"we\"\"ird\""}));
    // Procedures are not asked of SQLite: the table list comes instead.
    r.TableType = ttStoredProcedure;
    // Only the size is compared, against the seven names listed above.
    EXPECT_EQ(list(r).size(), got.size());

    // No database named: the list stays as it is, nothing raised.
    TReaderConnection none = r;
    // With no database named, the listing returns before connecting, so the list keeps its entry
    // and nothing is raised.
    none.DataBase.clear();
    EXPECT_EQ(list(none, false, true, false, {QStringLiteral("kept")}),
              QStringList{QStringLiteral("kept")});
    // A missing file is reported, never created, and the list is kept.
    TReaderConnection missing = r;
    missing.DataBase = path(QStringLiteral("nothing.sqlite"));
    // The failed open must throw lv::DbError, create no file and leave m_dm.uc not connected, as
    // the next two lines check.
    EXPECT_THROW(list(missing, false, true, false, {QStringLiteral("kept")}), lv::DbError);
    EXPECT_FALSE(QFile::exists(missing.DataBase));
    EXPECT_FALSE(m_dm.uc.connected());
}

TEST_F(TablesList, PostgresNamesWithAndWithoutSchemas)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    // A fresh database for each run keeps its catalog empty at the start and away from other runs
    // on the shared server.
    const QString db = unique(QStringLiteral("lv_tables"));
    run(lv::test::postgresRecord(sv("PG_DATABASE")),
        {QStringLiteral("CREATE DATABASE %1").arg(db)});
    // Drop is declared only after the database exists, so its destructor removes it however the
    // test ends. Errors while dropping are swallowed because a destructor must not throw.
    struct Drop {
        QString db;
        ~Drop()
        {
            try {
                run(lv::test::postgresRecord(sv("PG_DATABASE")),
                    {QStringLiteral("DROP DATABASE %1").arg(db)});
            } catch (...) {
            }
        }
    } drop{db};
    const TReaderConnection r = lv::test::postgresRecord(db);
    // system is true here, yet the result is empty.
    EXPECT_EQ(list(r, true, true, false, {QStringLiteral("old")}), QStringList())
        << "no catalog tables in an empty database";

    // The schema name has a blank, and its table shows that the schema and table parts are quoted
    // separately, as "Sales Dept"."order".
    run(r, {QStringLiteral("CREATE SCHEMA \"Sales Dept\""),
            QStringLiteral("CREATE TABLE public.orders (id int)"),
            QStringLiteral("CREATE TABLE public.\"Order Details\" (id int)"),
            QStringLiteral("CREATE TABLE public.\"MixedCase\" (id int)"),
            QStringLiteral("CREATE TABLE public.\"we\"\"ird\" (id int)"),
            QStringLiteral("CREATE TABLE \"Sales Dept\".\"order\" (id int)"),
            QStringLiteral("CREATE VIEW public.v_orders AS SELECT * FROM public.orders"),
            QStringLiteral("CREATE FUNCTION public.add_one(i int) RETURNS int LANGUAGE sql AS "
                           "'SELECT i + 1'"),
            // Names that run as SQL, or do not parse, when listed bare.
            QStringLiteral("CREATE TABLE public.victim (id int)"),
            QStringLiteral("INSERT INTO public.victim VALUES (1)"),
            QStringLiteral("CREATE TABLE public.\"x;delete/**/from/**/victim--\" (id int)"),
            QStringLiteral("CREATE TABLE public.\"a-b\" (id int)"),
            QStringLiteral("CREATE TABLE public.\"2nd\" (id int)"),
            QStringLiteral("CREATE TABLE public.\"user\" (id int)")});
    QStringList got = list(r, true, true, false);
    got.sort();
    // public stays bare as a plain lower-case identifier. user is quoted as a fixture reserved
    // word, 2nd for its leading digit, and a-b for its dash.
    EXPECT_EQ(got,
              QStringList({"\"Sales Dept\".\"order\"", "public.\"2nd\"", "public.\"MixedCase\"",
                           "public.\"Order Details\"", "public.\"a-b\"", "public.\"user\"",
                           "public.\"we\"\"ird\"", "public.\"x;delete/**/from/**/victim--\"",
                           "public.orders", "public.v_orders", "public.victim"}));
    // Each listed name must read back exactly as written, which shows that the quoting matches
    // what the server parses.
    for (const QString &name : got)
        EXPECT_NO_THROW(run(r, {QStringLiteral("SELECT * FROM ") + name})) << name.toStdString();
    // The DO block raises unless victim still holds its one row, so none of the SELECTs above ran
    // any part of a listed name as a statement.
    EXPECT_NO_THROW(
        run(r, {QStringLiteral("DO $$ BEGIN IF (SELECT count(*) FROM public.victim) "
                               "<> 1 THEN RAISE EXCEPTION 'rows lost'; END IF; END $$")}));
    // hideSchema drops the schema part, so the table in Sales Dept appears as "order" alone. views
    // is false here and v_orders is still listed.
    got = list(r, false, false, true);
    got.sort();
    EXPECT_EQ(got,
              QStringList({"\"2nd\"", "\"MixedCase\"", "\"Order Details\"", "\"a-b\"", "\"order\"",
                           "\"user\"", "\"we\"\"ird\"", "\"x;delete/**/from/**/victim--\"",
                           "orders", "v_orders", "victim"}));
    TReaderConnection p = r;
    p.TableType = ttStoredProcedure;
    // Only add_one comes back, qualified by its schema; tables and views are left out.
    EXPECT_EQ(list(p), QStringList{QStringLiteral("public.add_one")});
    EXPECT_FALSE(m_dm.uc.connected());
}

TEST_F(TablesList, MariadbNamesTakeBackQuotes)
{
    LV_REQUIRE_SERVICE("MARIADB_PORT");
    const QString db = unique(QStringLiteral("lv_tables"));
    run(lv::test::mariadbRecord(sv("MARIADB_DATABASE")),
        {QStringLiteral("CREATE DATABASE %1").arg(db)});
    struct Drop {
        QString db;
        ~Drop()
        {
            try {
                run(lv::test::mariadbRecord(sv("MARIADB_DATABASE")),
                    {QStringLiteral("DROP DATABASE %1").arg(db)});
            } catch (...) {
            }
        }
    } drop{db};
    const TReaderConnection r = lv::test::mariadbRecord(db);
    // The new database lists nothing, and the old entry is replaced.
    EXPECT_EQ(list(r, true, true, false, {QStringLiteral("old")}), QStringList());

    // Back quotes inside a name are doubled, as in we``ird, the same rule QuoteListedNameFor
    // follows for dsMySql.
    run(r, {QStringLiteral("CREATE TABLE orders (id int)"),
            QStringLiteral("CREATE TABLE `Order Details` (id int)"),
            QStringLiteral("CREATE TABLE `order` (id int)"),
            QStringLiteral("CREATE TABLE `we``ird` (id int)"),
            QStringLiteral("CREATE TABLE MixedCase (id int)"),
            QStringLiteral("CREATE VIEW v_orders AS SELECT * FROM orders"),
            QStringLiteral("CREATE PROCEDURE touch_it() SELECT 1")});
    QStringList got = list(r);
    got.sort();
    // Every name is back-quoted, even the plain orders, and no database prefix appears.
    EXPECT_EQ(got, QStringList({"`MixedCase`", "`Order Details`", "`order`", "`orders`",
                                "`v_orders`", "`we``ird`"}));
    // Every listed name reads back as the table it names.
    for (const QString &name : got)
        EXPECT_NO_THROW(run(r, {QStringLiteral("SELECT * FROM ") + name})) << name.toStdString();
    TReaderConnection p = r;
    p.TableType = ttStoredProcedure;
    // The procedure is back-quoted like the tables and has no prefix.
    EXPECT_EQ(list(p), QStringList{QStringLiteral("`touch_it`")});
}

TEST_F(TablesList, FirebirdNamesTrimmedWithoutSystemTables)
{
    LV_REQUIRE_SERVICE("FIREBIRD_DSN");
    TReaderConnection r = lv::test::firebirdRecord();
    // Upper case, so the plain stem is a name Firebird stores as written and the list can show it
    // bare.
    const QString stem = unique(QStringLiteral("LVT")).toUpper();
    // Five names: the bare stem, one with a blank, one with lower-case letters, one with a quote,
    // and, always last, the view over the first table.
    const QStringList created{stem, stem + QStringLiteral(" Details"),
                              stem + QStringLiteral("Mixed").toLower() + QStringLiteral("Case"),
                              stem + QStringLiteral("\"Q"), stem + QStringLiteral("_V")};
    // Doubles each quote and wraps the name, e.g. ABC"Q becomes "ABC""Q".
    auto quoted = [](const QString &n) {
        QString inner = n;
        inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + inner + QLatin1Char('"');
    };
    QStringList ddl;
    // The loop stops one short of the end, so every name but the last becomes a table and the last
    // is made a view over the first.
    for (qsizetype i = 0; i + 1 < created.size(); ++i)
        ddl << QStringLiteral("CREATE TABLE %1 (ID INTEGER)").arg(quoted(created[i]));
    ddl << QStringLiteral("CREATE VIEW %1 AS SELECT * FROM %2")
               .arg(quoted(created.last()), quoted(created.first()));
    run(r, ddl);
    // Drops in reverse order, so the view at the last index goes before the table it reads from.
    struct Drop {
        TReaderConnection r;
        QStringList names;
        ~Drop()
        {
            for (qsizetype i = names.size() - 1; i >= 0; --i) {
                QString inner = names[i];
                inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
                try {
                    run(r, {QStringLiteral("DROP %1 \"%2\"")
                                .arg(i + 1 == names.size() ? QStringLiteral("VIEW")
                                                           : QStringLiteral("TABLE"),
                                     inner)});
                } catch (...) {
                }
            }
        }
    } drop{r, created};

    // system is true, so the check below shows that system tables stay out even when system
    // objects are asked for.
    const QStringList got = list(r, true, true, false);
    for (const QString &entry : got) {
        EXPECT_FALSE(entry.startsWith(QLatin1String("RDB$")) ||
                     entry.startsWith(QLatin1String("MON$")) ||
                     entry.startsWith(QLatin1String("SEC$")))
            << "system table listed: " << entry.toStdString();
        // Trailing blank padding of the stored names must be trimmed from every entry.
        EXPECT_FALSE(entry.endsWith(QLatin1Char(' '))) << "padding kept: " << entry.toStdString();
    }
    EXPECT_TRUE(got.contains(stem));                        // plain upper case stays bare
    EXPECT_TRUE(got.contains(stem + QStringLiteral("_V"))); // views are listed
    EXPECT_TRUE(got.contains(quoted(created[1])));          // a blank
    EXPECT_TRUE(got.contains(quoted(created[2])));          // mixed case
    EXPECT_TRUE(got.contains(quoted(created[3])));          // a quote, doubled
    // Each created name is used bare if it was listed bare and quoted otherwise, and must work in
    // a COUNT query.
    for (const QString &c : created) {
        const QString entry = got.contains(c) ? c : quoted(c);
        EXPECT_NO_THROW(run(r, {QStringLiteral("SELECT COUNT(*) FROM ") + entry}))
            << entry.toStdString();
    }
    // No database named: nothing is asked and the list stays.
    r.DataBase.clear();
    EXPECT_EQ(list(r, false, true, false, {QStringLiteral("kept")}),
              QStringList{QStringLiteral("kept")});
}

namespace {

// Loads the scripted ODBC driver library and looks up its two control functions. Either pointer
// stays null when loading or lookup fails; tests check only reset before use.
struct Scripted {
    void (*reset)() = nullptr;
    void (*set)(const char *, const char *) = nullptr;
    Scripted()
    {
        // RTLD_NOW resolves every symbol at load time, and RTLD_LOCAL keeps them out of the global
        // symbol table. The handle is never closed, so the pointers stay valid for the whole
        // process.
        if (void *m = dlopen(LV_SCRIPTED_ODBC_DRIVER, RTLD_NOW | RTLD_LOCAL)) {
            reset = reinterpret_cast<decltype(reset)>(dlsym(m, "scripted_odbc_reset"));
            set = reinterpret_cast<decltype(set)>(dlsym(m, "scripted_odbc_set"));
        }
    }
};

} // namespace

TEST_F(TablesList, OdbcRowsWithNullCatalogsAndSchemas)
{
    // static keeps the loaded library and its pointers for the rest of the process.
    static Scripted scripted;
    ASSERT_NE(scripted.reset, nullptr);
    // Registers the scripted library as a driver and a DSN lvtables that uses it, so the record's
    // Server can name the DSN.
    lv::test::writeOdbcSystemFile(QStringLiteral("odbcinst.ini"),
                                  QByteArray("[LumivaneScripted]\nDriver=") +
                                      LV_SCRIPTED_ODBC_DRIVER + "\n");
    lv::test::writeOdbcSystemFile(QStringLiteral("odbc.ini"),
                                  "[lvtables]\nDriver=LumivaneScripted\n");
    // reset clears any script left by an earlier test before new rows are set.
    scripted.reset();
    // Each row is tab-separated catalog, schema, name and type, with \N for null. The fourth row
    // is typed as a system table.
    scripted.set("rows.SQLTables", "\\N\t\\N\tOrders\tTABLE\n"
                                   "\\N\tdbo\tOrder Details\tTABLE\n"
                                   "shop\tdbo\twe\"ird\tVIEW\n"
                                   "shop\t\\N\tsysobjects\tSYSTEM TABLE\n");
    scripted.set("rows.SQLProcedures", "\\N\t\\N\tdo_it\n");
    TReaderConnection r;
    r.ConnectionType = dsODBC;
    r.Server = QStringLiteral("lvtables");

    struct Case {
        bool system;
        bool hideSchema;
        QStringList expected;
    };
    // Null catalog and schema parts are left out: Orders has both null, so it stays bare, while
    // Order Details has only dbo. The system flag adds sysobjects, and hideSchema drops both
    // prefixes.
    const Case cases[] = {
        {false, false, {"Orders", "dbo.\"Order Details\"", "shop.dbo.\"we\"\"ird\""}},
        {true, false, {"Orders", "dbo.\"Order Details\"", "shop.dbo.\"we\"\"ird\"", "sysobjects"}},
        {false, true, {"Orders", "\"Order Details\"", "\"we\"\"ird\""}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(list(r, c.system, true, c.hideSchema, {QStringLiteral("old")}), c.expected);
    r.AnsiDriver = true;
    // With AnsiDriver set, the hidden-schema result is the same.
    EXPECT_EQ(list(r, false, true, true), cases[2].expected);
    r.TableType = ttStoredProcedure;
    // Procedures come from their own scripted rows; do_it has a null catalog and schema, so it
    // stays bare.
    EXPECT_EQ(list(r), QStringList{QStringLiteral("do_it")});

    // The driver's error text is raised.
    r.TableType = ttTable;
    // Only the driver's message text is required to reach lv::DbError::text().
    scripted.set("fail.SQLTables", "42000 [Scripted] catalog unavailable");
    try {
        list(r);
        ADD_FAILURE() << "no error raised";
    } catch (const lv::DbError &e) {
        EXPECT_TRUE(e.text().contains(QLatin1String("catalog unavailable"))) << e.what();
    }
}

TEST_F(TablesList, SqlServerAndAccessThroughTheirDrivers)
{
    static Scripted scripted;
    ASSERT_NE(scripted.reset, nullptr);
    // Stands in for the Access driver too, under the name records ask for.
    lv::test::writeOdbcSystemFile(
        QStringLiteral("odbcinst.ini"),
        QByteArray("[LumivaneScripted]\nDriver=") + LV_SCRIPTED_ODBC_DRIVER +
            "\n[Microsoft Access Driver (*.MDB)]\nDriver=" + LV_SCRIPTED_ODBC_DRIVER + "\n");
    lv::test::writeOdbcSystemFile(QStringLiteral("odbc.ini"), QByteArray());
    // The driver part names the scripted driver, so dsSqlServer records below connect through it;
    // the part is cleared again after the procedure check.
    SetSqlServerDriverPart(QStringLiteral("DRIVER={LumivaneScripted}"));
    scripted.reset();
    // These rows are returned by a query and are already bracket-quoted three-part names. The
    // doubled ] inside Order]]s is kept exactly as given.
    scripted.set("rows.SQLExecDirect", "[shop].[dbo].[Orders]\n[shop].[dbo].[Order]]s]\n");
    scripted.set("rows.SQLProcedures", "shop\tdbo\tdo it\n");
    TReaderConnection r;
    r.ConnectionType = dsSqlServer;
    r.Server = QStringLiteral("db.example");
    r.DataBase = QStringLiteral("shop");
    r.UserName = QStringLiteral("sa");
    r.Password = QStringLiteral("pw");
    // Unlike the other kinds, this one appends: the old entry stays and the two names follow it.
    EXPECT_EQ(list(r, false, false, false, {QStringLiteral("old")}),
              QStringList({"old", "[shop].[dbo].[Orders]", "[shop].[dbo].[Order]]s]"}));
    r.TableType = ttStoredProcedure;
    // Procedures replace the list instead, printed as catalog.schema and the name in double quotes
    // because of its blank.
    EXPECT_EQ(list(r, false, false, false, {QStringLiteral("old")}),
              QStringList{QStringLiteral("shop.dbo.\"do it\"")});
    SetSqlServerDriverPart(QString());

    // Access lists tables whatever TableType and AnsiDriver ask, replacing the list.
    scripted.set("rows.SQLTables", "C:\\db\\shop\t\\N\tOrder Details\tTABLE\n"
                                   "C:\\db\\shop\t\\N\tMSysObjects\tSYSTEM TABLE\n");
    TReaderConnection access;
    access.ConnectionType = dsAccess;
    access.SourceFile = path(QStringLiteral("shop.mdb"));
    access.TableType = ttStoredProcedure;
    access.AnsiDriver = true;
    // With system false and hideSchema true, the file-path catalog is dropped and MSysObjects is
    // left out.
    EXPECT_EQ(list(access, false, true, true, {QStringLiteral("old")}),
              QStringList{QStringLiteral("\"Order Details\"")});
    // system true adds MSysObjects, bare because it is a plain identifier.
    EXPECT_EQ(list(access, true, true, true), QStringList({"\"Order Details\"", "MSysObjects"}));
}

TEST_F(TablesList, FileKindsWithoutTheirFileKeepTheList)
{
    TReaderConnection access;
    access.ConnectionType = dsAccess;
    // dsAccess with no SourceFile leaves the list untouched and raises nothing.
    EXPECT_EQ(list(access, false, true, false, {QStringLiteral("kept")}),
              QStringList{QStringLiteral("kept")});
    // Jet and ACE providers quote with brackets, decided from the string
    // before connecting; the file is missing, so the connection fails.
    TReaderConnection ace;
    ace.ConnectionType = dsOleDb;
    ace.Server = QStringLiteral("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=%1")
                     .arg(path(QStringLiteral("missing.accdb")));
    EXPECT_ANY_THROW(list(ace, false, true, false, {QStringLiteral("kept")}));
    // QuoteListedName follows the provider of the last attempt even though that attempt failed:
    // brackets after the ACE string, double quotes after MSDASQL.
    EXPECT_EQ(m_dm.QuoteListedName(QStringLiteral("Order Details")),
              QStringLiteral("[Order Details]"));
    ace.Server = QStringLiteral("Provider=MSDASQL;Data Source=lv_no_such_dsn");
    EXPECT_ANY_THROW(list(ace, false, true, false, {QStringLiteral("kept")}));
    EXPECT_EQ(m_dm.QuoteListedName(QStringLiteral("Order Details")),
              QStringLiteral("\"Order Details\""));

    // MongoDB: an unreachable server is reported and the list kept.
    TReaderConnection mongo;
    mongo.ConnectionType = dsMongoDB;
    mongo.Server = QStringLiteral("127.0.0.1");
    mongo.Port = 1;
    mongo.DataBase = QStringLiteral("shop");
    // Port 1 and a half-second server selection time-out keep this failure quick.
    mongo.AdditionalParameters = QStringLiteral("serverSelectionTimeoutMS=500");
    TStringList l(QStringList{QStringLiteral("kept")});
    // Called directly rather than through list, so the kept entries and the closed bracket are
    // checked by hand after the throw.
    EXPECT_ANY_THROW(m_dm.GetTablesListR(mongo, l, false, true, false));
    EXPECT_EQ(l.items(), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(l.updateCount(), 0);
}

TEST_F(TablesList, OleDbRowsetsThroughOdbc)
{
    LV_REQUIRE_SERVICE("ODBC_SQLITE_DRIVER");
    const QString file = path(QStringLiteral("ole.sqlite"));
    TReaderConnection lite;
    lite.ConnectionType = dsSqLite;
    lite.DataBase = file;
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Made through the native SQLite stack, then read back through a dsOleDb record that wraps the
    // ODBC SQLite driver.
    run(lite, {QStringLiteral("CREATE TABLE orders (id INTEGER)"),
               QStringLiteral("CREATE TABLE \"Order Details\" (id INTEGER)"),
               QStringLiteral("CREATE VIEW v_orders AS SELECT * FROM orders")});
    TReaderConnection r;
    r.ConnectionType = dsOleDb;
    r.Server = QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"DRIVER={%1};Database=%2\"")
                   .arg(sv("ODBC_SQLITE_DRIVER"), file);
    // With views false only the two tables come back, and the old entry is replaced.
    QStringList got = list(r, false, false, false, {QStringLiteral("old")});
    got.sort();
    EXPECT_EQ(got, QStringList({"\"Order Details\"", "orders"}));
    // views true adds v_orders, and hideSchema changes nothing for these names.
    got = list(r, false, true, true);
    got.sort();
    EXPECT_EQ(got, QStringList({"\"Order Details\"", "orders", "v_orders"}));
    EXPECT_FALSE(m_dm.adc.connected());
    EXPECT_EQ(m_dm.ReadOleDbLiterals(), QStringLiteral("."));
}

TEST_F(TablesList, OleDbCatalogAndSchemaFromThePostgresDriver)
{
    LV_REQUIRE_SERVICE("ODBC_PG_DSN");
    TReaderConnection r;
    r.ConnectionType = dsOleDb;
    r.Server = QStringLiteral("Provider=MSDASQL.1;Data Source=%1;User ID=%2;Password=%3")
                   .arg(sv("ODBC_PG_DSN"), sv("PG_USER"), sv("PG_PASSWORD"));
    // The blank in the stem forces the listing to quote this table.
    const QString table = unique(QStringLiteral("lv ole"));
    run(lv::test::postgresRecord(sv("PG_DATABASE")),
        {QStringLiteral("CREATE TABLE public.\"%1\" (id int)").arg(table)});
    struct Drop {
        QString table;
        ~Drop()
        {
            try {
                run(lv::test::postgresRecord(sv("PG_DATABASE")),
                    {QStringLiteral("DROP TABLE public.\"%1\"").arg(table)});
            } catch (...) {
            }
        }
    } drop{table};
    const QString quoted = QLatin1Char('"') + table + QLatin1Char('"');
    const QStringList full = list(r, false, true, false);
    // Without hideSchema the entry carries database and schema, e.g. shop.public."lv ole_4242_17"
    // when PG_DATABASE is shop.
    EXPECT_TRUE(full.contains(sv("PG_DATABASE") + QStringLiteral(".public.") + quoted))
        << full.join(QLatin1Char('\n')).toStdString();
    // With system false, nothing from pg_catalog may appear.
    for (const QString &entry : full)
        EXPECT_FALSE(entry.contains(QLatin1String("pg_catalog"))) << entry.toStdString();
    // hideSchema leaves only the quoted table name.
    EXPECT_TRUE(list(r, false, true, true).contains(quoted));
}

TEST_F(TablesList, OracleQueryTextsLineByLine)
{
    const QString dq = QStringLiteral("\"");
    const QStringList ods{"select owner||'.'||Decode(INSTRB(table_name,' ', 1, 1),0,table_name,'" +
                              dq + "'||table_name||'" + dq + "')  from all_tables",
                          "",
                          "union all",
                          "select owner||'.'||Decode(INSTRB(view_name,' ', 1, 1),0,view_name,'" +
                              dq + "'||view_name||'" + dq + "')  from all_views ",
                          "",
                          "",
                          "order by 1",
                          ""};
    const QStringList odsP{
        "select owner||'.'||Decode(INSTRB(object_name,' ', 1, 1),0,object_name,'" + dq +
            "'||object_name||'" + dq +
            "')  from all_procedures where owner=user and procedure_name is null and "
            "object_type='PROCEDURE'",
        "union all",
        "select owner||'.'||Decode(INSTRB(object_name,' ', 1, 1),0,object_name,'" + dq +
            "'||object_name||'" + dq +
            "')||'.'||Decode(INSTRB(procedure_name,' ', 1, 1),0,procedure_name,'" + dq +
            "'||procedure_name||'" + dq +
            "')  from all_procedures where owner=user and procedure_name is not null",
        "",
        "",
        "order by 1"};
    // The sizes are compared first so that the indexing loop stays in range.
    ASSERT_EQ(m_dm.ods.SQL.size(), ods.size());
    for (qsizetype i = 0; i < ods.size(); ++i)
        EXPECT_EQ(m_dm.ods.SQL[i], ods[i]) << "ods line " << i;
    ASSERT_EQ(m_dm.odsP.SQL.size(), odsP.size());
    for (qsizetype i = 0; i < odsP.size(); ++i)
        EXPECT_EQ(m_dm.odsP.SQL[i], odsP[i]) << "odsP line " << i;
    for (const lv::OracleQuery *q : {&m_dm.ods, &m_dm.odsP}) {
        EXPECT_EQ(q->FetchRows, 100);
        EXPECT_FALSE(q->Optimize);
    }

    // Without views the union with them is commented out, and back again.
    QStringList sql = m_dm.ods.SQL;
    SetOracleViewsShown(sql, false);
    EXPECT_EQ(sql[1], QStringLiteral("/*"));
    EXPECT_EQ(sql[4], QStringLiteral("*/"));
    const QString text = sql.join(QLatin1Char('\n'));
    EXPECT_LT(text.indexOf(QLatin1String("/*")), text.indexOf(QLatin1String("union all")));
    EXPECT_GT(text.indexOf(QLatin1String("*/")), text.indexOf(QLatin1String("all_views")));
    SetOracleViewsShown(sql, true);
    EXPECT_EQ(sql, ods);
}

TEST_F(TablesList, StandInKindsAndFixedLists)
{
    // Oracle: the session cannot log on here; the list is untouched.
    TReaderConnection ora;
    ora.ConnectionType = dsOracle;
    ora.Server = QStringLiteral("ORCL");
    // Logging on to dsOracle fails here with the platform message, and the thrown error leaves the
    // list untouched.
    try {
        list(ora, false, true, false, {QStringLiteral("kept")});
        ADD_FAILURE() << "no error raised";
    } catch (const lv::DbError &e) {
        EXPECT_TRUE(e.text().contains(QLatin1String("not available on this platform")));
    }
    // BDE: any failure empties the list before it is raised.
    TReaderConnection bde;
    bde.ConnectionType = dsBDE;
    TStringList l(QStringList{QStringLiteral("old")});
    // Called directly so the list's Count can be read after the throw; a BDE failure must leave it
    // empty.
    EXPECT_THROW(m_dm.GetTablesListR(bde, l, true, true, false), lv::DbError);
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.updateCount(), 0);
    // SQL Server Compact: a clear message, not a crash.
    TReaderConnection ce;
    ce.ConnectionType = dsSqlServerCE;
    ce.DataBase = path(QStringLiteral("x.sdf"));
    // dsSqlServerCE must throw lv::DbError rather than crash.
    EXPECT_THROW(list(ce), lv::DbError);

    // Active Directory appends its five entries; unknown kinds change nothing.
    TReaderConnection ad;
    ad.ConnectionType = dsActiveDirectory;
    // Five fixed entries are appended after the old one.
    EXPECT_EQ(list(ad, false, true, false, {QStringLiteral("old")}),
              QStringList({"old", "Users", "Groups", "Computers",
                           "List of groups the user(s) belongs to", "List of group(s) members"}));
    // dsText, dsNone, dsXML and dsParquet neither raise nor touch the list, even with every flag
    // set.
    for (TDataSourceType t : {dsText, dsNone, dsXML, dsParquet}) {
        TReaderConnection other;
        other.ConnectionType = t;
        EXPECT_EQ(list(other, true, true, true, {QStringLiteral("kept")}),
                  QStringList{QStringLiteral("kept")});
    }
    // A plain list gets the same entries.
    QStringList plain{QStringLiteral("x")};
    // The plain QStringList overload appends the same five entries: one old entry plus five makes
    // 6.
    m_dm.GetTablesListR(ad, plain, false, false, false);
    EXPECT_EQ(plain.size(), 6);
}
