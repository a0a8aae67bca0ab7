// OLE DB connection strings: parsing, and the ODBC route each provider takes
// on this platform.
#pragma once

#include <QString>
#include <QVector>
#include <optional>

namespace lv {

// "Key=Value;Key=\"Va;lue\"" as an ordered list. Keys keep their spelling and
// compare case-blind; a value in double or single quotes may hold ';', with a
// doubled quote standing for one quote.
class OleDbString {
public:
    struct Item {
        QString key;
        QString value;
    };
    // Throws DbError on an unterminated quote or an item without "=".
    static OleDbString parse(const QString &text);
    std::optional<QString> value(const QString &key) const;
    QString valueOr(const QString &key, const QString &fallback = {}) const;
    const QVector<Item> &items() const { return m_items; }

private:
    QVector<Item> m_items;
};

enum class OleDbRoute { Odbc, SqlServer, Access };

struct OdbcRoute {
    OleDbRoute route = OleDbRoute::Odbc;
    QString provider;         // as given
    QString connectionString; // what the ODBC driver manager gets; may hold a password
    bool readOnly = false;    // MDBTools reads Access files only
};

// The ODBC connection string an OLE DB string becomes: MSDASQL strings by
// their Extended Properties or DSN, the SQL Server providers through FreeTDS,
// Jet and ACE through MDBTools. Throws DbError naming the provider when it has
// no route here.
OdbcRoute oleDbToOdbc(const QString &oleDb);

// Braces an ODBC connection string value when it holds ; { } = or blanks.
QString odbcBraced(const QString &value);

} // namespace lv
