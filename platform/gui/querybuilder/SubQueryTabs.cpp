/*
 * Shows two rows of tabs: one with the main query and each derived table, and one with the union
 * parts of the query picked in the first row. StyledTabRow draws a row either as a tab bar or as a
 * group of exclusive tool buttons, and emits picked only for a user's choice.
 * SubQueryTabs::refresh rebuilds both rows from the core's query and active path. A pick on either
 * row sets a new active union sub-query in the core.
 */
#include "SubQueryTabs.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace lv::qb {

StyledTabRow::StyledTabRow(QWidget *parent) : QWidget(parent), m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
    rebuild();
}

void StyledTabRow::setStyleKind(TabStyle style)
{
    if (style == m_style)
        return;
    m_style = style;
    rebuild();
}

void StyledTabRow::setItems(const QStringList &captions, int current)
{
    m_captions = captions;
    // The current index is kept inside the list: 5 with three captions becomes 2, and an empty
    // list gives 0.
    m_current = std::clamp(current, 0, std::max(0, int(captions.size()) - 1));
    // Updated in place: this runs inside the click on a tab or button, which
    // must outlive its own handler.
    m_filling = true;
    // m_filling stays set while items change, so the tab bar's or button group's own signals emit
    // no picked.
    if (m_bar) {
        while (m_bar->count() > captions.size())
            m_bar->removeTab(m_bar->count() - 1);
        for (int i = 0; i < captions.size(); ++i) {
            if (i < m_bar->count())
                m_bar->setTabText(i, captions[i]);
            else
                m_bar->addTab(captions[i]);
        }
        m_bar->setCurrentIndex(m_current);
    } else if (m_group) {
        QList<QAbstractButton *> buttons = m_group->buttons();
        // Surplus buttons leave the group and are hidden now; deleteLater defers freeing them.
        for (int i = int(captions.size()); i < buttons.size(); ++i) {
            m_group->removeButton(buttons[i]);
            buttons[i]->hide();
            buttons[i]->deleteLater();
        }
        for (int i = 0; i < captions.size(); ++i) {
            QAbstractButton *b = m_group->button(i);
            if (!b) {
                auto *tb = new QToolButton(this);
                tb->setObjectName(QStringLiteral("TabButton%1").arg(i));
                tb->setCheckable(true);
                tb->setAutoRaise(m_style == TabStyle::FlatButtons);
                tb->setFocusPolicy(Qt::StrongFocus);
                m_group->addButton(tb, i);
                // New buttons are inserted at their own index, ahead of the trailing stretch.
                m_layout->insertWidget(i, tb);
                b = tb;
            }
            b->setText(captions[i]);
            b->setChecked(i == m_current);
        }
    }
    m_filling = false;
}

// Out-of-range indexes are ignored. A tab change or a button click goes through the same signal as
// a user's pick, so picked is emitted unless the index is already current.
void StyledTabRow::setCurrent(int index)
{
    if (index < 0 || index >= m_captions.size())
        return;
    if (m_bar)
        m_bar->setCurrentIndex(index);
    else if (m_group && m_group->button(index))
        m_group->button(index)->click();
}

void StyledTabRow::rebuild()
{
    // Drops the current widgets and layout items, then builds the row for m_style from m_captions
    // and m_current. m_filling hides the signals fired while building.
    m_filling = true;
    delete m_bar;
    m_bar = nullptr;
    if (m_group) {
        qDeleteAll(m_group->buttons());
        delete m_group;
        m_group = nullptr;
    }
    // Only the layout items are deleted here; the widgets they held were freed above.
    while (QLayoutItem *item = m_layout->takeAt(0))
        delete item;
    if (m_style == TabStyle::Tabs) {
        m_bar = new QTabBar(this);
        m_bar->setObjectName(QStringLiteral("TabBar"));
        m_bar->setExpanding(false);
        m_bar->setDrawBase(false);
        for (const QString &c : m_captions)
            m_bar->addTab(c);
        m_bar->setCurrentIndex(m_current);
        connect(m_bar, &QTabBar::currentChanged, this, [this](int i) {
            // i is -1 when the last tab goes away.
            if (m_filling || i < 0)
                return;
            m_current = i;
            emit picked(i);
        });
        m_layout->addWidget(m_bar);
    } else {
        m_group = new QButtonGroup(this);
        m_group->setExclusive(true);
        for (int i = 0; i < m_captions.size(); ++i) {
            auto *b = new QToolButton(this);
            b->setObjectName(QStringLiteral("TabButton%1").arg(i));
            b->setText(m_captions[i]);
            b->setCheckable(true);
            b->setChecked(i == m_current);
            b->setAutoRaise(m_style == TabStyle::FlatButtons);
            b->setFocusPolicy(Qt::StrongFocus);
            m_group->addButton(b, i);
            m_layout->addWidget(b);
        }
        connect(m_group, &QButtonGroup::idClicked, this, [this](int i) {
            // A click on the already checked button is not a new pick.
            if (m_filling || i == m_current)
                return;
            m_current = i;
            emit picked(i);
        });
    }
    // The stretch keeps the tabs or buttons packed at the left.
    m_layout->addStretch(1);
    m_filling = false;
}

SubQueryTabs::SubQueryTabs(TacQueryBuilderCore *core, QWidget *parent)
    : QWidget(parent), m_core(core), m_queries(new StyledTabRow(this)),
      m_unions(new StyledTabRow(this))
{
    setObjectName(QStringLiteral("SubQueryTabs"));
    m_queries->setObjectName(QStringLiteral("QueryTabs"));
    m_unions->setObjectName(QStringLiteral("UnionTabs"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(m_queries);
    layout->addWidget(m_unions);
    // A query tab opens its first union part: its path plus 0. A tab index outside m_paths gives
    // [0], the root's first part.
    connect(m_queries, &StyledTabRow::picked, this, [this](int i) {
        SubQueryPath path = m_paths.value(i);
        path.append(0);
        m_core->setActiveUnionSubQuery(path);
    });
    connect(m_unions, &StyledTabRow::picked, this, [this](int i) {
        SubQueryPath path = m_core->ActiveUnionSubQuery();
        // A union tab keeps the active query and swaps only the part index.
        path.last() = i;
        m_core->setActiveUnionSubQuery(path);
    });
}

void SubQueryTabs::setTabStyle(TabStyle style)
{
    m_queries->setStyleKind(style);
    m_unions->setStyleKind(style);
}

// Walks depth first: the query is added, then each derived table of each of its parts, so tab i
// matches m_paths[i]. A query path holds pairs of part and source index; for example, [0, 1] is
// the derived table at source 1 of part 0.
void SubQueryTabs::collect(const QueryExpr &q, const SubQueryPath &prefix, const QString &caption)
{
    m_paths.append(prefix);
    m_captions.append(caption);
    for (int p = 0; p < q.parts.size(); ++p)
        for (int s = 0; s < q.parts[p].query.sources.size(); ++s) {
            const DataSource &src = q.parts[p].query.sources[s];
            if (!src.isDerived)
                continue;
            SubQueryPath sub = prefix;
            sub << p << s;
            collect(*src.derived, sub, src.referenceName());
        }
}

void SubQueryTabs::refresh()
{
    m_paths.clear();
    m_captions.clear();
    collect(m_core->query().root(), {}, tr("Main query"));
    const SubQueryPath active = m_core->ActiveUnionSubQuery();
    // Dropping the part index gives the active query's path. A path not found among the tabs
    // selects the main query.
    const SubQueryPath activeQuery = active.mid(0, active.size() - 1);
    int current = std::max(0, int(m_paths.indexOf(activeQuery)));
    m_queries->setItems(m_captions, current);
    // The union parts of the active tab's query.
    QueryExpr root = m_core->query().root();
    // q points into this local copy while walking down the pairs of activeQuery. A part or source
    // index out of range stops the walk at the last query reached.
    const QueryExpr *q = &root;
    for (int i = 0; i + 1 < activeQuery.size(); i += 2) {
        const auto &part = q->parts.value(activeQuery[i]);
        if (activeQuery[i + 1] >= part.query.sources.size())
            break;
        q = &*q->parts[activeQuery[i]].query.sources[activeQuery[i + 1]].derived;
    }
    QStringList unions;
    for (int i = 0; i < q->parts.size(); ++i)
        unions << tr("SubQuery %1").arg(i + 1);
    // An empty active path selects part 0.
    m_unions->setItems(unions, active.isEmpty() ? 0 : active.last());
    m_unions->setVisible(unions.size() > 1);
}

} // namespace lv::qb
