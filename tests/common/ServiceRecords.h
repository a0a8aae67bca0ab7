// Connection records for the running test services (scripts/services.sh):
// server, port, login and certificate authority as the services published
// them. Empty values when a service is not running; tests check that with
// LV_REQUIRE_SERVICE first.
#pragma once

#include "VelTypes.h"
#include "uni/SqlStack.h"

namespace lv {
class UniConnection;
}

namespace lv::test {

// An empty database name means the service's own test database.
TReaderConnection postgresRecord(const QString &database = {});
TReaderConnection mariadbRecord(const QString &database = {});
TReaderConnection firebirdRecord();

// A connection set straight to the service, over TLS with the service's
// certificate authority.
void configurePostgres(UniConnection &c);
void configureMariadb(UniConnection &c);

// A SQL stack's settings for the service: PostgreSQL and MariaDB over TLS
// with the service's certificate authority, Firebird by host and port in
// UTF-8.
SqlStackConfig postgresStackConfig();
SqlStackConfig mariadbStackConfig();
SqlStackConfig firebirdStackConfig();

} // namespace lv::test
