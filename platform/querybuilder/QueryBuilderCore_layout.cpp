// Where the boxes of each union sub-query stand, and their layout as XML.
#include "QueryBuilderCore.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace lv::qb {

namespace {

const QString LayoutRoot = QStringLiteral("QueryBuilderLayout");

// {0,2,1} becomes "0/2/1".
QString pathText(const SubQueryPath &path)
{
    QStringList parts;
    for (int i : path)
        parts << QString::number(i);
    return parts.join(QLatin1Char('/'));
}

QString sourceKey(const SubQuery &q, int source)
{
    // Lowercased, so keys ignore the case of source names.
    return q.sources[source].referenceName().toLower();
}

} // namespace

QString TacQueryBuilderCore::geometryKey(const SubQueryPath &path, int source) const
{
    const SubQuery *q = m_query.subQuery(path);
    if (!q || source < 0 || source >= q->sources.size())
        return {};
    // For example "0/1|orders"; a missing sub-query or bad source gives an empty key.
    return pathText(path) + QLatin1Char('|') + sourceKey(*q, source);
}

BoxGeometry TacQueryBuilderCore::boxGeometry(const SubQueryPath &path, int source)
{
    const QString key = geometryKey(path, source);
    auto it = m_geometry.constFind(key);
    if (it != m_geometry.constEnd())
        return *it;
    // A new box goes into the next cell of a grid, to the right of and below
    // the boxes already placed; its height fits up to twelve rows.
    const SubQuery *q = m_query.subQuery(path);
    int rows = 1;
    if (q) {
        const SubQuery copy = *q;
        rows += int(sourceFields(copy, source).size());
    }
    const int columns = 5;
    BoxGeometry g;
    // 3 fields make 4 rows, so the height is 20 + 18*4 + 4 = 96; the cap of 12 rows gives 240.
    g.size = QSizeF(m_defaultBoxWidth,
                    BoxMetrics::TitleHeight + BoxMetrics::RowHeight * std::min(rows, 12) + 4);
    // Boxes fill a grid of five a row, in the order their sources stand.
    const int gridColumn = source % columns;
    const int gridRow = source / columns;
    g.pos = QPointF(20 + gridColumn * (m_defaultBoxWidth + 60),
                    20 + gridRow * (BoxMetrics::TitleHeight + BoxMetrics::RowHeight * 12 + 40));
    // Stored, so the box keeps this place even if its fields change later.
    m_geometry.insert(key, g);
    return g;
}

void TacQueryBuilderCore::setBoxGeometry(const SubQueryPath &path, int source, const BoxGeometry &g)
{
    const QString key = geometryKey(path, source);
    // An invalid source gives an empty key and is ignored.
    if (!key.isEmpty())
        m_geometry.insert(key, g);
}

QString TacQueryBuilderCore::saveLayout(const SubQueryPath &path)
{
    QString xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(LayoutRoot);
    if (const SubQuery *q = m_query.subQuery(path)) {
        const int count = int(q->sources.size());
        for (int s = 0; s < count; ++s) {
            // Boxes never placed are placed and stored here, which fixes their positions.
            const BoxGeometry g = boxGeometry(path, s);
            w.writeStartElement(QStringLiteral("Object"));
            w.writeAttribute(QStringLiteral("name"),
                             m_query.subQuery(path)->sources[s].referenceName());
            w.writeAttribute(QStringLiteral("left"), QString::number(g.pos.x()));
            w.writeAttribute(QStringLiteral("top"), QString::number(g.pos.y()));
            w.writeAttribute(QStringLiteral("width"), QString::number(g.size.width()));
            w.writeAttribute(QStringLiteral("height"), QString::number(g.size.height()));
            w.writeEndElement();
        }
    }
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

bool TacQueryBuilderCore::loadLayout(const SubQueryPath &path, const QString &xml)
{
    const SubQuery *q = m_query.subQuery(path);
    if (!q)
        return false;
    QXmlStreamReader r(xml);
    // The first element must be the layout root, or nothing loads.
    if (!r.readNextStartElement() || r.name() != LayoutRoot)
        return false;
    QHash<QString, BoxGeometry> read;
    while (r.readNextStartElement()) {
        // Elements other than Object are skipped with their children.
        if (r.name() != QLatin1String("Object")) {
            r.skipCurrentElement();
            continue;
        }
        const auto a = r.attributes();
        bool ok[4] = {};
        BoxGeometry g;
        g.pos = QPointF(a.value(QLatin1String("left")).toDouble(&ok[0]),
                        a.value(QLatin1String("top")).toDouble(&ok[1]));
        g.size = QSizeF(a.value(QLatin1String("width")).toDouble(&ok[2]),
                        a.value(QLatin1String("height")).toDouble(&ok[3]));
        r.skipCurrentElement();
        // A box with a broken or absurd entry keeps its place.
        if (!(ok[0] && ok[1] && ok[2] && ok[3]) || g.size.width() < 20 || g.size.height() < 20 ||
            g.size.width() > 10000 || g.size.height() > 10000 || std::abs(g.pos.x()) > 1e6 ||
            std::abs(g.pos.y()) > 1e6)
            continue;
        // For duplicate names the last entry wins.
        read.insert(a.value(QLatin1String("name")).toString().toLower(), g);
    }
    // Malformed XML returns false before anything is stored, because m_geometry is changed only
    // after the whole read.
    if (r.hasError())
        return false;
    // Sources the XML does not name keep their geometry.
    for (int s = 0; s < q->sources.size(); ++s) {
        auto it = read.constFind(sourceKey(*q, s));
        if (it != read.constEnd())
            m_geometry.insert(geometryKey(path, s), *it);
    }
    // The view is refreshed only for the active path, and not inside an update.
    if (path == m_active && !m_query.updating())
        refreshView();
    return true;
}

} // namespace lv::qb
