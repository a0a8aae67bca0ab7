/*
 * Checks the catalogue that VelFunctions() returns: entries holding a type, name, example and
 * description, with the first 324 built in, in a fixed order. Counts per type, irregular entries
 * found by their 1-based number, the rule that splits a name off an example, and appending through
 * RegisterFunction are each tested. RegisterFunction changes the same list for the whole process,
 * so the tests that count built-ins look only at the first 324 entries.
 */
#include <gtest/gtest.h>

#include "VelFunctions.h"

#include <QMap>
#include <QSet>

TEST(VelFunctions, HoldsTheBuiltInEntriesInRegistrationOrder)
{
    const QVector<TVelFunction> &f = VelFunctions();
    // At least, not exactly, 324: another test may already have appended an entry to the shared
    // list.
    ASSERT_GE(f.size(), 324);
    EXPECT_EQ(f[0].Name, QStringLiteral("LowerCase"));
    EXPECT_EQ(f[0].FunctionType, vftString);
    EXPECT_EQ(f[0].Example, QStringLiteral("LowerCase(String):String"));
    EXPECT_EQ(f[323].Name, QStringLiteral("False"));
    EXPECT_EQ(f[323].FunctionType, vftProcedures);
    EXPECT_EQ(f[323].Example, QStringLiteral("False;"));

    QMap<TVelFunctionType, int> perType;
    QSet<QString> names;
    for (int i = 0; i < 324; ++i) {
        ++perType[f[i].FunctionType];
        names.insert(f[i].Name);
        EXPECT_FALSE(f[i].Name.isEmpty()) << i;
    }
    // Two names appear twice among 324 entries: ArcTan at entries 156 and 168 and Tan at 155 and
    // 200.
    EXPECT_EQ(names.size(), 322);
    const QMap<TVelFunctionType, int> expected{
        {vftString, 71},    {vftConversion, 17}, {vftFileSystem, 43}, {vftNumber, 10},
        {vftDatetime, 30},  {vftMisc, 15},       {vftMath, 53},       {vftVariables, 66},
        {vftTemplates, 11}, {vftProcedures, 8}};
    // The per-type counts add up to the 324 built-ins: 71+17+43+10+30+15+53+66+11+8.
    EXPECT_EQ(perType, expected);
}

// Entries are numbered from 1, as the catalogue's documentation counts them.
TEST(VelFunctions, EntriesThatBreakThePattern)
{
    const QVector<TVelFunction> &f = VelFunctions();
    ASSERT_GE(f.size(), 324);
    // Turns a 1-based entry number into an index, so entry 6 is f[5].
    auto at = [&](int entry) { return f[entry - 1]; };

    struct Case {
        int entry;
        const char *name;
        const char *example;
        const char *description;
    };
    // A nullptr field is not checked; an empty string requires the field to be empty.
    const Case cases[] = {
        {6, "AnsiStrLIComp", "AnsiStrLIComp (S1,S2,MaxLen)", nullptr},
        {21, "CRC16", "CRC16(String,Format)",
         "Returns CRC16 checksum of a String, Format 0=HEX ,1=Base64"},
        {36, "Whirlpool", nullptr,
         "Returns Whirlpool checksum of a String, Format 0=HEX ,1=Base64"},
        {37, "GUID", "GUID", "Returns GUID"},
        {46, "EnsurePrefix", nullptr, "Adds prefix to the string when not present"},
        {47, "EnsureSuffix", nullptr, "Adds prefix to the string when not present"},
        {55, "DecodeXMLElement", nullptr, "Returns XML Element Value"},
        {59, "DecodeXMLString", nullptr, "Returns XML Element Value"},
        {83, "ExpandFileName", "ExpandFileName(FileName);String", nullptr},
        {92, "FileCRC16", nullptr, "Returns CRC16 checksum of a File, Format 0=HEX ,1=Base64"},
        {107, "FileWhirlpool", nullptr,
         "Returns Whirlpool checksum of a File, Format 0=HEX ,1=Base64"},
        {145, "FileToString", "FileToString(const FileName: AnsiString): AnsiString", nullptr},
        {155, "Tan", nullptr, "Tan returns the tangent of X. Tan(X), = Sin(X), / Cos(X)"},
        {156, "ArcTan", nullptr, nullptr},
        {168, "ArcTan", nullptr, nullptr},
        {200, "Tan", nullptr, "Tan returns the tangent of X."},
        {202, "<username>", "", ""},
        {267, "<Script>", "", ""},
        {276, "DeleteSpaces", nullptr, "\"two  spaces\"->\"two spaces\""},
        {277, "ProperCase", nullptr, " \"proper case\"->\"Proper Case\""},
        {280, "Year", nullptr, "Year('01012003','DDMMYYYY')"},
        {291, "SecondS", nullptr, "SecondS('01012003','DDMMYYYY')"},
        {292, "IncDateS", "teS=IncDateS(Date,Format,ChangeType,ChangeBy):String", nullptr},
        {302, "FormatStrToDate", "FormatStrToDate",
         "FormatStrToDate(String,Format):Date ,Converts String into date"},
        {306, "Using Variables", "begin\r\n  Result :=GetVariable('Variable Name')\r\nend;",
         "Simple example using variables"},
        {319, "Exit", "Exit;",
         "The Exit procedure abruptly terminates the current function or procedure. "},
    };
    for (const Case &c : cases) {
        const TVelFunction e = at(c.entry);
        EXPECT_EQ(e.Name, QString::fromUtf8(c.name)) << c.entry;
        if (c.example) {
            EXPECT_EQ(e.Example, QString::fromUtf8(c.example)) << c.entry;
        }
        if (c.description) {
            EXPECT_EQ(e.Description, QString::fromUtf8(c.description)) << c.entry;
        }
    }
    // The two ArcTan entries differ only in a final period on the second description.
    EXPECT_NE(at(156).Description, at(168).Description);
    EXPECT_EQ(at(168).Description, at(156).Description + u'.');
    // Every entry outside vftVariables needs a description, and every vftVariables entry has
    // neither description nor example, so entries 202 and 267 above must be variables.
    for (int entry = 1; entry <= 324; ++entry) {
        if (at(entry).FunctionType != vftVariables)
            EXPECT_FALSE(at(entry).Description.isEmpty()) << entry;
        else
            EXPECT_TRUE(at(entry).Description.isEmpty() && at(entry).Example.isEmpty()) << entry;
    }
}

TEST(VelFunctions, NamesComeFromTheExampleBeforeItsBracket)
{
    // The name is the text before the opening bracket with a trailing space dropped; an example
    // without a bracket is its own name.
    EXPECT_EQ(FunctionNameOfExample(QStringLiteral("Abs(X)")), QStringLiteral("Abs"));
    EXPECT_EQ(FunctionNameOfExample(QStringLiteral("AnsiStrLIComp (S1,S2,MaxLen)")),
              QStringLiteral("AnsiStrLIComp"));
    EXPECT_EQ(FunctionNameOfExample(QStringLiteral("Now")), QStringLiteral("Now"));
}

TEST(VelFunctions, RegisterFunctionAppendsAfterTheBuiltInsWithoutCheckingDuplicates)
{
    // The size is taken now rather than assumed to be 324, so the test holds after other
    // registrations.
    const int before = VelFunctions().size();
    ASSERT_GE(before, 324);
    // "Abs" is reused on purpose: the duplicate name is still appended as a new entry.
    RegisterFunction(vftMisc, QStringLiteral("Abs"), QStringLiteral("Abs(Y)"),
                     QStringLiteral("again"));
    ASSERT_EQ(VelFunctions().size(), before + 1);
    const TVelFunction &last = VelFunctions().last();
    EXPECT_EQ(last.FunctionType, vftMisc);
    EXPECT_EQ(last.Name, QStringLiteral("Abs"));
    EXPECT_EQ(last.Example, QStringLiteral("Abs(Y)"));
    EXPECT_EQ(last.Description, QStringLiteral("again"));
    // Appending leaves the built-ins at the front untouched.
    EXPECT_EQ(VelFunctions()[0].Name, QStringLiteral("LowerCase"));
}
