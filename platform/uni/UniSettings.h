// What a universal connection keeps between uses: provider, address, login
// and the ordered provider-specific options.
#pragma once

#include "SpecificOptions.h"

#include <QString>

namespace lv {

struct UniSettings {
    QString providerName;
    QString server;
    int port = 0;
    QString database;
    QString username;
    QString password;
    SpecificOptions options;
    // Where the client really connects when a tunnel stands in between
    // (empty host: connect to server/port as they are).
    QString routeHost;
    int routePort = 0;

    QString effectiveHost() const { return routeHost.isEmpty() ? server : routeHost; }
    int effectivePort() const { return routeHost.isEmpty() ? port : routePort; }
};

} // namespace lv
