// The query builder from the keyboard and its behaviour around text: the
// add-object window, linking through the link dialog, columns typed into the
// columns pane, boxes and links deleted with Delete, sleep mode and wake-up,
// parse errors with their offset, union sub-queries copied with their
// layout, derived tables in tabs of their own, and the look in every theme.
#include "DMToolsUn.h"
#include "gui/Prompt.h"
#include "gui/querybuilder/AddObjectDialog.h"
#include "gui/querybuilder/ColumnsPane.h"
#include "gui/querybuilder/DesignPane.h"
#include "gui/querybuilder/QueryBuilderDialogs.h"
#include "gui/querybuilder/QueryTreePane.h"
#include "gui/querybuilder/SubQueryTabs.h"
#include "gui/querybuilder/TacQueryBuilder.h"
#include "querybuilder/SQLBuilderPlainText.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace lv::qb;

namespace {

struct Builder {
    TacQueryBuilder qb;
    TacSQLBuilderPlainText text;
    int updates = 0;

    Builder()
    {
        text.setQueryBuilder(&qb.core());
        QObject::connect(&text, &TacSQLBuilderPlainText::OnSQLUpdated, [this] { ++updates; });
        add("orders", {"id", "customer_id"});
        add("customers", {"id", "name"});
        qb.resize(1000, 700);
        qb.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&qb));
        QCoreApplication::processEvents();
    }
    void add(const QString &name, const QStringList &fields)
    {
        MetadataObject o;
        o.name = name;
        o.fieldsLoaded = true;
        for (const QString &f : fields) {
            MetadataField field;
            field.name = f;
            o.fields.append(field);
        }
        qb.MetadataContainer().addObject(o);
    }
    std::string sql() const { return text.SQL().toStdString(); }
    template <typename T> T *active()
    {
        return qobject_cast<T *>(QApplication::activeModalWidget());
    }
};

// Types each key into whatever has the focus in `w`'s window, as a keyboard
// does (an item view hands the keys after the first to its editor).
void type(QWidget *w, const QString &text)
{
    for (QChar c : text) {
        QWidget *f = w->window()->focusWidget();
        QTest::keyClick(f ? f : w, c.toLatin1());
    }
}

void press(QWidget *w, Qt::Key key)
{
    QWidget *f = w->window()->focusWidget();
    QTest::keyClick(f ? f : w, key);
    // Item views commit an editor on Return once control is back in the
    // event loop.
    QCoreApplication::processEvents();
}

namespace {

void addObjectsFromTheAddObjectWindow(Builder &b)
{
    b.qb.designPane()->setFocus();
    // Ctrl+Shift+A opens the add-object window; type to filter, Down into
    // the list, Enter adds; twice.
    QTest::keyClick(b.qb.designPane(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    auto *dialog = b.qb.addObjectDialog();
    ASSERT_TRUE(dialog && dialog->isVisible());
    EXPECT_GE(dialog->width(), 430);
    EXPECT_GE(dialog->height(), 430);
    auto *filter = dialog->findChild<QLineEdit *>("edFilter");
    auto *list = dialog->findChild<QListView *>("lvObjects");
    filter->setFocus();
    QTest::keyClicks(filter, "ord");
    QTest::keyClick(filter, Qt::Key_Down);
    EXPECT_EQ(dialog->focusWidget(), list);
    QTest::keyClick(list, Qt::Key_Return);
    filter->setFocus(); // back to the filter, as by a click
    QTest::keyClick(filter, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(filter, "cust");
    QTest::keyClick(filter, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_EQ(b.qb.designPane()->boxes().size(), 2u);
    // The report style lists name, schema, database and type in columns.
    b.qb.setAddObjectListViewStyle(ListViewStyle::Report);
    auto *report = dialog->findChild<QTreeView *>("lvReport");
    EXPECT_TRUE(report->isVisibleTo(dialog));
    EXPECT_FALSE(list->isVisibleTo(dialog));
    EXPECT_EQ(report->model()->columnCount(), 4);
    EXPECT_EQ(b.updates, 2);
}

void linkThemInTheLinkDialog(Builder &b)
{
    // Ctrl+L: the link dialog; pick the fields with the keyboard.
    b.qb.designPane()->setFocus();
    QTest::keyClick(b.qb.designPane(), Qt::Key_L, Qt::ControlModifier);
    auto *link = b.active<LinkDialog>();
    ASSERT_TRUE(link);
    auto *leftField = link->findChild<QComboBox *>("cbLeftField");
    leftField->setFocus();
    QTest::keyClick(leftField, Qt::Key_Down); // id -> customer_id
    auto *all = link->findChild<QCheckBox *>("cbAllLeft");
    all->setFocus();
    QTest::keyClick(all, Qt::Key_Space);
    QTest::keyClick(all, Qt::Key_Return);
    EXPECT_FALSE(link->isVisible());
    EXPECT_EQ(b.updates, 3);
}

void typeColumnsIntoTheColumnsPane(Builder &b)
{
    // Columns pane: type an expression into the empty last row, then an
    // alias, then a criterion.
    ColumnsPane *cols = b.qb.columnsPane();
    cols->setFocus();
    cols->setCurrentIndex(cols->model()->index(0, ColumnsModel::Expression));
    type(cols, "orders.id");
    press(cols, Qt::Key_Return);
    EXPECT_EQ(b.updates, 4);
    cols->setFocus();
    cols->setCurrentIndex(cols->model()->index(0, ColumnsModel::Alias));
    type(cols, "order_no");
    press(cols, Qt::Key_Return);
    cols->setFocus();
    cols->setCurrentIndex(cols->model()->index(0, ColumnsModel::Criteria));
    type(cols, "> 10");
    press(cols, Qt::Key_Return);
    EXPECT_EQ(b.updates, 6);
    EXPECT_EQ(b.sql(), "SELECT\n"
                       "  orders.id AS order_no\n"
                       "FROM\n"
                       "  orders\n"
                       "  LEFT OUTER JOIN customers ON orders.customer_id = customers.id\n"
                       "WHERE\n"
                       "  orders.id > 10");
    EXPECT_TRUE(b.qb.designPane()->box(0)->isChecked(1)); // orders.id ticked in its box
}

void aTypingErrorChangesNothing(Builder &b)
{
    ColumnsPane *cols = b.qb.columnsPane();
    // A typing error in an expression is reported and changes nothing.
    QStringList errors;
    lv::ScopedPromptHandler prompts([&](const lv::PromptRequest &r) {
        errors << r.text;
        lv::PromptAnswer a;
        a.button = QMessageBox::Ok;
        return a;
    });
    cols->setFocus();
    cols->setCurrentIndex(cols->model()->index(1, ColumnsModel::Expression));
    type(cols, "'open");
    press(cols, Qt::Key_Return);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_EQ(b.updates, 6);
}

void deleteTheLinkThenABox(Builder &b)
{
    // Delete: the link (Tab past both boxes), then a box.
    b.qb.designPane()->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(b.qb.designPane(), Qt::Key_Tab);
    QTest::keyClick(b.qb.designPane(), Qt::Key_Delete);
    EXPECT_EQ(b.qb.designPane()->links().size(), 0u);
    QTest::keyClick(b.qb.designPane(), Qt::Key_Tab);
    QTest::keyClick(b.qb.designPane(), Qt::Key_Tab);
    QTest::keyClick(b.qb.designPane(), Qt::Key_Delete);
    EXPECT_EQ(b.qb.designPane()->boxes().size(), 1u);
    EXPECT_EQ(b.updates, 8);
}

} // namespace

TEST(QueryBuilderKeyboard, AddObjectsLinkAndColumnsWithoutMouse)
{
    Builder b;
    ASSERT_NO_FATAL_FAILURE(addObjectsFromTheAddObjectWindow(b));
    ASSERT_NO_FATAL_FAILURE(linkThemInTheLinkDialog(b));
    ASSERT_NO_FATAL_FAILURE(typeColumnsIntoTheColumnsPane(b));
    ASSERT_NO_FATAL_FAILURE(aTypingErrorChangesNothing(b));
    deleteTheLinkThenABox(b);
}

TEST(QueryBuilderKeyboard, SleepWakeAndParseErrors)
{
    Builder b;
    ASSERT_TRUE(b.qb.setSQL("SELECT orders.id FROM orders"));
    // Text that is not a SELECT puts the designer to sleep.
    ASSERT_TRUE(b.qb.setSQL("DELETE FROM orders"));
    EXPECT_TRUE(b.qb.Sleeping());
    EXPECT_EQ(b.qb.SQL(), "DELETE FROM orders");
    int asked = 0;
    bool answer = false;
    QObject::connect(
        &b.qb, &TacQueryBuilder::OnWakeQuery, &b.qb,
        [&](bool &allow) {
            ++asked;
            allow = answer;
        },
        Qt::DirectConnection);
    // A change refused by OnWakeQuery leaves the loaded text.
    const int before = b.updates;
    EXPECT_LT(b.qb.addDerivedTable(), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(b.qb.Sleeping());
    EXPECT_EQ(b.updates, before);
    answer = true;
    EXPECT_GE(b.qb.addDerivedTable(), 0);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(b.qb.Sleeping());

    // A parse error reports its offset and keeps the query.
    const std::string kept = b.sql();
    int offset = -1;
    QObject::connect(&b.qb, &TacQueryBuilder::OnSQLError,
                     [&](const SqlParseError &e) { offset = e.offset(); });
    EXPECT_FALSE(b.qb.setSQL("SELECT id FROM orders WHERE"));
    EXPECT_EQ(offset, 27);
    EXPECT_EQ(b.sql(), kept);
}

TEST(QueryBuilderKeyboard, ColumnsPaneSortOrderAndEditsWhileAsleep)
{
    Builder b;
    ASSERT_TRUE(b.qb.setSQL(
        "SELECT orders.id, orders.customer_id FROM orders ORDER BY orders.id, orders.customer_id"));
    ColumnsPane *cols = b.qb.columnsPane();
    // Sort order 2 typed for the first sorted row moves it to second place.
    cols->setFocus();
    cols->setCurrentIndex(cols->model()->index(0, ColumnsModel::SortOrder));
    press(cols, Qt::Key_F2);
    QTest::keyClick(cols->window()->focusWidget(), Qt::Key_A, Qt::ControlModifier);
    type(cols, "2");
    press(cols, Qt::Key_Return);
    EXPECT_EQ(b.sql(), "SELECT\n"
                       "  orders.id,\n"
                       "  orders.customer_id\n"
                       "FROM\n"
                       "  orders\n"
                       "ORDER BY\n"
                       "  orders.customer_id, orders.id");

    // Asleep, the pane still shows the old rows; an edit of one wakes the
    // designer, which starts an empty query: the row is gone, nothing breaks.
    ASSERT_TRUE(b.qb.setSQL("DELETE FROM orders"));
    QObject::connect(
        &b.qb, &TacQueryBuilder::OnWakeQuery, &b.qb, [](bool &allow) { allow = true; },
        Qt::DirectConnection);
    cols->setFocus();
    cols->setCurrentIndex(cols->model()->index(1, ColumnsModel::Alias));
    type(cols, "n");
    press(cols, Qt::Key_Return);
    EXPECT_FALSE(b.qb.Sleeping());
    EXPECT_EQ(b.sql(), ""); // nothing chosen: no text
    EXPECT_EQ(cols->model()->rowCount(), 1);
}

TEST(QueryBuilderKeyboard, UnionCopyKeepsLayoutAndDerivedTableGetsATab)
{
    Builder b;
    ASSERT_TRUE(b.qb.setSQL("SELECT orders.id FROM orders INNER JOIN customers ON "
                            "orders.customer_id = customers.id"));
    BoxItem *box = b.qb.designPane()->box(1);
    // Move the second box by its title.
    DesignPane *pane = b.qb.designPane();
    const QPoint title = pane->mapFromScene(box->mapToScene(box->titleRect().center()));
    QTest::mousePress(pane->viewport(), Qt::LeftButton, {}, title);
    QTest::mouseMove(pane->viewport(), title + QPoint(40, 100));
    QTest::mouseRelease(pane->viewport(), Qt::LeftButton, {}, title + QPoint(40, 100));
    const QPointF moved = b.qb.designPane()->box(1)->pos();
    const QString layout = b.qb.saveLayout({0});
    EXPECT_TRUE(layout.contains("<QueryBuilderLayout>"));

    // Copy Union Subquery from the keyboard: one change, the copy is active
    // and its boxes stand where the original's stood.
    const int before = b.updates;
    pane->setFocus();
    QTest::keyClick(pane, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(b.updates, before + 1);
    EXPECT_EQ(b.qb.ActiveUnionSubQuery(), (SubQueryPath{1}));
    ASSERT_EQ(b.qb.designPane()->boxes().size(), 2u);
    EXPECT_EQ(b.qb.designPane()->box(1)->pos(), moved);
    EXPECT_EQ(b.qb.subQueryTabs()->unionTabs()->count(), 2);
    const QString copy = b.text.SQL();
    EXPECT_EQ(copy.count("INNER JOIN customers ON orders.customer_id = customers.id"), 2);
    EXPECT_TRUE(copy.contains("\nUNION\n"));

    // Query properties of the copy: UNION ALL and DISTINCT in one change.
    QTest::keyClick(pane, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    auto *props = b.active<QueryPropertiesDialog>();
    ASSERT_TRUE(props);
    props->findChild<QCheckBox *>("cbDistinct")->click();
    auto *op = props->findChild<QComboBox *>("cbUnionOperator");
    EXPECT_TRUE(op->isEnabled());
    op->setFocus();
    QTest::keyClick(op, Qt::Key_Down);
    QTest::keyClick(op, Qt::Key_Return);
    EXPECT_EQ(b.updates, before + 2);
    EXPECT_TRUE(b.text.SQL().contains("\nUNION ALL\nSELECT DISTINCT"));

    // A broken layout is refused and moves nothing.
    EXPECT_FALSE(b.qb.loadLayout({0}, "<other/>"));
    EXPECT_FALSE(b.qb.loadLayout({0}, "<QueryBuilderLayout><Object"));

    // Add Derived Table: "(select *) as SubQuery", with a tab of its own.
    QTest::keyClick(pane, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(b.updates, before + 3);
    EXPECT_TRUE(b.text.SQL().contains("SubQuery")) << b.sql();
    StyledTabRow *tabs = b.qb.subQueryTabs()->queryTabs();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->caption(1), "SubQuery");
    b.qb.setTabStyle(TabStyle::FlatButtons);
    auto *button = tabs->findChild<QToolButton *>("TabButton1");
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->autoRaise());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(b.qb.ActiveUnionSubQuery(), (SubQueryPath{1, 2, 0}));
    EXPECT_EQ(b.qb.designPane()->boxes().size(), 0u);
}

TEST(QueryBuilderLook, TextReadableInEveryThemeAndDarkness)
{
    for (int theme = 0; theme < lv::ThemeCount; ++theme) {
        const QPalette palette = lv::themePalette(*lv::themeStyle(theme));
        const BoxColors c = boxColors(palette);
        EXPECT_GE(contrastRatio(c.body, c.bodyText), 4.5) << theme;
        EXPECT_GE(contrastRatio(c.title, c.titleText), 4.5) << theme;
    }
    for (auto d : {BkImageDarkness::LightGrayOnWhite, BkImageDarkness::DarkGrayOnLightGray,
                   BkImageDarkness::LightGrayOnDarkGray}) {
        const PaneColors p = paneColors(d);
        EXPECT_GE(contrastRatio(p.background, p.text), 4.5) << int(d);
    }
}

} // namespace

namespace {

TEST(QueryBuilderPanes, QueryTreeCaptionsAndActivation)
{
    Builder b;
    ASSERT_TRUE(b.qb.setSQL("SELECT orders.id FROM orders UNION SELECT customers.id FROM "
                            "customers"));
    QueryTreeOptions o = b.qb.queryTreeOptions();
    EXPECT_FALSE(o.TreeVisible);
    o.TreeVisible = true;
    o.UnionsNodeText = "Parts";
    o.FieldsNodeText = "Columns";
    o.ShowFrom = false;
    b.qb.setQueryTreeOptions(o);
    QueryTreePane *tree = b.qb.queryTreePane();
    ASSERT_TRUE(tree->isVisible());
    QTreeWidgetItem *unions = tree->topLevelItem(0)->child(0);
    ASSERT_TRUE(unions);
    EXPECT_EQ(unions->text(0), "Parts");
    EXPECT_TRUE(unions->isExpanded()); // ExpandUnionsNodes
    ASSERT_EQ(unions->childCount(), 2);
    QTreeWidgetItem *second = unions->child(1);
    ASSERT_EQ(second->childCount(), 1); // no objects node
    EXPECT_EQ(second->child(0)->text(0), "Columns");
    EXPECT_FALSE(second->child(0)->isExpanded()); // ExpandFieldsNodes off
    EXPECT_EQ(second->child(0)->child(0)->text(0), "customers.id");
    // Enter on a part's node makes it the active union sub-query.
    tree->setFocus();
    tree->setCurrentItem(second);
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_EQ(b.qb.ActiveUnionSubQuery(), (SubQueryPath{1}));
    ASSERT_EQ(b.qb.designPane()->boxes().size(), 1u);
    EXPECT_EQ(b.qb.designPane()->box(0)->title(), "customers");
}

TEST(QueryBuilderPanes, LinkPaintersAndQuotedNames)
{
    // Every painter starts and ends its line on the facing sides of the
    // two boxes, at the rows' heights.
    LinkGeometry g;
    g.box1 = QRectF(0, 0, 90, 100);
    g.box2 = QRectF(200, 50, 90, 100);
    g.y1 = 30;
    g.y2 = 80;
    for (auto kind :
         {LinkPainterClass::Simple, LinkPainterClass::Access, LinkPainterClass::MSSQL}) {
        auto painter = makeLinkPainter(kind);
        EXPECT_EQ(painter->kind(), kind);
        const QPainterPath path = painter->path(g);
        EXPECT_EQ(path.pointAtPercent(0), QPointF(90, 30)) << int(kind);
        EXPECT_EQ(path.pointAtPercent(1), QPointF(200, 80)) << int(kind);
    }

    // With every identifier quoted, a checked field and a link say so.
    Builder b;
    b.qb.setQuoteAllIdentifiers(true);
    b.qb.setLinkPainterClass(LinkPainterClass::MSSQL);
    EXPECT_EQ(b.qb.designPane()->linkPainter().kind(), LinkPainterClass::MSSQL);
    ASSERT_GE(b.qb.addObject(0), 0);
    ASSERT_TRUE(b.qb.setFieldChecked(0, "id", true));
    EXPECT_EQ(b.sql(), "SELECT\n  \"orders\".\"id\"\nFROM\n  \"orders\"");
    EXPECT_TRUE(b.qb.designPane()->box(0)->isChecked(1));
}

} // namespace
