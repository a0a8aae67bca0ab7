// The design pane: a box per data source of the active union sub-query, with
// a "*" row and a check box per field, and the links between field rows.
// Boxes move by their title and resize by their lower right corner; a field
// dragged onto a field of another box links the two. Keys: Tab and
// Shift+Tab pick a box or link, Up/Down a field, Space checks it, Delete
// removes the box or link, Ctrl+arrows move a box, Enter shows a link's
// properties, the menu key or Shift+F10 its menu.
#pragma once

#include "LinkPainters.h"
#include "QueryBuilderLook.h"
#include "querybuilder/QueryBuilderCore.h"

#include <QGraphicsItem>
#include <QGraphicsView>
#include <QPointer>
#include <memory>
#include <vector>

class QMenu;
class QGraphicsLineItem;

namespace lv::qb {

class DesignPane;

class BoxItem : public QGraphicsItem {
public:
    BoxItem(DesignPane *pane, int source, QString title, const QStringList &fields,
            const QStringList &checked, QSizeF size);
    static constexpr int Type = UserType + 1;
    int type() const override { return Type; }
    QRectF boundingRect() const override;
    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override;

    int source() const { return m_source; }
    const QString &title() const { return m_title; }
    // Rows: "*" then the fields.
    const QStringList &rows() const { return m_rows; }
    bool isChecked(int row) const;
    QSizeF size() const { return m_size; }
    void setSize(QSizeF size);
    // Row under a point in item coordinates; -1 for the title or nothing.
    int rowAt(QPointF pos) const;
    // Vertical centre of a row in scene coordinates, kept inside the box
    // when the row is scrolled out of a small box.
    qreal rowSceneY(int row) const;
    QRectF rowRect(int row) const;
    QRectF checkRect(int row) const;
    QRectF titleRect() const;
    QRectF resizeGrip() const;
    int currentRow() const { return m_currentRow; }
    void setCurrentRow(int row);
    static constexpr qreal TitleHeight = BoxMetrics::TitleHeight;
    static constexpr qreal RowHeight = BoxMetrics::RowHeight;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent *event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    enum class Drag { None, Move, Resize, Link };
    DesignPane *m_pane;
    int m_source;
    QString m_title;
    QStringList m_rows;
    QList<bool> m_checked;
    QSizeF m_size;
    int m_currentRow = -1;
    Drag m_drag = Drag::None;
    QPointF m_pressOffset;
    int m_pressRow = -1;
};

class LinkItem : public QGraphicsItem {
public:
    LinkItem(DesignPane *pane, int link, BoxItem *box1, int row1, BoxItem *box2, int row2,
             bool allFrom1, bool allFrom2);
    static constexpr int Type = UserType + 2;
    int type() const override { return Type; }
    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override;
    int link() const { return m_link; }
    LinkGeometry geometry() const;
    void updateGeometry();

protected:
    void contextMenuEvent(QGraphicsSceneContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;

private:
    DesignPane *m_pane;
    int m_link;
    BoxItem *m_box1, *m_box2;
    int m_row1, m_row2;
    bool m_all1, m_all2;
    QRectF m_bounds;
};

class DesignPane : public QGraphicsView {
    Q_OBJECT
public:
    explicit DesignPane(TacQueryBuilderCore *core, QWidget *parent = nullptr);
    ~DesignPane() override;

    // Rebuilds the boxes and links from the active union sub-query.
    void refresh();
    void setLinkPainterClass(LinkPainterClass kind);
    const TacQueryBuilderLinkPainter &linkPainter() const { return *m_painter; }
    BkImageDarkness darkness() const { return m_darkness; }
    void setDarkness(BkImageDarkness darkness);
    // The commands the pane's own menu offers.
    void setPaneActions(const QList<QAction *> &actions) { m_paneActions = actions; }

    BoxItem *box(int source) const;
    LinkItem *linkItem(int link) const;
    const std::vector<BoxItem *> &boxes() const { return m_boxes; }
    const std::vector<LinkItem *> &links() const { return m_links; }
    // Scene point of a field row's label (for drags), of a box title.
    QPointF rowPoint(int source, const QString &field) const;

    // The link menu: join kinds, properties, remove. Shown without blocking.
    QMenu *showLinkMenu(int link, const QPoint &globalPos);
    QMenu *showBoxMenu(int source, const QPoint &globalPos);
    QMenu *showPaneMenu(const QPoint &globalPos);

    // Called by the items.
    void boxMoved(BoxItem *box);
    void boxPressed(BoxItem *box);
    void toggleField(BoxItem *box, int row);
    void beginLinkDrag(BoxItem *box, int row, QPointF scenePos);
    void moveLinkDrag(QPointF scenePos);
    void endLinkDrag(QPointF scenePos);
    void linkDoubleClicked(int link);

signals:
    // The properties of link `link`, or a new link when -1, are to be shown.
    void linkDialogRequested(int link);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void drawBackground(QPainter *p, const QRectF &rect) override;
    bool focusNextPrevChild(bool next) override;

private:
    void rebuild();
    void selectNext(bool forward);
    QGraphicsItem *selectedItem() const;

    TacQueryBuilderCore *m_core;
    std::unique_ptr<TacQueryBuilderLinkPainter> m_painter;
    BkImageDarkness m_darkness = BkImageDarkness::LightGrayOnWhite;
    QList<QAction *> m_paneActions;
    std::vector<BoxItem *> m_boxes;
    std::vector<LinkItem *> m_links;
    // Items of the refresh before last: a refresh may run inside an item's
    // own mouse handler, so removed items live until the next one.
    std::vector<std::unique_ptr<QGraphicsItem>> m_graveyard;
    QGraphicsLineItem *m_dragLine = nullptr;
    BoxItem *m_dragBox = nullptr;
    int m_dragRow = -1;
    QString m_dragField;
    int m_dragSource = -1;
};

} // namespace lv::qb
