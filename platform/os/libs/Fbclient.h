// The Firebird client library, for statements that run in a transaction of
// the program's own (a lock time-out, a commit whose failure is reported).
// Qt's Firebird driver has loaded it by the time a statement runs. Debian
// ships no development header for it, so the few calls used are declared
// here as the client library's own header has them (64-bit Linux).
#pragma once

#include "os/SharedLibrary.h"

#include <cstdint>

extern "C" {
using ISC_STATUS = std::intptr_t;
using FB_API_HANDLE = unsigned int;
using ISC_LONG = int;

// The first part of the client's SQL descriptor (version 1); sqlvar holds
// sqln entries of XSQLVAR, of which only the count is read here.
struct FB_XSQLVAR {
    short sqltype;
    short sqlscale;
    short sqlsubtype;
    short sqllen;
    char *sqldata;
    short *sqlind;
    short sqlname_length;
    char sqlname[32];
    short relname_length;
    char relname[32];
    short ownname_length;
    char ownname[32];
    short aliasname_length;
    char aliasname[32];
};
struct FB_XSQLDA {
    short version;
    char sqldaid[8];
    ISC_LONG sqldabc;
    short sqln;
    short sqld;
    FB_XSQLVAR sqlvar[1];
};

ISC_STATUS isc_start_transaction(ISC_STATUS *, FB_API_HANDLE *, short, ...);
ISC_STATUS isc_commit_transaction(ISC_STATUS *, FB_API_HANDLE *);
ISC_STATUS isc_rollback_transaction(ISC_STATUS *, FB_API_HANDLE *);
ISC_STATUS isc_dsql_allocate_statement(ISC_STATUS *, FB_API_HANDLE *, FB_API_HANDLE *);
ISC_STATUS isc_dsql_prepare(ISC_STATUS *, FB_API_HANDLE *, FB_API_HANDLE *, unsigned short,
                            const char *, unsigned short, FB_XSQLDA *);
ISC_STATUS isc_dsql_describe(ISC_STATUS *, FB_API_HANDLE *, unsigned short, FB_XSQLDA *);
ISC_STATUS isc_dsql_execute(ISC_STATUS *, FB_API_HANDLE *, FB_API_HANDLE *, unsigned short,
                            const FB_XSQLDA *);
ISC_STATUS isc_dsql_free_statement(ISC_STATUS *, FB_API_HANDLE *, unsigned short);
ISC_STATUS isc_dsql_sql_info(ISC_STATUS *, FB_API_HANDLE *, short, const char *, short, char *);
ISC_STATUS isc_dsql_fetch(ISC_STATUS *, FB_API_HANDLE *, unsigned short, const FB_XSQLDA *);
ISC_STATUS isc_open_blob2(ISC_STATUS *, FB_API_HANDLE *, FB_API_HANDLE *, FB_API_HANDLE *, void *,
                          unsigned short, const unsigned char *);
ISC_STATUS isc_get_segment(ISC_STATUS *, FB_API_HANDLE *, unsigned short *, unsigned short, char *);
ISC_STATUS isc_close_blob(ISC_STATUS *, FB_API_HANDLE *);
ISC_STATUS fb_cancel_operation(ISC_STATUS *, FB_API_HANDLE *, unsigned short);
ISC_LONG fb_interpret(char *, unsigned int, const ISC_STATUS **);
ISC_LONG isc_vax_integer(const char *, short);
}

namespace lv::libs::fbclient {

inline lv::os::SharedLibrary &library()
{
    static lv::os::SharedLibrary lib(QStringLiteral("libfbclient.so.2"),
                                     QStringLiteral("running Firebird statements"));
    return lib;
}

LV_LAZY_FUNCTION(isc_start_transaction);
LV_LAZY_FUNCTION(isc_commit_transaction);
LV_LAZY_FUNCTION(isc_rollback_transaction);
LV_LAZY_FUNCTION(isc_dsql_allocate_statement);
LV_LAZY_FUNCTION(isc_dsql_prepare);
LV_LAZY_FUNCTION(isc_dsql_describe);
LV_LAZY_FUNCTION(isc_dsql_execute);
LV_LAZY_FUNCTION(isc_dsql_free_statement);
LV_LAZY_FUNCTION(isc_dsql_sql_info);
LV_LAZY_FUNCTION(isc_dsql_fetch);
LV_LAZY_FUNCTION(isc_open_blob2);
LV_LAZY_FUNCTION(isc_get_segment);
LV_LAZY_FUNCTION(isc_close_blob);
LV_LAZY_FUNCTION(fb_cancel_operation);
LV_LAZY_FUNCTION(fb_interpret);
LV_LAZY_FUNCTION(isc_vax_integer);

// Parameter and information item codes of the client's interface.
enum : char {
    isc_tpb_version3 = 3,
    isc_tpb_concurrency = 2,
    isc_tpb_wait = 6,
    isc_tpb_write = 9,
    isc_tpb_read_committed = 15,
    isc_tpb_rec_version = 17,
    isc_tpb_lock_timeout = 21,
    isc_info_end = 1,
    isc_info_truncated = 2,
    isc_info_req_insert_count = 14,
    isc_info_req_update_count = 15,
    isc_info_req_delete_count = 16,
    isc_info_sql_stmt_type = 21,
    isc_info_sql_records = 23,
};

enum StatementType {
    StmtSelect = 1,
    StmtInsert = 2,
    StmtUpdate = 3,
    StmtDelete = 4,
    StmtDdl = 5,
    StmtStartTransaction = 9,
    StmtCommit = 10,
    StmtRollback = 11,
    StmtSelectForUpdate = 12,
};

// Column types of a descriptor (the lowest bit says "nullable").
enum SqlType {
    SqlVarying = 448,
    SqlText = 452,
    SqlDouble = 480,
    SqlFloat = 482,
    SqlLong = 496,
    SqlShort = 500,
    SqlTimestamp = 510,
    SqlBlob = 520,
    SqlDFloat = 530,
    SqlTypeTime = 560,
    SqlTypeDate = 570,
    SqlInt64 = 580,
    SqlBoolean = 32764,
    SqlNull = 32766,
};

constexpr ISC_STATUS isc_segment = 335544366;
constexpr ISC_STATUS isc_segstr_eof = 335544367;
constexpr int CharsetOctets = 1;
constexpr int CharsetUtf8 = 4;
constexpr unsigned short SqlDialect3 = 3;
constexpr unsigned short SqldaVersion1 = 1;
constexpr unsigned short DsqlDrop = 2;
constexpr unsigned short CancelDisable = 1;
constexpr unsigned short CancelEnable = 2;
constexpr unsigned short CancelRaise = 3;

} // namespace lv::libs::fbclient
