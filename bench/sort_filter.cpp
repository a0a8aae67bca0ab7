// Sorting and filtering the loaded rows of a large result as the result
// grid does, for scripts/bench.sh.
//
//   sort_filter sort FILE COLUMN   Load All of FILE's table t, then a click on
//                                  COLUMN's title in a grid that sorts by a
//                                  click; prints "seconds=<sort time>
//                                  rows=<rows>", the longest time the event
//                                  loop waited and how often the model was
//                                  asked to sort ("sorts=", 1 for a click)
//   sort_filter filter FILE COLUMN Load All, then TEXT typed key by key into
//                                  COLUMN's filter box of a shown grid, a key
//                                  every 120 ms; prints the longest event-loop
//                                  stall from the first key until the filter
//                                  shows ("stall_ms=") and the rows it kept
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTableView>
#include <QTimer>
#include <cstdio>

#include "BenchSupport.h"
#include "dataset/CellText.h"
#include "dataset/DataSetModel.h"
#include "gui/FilterHeader.h"
#include "gui/PaintThreads.h"
#include "uni/SqlStack.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: sort_filter sort|filter FILE COLUMN\n");
    return 2;
}

void typeKey(QWidget *to, QChar c)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(to, &press);
    QApplication::sendEvent(to, &release);
}

// The grid's model, counting the sorts asked of it: QTableView::sortByColumn
// of Qt 6.4 asks twice where a click on a title asks once.
class CountingModel : public lv::DataSetModel {
public:
    using lv::DataSetModel::DataSetModel;
    void sort(int column, Qt::SortOrder order) override
    {
        ++sorts;
        lv::DataSetModel::sort(column, order);
    }
    int sorts = 0;
};

// A press and release of the left button in the middle of a section's title.
void clickTitle(QHeaderView *header, int column)
{
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->fontMetrics().height() / 2 + 2);
    const QPoint global = header->viewport()->mapToGlobal(at);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, global, Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &event);
    }
}

void waitMs(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    lv::limitPaintThreads(); // as the program's own start does
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return usage();
    const QString mode = args[1];
    lv::SqlStackConfig config;
    config.driver = QStringLiteral("QSQLITE");
    config.kind = QStringLiteral("SQLite");
    config.databaseName = args[2];
    config.dialect = lv::SqlDialect::SQLite;
    try {
        lv::SqlStack stack(config);
        stack.open();
        lv::DataSet ds;
        // As the result grid has it.
        ds.setCaseSensitivity(Qt::CaseInsensitive);
        ds.setPacketRecords(65535);
        ds.setOpener([&] { return stack.openQuery(QStringLiteral("select * from t")); });
        QTableView view;
        auto *header = new lv::FilterHeader(&view);
        view.setHorizontalHeader(header);
        CountingModel model(&ds);
        view.setModel(&model);
        // As the result grid has it: sorting by a click, none until then.
        header->setSortIndicator(-1, Qt::AscendingOrder);
        view.setSortingEnabled(true);
        view.resize(1000, 700);
        view.show();
        ds.open();
        ds.fetchAll();
        const int column = ds.fieldIndex(args[3]);
        if (column < 0) {
            std::fprintf(stderr, "no column %s\n", qPrintable(args[3]));
            return 2;
        }
        QApplication::processEvents();
        bench::StallMeter stalls;
        ds.setPump([](int) { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
        if (mode == QLatin1String("sort")) {
            QElapsedTimer timer;
            stalls.start();
            timer.start();
            model.sorts = 0; // enabling sorting asked for one without a column
            clickTitle(header, column);
            const double seconds = timer.nsecsElapsed() / 1e9;
            stalls.tick();
            if (header->sortIndicatorSection() != column) {
                std::fprintf(stderr, "the click on the title did not sort by it\n");
                return 1;
            }
            std::printf("stall_ms=%lld sorts=%d\n", static_cast<long long>(stalls.longest()),
                        model.sorts);
            std::printf("seconds=%.4f rows=%d\n", seconds, model.rowCount());
        } else if (mode == QLatin1String("filter")) {
            // What the workspace does with a filter box's text.
            QObject::connect(header, &lv::FilterHeader::filterChanged, &ds, [&] {
                const QString text = header->filterTexts().value(column);
                ds.setFilterInSlices([column, text](const lv::DataSet &d, int row) {
                    return !d.store().isNull(row, column) &&
                           lv::CellText(d.storedValue(row, column))
                               .contains(text, Qt::CaseInsensitive);
                });
            });
            bool applied = false;
            QObject::connect(&ds, &lv::DataSet::filterApplied, &ds, [&] { applied = true; });
            auto *box = qobject_cast<QLineEdit *>(header->filterEditor(column));
            box->setFocus();
            QApplication::processEvents();
            QElapsedTimer timer;
            stalls.start();
            timer.start();
            for (const QChar c : QStringLiteral("maple 1"))
                typeKey(box, c), waitMs(120);
            while (!applied)
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            stalls.tick();
            std::printf("stall_ms=%lld\n", static_cast<long long>(stalls.longest()));
            std::printf("seconds=%.4f rows=%d\n", timer.nsecsElapsed() / 1e9, model.rowCount());
        } else {
            return usage();
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
