// The MongoDB C driver (and libbson beneath it), loaded when the first
// MongoDB connection is opened.
#pragma once

#include "os/SharedLibrary.h"

#include <mongoc/mongoc.h>

namespace lv::libs::mongo {

// libbson's functions are found through the driver, which loads it.
inline lv::os::SharedLibrary &library()
{
    // Built on the first call only, as a function-local static, and shared by every lazy entry
    // below; the second string says what the library is needed for.
    static lv::os::SharedLibrary lib(QStringLiteral("libmongoc-1.0.so.0"),
                                     QStringLiteral("MongoDB connections"));
    return lib;
}

// bson_t carries an alignment attribute that a template argument drops; the
// functions only ever take pointers to it, so that is harmless here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
LV_LAZY_FUNCTION(bson_append_int32);
LV_LAZY_FUNCTION(bson_append_iter);
LV_LAZY_FUNCTION(bson_as_relaxed_extended_json);
LV_LAZY_FUNCTION(bson_copy);
LV_LAZY_FUNCTION(bson_decimal128_to_string);
// bson_destroy releases a bson_t from bson_new, bson_copy, bson_new_from_json or bson_init;
// bson_free releases the text of bson_as_relaxed_extended_json, and bson_strfreev the name array
// of mongoc_client_get_database_names_with_opts.
LV_LAZY_FUNCTION(bson_destroy);
LV_LAZY_FUNCTION(bson_free);
LV_LAZY_FUNCTION(bson_init);
LV_LAZY_FUNCTION(bson_new);
LV_LAZY_FUNCTION(bson_iter_as_int64);
LV_LAZY_FUNCTION(bson_iter_binary);
LV_LAZY_FUNCTION(bson_iter_bool);
LV_LAZY_FUNCTION(bson_iter_date_time);
LV_LAZY_FUNCTION(bson_iter_decimal128);
LV_LAZY_FUNCTION(bson_iter_double);
// The iterator getters read the element the iterator stands on; bson_iter_next moves on and
// returns false after the last one.
LV_LAZY_FUNCTION(bson_iter_init);
LV_LAZY_FUNCTION(bson_iter_init_find);
LV_LAZY_FUNCTION(bson_iter_int32);
LV_LAZY_FUNCTION(bson_iter_int64);
LV_LAZY_FUNCTION(bson_iter_key);
LV_LAZY_FUNCTION(bson_iter_next);
LV_LAZY_FUNCTION(bson_iter_oid);
LV_LAZY_FUNCTION(bson_iter_type);
LV_LAZY_FUNCTION(bson_iter_utf8);
LV_LAZY_FUNCTION(bson_new_from_json);
LV_LAZY_FUNCTION(bson_oid_to_string);
LV_LAZY_FUNCTION(bson_strfreev);
// A client from mongoc_client_new_from_uri is released with mongoc_client_destroy; the databases,
// cursors and server descriptions it hands out each have their own destroy call below.
LV_LAZY_FUNCTION(mongoc_client_command_simple);
LV_LAZY_FUNCTION(mongoc_client_command_with_opts);
LV_LAZY_FUNCTION(mongoc_client_destroy);
LV_LAZY_FUNCTION(mongoc_client_get_database);
LV_LAZY_FUNCTION(mongoc_client_get_database_names_with_opts);
LV_LAZY_FUNCTION(mongoc_client_new_from_uri);
LV_LAZY_FUNCTION(mongoc_client_read_command_with_opts);
LV_LAZY_FUNCTION(mongoc_client_select_server);
LV_LAZY_FUNCTION(mongoc_client_set_error_api);
LV_LAZY_FUNCTION(mongoc_cursor_destroy);
LV_LAZY_FUNCTION(mongoc_cursor_error);
LV_LAZY_FUNCTION(mongoc_cursor_new_from_command_reply_with_opts);
LV_LAZY_FUNCTION(mongoc_cursor_next);
LV_LAZY_FUNCTION(mongoc_database_destroy);
LV_LAZY_FUNCTION(mongoc_database_find_collections_with_opts);
// By the driver's rules mongoc_init runs once before any other driver call; listing it here does
// not call it.
LV_LAZY_FUNCTION(mongoc_init);
LV_LAZY_FUNCTION(mongoc_server_description_destroy);
LV_LAZY_FUNCTION(mongoc_server_description_id);
// A URI from mongoc_uri_new_with_error is released with mongoc_uri_destroy; the getters return
// pointers into the URI, valid only while it lives.
LV_LAZY_FUNCTION(mongoc_uri_destroy);
LV_LAZY_FUNCTION(mongoc_uri_get_database);
LV_LAZY_FUNCTION(mongoc_uri_get_hosts);
LV_LAZY_FUNCTION(mongoc_uri_get_options);
LV_LAZY_FUNCTION(mongoc_uri_get_password);
LV_LAZY_FUNCTION(mongoc_uri_get_tls);
LV_LAZY_FUNCTION(mongoc_uri_get_username);
LV_LAZY_FUNCTION(mongoc_uri_new_with_error);
LV_LAZY_FUNCTION(mongoc_uri_option_is_bool);
LV_LAZY_FUNCTION(mongoc_uri_option_is_int32);
LV_LAZY_FUNCTION(mongoc_uri_option_is_int64);
LV_LAZY_FUNCTION(mongoc_uri_option_is_utf8);
LV_LAZY_FUNCTION(mongoc_uri_set_appname);
LV_LAZY_FUNCTION(mongoc_uri_set_auth_mechanism);
LV_LAZY_FUNCTION(mongoc_uri_set_auth_source);
LV_LAZY_FUNCTION(mongoc_uri_set_database);
LV_LAZY_FUNCTION(mongoc_uri_set_option_as_bool);
LV_LAZY_FUNCTION(mongoc_uri_set_option_as_int32);
LV_LAZY_FUNCTION(mongoc_uri_set_option_as_int64);
LV_LAZY_FUNCTION(mongoc_uri_set_option_as_utf8);
LV_LAZY_FUNCTION(mongoc_uri_set_password);
LV_LAZY_FUNCTION(mongoc_uri_set_username);
#pragma GCC diagnostic pop

} // namespace lv::libs::mongo
