// A first request to a database server before its client library connects,
// for clients that wait on a silent server without end.
#pragma once

#include <QString>
#include <memory>

namespace lv {

// Firebird: sends the wire protocol's connect request to the server that the
// database text names ("host:path", "host/port:path", "inet://host:port/path")
// and waits up to `seconds` for any answer, or for the server to close the
// connection. Throws DbError when the server cannot be reached or says
// nothing in that time. A local database (a plain path) is not probed, and a
// refused connection is left to the client library to report.
void probeFirebirdServer(const QString &databaseText, int seconds);

// Bounds the connect of a Firebird client library, which waits on a server
// that answers slowly (or stops answering after a first reply) without end:
// when the connect still runs after `milliseconds`, the connections the
// client opened to the server since the watch began are shut down, which
// ends its wait with an error. A local database is not watched.
class FirebirdConnectWatch {
public:
    FirebirdConnectWatch(const QString &databaseText, qint64 milliseconds);
    ~FirebirdConnectWatch();
    FirebirdConnectWatch(const FirebirdConnectWatch &) = delete;
    FirebirdConnectWatch &operator=(const FirebirdConnectWatch &) = delete;
    // Ends the watch; true when the time ran out and the connect was cut.
    bool stop();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The host and port of a Firebird database text; false for a local one.
bool firebirdServerAddress(const QString &databaseText, QString &host, int &port);

} // namespace lv
