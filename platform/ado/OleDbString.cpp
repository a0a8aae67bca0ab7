/*
 * Parses OLE DB connection strings into an ordered list of key/value items, and builds from them
 * the ODBC connection string for one of three routes chosen by the Provider key. parse walks the
 * text item by item, accepting quoted values with doubled quotes. value and valueOr look keys up
 * case-blind. oleDbToOdbc picks a route, copies the relevant keys, and passes every inserted value
 * through odbcBraced so that it cannot end the item or add a key. Malformed strings, missing
 * servers, data sources or files, and unknown providers all throw DbError.
 */
#include "OleDbString.h"

#include "uni/DbError.h"

namespace lv {

namespace {

// The text is only trimmed and upper-cased and the version is left in, so callers match with
// startsWith: " sqloledb.1" becomes "SQLOLEDB.1", which starts with "SQLOLEDB".
QString providerBase(const QString &provider)
{
    // "SQLOLEDB.1", "Microsoft.Jet.OLEDB.4.0": compare without the version.
    return provider.trimmed().toUpper();
}

DbError invalid(const QString &why)
{
    return DbError(QStringLiteral("The connection string is not valid"), why);
}

} // namespace

OleDbString OleDbString::parse(const QString &text)
{
    OleDbString out;
    const int n = text.size();
    int i = 0;
    while (i < n) {
        // Blanks and stray ';' are skipped, so ";;" or a trailing ';' yields no empty items.
        while (i < n && (text.at(i).isSpace() || text.at(i) == QLatin1Char(';')))
            ++i;
        if (i >= n)
            break;
        const int eq = text.indexOf(QLatin1Char('='), i);
        const int semi = text.indexOf(QLatin1Char(';'), i);
        // When '=' is missing or comes after the next ';', the item has no value. For "Foo;Bar=1"
        // the error names "Foo".
        if (eq < 0 || (semi >= 0 && semi < eq))
            throw invalid(QStringLiteral("\"%1\" has no value")
                              .arg(text.mid(i, (semi < 0 ? n : semi) - i).trimmed()));
        Item item;
        // The key is trimmed but keeps its case; lookups compare case-blind.
        item.key = text.mid(i, eq - i).trimmed();
        i = eq + 1;
        // Only spaces are skipped here. A tab before a quote makes the value unquoted, and the
        // quotes then stay part of the value.
        while (i < n && text.at(i) == QLatin1Char(' '))
            ++i;
        // For Password="a""b;c" the doubled quote yields one quote, and the ';' inside the quotes
        // is kept, giving a"b;c.
        if (i < n && (text.at(i) == QLatin1Char('"') || text.at(i) == QLatin1Char('\''))) {
            const QChar q = text.at(i++);
            bool closed = false;
            while (i < n) {
                if (text.at(i) == q) {
                    if (i + 1 < n && text.at(i + 1) == q) {
                        item.value += q;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                item.value += text.at(i++);
            }
            if (!closed)
                throw invalid(
                    QStringLiteral("the value of \"%1\" has no closing quote").arg(item.key));
            // After the closing quote, only whitespace may come before the next ';'.
            while (i < n && text.at(i) != QLatin1Char(';')) {
                if (!text.at(i).isSpace())
                    throw invalid(
                        QStringLiteral("unexpected text after the value of \"%1\"").arg(item.key));
                ++i;
            }
        } else {
            // An unquoted value runs to the first ';' after the key, so it may hold '=' but never
            // ';'.
            const int end = semi < 0 ? n : semi;
            item.value = text.mid(i, end - i).trimmed();
            i = end;
        }
        // Repeated keys are all kept in order; value() chooses among them.
        out.m_items.append(item);
    }
    return out;
}

// A missing key gives nullopt while a key with an empty value gives an empty string; valueOr
// merges the two cases.
std::optional<QString> OleDbString::value(const QString &key) const
{
    // The last of repeated keys wins, as OLE DB providers read them.
    for (auto it = m_items.crbegin(); it != m_items.crend(); ++it)
        if (it->key.compare(key, Qt::CaseInsensitive) == 0)
            return it->value;
    return std::nullopt;
}

QString OleDbString::valueOr(const QString &key, const QString &fallback) const
{
    return value(key).value_or(fallback);
}

QString odbcBraced(const QString &value)
{
    // Any ';', '{', '}', '=' or whitespace forces braces. An empty or plain value such as "abc" is
    // returned unchanged.
    bool needs = false;
    for (QChar c : value)
        needs = needs || c == QLatin1Char(';') || c == QLatin1Char('{') || c == QLatin1Char('}') ||
                c == QLatin1Char('=') || c.isSpace();
    if (!needs)
        return value;
    QString v = value;
    // Inside braces a '}' is doubled, so "p;w}d" becomes "{p;w}}d}".
    v.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + v + QLatin1Char('}');
}

OdbcRoute oleDbToOdbc(const QString &oleDb)
{
    const OleDbString s = OleDbString::parse(oleDb);
    OdbcRoute r;
    // A string without a Provider key takes the generic ODBC route.
    r.provider = s.valueOr(QStringLiteral("Provider"), QStringLiteral("MSDASQL"));
    const QString p = providerBase(r.provider);
    // User ID is used when present, otherwise UID; Password and PWD follow the same rule.
    const QString user = s.valueOr(QStringLiteral("User ID"), s.valueOr(QStringLiteral("UID")));
    const QString password =
        s.valueOr(QStringLiteral("Password"), s.valueOr(QStringLiteral("PWD")));
    // UID and PWD are appended only when non-empty, each braced and ended with ';'.
    auto login = [&](QString &text) {
        if (!user.isEmpty())
            text += QStringLiteral("UID=") + odbcBraced(user) + QLatin1Char(';');
        if (!password.isEmpty())
            text += QStringLiteral("PWD=") + odbcBraced(password) + QLatin1Char(';');
    };

    if (p.startsWith(QLatin1String("MSDASQL"))) {
        r.route = OleDbRoute::Odbc;
        // Extended Properties hold a whole ODBC string: it is passed on as
        // it stands, since running it is the point of the connection.
        QString text = s.valueOr(QStringLiteral("Extended Properties"));
        // Without Extended Properties, a Data Source or DSN key becomes "DSN=...;". Lacking both,
        // the call throws.
        if (text.isEmpty()) {
            const QString dsn =
                s.valueOr(QStringLiteral("Data Source"), s.valueOr(QStringLiteral("DSN")));
            if (dsn.isEmpty())
                throw DbError(QStringLiteral("Cannot connect through ODBC"),
                              QStringLiteral("the connection string names no data source"));
            text = QStringLiteral("DSN=") + odbcBraced(dsn) + QLatin1Char(';');
        } else if (!text.endsWith(QLatin1Char(';'))) {
            text += QLatin1Char(';');
        }
        const QString catalog = s.valueOr(QStringLiteral("Initial Catalog"));
        if (!catalog.isEmpty())
            text += QStringLiteral("DATABASE=") + odbcBraced(catalog) + QLatin1Char(';');
        login(text);
        r.connectionString = text;
        return r;
    }

    if (p.startsWith(QLatin1String("SQLOLEDB")) || p.startsWith(QLatin1String("SQLNCLI")) ||
        p.startsWith(QLatin1String("MSOLEDBSQL"))) {
        r.route = OleDbRoute::SqlServer;
        const QString integrated = s.valueOr(QStringLiteral("Integrated Security"));
        // Any Integrated Security value other than empty, "false" or "no" (case-blind), such as
        // "SSPI" or "true", throws, because this route needs a login.
        if (!integrated.isEmpty() &&
            integrated.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0 &&
            integrated.compare(QLatin1String("no"), Qt::CaseInsensitive) != 0)
            throw DbError(
                QStringLiteral("Cannot connect to SQL Server"),
                QStringLiteral("Windows authentication is not available on this platform; "
                               "give a SQL Server login"));
        QString server =
            s.valueOr(QStringLiteral("Data Source"), s.valueOr(QStringLiteral("Server")));
        QString port;
        // "host,1433" splits at the first comma into server "host" and port "1433".
        const int comma = server.indexOf(QLatin1Char(','));
        if (comma >= 0) {
            port = server.mid(comma + 1).trimmed();
            server = server.left(comma).trimmed();
        }
        if (server.isEmpty())
            throw DbError(QStringLiteral("Cannot connect to SQL Server"),
                          QStringLiteral("the connection string names no server"));
        QString text =
            QStringLiteral("DRIVER={FreeTDS};SERVER=") + odbcBraced(server) + QLatin1Char(';');
        if (!port.isEmpty())
            text += QStringLiteral("PORT=") + odbcBraced(port) + QLatin1Char(';');
        const QString catalog =
            s.valueOr(QStringLiteral("Initial Catalog"), s.valueOr(QStringLiteral("Database")));
        if (!catalog.isEmpty())
            text += QStringLiteral("DATABASE=") + odbcBraced(catalog) + QLatin1Char(';');
        login(text);
        // ClientCharset=UTF-8 is always added at the end of this route's string.
        text += QStringLiteral("ClientCharset=UTF-8;");
        r.connectionString = text;
        return r;
    }

    if (p.startsWith(QLatin1String("MICROSOFT.JET.OLEDB")) ||
        p.startsWith(QLatin1String("MICROSOFT.ACE.OLEDB"))) {
        r.route = OleDbRoute::Access;
        // This route is marked read-only, and AdoConnection then refuses execute on it.
        r.readOnly = true;
        const QString file = s.valueOr(QStringLiteral("Data Source"));
        if (file.isEmpty())
            throw DbError(QStringLiteral("Cannot open the Access database"),
                          QStringLiteral("the connection string names no file"));
        r.connectionString =
            QStringLiteral("DRIVER={MDBTools};DBQ=") + odbcBraced(file) + QLatin1Char(';');
        return r;
    }

    // The error quotes the provider as given, before it was trimmed and upper-cased.
    throw DbError(QStringLiteral("The OLE DB provider \"%1\" is not available on this platform")
                      .arg(r.provider));
}

} // namespace lv
