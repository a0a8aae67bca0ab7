// The metadata tree of the query builder over a real PostgreSQL database:
// the nine grouping modes and the user/system filters, and an object added
// to the query from the tree with the keyboard.
#include "ServiceRecords.h"
#include "TestSupport.h"
#include "UniConnectionSetup.h"
#include "gui/querybuilder/DesignPane.h"
#include "gui/querybuilder/MetadataTreePane.h"
#include "gui/querybuilder/TacQueryBuilder.h"
#include "querybuilder/MetadataProviders.h"
#include "uni/UniQuery.h"

#include <QAbstractItemModel>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

using namespace lv::qb;

namespace {

// Captions from the top of the tree down to the first row that reads
// `caption`; empty when no row does.
// The first path to a node captioned `caption` that passes through a node
// captioned `via` (any path when `via` is empty). Other suites may list
// schemas of their own on the same server meanwhile.
QStringList pathTo(const QAbstractItemModel *m, const QString &caption, const QString &via = {},
                   const QModelIndex &parent = {})
{
    // Depth-first search over column 0. Once a node reads `via`, its subtree is searched with
    // `via` cleared, so a match counts only below it. For example, with caption "orders" and via
    // "qbtree_5", the search goes db, then qbtree_5 (via now cleared), then Tables, then orders,
    // and returns {db, qbtree_5, Tables, orders}.
    for (int r = 0; r < m->rowCount(parent); ++r) {
        const QModelIndex i = m->index(r, 0, parent);
        const QString text = i.data().toString();
        // A node that reads `caption` before `via` has been passed is not returned, but its
        // children are still searched.
        if (text == caption && via.isEmpty())
            return {text};
        QStringList below = pathTo(m, caption, text == via ? QString() : via, i);
        if (!below.isEmpty())
            return QStringList{text} + below;
    }
    // An empty list means no match anywhere below `parent`.
    return {};
}

// True when any node at any depth reads `caption`.
bool shown(const QAbstractItemModel *m, const QString &caption)
{
    return !pathTo(m, caption).isEmpty();
}

class QueryBuilderMetadataTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        LV_REQUIRE_SERVICE("PG_PORT");
        // A random suffix below 2^30 gives each test its own schema, so runs sharing one server do
        // not clash.
        schema = QStringLiteral("qbtree_%1").arg(QRandomGenerator::global()->bounded(1u << 30));
        provider = std::make_unique<TacUniDACMetadataProvider>();
        ConfigureUniConnection(lv::test::postgresRecord(), provider->Connection());
        provider->Connect();
        // %1 stands for the schema everywhere. The function body is a quoted string, so its table
        // name gets the schema too.
        run(QStringLiteral(
                "CREATE SCHEMA %1;"
                "CREATE TABLE %1.orders (id INTEGER PRIMARY KEY, total NUMERIC);"
                "CREATE VIEW %1.big_orders AS SELECT id FROM %1.orders WHERE total > 100;"
                "CREATE FUNCTION %1.order_count() RETURNS BIGINT LANGUAGE SQL AS "
                "'SELECT COUNT(*) FROM %1.orders'")
                .arg(schema));
        // The provider is set and the builder put online before RefreshMetadata, so the refresh
        // reads the objects just created.
        qb.setMetadataProvider(provider.get());
        qb.setWorkOffline(false);
        qb.RefreshMetadata();
        qb.resize(900, 600);
        qb.show();
    }

    void TearDown() override
    {
        // Dropping only when connected leaves nothing to do when SetUp failed before connecting.
        // CASCADE also removes the view and the function.
        if (provider && provider->Connected())
            run(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(schema));
    }

    void run(const QString &sql)
    {
        // The statements run as one script over the provider's own connection.
        lv::UniScript script;
        script.sql = sql;
        script.execute(provider->Connection());
    }

    const QAbstractItemModel *model() const { return qb.metadataTreePane()->model(); }

    QString schema;
    std::unique_ptr<TacUniDACMetadataProvider> provider;
    // Declared after `provider`, so the builder is destroyed first and never outlives the provider
    // it was given.
    TacQueryBuilder qb;
};

TEST_F(QueryBuilderMetadataTree, NineGroupingModes)
{
    const TacMetadataContainer &c = qb.MetadataContainer();
    // An empty database name is passed to the lookup. The database the container records, which
    // may be empty, is read back next.
    const int index = c.find(QString(), schema, "orders");
    ASSERT_GE(index, 0);
    const QString db = c.objects()[index].database;
    const QString s = schema, t = "Tables";
    const QString q = s + ".orders";
    struct Case {
        GroupingType grouping;
        QStringList path;
    };
    // Fills in or removes the "<db>" placeholder, so each expected path fits whether or not the
    // server reports a database name.
    auto withDb = [&](QStringList p) {
        if (db.isEmpty())
            p.removeAll(QStringLiteral("<db>"));
        else
            p.replaceInStrings(QStringLiteral("<db>"), db);
        return p;
    };
    // Where schema is a grouping level, the table reads plain "orders". Otherwise it reads
    // "schema.orders". Object types group under "Tables".
    const Case cases[] = {
        {GroupingType::NoGrouping, {q}},
        {GroupingType::Database, withDb({"<db>", q})},
        {GroupingType::ObjectType, {t, q}},
        {GroupingType::DatabaseSchema, withDb({"<db>", s, "orders"})},
        {GroupingType::DatabaseObjectType, withDb({"<db>", t, q})},
        {GroupingType::ObjectTypeDatabase, withDb({t, "<db>", q})},
        {GroupingType::DatabaseSchemaObjectType, withDb({"<db>", s, t, "orders"})},
        {GroupingType::DatabaseObjectTypeSchema, withDb({"<db>", t, s, "orders"})},
        {GroupingType::ObjectTypeDatabaseSchema, withDb({t, "<db>", s, "orders"})},
    };
    // The default is by database, schema and object type.
    EXPECT_EQ(qb.metadataGroupingType(), GroupingType::DatabaseSchemaObjectType);
    for (const Case &k : cases) {
        qb.setMetadataGroupingType(k.grouping);
        const QString leaf = k.path.last();
        // An unqualified leaf is searched below this test's schema, so another suite's orders
        // table is not matched. A qualified leaf is already unique and needs no via.
        EXPECT_EQ(pathTo(model(), leaf, leaf == q ? QString() : s), k.path) << int(k.grouping);
    }
    // The view sits under "Views" wherever object types group.
    qb.setMetadataGroupingType(GroupingType::ObjectType);
    // The view uses the same qualified caption as the table, but under "Views".
    EXPECT_EQ(pathTo(model(), s + ".big_orders"), (QStringList{"Views", s + ".big_orders"}));
}

TEST_F(QueryBuilderMetadataTree, UserAndSystemFilters)
{
    // Without grouping, every object is a top-level row read as schema.name.
    qb.setMetadataGroupingType(GroupingType::NoGrouping);
    const QString table = schema + ".orders", view = schema + ".big_orders",
                  proc = schema + ".order_count";
    EXPECT_TRUE(shown(model(), table));
    EXPECT_TRUE(shown(model(), view));
    EXPECT_TRUE(shown(model(), proc));
    // System objects are hidden by default.
    EXPECT_FALSE(shown(model(), "pg_catalog.pg_class"));
    EXPECT_FALSE(shown(model(), "pg_catalog.pg_tables"));

    // Each block starts from the default filter (user kinds shown, system kinds hidden) and
    // changes one flag.
    MetadataTreeFilter f;
    f.ShowUserTables = false;
    qb.setMetadataFilter(f);
    EXPECT_FALSE(shown(model(), table));
    EXPECT_TRUE(shown(model(), view));
    f = {};
    f.ShowUserViews = false;
    qb.setMetadataFilter(f);
    EXPECT_TRUE(shown(model(), table));
    EXPECT_FALSE(shown(model(), view));
    f = {};
    f.ShowUserProcedures = false;
    qb.setMetadataFilter(f);
    EXPECT_FALSE(shown(model(), proc));
    EXPECT_TRUE(shown(model(), table));

    f = {};
    f.ShowSystemTables = true;
    qb.setMetadataFilter(f);
    EXPECT_TRUE(shown(model(), "pg_catalog.pg_class"));
    EXPECT_TRUE(shown(model(), table));
}

// Each of the eight filters alone, over one object of each kind, user and
// system (no server lists system synonyms, so the container is filled here).
TEST(QueryBuilderMetadataFilters, EachFilterShowsItsOwnKind)
{
    // No provider is set here: the eight objects go straight into the container.
    TacQueryBuilder qb;
    qb.setMetadataGroupingType(GroupingType::NoGrouping);
    const char *kinds[] = {"table", "view", "proc", "synonym"};
    for (int system = 0; system < 2; ++system)
        for (int k = 0; k < 4; ++k) {
            MetadataObject o;
            // Names read "user_table" through "sys_synonym". Kind k is the enum value at index k
            // of `kinds`.
            o.name = QStringLiteral("%1_%2").arg(system ? "sys" : "user", kinds[k]);
            o.kind = static_cast<MetadataObjectKind>(k);
            o.system = system;
            qb.MetadataContainer().addObject(o);
        }
    // Pointers to the eight flags, user kinds first, in the same order as the objects were added.
    bool MetadataTreeFilter::*flags[] = {
        &MetadataTreeFilter::ShowUserTables,       &MetadataTreeFilter::ShowUserViews,
        &MetadataTreeFilter::ShowUserProcedures,   &MetadataTreeFilter::ShowUserSynonyms,
        &MetadataTreeFilter::ShowSystemTables,     &MetadataTreeFilter::ShowSystemViews,
        &MetadataTreeFilter::ShowSystemProcedures, &MetadataTreeFilter::ShowSystemSynonyms};
    // For each i, every flag is turned off and only flag i is turned on. The tree must then hold
    // exactly one row. For example, i = 5 turns on ShowSystemViews and expects "sys_view" (i >= 4
    // gives "sys", and i % 4 = 1 gives "view").
    for (int i = 0; i < 8; ++i) {
        MetadataTreeFilter f;
        for (auto flag : flags)
            f.*flag = false;
        f.*flags[i] = true;
        qb.setMetadataFilter(f);
        const QAbstractItemModel *m = qb.metadataTreePane()->model();
        ASSERT_EQ(m->rowCount(), 1) << i;
        EXPECT_EQ(m->index(0, 0).data().toString(),
                  QStringLiteral("%1_%2").arg(i >= 4 ? "sys" : "user", kinds[i % 4]));
    }
}

TEST_F(QueryBuilderMetadataTree, EnterAddsTheCurrentObject)
{
    qb.setMetadataGroupingType(GroupingType::NoGrouping);
    MetadataTreePane *tree = qb.metadataTreePane();
    // A non-recursive match is enough because without grouping the object is a top-level row.
    const QModelIndexList hits = tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole,
                                                      schema + ".orders", 1, Qt::MatchExactly);
    ASSERT_EQ(hits.size(), 1);
    tree->setFocus();
    tree->setCurrentIndex(hits[0]);
    QTest::keyClick(tree, Qt::Key_Return);
    ASSERT_EQ(qb.designPane()->boxes().size(), 1u);
    // The box lists "*" first, then the table's columns in their created order.
    EXPECT_EQ(qb.designPane()->box(0)->rows(), (QStringList{"*", "id", "total"}));
}

} // namespace
