// Query, script runner and metadata reader on a universal connection.
#pragma once

#include "DbError.h"
#include "UniConnection.h"
#include "sql/SqlScanner.h"

#include <QStringList>
#include <functional>

namespace lv {

// A statement text run on a connection; its rows come out as a RowSource.
class UniQuery {
public:
    explicit UniQuery(UniConnection &connection) : m_connection(&connection) {}
    QString sql;
    std::unique_ptr<RowSource> open() { return m_connection->openQuery(sql); }
    qint64 execute() { return m_connection->execSQL(sql); }

private:
    UniConnection *m_connection;
};

// Rows held in memory (metadata listings).
class MemoryRowSource : public RowSource {
public:
    MemoryRowSource(QVector<FieldDef> fields, QVector<QVariant> values);
    const QVector<FieldDef> &fields() const override { return m_fields; }
    int fetch(int maxRows, QVector<QVariant> &values) override;
    bool atEnd() const override { return m_next >= rowCount(); }

private:
    int rowCount() const { return m_fields.isEmpty() ? 0 : m_values.size() / m_fields.size(); }
    QVector<FieldDef> m_fields;
    QVector<QVariant> m_values;
    int m_next = 0;
};

// Splits a script at its delimiter and runs it statement by statement, the
// text read by the rules of `dialect` (see sql::splitStatements).
class UniScript {
public:
    QString delimiter = QStringLiteral(";");
    QString sql;
    sql::Dialect dialect = sql::Dialect::Generic;

    // Called before each statement; setting `omit` keeps the script from
    // executing that statement itself.
    std::function<void(const QString &statement, bool &omit)> beforeExecute;
    // Called when a statement fails; return true to go on with the next one.
    // Without a handler the error is thrown.
    std::function<bool(const QString &statement, const DbError &error)> onError;

    QStringList statements() const;
    // Runs every statement; returns how many ran without error.
    int execute(UniConnection &connection);
    // Runs only the next statement of the text; false when none is left.
    bool executeNext(UniConnection &connection);
    void reset() { m_position = 0; }

private:
    bool runOne(UniConnection &connection, const QString &statement);
    int m_position = 0;
};

// Reads a metadata kind ("Tables", "Views", "Procedures", "Databases") with
// restrictions by column name ("TABLE_SCHEMA", "TABLE_NAME",
// "PROCEDURE_SCHEMA", "PROCEDURE_NAME").
class UniMetaData {
public:
    explicit UniMetaData(UniConnection &connection) : m_connection(&connection) {}
    QString metaDataKind = QStringLiteral("Tables");
    void setRestriction(const QString &name, const QString &value);
    void clearRestrictions() { m_restrictions.clear(); }
    // Columns: TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE;
    // PROCEDURE_CATALOG, PROCEDURE_SCHEMA, PROCEDURE_NAME, PROCEDURE_TYPE;
    // or DATABASE_NAME.
    std::unique_ptr<RowSource> open();

private:
    QString restriction(const QString &name) const;
    UniConnection *m_connection;
    QVector<QPair<QString, QString>> m_restrictions;
};

} // namespace lv
