/*
 * Keeps one SqlStack that is built only when needed from the OLE DB connection string. open turns
 * the string into an ODBC route with oleDbToOdbc, opens a new stack, and only then installs it
 * along with the route's read-only flag. execute, openQuery and metaObjects each call open first,
 * so callers never connect by hand. setConnectionString closes any open stack, so a new string
 * takes effect on the next open. The beforeConnect, afterConnect and afterDisconnect signals
 * bracket these steps.
 */
#include "AdoConnection.h"

#include "uni/DbError.h"
#include "uni/SqlStack.h"

namespace lv {

AdoConnection::AdoConnection(QObject *parent) : QObject(parent) {}

AdoConnection::~AdoConnection()
{
    // The stack is closed directly rather than through close(), so destruction emits no
    // afterDisconnect.
    if (m_stack)
        m_stack->close();
}

void AdoConnection::setConnectionString(const QString &text)
{
    // Closing first means a stack built from the old string is never kept under the new one.
    close();
    m_connectionString = text;
}

bool AdoConnection::connected() const
{
    return m_stack && m_stack->isOpen();
}

void AdoConnection::open()
{
    // An already open stack is reused, so the repeated open() calls from execute and openQuery
    // cost nothing.
    if (connected())
        return;
    emit beforeConnect();
    // This may throw DbError after beforeConnect was emitted; afterConnect then never follows.
    const OdbcRoute route = oleDbToOdbc(m_connectionString);
    SqlStackConfig c;
    c.driver = QStringLiteral("QODBC");
    switch (route.route) {
    case OleDbRoute::Odbc:
        c.kind = QStringLiteral("the ODBC data source");
        break;
    case OleDbRoute::SqlServer:
        c.kind = QStringLiteral("SQL Server");
        c.dialect = SqlDialect::SqlServer;
        break;
    case OleDbRoute::Access:
        c.kind = QStringLiteral("the Access database");
        // MDBTools is read-only; say so up front instead of failing per statement.
        c.connectOptions = QStringLiteral("SQL_ATTR_ACCESS_MODE=SQL_MODE_READ_ONLY");
        break;
    }
    c.databaseName = route.connectionString;
    // The stack is stored only after its open succeeds, so a throwing open leaves m_stack and
    // m_readOnly unchanged.
    auto stack = std::make_unique<SqlStack>(std::move(c));
    stack->open();
    m_readOnly = route.readOnly;
    m_stack = std::move(stack);
    emit afterConnect();
}

void AdoConnection::close()
{
    // Without a stack there is nothing to close, and no afterDisconnect is emitted.
    if (!m_stack)
        return;
    m_stack->close();
    m_stack.reset();
    emit afterDisconnect();
}

qint64 AdoConnection::execute(const QString &sql)
{
    open();
    // This check has to follow open(), because open sets m_readOnly from the route; openQuery has
    // no such check, so reads still run.
    if (m_readOnly)
        throw DbError(QStringLiteral("The statement was not run"),
                      QStringLiteral("Access databases are read only on this platform"));
    return m_stack->execute(sql);
}

std::unique_ptr<RowSource> AdoConnection::openQuery(const QString &sql)
{
    open();
    return m_stack->openQuery(sql);
}

SqlDialect AdoConnection::dialect() const
{
    // This never opens a connection: while closed it reports Unknown.
    return connected() ? m_stack->dialect() : SqlDialect::Unknown;
}

QVector<MetaObject> AdoConnection::metaObjects(MetaKind kind, const QString &schema,
                                               const QString &name)
{
    open();
    return m_stack->objects(kind, schema, name);
}

} // namespace lv
