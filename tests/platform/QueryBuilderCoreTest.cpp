// Query builder core without metadata: change notification, loading text,
// sleep mode, the generator following the designer, the edits of column
// rows, the syntax list.
#include "querybuilder/QueryBuilderCore.h"
#include "querybuilder/SQLBuilderPlainText.h"
#include "querybuilder/SyntaxProviders.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace lv::qb;

namespace {

// Each single edit on QbQuery emits changed once, and an edit that finds nothing to change returns
// -1 or false without emitting. Nested beginUpdate/endUpdate pairs emit once, at the outermost
// endUpdate, and only if something changed in between.
TEST(QueryBuilderCore, EveryChangeSignalsOnceAndBatchesSignalOnce)
{
    QbQuery q;
    QSignalSpy spy(&q, &QbQuery::changed);
    DataSource t;
    t.name = {"t"};
    // addDataSource returns the new source's index within the part named by the path, so adding
    // the same source twice gives 0 and then 1.
    EXPECT_EQ(q.addDataSource({0}, t), 0);
    EXPECT_EQ(q.addDataSource({0}, t), 1);
    EXPECT_EQ(q.addLink({0}, Link{0, "a", 1, "b", JoinKind::Inner}), 0);
    EXPECT_TRUE(q.setLinkKind({0}, 0, JoinKind::Left));
    EXPECT_EQ(spy.count(), 4);
    // edits that find nothing to change say so and signal nothing
    EXPECT_EQ(q.addDataSource({5}, t), -1);
    // Path {5} above names no union part. Here both ends of the link name source 0, and that is
    // refused with -1 too.
    EXPECT_EQ(q.addLink({0}, Link{0, "a", 0, "b", JoinKind::Inner}), -1);
    // Link index 3 does not exist, because only link 0 was added.
    EXPECT_FALSE(q.setLinkKind({0}, 3, JoinKind::Left));
    EXPECT_FALSE(q.removeUnionPart(0)); // the only part stays
    EXPECT_EQ(spy.count(), 4);

    // The outer batch holds an addUnionPart, an addDataSource and an inner batch. The count stays
    // at 4 through the inner endUpdate and reaches 5 only when the outer endUpdate closes.
    q.beginUpdate();
    const int part = q.addUnionPart(UnionOperator::UnionAll);
    q.addDataSource({part}, t);
    q.beginUpdate();
    // parts[1] is the part that addUnionPart just created, next to the original part 0.
    q.edit([](QueryExpr &e) { e.parts[1].query.distinct = true; });
    q.endUpdate();
    EXPECT_EQ(spy.count(), 4);
    q.endUpdate();
    EXPECT_EQ(spy.count(), 5);
    q.beginUpdate();
    q.endUpdate(); // nothing changed: no signal
    EXPECT_EQ(spy.count(), 5);

    // removing a source drops its links and renumbers the rest
    q.editSubQuery({0}, [](SubQuery &s) {
        // After this edit part 0 holds sources t, t and u, links 0–1 (now Left) and 1–2, and one
        // column row reading t.a.
        ColumnRow r;
        r.expression = "t.a";
        s.columns.append(r);
        DataSource u;
        u.name = {"u"};
        s.sources.append(u);
        s.links.append(Link{1, "x", 2, "y", JoinKind::Inner});
    });
    // Removing source 0 drops link 0–1 because it touches that source. Link 1–2 becomes 0–1 as
    // every higher index drops by one. The test also expects the column row t.a to be gone.
    EXPECT_TRUE(q.removeDataSource({0}, 0));
    const SubQuery &s = q.root().parts[0].query;
    ASSERT_EQ(s.links.size(), 1);
    EXPECT_EQ(s.links[0].leftSource, 0);
    EXPECT_EQ(s.links[0].rightSource, 1);
    EXPECT_TRUE(s.columns.isEmpty());
}

TEST(QueryBuilderCore, PathsReachDerivedTables)
{
    TacPGSQLSyntaxProvider pg;
    QbQuery q;
    q.setRoot(parseQuery("SELECT * FROM a, (SELECT x FROM b UNION SELECT y FROM c) d", pg));
    // Path elements alternate between part and source: {0, 1, 1} is part 0, source 1 (the derived
    // table d), then part 1 inside d, which is SELECT y FROM c.
    const SubQuery *inner = q.subQuery({0, 1, 1});
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->sources[0].name.text, "c");
    EXPECT_EQ(q.subQuery({0, 0, 0}), nullptr); // source 0 is no derived table
    // A path that ends on a source without choosing a part inside it yields nullptr.
    EXPECT_EQ(q.subQuery({0, 1}), nullptr);
}

TEST(QueryBuilderCore, GeneratorFollowsTheDesignerOncePerChange)
{
    TacPGSQLSyntaxProvider pg;
    TacQueryBuilderCore core;
    core.setSyntaxProvider(&pg);
    TacSQLBuilderPlainText builder;
    builder.setQueryBuilder(&core);
    builder.setRightMargin(0);
    // updated counts OnSQLUpdated. Each later step (setSQL, an edit, a format change, a provider
    // change, the detach) is expected to add exactly one.
    QSignalSpy updated(&builder, &TacSQLBuilderPlainText::OnSQLUpdated);

    ASSERT_TRUE(core.setSQL("select a from t"));
    EXPECT_EQ(updated.count(), 1);
    // With the default layout each main keyword and its list sit on their own lines, and the items
    // are indented by two spaces.
    EXPECT_EQ(builder.SQL(), "SELECT\n  a\nFROM\n  t");
    core.query().editSubQuery({0}, [](SubQuery &s) { s.distinct = true; });
    EXPECT_EQ(updated.count(), 2);
    EXPECT_TRUE(builder.SQL().startsWith("SELECT DISTINCT"));
    TSQLBuilderSelectFormat f = builder.MainQueryFormat();
    // Clearing both flags puts the whole query on one line. Setting the format alone regenerates
    // the text, which brings the count to 3.
    f.MainPartsFromNewLine = false;
    f.NewLineAfterPartKeywords = false;
    builder.setMainQueryFormat(f);
    EXPECT_EQ(updated.count(), 3);
    EXPECT_EQ(builder.SQL(), "SELECT DISTINCT a FROM t");
    // a layout copied from another generator is the same layout
    TacSQLBuilderPlainText other;
    // other has no query builder attached; the copied layout is compared with the format's
    // operator==.
    other.setFromSubQueryFormat(builder.MainQueryFormat());
    EXPECT_TRUE(other.FromSubQueryFormat() == builder.MainQueryFormat());

    TacMYSQLSyntaxProvider my;
    // Changing the syntax provider regenerates the text even though the query itself is unchanged.
    core.setSyntaxProvider(&my);
    EXPECT_EQ(updated.count(), 4);
    // Detaching empties the text and emits once; the edit after it reaches no generator, so the
    // count stays at 5.
    builder.setQueryBuilder(nullptr);
    EXPECT_TRUE(builder.SQL().isEmpty());
    core.query().edit([](QueryExpr &) {});
    EXPECT_EQ(updated.count(), 5); // the detach itself, nothing after it
}

TEST(QueryBuilderCore, SleepModeAndWaking)
{
    TacPGSQLSyntaxProvider pg;
    TacQueryBuilderCore core;
    core.setSyntaxProvider(&pg);
    TacSQLBuilderPlainText builder;
    builder.setQueryBuilder(&core);
    ASSERT_TRUE(core.setSQL("select a from t"));
    // A copy of the tree taken while awake, used below to show that sleeping leaves the designer's
    // query untouched.
    const QueryExpr before = core.query().root();

    const QString update = "UPDATE t SET a = 1";
    // Text the designer cannot show is still accepted with true and puts the core to sleep. The
    // generator then shows that text exactly as given rather than regenerating it.
    ASSERT_TRUE(core.setSQL(update));
    EXPECT_TRUE(core.Sleeping());
    EXPECT_EQ(builder.SQL(), update);
    EXPECT_TRUE(core.query().root() == before);

    bool answer = false;
    // OnWakeQuery passes a bool by reference, and the connected handler decides through it whether
    // waking goes ahead.
    QObject::connect(&core, &TacQueryBuilderCore::OnWakeQuery,
                     [&](bool &allow) { allow = answer; });
    // While the handler answers false, wake returns false and both the sleep and the slept text
    // stay.
    EXPECT_FALSE(core.wake());
    EXPECT_TRUE(core.Sleeping());
    EXPECT_EQ(builder.SQL(), update);
    answer = true;
    EXPECT_TRUE(core.wake());
    EXPECT_FALSE(core.Sleeping());
    // Waking drops the slept text and starts from an empty query.
    EXPECT_EQ(builder.SQL(), QString()); // an empty query has no text

    // without sleep mode other text is an error and the query stays
    core.setAllowSleepMode(false);
    // A fresh valid query, so the failing call below has something to keep.
    ASSERT_TRUE(core.setSQL("select b from u"));
    QSignalSpy errors(&core, &TacQueryBuilderCore::OnSQLError);
    EXPECT_FALSE(core.setSQL(update));
    ASSERT_EQ(errors.count(), 1);
    // The error travels as the first signal argument. Its offset is 0-based into the text, so 0
    // marks the first word, UPDATE.
    const auto error = errors[0][0].value<SqlParseError>();
    EXPECT_EQ(error.token(), "UPDATE");
    EXPECT_EQ(error.offset(), 0);
    EXPECT_FALSE(core.Sleeping());
    // The query still names source u from the last accepted text.
    EXPECT_EQ(core.query().root().parts[0].query.sources[0].name.text, "u");
}

TEST(QueryBuilderCore, ParseErrorsAndUnknownObjects)
{
    TacPGSQLSyntaxProvider pg;
    TacQueryBuilderCore core;
    core.setSyntaxProvider(&pg);
    QSignalSpy errors(&core, &TacQueryBuilderCore::OnSQLError);
    ASSERT_TRUE(core.setSQL("select a from t"));
    // A failed parse keeps the previous query. The offset 21 equals the length of the text, the
    // point just after "where" where an expression is missing.
    EXPECT_FALSE(core.setSQL("select a from t where"));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0][0].value<SqlParseError>().offset(), 21);
    EXPECT_EQ(core.query().root().parts[0].query.sources[0].name.text, "t");

    // unknown objects are fine until the option asks for an error
    EXPECT_TRUE(core.setSQL("select * from known, (select 1 from unknown) x"));
    // From here on names are checked against the metadata container, which holds only "known". The
    // derived table with an unknown name passed above because the option was off.
    core.setParsingErrorOnUnknownObjects(true);
    MetadataObject known;
    known.name = "known";
    core.MetadataContainer().addObject(known);
    // Tracing the offset: "select * from known, (select 1 from " is 36 characters long, so the
    // quoted name "u" starts at 0-based offset 36.
    EXPECT_FALSE(core.setSQL("select * from known, (select 1 from \"u\") x"));
    ASSERT_EQ(errors.count(), 2);
    EXPECT_EQ(errors[1][0].value<SqlParseError>().token(), "\"u\"");
    EXPECT_EQ(errors[1][0].value<SqlParseError>().offset(), 36);
    EXPECT_TRUE(core.setSQL("select * from known k"));
    // An unquoted name matches the metadata name whatever its case. A quoted one must match
    // exactly, so "KNOWN" in quotes misses known.
    EXPECT_TRUE(core.setSQL("select * from KNOWN")); // unquoted: any case
    EXPECT_FALSE(core.setSQL("select * from \"KNOWN\""));
}

TEST(QueryBuilderCore, DataSourcesFromMetadataQuoteAndAlias)
{
    TacPGSQLSyntaxProvider pg;
    TacQueryBuilderCore core;
    core.setSyntaxProvider(&pg);
    MetadataObject o;
    o.schema = "public";
    o.name = "Order Lines";
    SubQuery q;
    // The argument is evaluated before the append, so the first call sees an empty q. The second
    // call finds the name already in use and returns an alias with the suffix _1.
    q.sources.append(core.dataSourceFor(o, q));
    q.sources.append(core.dataSourceFor(o, q));
    // The name contains a space and comes out quoted; the plain schema public does not.
    EXPECT_TRUE(q.sources[0].name.quoted);
    EXPECT_FALSE(q.sources[0].schema.quoted);
    EXPECT_TRUE(q.sources[0].alias.isEmpty());
    EXPECT_EQ(q.sources[1].alias.text, "Order Lines_1");
    QueryExpr e;
    e.parts[0].query = q;
    SqlTextOptions o2;
    // Clearing both flags puts the generated query on one line, so it can be compared as a single
    // string.
    o2.MainQueryFormat.MainPartsFromNewLine = false;
    o2.MainQueryFormat.NewLineAfterPartKeywords = false;
    EXPECT_EQ(generateSql(e, pg, o2),
              "SELECT * FROM public.\"Order Lines\", public.\"Order Lines\" \"Order Lines_1\"");
}

// Rows a, b, c, d; `orders` gives each one's sort order (0: not sorted,
// the others ascending).
QbQuery *queryWithSorts(QbQuery &q, const std::vector<int> &orders)
{
    QueryExpr e;
    for (size_t i = 0; i < orders.size(); ++i) {
        ColumnRow c;
        // 'a' plus the row index gives the expressions a, b, c and d for rows 0 to 3.
        c.expression = QString(QChar('a' + int(i)));
        c.sortOrder = orders[i];
        // Any positive order counts as ascending; 0 leaves the row without a sort type.
        c.sortType = orders[i] > 0 ? SortType::Asc : SortType::None;
        e.parts[0].query.columns.append(c);
    }
    q.setRoot(e);
    return &q;
}

std::vector<int> sortOrders(const QbQuery &q)
{
    // A row whose sort type is None reads as 0 whatever sortOrder it still stores, so the
    // comparison ignores leftover orders.
    std::vector<int> orders;
    for (const ColumnRow &c : q.root().parts[0].query.columns)
        orders.push_back(c.sortType == SortType::None ? 0 : c.sortOrder);
    return orders;
}

// Each case checks that the sorted rows always hold the orders 1..n with no gaps or repeats, while
// unsorted rows read 0, and that the edited row ends with the expected sort type.
TEST(QueryBuilderColumns, SortTypesAndOrdersKeepOneToN)
{
    enum Edit { Type, Order };
    struct Case {
        const char *name;
        std::vector<int> before;
        int row;
        Edit edit;
        int value; // a SortType or an order
        std::vector<int> after;
        SortType rowType;
    };
    const int asc = int(SortType::Asc), desc = int(SortType::Desc), none = int(SortType::None);
    // In "moving up", row 2 goes from 3 to 1, which pushes the rows holding 1 and 2 to 2 and 3. In
    // "an order on an unsorted row", row 3 gets 2, so the old 2 and 3 become 3 and 4. In "past the
    // end", 9 with two rows sorted lands on 3.
    const Case cases[] = {
        {"a row that starts sorting goes last",
         {1, 2, 0, 0},
         2,
         Type,
         asc,
         {1, 2, 3, 0},
         SortType::Asc},
        {"the first sorted row", {0, 0, 0, 0}, 3, Type, desc, {0, 0, 0, 1}, SortType::Desc},
        {"unsorting closes the gap", {1, 2, 3, 0}, 0, Type, none, {0, 1, 2, 0}, SortType::None},
        {"a new direction keeps the place",
         {2, 1, 0, 0},
         0,
         Type,
         desc,
         {2, 1, 0, 0},
         SortType::Desc},
        {"moving up pushes the others down",
         {1, 2, 3, 0},
         2,
         Order,
         1,
         {2, 3, 1, 0},
         SortType::Asc},
        {"moving down lands on the place asked",
         {1, 2, 3, 0},
         0,
         Order,
         3,
         {3, 1, 2, 0},
         SortType::Asc},
        {"moving down one", {1, 2, 3, 4}, 1, Order, 3, {1, 3, 2, 4}, SortType::Asc},
        {"an order on an unsorted row inserts it ascending",
         {1, 2, 3, 0},
         3,
         Order,
         2,
         {1, 3, 4, 2},
         SortType::Asc},
        {"past the end goes last", {1, 2, 0, 0}, 2, Order, 9, {1, 2, 3, 0}, SortType::Asc},
        {"order 0 unsorts", {1, 2, 3, 0}, 1, Order, 0, {1, 0, 2, 0}, SortType::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QbQuery q;
        queryWithSorts(q, c.before);
        QSignalSpy spy(&q, &QbQuery::changed);
        // Each case makes exactly one edit and expects exactly one changed signal.
        ASSERT_TRUE(c.edit == Type ? q.setColumnSortType({0}, c.row, SortType(c.value))
                                   : q.setColumnSortOrder({0}, c.row, c.value));
        EXPECT_EQ(sortOrders(q), c.after);
        EXPECT_EQ(q.root().parts[0].query.columns[c.row].sortType, c.rowType);
        EXPECT_EQ(spy.count(), 1);
    }

    // removing rows closes up the orders; bad rows change nothing
    QbQuery q;
    // Removing row 1, which holds order 1, leaves orders 2, 3 and 0; these close up to 1, 2 and 0.
    queryWithSorts(q, {2, 1, 3, 0});
    QSignalSpy spy(&q, &QbQuery::changed);
    EXPECT_TRUE(q.removeColumns({0}, 1));
    EXPECT_EQ(sortOrders(q), (std::vector<int>{1, 2, 0}));
    // Only three rows remain, so two rows starting at row 2 run past the end and nothing is
    // removed.
    EXPECT_FALSE(q.removeColumns({0}, 2, 2));
    // A negative order is refused. Row 3 below does not exist, and path {1} names no union part.
    EXPECT_FALSE(q.setColumnSortOrder({0}, 0, -1));
    EXPECT_FALSE(q.setColumnSortType({0}, 3, SortType::Asc));
    EXPECT_FALSE(q.setColumnSortOrder({1}, 0, 1));
    EXPECT_EQ(spy.count(), 1);
}

TEST(QueryBuilderColumns, TextIsCheckedBeforeAnythingChanges)
{
    TacPGSQLSyntaxProvider pg;
    TacQueryBuilderCore core;
    core.setSyntaxProvider(&pg);
    ASSERT_TRUE(core.setSQL("select a, b from t order by b"));
    QSignalSpy spy(&core.query(), &QbQuery::changed);
    // looked up after each change: a copy of the query detaches its parts
    auto s = [&]() -> const SubQuery & { return core.query().root().parts[0].query; };
    QString error;

    // rejected: nothing changes, no signal, the reason when there is one
    struct Bad {
        // row 2 is the empty new-row slot after the two existing rows, and row 3 lies beyond it.
        int row;
        ColumnCell cell;
        const char *text;
        const char *error;
    };
    // error nullptr accepts any non-empty message. An empty string demands that error comes back
    // empty, so setColumnText must reset it on these refusals. The positions in the messages count
    // from 1: in "a AS b", AS starts at the third character.
    const Bad bad[] = {
        {0, ColumnCell::Aggregate, " median ", "Unknown aggregate: median"},
        {0, ColumnCell::SortType, "ascending", "Unknown sort type: ascending"},
        {0, ColumnCell::SortOrder, "first", ""},
        {0, ColumnCell::SortOrder, "0", ""},
        {0, ColumnCell::Expression, "'open", nullptr}, // the parser's message
        {2, ColumnCell::Expression, "", ""},           // nothing typed into the new row
        {3, ColumnCell::Expression, "c", ""},          // past the new row
        {2, ColumnCell::Alias, "x", ""},
        {0, ColumnCell::Output, "1", ""},
        // one expression, nothing after it
        {2, ColumnCell::Expression, "1 FROM t; DROP TABLE victim; --",
         "The text is not one expression: \"FROM\" at position 3"},
        {0, ColumnCell::Expression, "a AS b",
         "Unexpected word in the expression: \"AS\" at position 3"},
        {0, ColumnCell::Expression, "a)", "The text is not one expression: \")\" at position 2"},
        {0, ColumnCell::Criteria, "= 1; DROP TABLE victim",
         "The text is not one expression: \";\" at position 4"},
        {0, ColumnCell::Criteria, "= 1 ORDER BY 2",
         "The text is not one expression: \"ORDER\" at position 5"},
    };
    const QueryExpr before = core.query().root();
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.text);
        EXPECT_FALSE(core.setColumnText({0}, b.row, b.cell, b.text, &error));
        // A non-null pointer, even an empty string, means an exact comparison.
        if (b.error)
            EXPECT_EQ(error, b.error);
        else
            EXPECT_FALSE(error.isEmpty());
    }
    // An unclosed quote inside a criterion is refused by the same check.
    EXPECT_FALSE(core.setColumnCriterion({0}, 0, 0, "= 'open", &error));
    EXPECT_FALSE(error.isEmpty());
    // Alias has no box to tick, and row 2 is the empty new-row slot, so Output cannot be ticked
    // there.
    EXPECT_FALSE(core.setColumnChecked({0}, 0, ColumnCell::Alias, true));
    EXPECT_FALSE(core.setColumnChecked({0}, 2, ColumnCell::Output, true));
    // The whole tree is compared, so none of the refusals may have altered any part of it.
    EXPECT_TRUE(core.query().root() == before);
    EXPECT_EQ(spy.count(), 0);

    // accepted: each one change, the text trimmed and normalised
    EXPECT_TRUE(core.setColumnText({0}, 2, ColumnCell::Expression, "  t.c+1 ", &error));
    EXPECT_TRUE(error.isEmpty());
    // Row 2 was the new-row slot, so the accepted expression appended a third column, trimmed and
    // with spaces around the operator.
    ASSERT_EQ(s().columns.size(), 3);
    EXPECT_EQ(s().columns[2].expression, "t.c + 1");
    EXPECT_TRUE(core.setColumnText({0}, 0, ColumnCell::Aggregate, "count"));
    // The aggregate name is stored in upper case.
    EXPECT_EQ(s().columns[0].aggregate, "COUNT");
    EXPECT_TRUE(core.setColumnText({0}, 0, ColumnCell::Alias, "Total Count"));
    // An alias containing a space is stored quoted, while a plain word is not.
    EXPECT_TRUE(s().columns[0].alias.quoted);
    EXPECT_TRUE(core.setColumnText({0}, 1, ColumnCell::Alias, "plain"));
    EXPECT_FALSE(s().columns[1].alias.quoted);
    EXPECT_TRUE(core.setColumnText({0}, 0, ColumnCell::SortType, "Descending"));
    // Row 1 (b) already held order 1 from ORDER BY b. Row 0 starts sorting, so it goes last, with
    // order 2.
    EXPECT_EQ(s().columns[0].sortOrder, 2);
    // Moving row 0 to order 1 pushes b down to 2.
    EXPECT_TRUE(core.setColumnText({0}, 0, ColumnCell::SortOrder, "1"));
    EXPECT_EQ(s().columns[0].sortOrder, 1);
    EXPECT_EQ(s().columns[1].sortOrder, 2);
    EXPECT_TRUE(core.setColumnText({0}, 1, ColumnCell::CriteriaFor, "having"));
    EXPECT_EQ(s().columns[1].conditionType, ConditionType::Having);
    EXPECT_TRUE(core.setColumnChecked({0}, 1, ColumnCell::Grouping, true));
    EXPECT_TRUE(s().columns[1].grouping);
    // Eight accepted edits, each emitting once.
    EXPECT_EQ(spy.count(), 8);
    // clearing an expression removes its row, and the sort orders close up
    EXPECT_TRUE(core.setColumnText({0}, 0, ColumnCell::Expression, " "));
    // Row 0 is removed, b moves up to row 0, and its order 2 closes up to 1.
    ASSERT_EQ(s().columns.size(), 2);
    EXPECT_EQ(s().columns[0].expression, "b");
    EXPECT_EQ(s().columns[0].sortOrder, 1);
    EXPECT_EQ(spy.count(), 9);
}

// A box ticks its field for a column named without a qualifier too.
TEST(QueryBuilderColumns, BareFieldNamesTickTheirField)
{
    TacPGSQLSyntaxProvider pg;
    TacQueryBuilderCore core;
    core.setSyntaxProvider(&pg);
    ASSERT_TRUE(core.setSQL("select a, \"B\", t.c, a + 1 from t"));
    const DataSource src = core.query().root().parts[0].query.sources[0];
    // An unquoted expression matches the field whatever its case, a quoted one only exactly, and
    // one qualified by the source name matches too. Any other expression, such as a + 1, is not
    // the field.
    EXPECT_TRUE(core.expressionIsField("a", src, "a"));
    EXPECT_TRUE(core.expressionIsField("A", src, "a"));
    EXPECT_TRUE(core.expressionIsField("\"B\"", src, "B"));
    EXPECT_FALSE(core.expressionIsField("\"B\"", src, "b"));
    EXPECT_TRUE(core.expressionIsField("t.c", src, "c"));
    EXPECT_FALSE(core.expressionIsField("a + 1", src, "a"));
    EXPECT_FALSE(core.expressionIsField("a", src, "c"));
    // unticking removes the row that shows it
    EXPECT_TRUE(core.setFieldChecked(0, "a", false));
    // The first argument is source index 0. Only the row that is just a goes; a + 1 stays, which
    // leaves three rows.
    ASSERT_EQ(core.query().root().parts[0].query.columns.size(), 3);
    EXPECT_EQ(core.query().root().parts[0].query.columns[0].expression, "\"B\"");
    // nothing chosen: no text, not a SELECT without a source
    TacSQLBuilderPlainText text;
    text.setQueryBuilder(&core);
    // The query is emptied while the generator is attached, and that must yield an empty string.
    core.query().clear();
    EXPECT_EQ(text.SQL(), QString());
    text.setQueryBuilder(nullptr);
}

TEST(QueryBuilderColumns, CriteriaDropTrailingEmptyOrColumns)
{
    struct Case {
        QStringList before;
        int orColumn;
        const char *text;
        QStringList after;
    };
    // An empty list set at or-column 2 is padded with empty strings. Clearing the last entry also
    // drops the empty ones before it, so "= 1", "", "> 1" becomes "= 1". Clearing a middle entry
    // keeps its slot because later entries still hold text. Clearing beyond the list changes
    // nothing, yet the call still returns true.
    const Case cases[] = {
        {{}, 2, "> 1", {"", "", "> 1"}},
        {{"= 1", "", "> 1"}, 2, "", {"= 1"}},
        {{"= 1", "= 2", "= 3"}, 1, " ", {"= 1", "", "= 3"}},
        {{"= 1"}, 0, "", {}},
        {{}, 3, "", {}},
        {{"= 1"}, 0, "  >1 ", {"> 1"}},
    };
    TacPGSQLSyntaxProvider pg;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before.join('|').toStdString() + " / " + c.text);
        TacQueryBuilderCore core;
        core.setSyntaxProvider(&pg);
        // Each case builds its own core, so the criteria start from exactly c.before.
        ASSERT_TRUE(core.setSQL("select a from t"));
        core.query().editColumn({0}, 0, [&](ColumnRow &r) { r.criteria = c.before; });
        EXPECT_TRUE(core.setColumnCriterion({0}, 0, c.orColumn, c.text));
        EXPECT_EQ(core.query().root().parts[0].query.columns[0].criteria, c.after);
    }
    QbQuery q;
    // A fresh QbQuery has no column row 0 to give a criterion to.
    EXPECT_FALSE(q.setColumnCriterion({0}, 0, 0, "= 1")); // no row
}

TEST(QueryBuilderColumns, EditsWhileAsleepWakeFirst)
{
    TacPGSQLSyntaxProvider pg;
    TacQueryBuilderCore core;
    core.setSyntaxProvider(&pg);
    ASSERT_TRUE(core.setSQL("select a, b from t union select c, d from u"));
    ASSERT_TRUE(core.setSQL("UPDATE t SET a = 1"));
    bool answer = false;
    int asked = 0;
    // asked counts how often the core asks for permission to wake.
    QObject::connect(&core, &TacQueryBuilderCore::OnWakeQuery, [&](bool &allow) {
        ++asked;
        allow = answer;
    });
    QString error;
    // bad text is refused before anyone is asked
    EXPECT_FALSE(core.setColumnText({1}, 0, ColumnCell::Expression, "'x", &error));
    // The text is checked before waking, so the handler is never asked.
    EXPECT_EQ(asked, 0);
    // refused: the designer sleeps on and the query stays
    EXPECT_FALSE(core.setColumnText({1}, 0, ColumnCell::Alias, "x"));
    // Setting an alias on existing row 0 needs the designer awake, so the core asks once. After
    // the refusal the two-part union from before the sleep is still there.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(core.Sleeping());
    EXPECT_EQ(core.query().root().parts.size(), 2);
    // allowed: waking starts an empty query, and a new row goes to its one
    // SELECT ...
    answer = true;
    // Row 2 of part 1 is that part's new-row slot, since the part had two rows. After waking the
    // query is empty with one part, and the row becomes its first column.
    EXPECT_TRUE(core.setColumnText({1}, 2, ColumnCell::Expression, "x"));
    EXPECT_FALSE(core.Sleeping());
    ASSERT_EQ(core.query().root().parts.size(), 1);
    ASSERT_EQ(core.query().root().parts[0].query.columns.size(), 1);
    // ... while an edit of a row that went with the old query changes nothing
    ASSERT_TRUE(core.setSQL("select a, b from t union select c, d from u"));
    ASSERT_TRUE(core.setSQL("UPDATE t SET a = 1"));
    // Row 1 of part 1 belonged to the old query. The core wakes, because answer is still true, but
    // the new empty query has no such row, so the call returns false and changes nothing.
    EXPECT_FALSE(core.setColumnText({1}, 1, ColumnCell::Alias, "x"));
    EXPECT_FALSE(core.Sleeping());
    EXPECT_TRUE(core.query().root() == QueryExpr{});
    ASSERT_TRUE(core.setSQL("select a from t"));
    ASSERT_TRUE(core.setSQL("UPDATE t SET a = 1"));
    // The old query had one column, so row 1 is its new-row slot, and x becomes the first column
    // of the woken empty query.
    EXPECT_TRUE(core.setColumnText({0}, 1, ColumnCell::Expression, "x"));
    EXPECT_EQ(core.query().root().parts[0].query.columns[0].expression, "x");
}

TEST(QueryBuilderSyntax, ListOrderClassesAndDialectNumbers)
{
    const char *names[] = {"Universal",        "ANSI SQL/92",   "Microsoft SQL Server",
                           "Microsoft Access", "Oracle",        "MySQL",
                           "PostgreSQL",       "Interbase",     "Firebird",
                           "Informix",         "SQLite",        "ANSI SQL/89",
                           "Sybase",           "ANSI SQL/2003", "DB2"};
    // Fifteen providers, listed in the order of names, with each created provider reporting its
    // own position and name.
    ASSERT_EQ(syntaxProviderCount(), 15);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(syntaxProviderName(i), names[i]);
        const auto p = createSyntaxProvider(i);
        EXPECT_EQ(syntaxProviderIndex(p.get()), i);
        EXPECT_EQ(p->Name(), names[i]);
    }
    // An index outside 0 to 14 is named Universal, and a null provider is at index 0.
    EXPECT_EQ(syntaxProviderName(15), "Universal");
    EXPECT_EQ(syntaxProviderName(-1), "Universal");
    EXPECT_EQ(syntaxProviderIndex(nullptr), 0);

    struct Case {
        int dialect;
        int index;
    };
    // Pairs of a dialect number and the expected list position; numbers the table does not know,
    // such as 2 and 999, fall back to position 0.
    const Case cases[] = {{0, 1},  {1, 11},   {3, 13},   {4, 0},  {12, 2}, {23, 5},
                          {30, 6}, {40, 10},  {53, 4},   {62, 9}, {72, 3}, {75, 3},
                          {90, 7}, {100, 12}, {101, 12}, {2, 0},  {999, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(syntaxProviderIndex(syntaxProviderForDialect(BuilderDialect(c.dialect)).get()),
                  c.index)
            << c.dialect;
    auto universal = syntaxProviderForDialect(BuilderDialect::Universal);
    // Both providers are the Universal class, but only the named Universal dialect turns
    // AutoDetectServer on.
    EXPECT_TRUE(static_cast<TacUniversalSyntaxProvider *>(universal.get())->AutoDetectServer());
    auto plain = syntaxProviderForDialect(BuilderDialect(999));
    EXPECT_FALSE(static_cast<TacUniversalSyntaxProvider *>(plain.get())->AutoDetectServer());

    // versionOf tries each provider class that carries a server version. MySQL keeps it as text,
    // while the others hold an enum compared as a number. Any other class gives an empty string.
    auto versionOf = [](int dialect) -> QString {
        auto p = syntaxProviderForDialect(BuilderDialect(dialect));
        if (auto *my = qobject_cast<TacMYSQLSyntaxProvider *>(p.get()))
            return my->ServerVersion();
        if (auto *ms = qobject_cast<TacMSSQLSyntaxProvider *>(p.get()))
            return QString::number(int(ms->ServerVersion));
        if (auto *o = qobject_cast<TacOracleSyntaxProvider *>(p.get()))
            return QString::number(int(o->ServerVersion));
        if (auto *a = qobject_cast<TacMSAccessSyntaxProvider *>(p.get()))
            return QString::number(int(a->ServerVersion));
        if (auto *s = qobject_cast<TacSybaseSyntaxProvider *>(p.get()))
            return QString::number(int(s->ServerVersion));
        if (auto *i = qobject_cast<TacInformixSyntaxProvider *>(p.get()))
            return QString::number(int(i->ServerVersion));
        return {};
    };
    EXPECT_EQ(versionOf(20), "3.0.0");
    EXPECT_EQ(versionOf(22), "4.1.0");
    EXPECT_EQ(versionOf(10), QString::number(int(TMSSQLServerVersion::SQL7)));
    EXPECT_EQ(versionOf(51), QString::number(int(TOracleServerVersion::Oracle8)));
    EXPECT_EQ(versionOf(70), QString::number(int(TMSAccessServerVersion::Jet3)));
    EXPECT_EQ(versionOf(71), QString::number(int(TMSAccessServerVersion::Jet4)));
    EXPECT_EQ(versionOf(100), QString::number(int(TSybaseServerVersion::ASA)));
    EXPECT_EQ(versionOf(60), QString::number(int(TInformixServerVersion::DS8)));
}

TEST(QueryBuilderSyntax, MySqlVersionTextIsNormalised)
{
    // Up to three leading dot-separated numbers are kept, missing ones become 0, and reading stops
    // at the first non-digit. So "5.0.51a-community" gives 5.0.51, "8.x.1" gives 8.0.0, and text
    // with no leading digit gives 0.0.0.
    const char *cases[][2] = {{"5.1", "5.1.0"},
                              {"5", "5.0.0"},
                              {" 4.1.22 ", "4.1.22"},
                              {"10.11.6-MariaDB-0+deb12u1", "10.11.6"},
                              {"5.0.51a-community", "5.0.51"},
                              {"1.2.3.4", "1.2.3"},
                              {"abc", "0.0.0"},
                              {"", "0.0.0"},
                              {"8.x.1", "8.0.0"}};
    TacMYSQLSyntaxProvider my;
    for (const auto &c : cases) {
        my.setServerVersion(c[0]);
        EXPECT_EQ(my.ServerVersion(), c[1]) << c[0];
    }
    // The stored version chooses the row-limit form: 3.23.58 gives LimitComma and 4.0 gives Limit.
    my.setServerVersion("3.23.58");
    EXPECT_EQ(my.rowLimitSyntax(), RowLimitSyntax::LimitComma);
    my.setServerVersion("4.0");
    EXPECT_EQ(my.rowLimitSyntax(), RowLimitSyntax::Limit);
}

TEST(QueryBuilderSyntax, LexingFollowsTheDialect)
{
    // MySQL: "..." is text and backslashes escape; ANSI: "..." is a name
    TacMYSQLSyntaxProvider my;
    TacSQL92SyntaxProvider ansi;
    TacMSAccessSyntaxProvider access;
    // kinds collects every token kind, including the End token that closes each list.
    auto kinds = [](const QString &text, const TacBaseSyntaxProvider &p) {
        QVector<TokenKind> out;
        for (const Token &t : tokenize(text, p.lexerRules()))
            out << t.kind;
        return out;
    };
    // On MySQL "a" is text, the backslash keeps 'b\'c' as one string, and # starts a comment.
    EXPECT_EQ(kinds("\"a\", 'b\\'c' # x", my),
              (QVector<TokenKind>{TokenKind::String, TokenKind::Comma, TokenKind::String,
                                  TokenKind::Comment, TokenKind::End}));
    // On ANSI the second quote ends the string at b\, and the last quote opens a string that never
    // closes.
    EXPECT_THROW(tokenize("'b\\'c'", ansi.lexerRules()), SqlLexError); // "\" is plain
    EXPECT_EQ(kinds("\"a\" [b]", ansi).first(), TokenKind::QuotedName);
    EXPECT_EQ(kinds("[a b] `c`", access),
              (QVector<TokenKind>{TokenKind::QuotedName, TokenKind::QuotedName, TokenKind::End}));
    TacPGSQLSyntaxProvider pg;
    // A $x$ … $x$ string may hold an apostrophe, and an E'' string takes backslash escapes, giving
    // two strings.
    EXPECT_EQ(kinds("$x$ it's $x$ E'\\''", pg),
              (QVector<TokenKind>{TokenKind::String, TokenKind::String, TokenKind::End}));
    EXPECT_EQ(kinds("/* a */ 1.5e3 0x1F :p $1", pg),
              (QVector<TokenKind>{TokenKind::Comment, TokenKind::Number, TokenKind::Number,
                                  TokenKind::Parameter, TokenKind::Parameter, TokenKind::End}));
    // ? and @ build operators on PostgreSQL (jsonb ?|, @>), parameters elsewhere
    EXPECT_EQ(kinds("? @v", pg), (QVector<TokenKind>{TokenKind::Operator, TokenKind::Operator,
                                                     TokenKind::Word, TokenKind::End}));
    // On PostgreSQL, ? and @ are operators and v is left as a word; on MySQL both ? and @v are
    // parameters.
    EXPECT_EQ(kinds("? @v", my),
              (QVector<TokenKind>{TokenKind::Parameter, TokenKind::Parameter, TokenKind::End}));
    try {
        tokenize("select /* open", pg.lexerRules());
        FAIL();
    } catch (const SqlLexError &e) {
        EXPECT_EQ(e.offset(), 7);
    }
}

} // namespace
