#include "SqlResolver.h"

#include "sql/Identifiers.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <optional>

namespace lv {

namespace {

bool isSqlite(const QSqlDatabase &db)
{
    return db.driverName().startsWith(QLatin1String("QSQLITE"));
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a.typeId() == b.typeId() && a == b;
}

} // namespace

// --- SqlTransaction

SqlTransaction::SqlTransaction(const QSqlDatabase &db) : m_db(db)
{
    if (isSqlite(m_db)) {
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
            throw DataSetError(q.lastError().text());
    } else if (!m_db.driver()->hasFeature(QSqlDriver::Transactions)) {
        return;
    } else if (!m_db.transaction()) {
        const QString reason = m_db.lastError().text();
        throw DataSetError(reason.trimmed().isEmpty()
                               ? QStringLiteral("The database could not begin a transaction")
                               : reason);
    }
    m_active = true;
}

SqlTransaction::~SqlTransaction()
{
    if (m_active && !m_db.rollback())
        qWarning("rollback failed: %s", qPrintable(m_db.lastError().text()));
}

void SqlTransaction::commit()
{
    if (!m_db.commit())
        throw DataSetError(m_db.lastError().text());
    m_active = false;
}

// --- SqlResolver

SqlResolver::SqlResolver(const QString &connectionName, const QString &table,
                         const QStringList &keyFields, Transaction transaction)
    : m_connection(connectionName), m_table(table), m_keyFields(keyFields),
      m_transaction(transaction)
{}

QSqlDatabase SqlResolver::database() const
{
    return QSqlDatabase::database(m_connection, false);
}

QString SqlResolver::quoted(const QString &identifier) const
{
    // Always quoted: the name is the server's own spelling, which a bare
    // name would lose to case folding.
    return sql::quoteName(identifier, sql::stackForDriver(database().driverName()));
}

QString SqlResolver::whereClause(const QVector<FieldDef> &fields,
                                 const QVector<QVariant> &oldValues, QVariantList &bindings) const
{
    QStringList parts;
    for (int i = 0; i < fields.size(); ++i) {
        const FieldDef &f = fields[i];
        const bool key =
            m_keyFields.isEmpty() ? !f.isBlob : m_keyFields.contains(f.name, Qt::CaseInsensitive);
        if (!key)
            continue;
        if (oldValues[i].isNull()) {
            parts << quoted(f.name) + QLatin1String(" IS NULL");
        } else {
            parts << quoted(f.name) + QLatin1String(" = ?");
            bindings << oldValues[i];
        }
    }
    if (parts.isEmpty())
        throw DataSetError(QStringLiteral("No key fields to find the row in %1").arg(m_table));
    return QLatin1String(" WHERE ") + parts.join(QLatin1String(" AND "));
}

void SqlResolver::execOne(const QString &head, const QVariantList &headBindings,
                          const QString &where, const QVariantList &whereBindings,
                          const QString &what)
{
    QSqlDatabase db = database();
    std::optional<SqlTransaction> transaction;
    if (m_transaction == Transaction::Own)
        transaction.emplace(db);
    auto refuse = [&](qint64 affected) {
        if (affected == 0)
            throw DataSetError(
                QStringLiteral("The %1 was refused: the row was not found in %2 (it may have been "
                               "changed or deleted by someone else). Nothing was changed.")
                    .arg(what, m_table));
        throw DataSetError(QStringLiteral("The %1 was refused: it would affect %2 rows of %3, "
                                          "which cannot be told apart. Nothing was changed.")
                               .arg(what)
                               .arg(affected)
                               .arg(m_table));
    };
    auto run = [&](QSqlQuery &q, const QString &sql, const QVariantList &bindings) {
        if (!q.prepare(sql))
            throw DataSetError(q.lastError().text());
        for (const QVariant &value : bindings)
            q.addBindValue(value);
        if (!q.exec())
            throw DataSetError(q.lastError().text());
    };
    {
        // Count first: some tables (MySQL's MyISAM) and drivers cannot roll
        // back a statement that hit several rows. The count after the write
        // still guards against a change slipping in between.
        QSqlQuery count(db);
        run(count, QLatin1String("SELECT COUNT(*) FROM ") + quoted(m_table) + where, whereBindings);
        const qint64 rows = count.next() ? count.value(0).toLongLong() : 0;
        count.finish();
        if (rows != 1)
            refuse(rows);
    }
    QSqlQuery q(db);
    run(q, head + where, headBindings + whereBindings);
    const int affected = q.numRowsAffected();
    q.finish();
    if (affected != 1)
        refuse(affected);
    if (transaction)
        transaction->commit();
}

void SqlResolver::insertRow(const QVector<FieldDef> &fields, QVector<QVariant> &values)
{
    // Only values that were set go in, so the table's defaults fill the rest.
    QStringList names;
    QStringList marks;
    QVariantList bindings;
    for (int i = 0; i < fields.size(); ++i) {
        if (values[i].isNull())
            continue;
        names << quoted(fields[i].name);
        marks << QStringLiteral("?");
        bindings << values[i];
    }
    QString sql = QLatin1String("INSERT INTO ") + quoted(m_table);
    if (names.isEmpty())
        sql += QLatin1String(" DEFAULT VALUES");
    else
        sql += QLatin1String(" (") + names.join(QLatin1String(", ")) + QLatin1String(") VALUES (") +
               marks.join(QLatin1String(", ")) + QLatin1Char(')');

    QSqlDatabase db = database();
    std::optional<SqlTransaction> transaction;
    if (m_transaction == Transaction::Own)
        transaction.emplace(db);
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw DataSetError(q.lastError().text());
    for (const QVariant &value : bindings)
        q.addBindValue(value);
    if (!q.exec())
        throw DataSetError(q.lastError().text());
    const QVariant id = q.lastInsertId();
    q.finish();
    if (transaction)
        transaction->commit();
    // One empty auto-numbered field takes the id the server handed out.
    int autoField = -1;
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].readOnly && values[i].isNull())
            autoField = autoField == -1 ? i : -2;
    }
    // A one-column primary key left empty is what the server numbered
    // (drivers do not always mark such a column as generated).
    if (autoField == -1 && m_keyFields.size() == 1) {
        for (int i = 0; i < fields.size(); ++i)
            if (fields[i].name.compare(m_keyFields[0], Qt::CaseInsensitive) == 0 &&
                values[i].isNull())
                autoField = i;
    }
    if (autoField < 0 || !id.isValid())
        return;
    // A key the driver does not mark as generated may not be numbered at all
    // (SQLite hands out a row id even when the key column stays null): it
    // takes the id only when the table holds that key.
    if (!fields[autoField].readOnly) {
        QSqlQuery check(db);
        check.setForwardOnly(true);
        if (!check.prepare(QLatin1String("SELECT COUNT(*) FROM ") + quoted(m_table) +
                           QLatin1String(" WHERE ") + quoted(fields[autoField].name) +
                           QLatin1String(" = ?")))
            return;
        check.addBindValue(id);
        if (!check.exec() || !check.next() || check.value(0).toLongLong() != 1)
            return;
    }
    values[autoField] = id;
}

void SqlResolver::updateRow(const QVector<FieldDef> &fields, const QVector<QVariant> &oldValues,
                            const QVector<QVariant> &newValues)
{
    QStringList sets;
    QVariantList bindings;
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].readOnly || sameValue(oldValues[i], newValues[i]))
            continue;
        sets << quoted(fields[i].name) + QLatin1String(" = ?");
        bindings << (newValues[i].isNull() ? QVariant(QMetaType(fields[i].type)) : newValues[i]);
    }
    if (sets.isEmpty())
        return;
    const QString head = QLatin1String("UPDATE ") + quoted(m_table) + QLatin1String(" SET ") +
                         sets.join(QLatin1String(", "));
    QVariantList whereBindings;
    const QString where = whereClause(fields, oldValues, whereBindings);
    execOne(head, bindings, where, whereBindings, QStringLiteral("update"));
}

void SqlResolver::deleteRow(const QVector<FieldDef> &fields, const QVector<QVariant> &oldValues)
{
    QVariantList bindings;
    const QString where = whereClause(fields, oldValues, bindings);
    execOne(QLatin1String("DELETE FROM ") + quoted(m_table), {}, where, bindings,
            QStringLiteral("delete"));
}

bool SqlResolver::refreshRow(const QVector<FieldDef> &fields, QVector<QVariant> &values)
{
    if (m_keyFields.isEmpty())
        return false;
    QStringList names;
    for (const FieldDef &f : fields)
        names << quoted(f.name);
    for (const QString &key : m_keyFields) {
        const auto it = std::find_if(fields.begin(), fields.end(), [&](const FieldDef &f) {
            return f.name.compare(key, Qt::CaseInsensitive) == 0;
        });
        if (it == fields.end() || values[int(it - fields.begin())].isNull())
            return false;
    }
    QVariantList bindings;
    const QString where = whereClause(fields, values, bindings);
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!q.prepare(QLatin1String("SELECT ") + names.join(QLatin1String(", ")) +
                   QLatin1String(" FROM ") + quoted(m_table) + where))
        throw DataSetError(q.lastError().text());
    for (const QVariant &value : bindings)
        q.addBindValue(value);
    if (!q.exec())
        throw DataSetError(q.lastError().text());
    if (!q.next())
        return false;
    QVector<QVariant> read(fields.size());
    for (int i = 0; i < fields.size(); ++i) {
        const QVariant v = q.value(i);
        read[i] = v.isNull() ? QVariant() : v;
    }
    // A key that matches more than one row cannot tell which one was written.
    if (q.next())
        return false;
    q.finish();
    values = read;
    return true;
}

} // namespace lv
