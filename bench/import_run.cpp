// Imports a workbook into a table through the import wizard of a workspace
// tab, the way a user does (Run SQL on the table, Import, the file, Process
// Now), and prints the seconds Process Now took, the rows marked OK and the
// peak memory of the process. scripts/bench.sh import sets it beside the
// server's own client running one INSERT per row of the same rows.
//
//   import_run book FILE ROWS            writes the rows as a workbook
//   import_run sql FILE ROWS             writes them as one-row INSERTs
//   import_run sqlite DATABASE FILE      imports FILE into lv_bench_import
//   import_run postgresql FILE           (PG_HOST, PG_PORT, PG_USER, PG_PASSWORD,
//                                         PG_DATABASE, PG_CA from the environment)
//   import_run mariadb FILE              (MARIADB_HOST, ... MARIADB_CA likewise)
//
// The table has ten columns: id integer primary key, n integer, x double,
// code varchar(16), descr varchar(64), day date, note varchar(32) (null in
// every third row), qty integer, price double, label varchar(32).
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <Qsci/qsciscintilla.h>
#include <cstdio>
#include <xlsxwriter.h>

#include "BenchSupport.h"
#include "DatasetImportWizardUn.h"
#include "ServiceConnection.h"
#include "SqlLogFrameUn.h"
#include "SqlUn.h"
#include "dataset/DataSet.h"
#include "os/TimeZone.h"

namespace {

constexpr const char *Table = "lv_bench_import";

// Row i of the benchmark (from 1), the same on every run.
struct Row {
    int id, n, qty;
    double x, price;
    QString code, descr, note, label;
    QDate day;
};

Row row(int i)
{
    Row r;
    r.id = i;
    r.n = int((qint64(i) * 7919) % 1000003) - 500000;
    r.x = (i % 100000) / 1024.0;
    r.code = QStringLiteral("C%1").arg(i % 10000, 4, 10, QLatin1Char('0'));
    r.descr = QStringLiteral("row %1 of the benchmark, a text of some length").arg(i);
    r.day = QDate(1990, 1, 1).addDays(i % 12000);
    if (i % 3 != 0)
        r.note = QStringLiteral("note %1").arg(i % 100000);
    r.qty = i % 1000;
    r.price = (i % 5000) / 8.0;
    r.label = QStringLiteral("label %1").arg(i % 97);
    return r;
}

int writeBook(const QString &file, int rows)
{
    lxw_workbook *wb = workbook_new(QFile::encodeName(file).constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "Rows");
    lxw_format *date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd");
    for (int i = 1; i <= rows; ++i) {
        const Row r = row(i);
        const auto at = lxw_row_t(i - 1);
        auto text = [&](lxw_col_t column, const QString &value) {
            if (!value.isEmpty())
                worksheet_write_string(ws, at, column, value.toUtf8().constData(), nullptr);
        };
        worksheet_write_number(ws, at, 0, r.id, nullptr);
        worksheet_write_number(ws, at, 1, r.n, nullptr);
        worksheet_write_number(ws, at, 2, r.x, nullptr);
        text(3, r.code);
        text(4, r.descr);
        lxw_datetime day{r.day.year(), r.day.month(), r.day.day(), 0, 0, 0};
        worksheet_write_datetime(ws, at, 5, &day, date);
        text(6, r.note);
        worksheet_write_number(ws, at, 7, r.qty, nullptr);
        worksheet_write_number(ws, at, 8, r.price, nullptr);
        text(9, r.label);
    }
    return workbook_close(wb) == LXW_NO_ERROR ? 0 : 1;
}

int writeInserts(const QString &file, int rows)
{
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    auto quoted = [](const QString &s) {
        return s.isEmpty() ? QStringLiteral("NULL") : QLatin1Char('\'') + s + QLatin1Char('\'');
    };
    for (int i = 1; i <= rows; ++i) {
        const Row r = row(i);
        f.write(QStringLiteral("INSERT INTO %1 (id, n, x, code, descr, day, note, qty, price, "
                               "label) VALUES (%2, %3, %4, %5, %6, '%7', %8, %9, %10, %11);\n")
                    .arg(QLatin1String(Table))
                    .arg(r.id)
                    .arg(r.n)
                    .arg(QString::number(r.x, 'g', 17), quoted(r.code), quoted(r.descr),
                         r.day.toString(Qt::ISODate), quoted(r.note))
                    .arg(r.qty)
                    .arg(QString::number(r.price, 'g', 17), quoted(r.label))
                    .toUtf8());
    }
    return 0;
}

struct Outcome {
    double preview = -1;
    double seconds = -1;
    int rows = 0;
    int ok = 0;
    QString firstFailure;
};

// Walks the shown wizard: the file, its first sheet, Process Now.
void drive(TDatasetImportWizardFrm &w, const QString &book, Outcome &out)
{
    w.btnNext->click();
    w.edFileName->setText(book);
    w.btnNext->click();
    QElapsedTimer timer;
    timer.start();
    w.btnNext->click();
    out.preview = timer.nsecsElapsed() / 1e9;
    if (w.Pages->currentIndex() != TDatasetImportWizardFrm::ReadyPage)
        return;
    timer.restart();
    w.btnProcess->click();
    out.seconds = timer.nsecsElapsed() / 1e9;
    const int status = w.gData->columnCount() - 1;
    for (int r = 1; r < w.gData->rowCount(); ++r) {
        ++out.rows;
        const QTableWidgetItem *item = w.gData->item(r, status);
        const QString text = item ? item->text() : QString();
        if (text == QLatin1String("OK"))
            ++out.ok;
        else if (out.firstFailure.isEmpty())
            out.firstFailure = QStringLiteral("row %1: %2").arg(r).arg(text);
    }
}

int importBook(const QString &kind, const QString &database, const QString &book)
{
    TSqlFrm tab;
    tab.SetConnection(bench::serviceConnection(kind, database));
    tab.resize(1000, 700);
    tab.show();
    tab.se->setText(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(Table)));
    tab.ToolButton7Click();
    QCoreApplication::processEvents();
    if (!tab.mds->active() || tab.mds->readOnly()) {
        const int logged = tab.LogPanel->md->rowCount();
        std::fprintf(stderr, "the table did not open for editing: %s\n",
                     logged ? qPrintable(tab.LogPanel->md->row(logged - 1).Message) : "");
        return 1;
    }
    Outcome out;
    QTimer::singleShot(0, [&] {
        auto *w = qobject_cast<TDatasetImportWizardFrm *>(QApplication::activeModalWidget());
        if (!w)
            return;
        drive(*w, book, out);
        w->btnFinish->click();
    });
    tab.tbImport->trigger();
    if (out.seconds < 0) {
        std::fprintf(stderr, "the wizard did not reach Process Now\n");
        return 1;
    }
    if (out.ok != out.rows) {
        std::fprintf(stderr, "%d of %d rows failed; %s\n", out.rows - out.ok, out.rows,
                     qPrintable(out.firstFailure));
        return 1;
    }
    std::printf("seconds=%.4f rows=%d preview=%.4f peak_kib=%ld\n", out.seconds, out.rows,
                out.preview, bench::peakKiB());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    lv::os::pinLocalTimeZone(); // as the program's own start does
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const QString kind = args.value(0);
    try {
        if ((kind == QLatin1String("book") || kind == QLatin1String("sql")) && args.size() == 3)
            return kind == QLatin1String("book") ? writeBook(args[1], args[2].toInt())
                                                 : writeInserts(args[1], args[2].toInt());
        if (kind == QLatin1String("sqlite") && args.size() == 3)
            return importBook(kind, args[1], args[2]);
        if ((kind == QLatin1String("postgresql") || kind == QLatin1String("mariadb")) &&
            args.size() == 2)
            return importBook(kind, QString(), args[1]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: import_run book|sql FILE ROWS | sqlite DATABASE FILE | "
                         "postgresql FILE | mariadb FILE\n");
    return 2;
}
