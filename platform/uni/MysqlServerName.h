// The MariaDB client's check of a TLS server's name, for every connect of the
// process (Qt's MySQL driver and the MariaDB ODBC driver alike).
#pragma once

namespace lv {

// True when the connects of this process pass through our own entry point,
// which makes the client check that the server's certificate names the host
// it dialled. A build that does not export it leaves the check to each
// caller's options, and TLS connections must then be refused.
bool mysqlServerNameChecked();

} // namespace lv
