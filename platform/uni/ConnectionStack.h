// One small interface for every connection stack (SQL drivers, MongoDB, the
// kinds this platform cannot reach). The universal connection and the ADO
// stand-in each own one stack and hand their calls to it.
#pragma once

#include "DbError.h"
#include "dataset/RowSource.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

namespace lv {

enum class MetaKind { Tables, Views, Procedures };

// One row of a metadata listing. `type` is "TABLE", "VIEW", "SYSTEM TABLE"
// for tables and views, "PROCEDURE" or "FUNCTION" for routines.
struct MetaObject {
    QString catalog;
    QString schema;
    QString name;
    QString type;
    bool operator==(const MetaObject &) const = default;
};

// Answers probed once after connecting.
struct StackFeatures {
    bool encrypted = false;  // the session runs over TLS (or the wire encryption of its kind)
    bool procedures = false; // the kind has stored procedures to list
    bool transactions = false;
};

class ConnectionStack {
public:
    virtual ~ConnectionStack() = default;
    // Throws DbError on failure; a failed open leaves the stack closed.
    virtual void open() = 0;
    virtual void close() noexcept = 0;
    virtual bool isOpen() const = 0;
    // Runs a statement that returns no rows; the number of rows it changed, -1 when unknown.
    virtual qint64 execute(const QString &sql) = 0;
    // Runs a statement and hands out its rows, forward only. The source fails
    // cleanly once its connection has closed.
    virtual std::unique_ptr<RowSource> openQuery(const QString &sql) = 0;
    // Runs a statement with `binds` bound in order to its "?" placeholders.
    // Kinds without bound values refuse any.
    virtual std::unique_ptr<RowSource> openPrepared(const QString &sql, const QVariantList &binds)
    {
        if (!binds.isEmpty())
            throw DbError(QStringLiteral("The query failed"),
                          QStringLiteral("this kind of connection takes no bound values"));
        return openQuery(sql);
    }
    virtual QStringList databases() = 0;
    // Schema and name restrict the listing when not empty (exact match).
    virtual QVector<MetaObject> objects(MetaKind kind, const QString &schema,
                                        const QString &name) = 0;
    virtual StackFeatures features() const = 0;
};

} // namespace lv
