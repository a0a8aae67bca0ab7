// The three ways the design pane draws a link between two field rows:
// a straight line, short stubs with arrows for outer joins, and right-angled
// lines with end symbols.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <memory>

class QPainter;

namespace lv::qb {

enum class LinkPainterClass { Simple, Access, MSSQL };

// Where a link starts and ends: the two boxes and the vertical centre of
// each linked field row, in scene coordinates. `allFrom1`/`allFrom2` mark
// the side whose rows are all kept (outer joins).
struct LinkGeometry {
    QRectF box1, box2;
    qreal y1 = 0, y2 = 0;
    bool allFrom1 = false, allFrom2 = false;
};

class TacQueryBuilderLinkPainter {
public:
    virtual ~TacQueryBuilderLinkPainter() = default;
    virtual LinkPainterClass kind() const = 0;
    // The line itself; the pane also uses it to find the link under the
    // mouse.
    virtual QPainterPath path(const LinkGeometry &g) const = 0;
    void paint(QPainter *p, const LinkGeometry &g, const QColor &color, bool selected) const;

protected:
    // End symbols drawn after the line.
    virtual void paintEnds(QPainter *p, const LinkGeometry &g, const QColor &color) const;
    // The end points on the boxes' sides facing each other, and the
    // direction (+1 right, -1 left) in which each leaves its box.
    struct Ends {
        QPointF a, b;
        int dirA = 1, dirB = -1;
    };
    static Ends ends(const LinkGeometry &g);
    static void arrow(QPainter *p, QPointF tip, QPointF from, const QColor &color);
};

class TacQueryBuilderLinkPainterSimple : public TacQueryBuilderLinkPainter {
public:
    LinkPainterClass kind() const override { return LinkPainterClass::Simple; }
    QPainterPath path(const LinkGeometry &g) const override;
};

class TacQueryBuilderLinkPainterAccess : public TacQueryBuilderLinkPainter {
public:
    LinkPainterClass kind() const override { return LinkPainterClass::Access; }
    QPainterPath path(const LinkGeometry &g) const override;

protected:
    void paintEnds(QPainter *p, const LinkGeometry &g, const QColor &color) const override;
};

class TacQueryBuilderLinkPainterMSSQL : public TacQueryBuilderLinkPainter {
public:
    LinkPainterClass kind() const override { return LinkPainterClass::MSSQL; }
    QPainterPath path(const LinkGeometry &g) const override;

protected:
    void paintEnds(QPainter *p, const LinkGeometry &g, const QColor &color) const override;
};

std::unique_ptr<TacQueryBuilderLinkPainter> makeLinkPainter(LinkPainterClass kind);

} // namespace lv::qb
