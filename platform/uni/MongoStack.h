// MongoDB through libmongoc. A query is a database command as JSON text
// ({"find": "orders", "filter": {...}}); its documents become rows.
#pragma once

#include "ConnectionStack.h"
#include "UniSettings.h"

#include <memory>

namespace lv {

std::unique_ptr<ConnectionStack> makeMongoStack(const UniSettings &settings);

// What libmongoc is given: host, port, database, login and the user's extra
// options ("a=1&b=2" or "a=1;b=2"), each applied as an option of its own so
// that none can change the address or the login. Throws DbError on an option
// that libmongoc does not know or a value of the wrong kind.
struct MongoAddress {
    QString host;
    int port = 0;
    QString database;
    QString username;
    QString password;
    QString optionsJson; // the options as libmongoc holds them (names in lower case)
};
MongoAddress mongoAddress(const UniSettings &settings);

} // namespace lv
