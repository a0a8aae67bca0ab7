// A first request to a database server before its client library connects,
// for clients that wait on a silent server without end.
#pragma once

#include <QString>

namespace lv {

// Firebird: sends the wire protocol's connect request to the server that the
// database text names ("host:path", "host/port:path", "inet://host:port/path")
// and waits up to `seconds` for any answer, or for the server to close the
// connection. Throws DbError when the server cannot be reached or says
// nothing in that time. A local database (a plain path) is not probed, and a
// refused connection is left to the client library to report.
void probeFirebirdServer(const QString &databaseText, int seconds);

// The host and port of a Firebird database text; false for a local one.
bool firebirdServerAddress(const QString &databaseText, QString &host, int &port);

} // namespace lv
