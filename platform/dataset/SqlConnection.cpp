/*
 * Gives each SqlConnection its own registered Qt SQL connection under a unique name, added on
 * construction and removed on destruction. open() runs the beforeConnect hook, then opens, turning
 * failure into DataSetError.
 */
#include "SqlConnection.h"

#include <QAtomicInt>
#include <QSqlError>

#include "Resolver.h"

namespace lv {

namespace {
// Shared by all instances; the atomic fetch-and-add gives each connection a distinct number.
QAtomicInt nextConnection;
}

SqlConnection::SqlConnection(const QString &driver, QObject *parent)
    : QObject(parent),
      m_name(QStringLiteral("lv-connection-%1").arg(nextConnection.fetchAndAddRelaxed(1)))
{
    QSqlDatabase::addDatabase(driver, m_name);
}

SqlConnection::~SqlConnection()
{
    {
        // Scoped so this handle is gone before removeDatabase(), which expects no copies of the
        // connection to remain.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase SqlConnection::database() const
{
    // false asks Qt not to open the connection on lookup.
    return QSqlDatabase::database(m_name, false);
}

void SqlConnection::open()
{
    if (connected())
        return;
    // The hook runs only when not yet connected.
    if (beforeConnect)
        beforeConnect(*this);
    QSqlDatabase db = database();
    if (!db.isValid())
        throw DataSetError(QStringLiteral("The database driver is not available"));
    if (!db.open())
        throw DataSetError(db.lastError().text());
}

void SqlConnection::close()
{
    QSqlDatabase db = database();
    if (db.isOpen())
        db.close();
}

bool SqlConnection::connected() const
{
    return database().isOpen();
}

} // namespace lv
