// The function catalogue as the tools module uses it: the general
// highlighter's keywords and the script completion lists.
#include <gtest/gtest.h>

#include "DMToolsUn.h"
#include "VelFunctions.h"
#include "gui/CompletionProposal.h"

// The general highlighter's words are the script key words followed by every catalogue name, so
// its count is their sum. Repeated names are kept, which is why ArcTan and Tan each appear twice.
TEST(FunctionCatalogue, NamesFollowTheScriptKeywordsInCatalogueOrder)
{
    TdmTools tools;
    const QVector<TVelFunction> &catalogue = VelFunctions();
    ASSERT_GE(catalogue.size(), 324);
    const QStringList words = tools.sg->Keywords();
    const QStringList &script = lv::pascalKeywords();
    ASSERT_EQ(words.size(), script.size() + catalogue.size());
    EXPECT_EQ(words.mid(0, script.size()), script);
    // LowerCase is the catalogue's first name, directly after the key words.
    EXPECT_EQ(words.at(script.size()), QStringLiteral("LowerCase"));
    EXPECT_EQ(words.last(), catalogue.last().Name);
    EXPECT_EQ(words.count(QStringLiteral("ArcTan")), 2);
    EXPECT_EQ(words.count(QStringLiteral("Tan")), 2);
    // Names the highlighter draws as keywords.
    const QString drawn = QString::fromLatin1(tools.sg->keywords(1));
    // Compared case-insensitively, since the drawn set need not keep the catalogue's case.
    EXPECT_TRUE(drawn.split(u' ').contains(QStringLiteral("FileSHA256"), Qt::CaseInsensitive))
        << drawn.left(200).toStdString();
}

TEST(FunctionCatalogue, CompletionShowsNameAndDescriptionAndInsertsTheName)
{
    TdmTools tools;
    lv::CompletionProposal scp;
    tools.AssignPascalKeywords(scp);
    const QStringList insert = scp.insertList();
    const QStringList items = scp.itemList();
    ASSERT_EQ(insert.size(), items.size());
    const int first = insert.indexOf(QStringLiteral("LowerCase"));
    ASSERT_GT(first, 0);
    EXPECT_EQ(items.at(first),
              QStringLiteral("\\image{135}LowerCase => LowerCase returns a copy of String with "
                             "the letters A to Z converted to lower case"));
    // A name with no description shows only the name after its tag.
    const int user = insert.indexOf(QStringLiteral("<username>"));
    ASSERT_GT(user, first);
    EXPECT_EQ(items.at(user), QStringLiteral("\\image{135}<username>"));
    const int tan = insert.indexOf(QStringLiteral("Tan"));
    // Searching from tan + 1 finds the second Tan, which carries the description.
    const int tanAgain = insert.indexOf(QStringLiteral("Tan"), tan + 1);
    ASSERT_GT(tanAgain, tan);
    EXPECT_EQ(items.at(tanAgain),
              QStringLiteral("\\image{135}Tan => Tan returns the tangent of X."));
    // The catalogue's last entry is False, whose description is False too.
    EXPECT_EQ(insert.last(), QStringLiteral("False"));
    EXPECT_EQ(items.last(), QStringLiteral("\\image{135}False => False"));
}
