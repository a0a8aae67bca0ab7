// Writes data set changes back to one table with bound values. A change must
// touch exactly one row: anything else is rolled back and refused, so an edit
// of one of two identical rows never changes both.
#pragma once

#include <QSqlDatabase>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QSqlQuery;

#include "Resolver.h"

namespace lv {

// The table the rows of a result were read from, named as the server
// described the result, and for each result column the column of that table
// it shows (an alias names the column it was given for, not itself).
struct SourceTable {
    QString catalog; // MariaDB database, SQLite database ("main", "aux"), ODBC catalog
    QString schema;  // PostgreSQL or ODBC schema
    QString name;
    // One entry per result column; an empty entry is a column that is not
    // one of the table's (never written). An empty list: every result column
    // is the table's column of the same name.
    QStringList columns;
    bool isEmpty() const { return name.isEmpty(); }
};

// What the resolver learns of a table from the server's catalog.
struct TableFacts {
    QStringList primaryKey; // in key order; empty when the table has none
    // Columns the server fills when an insert leaves them out: numbered keys
    // and computed columns.
    QStringList generated;
    // Those of them the server numbers (auto-increment, identity, serial).
    QStringList numbered;
    // Four-byte floating-point columns: each holds the float nearest to a
    // value, which the double read from its text ("1.1") is not.
    QStringList singlePrecision;
};

// A write transaction that rolls back unless commit() is reached. On SQLite
// it takes the write lock at once (BEGIN IMMEDIATE), so a second process
// waits for it (busy timeout) instead of failing half-way. On a driver
// without transactions it does nothing and active() is false. Inside a
// transaction the user holds open (PostgreSQL, MariaDB, SQLite) it is a
// savepoint of it: commit() releases the savepoint and leaves the user's
// transaction open, a rollback undoes only what came after the savepoint.
class SqlTransaction {
public:
    // Throws DataSetError when the transaction cannot begin.
    explicit SqlTransaction(const QSqlDatabase &db);
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction &) = delete;
    SqlTransaction &operator=(const SqlTransaction &) = delete;
    void commit();
    bool active() const { return m_active; }
    bool insideUserTransaction() const { return m_savepoint; }

private:
    QSqlDatabase m_db;
    bool m_active = false;
    bool m_savepoint = false;
};

// INSERTs prepared once and run for every row of a run of inserts (an
// import posts row after row), as a server's own client runs a prepared
// statement. A few shapes are kept (a row with an empty cell leaves its
// column out). Their owner frees them before the connection closes, on the
// thread that uses the connection.
class KeptStatements {
public:
    KeptStatements();
    ~KeptStatements();
    KeptStatements(const KeptStatements &) = delete;
    KeptStatements &operator=(const KeptStatements &) = delete;
    // The statement for `sql` on `db`: the kept one, else `sql` prepared
    // now and kept. Throws DataSetError when the server refuses it.
    QSqlQuery &prepared(const QSqlDatabase &db, const QString &sql);
    // Frees the statement for `sql` (one that failed: the session it was
    // prepared in may be gone), or every one (before the connection closes).
    void release(const QString &sql) noexcept;
    void release() noexcept;

private:
    std::vector<std::pair<QString, std::unique_ptr<QSqlQuery>>> m_statements;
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
    SqlResolver(const QString &connectionName, SourceTable table, const QStringList &keyFields = {},
                Transaction transaction = Transaction::Own);
    // On the connection `db` itself, which must outlive the resolver: Qt
    // finds a connection by its name only on the thread that opened it, and
    // this resolver may write from another while that thread waits.
    SqlResolver(const QSqlDatabase &db, SourceTable table, const QStringList &keyFields = {},
                Transaction transaction = Transaction::Own);

    // Reads the table's primary key and its generated columns from the
    // catalog of the connection's server.
    static TableFacts readTableFacts(const QSqlDatabase &db, const SourceTable &table);

    void insertRow(const QVector<FieldDef> &fields, QVector<QVariant> &values) override;
    void updateRow(const QVector<FieldDef> &fields, const QVector<QVariant> &oldValues,
                   const QVector<QVariant> &newValues) override;
    void deleteRow(const QVector<FieldDef> &fields, const QVector<QVariant> &oldValues) override;
    // Only by key fields that were named (a primary key): a row found by all
    // its values would not find one whose defaults the server filled in.
    bool refreshRow(const QVector<FieldDef> &fields, QVector<QVariant> &values) override;
    bool isGenerated(const QVector<FieldDef> &fields, int column) const override;
    bool lastChangeAwaitsCommit() const override { return m_awaitsCommit; }
    const QStringList &keyFields() const { return m_keyFields; }
    // What the caller has read of the table already (else it is read from
    // the catalog at the first need).
    void setTableFacts(const TableFacts &facts) { m_facts = facts; }
    // The table as it is written in SQL: every part quoted, qualified by its
    // catalog and schema where the result named them.
    QString qualifiedTable() const;
    // Inserts keep their prepared statement in `kept` from one row to the
    // next (else each is prepared anew); the caller frees it in time.
    void keepInsertsIn(std::shared_ptr<KeptStatements> kept) { m_kept = std::move(kept); }

private:
    QSqlDatabase database() const;
    QString quoted(const QString &identifier) const;
    // Where `bound`, a value of `field`, goes in a statement: a mark, or on
    // Firebird a mark read as text in the column's own type.
    QString valueMark(const FieldDef &field, const QVariant &bound) const;
    // The table column result column `i` shows; empty when it shows none.
    QString sourceColumn(const QVector<FieldDef> &fields, int i) const;
    // The table's facts, read from the catalog at the first need.
    const TableFacts &tableFacts() const;
    QString whereClause(const QVector<FieldDef> &fields, const QVector<QVariant> &oldValues,
                        QVariantList &bindings) const;
    // Refuses a change of a row that its floating-point values do not find
    // while the other values that find it do: such a value as read does not
    // compare equal to what the server holds, so the row cannot be found
    // exactly (and no one else need have changed it).
    void requireExactRow(const QVector<FieldDef> &fields, const QVector<QVariant> &oldValues,
                         const QString &what) const;
    // The values the server gave the columns `numbered` of the row `q`
    // inserted: from its RETURNING clause, or the client's last insert id.
    QVariantList givenValues(QSqlQuery &q, const QStringList &numbered, bool returning) const;
    // Runs `head` + `where`, which must affect exactly one row.
    void execOne(const QString &head, const QVariantList &headBindings, const QString &where,
                 const QVariantList &whereBindings, const QString &what);

    QString m_connection;
    const QSqlDatabase *m_db = nullptr; // else found by m_connection
    SourceTable m_table;
    QStringList m_keyFields;
    Transaction m_transaction;
    mutable std::optional<TableFacts> m_facts;
    std::shared_ptr<KeptStatements> m_kept;
    bool m_awaitsCommit = false;
};

} // namespace lv
