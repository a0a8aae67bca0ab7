// Pieces shared by the benchmarks: settings from the environment, the peak
// memory of this process, the longest stall of the event loop and a large
// SQLite table of eight mixed columns.
#pragma once

#include <QDate>
#include <QElapsedTimer>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace bench {

// A setting of the run (the test services' addresses and the like).
inline QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

// The longest gap between turns of the event loop, seen by a timer that
// asks for a turn every 5 ms.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    qint64 longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

inline long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Table R: integers, reals, short and long texts, dates, date-times and two
// columns with nulls.
inline bool makeSqliteTable(QSqlDatabase db, int rows)
{
    QSqlQuery q(db);
    if (!q.exec("CREATE TABLE R (I INTEGER, F REAL, S VARCHAR(20), L TEXT, D DATE, T DATETIME, "
                "N INTEGER, M VARCHAR(40))")) {
        std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
        return false;
    }
    db.transaction();
    q.prepare("INSERT INTO R VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    const QString longText = QString("a longer text that a memo column might hold, ").repeated(4);
    const QDate day(2000, 1, 1);
    const QDateTime moment(day, QTime(8, 30));
    for (int i = 0; i < rows; ++i) {
        q.addBindValue(i);
        q.addBindValue(i * 0.25);
        q.addBindValue(QString("name %1").arg(i % 1000));
        q.addBindValue(longText + QString::number(i));
        q.addBindValue(day.addDays(i % 9000));
        q.addBindValue(moment.addSecs(i));
        q.addBindValue(i % 2 ? QVariant(i) : QVariant(QMetaType(QMetaType::Int)));
        q.addBindValue(i % 3 ? QVariant(QMetaType(QMetaType::QString)) : QVariant(QString("x")));
        if (!q.exec()) {
            std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
            return false;
        }
    }
    return db.commit();
}

} // namespace bench
