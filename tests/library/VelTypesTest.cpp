/*
 * Checks the fixed ordinals and names of the data-source enum, and that copies of a connection
 * record are independent. The field table must reach each member once, numbered 1 to 128, with
 * stored item codes 1 to 116 and none repeated. Values are written and read back through the table
 * to prove that no two entries share a member.
 */
#include <gtest/gtest.h>

#include <set>

#include "VelTypes.h"

TEST(VelTypes, OrdinalsAreFixed)
{
    EXPECT_EQ(dsBDE, 35);
    EXPECT_EQ(dsMongoDB, 45);
    EXPECT_EQ(dsMsGraph, 60);
    EXPECT_EQ(dsParquet, 65);
    EXPECT_EQ(DataSourceTypeName(dsMySql), QStringLiteral("dsMySql"));
    // An ordinal outside the enum yields an empty name.
    EXPECT_TRUE(DataSourceTypeName(static_cast<TDataSourceType>(200)).isEmpty());
}

TEST(VelTypes, CopyIsIndependent)
{
    TReaderConnection a;
    a.Server = QStringLiteral("alpha");
    a.Port = 5432;
    TReaderConnection b = a;
    b.Server += QStringLiteral("-changed");
    b.Port = 1;
    EXPECT_EQ(a.Server, QStringLiteral("alpha"));
    EXPECT_EQ(a.Port, 5432);
    EXPECT_NE(a, b);
}

TEST(VelTypes, FieldTableCoversEveryMemberOnce)
{
    const auto fields = ConnectionFields();
    // number must run 1..128 in table order. An opItem of 0 marks a field that is not stored, and
    // every other opItem must be unique.
    ASSERT_EQ(fields.size(), 128u);
    std::set<int> items;
    int notStored = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].number, int(i) + 1);
        if (fields[i].opItem == 0)
            ++notStored;
        else
            EXPECT_TRUE(items.insert(fields[i].opItem).second) << fields[i].name;
    }
    // 12 unstored plus 116 stored make 128. Together with the set's minimum of 1 and maximum of
    // 116, this proves the stored items fill 1..116 with no gap.
    EXPECT_EQ(notStored, 12);
    EXPECT_EQ(items.size(), 116u);
    EXPECT_EQ(*items.begin(), 1);
    EXPECT_EQ(*items.rbegin(), 116);

    // Setting each member through the table must reach a distinct member.
    TReaderConnection c;
    // Each member receives a value tied to its own entry, its name or its number. If two entries
    // shared a member, one value would overwrite the other and the readback would fail.
    for (const auto &f : fields) {
        switch (f.kind) {
        case ConnectionFieldKind::Text:
            SetConnectionFieldValue(c, f, QString::fromLatin1(f.name));
            break;
        case ConnectionFieldKind::Boolean:
            SetConnectionFieldValue(c, f, true);
            break;
        default:
            SetConnectionFieldValue(c, f, f.number);
        }
    }
    for (const auto &f : fields) {
        const QVariant v = ConnectionFieldValue(c, f);
        switch (f.kind) {
        case ConnectionFieldKind::Text:
            EXPECT_EQ(v.toString(), QString::fromLatin1(f.name));
            break;
        case ConnectionFieldKind::Boolean:
            EXPECT_TRUE(v.toBool()) << f.name;
            break;
        default:
            EXPECT_EQ(v.toInt(), f.number) << f.name;
        }
    }
    // The integer members hold their entry numbers, so SSHListenPort is entry 126 and
    // ConnectionType is entry 4.
    EXPECT_EQ(c.SSHListenPort, 126);
    EXPECT_EQ(c.ConnectionType, 4);
    // ConnectionFieldsByOpItem is indexed by opItem minus one.
    EXPECT_EQ(ConnectionFieldsByOpItem()[0]->name, std::string_view("ConnectionType"));
    EXPECT_EQ(ConnectionFieldsByOpItem()[115]->name, std::string_view("AdditionalParameters"));
    ASSERT_NE(FindConnectionField(u"Password"), nullptr);
    EXPECT_EQ(FindConnectionField(u"Password")->opItem, 15);
}

TEST(VelTypes, DateMasks)
{
    const QStringList masks = DateMasks().split(QLatin1Char(','));
    ASSERT_EQ(masks.size(), 26);
    EXPECT_EQ(masks.first(), QStringLiteral("D/M/YY"));
    // The list holds "YYYYMMDD" twice, so the count is 2.
    EXPECT_EQ(masks.count(QStringLiteral("YYYYMMDD")), 2);
    EXPECT_EQ(masks.last(), QStringLiteral("HH:NN:SS TT"));
}
