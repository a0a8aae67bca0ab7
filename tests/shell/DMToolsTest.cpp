/*
 * Tests the tools module TdmTools. The checks cover how the first instance claims the global
 * dmTools, how theme indexes pick application styles, stylers and palette colours, and how a
 * connection's kind picks each SQL highlighter's dialect and its keyword and completion lists.
 * Further tests cover the comma-delimited text helpers, dialog filter conversion, black-and-white
 * recolouring, script keyword catalogues and the embedded picture lists. Most tests build their
 * own TdmTools on the stack; only the first touches the global, and it puts it back. Keyword texts
 * are compared as comma-joined strings, and shown items carry \image{n} prefixes before each
 * entry.
 */
#include <gtest/gtest.h>

#include "DMToolsUn.h"

#include <Qsci/qscilexerhtml.h>
#include <Qsci/qscilexerpascal.h>
#include <Qsci/qscilexerpython.h>
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QFile>
#include <QSignalSpy>

namespace {

// Builds a connection with only its kind set; every other field stays default-constructed, so
// SetSQLDialect can only be reacting to the kind.
TReaderConnection connectionOf(TDataSourceType type)
{
    TReaderConnection c;
    c.ConnectionType = type;
    return c;
}

// Gives the position of a word in a comma-joined keyword text, or -1 when it is absent. The text
// is split on every comma with no regard for quotes, so only plain unquoted words such as key
// words give meaningful positions.
qsizetype indexOfWord(const QString &commaText, const QString &word)
{
    return commaText.split(QLatin1Char(',')).indexOf(word);
}

} // namespace

TEST(DMTools, FirstModuleIsTheSharedOne)
{
    // The global is saved and cleared so the first constructor below finds it empty and claims it.
    // It is put back at the end so later tests in the same process see whatever module was there
    // before.
    TdmTools *const previous = dmTools;
    dmTools = nullptr;
    {
        TdmTools first;
        // A second module built while the first exists must leave the global pointing at the
        // first.
        TdmTools second;
        EXPECT_EQ(dmTools, &first);
    }
    // Leaving the scope destroys second, then first; destroying the owner resets the global to
    // null.
    EXPECT_EQ(dmTools, nullptr);
    dmTools = previous;
}

TEST(DMTools, ThemeIndexSelectsStyleAndIgnoresOutOfRange)
{
    TdmTools tools;
    // Before any SetTheme call the module reports -1.
    EXPECT_EQ(tools.ThemeID(), -1);
    // Counts ThemeApplied emissions, so the out-of-range calls below can be shown to still
    // re-apply the stylers.
    QSignalSpy applied(&tools, &TdmTools::ThemeApplied);

    const struct {
        int index;
        TTMSStyle style;
    } cases[] = {{0, tsOffice2003Blue},  {7, tsWhidbey},         {8, tsOffice2007Silver},
                 {11, tsTerminal},       {12, tsOffice2010Blue}, {20, tsOffice2016White},
                 {22, tsOffice2016Black}};
    // Each case checks both the style set and that ThemeID reports the same index back.
    // Neighbouring indexes jump between families, for example 7 is tsWhidbey and 8 is
    // tsOffice2007Silver.
    for (const auto &c : cases) {
        tools.SetTheme(c.index);
        EXPECT_EQ(tools.aas->Style(), c.style) << c.index;
        EXPECT_EQ(tools.ThemeID(), c.index);
    }
    // Negative and past-the-table indexes leave the previous style (tsOffice2016Black from index
    // 22) in place. They are still stored as ThemeID, and each call still emits ThemeApplied
    // exactly once.
    for (int ignored : {-1, 23, 1000}) {
        applied.clear();
        tools.SetTheme(ignored);
        EXPECT_EQ(tools.aas->Style(), tsOffice2016Black) << ignored;
        EXPECT_EQ(tools.ThemeID(), ignored);
        EXPECT_EQ(applied.count(), 1) << "stylers are re-applied once";
    }

    // Every index names a different style, never the custom one.
    QSet<TTMSStyle> seen;
    // themeStyle and themeIndex must be inverse over 0..ThemeCount-1, and the final size check
    // proves no two indexes share a style.
    for (int i = 0; i < lv::ThemeCount; ++i) {
        const auto style = lv::themeStyle(i);
        ASSERT_TRUE(style.has_value());
        EXPECT_NE(*style, tsCustom);
        EXPECT_EQ(lv::themeIndex(*style), i);
        seen.insert(*style);
    }
    EXPECT_EQ(seen.size(), lv::ThemeCount);
    // Index 20 is tsOffice2016White in the cases above, and this is its display name.
    EXPECT_EQ(lv::themeDisplayName(20), QStringLiteral("Office 2016 White"));
}

TEST(DMTools, StylersFollowTheApplicationStyle)
{
    TdmTools tools;
    struct Expect {
        TTMSStyle style;
        const char *menu, *pager, *panel, *status, *toolbar, *tabs;
    };
    // Each row gives the expected menu, pager, panel, status, tool bar and tab styler names. They
    // are not a uniform prefix swap: tsWindowsXP maps its panel to "psXP", and both tsWindowsXP
    // and tsOffice2003Classic use "osOfficeXP" for menus.
    const Expect cases[] = {
        {tsOffice2010Blue, "osOffice2010Blue", "psOffice2010Blue", "psOffice2010Blue",
         "psOffice2010Blue", "bsOffice2010Blue", "tsOffice2010Blue"},
        {tsWindowsXP, "osOfficeXP", "psWindowsXP", "psXP", "psWindowsXP", "bsWindowsXP",
         "tsWindowsXP"},
        {tsOffice2003Classic, "osOfficeXP", "psOffice2003Classic", "psOffice2003Classic",
         "psOffice2003Classic", "bsOffice2003Classic", "tsOffice2003Classic"},
        {tsWhidbey, "osWhidbey", "psWhidbey", "psWhidbey", "psWhidbey", "bsWhidbeyStyle",
         "tsWhidbey"},
        {tsWindowsVista, "osVista", "psWindowsVista", "psWindowsVista", "psWindowsVista",
         "bsWindowsVista", "tsWindowsVista"},
        {tsCustom, "osCustom", "psCustom", "psCustom", "psCustom", "bsCustom", "tsCustom"},
    };
    for (const Expect &c : cases) {
        tools.aas->SetStyle(c.style); // runs aasChange through the styler's change
        const QString name = lv::styleName(c.style);
        EXPECT_EQ(tools.AMOS.Style, QLatin1String(c.menu)) << name.toStdString();
        EXPECT_EQ(tools.AOPOS.Style, QLatin1String(c.pager)) << name.toStdString();
        EXPECT_EQ(tools.APS.Style, QLatin1String(c.panel)) << name.toStdString();
        // The second panel styler has no column of its own and always mirrors the first.
        EXPECT_EQ(tools.APS2.Style, tools.APS.Style);
        EXPECT_EQ(tools.AOSOS.Style, QLatin1String(c.status)) << name.toStdString();
        EXPECT_EQ(tools.ATOS.Style, QLatin1String(c.toolbar)) << name.toStdString();
        EXPECT_EQ(tools.AOTS.Style, QLatin1String(c.tabs)) << name.toStdString();
    }
}

TEST(DMTools, ThemeColoursReachTheApplication)
{
    TdmTools tools;
    // Index 22 is the dark theme; its start colour and palette window colour are captured to
    // compare after switching.
    tools.SetTheme(22);
    const QColor darkStart = tools.GetStartColor();
    const QColor darkWindow = QApplication::palette().color(QPalette::Window);
    tools.SetTheme(20);
    EXPECT_NE(tools.GetStartColor(), darkStart);
    EXPECT_NE(QApplication::palette().color(QPalette::Window), darkWindow);
    // QColor::lightness runs from 0 to 255, so a value below 128 means theme 22 gives the
    // application a window colour darker than mid-grey.
    EXPECT_LT(darkWindow.lightness(), 128);
    // The application's window colour must be exactly the look table entry for the chosen style.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              lv::themeLook(tsOffice2016White).window);
}

TEST(DMTools, DialectFollowsConnectionKind)
{
    TdmTools tools;
    // Before any connection is given, the shared highlighter starts in the PostgreSQL dialect.
    EXPECT_EQ(tools.snSQL->Dialect(), sqlPostgres);
    const struct {
        TDataSourceType type;
        TSQLDialect dialect;
    } cases[] = {{dsSqlServer, sqlMSSQL2K},   {dsOracle, sqlOracle},        {dsMySql, sqlMySQL},
                 {dsPostgreSQL, sqlPostgres}, {dsInterbase, sqlInterbase6}, {dsSqLite, sqlStandard},
                 {dsODBC, sqlStandard},       {dsNone, sqlStandard}};
    // Without a highlighter argument, SetSQLDialect changes snSQL. Kinds with no dialect of their
    // own (SQLite, ODBC, none) fall back to sqlStandard.
    for (const auto &c : cases) {
        tools.SetSQLDialect(connectionOf(c.type));
        EXPECT_EQ(tools.snSQL->Dialect(), c.dialect) << int(c.type);
    }
}

TEST(DMTools, KeywordTextJoinsListsInOrder)
{
    TdmTools tools;
    // Oracle: key words, functions, data types, PL/SQL, SQL*Plus, exceptions.
    tools.SetSQLDialect(connectionOf(dsOracle));
    // Each word stands for one list. Strictly rising positions prove the lists are appended in the
    // order named above and never interleaved.
    QString text = tools.GetSQLKeywords();
    const qsizetype kw = indexOfWord(text, QStringLiteral("SELECT"));
    const qsizetype fn = indexOfWord(text, QStringLiteral("TO_DATE"));
    const qsizetype ty = indexOfWord(text, QStringLiteral("VARCHAR2"));
    const qsizetype pl = indexOfWord(text, QStringLiteral("ELSIF"));
    const qsizetype plus = indexOfWord(text, QStringLiteral("SPOOL"));
    const qsizetype ex = indexOfWord(text, QStringLiteral("NO_DATA_FOUND"));
    EXPECT_GE(kw, 0);
    EXPECT_LT(kw, fn);
    EXPECT_LT(fn, ty);
    EXPECT_LT(ty, pl);
    EXPECT_LT(pl, plus);
    EXPECT_LT(plus, ex);

    // PostgreSQL: key words, functions, exceptions; no data type list.
    tools.SetSQLDialect(connectionOf(dsPostgreSQL));
    text = tools.GetSQLKeywords();
    EXPECT_LT(indexOfWord(text, QStringLiteral("ILIKE")),
              indexOfWord(text, QStringLiteral("STRING_AGG")));
    EXPECT_LT(indexOfWord(text, QStringLiteral("STRING_AGG")),
              indexOfWord(text, QStringLiteral("UNIQUE_VIOLATION")));

    // SQLite gets the standard dialect: key words only, then the empty
    // table entry.
    tools.SetSQLDialect(connectionOf(dsSqLite));
    text = tools.GetSQLKeywords();
    EXPECT_GE(indexOfWord(text, QStringLiteral("SELECT")), 0);
    EXPECT_LT(indexOfWord(text, QStringLiteral("SUBSTR")), 0);
    EXPECT_LT(indexOfWord(text, QStringLiteral("VARCHAR")), 0);
    // The key word list ends in ZONE; the trailing comma is the empty table entry that follows it.
    EXPECT_TRUE(text.endsWith(QStringLiteral("WORK,WRITE,ZONE,")));
    // With images, each entry gets a prefix: key words take \image{203} and the table list
    // \image{204}. The empty table entry therefore leaves a bare tag at the end.
    EXPECT_TRUE(tools.GetSQLKeywordsWithImages().endsWith(
        QStringLiteral(",\\image{203}ZONE,\\image{204}")));
    EXPECT_TRUE(
        tools.GetSQLKeywordsWithImages().startsWith(QStringLiteral("\\image{203}ABSOLUTE,")));
}

TEST(DMTools, CompletionShowsTablesUnquotedAndInsertsThemQuoted)
{
    TdmTools tools;
    // The highlighter is parented to the module, so it is deleted with it and needs no delete
    // here.
    TSqlHighlighter *hl = tools.NewSQLHighlighter(&tools);
    tools.SetSQLDialect(connectionOf(dsMySql), hl);
    // Three table names: one with embedded double quotes, one with a comma inside backticks, and
    // one plain. The first two force quoting in the delimited text.
    hl->SetTableNames({QStringLiteral("\"public\".\"Orders\""), QStringLiteral("`a,b`"),
                       QStringLiteral("plain")});

    // The texts as the lists store them: quoted entries, quotes doubled.
    EXPECT_TRUE(tools.GetSQLKeywords(hl).endsWith(
        QStringLiteral(",\"\"\"public\"\".\"\"Orders\"\"\",\"`a,b`\",plain")));
    EXPECT_TRUE(tools.GetSQLKeywordsWithImages(hl).endsWith(
        QStringLiteral(",\\image{204}\"\"\"public\"\".\"\"Orders\"\"\"") +
        QStringLiteral(",\\image{204}\"`a,\\image{204}b`\",\\image{204}plain")));

    lv::CompletionProposal scp;
    tools.AssignKeywords(scp, hl);
    // The exact trigger string is compared: dot, comma and equals, then the lowercase letters in
    // keyboard row order.
    EXPECT_EQ(scp.triggerChars(), QStringLiteral(".,=qwertyuiopasdfghjklzxcvbnm"));
    // The proposal points at the module's own image list rather than holding a copy.
    EXPECT_EQ(scp.images(), &tools.Images);
    // The insert and item lists are parallel: item i is shown for insertion i.
    ASSERT_EQ(scp.insertList().size(), scp.itemList().size());
    const QStringList lastInsert = scp.insertList().mid(scp.insertList().size() - 3);
    const QStringList lastItems = scp.itemList().mid(scp.itemList().size() - 3);
    // Insertions keep the names exactly as given, quotes included, so a chosen table is inserted
    // quoted.
    EXPECT_EQ(lastInsert, (QStringList{QStringLiteral("\"public\".\"Orders\""),
                                       QStringLiteral("`a,b`"), QStringLiteral("plain")}));
    // Shown items drop double quotes, so "public"."Orders" shows as public.Orders, while the
    // backtick name keeps its backticks.
    EXPECT_EQ(lastItems, (QStringList{QStringLiteral("\\image{204}public.Orders"),
                                      QStringLiteral("\\image{204}`a,b`"),
                                      QStringLiteral("\\image{204}plain")}));
    EXPECT_EQ(scp.insertList().first(), QStringLiteral("ABSOLUTE"));
    EXPECT_EQ(scp.itemList().first(), QStringLiteral("\\image{203}ABSOLUTE"));

    // The lists as stored round-trip through the delimited form.
    EXPECT_EQ(lv::parseDelimitedText(tools.GetSQLKeywords(hl)), scp.insertList());

    // Without tables both lists end in one empty entry.
    hl->SetTableNames({});
    // Reassigning replaces both lists rather than appending, so the last entries now come from the
    // empty table list.
    tools.AssignKeywords(scp, hl);
    EXPECT_EQ(scp.insertList().last(), QString());
    EXPECT_EQ(scp.itemList().last(), QStringLiteral("\\image{204}"));
}

TEST(DMTools, DelimitedTextRoundTrips)
{
    const QList<QStringList> cases = {
        {},
        {QString()},
        {QStringLiteral("a"), QString()},
        {QStringLiteral("a b"), QStringLiteral("\"q\""), QStringLiteral("x,y"), QString()},
    };
    // Covers an empty list and a list holding one empty string, which must stay distinct after the
    // round trip, plus items that need quoting.
    for (const QStringList &items : cases)
        EXPECT_EQ(lv::parseDelimitedText(lv::delimitedText(items)), items)
            << lv::delimitedText(items).toStdString();
    // Only the item with a comma is quoted; a space alone does not force quotes.
    EXPECT_EQ(lv::delimitedText({QStringLiteral("a b"), QStringLiteral("x,y")}),
              QStringLiteral("a b,\"x,y\""));
}

TEST(DMTools, DialogFilters)
{
    const struct {
        const char *pipe;
        const char *qt;
    } cases[] = {
        {"All files (*.*)|*.*", "All files (*)"},
        {"Interbase and Firebird Databases|*.gdb;*.ib;*.fdb|All files (*.*)|*.*",
         "Interbase and Firebird Databases (*.gdb *.ib *.fdb);;All files (*)"},
        {"CSV (*.csv)|*.csv", "CSV (*.csv)"},
        {"", ""},
    };
    // Each description|pattern pair becomes one Qt filter: *.* becomes *, and *.gdb;*.ib;*.fdb
    // becomes "(*.gdb *.ib *.fdb)" after the description. Pairs are joined with ";;", "CSV
    // (*.csv)|*.csv" comes out as "CSV (*.csv)", and empty input gives empty output.
    for (const auto &c : cases)
        EXPECT_EQ(lv::dialogFilter(QString::fromLatin1(c.pipe)), QString::fromLatin1(c.qt))
            << c.pipe;
}

TEST(DMTools, EachEditorKeepsItsOwnDialect)
{
    TdmTools tools;
    QsciScintilla oracleEditor, pgEditor;
    // Each highlighter is owned by its editor, so changing one's dialect must leave the other
    // alone.
    TSqlHighlighter *a = tools.NewSQLHighlighter(&oracleEditor);
    TSqlHighlighter *b = tools.NewSQLHighlighter(&pgEditor);
    oracleEditor.setLexer(a);
    pgEditor.setLexer(b);
    tools.SetSQLDialect(connectionOf(dsOracle), a);
    tools.SetSQLDialect(connectionOf(dsPostgreSQL), b);
    EXPECT_EQ(a->Dialect(), sqlOracle);
    EXPECT_EQ(b->Dialect(), sqlPostgres);
    EXPECT_EQ(tools.snSQL->Dialect(), sqlPostgres);
    // keywords(1) is the lexer's space-separated lowercase key word set; rownum belongs to the
    // Oracle set only.
    EXPECT_TRUE(QByteArray(a->keywords(1)).split(' ').contains("rownum"));
    EXPECT_FALSE(QByteArray(b->keywords(1)).split(' ').contains("rownum"));
    // Set 4 carries further Oracle words, such as spool.
    EXPECT_TRUE(QByteArray(a->keywords(4)).split(' ').contains("spool"));

    // An attached editor draws the new dialect's key words at once.
    auto styleOfFirstWord = [](QsciScintilla &e) {
        // Restyles the whole document (0 to -1, the end), so the style read back reflects the
        // current key word lists rather than an earlier colouring.
        e.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0, -1);
        return e.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 0);
    };
    oracleEditor.setText(QStringLiteral("rownum"));
    EXPECT_EQ(styleOfFirstWord(oracleEditor), long(QsciLexerSQL::Keyword));
    // The SQLite kind gives the standard dialect, which lacks rownum. The editor already attached
    // recolours without any new setText.
    tools.SetSQLDialect(connectionOf(dsSqLite), a);
    EXPECT_NE(styleOfFirstWord(oracleEditor), long(QsciLexerSQL::Keyword));
}

TEST(DMTools, BlackAndWhiteEditorRecoloursHighlighters)
{
    TdmTools tools;
    QsciScintilla editor;
    TSqlHighlighter *own = tools.NewSQLHighlighter(&editor);
    // In colour mode, key words take the system hot-light colour and numbers red; comments take
    // green, except Python's, which take red. In black-and-white mode every listed style is black.
    const QColor hot = lv::hotLightColor();
    const QColor red(255, 0, 0), green(0, 128, 0), black(Qt::black);
    struct Attr {
        QsciLexer *lexer;
        int style;
        QColor colour;
    };
    // Covers every lexer the module owns, plus a highlighter made by NewSQLHighlighter, which must
    // follow the same switch.
    const QList<Attr> attrs = {
        {tools.snSQL, QsciLexerSQL::Keyword, hot},
        {tools.snSQL, QsciLexerSQL::Number, red},
        {tools.snSQL, QsciLexerSQL::Comment, green},
        {own, QsciLexerSQL::CommentLine, green},
        {tools.SynPasSyn1, QsciLexerPascal::Keyword, hot},
        {tools.SynPasSyn1, QsciLexerPascal::Number, red},
        {tools.SynPasSyn1, QsciLexerPascal::Comment, green},
        {tools.SynPythonSyn1, QsciLexerPython::Keyword, hot},
        {tools.SynPythonSyn1, QsciLexerPython::Number, red},
        {tools.SynPythonSyn1, QsciLexerPython::Comment, red},
        {tools.snHTML, QsciLexerHTML::Tag, hot},
        {tools.sg, QsciLexerCPP::Keyword, hot},
        {tools.sg, QsciLexerCPP::Number, red},
        {tools.sg, QsciLexerCPP::Comment, green},
    };
    const QColor stringBefore = tools.snSQL->color(QsciLexerSQL::SingleQuotedString);
    // Toggling on, off, on, off shows that turning the mode off restores each original colour, not
    // only that turning it on blackens.
    for (bool bw : {true, false, true, false}) {
        tools.SetBlackAndWhiteEditor(bw);
        EXPECT_EQ(tools.BlackAndWhiteEditor(), bw);
        for (const Attr &a : attrs)
            EXPECT_EQ(a.lexer->color(a.style), bw ? black : a.colour)
                << a.lexer->metaObject()->className() << " style " << a.style << " bw " << bw;
    }
    // Styles outside the recoloured set keep their colour throughout.
    EXPECT_EQ(tools.snSQL->color(QsciLexerSQL::SingleQuotedString), stringBefore);
    // A highlighter made while black-and-white is on starts black.
    tools.SetBlackAndWhiteEditor(true);
    EXPECT_EQ(tools.NewSQLHighlighter(&editor)->color(QsciLexerSQL::Keyword), black);
}

TEST(DMTools, ScriptKeywordsAndCatalogue)
{
    // Extra functions are passed as name and description pairs; an empty description is allowed.
    TdmTools tools(nullptr, {{QStringLiteral("Trim"), QStringLiteral("Removes blanks")},
                             {QStringLiteral("GUID"), QString()}});
    const QStringList general = tools.sg->Keywords();
    ASSERT_GE(general.size(), 2);
    // The extra names follow the Pascal key words, in the order given.
    EXPECT_EQ(general.mid(general.size() - 2),
              (QStringList{QStringLiteral("Trim"), QStringLiteral("GUID")}));
    EXPECT_EQ(general.first(), lv::pascalKeywords().first());

    lv::CompletionProposal scp;
    tools.AssignPascalKeywords(scp);
    ASSERT_EQ(scp.insertList().size(), scp.itemList().size());
    EXPECT_EQ(scp.insertList().last(), QStringLiteral("GUID"));
    // A description is shown after " => ", and without one only the name is shown. Function
    // entries take \image{135}, while the first key word takes \image{203}.
    EXPECT_EQ(scp.itemList().mid(scp.itemList().size() - 2),
              (QStringList{QStringLiteral("\\image{135}Trim => Removes blanks"),
                           QStringLiteral("\\image{135}GUID")}));
    EXPECT_EQ(scp.itemList().first(), QStringLiteral("\\image{203}and"));

    // Assigning the Python words also replaces the general highlighter's key words, so the order
    // of calls decides which language sg colours.
    tools.AssignPythonKeywords(scp);
    EXPECT_EQ(scp.insertList(), lv::pythonKeywords());
    EXPECT_EQ(tools.sg->Keywords(), lv::pythonKeywords());
    EXPECT_EQ(scp.itemList().first(), QStringLiteral("\\image{203}False"));
}

TEST(DMTools, PicturesAreEmbedded)
{
    TdmTools tools;
    // Every index the list reports must have a picture.
    for (int index : tools.Images.indices())
        EXPECT_FALSE(tools.Images.pixmap(index).isNull()) << index;
    // For a fixed sample of indexes, each picture must be present and 16 by 16.
    for (int index : {53, 227, 203, 204, 135, 7, 9, 10, 14, 15, 16, 17, 18, 19, 20, 187}) {
        const QPixmap p = tools.Images.pixmap(index);
        ASSERT_FALSE(p.isNull()) << index;
        EXPECT_EQ(p.size(), QSize(16, 16));
    }
    // The large list holds a 32 by 32 picture at the same index.
    EXPECT_EQ(tools.ilOutlook.pixmap(227).size(), QSize(32, 32));
    // An index the list lacks gives a null icon rather than a failure.
    EXPECT_TRUE(tools.Images.icon(5000).isNull());
    // Icons read their pictures when drawn: sizes come first, the pixels are
    // the list's own, and a tool bar icon carries the large picture too.
    const auto argb = [](const QPixmap &p) {
        // Converting both sides to one format lets pixel data be compared however each pixmap
        // stores it.
        return p.toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const QIcon small = tools.Images.icon(227);
    EXPECT_FALSE(small.isNull());
    // An icon made from the small list alone reports 16 by 16 even when asked for 32, so it is
    // never enlarged.
    EXPECT_EQ(small.actualSize(QSize(32, 32)), QSize(16, 16));
    EXPECT_EQ(argb(small.pixmap(16, 16)), argb(tools.Images.pixmap(227)));
    const QIcon both = tools.Images.icon(227, tools.ilOutlook);
    // Given the large list as well, the icon offers 32 by 32 and answers 24 for a 24 request,
    // while drawing at 16 still gives the small picture's own pixels.
    EXPECT_EQ(both.actualSize(QSize(32, 32)), QSize(32, 32));
    EXPECT_EQ(both.actualSize(QSize(24, 24)), QSize(24, 24));
    EXPECT_EQ(argb(both.pixmap(32, 32)), argb(tools.ilOutlook.pixmap(227)));
    EXPECT_EQ(argb(both.pixmap(16, 16)), argb(tools.Images.pixmap(227)));
    EXPECT_TRUE(tools.Images.icon(5000, tools.ilOutlook).isNull());
    for (int i : {0, 1, 2})
        EXPECT_FALSE(tools.ilLog.pixmap(i).isNull()) << i;
    for (int index : tools.ilConnType.indices())
        EXPECT_FALSE(tools.ilConnType.pixmap(index).isNull()) << index;
    // The icon licence text must be among the embedded resources.
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/icons/COPYING-tango-icons.txt")));
}
