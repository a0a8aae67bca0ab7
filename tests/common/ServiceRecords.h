// Connection records for the running test services (scripts/services.sh):
// server, port, login and certificate authority as the services published
// them. Empty values when a service is not running; tests check that with
// LV_REQUIRE_SERVICE first.
#pragma once

#include "VelTypes.h"

namespace lv::test {

// An empty database name means the service's own test database.
TReaderConnection postgresRecord(const QString &database = {});
TReaderConnection mariadbRecord(const QString &database = {});
TReaderConnection firebirdRecord();

} // namespace lv::test
