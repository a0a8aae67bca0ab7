// The MariaDB client checks a TLS server's certificate chain, but the name in
// it only when asked before it connects. Qt's MySQL driver cannot ask, and the
// MariaDB ODBC driver asks only when its connection string says so. Both call
// the client's connect through the dynamic linker, and the executables export
// the definition below (see the platform's CMakeLists.txt), which is found
// before the client's own: every connect of the process comes here first, asks
// for the name check and goes on to the client.
#include "MysqlServerName.h"

#include "os/libs/Mariadb.h"

#include <dlfcn.h>

namespace {

using ConnectFunction = MYSQL *STDCALL(MYSQL *, const char *, const char *, const char *,
                                       const char *, unsigned int, const char *, unsigned long);

ConnectFunction *clientConnect()
{
    // The client's own definition, not ours: looked up in the library itself.
    static ConnectFunction *const real = reinterpret_cast<ConnectFunction *>(
        lv::libs::mariadb::library().symbol("mysql_real_connect"));
    return real;
}

} // namespace

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" __attribute__((visibility("default"))) MYSQL *STDCALL mysql_real_connect(
    MYSQL *mysql, const char *host, const char *user, const char *passwd, const char *db,
    unsigned int port, const char *unixSocket, unsigned long clientFlag)
{
    // Called from C code: nothing may be thrown back into it.
    try {
        // Only where the caller asked for TLS: the setting alone makes the
        // client start TLS.
        const my_bool on = 1;
        if (mysql && mysql->options.use_ssl &&
            lv::libs::mariadb::mysql_options(mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on) != 0)
            return nullptr;
        return clientConnect()(mysql, host, user, passwd, db, port, unixSocket, clientFlag);
    } catch (...) {
        return nullptr;
    }
}

namespace lv {

bool mysqlServerNameChecked()
{
    return dlsym(RTLD_DEFAULT, "mysql_real_connect") ==
           reinterpret_cast<void *>(&::mysql_real_connect);
}

} // namespace lv
