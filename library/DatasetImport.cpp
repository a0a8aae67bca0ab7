#include "DatasetImport.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>
#include <limits>

namespace lv {

namespace {

[[noreturn]] void notValid(const QString &text, const char *what)
{
    throw DataSetError(QStringLiteral("'%1' is not a valid %2").arg(text, QLatin1String(what)));
}

// Spreadsheets write two-digit years of 00 to 29 as 2000 to 2029.
QDate fixCentury(QDate d, const QString &format)
{
    if (d.isValid() && !format.contains(QLatin1String("yyyy")) && d.year() < 1930)
        d = d.addYears(100);
    return d;
}

const QStringList &dateFormats()
{
    static const QStringList formats = [] {
        QStringList f{QStringLiteral("yyyy-MM-dd"),   QStringLiteral("M/d/yyyy"),
                      QStringLiteral("M/d/yy"),       QStringLiteral("d-MMM-yyyy"),
                      QStringLiteral("d-MMM-yy"),     QStringLiteral("d MMMM yyyy"),
                      QStringLiteral("MMMM d, yyyy"), QStringLiteral("yyyy/M/d"),
                      QStringLiteral("d.M.yyyy"),     QStringLiteral("dddd, MMMM d, yyyy")};
        const QString local = QLocale::system().dateFormat(QLocale::ShortFormat);
        if (!f.contains(local))
            f << local;
        return f;
    }();
    return formats;
}

const QStringList &timeFormats()
{
    static const QStringList formats{QStringLiteral("H:mm:ss.zzz"), QStringLiteral("H:mm:ss"),
                                     QStringLiteral("H:mm"), QStringLiteral("h:mm:ss AP"),
                                     QStringLiteral("h:mm AP")};
    return formats;
}

QDate parseDate(const QString &text)
{
    const QLocale c = QLocale::c();
    for (const QString &f : dateFormats()) {
        const QDate d = fixCentury(c.toDate(text, f), f);
        if (d.isValid())
            return d;
    }
    return {};
}

QTime parseTime(const QString &text)
{
    const QLocale c = QLocale::c();
    for (const QString &f : timeFormats()) {
        const QTime t = c.toTime(text, f);
        if (t.isValid())
            return t;
    }
    return {};
}

QDateTime parseDateTime(const QString &text)
{
    QDateTime iso = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (iso.isValid())
        return iso;
    // A date, a blank and a time; or a date alone at midnight.
    const QString t = text.simplified();
    for (qsizetype blank = t.indexOf(QLatin1Char(' ')); blank > 0;
         blank = t.indexOf(QLatin1Char(' '), blank + 1)) {
        const QDate d = parseDate(t.left(blank));
        const QTime time = parseTime(t.mid(blank + 1));
        if (d.isValid() && time.isValid())
            return QDateTime(d, time);
    }
    const QDate d = parseDate(t);
    return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
}

} // namespace

QVariant fieldValueFromText(const FieldDef &field, const QString &text)
{
    const QString t = text.trimmed();
    const QLocale c = QLocale::c();
    bool ok = false;
    switch (field.type) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        // A whole number the field cannot hold fails, never wraps around.
        auto fitted = [&](qlonglong v) {
            if (field.type == QMetaType::Int &&
                (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()))
                throw DataSetError(QStringLiteral("'%1' does not fit field %2 (a 32-bit integer)")
                                       .arg(text, field.name));
            return field.type == QMetaType::Int ? QVariant(int(v)) : QVariant(v);
        };
        const qlonglong v = c.toLongLong(t, &ok);
        if (ok)
            return fitted(v);
        // "12.0" is a whole number too
        const double d = c.toDouble(t, &ok);
        if (!ok || d != std::trunc(d))
            notValid(text, "integer value");
        if (d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            throw DataSetError(QStringLiteral("'%1' does not fit field %2 (a 64-bit integer)")
                                   .arg(text, field.name));
        return fitted(qlonglong(d));
    }
    case QMetaType::Double: {
        const double v = c.toDouble(t, &ok);
        if (!ok)
            notValid(text, "floating point value");
        return v;
    }
    case QMetaType::Bool: {
        const QString l = t.toLower();
        if (l == QLatin1String("true") || l == QLatin1String("1") || l == QLatin1String("yes"))
            return true;
        if (l == QLatin1String("false") || l == QLatin1String("0") || l == QLatin1String("no"))
            return false;
        notValid(text, "boolean value");
    }
    case QMetaType::QDate: {
        const QDateTime d = parseDateTime(t);
        if (!d.isValid())
            notValid(text, "date");
        return d.date();
    }
    case QMetaType::QTime: {
        QTime time = parseTime(t);
        if (!time.isValid())
            time = parseDateTime(t).time();
        if (!time.isValid())
            notValid(text, "time");
        return time;
    }
    case QMetaType::QDateTime: {
        const QDateTime d = parseDateTime(t);
        if (!d.isValid())
            notValid(text, "date and time");
        return d;
    }
    case QMetaType::QByteArray:
        return text.toUtf8();
    default:
        return text;
    }
}

void importRecord(DataSet &dataSet, const QVector<int> &fields, const QStringList &texts)
{
    dataSet.insert();
    try {
        for (qsizetype k = 0; k < fields.size(); ++k) {
            const int index = fields[k];
            const QString text = texts.value(k);
            dataSet.setCurrentValue(
                index, text.isEmpty() ? QVariant()
                                      : fieldValueFromText(dataSet.fieldDefs().at(index), text));
        }
        dataSet.post();
    } catch (...) {
        try {
            if (dataSet.state() == DataSet::State::Insert)
                dataSet.cancel();
        } catch (...) {
            // the first error is the one to report
        }
        throw;
    }
}

} // namespace lv
