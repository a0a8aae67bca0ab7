// What a connection record connects to, in words for the status line while
// the connect waits: "host:port" for servers, the file for file databases,
// the data source's name for ODBC. Never a password or a whole connection
// string.
#pragma once

#include "VelTypes.h"

#include <QString>

// "127.0.0.1:5432", "/data/shop.fdb", "data source Sales"; empty when the
// record names nothing to show.
QString ConnectionTargetText(const TReaderConnection &C);

// "Connecting to 127.0.0.1:5432…" ("Connecting…" when the target is not known).
QString ConnectingStatusText(const TReaderConnection &C);
