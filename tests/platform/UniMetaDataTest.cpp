// Metadata listings as the table lists read them: kind, restrictions and the
// column names of each kind. SQLite needs no server.
#include "uni/DbError.h"
#include "uni/UniQuery.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lv;

namespace {

// Gathers the field names of a row source in their declared order, so a listing's columns compare
// as one list.
QStringList columnNames(const RowSource &src)
{
    QStringList out;
    for (const FieldDef &f : src.fields())
        out << f.name;
    return out;
}

TEST(UniMetaData, KindsRestrictionsAndColumns)
{
    QTemporaryDir dir;
    UniConnection c;
    c.setProviderName("SQLITE");
    c.setDatabase(dir.filePath("meta.sqlite"));
    c.specificOptions().setValue("SQLite.ForceCreateDatabase", "True");
    UniScript s;
    // The apostrophe in the first table's name shows that a restriction value with a quote matches
    // exactly. The view adds a third row, which the unrestricted tables listing counts.
    s.sql = "CREATE TABLE \"a'b\" (x); CREATE TABLE other (y); CREATE VIEW v AS SELECT 1";
    s.execute(c);

    UniMetaData m(c);
    m.metaDataKind = " tables"; // kind names are read trimmed and case-blind
    auto all = m.open();
    EXPECT_EQ(columnNames(*all),
              (QStringList{"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "TABLE_TYPE"}));
    QVector<QVariant> rows;
    // Each call reads at most one row and appends its values to rows, so after the loop rows holds
    // 3 rows of 4 values flat, 12 in all.
    while (all->fetch(1, rows) > 0) {
    }
    EXPECT_EQ(rows.size(), 3 * 4);

    // Restrictions are keyed by column name. They stay set on m for every later open, so the later
    // listings are opened with this restriction still in place.
    m.setRestriction("TABLE_NAME", "a'b");
    auto one = m.open();
    rows.clear();
    // Asked for up to 10 rows, one comes back. Values are flat per row, so indices 2 and 3 are
    // TABLE_NAME and TABLE_TYPE.
    ASSERT_EQ(one->fetch(10, rows), 1);
    EXPECT_EQ(rows[2].toString(), "a'b");
    EXPECT_EQ(rows[3].toString(), "TABLE");
    EXPECT_TRUE(one->atEnd());

    m.metaDataKind = "Procedures";
    auto procs = m.open();
    EXPECT_EQ(columnNames(*procs), (QStringList{"PROCEDURE_CATALOG", "PROCEDURE_SCHEMA",
                                                "PROCEDURE_NAME", "PROCEDURE_TYPE"}));
    // The procedures listing is at its end right after opening, so it has no rows here.
    EXPECT_TRUE(procs->atEnd());

    m.metaDataKind = "Databases";
    auto dbs = m.open();
    rows.clear();
    ASSERT_EQ(dbs->fetch(10, rows), 1);
    // The first value of the single row is the name of SQLite's main database.
    EXPECT_EQ(rows[0].toString(), "main");

    m.metaDataKind = "Columns";
    // The Columns kind is refused when the listing is opened, not when the kind is assigned.
    EXPECT_THROW(m.open(), DbError);
}

} // namespace
