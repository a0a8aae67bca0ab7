/*
 * Reads the first command-line argument by splitting it at commas and choosing by field count and
 * first word. Two or six fields starting with REPOSITORY name the repository, six other fields
 * describe one connection, and anything else is Invalid. An empty argument stays None.
 */
#include "StartupArgument.h"

#include "VelTools.h"

#include <QStringList>
#include <array>
#include <utility>

namespace lv {

QString StartupUsageMessage()
{
    return QStringLiteral("Please use the following format:\nCONNECTIONTYPE,SERVER,DATABASE,USER,"
                          "PWD,PORT");
}

TDataSourceType StartupConnectionType(const QString &word)
{
    // Words are compared whole after upcasing, so "sqlserverce" finds SQLSERVERCE and not
    // SQLSERVER.
    static const std::array<std::pair<const char16_t *, TDataSourceType>, 11> types{{
        {u"ODBC", dsODBC},
        {u"ORACLE", dsOracle},
        {u"SQLSERVER", dsSqlServer},
        {u"MYSQL", dsMySql},
        {u"POSTGRESQL", dsPostgreSQL},
        {u"INTERBASE", dsInterbase},
        {u"OLEDB", dsOleDb},
        {u"SQLITE", dsSqLite},
        {u"ACCESS", dsAccess},
        {u"DBF", dsDbf},
        {u"SQLSERVERCE", dsSqlServerCE},
    }};
    const QString upper = word.toUpper();
    for (const auto &[name, type] : types)
        if (upper == QStringView(name))
            return type;
    return dsNone;
}

StartupArgument ParseStartupArgument(const QString &argument)
{
    StartupArgument result;
    if (argument.isEmpty())
        return result;
    // Every piece between two commas is a field, empty pieces included.
    const StringArray fields = SplitToStringArray(argument, QStringLiteral(","));
    // Invalid is set ahead of the checks, so every early return below reports the usage case.
    result.kind = StartupArgument::Kind::Invalid;
    if (fields.size() != 2 && fields.size() != 6)
        return result;
    // REPOSITORY comes first: it never opens the program on one connection.
    // Only the two-field form moves the repository; with six fields it
    // stays beside the program.
    if (fields[0].toUpper() == u"REPOSITORY") {
        // Example: "REPOSITORY," has an empty folder and stays Invalid, while six fields starting
        // with REPOSITORY give Repository with no folder.
        if (fields.size() == 6 || !fields[1].isEmpty()) {
            result.kind = StartupArgument::Kind::Repository;
            if (fields.size() == 2)
                result.repositoryFolder = fields[1];
        }
        return result;
    }
    if (fields.size() == 2)
        return result;

    bool ok = false;
    // Spaces around the port are allowed, so " 3306" gives 3306; an empty or non-numeric port
    // leaves the argument Invalid.
    const int port = fields[5].trimmed().toInt(&ok, 10);
    if (!ok)
        return result;
    TReaderConnection &c = result.connection;
    // An unknown type word gives dsNone, but the argument still counts as SingleConnection.
    c.ConnectionType = StartupConnectionType(fields[0]);
    c.Server = fields[1];
    c.DataBase = fields[2];
    c.UserName = fields[3];
    c.Password = fields[4];
    c.Port = port;
    result.kind = StartupArgument::Kind::SingleConnection;
    return result;
}

} // namespace lv
