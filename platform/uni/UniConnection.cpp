/*
 * Manages the life of one connection stack. setConnected builds a fresh stack from the current
 * settings on each connect, opens it, and only then keeps it; closing drops it. Every statement,
 * query and listing goes through stack(), which connects first, so callers need not open the
 * connection themselves. Signals mark each connect and disconnect.
 */
#include "UniConnection.h"

#include "DbError.h"

namespace lv {

UniConnection::UniConnection(QObject *parent) : QObject(parent) {}

UniConnection::~UniConnection()
{
    // The stack is closed directly here, so no afterDisconnect is emitted while the object is
    // being destroyed.
    if (m_stack)
        m_stack->close();
}

void UniConnection::setRoute(const QString &host, int port)
{
    m_settings.routeHost = host;
    m_settings.routePort = port;
}

bool UniConnection::connected() const
{
    return m_stack && m_stack->isOpen();
}

void UniConnection::setConnected(bool on)
{
    // Asking for the state already in place does nothing, so no signal is sent twice for one
    // change.
    if (on == connected())
        return;
    if (!on) {
        m_stack->close();
        m_stack.reset();
        emit afterDisconnect();
        return;
    }
    emit beforeConnect();
    // The stack is built afresh on every connect, so it always follows the
    // settings as they are now.
    auto stack = makeUniStack(m_settings, m_enableBCD || m_enableFMTBCD);
    // open() runs before the stack is kept, so a throwing open leaves m_stack as it was and
    // afterConnect is not emitted.
    stack->open();
    m_stack = std::move(stack);
    emit afterConnect();
}

ConnectionStack &UniConnection::stack()
{
    // Connects first if needed, so after this m_stack is set and open, or a DbError has been
    // thrown.
    setConnected(true);
    return *m_stack;
}

qint64 UniConnection::execSQL(const QString &sql)
{
    return stack().execute(sql);
}

std::unique_ptr<RowSource> UniConnection::openQuery(const QString &sql)
{
    return stack().openQuery(sql);
}

std::unique_ptr<RowSource> UniConnection::openPrepared(const QString &sql,
                                                       const QVariantList &binds)
{
    return stack().openPrepared(sql, binds);
}

SqlDialect UniConnection::sqlDialect() const
{
    // Any stack that is not a SqlStack, and any closed one, gives Unknown.
    const auto *sql = dynamic_cast<const SqlStack *>(m_stack.get());
    return sql && sql->isOpen() ? sql->dialect() : SqlDialect::Unknown;
}

QStringList UniConnection::getDatabaseNames()
{
    return stack().databases();
}

QVector<MetaObject> UniConnection::metaObjects(MetaKind kind, const QString &schema,
                                               const QString &name)
{
    return stack().objects(kind, schema, name);
}

StackFeatures UniConnection::features() const
{
    return m_stack ? m_stack->features() : StackFeatures{};
}

} // namespace lv
