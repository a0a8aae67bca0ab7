/*
 * Turns a link's geometry into a painted line with end symbols. The static ends() picks where the
 * line leaves each box and in which direction, and each subclass's path() builds its line from
 * those points. paint() strokes that path, then calls the virtual paintEnds(). The base version
 * draws a dot at each end, and the Access and MSSQL painters replace it with arrows or symbols.
 * makeLinkPainter() maps a LinkPainterClass to a new painter.
 */
#include "LinkPainters.h"

#include <QPainter>
#include <QPolygonF>
#include <cmath>

namespace lv::qb {

namespace {
// How far a line runs straight out of a box before turning; ends() asks for a gap of two stubs so
// both fit between facing boxes.
constexpr qreal StubLength = 12;
}

// Example: box1 right at 100 and box2 left at 130 gives 100 + 24 <= 130, so box1 is left and box2
// right. With box2 left at 120 and box2 not wholly to the left, the last case makes both ends
// leave rightwards.
TacQueryBuilderLinkPainter::Ends TacQueryBuilderLinkPainter::ends(const LinkGeometry &g)
{
    Ends e;
    // Leave each box on the side facing the other; when the boxes overlap
    // horizontally both lines leave to the right and loop back.
    if (g.box1.right() + 2 * StubLength <= g.box2.left()) {
        e.a = {g.box1.right(), g.y1};
        e.b = {g.box2.left(), g.y2};
        e.dirA = 1;
        e.dirB = -1;
    } else if (g.box2.right() + 2 * StubLength <= g.box1.left()) {
        e.a = {g.box1.left(), g.y1};
        e.b = {g.box2.right(), g.y2};
        e.dirA = -1;
        e.dirB = 1;
    } else {
        e.a = {g.box1.right(), g.y1};
        e.b = {g.box2.right(), g.y2};
        e.dirA = 1;
        e.dirB = 1;
    }
    return e;
}

// A filled triangle whose tip sits on `tip`, whose base lies 8 units back towards `from`, and
// which is 8 units wide; ends closer than one unit give no arrow.
void TacQueryBuilderLinkPainter::arrow(QPainter *p, QPointF tip, QPointF from, const QColor &color)
{
    QLineF line(tip, from);
    if (line.length() < 1)
        return;
    QLineF unit = line.unitVector();
    QPointF d = (unit.p2() - unit.p1()) * 8;
    QPointF n(-d.y() / 2, d.x() / 2);
    p->save();
    p->setBrush(color);
    p->setPen(color);
    p->drawPolygon(QPolygonF{tip, tip + d + n, tip + d - n});
    p->restore();
}

void TacQueryBuilderLinkPainter::paint(QPainter *p, const LinkGeometry &g, const QColor &color,
                                       bool selected) const
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setBrush(Qt::NoBrush);
    // A selected link is drawn with a 3-unit pen, others with 1.5.
    p->setPen(QPen(color, selected ? 3 : 1.5));
    p->drawPath(path(g));
    paintEnds(p, g, color);
    p->restore();
}

void TacQueryBuilderLinkPainter::paintEnds(QPainter *p, const LinkGeometry &g,
                                           const QColor &color) const
{
    Ends e = ends(g);
    p->save();
    p->setBrush(color);
    p->setPen(Qt::NoPen);
    p->drawEllipse(e.a, 3, 3);
    p->drawEllipse(e.b, 3, 3);
    p->restore();
}

QPainterPath TacQueryBuilderLinkPainterSimple::path(const LinkGeometry &g) const
{
    Ends e = ends(g);
    QPainterPath path(e.a);
    path.lineTo(e.b);
    return path;
}

QPainterPath TacQueryBuilderLinkPainterAccess::path(const LinkGeometry &g) const
{
    Ends e = ends(g);
    // The stub points are 12 units out from each box, on the side each end leaves by.
    QPointF stubA(e.a.x() + e.dirA * StubLength, e.a.y());
    QPointF stubB(e.b.x() + e.dirB * StubLength, e.b.y());
    QPainterPath path(e.a);
    path.lineTo(stubA);
    path.lineTo(stubB);
    path.lineTo(e.b);
    return path;
}

void TacQueryBuilderLinkPainterAccess::paintEnds(QPainter *p, const LinkGeometry &g,
                                                 const QColor &color) const
{
    // An outer join points at the side whose rows may be missing.
    Ends e = ends(g);
    QPointF stubA(e.a.x() + e.dirA * StubLength, e.a.y());
    QPointF stubB(e.b.x() + e.dirB * StubLength, e.b.y());
    // The arrow tip sits on the box edge and points in from the stub, at the side opposite the one
    // whose rows are all kept, or at both ends when both sides are kept.
    if (g.allFrom1 && !g.allFrom2)
        arrow(p, e.b, stubB, color);
    if (g.allFrom2 && !g.allFrom1)
        arrow(p, e.a, stubA, color);
    if (g.allFrom1 && g.allFrom2) {
        arrow(p, e.a, stubA, color);
        arrow(p, e.b, stubB, color);
    }
}

QPainterPath TacQueryBuilderLinkPainterMSSQL::path(const LinkGeometry &g) const
{
    Ends e = ends(g);
    QPointF stubA(e.a.x() + e.dirA * StubLength, e.a.y());
    QPointF stubB(e.b.x() + e.dirB * StubLength, e.b.y());
    // When both ends leave to the right, the vertical run goes at the farther-right stub to clear
    // both boxes. Otherwise it goes halfway: stubs at x 112 and 118 give 115.
    qreal midX = e.dirA == e.dirB ? std::max(stubA.x(), stubB.x()) : (stubA.x() + stubB.x()) / 2;
    QPainterPath path(e.a);
    path.lineTo(stubA);
    path.lineTo(midX, stubA.y());
    path.lineTo(midX, stubB.y());
    path.lineTo(stubB);
    path.lineTo(e.b);
    return path;
}

void TacQueryBuilderLinkPainterMSSQL::paintEnds(QPainter *p, const LinkGeometry &g,
                                                const QColor &color) const
{
    // A diamond at a side whose rows are all kept, a square otherwise.
    Ends e = ends(g);
    // Each symbol is centred 6 units out from its box edge, on the side the line leaves by; the
    // diamond is 10 units across, the square 6.
    auto symbol = [&](QPointF at, int dir, bool all) {
        QPointF c(at.x() + dir * 6, at.y());
        p->save();
        p->setPen(color);
        p->setBrush(color);
        if (all)
            p->drawPolygon(QPolygonF{c + QPointF(-5, 0), c + QPointF(0, -5), c + QPointF(5, 0),
                                     c + QPointF(0, 5)});
        else
            p->drawRect(QRectF(c - QPointF(3, 3), QSizeF(6, 6)));
        p->restore();
    };
    symbol(e.a, e.dirA, g.allFrom1);
    symbol(e.b, e.dirB, g.allFrom2);
}

std::unique_ptr<TacQueryBuilderLinkPainter> makeLinkPainter(LinkPainterClass kind)
{
    switch (kind) {
    case LinkPainterClass::Simple:
        return std::make_unique<TacQueryBuilderLinkPainterSimple>();
    case LinkPainterClass::MSSQL:
        return std::make_unique<TacQueryBuilderLinkPainterMSSQL>();
    case LinkPainterClass::Access:
        // Access breaks out to the return after the switch, which also serves any value not named
        // in a case.
        break;
    }
    return std::make_unique<TacQueryBuilderLinkPainterAccess>();
}

} // namespace lv::qb
