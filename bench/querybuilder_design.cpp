// The query builder with a large query and a large catalogue (real widgets,
// offscreen when no display is set): prints how long the metadata tree takes
// to build 10,000 objects in each grouping mode, how long a query of 40
// joined boxes takes to load and lay out, how long one user change (a field
// checked in a box) takes until panes and text are up to date, and how long
// the pane takes to paint.
//
//   querybuilder_design [objects] [boxes]
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <cstdio>

#include "BenchSupport.h"
#include "gui/querybuilder/DesignPane.h"
#include "gui/querybuilder/MetadataTreePane.h"
#include "gui/querybuilder/TacQueryBuilder.h"
#include "querybuilder/SQLBuilderPlainText.h"

using namespace lv::qb;

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int objects = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int boxes = argc > 2 ? std::clamp(atoi(argv[2]), 2, objects) : 40;

    TacQueryBuilder qb;
    TacSQLBuilderPlainText text;
    text.setQueryBuilder(&qb.core());
    qb.resize(1600, 1000);
    qb.show();

    // Ten databases of ten schemas; tables, views, procedures and synonyms,
    // one in twenty a system object; ten fields each.
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < objects; ++i) {
        MetadataObject o;
        o.database = QStringLiteral("db%1").arg(i % 10);
        o.schema = QStringLiteral("schema%1").arg((i / 10) % 10);
        o.name = QStringLiteral("object%1").arg(i);
        o.kind = static_cast<MetadataObjectKind>(i % 4);
        o.system = i % 20 == 0;
        o.fieldsLoaded = true;
        for (int f = 0; f < 10; ++f) {
            MetadataField field;
            field.name = QStringLiteral("field%1").arg(f);
            o.fields.append(field);
        }
        qb.MetadataContainer().addObject(o);
    }
    std::printf("container filled with %d objects, one by one: %lld ms\n", objects, t.elapsed());
    t.restart();
    app.processEvents();
    std::printf("metadata tree built once afterwards: %lld ms\n", t.elapsed());

    for (int g = 0; g < GroupingTypeCount; ++g) {
        t.restart();
        qb.setMetadataGroupingType(static_cast<GroupingType>(g));
        std::printf("metadata tree, grouping %d: %lld ms\n", g, t.elapsed());
    }
    MetadataTreeFilter all;
    all.ShowSystemTables = all.ShowSystemViews = all.ShowSystemProcedures = all.ShowSystemSynonyms =
        true;
    t.restart();
    qb.setMetadataFilter(all);
    std::printf("metadata tree, every filter on: %lld ms\n", t.elapsed());

    // A chain of joined tables: object0 JOIN object4 ON ... (tables only).
    QString sql = QStringLiteral("SELECT t0.field0 FROM db0.schema0.object0 t0");
    for (int b = 1; b < boxes; ++b) {
        const int i = b * 4; // kind 0: a table
        sql += QStringLiteral(" INNER JOIN db%1.schema%2.object%3 t%4 ON t%5.field1 = t%4.field0")
                   .arg(i % 10)
                   .arg((i / 10) % 10)
                   .arg(i)
                   .arg(b)
                   .arg(b - 1);
    }
    t.restart();
    if (!qb.setSQL(sql)) {
        std::fprintf(stderr, "the query did not load\n");
        return 1;
    }
    app.processEvents();
    std::printf("query of %d boxes and %d links loaded and laid out: %lld ms\n",
                int(qb.designPane()->boxes().size()), int(qb.designPane()->links().size()),
                t.elapsed());

    const int changes = 20;
    t.restart();
    for (int c = 0; c < changes; ++c)
        qb.setFieldChecked(c % boxes, QStringLiteral("field%1").arg(2 + c % 8), true);
    std::printf("one field checked (panes and text updated), mean of %d: %.1f ms\n", changes,
                double(t.elapsed()) / changes);

    QImage image(qb.designPane()->viewport()->size(), QImage::Format_ARGB32);
    t.restart();
    const int paints = 20;
    for (int p = 0; p < paints; ++p) {
        QPainter painter(&image);
        qb.designPane()->render(&painter);
    }
    std::printf("design pane painted, mean of %d: %.1f ms\n", paints, double(t.elapsed()) / paints);

    BoxItem *first = qb.designPane()->box(0);
    t.restart();
    for (int m = 0; m < 100; ++m)
        first->setPos(first->pos() + QPointF(1, 1));
    std::printf("box moved with its links following, mean of 100: %.2f ms\n",
                double(t.elapsed()) / 100);
    std::printf("text length %lld characters; peak memory %ld KiB\n", qlonglong(text.SQL().size()),
                bench::peakKiB());
    return 0;
}
