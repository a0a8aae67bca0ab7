/*
 * Checks the query-builder options window TfmAQBOptions and its layout window TfmSQLBuilderOptions
 * against a TacQueryBuilder designer and a TacSQLBuilderPlainText generator. The options window
 * reads and writes an ini file in a temporary folder. SaveSettingsToObject pushes the stored or
 * edited values into the designer and generator, LoadSettingsFromObject reads them back, and
 * SaveDefaults writes the file. Most tests click real child widgets, found by object name, on the
 * tab page they live on. Every prompt is recorded and answered Ok.
 */
#include <gtest/gtest.h>

#include "DMToolsUn.h"
#include "fuAQBOptions.h"
#include "fuSQLBuilderOptions.h"
#include "gui/Prompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace lv::qb;

namespace {

// A designer with its generator, and an options file path of the test's own.
class QueryBuilderOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The prompt handler is built after the folder check and kept as a member, so it covers
        // the whole test. It records each request and answers accepted, so no dialog blocks.
        ASSERT_TRUE(m_dir.isValid());
        iniPath = m_dir.filePath(QStringLiteral("options.ini"));
        generator.setQueryBuilder(&designer.core());
        m_prompts = std::make_unique<lv::ScopedPromptHandler>([this](const lv::PromptRequest &r) {
            prompts.append(r);
            return lv::PromptAnswer(QMessageBox::Ok, {}, true);
        });
    }

    std::unique_ptr<TfmAQBOptions> makeOptions()
    {
        // Each call builds a fresh window that reads iniPath. The designer and generator are
        // fixture members and so outlive any window the tests create.
        auto w = std::make_unique<TfmAQBOptions>(nullptr, iniPath);
        w->QueryBuilder = &designer;
        w->SQLBuilder = &generator;
        return w;
    }

    void writeIni(const QByteArray &text)
    {
        // Opening WriteOnly truncates any earlier content; a failed open ends only this helper.
        QFile f(iniPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    template <typename T> static T *child(QWidget *w, const char *name)
    {
        T *c = w->findChild<T *>(QLatin1String(name));
        // A missing child is reported with its name but still returns null, so callers assert
        // before using it.
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    // Brings the page of the tab widget that holds `w` to the front, as the
    // user does before using a control on it.
    static void revealPage(QWidget *w)
    {
        // A tab page's parent is QTabWidget's stacked widget, whose parent is the QTabWidget
        // itself; indexOf confirms that p is a page of it. Every level of nested tabs is brought
        // to the front.
        for (QWidget *p = w; p && p->parentWidget(); p = p->parentWidget())
            if (auto *tabs = qobject_cast<QTabWidget *>(p->parentWidget()->parentWidget());
                tabs && tabs->indexOf(p) >= 0)
                tabs->setCurrentWidget(p);
    }

    static void click(QWidget *w, const char *name)
    {
        QAbstractButton *b = child<QAbstractButton>(w, name);
        if (b)
            revealPage(b);
        ASSERT_TRUE(b && b->isVisible() && b->isEnabled()) << name;
        // near the left edge: a check box stretched over a row only takes
        // clicks on its box and caption
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(qMin(8, b->width() / 2), b->height() / 2));
    }

    // Changes the designer and generator away from every stored default.
    void setNonDefaults()
    {
        // Each value differs from the default that the first test expects back, for example
        // splitter height 11 against 6 and right margin 0 against 80.
        designer.setMetadataTreeVisible(false);
        designer.setColumnsPaneVisible(false);
        QueryTreeOptions tree = designer.queryTreeOptions();
        tree.TreeVisible = true;
        tree.FieldsNodeText = QStringLiteral("F");
        designer.setQueryTreeOptions(tree);
        designer.setLinkPainterClass(LinkPainterClass::Simple);
        designer.setMetadataGroupingType(GroupingType::ObjectType);
        designer.setSplitterHeight(11);
        designer.setAllowSleepMode(false);
        generator.setRightMargin(0);
        TSQLBuilderSelectFormat f;
        f.IndentGlobal = 7;
        f.WhereFormat.NewLineAfter = nlNone;
        generator.setMainQueryFormat(f);
    }

    TacQueryBuilder designer;
    TacSQLBuilderPlainText generator;
    QString iniPath;
    QList<lv::PromptRequest> prompts;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<lv::ScopedPromptHandler> m_prompts;
};

TEST_F(QueryBuilderOptions, WithoutIniFileANewBuilderGetsTheStoredDefaults)
{
    setNonDefaults();
    auto options = makeOptions();
    // With no ini file, the stored defaults overwrite every non-default set above.
    options->SaveSettingsToObject();

    EXPECT_TRUE(designer.MetadataTreeVisible());
    EXPECT_TRUE(designer.ColumnsPaneVisible());
    EXPECT_FALSE(designer.queryTreeOptions().TreeVisible);
    EXPECT_EQ(designer.queryTreeOptions().FieldsNodeText, QStringLiteral("Expressions"));
    EXPECT_EQ(designer.linkPainterClass(), LinkPainterClass::Access);
    EXPECT_EQ(designer.metadataGroupingType(), GroupingType::DatabaseSchemaObjectType);
    EXPECT_EQ(designer.SplitterHeight(), 6);
    EXPECT_TRUE(designer.AllowSleepMode());
    EXPECT_EQ(generator.RightMargin(), 80);
    // every stored layout starts from the same defaults, sub-queries included
    EXPECT_EQ(generator.MainQueryFormat(), TSQLBuilderSelectFormat());
    EXPECT_EQ(generator.ExpressionsSubQueryFormat(), TSQLBuilderSelectFormat());
    EXPECT_EQ(generator.FromSubQueryFormat(), TSQLBuilderSelectFormat());
    // only "Save defaults" writes the file
    options.reset();
    EXPECT_FALSE(QFile::exists(iniPath));
}

TEST_F(QueryBuilderOptions, SaveDefaultsThenCancelChangesOnlyTheFile)
{
    auto options = makeOptions();
    options->open();
    // Clicks need the window actually shown, so the test waits until it is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(options.get()));
    click(options.get(), "cbShowColumnsPane");
    click(options.get(), "btnSaveDefaults");
    EXPECT_TRUE(options->isVisible()) << "Save defaults keeps the window open";
    // Cancel leaves the designer's columns pane visible, yet the unchecked state saved before it
    // is in the file; a successful save raises no prompt.
    click(options.get(), "btnCancel");
    EXPECT_TRUE(designer.ColumnsPaneVisible());
    EXPECT_TRUE(prompts.isEmpty());

    // the next builder starts from what was saved
    options = makeOptions();
    options->SaveSettingsToObject();
    EXPECT_FALSE(designer.ColumnsPaneVisible());
    EXPECT_EQ(designer.linkPainterClass(), LinkPainterClass::Access);
}

TEST_F(QueryBuilderOptions, StoredValuesRoundTripThroughTheFile)
{
    setNonDefaults();
    designer.setBorderStyle(BorderStyle::UltraFlat);
    generator.setRightMargin(132);
    auto options = makeOptions();
    options->LoadSettingsFromObject();
    // The window first reads the designer's non-defaults, then writes them; the second designer
    // and generator pair must receive every one of them.
    ASSERT_TRUE(options->SaveDefaults());

    TacQueryBuilder other;
    TacSQLBuilderPlainText otherText;
    auto next = std::make_unique<TfmAQBOptions>(nullptr, iniPath);
    next->QueryBuilder = &other;
    next->SQLBuilder = &otherText;
    next->SaveSettingsToObject();
    EXPECT_FALSE(other.MetadataTreeVisible());
    EXPECT_TRUE(other.queryTreeOptions().TreeVisible);
    EXPECT_EQ(other.queryTreeOptions().FieldsNodeText, QStringLiteral("F"));
    EXPECT_EQ(other.linkPainterClass(), LinkPainterClass::Simple);
    EXPECT_EQ(other.metadataGroupingType(), GroupingType::ObjectType);
    EXPECT_EQ(other.BorderStyle(), BorderStyle::UltraFlat);
    EXPECT_EQ(other.SplitterHeight(), 11);
    EXPECT_FALSE(other.AllowSleepMode());
    EXPECT_EQ(otherText.RightMargin(), 132);
    EXPECT_EQ(otherText.MainQueryFormat().IndentGlobal, 7);
    EXPECT_EQ(otherText.MainQueryFormat().WhereFormat.NewLineAfter, nlNone);

    QFile f(iniPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Besides the values, the file must hold a [MainQuery] section and store nlNone and false
    // flags as 0.
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("[MainQuery]")));
    EXPECT_TRUE(text.contains(QStringLiteral("WhereNewLine=0")));
    EXPECT_TRUE(text.contains(QStringLiteral("ShowMetadataTreePane=0")));
}

TEST_F(QueryBuilderOptions, WordWrapFollowsTheRightMargin)
{
    generator.setRightMargin(0);
    auto options = makeOptions();
    options->open();
    auto *wrap = child<QCheckBox>(options.get(), "cbWordWrap");
    auto *margin = child<QSpinBox>(options.get(), "seRightMargin");
    ASSERT_TRUE(wrap && margin);
    // A right margin of 0 means no wrapping: the box is unchecked and the margin spin box is
    // disabled while still showing 80.
    EXPECT_FALSE(wrap->isChecked());
    EXPECT_FALSE(margin->isEnabled());
    EXPECT_EQ(margin->value(), 80);
    click(options.get(), "btnOK");
    EXPECT_EQ(generator.RightMargin(), 0);

    // Reopening the same window reloads from the generator, as the 95 case below shows.
    options->open();
    click(options.get(), "cbWordWrap");
    EXPECT_TRUE(margin->isEnabled());
    margin->setFocus();
    margin->selectAll();
    QTest::keyClicks(margin, QStringLiteral("120"));
    click(options.get(), "btnOK");
    EXPECT_EQ(generator.RightMargin(), 120);

    generator.setRightMargin(95);
    options->open();
    EXPECT_TRUE(wrap->isChecked());
    EXPECT_EQ(margin->value(), 95);
    click(options.get(), "cbWordWrap");
    EXPECT_FALSE(margin->isEnabled());
    click(options.get(), "btnOK");
    // Unchecking word wrap stores 0 whatever the spin box shows.
    EXPECT_EQ(generator.RightMargin(), 0);
}

TEST_F(QueryBuilderOptions, OutOfRangeStoredValues)
{
    // Each key holds a value outside its valid range, or, for ShowColumnsPane, text that is not a
    // flag.
    writeIni("[Common]\nLinkPainter=7\nBorderStyle=-1\nSplitVertical=500\nShowColumnsPane=maybe\n"
             "[MetadataTreePane]\nGroupingType=9\n"
             "[MainQuery]\nWhereNewLine=9\nHavingNewLine=-2\nPartIndent=1000\n"
             "[Builder]\nRightMargin=5\n");
    designer.setLinkPainterClass(LinkPainterClass::MSSQL);
    designer.setBorderStyle(BorderStyle::None);
    designer.setMetadataGroupingType(GroupingType::Database);
    designer.setColumnsPaneVisible(false);
    auto options = makeOptions();
    options->SaveSettingsToObject();

    // a list index outside its list keeps the designer's value
    EXPECT_EQ(designer.linkPainterClass(), LinkPainterClass::MSSQL);
    EXPECT_EQ(designer.BorderStyle(), BorderStyle::None);
    EXPECT_EQ(designer.metadataGroupingType(), GroupingType::Database);
    // numbers keep inside their bounds, unreadable flags answer the default
    EXPECT_EQ(designer.TreeSplitterWidth(), 20);
    EXPECT_TRUE(designer.ColumnsPaneVisible());
    EXPECT_EQ(generator.RightMargin(), 20);
    EXPECT_EQ(generator.MainQueryFormat().WhereFormat.NewLineAfter, nlAllLogical);
    EXPECT_EQ(generator.MainQueryFormat().HavingFormat.NewLineAfter, nlAllLogical);
    EXPECT_EQ(generator.MainQueryFormat().IndentInPart, 100);
}

TEST_F(QueryBuilderOptions, FailedSaveDefaultsIsReportedAndKeepsNothingHalfWritten)
{
    // a folder where the file should be: the rename over it fails
    ASSERT_TRUE(QDir().mkpath(iniPath));
    auto options = makeOptions();
    options->open();
    click(options.get(), "btnSaveDefaults");
    // Exactly one prompt, a Critical one whose text names the file.
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_EQ(prompts[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(prompts[0].text.contains(QStringLiteral("options.ini")))
        << prompts[0].text.toStdString();
    EXPECT_TRUE(QFileInfo(iniPath).isDir());
    EXPECT_EQ(QFileInfo(iniPath).dir().entryList(QDir::Files | QDir::Hidden).size(), 0);
}

TEST_F(QueryBuilderOptions, CopyAndPasteLayouts)
{
    TSQLBuilderSelectFormat main;
    main.IndentGlobal = 5;
    main.OrderByFormat.NewLineAfterItem = true;
    generator.setMainQueryFormat(main);
    auto options = makeOptions();
    options->open();
    // Nothing is copied yet, so all three paste buttons start disabled.
    for (const char *paste : {"btnPasteMainQuery", "btnPasteSubqueries", "btnPasteDerivedQueries"})
        EXPECT_FALSE(child<QPushButton>(options.get(), paste)->isEnabled()) << paste;
    click(options.get(), "btnCopyMainQuery");
    click(options.get(), "btnPasteDerivedQueries");
    click(options.get(), "btnOK");
    // Pasting into derived queries sets only the FROM sub-query layout; the expressions sub-query
    // layout is expected to equal oneLineSelectFormat().
    EXPECT_EQ(generator.FromSubQueryFormat(), main);
    EXPECT_EQ(generator.ExpressionsSubQueryFormat(), oneLineSelectFormat());

    // showing again starts with nothing to paste
    options->open();
    EXPECT_FALSE(child<QPushButton>(options.get(), "btnPasteSubqueries")->isEnabled());
    click(options.get(), "btnCancel");
}

// The layout window, opened from the options window: a WHERE rule of
// "top-most OR" shows as top-most and comes back as top-most logical; Cancel
// in the layout window drops its edits.
TEST_F(QueryBuilderOptions, LayoutWindowWhereRulesAndCancel)
{
    TSQLBuilderSelectFormat main;
    main.WhereFormat.NewLineAfter = nlTopmostOr;
    main.HavingFormat.NewLineAfter = nlNone;
    generator.setMainQueryFormat(main);
    auto options = makeOptions();
    options->open();

    bool checked = false;
    // The zero-delay timer fires once the modal layout window runs its event loop, because the
    // button click below blocks until that window closes. An ASSERT inside returns only from the
    // lambda, leaving checked false.
    QTimer::singleShot(0, [&] {
        auto *dlg = qobject_cast<TfmSQLBuilderOptions *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        auto *top = child<QCheckBox>(dlg, "cbWhereTopmost");
        auto *rest = child<QCheckBox>(dlg, "cbWhereRest");
        EXPECT_TRUE(top->isChecked());
        EXPECT_FALSE(rest->isChecked());
        EXPECT_TRUE(rest->isEnabled());
        EXPECT_FALSE(child<QSpinBox>(dlg, "seWhereIndent")->isEnabled());
        EXPECT_FALSE(child<QCheckBox>(dlg, "cbHavingTopmost")->isChecked());
        EXPECT_FALSE(child<QCheckBox>(dlg, "cbHavingRest")->isEnabled());
        checked = true;
        click(dlg, "btnOK");
    });
    click(options.get(), "btnMainQueryOptions");
    EXPECT_TRUE(checked);
    // The edit is held in the options window; the generator changes only on the options window's
    // OK, as the checks below show.
    EXPECT_EQ(options->mainSelectFormat().WhereFormat.NewLineAfter, nlTopmostLogical);

    // rest checked then top-most unchecked: both off; Cancel drops it all
    QTimer::singleShot(0, [&] {
        auto *dlg = QApplication::activeModalWidget();
        ASSERT_NE(dlg, nullptr);
        click(dlg, "cbWhereRest");
        EXPECT_TRUE(child<QSpinBox>(dlg, "seWhereIndent")->isEnabled());
        click(dlg, "cbWhereTopmost");
        EXPECT_FALSE(child<QCheckBox>(dlg, "cbWhereRest")->isChecked());
        EXPECT_FALSE(child<QCheckBox>(dlg, "cbWhereRest")->isEnabled());
        click(dlg, "btnCancel");
    });
    click(options.get(), "btnMainQueryOptions");
    EXPECT_EQ(options->mainSelectFormat().WhereFormat.NewLineAfter, nlTopmostLogical);
    EXPECT_EQ(generator.MainQueryFormat().WhereFormat.NewLineAfter, nlTopmostOr);

    click(options.get(), "btnOK");
    EXPECT_EQ(generator.MainQueryFormat().WhereFormat.NewLineAfter, nlTopmostLogical);
}

TEST_F(QueryBuilderOptions, LayoutWindowWritesEveryControlOnOK)
{
    TSQLBuilderSelectFormat f = oneLineSelectFormat();
    // The layout window edits the format through the SelectFormat pointer, so f must outlive it; f
    // starts from the one-line layout.
    TfmSQLBuilderOptions dlg;
    dlg.SelectFormat = &f;
    dlg.show();
    // Clicking top-most before rest matters: rest is enabled only while top-most is checked, and
    // together they give nlAllLogical.
    for (const char *name :
         {"cbMainPartsFromNewLine", "cbSelectNewLineAfterItem", "cbNewLineAfterDatasource",
          "cbGroupNewLineAfterItem", "cbOrderNewLineAfterItem", "cbHavingTopmost", "cbHavingRest"})
        click(&dlg, name);
    auto *indent = child<QSpinBox>(&dlg, "seHavingIndent");
    indent->setFocus();
    indent->selectAll();
    QTest::keyClicks(indent, QStringLiteral("4"));
    click(&dlg, "btnOK");
    const TSQLBuilderSelectFormat one = oneLineSelectFormat();
    EXPECT_NE(f.MainPartsFromNewLine, one.MainPartsFromNewLine);
    EXPECT_NE(f.SelectListFormat.NewLineAfterItem, one.SelectListFormat.NewLineAfterItem);
    EXPECT_NE(f.FromClauseFormat.NewLineAfterDatasource,
              one.FromClauseFormat.NewLineAfterDatasource);
    EXPECT_NE(f.GroupByFormat.NewLineAfterItem, one.GroupByFormat.NewLineAfterItem);
    EXPECT_NE(f.OrderByFormat.NewLineAfterItem, one.OrderByFormat.NewLineAfterItem);
    EXPECT_EQ(f.HavingFormat.NewLineAfter, nlAllLogical);
    EXPECT_EQ(f.HavingFormat.IndentNestedConditions, 4);
}

} // namespace

TEST_F(QueryBuilderOptions, OpensWideEnoughForItsTabsAndDisabledControlsLookDisabled)
{
    // The application palette is restored after the loop so that the themes do not leak into other
    // tests.
    const QPalette saved = QApplication::palette();
    generator.setRightMargin(0); // the margin's spin edit disabled
    for (int theme = 0; theme < lv::ThemeCount; ++theme) {
        SCOPED_TRACE(theme);
        QApplication::setPalette(lv::themePalette(*lv::themeStyle(theme)));
        auto options = makeOptions();
        options->open();
        auto *tabs = child<QTabWidget>(options.get(), "pcOptions");
        ASSERT_TRUE(tabs);
        QTabBar *bar = tabs->tabBar();
        // Pending layout events are handled first so the tab bar has its final size before the tab
        // rectangles are measured.
        QCoreApplication::processEvents();
        for (int i = 0; i < bar->count(); ++i)
            EXPECT_TRUE(bar->rect().contains(bar->tabRect(i)))
                << bar->tabText(i).toStdString() << " bar " << bar->width() << " hint "
                << bar->sizeHint().width() << " tab right " << bar->tabRect(i).right() << " window "
                << options->width();

        auto *margin = child<QSpinBox>(options.get(), "seRightMargin");
        auto *wrap = child<QCheckBox>(options.get(), "cbWordWrap");
        ASSERT_TRUE(margin && wrap);
        ASSERT_FALSE(margin->isEnabled());
        const QPalette p = margin->palette();
        // In each theme, a disabled spin box must use text colours that differ from its active
        // ones.
        for (QPalette::ColorRole role :
             {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            EXPECT_NE(p.color(QPalette::Disabled, role), p.color(QPalette::Active, role))
                << "a disabled control is drawn as an enabled one, role " << int(role);
        // Each theme gets a fresh window; reject closes it without applying anything.
        options->reject();
    }
    QApplication::setPalette(saved);
}
