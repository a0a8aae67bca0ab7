#include "VelTools.h"

#include "os/Registry.h"

namespace {

const QString kDriverPartKey = QStringLiteral("Library/SqlServerDriverPart");
const QString kProviderPartKey = QStringLiteral("Library/OleDbProviderPart");

bool needsQuoting(const QString &value, QStringView specials)
{
    for (QChar c : value)
        if (c.isSpace() || specials.contains(c))
            return true;
    return false;
}

// A user counts when the name or the password holds more than blanks; the
// values themselves are written untrimmed.
bool hasUser(const TReaderConnection &c)
{
    return !c.UserName.trimmed().isEmpty() || !c.Password.trimmed().isEmpty();
}

// The text between the quotes of an Extended Properties item.
QString extendedProperties(const QString &odbc)
{
    QString inner = odbc;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"") + inner + QLatin1Char('"');
}

} // namespace

namespace lv {

QString odbcValue(const QString &value)
{
    if (!needsQuoting(value, u";{}\"'="))
        return value;
    QString inner = value;
    inner.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return QLatin1Char('{') + inner + QLatin1Char('}');
}

QString oleDbValue(const QString &value)
{
    if (!needsQuoting(value, u";{}\"'="))
        return value;
    QString inner = value;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

} // namespace lv

QString SqlServerDriverPart()
{
    return lv::os::registry()->value(kDriverPartKey).toString();
}

QString OleDbProviderPart()
{
    return lv::os::registry()->value(kProviderPartKey).toString();
}

void SetSqlServerDriverPart(const QString &Value)
{
    lv::os::registry()->setValue(kDriverPartKey, Value);
}

void SetOleDbProviderPart(const QString &Value)
{
    lv::os::registry()->setValue(kProviderPartKey, Value);
}

QString ConnectionToOdbcString(const TReaderConnection &Connection)
{
    using lv::odbcValue;
    QString sourceFile = ExpandCommonDocumentsDir(Connection.SourceFile);
    sourceFile.remove(QLatin1Char('"'));
    const QString directory = ExpandCommonDocumentsDir(Connection.Directory);
    const TReaderConnection &c = Connection;

    switch (c.ConnectionType) {
    case dsAccess:
        if (c.AccessVersion == Access2007)
            return QStringLiteral("DRIVER={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=") +
                   odbcValue(sourceFile) + QLatin1Char(';');
        return QStringLiteral("DRIVER={Microsoft Access Driver (*.MDB)};DBQ=") +
               odbcValue(sourceFile) + QLatin1Char(';');
    case dsDbf:
        return QStringLiteral("Driver={Microsoft Visual FoxPro Driver};SourceType=DBF;"
                              "Exclusive=No;Collate=Machine;NULL=NO;DELETED=NO;"
                              "BACKGROUNDFETCH=NO;SourceDB=") +
               odbcValue(directory) + QLatin1Char(';');
    case dsSqlServer: {
        const QString head = SqlServerDriverPart() + QStringLiteral(";Server=") +
                             odbcValue(c.Server) + QStringLiteral(";Database=") +
                             odbcValue(c.DataBase);
        if (hasUser(c))
            return head + QStringLiteral(";Uid=") + odbcValue(c.UserName) +
                   QStringLiteral(";Pwd=") + odbcValue(c.Password);
        return head + QStringLiteral(";Trusted_Connection=Yes");
    }
    default:
        return {};
    }
}

QString ConnectionToOleDbString(const TReaderConnection &Connection)
{
    using lv::oleDbValue;
    const TReaderConnection &c = Connection;
    QString result;
    switch (c.ConnectionType) {
    case dsOracle:
        result = QStringLiteral("Provider=OraOLEDB.Oracle.1;Password=") + oleDbValue(c.Password) +
                 QStringLiteral(";User ID=") + oleDbValue(c.UserName) +
                 QStringLiteral(";Data Source=") + oleDbValue(c.Server) +
                 QStringLiteral(";Persist Security Info=True");
        break;
    case dsSqlServer: {
        const QString tail = QStringLiteral("Password=") + oleDbValue(c.Password) +
                             QStringLiteral(";User ID=") + oleDbValue(c.UserName) +
                             QStringLiteral(";Initial Catalog=") + oleDbValue(c.DataBase) +
                             QStringLiteral(";Data Source=") + oleDbValue(c.Server);
        result = OleDbProviderPart() + QStringLiteral(";Persist Security Info=True;") +
                 (hasUser(c) ? QString() : QStringLiteral("Integrated Security=SSPI;")) + tail;
        break;
    }
    case dsODBC:
        if (c.Server.toUpper().contains(QLatin1StringView("DRIVER="))) {
            // A whole ODBC connection string typed by the user travels as it is.
            result = extendedProperties(c.Server);
        } else {
            result = QStringLiteral("Provider=MSDASQL.1;Password=") + oleDbValue(c.Password) +
                     QStringLiteral(";User ID=") + oleDbValue(c.UserName) +
                     QStringLiteral(";Data Source=") + oleDbValue(c.Server);
            if (hasUser(c))
                result += QStringLiteral(";Persist Security Info=True");
        }
        break;
    case dsOleDb:
        result = c.Server;
        break;
    default:
        result = extendedProperties(ConnectionToOdbcString(c));
        break;
    }
    return ExpandCommonDocumentsDir(result);
}
