/*
 * Draws the active union sub-query as a graphics scene: one BoxItem per data source with a
 * checkable row for '*' and each field, and one LinkItem per link drawn by the current link
 * painter. DesignPane::refresh discards all items and builds new ones from the core's query,
 * restoring the selected box or link and the current row by source or link index. Items report
 * user actions back to the pane (moves, resizes, check toggles, link drags, menus), and the pane
 * turns them into core calls such as setBoxGeometry, setFieldChecked, addLink and
 * removeDataSource. Items removed by a refresh are parked in m_graveyard until the next refresh
 * rather than deleted at once, so an item whose own handler led to the rebuild is still alive when
 * that handler returns.
 */
#include "DesignPane.h"

#include "MetadataTreePane.h"
#include "QueryBuilderLook.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionButton>

namespace lv::qb {

namespace {

// Box colors come from the pane's palette each time a box paints.
BoxColors colorsOf(const DesignPane *pane)
{
    return boxColors(pane->palette());
}

QString joinText(JoinKind kind)
{
    switch (kind) {
    case JoinKind::Inner:
        return QObject::tr("Inner Join");
    case JoinKind::Left:
        return QObject::tr("Left Outer Join");
    case JoinKind::Right:
        return QObject::tr("Right Outer Join");
    case JoinKind::FullOuter:
        return QObject::tr("Full Outer Join");
    }
    // Reached only for a value outside the four kinds; gives an empty label.
    return {};
}

} // namespace

// ---- BoxItem ---------------------------------------------------------------

BoxItem::BoxItem(DesignPane *pane, int source, QString title, const QStringList &fields,
                 const QStringList &checked, QSizeF size)
    : m_pane(pane), m_source(source), m_title(std::move(title)), m_size(size)
{
    // Row 0 is always '*', followed by the fields, so a field's row is one more than its index in
    // fields.
    m_rows << QStringLiteral("*") << fields;
    // A row is checked when its exact text is in checked.
    for (const QString &row : m_rows)
        m_checked << checked.contains(row);
    // ItemSendsGeometryChanges lets itemChange see position changes, which keep links and stored
    // geometry up to date.
    setFlags(ItemIsSelectable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);
    // Boxes stack above links (z 0) and below the drag line (z 2).
    setZValue(1);
}

QRectF BoxItem::boundingRect() const
{
    // Two pixels of margin cover the 2-pixel frame drawn on the edge of a selected box.
    return QRectF(QPointF(0, 0), m_size).adjusted(-2, -2, 2, 2);
}

bool BoxItem::isChecked(int row) const
{
    // Rows out of range, including -1, read as unchecked.
    return row >= 0 && row < m_checked.size() && m_checked[row];
}

void BoxItem::setSize(QSizeF size)
{
    prepareGeometryChange();
    // prepareGeometryChange must come before the size changes; the size is kept at least 40 wide
    // and one title plus one row high.
    m_size = size.expandedTo(QSizeF(40, TitleHeight + RowHeight));
    update();
}

QRectF BoxItem::titleRect() const
{
    return QRectF(0, 0, m_size.width(), TitleHeight);
}

QRectF BoxItem::rowRect(int row) const
{
    // Rows sit under the title bar at a fixed height, e.g. row 2 starts at TitleHeight + 2 *
    // RowHeight.
    return QRectF(0, TitleHeight + row * RowHeight, m_size.width(), RowHeight);
}

QRectF BoxItem::checkRect(int row) const
{
    QRectF r = rowRect(row);
    // A square inset 3 pixels into the left end of the row.
    return QRectF(r.left() + 3, r.top() + 3, RowHeight - 6, RowHeight - 6);
}

QRectF BoxItem::resizeGrip() const
{
    // An 8 by 8 square in the bottom-right corner.
    return QRectF(m_size.width() - 8, m_size.height() - 8, 8, 8);
}

int BoxItem::rowAt(QPointF pos) const
{
    // Gives -1 on the title bar, outside the box or below the last row; a point just under the
    // title gives row 0.
    if (pos.y() < TitleHeight || pos.y() >= m_size.height() || pos.x() < 0 ||
        pos.x() > m_size.width())
        return -1;
    int row = int((pos.y() - TitleHeight) / RowHeight);
    return row < m_rows.size() ? row : -1;
}

qreal BoxItem::rowSceneY(int row) const
{
    // The row centre is clamped into the box, so a link to a row hidden by a shrunken box ends at
    // its bottom edge, e.g. centre 100 in a box 60 high becomes 56.
    qreal y = rowRect(row).center().y();
    y = std::clamp(y, TitleHeight / 2, m_size.height() - 4);
    return mapToScene(QPointF(0, y)).y();
}

void BoxItem::setCurrentRow(int row)
{
    // Since row 0 ('*') always exists the range is never empty; -1 becomes 0 and a value past the
    // end becomes the last row.
    m_currentRow = std::clamp(row, 0, int(m_rows.size()) - 1);
    update();
}

void BoxItem::paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *)
{
    const BoxColors c = colorsOf(m_pane);
    const bool selected = isSelected();
    p->save();
    p->setClipRect(QRectF(QPointF(0, 0), m_size).adjusted(-1, -1, 1, 1));
    p->setPen(QPen(selected ? c.selection : c.frame, selected ? 2 : 1));
    p->setBrush(c.body);
    p->drawRect(QRectF(QPointF(0, 0), m_size));
    p->fillRect(titleRect(), c.title);
    p->setPen(c.titleText);
    QFont bold = m_pane->font();
    bold.setBold(true);
    p->setFont(bold);
    p->drawText(titleRect().adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                p->fontMetrics().elidedText(m_title, Qt::ElideRight, int(m_size.width() - 8)));
    p->setFont(m_pane->font());
    for (int row = 0; row < m_rows.size(); ++row) {
        QRectF r = rowRect(row);
        // Rows below a box resized smaller than its list are not drawn.
        if (r.top() >= m_size.height())
            break;
        // The current row is highlighted only while the box is selected.
        if (row == m_currentRow && selected)
            p->fillRect(r, c.selection.lighter(170));
        QRectF box = checkRect(row);
        p->setPen(c.bodyText);
        p->setBrush(c.body);
        p->drawRect(box);
        // Two strokes form a tick mark inside the check box.
        if (m_checked[row]) {
            p->drawLine(box.topLeft() + QPointF(2, box.height() / 2),
                        box.center() + QPointF(-1, box.height() / 2 - 2));
            p->drawLine(box.center() + QPointF(-1, box.height() / 2 - 2),
                        box.topRight() + QPointF(-2, 2));
        }
        p->drawText(r.adjusted(RowHeight, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                    p->fontMetrics().elidedText(m_rows[row], Qt::ElideRight,
                                                int(m_size.width() - RowHeight - 4)));
    }
    p->restore();
}

QVariant BoxItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // Moves and selection changes both go to the pane, which updates links and stores the
    // geometry.
    if (change == ItemPositionHasChanged || change == ItemSelectedHasChanged)
        m_pane->boxMoved(this);
    return QGraphicsItem::itemChange(change, value);
}

void BoxItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // Any button press selects the box first; buttons other than left are then ignored.
    m_pane->boxPressed(this);
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPointF pos = event->pos();
    m_drag = Drag::None;
    // The grip is tested before the title, then the row's check box, then a field row, so the
    // corner of a box always resizes it.
    if (resizeGrip().contains(pos)) {
        m_drag = Drag::Resize;
    } else if (titleRect().contains(pos)) {
        m_drag = Drag::Move;
        m_pressOffset = pos;
    } else {
        int row = rowAt(pos);
        if (row >= 0) {
            setCurrentRow(row);
            // A click on or within 2 pixels of the check box toggles the field and starts no drag.
            if (checkRect(row).adjusted(-2, -2, 2, 2).contains(pos)) {
                m_pane->toggleField(this, row);
                return;
            }
            // The '*' row cannot start a link.
            if (row > 0) {
                m_drag = Drag::Link;
                m_pressRow = row;
                m_pane->beginLinkDrag(this, row, event->scenePos());
            }
        }
    }
    event->accept();
}

void BoxItem::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    switch (m_drag) {
    case Drag::Move:
        // Subtracting the press offset keeps the grabbed point of the title under the cursor.
        setPos(event->scenePos() - m_pressOffset);
        break;
    case Drag::Resize:
        // The cursor's item-local position becomes the new size; setSize applies the minimum.
        setSize(QSizeF(event->pos().x(), event->pos().y()));
        // A resize is no position change, so the pane is told directly to update links and store
        // the size.
        m_pane->boxMoved(this);
        break;
    case Drag::Link:
        m_pane->moveLinkDrag(event->scenePos());
        break;
    case Drag::None:
        break;
    }
}

void BoxItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    // The drag state is cleared before endLinkDrag, since that call may rebuild the scene and move
    // this box to the graveyard.
    Drag drag = m_drag;
    m_drag = Drag::None;
    if (drag == Drag::Link)
        m_pane->endLinkDrag(event->scenePos()); // may rebuild the scene
}

void BoxItem::contextMenuEvent(QGraphicsSceneContextMenuEvent *event)
{
    m_pane->showBoxMenu(m_source, event->screenPos());
    event->accept();
}

// ---- LinkItem --------------------------------------------------------------

LinkItem::LinkItem(DesignPane *pane, int link, BoxItem *box1, int row1, BoxItem *box2, int row2,
                   bool allFrom1, bool allFrom2)
    : m_pane(pane), m_link(link), m_box1(box1), m_box2(box2), m_row1(row1), m_row2(row2),
      m_all1(allFrom1), m_all2(allFrom2)
{
    setFlags(ItemIsSelectable);
    setZValue(0);
    // Bounds are computed here so the item has them before its first paint.
    updateGeometry();
}

LinkGeometry LinkItem::geometry() const
{
    LinkGeometry g;
    // The 2-pixel margin added by boundingRect is taken off again, giving the drawn box outline.
    g.box1 = m_box1->sceneBoundingRect().adjusted(2, 2, -2, -2);
    g.box2 = m_box2->sceneBoundingRect().adjusted(2, 2, -2, -2);
    g.y1 = m_box1->rowSceneY(m_row1);
    g.y2 = m_box2->rowSceneY(m_row2);
    g.allFrom1 = m_all1;
    g.allFrom2 = m_all2;
    return g;
}

void LinkItem::updateGeometry()
{
    prepareGeometryChange();
    // Ten pixels of padding also cover the 8-pixel hit area built in shape().
    m_bounds = m_pane->linkPainter().path(geometry()).boundingRect().adjusted(-10, -10, 10, 10);
    update();
}

QRectF LinkItem::boundingRect() const
{
    return m_bounds;
}

QPainterPath LinkItem::shape() const
{
    // An 8-pixel stroke around the path makes the thin line easy to hit with the mouse.
    QPainterPathStroker stroker;
    stroker.setWidth(8);
    return stroker.createStroke(m_pane->linkPainter().path(geometry()));
}

void LinkItem::paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *)
{
    const PaneColors pane = paneColors(m_pane->darkness());
    m_pane->linkPainter().paint(p, geometry(), pane.text, isSelected());
}

void LinkItem::contextMenuEvent(QGraphicsSceneContextMenuEvent *event)
{
    // The link is selected first so it shows as the target of the menu.
    setSelected(true);
    m_pane->showLinkMenu(m_link, event->screenPos());
    event->accept();
}

void LinkItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *)
{
    m_pane->linkDoubleClicked(m_link);
}

// ---- DesignPane ------------------------------------------------------------

DesignPane::DesignPane(TacQueryBuilderCore *core, QWidget *parent)
    : QGraphicsView(parent), m_core(core), m_painter(makeLinkPainter(LinkPainterClass::Access))
{
    setObjectName(QStringLiteral("DesignPane"));
    setScene(new QGraphicsScene(this));
    // Starting scene size; refresh and boxMoved grow it to fit the boxes.
    scene()->setSceneRect(0, 0, 400, 300);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    setRenderHint(QPainter::Antialiasing);
    setViewportUpdateMode(QGraphicsView::BoundingRectViewportUpdate);
}

DesignPane::~DesignPane()
{
    // The scene deletes the items still on it; the graveyard holds the rest.
    m_boxes.clear();
    m_links.clear();
}

void DesignPane::setLinkPainterClass(LinkPainterClass kind)
{
    // Links cache bounds from the painter's path, so each recomputes them after the painter
    // changes.
    m_painter = makeLinkPainter(kind);
    for (LinkItem *l : m_links)
        l->updateGeometry();
    viewport()->update();
}

void DesignPane::setDarkness(BkImageDarkness darkness)
{
    m_darkness = darkness;
    // Clearing the cached background makes drawBackground run again with the new colors.
    resetCachedContent();
    viewport()->update();
}

BoxItem *DesignPane::box(int source) const
{
    // Linear search by source index; nullptr when no box shows that source.
    for (BoxItem *b : m_boxes)
        if (b->source() == source)
            return b;
    return nullptr;
}

LinkItem *DesignPane::linkItem(int link) const
{
    for (LinkItem *l : m_links)
        if (l->link() == link)
            return l;
    return nullptr;
}

QPointF DesignPane::rowPoint(int source, const QString &field) const
{
    BoxItem *b = box(source);
    if (!b)
        return {};
    // The field must match a box row exactly; a missing box or field gives a null point.
    int row = b->rows().indexOf(field);
    if (row < 0)
        return {};
    QRectF r = b->rowRect(row);
    // The point lies 10 pixels past the check box, on the row's centre line, in scene coordinates.
    return b->mapToScene(QPointF(r.left() + BoxItem::RowHeight + 10, r.center().y()));
}

void DesignPane::refresh()
{
    // Remember which box or link was selected, to select it again.
    int selectedBox = -1, selectedLink = -1, currentRow = -1;
    if (QGraphicsItem *s = selectedItem()) {
        if (s->type() == BoxItem::Type) {
            selectedBox = static_cast<BoxItem *>(s)->source();
            currentRow = static_cast<BoxItem *>(s)->currentRow();
        } else {
            selectedLink = static_cast<LinkItem *>(s)->link();
        }
    }
    // Items parked by the previous refresh are deleted now, and this refresh's old items take
    // their place, so a handler still running on one of them does not use a deleted object.
    m_graveyard.clear();
    for (BoxItem *b : m_boxes) {
        scene()->removeItem(b);
        m_graveyard.emplace_back(b);
    }
    for (LinkItem *l : m_links) {
        scene()->removeItem(l);
        m_graveyard.emplace_back(l);
    }
    m_boxes.clear();
    m_links.clear();
    const SubQueryPath path = m_core->ActiveUnionSubQuery();
    const SubQuery *q = m_core->query().subQuery(path);
    QRectF extent(0, 0, 400, 300);
    if (q) {
        const SubQuery query = *q; // a copy: placing a box records its geometry
        for (int s = 0; s < query.sources.size(); ++s) {
            const DataSource &src = query.sources[s];
            QStringList fields = m_core->sourceFields(query, s);
            QStringList checked;
            // '*' and each field are checked when an output column with no aggregate is that field
            // of this source; a field may be appended more than once, which changes nothing.
            for (const QString &f : QStringList{QStringLiteral("*")} + fields) {
                for (const ColumnRow &c : query.columns)
                    if (c.output && c.aggregate.isEmpty() &&
                        m_core->expressionIsField(c.expression, src, f))
                        checked << f;
            }
            // Derived sources show their reference name; others show the name, followed by the
            // alias when there is one.
            QString title =
                src.isDerived
                    ? src.referenceName()
                    : (src.alias.isEmpty() ? src.name.text
                                           : src.name.text + QLatin1Char(' ') + src.alias.text);
            BoxGeometry g = m_core->boxGeometry(path, s);
            auto *b = new BoxItem(this, s, title, fields, checked, g.size);
            b->setPos(g.pos);
            scene()->addItem(b);
            m_boxes.push_back(b);
            // The extent grows to take in every placed box.
            extent |= b->sceneBoundingRect();
            // Selection is restored by source index, so after a removal the box now at that index
            // is selected.
            if (s == selectedBox) {
                b->setSelected(true);
                b->setCurrentRow(currentRow);
            }
        }
        for (int l = 0; l < query.links.size(); ++l) {
            const Link &link = query.links[l];
            BoxItem *b1 = box(link.leftSource), *b2 = box(link.rightSource);
            // Links whose sources have no box are skipped.
            if (!b1 || !b2)
                continue;
            // Rows are searched from 1 by the core's quoted form or a case-insensitive name; an
            // unmatched field falls back to row 0, the '*' row.
            auto rowOf = [&](BoxItem *b, const QString &field) {
                for (int r = 1; r < b->rows().size(); ++r)
                    if (m_core->quotedField(b->rows()[r]) == field ||
                        b->rows()[r].compare(field, Qt::CaseInsensitive) == 0)
                        return r;
                return 0;
            };
            int r1 = rowOf(b1, link.leftField);
            int r2 = rowOf(b2, link.rightField);
            // Left keeps all rows of the left source, Right of the right, FullOuter of both; these
            // flags go to the painter's geometry.
            bool all1 = link.kind == JoinKind::Left || link.kind == JoinKind::FullOuter;
            bool all2 = link.kind == JoinKind::Right || link.kind == JoinKind::FullOuter;
            auto *item = new LinkItem(this, l, b1, r1, b2, r2, all1, all2);
            scene()->addItem(item);
            m_links.push_back(item);
            if (l == selectedLink)
                item->setSelected(true);
        }
    }
    // Forty pixels of margin past the rightmost and lowest box.
    scene()->setSceneRect(extent.adjusted(0, 0, 40, 40));
}

void DesignPane::boxMoved(BoxItem *box)
{
    // Every link is updated, not just those on this box.
    for (LinkItem *l : m_links)
        l->updateGeometry();
    // A box no longer in m_boxes, such as one in the graveyard, stores no geometry.
    if (std::find(m_boxes.begin(), m_boxes.end(), box) == m_boxes.end())
        return;
    BoxGeometry g{box->pos(), box->size()};
    m_core->setBoxGeometry(m_core->ActiveUnionSubQuery(), box->source(), g);
    QRectF extent = scene()->sceneRect();
    // The scene only grows here; it shrinks again only in refresh.
    if (!extent.contains(box->sceneBoundingRect()))
        scene()->setSceneRect(extent | box->sceneBoundingRect().adjusted(0, 0, 40, 40));
}

void DesignPane::boxPressed(BoxItem *box)
{
    // One item is selected at a time.
    scene()->clearSelection();
    box->setSelected(true);
    setFocus(Qt::MouseFocusReason);
}

void DesignPane::toggleField(BoxItem *box, int row)
{
    // The new state is the opposite of what the box shows now.
    m_core->setFieldChecked(box->source(), box->rows()[row], !box->isChecked(row));
}

void DesignPane::beginLinkDrag(BoxItem *box, int row, QPointF scenePos)
{
    m_dragBox = box;
    m_dragRow = row;
    m_dragSource = box->source();
    m_dragField = box->rows()[row];
    // The dashed line is created once, reused for every drag, and drawn above the boxes.
    if (!m_dragLine) {
        m_dragLine = scene()->addLine(QLineF(scenePos, scenePos), QPen(Qt::DashLine));
        m_dragLine->setZValue(2);
    }
    m_dragLine->setLine(QLineF(scenePos, scenePos));
    m_dragLine->show();
}

void DesignPane::moveLinkDrag(QPointF scenePos)
{
    // The start point stays put and the end follows the cursor.
    if (m_dragLine)
        m_dragLine->setLine(QLineF(m_dragLine->line().p1(), scenePos));
}

void DesignPane::endLinkDrag(QPointF scenePos)
{
    if (m_dragLine)
        m_dragLine->hide();
    // The source and field are copied and the drag state reset before the core is called.
    const int source = m_dragSource;
    const QString field = m_dragField;
    m_dragBox = nullptr;
    m_dragSource = -1;
    for (BoxItem *target : m_boxes) {
        // The first box other than the dragged source that contains the drop point decides; a drop
        // on its title or '*' row adds nothing.
        if (target->source() == source || !target->sceneBoundingRect().contains(scenePos))
            continue;
        int row = target->rowAt(target->mapFromScene(scenePos));
        if (row <= 0)
            return;
        const SubQuery *q = m_core->query().subQuery(m_core->ActiveUnionSubQuery());
        if (!q)
            return;
        Link link;
        link.leftSource = source;
        // Both fields are stored in the core's quoted form, which rowOf in refresh matches.
        link.leftField = m_core->quotedField(field);
        link.rightSource = target->source();
        link.rightField = m_core->quotedField(target->rows()[row]);
        m_core->addLink(link);
        return;
    }
}

void DesignPane::linkDoubleClicked(int link)
{
    emit linkDialogRequested(link);
}

QMenu *DesignPane::showLinkMenu(int link, const QPoint &globalPos)
{
    const SubQuery *q = m_core->query().subQuery(m_core->ActiveUnionSubQuery());
    // Null is returned for an index outside the query's links.
    if (!q || link < 0 || link >= q->links.size())
        return nullptr;
    const JoinKind current = q->links[link].kind;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("LinkMenu"));
    // Each menu deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (JoinKind kind : {JoinKind::Inner, JoinKind::Left, JoinKind::Right, JoinKind::FullOuter}) {
        QAction *a = menu->addAction(joinText(kind));
        a->setCheckable(true);
        a->setChecked(kind == current);
        // The core call is queued to run from the event loop after the triggered signal has been
        // handled.
        connect(a, &QAction::triggered, this, [this, link, kind] {
            QMetaObject::invokeMethod(
                this, [this, link, kind] { m_core->setLinkKind(link, kind); },
                Qt::QueuedConnection);
        });
    }
    menu->addSeparator();
    connect(menu->addAction(tr("&Properties...")), &QAction::triggered, this, [this, link] {
        QMetaObject::invokeMethod(
            this, [this, link] { emit linkDialogRequested(link); }, Qt::QueuedConnection);
    });
    connect(menu->addAction(tr("&Remove Link")), &QAction::triggered, this, [this, link] {
        QMetaObject::invokeMethod(
            this, [this, link] { m_core->removeLink(link); }, Qt::QueuedConnection);
    });
    menu->popup(globalPos);
    return menu;
}

QMenu *DesignPane::showBoxMenu(int source, const QPoint &globalPos)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("BoxMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(tr("&Remove")), &QAction::triggered, this, [this, source] {
        QMetaObject::invokeMethod(
            this, [this, source] { m_core->removeDataSource(source); }, Qt::QueuedConnection);
    });
    // Emits linkDialogRequested with -1, which is no link index.
    connect(menu->addAction(tr("New &Link...")), &QAction::triggered, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { emit linkDialogRequested(-1); }, Qt::QueuedConnection);
    });
    menu->popup(globalPos);
    return menu;
}

QMenu *DesignPane::showPaneMenu(const QPoint &globalPos)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("PaneMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addActions(m_paneActions);
    menu->popup(globalPos);
    return menu;
}

void DesignPane::contextMenuEvent(QContextMenuEvent *event)
{
    QGraphicsItem *item = nullptr;
    // A keyboard-invoked menu goes to the selected item; a mouse one is first offered to the item
    // under the cursor, which accepts it.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        item = selectedItem();
    } else {
        QGraphicsView::contextMenuEvent(event);
        if (event->isAccepted())
            return;
    }
    // A mouse click outside any item leaves item null and opens the pane menu.
    QPoint global = event->globalPos();
    if (item && item->type() == LinkItem::Type) {
        showLinkMenu(static_cast<LinkItem *>(item)->link(), global);
    } else if (item && item->type() == BoxItem::Type) {
        showBoxMenu(static_cast<BoxItem *>(item)->source(), global);
    } else {
        showPaneMenu(global);
    }
    event->accept();
}

QGraphicsItem *DesignPane::selectedItem() const
{
    // Returns the first selected box or link; other scene items, such as the drag line, are
    // skipped.
    const auto items = scene()->selectedItems();
    for (QGraphicsItem *i : items)
        if (i->type() == BoxItem::Type || i->type() == LinkItem::Type)
            return i;
    return nullptr;
}

bool DesignPane::focusNextPrevChild(bool next)
{
    // Tab walks through boxes and links while there are any; past the last
    // one it leaves the pane.
    std::vector<QGraphicsItem *> order(m_boxes.begin(), m_boxes.end());
    order.insert(order.end(), m_links.begin(), m_links.end());
    QGraphicsItem *current = selectedItem();
    auto it = std::find(order.begin(), order.end(), current);
    // With 2 boxes and 1 link, Tab on the link and Shift+Tab on the first box leave the pane; with
    // nothing selected Tab picks the first box and Shift+Tab the link.
    if (order.empty() || (next && it != order.end() && it + 1 == order.end()) ||
        (!next && it == order.begin()))
        return QGraphicsView::focusNextPrevChild(next);
    selectNext(next);
    return true;
}

void DesignPane::selectNext(bool forward)
{
    std::vector<QGraphicsItem *> order(m_boxes.begin(), m_boxes.end());
    order.insert(order.end(), m_links.begin(), m_links.end());
    if (order.empty())
        return;
    QGraphicsItem *current = selectedItem();
    auto it = std::find(order.begin(), order.end(), current);
    // With nothing selected the walk starts at the first or last item; otherwise it wraps, e.g.
    // index -1 with 3 items becomes 2.
    int index = it == order.end() ? (forward ? 0 : int(order.size()) - 1)
                                  : int(it - order.begin()) + (forward ? 1 : -1);
    index = (index + int(order.size())) % int(order.size());
    scene()->clearSelection();
    order[index]->setSelected(true);
    if (order[index]->type() == BoxItem::Type) {
        auto *b = static_cast<BoxItem *>(order[index]);
        // A box reached by Tab gets a current row so Space and Up or Down act at once.
        if (b->currentRow() < 0)
            b->setCurrentRow(0);
    }
    ensureVisible(order[index]);
}

void DesignPane::keyPressEvent(QKeyEvent *event)
{
    QGraphicsItem *item = selectedItem();
    auto *boxItem = item && item->type() == BoxItem::Type ? static_cast<BoxItem *>(item) : nullptr;
    auto *link = item && item->type() == LinkItem::Type ? static_cast<LinkItem *>(item) : nullptr;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // The menu key and Shift+F10 open the menu of the selected box or link
    // (the window system does not turn them into a menu event everywhere).
    if (event->key() == Qt::Key_Menu ||
        (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        // The menu opens at the selected item's centre, or 10 pixels into the viewport when
        // nothing is selected.
        const QPoint global = viewport()->mapToGlobal(
            item ? mapFromScene(item->sceneBoundingRect().center()) : QPoint(10, 10));
        if (link)
            showLinkMenu(link->link(), global);
        else if (boxItem)
            showBoxMenu(boxItem->source(), global);
        else
            showPaneMenu(global);
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Delete:
        // Delete is accepted even when nothing is selected.
        if (boxItem)
            m_core->removeDataSource(boxItem->source());
        else if (link)
            m_core->removeLink(link->link());
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (link) {
            emit linkDialogRequested(link->link());
            event->accept();
            return;
        }
        break;
    case Qt::Key_Space:
        if (boxItem && boxItem->currentRow() >= 0) {
            toggleField(boxItem, boxItem->currentRow());
            event->accept();
            return;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (boxItem && ctrl) {
            // Ctrl with an arrow moves the selected box 10 pixels; setPos reaches itemChange,
            // which stores the new position.
            QPointF step(event->key() == Qt::Key_Left    ? -10
                         : event->key() == Qt::Key_Right ? 10
                                                         : 0,
                         event->key() == Qt::Key_Up     ? -10
                         : event->key() == Qt::Key_Down ? 10
                                                        : 0);
            boxItem->setPos(boxItem->pos() + step);
            event->accept();
            return;
        }
        if (boxItem && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
            // Up and Down move the current row; setCurrentRow stops at the first and last rows.
            boxItem->setCurrentRow(boxItem->currentRow() + (event->key() == Qt::Key_Up ? -1 : 1));
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QGraphicsView::keyPressEvent(event);
}

void DesignPane::dragEnterEvent(QDragEnterEvent *event)
{
    // Only drags carrying the metadata object format are taken here.
    if (event->mimeData()->hasFormat(MetadataObjectMime))
        event->acceptProposedAction();
    else
        QGraphicsView::dragEnterEvent(event);
}

void DesignPane::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasFormat(MetadataObjectMime))
        event->acceptProposedAction();
    else
        QGraphicsView::dragMoveEvent(event);
}

void DesignPane::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasFormat(MetadataObjectMime)) {
        QGraphicsView::dropEvent(event);
        return;
    }
    bool ok = false;
    // The payload is parsed as a decimal integer; one that does not parse is still accepted and
    // then ignored.
    int index = event->mimeData()->data(MetadataObjectMime).toInt(&ok);
    event->acceptProposedAction();
    if (!ok)
        return;
    const QPointF at = mapToScene(event->position().toPoint());
    // If a box exists for the source the core returns, it is placed at the drop point and boxMoved
    // stores that position.
    int source = m_core->addObject(index);
    if (source >= 0 && box(source)) {
        box(source)->setPos(at);
        boxMoved(box(source));
    }
}

void DesignPane::drawBackground(QPainter *p, const QRectF &rect)
{
    const PaneColors c = paneColors(m_darkness);
    p->fillRect(rect, c.background);
    // A grid of small dots, the pane's background picture.
    p->setPen(QPen(c.pattern, 1.5));
    const int step = 16;
    // Starting points are rounded down to multiples of 16 so the dots stay on one grid while
    // scrolling, e.g. a rect starting at x 37 draws from 32.
    for (qreal x = std::floor(rect.left() / step) * step; x < rect.right(); x += step)
        for (qreal y = std::floor(rect.top() / step) * step; y < rect.bottom(); y += step)
            p->drawPoint(QPointF(x, y));
}

} // namespace lv::qb
