// Writes the changes of a data set back to where its rows came from. The
// owner of a data set supplies one; a data set without a resolver keeps its
// changes in memory only.
#pragma once

#include <QVariant>
#include <QVector>
#include <stdexcept>

#include "RowSource.h"

namespace lv {

// Thrown by data set operations and resolvers; the text is ready to show.
class DataSetError : public std::runtime_error {
public:
    explicit DataSetError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

class Resolver {
public:
    virtual ~Resolver() = default;
    // Each call either applies the whole change or throws (DataSetError or
    // std::runtime_error) with nothing changed.
    // `values` may be completed with what the server filled in.
    virtual void insertRow(const QVector<FieldDef> &fields, QVector<QVariant> &values) = 0;
    virtual void updateRow(const QVector<FieldDef> &fields, const QVector<QVariant> &oldValues,
                           const QVector<QVariant> &newValues) = 0;
    virtual void deleteRow(const QVector<FieldDef> &fields, const QVector<QVariant> &oldValues) = 0;
    // Reads a written row again into `values`; false (nothing changed) when
    // the row cannot be found again surely.
    virtual bool refreshRow(const QVector<FieldDef> &fields, QVector<QVariant> &values)
    {
        Q_UNUSED(fields);
        Q_UNUSED(values);
        return false;
    }
    // Whether the last change went into a transaction the user holds open:
    // it is on the server only once the user commits it.
    virtual bool lastChangeAwaitsCommit() const { return false; }
    // Whether result column `column` is numbered by the server when a new
    // row leaves it empty (an auto-increment or identity key): a copied row
    // leaves it empty.
    virtual bool isGenerated(const QVector<FieldDef> &fields, int column) const
    {
        Q_UNUSED(fields);
        Q_UNUSED(column);
        return false;
    }
};

} // namespace lv
