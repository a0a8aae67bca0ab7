// Writes data set changes back to one table with bound values. A change must
// touch exactly one row: anything else is rolled back and refused, so an edit
// of one of two identical rows never changes both.
#pragma once

#include <QSqlDatabase>
#include <QStringList>

#include "Resolver.h"

namespace lv {

// A write transaction that rolls back unless commit() is reached. On SQLite
// it takes the write lock at once (BEGIN IMMEDIATE), so a second process
// waits for it (busy timeout) instead of failing half-way. On a driver
// without transactions it does nothing and active() is false.
class SqlTransaction {
public:
    // Throws DataSetError when the transaction cannot begin.
    explicit SqlTransaction(const QSqlDatabase &db);
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction &) = delete;
    SqlTransaction &operator=(const SqlTransaction &) = delete;
    void commit();
    bool active() const { return m_active; }

private:
    QSqlDatabase m_db;
    bool m_active = false;
};

class SqlResolver : public Resolver {
public:
    // Whether the resolver opens its own transaction for each change or runs
    // inside one the caller holds (and rolls back on a thrown error).
    enum class Transaction { Own, Caller };

    // `keyFields` find the row being changed; when empty, every field that is
    // not a large object does.
    SqlResolver(const QString &connectionName, const QString &table,
                const QStringList &keyFields = {}, Transaction transaction = Transaction::Own);

    void insertRow(const QVector<FieldDef> &fields, QVector<QVariant> &values) override;
    void updateRow(const QVector<FieldDef> &fields, const QVector<QVariant> &oldValues,
                   const QVector<QVariant> &newValues) override;
    void deleteRow(const QVector<FieldDef> &fields, const QVector<QVariant> &oldValues) override;
    // Only by key fields that were named (a primary key): a row found by all
    // its values would not find one whose defaults the server filled in.
    bool refreshRow(const QVector<FieldDef> &fields, QVector<QVariant> &values) override;
    const QStringList &keyFields() const { return m_keyFields; }

private:
    QSqlDatabase database() const;
    QString quoted(const QString &identifier) const;
    QString whereClause(const QVector<FieldDef> &fields, const QVector<QVariant> &oldValues,
                        QVariantList &bindings) const;
    // Runs `head` + `where`, which must affect exactly one row.
    void execOne(const QString &head, const QVariantList &headBindings, const QString &where,
                 const QVariantList &whereBindings, const QString &what);

    QString m_connection;
    QString m_table;
    QStringList m_keyFields;
    Transaction m_transaction;
};

} // namespace lv
