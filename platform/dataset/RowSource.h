// A forward-only source of rows: what an opened query hands to a data set.
// Connection stacks implement it; the data set reads it in blocks.
#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>

#include "RowStore.h"

namespace lv {

class Resolver;

struct FieldDef {
    QString name;
    QMetaType::Type type = QMetaType::QString; // Int, LongLong, Double, Bool, QString, QDate,
                                               // QTime, QDateTime, QByteArray
    int size = 0;                              // characters or bytes, 0 when unknown
    int precision = 0;
    int scale = 0;
    bool isBlob = false;   // large object: never part of a row's key
    bool required = false; // NOT NULL
    bool readOnly = false; // computed or auto-increment
    // Where the column's values come from, as the driver describes the
    // result (ODBC's base catalog, schema, table and column names); empty
    // when it does not say.
    QString baseCatalog{};
    QString baseSchema{};
    QString baseTable{};
    QString baseColumn{};
    // A time column that holds spans of more than a day (MariaDB's TIME):
    // the most hours, either sign, that it takes; 0 for any other column.
    int durationHours = 0;
    bool operator==(const FieldDef &) const = default;
};

class RowSource {
public:
    virtual ~RowSource() = default;
    virtual const QVector<FieldDef> &fields() const = 0;
    // Appends up to maxRows rows to `values`, fields().size() values per row
    // (a null is an invalid or null QVariant). Returns the number of rows
    // appended; 0 once the source is exhausted. Throws std::runtime_error
    // with the driver's text when reading fails.
    virtual int fetch(int maxRows, QVector<QVariant> &values) = 0;
    // Appends up to maxRows rows to `store` and returns how many; errors as
    // fetch(). Sources that read typed values from a client library write
    // them straight into the store; others go through fetch().
    virtual int fetchInto(int maxRows, RowStore &store)
    {
        QVector<QVariant> values;
        const int rows = fetch(maxRows, values);
        store.appendRows(values, rows);
        return rows;
    }
    virtual bool atEnd() const = 0;
    // Whether the connection the rows come from is in use just now by a call
    // another thread runs while this one waits for it: no rows are read
    // until that call has ended (os::afterWaits runs after it).
    virtual bool busy() const { return false; }
    // Something that writes changes of these rows back where they came from,
    // finding a row by `keyFields` (when empty: the table's primary key, else
    // every field that is not a large object). Null when the rows cannot be
    // traced to one table.
    virtual std::shared_ptr<Resolver> makeResolver(const QStringList &keyFields) const
    {
        Q_UNUSED(keyFields);
        return nullptr;
    }
};

} // namespace lv
