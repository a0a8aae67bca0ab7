// A RowSource over one forward-only QSqlQuery: the read path of the drivers
// that have no native one here, and of the program's own SQLite files.
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include "RowSource.h"

namespace lv {

// The field type a data set keeps for a driver's value type: the integer
// kinds fold into Int and LongLong, floating kinds into Double, anything
// without a type of its own into QString.
QMetaType::Type fieldTypeOf(int metaTypeId);

class SqlRowSource : public RowSource {
public:
    // Runs `sql` with the values bound in order to its "?" placeholders.
    // Throws DataSetError with the driver's text when it fails.
    SqlRowSource(const QSqlDatabase &db, const QString &sql, const QVariantList &bindings = {});
    // Reads a query that has run (forward only).
    explicit SqlRowSource(QSqlQuery &&executed);
    ~SqlRowSource() override;

    const QVector<FieldDef> &fields() const override { return m_fields; }
    int fetch(int maxRows, QVector<QVariant> &values) override;
    bool atEnd() const override { return m_atEnd; }
    // The one table every column comes from; empty when there is none.
    const QString &tableName() const { return m_table; }

protected:
    // The statement read from, for a driver's own description of it.
    const QSqlQuery &query() const { return m_query; }
    // Called before each read: throws when the rows can no longer be read.
    virtual void checkReadable() const {}
    // Throws the error for a read that failed.
    [[noreturn]] virtual void failRead(const QSqlError &error) const;

private:
    void describe();

    QSqlQuery m_query;
    QVector<FieldDef> m_fields;
    QString m_table;
    bool m_atEnd = false;
};

} // namespace lv
