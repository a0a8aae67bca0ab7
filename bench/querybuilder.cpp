// Query builder core: parsing and writing a 2,000-line SELECT, and the
// object list of a database with 10,000 tables (fields read on demand),
// beside the time of the server's own catalog query.
//
//   querybuilder                 SQLite file in a temporary folder
//   querybuilder --scaling       parse and write at 1k, 10k and 100k tokens
//   LUMIVANE_SERVICES_ENV=... querybuilder   also PostgreSQL of the test services
#include "querybuilder/MetadataContainer.h"
#include "querybuilder/MetadataProviders.h"
#include "querybuilder/SQLBuilderPlainText.h"
#include "querybuilder/SqlLexer.h"
#include "querybuilder/SqlParser.h"
#include "querybuilder/SyntaxProviders.h"

#include "uni/UniConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

using namespace lv;
using namespace lv::qb;

namespace {

// About 2,000 lines: 700 select items, 100 joins, 600 conditions, grouping
// and order.
QString bigSelect()
{
    // Builds about 2,000 lines: the header, 700 items, count(*), FROM, 99 joins, WHERE, 600
    // conditions, GROUP BY, 300 keys, ORDER BY and 290 keys. That comes to 1,995.
    QStringList lines;
    lines << "SELECT";
    // Items cycle through aliases t0 to t99 by i % 100. Each item ends in a comma, so the count(*)
    // line that follows closes the list without a trailing comma.
    for (int i = 0; i < 700; ++i)
        lines << QStringLiteral("  t%1.\"col %2\" AS c%3,").arg(i % 100).arg(i).arg(i);
    lines << "  count(*) AS n";
    lines << "FROM t0";
    // Starts at 1 because t0 is the FROM table. Join i aliases tab<i> as t<i> and links it to the
    // previous alias t<i-1>, so every alias the select items use is defined.
    for (int i = 1; i < 100; ++i)
        lines << QStringLiteral("  LEFT JOIN tab%1 t%1 ON t%1.id = t%2.ref%1 AND t%1.kind = 'k%1'")
                     .arg(i)
                     .arg(i - 1);
    lines << "WHERE";
    // The operator follows i % 3: "<>" and ">=" take a number, LIKE takes a quoted pattern. For i
    // = 2 the line is "t2.v2 LIKE 'x2%' AND". Every seventh condition (i % 7 == 6) is joined by
    // OR, and the last gets no connector, so WHERE does not dangle.
    for (int i = 0; i < 600; ++i)
        lines << QStringLiteral("  t%1.v%2 %3 %4 %5")
                     .arg(i % 100)
                     .arg(i)
                     .arg(i % 3 == 0   ? "<>"
                          : i % 3 == 1 ? ">="
                                       : "LIKE")
                     .arg(i % 3 == 2 ? QStringLiteral("'x%1%'").arg(i) : QString::number(i))
                     .arg(i + 1 < 600 ? (i % 7 == 6 ? "OR" : "AND") : "");
    lines << "GROUP BY";
    // The last key drops its comma so the list ends cleanly before ORDER BY.
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("  t%1.g%2%3").arg(i % 100).arg(i).arg(i + 1 < 300 ? "," : "");
    lines << "ORDER BY";
    for (int i = 0; i < 290; ++i)
        lines << QStringLiteral("  c%1 DESC%2").arg(i).arg(i + 1 < 290 ? "," : "");
    return lines.join('\n');
}

// Turns the elapsed nanoseconds into fractional milliseconds: 2,500,000 ns gives 2.5.
double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Times parse, generate and a second parse one after another. The models are compared so that a
// change of structure in generated text shows as "NO".
void textBench()
{
    TacPGSQLSyntaxProvider pg;
    const QString sql = bigSelect();
    QElapsedTimer t;
    t.start();
    const QueryExpr model = parseQuery(sql, pg);
    const double parse = ms(t);
    SqlTextOptions options; // default layout, wrapped at 80
    t.restart();
    const QString text = generateSql(model, pg, options);
    const double generate = ms(t);
    t.restart();
    const QueryExpr again = parseQuery(text, pg);
    const double reparse = ms(t);
    // Lines are counted as newlines plus one, because join() puts no newline after the last line.
    std::printf("2,000-line SELECT (%lld lines, %lld chars): parse %.1f ms, generate %.1f ms "
                "(%lld lines), parse generated %.1f ms, same model: %s\n",
                qlonglong(sql.count('\n') + 1), qlonglong(sql.size()), parse, generate,
                qlonglong(text.count('\n') + 1), reparse, model == again ? "yes" : "NO");
}

// Parse, write and parse again one text; the time of all three in ms.
double roundTrip(const QString &sql, const TacBaseSyntaxProvider &syntax, bool &same)
{
    // The one timer covers both parses, the generation and the model comparison.
    QElapsedTimer t;
    t.start();
    const QueryExpr model = parseQuery(sql, syntax);
    const QString text = generateSql(model, syntax, SqlTextOptions{});
    same = parseQuery(text, syntax) == model;
    return ms(t);
}

// Parsing and writing grow with the text alone: each shape at 1k, 10k and
// 100k tokens, and the time per 1,000 tokens, which stays flat when the
// work is linear.
void scalingBench()
{
    TacPGSQLSyntaxProvider pg;
    // tokensPerItem turns a token budget into an item count. 10,000 tokens for the AND chain gives
    // 10000 / 4 = 2,500 atoms, and the count is never below 1.
    struct Shape {
        const char *name;
        int tokensPerItem;
        QString (*make)(int items);
    };
    const Shape shapes[] = {
        {"AND chain", 4,
         [](int n) {
             QStringList atoms;
             for (int i = 0; i < n; ++i)
                 atoms << QStringLiteral("c%1 = %2").arg(i % 50).arg(i);
             return "SELECT a FROM t WHERE " + atoms.join(" AND ");
         }},
        {"OR chain", 4,
         [](int n) {
             QStringList atoms;
             for (int i = 0; i < n; ++i)
                 atoms << QStringLiteral("c%1 = %2").arg(i % 50).arg(i);
             return "SELECT a FROM t WHERE " + atoms.join(" OR ");
         }},
        {"select list", 4,
         [](int n) {
             QStringList items;
             for (int i = 0; i < n; ++i)
                 items << QStringLiteral("t.c%1 AS x%1").arg(i);
             return "SELECT " + items.join(", ") + " FROM t";
         }},
        {"IN (SELECT ...) pieces", 40,
         [](int n) {
             // nested ten deep, repeated: depth stays under the limit
             QStringList parts;
             for (int i = 0; i < n; ++i) {
                 QString q = QStringLiteral("SELECT b FROM u WHERE b > %1").arg(i);
                 for (int level = 0; level < 10; ++level)
                     q = QStringLiteral("SELECT b FROM u WHERE b IN (%1)").arg(q);
                 parts << "a IN (" + q + ")";
             }
             return "SELECT a FROM t WHERE " + parts.join(" OR ");
         }},
        {"JOIN ... ON chain", 11,
         [](int n) {
             QString sql = QStringLiteral("SELECT t0.a FROM t0");
             for (int i = 1; i <= n; ++i)
                 sql += QStringLiteral(" JOIN t%1 ON t%1.id = t%2.id").arg(i).arg(i - 1);
             return sql;
         }},
    };
    // Each shape prints its three sizes on one line. MODEL CHANGED is added when the reparsed text
    // does not give the original model.
    for (const Shape &shape : shapes) {
        std::printf("%s:", shape.name);
        for (int tokens : {1000, 10000, 100000}) {
            const QString sql = shape.make(std::max(1, tokens / shape.tokensPerItem));
            bool same = false;
            const double t = roundTrip(sql, pg, same);
            std::printf("  %dk tokens %.1f ms (%.2f ms per 1k)%s", tokens / 1000, t,
                        t * 1000.0 / tokens, same ? "" : " MODEL CHANGED");
        }
        std::printf("\n");
    }
    // nesting up to the depth limit: the time per 1,000 tokens beside the
    // shapes above
    std::printf("nested a IN (SELECT ... WHERE a IN (...)):");
    // Each depth wraps the innermost query that many times in "a IN (...)", so the text grows
    // linearly with the level.
    for (int levels : {16, 32, 64, 125}) {
        QString q = "SELECT a FROM u WHERE a > 0";
        for (int level = 0; level < levels; ++level)
            q = QStringLiteral("SELECT a FROM u WHERE a IN (%1)").arg(q);
        // The real lexer count is used instead of an estimate, so the per-1k figure of the nested
        // case can be compared with the shapes above.
        const auto tokens = double(tokenize(q, pg.lexerRules()).size());
        bool same = false;
        const double t = roundTrip(q, pg, same);
        std::printf("  %d levels (%.0f tokens) %.1f ms (%.2f ms per 1k)%s", levels, tokens, t,
                    t * 1000.0 / tokens, same ? "" : " MODEL CHANGED");
    }
    std::printf("\n");
}

// The object list through the provider, one object's fields, and the
// server's own catalog query for comparison.
void objectListBench(const char *label, TacUniDACMetadataProvider &provider,
                     const QString &catalogSql, const QString &table)
{
    // Drains the catalog query in batches of 4,096 until fetch returns 0. The block ends the
    // result set before the container's own timing starts.
    QElapsedTimer t;
    t.start();
    {
        auto rows = provider.Connection().openQuery(catalogSql);
        QVector<QVariant> values;
        while (rows->fetch(4096, values) > 0) {
        }
    }
    const double catalog = ms(t);
    TacMetadataContainer container;
    container.setMetadataProvider(&provider);
    t.restart();
    // Lists the objects only. Fields are loaded for one table afterwards and timed apart, matching
    // the on-demand path.
    container.refresh();
    const double list = ms(t);
    // Looks the table up by name alone, with the database and schema arguments left empty.
    const int index = container.find({}, {}, table);
    t.restart();
    container.loadFields(index);
    const qsizetype fields = container.fields(index).size();
    const double oneFields = ms(t);
    std::printf("%s: %lld objects listed in %.1f ms (the catalog query alone: %.1f ms); fields "
                "of one table on demand (%lld) in %.1f ms\n",
                label, qlonglong(container.objects().size()), list, catalog, qlonglong(fields),
                oneFields);
}

// Creates 10,000 tables in one transaction, so the setup does not pay a commit per table. The
// names contain a space and therefore must be quoted.
void sqliteBench()
{
    QTemporaryDir dir;
    TacUniDACMetadataProvider provider;
    UniConnection &c = provider.Connection();
    c.setProviderName("SQLITE");
    c.setDatabase(dir.filePath("tables.sqlite"));
    c.specificOptions().setValue("SQLite.ForceCreateDatabase", "True");
    c.execSQL("BEGIN");
    for (int i = 0; i < 10000; ++i)
        c.execSQL(QStringLiteral("CREATE TABLE \"table %1\" (id INTEGER PRIMARY KEY, name "
                                 "VARCHAR(40), amount NUMERIC(10, 2))")
                      .arg(i));
    c.execSQL("COMMIT");
    objectListBench("SQLite, 10,000 tables", provider,
                    "SELECT type, name FROM sqlite_master WHERE type IN ('table', 'view')",
                    "table 5000");
}

// Reads a shell-style file line by line and returns the value of the first NAME= line, after any
// leading "export ". When the value starts with a quote, its first and last characters are cut, so
// PG_HOST='db' gives db. A missing file or name gives an empty string. Each call reopens the file.
QString serviceValue(const QString &env, const char *name)
{
    QFile f(env);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QTextStream in(&f);
    const QString prefix = QString::fromLatin1(name) + '=';
    while (!in.atEnd()) {
        QString line = in.readLine();
        if (line.startsWith(QLatin1String("export ")))
            line = line.mid(7);
        if (line.startsWith(prefix)) {
            QString v = line.mid(prefix.size());
            if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"'))
                v = v.mid(1, v.size() - 2);
            return v;
        }
    }
    return {};
}

// Dropped 500 tables at a time, like they were made.
void dropBenchSchema(UniConnection &c)
{
    // 21 rounds of at most 500 can drop up to 10,500 tables, which covers the 10,000 made. Each DO
    // block runs as its own statement, so the locks of one batch are released before the next.
    for (int round = 0; round < 21; ++round)
        c.execSQL("DO $$ DECLARE r record; BEGIN FOR r IN SELECT tablename FROM pg_tables WHERE "
                  "schemaname = 'bench_qb' LIMIT 500 LOOP EXECUTE format('DROP TABLE "
                  "bench_qb.%I', r.tablename); END LOOP; END $$");
    c.execSQL("DROP SCHEMA IF EXISTS bench_qb");
}

// Runs only when the file named by LUMIVANE_SERVICES_ENV gives a port. Leftover tables from an
// earlier run are dropped first, and the schema is dropped again after the measurement.
void postgresBench()
{
    const QString env = qEnvironmentVariable("LUMIVANE_SERVICES_ENV");
    if (env.isEmpty() || serviceValue(env, "PG_PORT").isEmpty()) {
        std::printf("PostgreSQL: not measured (LUMIVANE_SERVICES_ENV names no running service)\n");
        return;
    }
    TacUniDACMetadataProvider provider;
    UniConnection &c = provider.Connection();
    c.setProviderName("POSTGRESQL");
    c.setServer(serviceValue(env, "PG_HOST"));
    c.setPort(serviceValue(env, "PG_PORT").toInt());
    c.setDatabase(serviceValue(env, "PG_DATABASE"));
    c.setUsername(serviceValue(env, "PG_USER"));
    c.setPassword(serviceValue(env, "PG_PASSWORD"));
    c.specificOptions().setValue("PostgreSQL.SSLMode", "smRequire");
    c.specificOptions().setValue("PostgreSQL.SSLCACert", serviceValue(env, "PG_CA"));
    dropBenchSchema(c);
    c.execSQL("CREATE SCHEMA bench_qb");
    // in batches: one transaction cannot lock 10,000 new tables
    for (int from = 0; from < 10000; from += 500)
        c.execSQL(QStringLiteral("DO $$ BEGIN FOR i IN %1..%2 LOOP EXECUTE format('CREATE TABLE "
                                 "bench_qb.%I (id integer PRIMARY KEY, name varchar(40), amount "
                                 "numeric(10, 2))', 'table ' || i); END LOOP; END $$")
                      .arg(from)
                      .arg(from + 499));
    // "table 5000" lies in the middle of the range, the same target as in the SQLite run.
    objectListBench("PostgreSQL, 10,000 tables", provider,
                    "SELECT table_catalog, table_schema, table_name, table_type FROM "
                    "information_schema.tables",
                    "table 5000");
    dropBenchSchema(c);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        // --scaling runs only the scaling shapes. Otherwise the text, SQLite and PostgreSQL runs
        // go in that order, and an exception from any of them skips the rest and returns 1.
        if (app.arguments().contains(QStringLiteral("--scaling"))) {
            scalingBench();
            return 0;
        }
        textBench();
        sqliteBench();
        postgresBench();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
