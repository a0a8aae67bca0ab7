/*
 * Writes the current user's name and the local time into a data set's creation or change columns,
 * through one helper that takes the two column names.
 */
#include "RepositoryStamps.h"

#include <QDateTime>

#include "VelTools.h"
#include "dataset/DataSet.h"
#include "os/OsNames.h"

namespace {

// Tries WindowsUserName, then the system user name, then "Unknown", so the column is never given
// an empty name.
QString stampUserName()
{
    QString name = WindowsUserName;
    if (name.isEmpty())
        name = lv::os::userName();
    if (name.isEmpty())
        name = QStringLiteral("Unknown");
    // The columns hold 32 characters.
    return name.left(32);
}

void stamp(lv::DataSet &dataSet, const char *whenField, const char *byField)
{
    dataSet.fieldByName(QLatin1String(byField)).setValue(stampUserName());
    dataSet.fieldByName(QLatin1String(whenField)).setValue(QDateTime::currentDateTime());
}

} // namespace

void StampCreated(lv::DataSet &DataSet)
{
    stamp(DataSet, "CREATED", "CREATED_BY");
}

void StampChanged(lv::DataSet &DataSet)
{
    stamp(DataSet, "CHANGED", "CHANGED_BY");
}
