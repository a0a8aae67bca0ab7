// The query builder's widgets driven as a user drives them: objects added
// from the metadata tree, fields linked by dragging, link kinds from the
// link menu, fields checked in the boxes, loaded text laid out as boxes,
// links and tabs. Every user change must give exactly one text update.
#include "gui/querybuilder/AddObjectDialog.h"
#include "gui/querybuilder/ColumnsPane.h"
#include "gui/querybuilder/DesignPane.h"
#include "gui/querybuilder/MetadataTreePane.h"
#include "gui/querybuilder/SubQueryTabs.h"
#include "gui/querybuilder/TacQueryBuilder.h"
#include "querybuilder/SQLBuilderPlainText.h"

#include <QApplication>
#include <QMenu>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace lv::qb;

namespace {

MetadataObject table(const QString &name, const QStringList &fields)
{
    MetadataObject o;
    o.name = name;
    o.fieldsLoaded = true;
    for (const QString &f : fields) {
        MetadataField field;
        field.name = f;
        o.fields.append(field);
    }
    return o;
}

// Test fixture holding one query builder, a plain-text SQL view attached to the builder's core,
// and a count of that view's OnSQLUpdated signals. Tests compare `updates` before and after each
// user action to check that the action gave exactly one text update.
struct Designer {
    TacQueryBuilder qb;
    TacSQLBuilderPlainText text;
    int updates = 0;

    Designer()
    {
        text.setQueryBuilder(&qb.core());
        // The counter is connected after the view is attached, so any update that the attaching
        // itself emits is not counted.
        QObject::connect(&text, &TacSQLBuilderPlainText::OnSQLUpdated, [this] { ++updates; });
        TacMetadataContainer &c = qb.MetadataContainer();
        // These four tables are all the metadata the tests see. The tree lists them, and
        // addFromTree finds them by their exact display text.
        c.addObject(table("orders", {"id", "customer_id", "total"}));
        c.addObject(table("customers", {"id", "name"}));
        c.addObject(table("items", {"id", "order_id", "product_id"}));
        c.addObject(table("products", {"id", "title"}));
        // A fixed size keeps boxes, links and popup menus on screen at the points the tests click.
        // A fatal assertion cannot be used in a constructor, so a window that never shows is
        // recorded as a failure and the test goes on.
        qb.resize(1100, 700);
        qb.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&qb));
    }

    DesignPane *pane() { return qb.designPane(); }
    // Maps a scene point into viewport coordinates, which is what the QTest mouse calls on
    // pane()->viewport() expect.
    QPoint viewPoint(QPointF scene) { return pane()->mapFromScene(scene); }

    // Double-clicks an object in the metadata tree.
    void addFromTree(const QString &name)
    {
        MetadataTreePane *tree = qb.metadataTreePane();
        // Expanding every node and letting the view lay out gives each matched item a real visual
        // rectangle to click.
        tree->expandAll();
        QCoreApplication::processEvents();
        // Searches the whole tree from the first top-level row for exactly one item whose display
        // text equals `name`.
        QModelIndexList hits = tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole,
                                                    name, 1, Qt::MatchRecursive | Qt::MatchExactly);
        // This assertion ends only this helper, not the calling test, so the caller's later checks
        // still run when the object is missing.
        ASSERT_EQ(hits.size(), 1) << name.toStdString();
        // Scrolling first makes sure the item's rectangle lies inside the viewport before it is
        // clicked.
        tree->scrollTo(hits[0]);
        // A double-click is a click and then the second press.
        const QPoint at = tree->visualRect(hits[0]).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
    }

    // Drags field `from` of box `a` onto field `to` of box `b`.
    void dragLink(int a, const QString &from, int b, const QString &to)
    {
        // rowPoint gives the scene point of a field's row. Both ends are mapped into the view
        // before any button is pressed.
        QPoint p1 = viewPoint(pane()->rowPoint(a, from));
        QPoint p2 = viewPoint(pane()->rowPoint(b, to));
        QTest::mousePress(pane()->viewport(), Qt::LeftButton, {}, p1);
        // The move to the midpoint gives the pane a motion event between the press and the final
        // move, as a real drag would.
        QTest::mouseMove(pane()->viewport(), (p1 + p2) / 2);
        QTest::mouseMove(pane()->viewport(), p2);
        QTest::mouseRelease(pane()->viewport(), Qt::LeftButton, {}, p2);
    }

    // Clicks the check box of `field` in box `source`. The row index comes from box->rows(), where
    // the first row is "*", so "id" in orders is row 1. checkRect is in box coordinates and is
    // mapped box to scene to view.
    void clickCheck(int source, const QString &field)
    {
        BoxItem *box = pane()->box(source);
        ASSERT_TRUE(box);
        int row = box->rows().indexOf(field);
        ASSERT_GE(row, 0);
        QPoint at = viewPoint(box->mapToScene(box->checkRect(row).center()));
        QTest::mouseClick(pane()->viewport(), Qt::LeftButton, {}, at);
    }

    // Picks an entry of the menu that is open.
    void pickMenuEntry(const QString &textOfEntry)
    {
        // The open menu is the application's active popup widget. A missing menu ends the helper
        // here.
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        for (QAction *a : menu->actions())
            if (a->text().remove(QLatin1Char('&')) == textOfEntry) {
                // Entry texts are compared with '&' mnemonic markers removed. The click lands at
                // the entry's centre, and the event loop then runs so the chosen action has taken
                // effect before the caller checks.
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                QCoreApplication::processEvents();
                return;
            }
        // Reached only when no entry matched.
        FAIL() << "no menu entry " << textOfEntry.toStdString();
    }

    // The current text of the plain-text view, which tests compare word for word, line breaks
    // included.
    std::string sql() const { return text.SQL().toStdString(); }
};

TEST(QueryBuilderDesign, LinkByDragThenOuterJoinThenUncheck)
{
    Designer d;
    d.addFromTree("orders");
    d.addFromTree("customers");
    // Each double-click adds one box and gives one update, so two objects give 2.
    ASSERT_EQ(d.pane()->boxes().size(), 2u);
    EXPECT_EQ(d.updates, 2);
    EXPECT_EQ(d.pane()->box(0)->size().width(), 90);

    d.clickCheck(0, "id");
    d.clickCheck(1, "name");
    // Each ticked field is one more update: 2 + 2 = 4.
    EXPECT_EQ(d.updates, 4);

    d.dragLink(0, "customer_id", 1, "id");
    // A dragged link is one update (5), and the new join is INNER by default, as the expected text
    // shows.
    EXPECT_EQ(d.updates, 5);
    ASSERT_EQ(d.pane()->links().size(), 1u);
    EXPECT_EQ(d.sql(), "SELECT\n"
                       "  orders.id,\n"
                       "  customers.name\n"
                       "FROM\n"
                       "  orders\n"
                       "  INNER JOIN customers ON orders.customer_id = customers.id");

    // From the keyboard: Tab past the two boxes to the link, open its menu,
    // pick the left outer join.
    d.pane()->setFocus();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(d.pane(), Qt::Key_Tab);
    // Checking that the link is selected proves Tab reached it before Key_Menu opens a menu for
    // it.
    ASSERT_TRUE(d.pane()->linkItem(0)->isSelected());
    QTest::keyClick(d.pane(), Qt::Key_Menu);
    d.pickMenuEntry("Left Outer Join");
    // Changing the join kind is one more update, 6. Only the join keyword changes.
    EXPECT_EQ(d.updates, 6);
    EXPECT_EQ(d.sql(), "SELECT\n"
                       "  orders.id,\n"
                       "  customers.name\n"
                       "FROM\n"
                       "  orders\n"
                       "  LEFT OUTER JOIN customers ON orders.customer_id = customers.id");

    // Clicking the ticked name again unticks it. This is update 7. The join stays because the link
    // is still there.
    d.clickCheck(1, "name");
    EXPECT_EQ(d.updates, 7);
    EXPECT_EQ(d.sql(), "SELECT\n"
                       "  orders.id\n"
                       "FROM\n"
                       "  orders\n"
                       "  LEFT OUTER JOIN customers ON orders.customer_id = customers.id");
    // The box's check state follows the change, not only the text.
    EXPECT_FALSE(d.pane()->box(1)->isChecked(d.pane()->box(1)->rows().indexOf("name")));
}

} // namespace

namespace {

TEST(QueryBuilderDesign, LoadedTextLaysOutBoxesLinksAndTabs)
{
    Designer d;
    const QString text = "SELECT\n"
                         "  o.id,\n"
                         "  c.name,\n"
                         "  s.n\n"
                         "FROM\n"
                         "  orders o\n"
                         "  INNER JOIN customers c ON o.customer_id = c.id\n"
                         "  LEFT OUTER JOIN items i ON o.id = i.order_id\n"
                         "  INNER JOIN products p ON i.product_id = p.id\n"
                         "  INNER JOIN (SELECT\n"
                         "                  items.order_id,\n"
                         "                  COUNT(*) AS n\n"
                         "                FROM\n"
                         "                  items\n"
                         "                GROUP BY\n"
                         "                  items.order_id) s ON o.id = s.order_id\n"
                         "UNION\n"
                         "SELECT\n"
                         "  customers.id,\n"
                         "  customers.name,\n"
                         "  0\n"
                         "FROM\n"
                         "  customers";
    // Loading a whole query, with its union and derived table, must give one update, not one per
    // object.
    const int before = d.updates;
    ASSERT_TRUE(d.qb.setSQL(text));
    EXPECT_EQ(d.updates, before + 1);
    // The loaded text comes back unchanged, so its layout already matches the builder's own
    // output.
    EXPECT_EQ(d.sql(), text.toStdString());

    // Only the active first union part is laid out: orders, customers, items, products and the
    // derived table s make five boxes. The four ON conditions make four links.
    ASSERT_EQ(d.pane()->boxes().size(), 5u);
    EXPECT_EQ(d.pane()->links().size(), 4u);
    // Boxes do not overlap, and the checked rows are the selected fields.
    for (size_t a = 0; a < d.pane()->boxes().size(); ++a)
        for (size_t b = a + 1; b < d.pane()->boxes().size(); ++b)
            EXPECT_FALSE(d.pane()->boxes()[a]->sceneBoundingRect().intersects(
                d.pane()->boxes()[b]->sceneBoundingRect()));
    // Box 1 is customers, the second FROM object. Its name is selected, while its id appears only
    // in a join condition and stays unticked.
    BoxItem *c = d.pane()->box(1);
    EXPECT_TRUE(c->isChecked(c->rows().indexOf("name")));
    EXPECT_FALSE(c->isChecked(c->rows().indexOf("id")));
    // The derived table offers its columns as fields.
    EXPECT_EQ(d.pane()->box(4)->rows(), (QStringList{"*", "order_id", "n"}));

    // Tabs: the main query and the derived table; the main query has two
    // union sub-queries.
    SubQueryTabs *tabs = d.qb.subQueryTabs();
    // One query tab for the main query and one for the derived table. The derived table's tab is
    // captioned with its alias.
    ASSERT_EQ(tabs->queryTabs()->count(), 2);
    EXPECT_EQ(tabs->queryTabs()->caption(1), "s");
    EXPECT_EQ(tabs->unionTabs()->count(), 2);
    // The union tabs show because the main query has two parts.
    EXPECT_TRUE(tabs->unionTabs()->isVisible());

    // Opening the derived table's tab shows its one box.
    auto *bar = tabs->queryTabs()->findChild<QTabBar *>();
    ASSERT_TRUE(bar);
    // Clicking tab 1 opens the derived table. Its design then replaces the main query's boxes in
    // the pane.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    EXPECT_EQ(d.qb.ActiveUnionSubQuery(), (SubQueryPath{0, 4, 0}));
    ASSERT_EQ(d.pane()->boxes().size(), 1u);
    EXPECT_EQ(d.pane()->box(0)->title(), "items");
    // The derived table has a single part, so the union tabs hide.
    EXPECT_FALSE(tabs->unionTabs()->isVisible());
    EXPECT_EQ(d.updates, before + 1); // looking is no change
    EXPECT_EQ(d.sql(), text.toStdString());
}

} // namespace
