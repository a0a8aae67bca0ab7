// A RowSource over one forward-only QSqlQuery.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>

#include "RowSource.h"

namespace lv {

class SqlRowSource : public RowSource {
public:
    // Runs `sql` with the values bound in order to its "?" placeholders.
    // Throws DataSetError with the driver's text when it fails.
    SqlRowSource(const QSqlDatabase &db, const QString &sql, const QVariantList &bindings = {});
    ~SqlRowSource() override;

    const QVector<FieldDef> &fields() const override { return m_fields; }
    int fetch(int maxRows, QVector<QVariant> &values) override;
    bool atEnd() const override { return m_atEnd; }

private:
    QSqlQuery m_query;
    QVector<FieldDef> m_fields;
    bool m_atEnd = false;
};

} // namespace lv
