#include "MetadataProviders.h"

#include "ado/AdoConnection.h"
#include "dataset/DataSet.h"
#include "uni/DbError.h"
#include "uni/Unavailable.h"
#include "uni/UniConnection.h"

#include <QHash>
#include <QPair>
#include <QPointer>
#include <QRegularExpression>

namespace lv::qb {

namespace {

// Every row of a source, as QVariants, fields().size() per row.
QVector<QVariant> readAll(RowSource &rows)
{
    QVector<QVariant> values;
    // fetch is asked for up to 1024 rows per call, and the loop ends when it returns 0 or less;
    // the caller gets one flat vector, so two rows of a three-column query give six values.
    while (rows.fetch(1024, values) > 0) {
    }
    return values;
}

MetadataObjectKind kindOfType(const QString &type)
{
    // Upper-cased substring tests, VIEW first: "SYSTEM VIEW" gives View, "ALIAS" or any type
    // containing SYNONYM gives Synonym, and everything else, "BASE TABLE" and "SYSTEM TABLE"
    // included, gives Table.
    const QString t = type.toUpper();
    if (t.contains(QLatin1String("VIEW")))
        return MetadataObjectKind::View;
    if (t.contains(QLatin1String("SYNONYM")) || t == QLatin1String("ALIAS"))
        return MetadataObjectKind::Synonym;
    return MetadataObjectKind::Table;
}

bool isSystemSchema(SqlDialect dialect, const QString &schema)
{
    // Exact lower-case names, except the pg_toast prefix, which also takes schemas such as
    // pg_toast_temp_1. Firebird, SQLite and Unknown have no system schema here, so their system
    // flag comes from the object type alone.
    const QString s = schema.toLower();
    switch (dialect) {
    case SqlDialect::PostgreSQL:
        return s == QLatin1String("pg_catalog") || s == QLatin1String("information_schema") ||
               s.startsWith(QLatin1String("pg_toast"));
    case SqlDialect::MySQL:
        return s == QLatin1String("mysql") || s == QLatin1String("information_schema") ||
               s == QLatin1String("performance_schema") || s == QLatin1String("sys");
    case SqlDialect::SqlServer:
        return s == QLatin1String("sys") || s == QLatin1String("information_schema");
    default:
        return false;
    }
}

int toInt(const QVariant &v)
{
    // A null reads as 0; so does any text that toInt cannot parse.
    return v.isNull() ? 0 : v.toInt();
}

// "VARCHAR(20)", "DECIMAL(10, 2)": the numbers in brackets.
void sizeFromTypeName(MetadataField &f)
{
    static const QRegularExpression re(QStringLiteral("\\(\\s*(\\d+)\\s*(?:,\\s*(\\d+)\\s*)?\\)"));
    // Only the first bracket pair counts. "DECIMAL(10, 2)" gives size 10, precision 10 and scale
    // 2; "VARCHAR(20)" gives 20, 20 and 0, since the empty second capture reads as 0. A name
    // without brackets leaves all three untouched.
    const QRegularExpressionMatch m = re.match(f.typeName);
    if (!m.hasMatch())
        return;
    f.size = m.captured(1).toInt();
    f.precision = f.size;
    f.scale = m.captured(2).toInt();
}

QString firebirdType(int type, int subType, int precision)
{
    // Turns RDB$FIELD_TYPE and RDB$FIELD_SUB_TYPE into a type name: type 8 with sub-type 2 gives
    // "DECIMAL", with sub-type 0 "INTEGER"; a type not listed gives its number, as in "TYPE 99".
    switch (type) {
    case 7:
    case 8:
    case 16:
    case 26:
        if (subType == 1)
            return QStringLiteral("NUMERIC");
        if (subType == 2)
            return QStringLiteral("DECIMAL");
        return type == 7    ? QStringLiteral("SMALLINT")
               : type == 8  ? QStringLiteral("INTEGER")
               : type == 16 ? QStringLiteral("BIGINT")
                            : QStringLiteral("INT128");
    case 10:
        return QStringLiteral("FLOAT");
    case 27:
        return precision > 0 ? QStringLiteral("NUMERIC") : QStringLiteral("DOUBLE PRECISION");
    case 12:
        return QStringLiteral("DATE");
    case 13:
        return QStringLiteral("TIME");
    case 28:
        return QStringLiteral("TIME WITH TIME ZONE");
    case 35:
        return QStringLiteral("TIMESTAMP");
    case 29:
        return QStringLiteral("TIMESTAMP WITH TIME ZONE");
    case 14:
        return QStringLiteral("CHAR");
    case 37:
        return QStringLiteral("VARCHAR");
    case 40:
        return QStringLiteral("CSTRING");
    case 261:
        return subType == 1 ? QStringLiteral("BLOB SUB_TYPE TEXT") : QStringLiteral("BLOB");
    case 23:
        return QStringLiteral("BOOLEAN");
    case 24:
        return QStringLiteral("DECFLOAT(16)");
    case 25:
        return QStringLiteral("DECFLOAT(34)");
    default:
        return QStringLiteral("TYPE %1").arg(type);
    }
}

// The open functions of the catalog readers: a query with its names bound,
// and a query without any.
using OpenBound = std::function<std::unique_ptr<RowSource>(const QString &, const QVariantList &)>;
using OpenPlain = std::function<std::unique_ptr<RowSource>(const QString &)>;

// A field from the columns of an information_schema row from `at` on: name,
// data type, length, precision, scale, nullable ("NO" or not) and key flag.
MetadataField standardField(const QVector<QVariant> &v, qsizetype at)
{
    MetadataField f;
    f.name = v[at].toString();
    f.typeName = v[at + 1].toString();
    f.size = toInt(v[at + 2]);
    f.precision = toInt(v[at + 3]);
    f.scale = toInt(v[at + 4]);
    // Anything but "NO", in any case, counts as nullable, a null value included, since it reads as
    // empty text.
    f.nullable = v[at + 5].toString().compare(QLatin1String("NO"), Qt::CaseInsensitive) != 0;
    f.primaryKey = toInt(v[at + 6]) != 0;
    return f;
}

// A field from a Firebird catalog row from `at` on: name, type, sub-type,
// length, precision, scale, null flag and key flag.
MetadataField firebirdField(const QVector<QVariant> &v, qsizetype at)
{
    MetadataField f;
    f.name = v[at].toString();
    const int type = toInt(v[at + 1]);
    // Precision is read before the type name because firebirdType needs it to tell NUMERIC from
    // DOUBLE PRECISION for type 27.
    f.precision = toInt(v[at + 4]);
    f.typeName = firebirdType(type, toInt(v[at + 2]), f.precision);
    f.size = toInt(v[at + 3]);
    // The catalog's scale is negated: a stored -2 becomes scale 2.
    f.scale = -toInt(v[at + 5]);
    // The query's COALESCE turns a missing flag into 0, which reads as nullable; any other value
    // means not-null.
    f.nullable = toInt(v[at + 6]) == 0;
    f.primaryKey = toInt(v[at + 7]) != 0;
    return f;
}

// A field from a table_info row of SQLite from `at` on: name, type, not-null
// flag and key position.
MetadataField sqliteField(const QVector<QVariant> &v, qsizetype at)
{
    MetadataField f;
    f.name = v[at].toString();
    f.typeName = v[at + 1].toString();
    // SQLite's type is free text, so size, precision and scale come only from numbers in brackets;
    // "TEXT" leaves them 0.
    sizeFromTypeName(f);
    f.nullable = toInt(v[at + 2]) == 0;
    // pk is the column's position in the key (1, 2, ...) and 0 outside it; any non-zero value
    // marks a key column.
    f.primaryKey = toInt(v[at + 3]) != 0;
    return f;
}

// PostgreSQL's columns read from its own catalog, as its standard view
// information_schema.columns shows them (the view costs a second and more
// on a catalog of a few thousand tables): the same names, types, sizes,
// order and nullability, of the relations the user owns or has any
// privilege on, plus materialised views (which the view leaves out). The
// row: schema, table, then the columns of standardField. With
// `oneObject` the schema and name are bound.
QString postgresColumnsSql(bool oneObject)
{
    // a domain column is described by its base type and the domain's modifier
    const QString type = QStringLiteral("CASE WHEN t.typtype = 'd' THEN t.typbasetype "
                                        "ELSE a.atttypid END");
    const QString mod = QStringLiteral("CASE WHEN t.typtype = 'd' THEN t.typtypmod "
                                       "ELSE a.atttypmod END");
    // %1 and %2 stand for the type and modifier expressions at every use, and %3 for the oid of
    // pg_catalog, so only built-in types get a format_type name. Modifiers carry 4 extra:
    // varchar(20) stores 24, read as 20; numeric(10,2) stores 655366, so ((655366 - 4) >> 16) &
    // 65535 = 10 and (655366 - 4) & 65535 = 2. A modifier of -1, or a type not listed, gives NULL.
    const QString sql =
        QStringLiteral(
            "SELECT n.nspname, c.relname, a.attname, "
            "CASE WHEN COALESCE(bt.typelem, t.typelem) <> 0 AND COALESCE(bt.typlen, t.typlen) = -1 "
            "THEN 'ARRAY' WHEN COALESCE(bt.typnamespace, t.typnamespace) = %3 "
            "THEN pg_catalog.format_type(%1, NULL) ELSE 'USER-DEFINED' END, "
            // character_maximum_length: char and varchar, bit and varbit
            "CASE WHEN %2 = -1 THEN NULL WHEN %1 IN (1042, 1043) THEN %2 - 4 "
            "WHEN %1 IN (1560, 1562) THEN %2 END, "
            // numeric_precision: binary for integers and floats, decimal for numeric
            "CASE %1 WHEN 21 THEN 16 WHEN 23 THEN 32 WHEN 20 THEN 64 "
            "WHEN 1700 THEN CASE WHEN %2 = -1 THEN NULL ELSE ((%2 - 4) >> 16) & 65535 END "
            "WHEN 700 THEN 24 WHEN 701 THEN 53 END, "
            // numeric_scale
            "CASE WHEN %1 IN (21, 23, 20) THEN 0 WHEN %1 = 1700 THEN "
            "CASE WHEN %2 = -1 THEN NULL ELSE (%2 - 4) & 65535 END END, "
            "CASE WHEN a.attnotnull OR (t.typtype = 'd' AND t.typnotnull) THEN 'NO' ELSE 'YES' "
            "END, "
            "CASE WHEN a.attnum = ANY (i.indkey) THEN 1 ELSE 0 END "
            "FROM pg_catalog.pg_attribute a "
            "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
            "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
            "JOIN pg_catalog.pg_type t ON t.oid = a.atttypid "
            "LEFT JOIN pg_catalog.pg_type bt ON t.typtype = 'd' AND bt.oid = t.typbasetype "
            "LEFT JOIN pg_catalog.pg_index i ON i.indrelid = c.oid AND i.indisprimary "
            "WHERE c.relkind IN ('r', 'v', 'm', 'f', 'p') AND a.attnum > 0 AND NOT a.attisdropped "
            "AND NOT pg_catalog.pg_is_other_temp_schema(n.oid) "
            // the table's privilege is checked once; a column's only without it
            "AND (pg_catalog.pg_has_role(c.relowner, 'USAGE') "
            "OR pg_catalog.has_table_privilege(c.oid, 'SELECT, INSERT, UPDATE, REFERENCES') "
            "OR pg_catalog.has_column_privilege(c.oid, a.attnum, "
            "'SELECT, INSERT, UPDATE, REFERENCES'))")
            .arg(type, mod,
                 QStringLiteral("(SELECT oid FROM pg_catalog.pg_namespace "
                                "WHERE nspname = 'pg_catalog')"));
    // For one object the schema and then the name are bound, in that order, and columns come in
    // attnum order. For the whole catalog, ordering by attrelid keeps each relation's columns
    // together.
    return sql + (oneObject
                      ? QStringLiteral(" AND n.nspname = ? AND c.relname = ? ORDER BY a.attnum")
                      : QStringLiteral(" ORDER BY a.attrelid, a.attnum"));
}

QVector<MetadataField> postgresFields(const MetadataObject &object, const OpenBound &open)
{
    auto rows = open(postgresColumnsSql(true), {object.schema, object.name});
    const QVector<QVariant> v = readAll(*rows);
    QVector<MetadataField> out;
    // Nine values per row: schema and table, already fixed by the binds, then standardField's
    // seven from i + 2. A trailing partial row is never read.
    for (qsizetype i = 0; i + 8 < v.size(); i += 9)
        out.append(standardField(v, i + 2));
    return out;
}

// The fields of one object on the servers with information_schema.
QVector<MetadataField> standardFields(SqlDialect dialect, const MetadataObject &object,
                                      const OpenBound &open)
{
    // MySQL marks key columns itself; its key views open every table
    const QString mysqlSql = QStringLiteral(
        "SELECT column_name, data_type, character_maximum_length, numeric_precision, "
        "numeric_scale, is_nullable, CASE WHEN column_key = 'PRI' THEN 1 ELSE 0 END "
        "FROM information_schema.columns WHERE table_schema = ? AND table_name = ? "
        "ORDER BY ordinal_position");
    const QString standardSql = QStringLiteral(
        "SELECT c.column_name, c.data_type, c.character_maximum_length, "
        "c.numeric_precision, c.numeric_scale, c.is_nullable, "
        "CASE WHEN EXISTS (SELECT 1 FROM information_schema.table_constraints tc "
        "JOIN information_schema.key_column_usage k ON k.constraint_name = tc.constraint_name "
        "AND k.constraint_schema = tc.constraint_schema AND k.table_schema = tc.table_schema "
        "AND k.table_name = tc.table_name WHERE tc.constraint_type = 'PRIMARY KEY' "
        "AND tc.table_schema = c.table_schema AND tc.table_name = c.table_name "
        "AND k.column_name = c.column_name) THEN 1 ELSE 0 END "
        "FROM information_schema.columns c WHERE c.table_schema = ? AND c.table_name = ? "
        "ORDER BY c.ordinal_position");
    // Both queries bind the schema and then the name, and give seven values per row, the shape
    // standardField reads from 0.
    auto rows =
        open(dialect == SqlDialect::MySQL ? mysqlSql : standardSql, {object.schema, object.name});
    const QVector<QVariant> v = readAll(*rows);
    QVector<MetadataField> out;
    for (qsizetype i = 0; i + 6 < v.size(); i += 7)
        out.append(standardField(v, i));
    return out;
}

QVector<MetadataField> firebirdFields(const MetadataObject &object, const OpenBound &open)
{
    // CHAR columns of the catalog compare blank-padded, so the bound
    // name matches without trimming the column.
    const QString sql = QStringLiteral(
        "SELECT TRIM(TRAILING FROM rf.RDB$FIELD_NAME), f.RDB$FIELD_TYPE, "
        "f.RDB$FIELD_SUB_TYPE, f.RDB$CHARACTER_LENGTH, f.RDB$FIELD_PRECISION, "
        "f.RDB$FIELD_SCALE, COALESCE(rf.RDB$NULL_FLAG, f.RDB$NULL_FLAG, 0), "
        "(SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS rc JOIN RDB$INDEX_SEGMENTS s "
        "ON s.RDB$INDEX_NAME = rc.RDB$INDEX_NAME WHERE rc.RDB$RELATION_NAME = "
        "rf.RDB$RELATION_NAME AND rc.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
        "AND s.RDB$FIELD_NAME = rf.RDB$FIELD_NAME) "
        "FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = "
        "rf.RDB$FIELD_SOURCE WHERE rf.RDB$RELATION_NAME = ? ORDER BY rf.RDB$FIELD_POSITION");
    // Only the name is bound; the query has no schema or database, so the object's own are
    // ignored.
    auto rows = open(sql, {object.name});
    const QVector<QVariant> v = readAll(*rows);
    QVector<MetadataField> out;
    for (qsizetype i = 0; i + 7 < v.size(); i += 8)
        out.append(firebirdField(v, i));
    return out;
}

QVector<MetadataField> sqliteFields(const MetadataObject &object, const OpenBound &open)
{
    // table_info as a table-valued function, so the name is bound
    const bool schema = !object.schema.isEmpty();
    const QString sql = schema ? QStringLiteral("SELECT name, type, \"notnull\", pk FROM "
                                                "pragma_table_info(?, ?) ORDER BY cid")
                               : QStringLiteral("SELECT name, type, \"notnull\", pk FROM "
                                                "pragma_table_info(?) ORDER BY cid");
    QVariantList binds{object.name};
    if (schema)
        binds << object.schema;
    auto rows = open(sql, binds);
    const QVector<QVariant> v = readAll(*rows);
    QVector<MetadataField> out;
    for (qsizetype i = 0; i + 3 < v.size(); i += 4)
        out.append(sqliteField(v, i));
    return out;
}

// Catalog queries for the fields of one object; every name is bound.
QVector<MetadataField> readFields(SqlDialect dialect, const MetadataObject &object,
                                  const OpenBound &open)
{
    // Procedures get an empty field list in every dialect, without a query.
    if (object.kind == MetadataObjectKind::Procedure)
        return {};
    switch (dialect) {
    case SqlDialect::PostgreSQL:
        return postgresFields(object, open);
    case SqlDialect::MySQL:
    case SqlDialect::SqlServer:
        return standardFields(dialect, object, open);
    case SqlDialect::Firebird:
        return firebirdFields(object, open);
    case SqlDialect::SQLite:
        return sqliteFields(object, open);
    case SqlDialect::Unknown:
        break;
    }
    // Reached only for Unknown, since every other dialect returns above. The universal provider's
    // LoadAllFields also ends here, for its first unread non-procedure object, when the dialect is
    // unknown.
    throw DbError(QStringLiteral("Reading the fields failed"),
                  QStringLiteral("this data source does not tell its fields"));
}

// The fields of every table and view of the catalog in one query, by
// schema and name (schema empty where the server has none). Empty when the
// dialect has no such query.
using FieldsByObject = QHash<QPair<QString, QString>, QVector<MetadataField>>;

FieldsByObject allStandardFields(SqlDialect dialect, const OpenPlain &open)
{
    const QString mysqlSql = QStringLiteral(
        "SELECT table_schema, table_name, column_name, data_type, character_maximum_length, "
        "numeric_precision, numeric_scale, is_nullable, "
        "CASE WHEN column_key = 'PRI' THEN 1 ELSE 0 END "
        "FROM information_schema.columns ORDER BY table_schema, table_name, ordinal_position");
    // the key columns joined once, not looked up per column
    const QString standardSql = QStringLiteral(
        "SELECT c.table_schema, c.table_name, c.column_name, c.data_type, "
        "c.character_maximum_length, c.numeric_precision, c.numeric_scale, c.is_nullable, "
        "CASE WHEN k.column_name IS NULL THEN 0 ELSE 1 END "
        "FROM information_schema.columns c LEFT JOIN (SELECT k.table_schema, k.table_name, "
        "k.column_name FROM information_schema.table_constraints tc "
        "JOIN information_schema.key_column_usage k ON k.constraint_name = tc.constraint_name "
        "AND k.constraint_schema = tc.constraint_schema AND k.table_schema = tc.table_schema "
        "AND k.table_name = tc.table_name WHERE tc.constraint_type = 'PRIMARY KEY') k "
        "ON k.table_schema = c.table_schema AND k.table_name = c.table_name "
        "AND k.column_name = c.column_name "
        "ORDER BY c.table_schema, c.table_name, c.ordinal_position");
    // SQL Server takes the generic query, and PostgreSQL its catalog query without bound names.
    // All three give nine values per row: schema, table, then standardField's seven.
    auto rows = open(dialect == SqlDialect::MySQL        ? mysqlSql
                     : dialect == SqlDialect::PostgreSQL ? postgresColumnsSql(false)
                                                         : standardSql);
    const QVector<QVariant> v = readAll(*rows);
    FieldsByObject out;
    // The key is (schema, table), e.g. ("public", "orders"); columns are appended in query order,
    // which the ORDER BY makes column order.
    for (qsizetype i = 0; i + 8 < v.size(); i += 9)
        out[{v[i].toString(), v[i + 1].toString()}].append(standardField(v, i + 2));
    return out;
}

FieldsByObject allFirebirdFields(const OpenPlain &open)
{
    const QString sql = QStringLiteral(
        "SELECT TRIM(TRAILING FROM rf.RDB$RELATION_NAME), "
        "TRIM(TRAILING FROM rf.RDB$FIELD_NAME), f.RDB$FIELD_TYPE, "
        "f.RDB$FIELD_SUB_TYPE, f.RDB$CHARACTER_LENGTH, f.RDB$FIELD_PRECISION, "
        "f.RDB$FIELD_SCALE, COALESCE(rf.RDB$NULL_FLAG, f.RDB$NULL_FLAG, 0), "
        "CASE WHEN pk.RDB$FIELD_NAME IS NULL THEN 0 ELSE 1 END "
        "FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = "
        "rf.RDB$FIELD_SOURCE LEFT JOIN (SELECT rc.RDB$RELATION_NAME, s.RDB$FIELD_NAME "
        "FROM RDB$RELATION_CONSTRAINTS rc JOIN RDB$INDEX_SEGMENTS s "
        "ON s.RDB$INDEX_NAME = rc.RDB$INDEX_NAME WHERE rc.RDB$CONSTRAINT_TYPE = "
        "'PRIMARY KEY') pk ON pk.RDB$RELATION_NAME = rf.RDB$RELATION_NAME "
        "AND pk.RDB$FIELD_NAME = rf.RDB$FIELD_NAME "
        "ORDER BY rf.RDB$RELATION_NAME, rf.RDB$FIELD_POSITION");
    auto rows = open(sql);
    const QVector<QVariant> v = readAll(*rows);
    FieldsByObject out;
    for (qsizetype i = 0; i + 8 < v.size(); i += 9)
        out[{QString(), v[i].toString()}].append(firebirdField(v, i + 1));
    return out;
}

FieldsByObject allSqliteFields(const OpenPlain &open)
{
    // the main database; attached ones are read one by one
    const QString sql =
        QStringLiteral("SELECT m.name, p.name, p.type, p.\"notnull\", p.pk FROM sqlite_master m "
                       "JOIN pragma_table_info(m.name) p WHERE m.type IN ('table', 'view') "
                       "ORDER BY m.name, p.cid");
    auto rows = open(sql);
    const QVector<QVariant> v = readAll(*rows);
    FieldsByObject out;
    for (qsizetype i = 0; i + 4 < v.size(); i += 5)
        out[{QString(), v[i].toString()}].append(sqliteField(v, i + 1));
    return out;
}

FieldsByObject readAllFields(SqlDialect dialect, const OpenPlain &open)
{
    switch (dialect) {
    case SqlDialect::PostgreSQL:
    case SqlDialect::MySQL:
    case SqlDialect::SqlServer:
        return allStandardFields(dialect, open);
    case SqlDialect::Firebird:
        return allFirebirdFields(open);
    case SqlDialect::SQLite:
        return allSqliteFields(open);
    case SqlDialect::Unknown:
        break;
    }
    // No whole-catalog query, so the caller reads each object on its own.
    return {};
}

ServerKind serverKindOf(SqlDialect d)
{
    switch (d) {
    case SqlDialect::PostgreSQL:
        return ServerKind::PostgreSQL;
    case SqlDialect::MySQL:
        return ServerKind::MySQL;
    case SqlDialect::Firebird:
        return ServerKind::Firebird;
    case SqlDialect::SQLite:
        return ServerKind::SQLite;
    case SqlDialect::SqlServer:
        return ServerKind::SqlServer;
    case SqlDialect::Unknown:
        break;
    }
    return ServerKind::Unknown;
}

} // namespace

std::unique_ptr<DataSet> TacBaseMetadataProvider::CreateDataSet(const QString &sql, QObject *parent)
{
    auto ds = std::make_unique<DataSet>(parent);
    // The opener can run after this provider is gone, so it holds a guarded pointer, checks it at
    // every call and throws rather than use it.
    QPointer<TacBaseMetadataProvider> self(this);
    DataSet *target = ds.get(); // the opener lives in the data set
    ds->setOpener([self, sql, target]() -> std::unique_ptr<RowSource> {
        if (!self)
            throw DbError(QStringLiteral("The query failed"),
                          QStringLiteral("its metadata connection is closed"));
        std::unique_ptr<RowSource> rows = self->openRows(sql);
        // rows of one table can be written back by its key
        if (rows)
            target->setResolver(rows->makeResolver({}));
        return rows;
    });
    return ds;
}

void TacBaseMetadataProvider::LoadAllFields(QVector<MetadataObject> &objects)
{
    // Used by providers without a catalog-wide read: one LoadFields per unread object. A throw
    // leaves the objects before it loaded and this one unread, so a later call resumes there.
    for (MetadataObject &o : objects) {
        if (o.fieldsLoaded)
            continue;
        o.fields = LoadFields(o);
        o.fieldsLoaded = true;
    }
}

// --- universal

TacUniDACMetadataProvider::TacUniDACMetadataProvider(QObject *parent)
    : TacBaseMetadataProvider(parent), m_connection(std::make_unique<UniConnection>())
{}

TacUniDACMetadataProvider::~TacUniDACMetadataProvider() = default;

bool TacUniDACMetadataProvider::Connected() const
{
    return m_connection->connected();
}

void TacUniDACMetadataProvider::Connect()
{
    m_connection->open();
}

void TacUniDACMetadataProvider::Disconnect()
{
    m_connection->close();
}

std::unique_ptr<RowSource> TacUniDACMetadataProvider::openRows(const QString &sql)
{
    return m_connection->openQuery(sql);
}

QVector<MetadataObject> TacUniDACMetadataProvider::LoadObjects()
{
    // An error from open or from a catalog read goes to the caller, and no list is returned.
    m_connection->open();
    const SqlDialect dialect = m_connection->sqlDialect();
    QVector<MetadataObject> out;
    // Tables and views come first, then procedures, each in the order the connection reports them.
    for (const MetaObject &m : m_connection->metaObjects(MetaKind::Tables)) {
        MetadataObject o;
        o.database = m.catalog;
        o.schema = m.schema;
        o.name = m.name;
        o.kind = kindOfType(m.type);
        // System when the reported type starts with SYSTEM (as in "SYSTEM TABLE") or the schema is
        // one of the dialect's system schemas.
        o.system = m.type.startsWith(QLatin1String("SYSTEM"), Qt::CaseInsensitive) ||
                   isSystemSchema(dialect, m.schema);
        out.append(o);
    }
    // Procedures are asked for only when the connection reports support for them; otherwise the
    // list holds tables and views alone.
    if (m_connection->features().procedures) {
        for (const MetaObject &m : m_connection->metaObjects(MetaKind::Procedures)) {
            MetadataObject o;
            o.database = m.catalog;
            o.schema = m.schema;
            o.name = m.name;
            o.kind = MetadataObjectKind::Procedure;
            o.system = isSystemSchema(dialect, m.schema);
            out.append(o);
        }
    }
    return out;
}

QVector<MetadataField> TacUniDACMetadataProvider::LoadFields(const MetadataObject &object)
{
    m_connection->open();
    return readFields(m_connection->sqlDialect(), object,
                      [this](const QString &sql, const QVariantList &binds) {
                          // Prepared with binds, so object names never enter the SQL text.
                          return m_connection->openPrepared(sql, binds);
                      });
}

void TacUniDACMetadataProvider::LoadAllFields(QVector<MetadataObject> &objects)
{
    m_connection->open();
    const SqlDialect dialect = m_connection->sqlDialect();
    bool wanted = false;
    // The whole-catalog query runs only if some unread object is not a procedure; otherwise `all`
    // stays empty and no query is sent.
    for (const MetadataObject &o : objects)
        wanted = wanted || (!o.fieldsLoaded && o.kind != MetadataObjectKind::Procedure);
    FieldsByObject all;
    if (wanted)
        all = readAllFields(dialect,
                            [this](const QString &sql) { return m_connection->openQuery(sql); });
    // SQLite names its main database "main" or not at all
    const bool schemaless = dialect == SqlDialect::Firebird || dialect == SqlDialect::SQLite;
    for (MetadataObject &o : objects) {
        if (o.fieldsLoaded)
            continue;
        if (o.kind == MetadataObjectKind::Procedure) {
            o.fields.clear();
            o.fieldsLoaded = true;
            continue;
        }
        QString schema = o.schema;
        // Maps the schema onto the hash's keys. Firebird always looks up with an empty schema.
        // SQLite's "main", or an empty schema, becomes empty; any other schema becomes a value no
        // key has, so the lookup misses and LoadFields reads the object by name and schema.
        if (schemaless) {
            if (dialect == SqlDialect::SQLite && !schema.isEmpty() &&
                schema.compare(QLatin1String("main"), Qt::CaseInsensitive) != 0)
                schema = QStringLiteral("\x1f"); // another database: not in the answer
            else
                schema.clear();
        }
        const auto found = all.constFind({schema, o.name});
        // A hit costs no query. An object the answer lacks falls back to LoadFields, whose error
        // goes to the caller with the objects before it already loaded.
        o.fields = found != all.cend() ? found.value() : LoadFields(o);
        o.fieldsLoaded = true;
    }
}

ServerKind TacUniDACMetadataProvider::serverKind() const
{
    const SqlDialect d = m_connection->sqlDialect();
    if (d != SqlDialect::Unknown)
        return serverKindOf(d);
    // Used only when the dialect is unknown: the provider name, trimmed and upper-cased, so "
    // InterBase " gives Firebird; an unrecognised name gives Unknown.
    const QString p = m_connection->providerName().trimmed().toUpper();
    if (p == QLatin1String("POSTGRESQL"))
        return ServerKind::PostgreSQL;
    if (p == QLatin1String("MYSQL"))
        return ServerKind::MySQL;
    if (p == QLatin1String("INTERBASE"))
        return ServerKind::Firebird;
    if (p == QLatin1String("SQLITE"))
        return ServerKind::SQLite;
    if (p == QLatin1String("SQL SERVER"))
        return ServerKind::SqlServer;
    return ServerKind::Unknown;
}

QString TacUniDACMetadataProvider::serverVersion() const
{
    QString sql;
    // Only MySQL and PostgreSQL are asked; every other dialect gets an empty version without a
    // query.
    switch (m_connection->sqlDialect()) {
    case SqlDialect::MySQL:
        sql = QStringLiteral("SELECT VERSION()");
        break;
    case SqlDialect::PostgreSQL:
        sql = QStringLiteral("SHOW server_version");
        break;
    default:
        return {};
    }
    try {
        auto rows = m_connection->openQuery(sql);
        const QVector<QVariant> v = readAll(*rows);
        // The first value of the first row; an empty answer gives empty text. Only DbError is
        // caught, and any other exception reaches the caller.
        return v.isEmpty() ? QString() : v.first().toString();
    } catch (const DbError &) {
        return {}; // a version is a hint; the builder works without one
    }
}

// --- ADO

TacADOMetadataProvider::TacADOMetadataProvider(QObject *parent)
    : TacBaseMetadataProvider(parent), m_connection(std::make_unique<AdoConnection>())
{}

TacADOMetadataProvider::~TacADOMetadataProvider() = default;

bool TacADOMetadataProvider::Connected() const
{
    return m_connection->connected();
}

void TacADOMetadataProvider::Connect()
{
    m_connection->open();
}

void TacADOMetadataProvider::Disconnect()
{
    m_connection->close();
}

std::unique_ptr<RowSource> TacADOMetadataProvider::openRows(const QString &sql)
{
    return m_connection->openQuery(sql);
}

QVector<MetadataObject> TacADOMetadataProvider::LoadObjects()
{
    m_connection->open();
    const SqlDialect dialect = m_connection->dialect();
    QVector<MetadataObject> out;
    {
        auto rows = m_connection->openSchema(AdoSchema::Tables);
        // The tables rowset is read four values per row: catalog, schema, name and type.
        const QVector<QVariant> v = readAll(*rows);
        for (qsizetype i = 0; i + 3 < v.size(); i += 4) {
            const QString type = v[i + 3].toString();
            MetadataObject o;
            o.database = v[i].toString();
            o.schema = v[i + 1].toString();
            o.name = v[i + 2].toString();
            o.kind = kindOfType(type);
            o.system = type.startsWith(QLatin1String("SYSTEM"), Qt::CaseInsensitive) ||
                       isSystemSchema(dialect, o.schema);
            out.append(o);
        }
    }
    // Procedures are read on their own, so a DbError here keeps the tables already collected; an
    // error while reading tables reaches the caller.
    try {
        auto rows = m_connection->openSchema(AdoSchema::Procedures);
        const QVector<QVariant> v = readAll(*rows);
        for (qsizetype i = 0; i + 3 < v.size(); i += 4) {
            MetadataObject o;
            o.database = v[i].toString();
            o.schema = v[i + 1].toString();
            o.name = v[i + 2].toString();
            // some drivers append ";1" (the procedure's number) to the name
            const qsizetype semi = o.name.lastIndexOf(QLatin1Char(';'));
            // "MyProc;1" becomes "MyProc"; "a;b" is kept because "b" reads as 0, and a name that
            // starts with ';' is kept because semi must be above 0.
            if (semi > 0 && o.name.mid(semi + 1).toInt() > 0)
                o.name.truncate(semi);
            o.kind = MetadataObjectKind::Procedure;
            o.system = isSystemSchema(dialect, o.schema);
            out.append(o);
        }
    } catch (const DbError &) {
        // drivers without procedures (SQLite, text files) refuse the call;
        // their object list simply has none
    }
    return out;
}

QVector<MetadataField> TacADOMetadataProvider::LoadFields(const MetadataObject &object)
{
    if (object.kind == MetadataObjectKind::Procedure)
        return {};
    // The columns rowset is restricted by catalog, schema and name and read nine values per row,
    // of which the first three, the restriction's own values, are skipped.
    auto rows = m_connection->openSchema(
        AdoSchema::Columns, AdoRestrictions{object.database, object.schema, object.name});
    const QVector<QVariant> v = readAll(*rows);
    QVector<MetadataField> out;
    for (qsizetype i = 0; i + 8 < v.size(); i += 9) {
        MetadataField f;
        f.name = v[i + 3].toString();
        f.typeName = v[i + 4].toString();
        f.size = toInt(v[i + 5]);
        f.precision = toInt(v[i + 6]);
        f.scale = toInt(v[i + 7]);
        // Only the exact text "NO" marks a column not-null.
        f.nullable = v[i + 8].toString() != QLatin1String("NO");
        out.append(f);
    }
    return out;
}

ServerKind TacADOMetadataProvider::serverKind() const
{
    // Decided by the dialect alone, so an unknown dialect gives ServerKind::Unknown.
    return serverKindOf(m_connection->dialect());
}

// --- stand-ins

QVector<MetadataObject> TacStandInMetadataProvider::LoadObjects()
{
    Connect();
    return {};
}

QVector<MetadataField> TacStandInMetadataProvider::LoadFields(const MetadataObject &)
{
    Connect();
    return {};
}

std::unique_ptr<RowSource> TacStandInMetadataProvider::openRows(const QString &)
{
    Connect();
    return {};
}

TacDOAMetadataProvider::TacDOAMetadataProvider(QObject *parent)
    : TacStandInMetadataProvider(parent), m_session(std::make_unique<OracleSession>())
{}

TacDOAMetadataProvider::~TacDOAMetadataProvider() = default;

void TacDOAMetadataProvider::Connect()
{
    m_session->logOn();
}

TacBDEMetadataProvider::TacBDEMetadataProvider(QObject *parent)
    : TacStandInMetadataProvider(parent), m_database(std::make_unique<BdeDatabase>())
{}

TacBDEMetadataProvider::~TacBDEMetadataProvider() = default;

void TacBDEMetadataProvider::Connect()
{
    m_database->open();
}

} // namespace lv::qb
