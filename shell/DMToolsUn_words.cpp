// Word lists of the SQL dialects the editor knows, drawn from each product's
// public reference. They feed both the highlighter and the completion list,
// so one list per dialect and kind is the single source of truth.
#include "DMToolsUn.h"

namespace lv {

namespace {

// Splits one space-separated literal into words. Skipping empty parts absorbs doubled or trailing
// spaces, but a missing space between two adjacent string pieces still fuses their words into one.
// Text is read as Latin-1, and words keep their case and order; duplicates are not removed.
QStringList words(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Appends the parts in order without removing duplicates, so a word in both the standard list and
// a dialect's extras, such as INTERSECT for Oracle or ROWS for InterBase, appears twice in the
// joined list.
QStringList joined(std::initializer_list<QStringList> parts)
{
    QStringList out;
    for (const QStringList &p : parts)
        out += p;
    return out;
}

// The base that every dialect's keyword list starts from. Each list in this file is a
// function-local static: it is built once on its first call, the language guards that first build
// against concurrent calls, and it lives for the rest of the run. Returning a reference to it is
// therefore valid for any caller at any time.
const QStringList &standardKeyWords()
{
    // Each string piece ends with a space, as "DEFAULT " before "DEFERRABLE" does; without it the
    // two words would join into one.
    static const QStringList list = words(
        "ABSOLUTE ACTION ADD ALL ALLOCATE ALTER AND ANY ARE AS ASC ASSERTION AT AUTHORIZATION AVG "
        "BEGIN BETWEEN BIT BIT_LENGTH BOTH BY CASCADE CASCADED CASE CAST CATALOG CHAR_LENGTH "
        "CHARACTER_LENGTH CHECK CLOSE COALESCE COLLATE COLLATION COLUMN COMMIT CONNECT CONNECTION "
        "CONSTRAINT CONSTRAINTS CONTINUE CONVERT CORRESPONDING COUNT CREATE CROSS CURRENT "
        "CURRENT_DATE CURRENT_TIME CURRENT_TIMESTAMP CURRENT_USER CURSOR DEALLOCATE DECLARE "
        "DEFAULT "
        "DEFERRABLE DEFERRED DELETE DESC DESCRIBE DESCRIPTOR DIAGNOSTICS DISCONNECT DISTINCT "
        "DOMAIN "
        "DROP ELSE END ESCAPE EXCEPT EXCEPTION EXEC EXECUTE EXISTS EXTERNAL EXTRACT FALSE FETCH "
        "FIRST FOR FOREIGN FOUND FROM FULL GET GLOBAL GO GOTO GRANT GROUP HAVING IDENTITY "
        "IMMEDIATE "
        "IN INDICATOR INITIALLY INNER INPUT INSENSITIVE INSERT INTERSECT INTO IS ISOLATION JOIN "
        "KEY "
        "LANGUAGE LAST LEADING LEFT LEVEL LIKE LOCAL LOWER MATCH MAX MIN MODULE NAMES NATIONAL "
        "NATURAL NEXT NO NOT NULL NULLIF OCTET_LENGTH OF ON ONLY OPEN OPTION OR ORDER OUTER OUTPUT "
        "OVERLAPS PAD PARTIAL POSITION PREPARE PRESERVE PRIMARY PRIOR PRIVILEGES PROCEDURE PUBLIC "
        "READ REFERENCES RELATIVE RESTRICT REVOKE RIGHT ROLLBACK ROWS SCHEMA SCROLL SECTION SELECT "
        "SESSION SESSION_USER SET SIZE SOME SPACE SQL SQLCODE SQLERROR SQLSTATE SUBSTRING SUM "
        "SYSTEM_USER TABLE TEMPORARY THEN TIMEZONE_HOUR TIMEZONE_MINUTE TO TRAILING TRANSACTION "
        "TRANSLATE TRANSLATION TRIM TRUE UNION UNIQUE UNKNOWN UPDATE UPPER USAGE USER USING VALUE "
        "VALUES VIEW WHEN WHENEVER WHERE WITH WORK WRITE ZONE");
    return list;
}

// --- SQL Server ---------------------------------------------------------
const QStringList &msSqlKeyWords()
{
    // Building this list calls standardKeyWords first, so the standard words come first and the
    // SQL Server extras follow them.
    static const QStringList list = joined(
        {standardKeyWords(),
         words("BACKUP BREAK BROWSE BULK CHECKPOINT CLUSTERED COMPUTE CONTAINS CONTAINSTABLE "
               "DATABASE "
               "DBCC DENY DISK DISTRIBUTED DUMP ERRLVL EXIT FILE FILLFACTOR FREETEXT FREETEXTTABLE "
               "FUNCTION HOLDLOCK IDENTITY_INSERT IDENTITYCOL IF INDEX KILL LINENO LOAD MERGE "
               "NOCHECK NOCOUNT NONCLUSTERED OFF OFFSETS OPENDATASOURCE OPENQUERY OPENROWSET "
               "OPENXML OVER PERCENT PIVOT PLAN PRINT PROC RAISERROR READTEXT RECONFIGURE "
               "REPLICATION RESTORE RETURN REVERT ROWCOUNT ROWGUIDCOL RULE SAVE SECURITYAUDIT "
               "SETUSER SHUTDOWN STATISTICS TEXTSIZE TOP TRAN TRIGGER TRUNCATE TRY_CONVERT TSEQUAL "
               "UNPIVOT UPDATETEXT USE WAITFOR WHILE WRITETEXT")});
    return list;
}

// Functions and data types stand alone and are not joined with the standard list; only the keyword
// lists are joined.
const QStringList &msSqlFunctions()
{
    static const QStringList list = words(
        "ABS ACOS APP_NAME ASCII ASIN ATAN ATN2 CEILING CHAR CHARINDEX COL_LENGTH COL_NAME "
        "COLUMNPROPERTY CONCAT COS COT DATABASEPROPERTY DATALENGTH DATEADD DATEDIFF DATENAME "
        "DATEPART DAY DB_ID DB_NAME DEGREES DIFFERENCE EXP FLOOR FORMAT FORMATMESSAGE GETDATE "
        "GETUTCDATE HOST_ID HOST_NAME IDENT_CURRENT IDENT_INCR IDENT_SEED ISDATE ISNULL ISNUMERIC "
        "LEN LOG LOG10 LTRIM MONTH NCHAR NEWID OBJECT_ID OBJECT_NAME PATINDEX PI POWER QUOTENAME "
        "RADIANS RAND REPLACE REPLICATE REVERSE ROUND ROW_NUMBER RTRIM SCOPE_IDENTITY SIGN SIN "
        "SOUNDEX SQRT SQUARE STR STUFF SUSER_SNAME SYSDATETIME TAN TYPE_NAME UNICODE USER_NAME "
        "YEAR");
    return list;
}

// Returned for SqlWordKind::DataTypes with the SQL Server dialect.
const QStringList &msSqlDataTypes()
{
    static const QStringList list = words(
        "BIGINT BINARY BIT CHAR CURSOR DATE DATETIME DATETIME2 DATETIMEOFFSET DECIMAL FLOAT "
        "GEOGRAPHY GEOMETRY HIERARCHYID IMAGE INT MONEY NCHAR NTEXT NUMERIC NVARCHAR REAL "
        "ROWVERSION SMALLDATETIME SMALLINT SMALLMONEY SQL_VARIANT TEXT TIME TIMESTAMP TINYINT "
        "UNIQUEIDENTIFIER VARBINARY VARCHAR XML");
    return list;
}

// --- Oracle -------------------------------------------------------------
const QStringList &oracleKeyWords()
{
    // The extras repeat INTERSECT from the standard list, so it appears twice here.
    static const QStringList list = joined(
        {standardKeyWords(),
         words("ACCESS AUDIT CLUSTER COMMENT COMPRESS CONNECT_BY_ROOT EXCLUSIVE FILE IDENTIFIED "
               "INCREMENT INDEX INITIAL INTERSECT LOCK MAXEXTENTS MERGE MINUS MLSLABEL MODE MODIFY "
               "NOAUDIT NOCOMPRESS NOWAIT NUMBER OFFLINE ONLINE PCTFREE PURGE RENAME RESOURCE ROW "
               "ROWID ROWNUM SEQUENCE SHARE START SUCCESSFUL SYNONYM SYSDATE TRIGGER TRUNCATE "
               "UID VALIDATE")});
    return list;
}

const QStringList &oracleFunctions()
{
    static const QStringList list = words(
        "ABS ADD_MONTHS ASCII CEIL CHR CONCAT COS DECODE DUMP EXP FLOOR GREATEST INITCAP INSTR "
        "LAST_DAY LEAST LENGTH LISTAGG LN LOG LPAD LTRIM MOD MONTHS_BETWEEN NEW_TIME NEXT_DAY "
        "NLS_INITCAP "
        "NVL NVL2 POWER REGEXP_INSTR REGEXP_LIKE REGEXP_REPLACE REGEXP_SUBSTR REPLACE ROUND RPAD "
        "RTRIM SIGN SIN SOUNDEX SQRT SUBSTR SYS_CONTEXT SYS_GUID SYSTIMESTAMP TO_CHAR TO_CLOB "
        "TO_DATE TO_NUMBER TO_TIMESTAMP TRUNC USERENV VSIZE");
    return list;
}

const QStringList &oracleDataTypes()
{
    // ROWID and NUMBER also appear in oracleKeyWords; the two lists are separate objects, so a
    // word can belong to more than one kind.
    static const QStringList list = words(
        "BFILE BINARY_DOUBLE BINARY_FLOAT BLOB CHAR CLOB DATE FLOAT INTERVAL LONG NCHAR NCLOB "
        "NUMBER NVARCHAR2 RAW ROWID TIMESTAMP UROWID VARCHAR2 XMLTYPE");
    return list;
}

// Served under SqlWordKind::PLSQL for Oracle.
const QStringList &oraclePlSqlWords()
{
    static const QStringList list = words(
        "BODY BULK_ROWCOUNT COLLECT ELSIF EXIT FORALL FUNCTION IF ISOPEN LOOP NOTFOUND OTHERS OUT "
        "PACKAGE PRAGMA RAISE RECORD REF RETURN REVERSE ROWCOUNT ROWTYPE SUBTYPE TYPE WHILE");
    return list;
}

// Reachable through sqlWords only with the Oracle dialect and the SQLPlus kind; no other dialect
// returns words for that kind.
const QStringList &oracleSqlPlusWords()
{
    static const QStringList list = words(
        "ACCEPT APPEND ARCHIVE ATTRIBUTE BREAK BTITLE CHANGE CLEAR COLUMN COMPUTE COPY DEFINE DEL "
        "DISCONNECT EDIT EXIT GET HOST INPUT LIST PASSWORD PAUSE PROMPT RECOVER REMARK REPFOOTER "
        "REPHEADER RUN SAVE SHOW SHUTDOWN SPOOL STARTUP STORE TIMING TTITLE UNDEFINE VARIABLE "
        "WHENEVER");
    return list;
}

// Served under the Exceptions kind. PostgreSQL also has such a list, and the other dialects give
// empty().
const QStringList &oracleExceptions()
{
    static const QStringList list = words(
        "ACCESS_INTO_NULL CASE_NOT_FOUND COLLECTION_IS_NULL CURSOR_ALREADY_OPEN DUP_VAL_ON_INDEX "
        "INVALID_CURSOR INVALID_NUMBER LOGIN_DENIED NO_DATA_FOUND NOT_LOGGED_ON PROGRAM_ERROR "
        "ROWTYPE_MISMATCH SELF_IS_NULL STORAGE_ERROR SUBSCRIPT_BEYOND_COUNT "
        "SUBSCRIPT_OUTSIDE_LIMIT SYS_INVALID_ROWID TIMEOUT_ON_RESOURCE TOO_MANY_ROWS VALUE_ERROR "
        "ZERO_DIVIDE");
    return list;
}

// --- MySQL / MariaDB ----------------------------------------------------
const QStringList &mySqlKeyWords()
{
    // The standard base followed by these MySQL extras, joined once on the first call.
    static const QStringList list = joined(
        {standardKeyWords(),
         words("ANALYZE AUTO_INCREMENT CHANGE DATABASE DATABASES DELAYED DETERMINISTIC DISTINCTROW "
               "DUAL ENGINE EXPLAIN FIELDS FORCE FULLTEXT FUNCTION HIGH_PRIORITY IF IGNORE INDEX "
               "INFILE KEYS KILL LIMIT LINES LOAD LOCK LOW_PRIORITY MODIFY OFFSET OPTIMIZE "
               "OUTFILE PROCESSLIST PURGE REGEXP RENAME REPLACE REQUIRE RLIKE SHOW "
               "SQL_CALC_FOUND_ROWS "
               "STATUS STRAIGHT_JOIN TABLES TERMINATED TRIGGER TRUNCATE UNLOCK UNSIGNED USE "
               "VARIABLES XOR ZEROFILL")});
    return list;
}

const QStringList &mySqlFunctions()
{
    // DATABASE and REPLACE are in both this list and mySqlKeyWords.
    static const QStringList list = words(
        "ABS ADDDATE ASCII BIN CEIL CHAR_LENGTH CONCAT CONCAT_WS CONV CURDATE CURTIME DATABASE "
        "DATE_ADD DATE_FORMAT DATE_SUB DATEDIFF DAYNAME DAYOFMONTH DAYOFWEEK DAYOFYEAR ELT "
        "FIELD FIND_IN_SET FLOOR FORMAT FOUND_ROWS FROM_UNIXTIME GREATEST GROUP_CONCAT HEX "
        "IFNULL INSTR JSON_EXTRACT JSON_OBJECT LAST_INSERT_ID LCASE LEAST LENGTH LOCATE LPAD "
        "LTRIM MD5 MONTHNAME NOW PASSWORD RAND REPEAT REVERSE ROUND RPAD RTRIM SHA1 SHA2 "
        "STR_TO_DATE SUBSTRING_INDEX SYSDATE TIMESTAMPDIFF UCASE UNIX_TIMESTAMP UUID VERSION");
    return list;
}

const QStringList &mySqlDataTypes()
{
    // SET is a data type here and is also in the standard keywords that mySqlKeyWords includes.
    static const QStringList list = words(
        "BIGINT BINARY BIT BLOB BOOL BOOLEAN CHAR DATE DATETIME DECIMAL DOUBLE ENUM FLOAT INT "
        "INTEGER JSON LONGBLOB LONGTEXT MEDIUMBLOB MEDIUMINT MEDIUMTEXT NUMERIC REAL SET "
        "SMALLINT TEXT TIME TIMESTAMP TINYBLOB TINYINT TINYTEXT VARBINARY VARCHAR YEAR");
    return list;
}

// Stored routine words (compound statements, handlers).
const QStringList &mySqlRoutineWords()
{
    // sqlWords returns this list under the PLSQL kind when the dialect is MySQL, so stored-routine
    // words take the place that PL/SQL words have for Oracle.
    static const QStringList list = words(
        "CALL CONDITION DECLARE DEFINER DELIMITER DO ELSEIF EXIT HANDLER IF INOUT ITERATE LEAVE "
        "LOOP OUT REPEAT RESIGNAL RETURN RETURNS SIGNAL SQLEXCEPTION SQLWARNING UNTIL WHILE");
    return list;
}

// --- PostgreSQL ---------------------------------------------------------
const QStringList &postgresKeyWords()
{
    // PostgreSQL has no data type list here; asking for DataTypes with this dialect gives empty().
    static const QStringList list = joined(
        {standardKeyWords(),
         words("ANALYSE ANALYZE ARRAY ASYMMETRIC CLUSTER CONCURRENTLY COPY DATABASE DO EXPLAIN "
               "FREEZE FUNCTION ILIKE INDEX INHERITS ISNULL LATERAL LIMIT LISTEN NOTIFY NOTNULL "
               "OFFSET OWNER PLACING RETURNING RETURNS SEQUENCE SIMILAR SYMMETRIC TABLESAMPLE "
               "TRIGGER TRUNCATE UNLISTEN VACUUM VARIADIC VERBOSE WINDOW")});
    return list;
}

const QStringList &postgresFunctions()
{
    // COALESCE, EXTRACT, LOWER, UPPER and NULLIF are also standard keywords, so with this dialect
    // they sit in both the keyword and the function lists.
    static const QStringList list = words(
        "ABS AGE ARRAY_AGG ARRAY_LENGTH BTRIM CEIL CHR CLOCK_TIMESTAMP COALESCE CONCAT "
        "CURRVAL DATE_PART DATE_TRUNC DECODE ENCODE EXTRACT FORMAT GENERATE_SERIES GREATEST "
        "INITCAP JSON_AGG JSONB_BUILD_OBJECT LEAST LENGTH LOWER LPAD LTRIM MD5 NEXTVAL NOW "
        "NULLIF REGEXP_MATCHES REGEXP_REPLACE REPEAT REPLACE ROUND RPAD RTRIM SETVAL SPLIT_PART "
        "STRING_AGG STRPOS SUBSTR TO_CHAR TO_DATE TO_NUMBER TO_TIMESTAMP UNNEST UPPER VERSION");
    return list;
}

// PL/pgSQL condition names usable in EXCEPTION WHEN clauses.
const QStringList &postgresExceptions()
{
    // Served under the Exceptions kind for PostgreSQL. NO_DATA_FOUND and TOO_MANY_ROWS also appear
    // in Oracle's list, which is a separate object.
    static const QStringList list = words(
        "CHECK_VIOLATION DIVISION_BY_ZERO DUPLICATE_OBJECT DUPLICATE_TABLE FOREIGN_KEY_VIOLATION "
        "INVALID_TEXT_REPRESENTATION LOCK_NOT_AVAILABLE NO_DATA_FOUND NOT_NULL_VIOLATION "
        "NUMERIC_VALUE_OUT_OF_RANGE OTHERS QUERY_CANCELED RAISE_EXCEPTION SERIALIZATION_FAILURE "
        "STRING_DATA_RIGHT_TRUNCATION TOO_MANY_ROWS UNDEFINED_COLUMN UNDEFINED_TABLE "
        "UNIQUE_VIOLATION");
    return list;
}

// --- InterBase / Firebird ----------------------------------------------
const QStringList &interbaseKeyWords()
{
    // ROWS is in both the standard list and these extras, so it appears twice in the joined
    // result.
    static const QStringList list = joined(
        {standardKeyWords(),
         words("ACTIVE AFTER ASCENDING AUTODDL BASED BEFORE BLOB CHECK_POINT_LENGTH COMPUTED "
               "CONTAINING DATABASE DESCENDING DO ENTRY EXIT FILE FILTER FUNCTION GENERATOR "
               "GDSCODE IF INACTIVE INDEX LENGTH MANUAL MERGE MESSAGE MODULE_NAME PAGE_SIZE "
               "PASSWORD PLAN POST_EVENT RECREATE RETURNING_VALUES RETURNS ROWS SEGMENT SHADOW "
               "SINGULAR SKIP SNAPSHOT STARTING SUSPEND TRIGGER VARIABLE WAIT WHILE")});
    return list;
}

const QStringList &interbaseFunctions()
{
    static const QStringList list =
        words("ABS CEILING CHAR_LENGTH COALESCE DATEADD DATEDIFF DECODE EXTRACT FLOOR GEN_ID "
              "GEN_UUID HASH IIF LEFT LOWER LPAD MAXVALUE MINVALUE MOD OVERLAY POSITION REPLACE "
              "REVERSE RIGHT ROUND RPAD SUBSTRING TRIM TRUNC UPPER");
    return list;
}

const QStringList &interbaseDataTypes()
{
    // Returned for DataTypes with sqlInterbase6; BLOB is also one of the InterBase keyword extras.
    static const QStringList list =
        words("BIGINT BLOB BOOLEAN CHAR CHARACTER CSTRING DATE DECIMAL DOUBLE FLOAT INTEGER NCHAR "
              "NUMERIC PRECISION SMALLINT TIME TIMESTAMP VARCHAR");
    return list;
}

// One shared empty list, so a kind that a dialect has no words for still yields a reference to a
// live object rather than to a temporary.
const QStringList &empty()
{
    static const QStringList list;
    return list;
}

} // namespace

// Picks the list for a dialect and a kind. Every answer is a reference to one of the static lists
// above, so two calls with the same arguments return the same object. A pair without its own list
// gets the shared empty list: MySQL with Exceptions, for example, falls to the default and returns
// empty().
const QStringList &sqlWords(TSQLDialect dialect, SqlWordKind kind)
{
    switch (dialect) {
    case sqlOracle:
        // This inner switch has no default; a kind it does not list leaves through the break
        // below.
        switch (kind) {
        case SqlWordKind::KeyWords:
            return oracleKeyWords();
        case SqlWordKind::Functions:
            return oracleFunctions();
        case SqlWordKind::DataTypes:
            return oracleDataTypes();
        case SqlWordKind::PLSQL:
            return oraclePlSqlWords();
        case SqlWordKind::SQLPlus:
            return oracleSqlPlusWords();
        case SqlWordKind::Exceptions:
            return oracleExceptions();
        }
        // Falls out of the outer switch to the final return of the empty list.
        break;
    case sqlMySQL:
        switch (kind) {
        case SqlWordKind::KeyWords:
            return mySqlKeyWords();
        case SqlWordKind::Functions:
            return mySqlFunctions();
        case SqlWordKind::DataTypes:
            return mySqlDataTypes();
        case SqlWordKind::PLSQL:
            return mySqlRoutineWords();
        default:
            return empty();
        }
    case sqlMSSQL2K:
        switch (kind) {
        case SqlWordKind::KeyWords:
            return msSqlKeyWords();
        case SqlWordKind::Functions:
            return msSqlFunctions();
        case SqlWordKind::DataTypes:
            return msSqlDataTypes();
        default:
            return empty();
        }
    case sqlInterbase6:
        switch (kind) {
        case SqlWordKind::KeyWords:
            return interbaseKeyWords();
        case SqlWordKind::Functions:
            return interbaseFunctions();
        case SqlWordKind::DataTypes:
            return interbaseDataTypes();
        default:
            return empty();
        }
    case sqlPostgres:
        switch (kind) {
        case SqlWordKind::KeyWords:
            return postgresKeyWords();
        case SqlWordKind::Functions:
            return postgresFunctions();
        case SqlWordKind::Exceptions:
            return postgresExceptions();
        default:
            return empty();
        }
    case sqlStandard:
        // The standard dialect only has keywords; every other kind is empty.
        return kind == SqlWordKind::KeyWords ? standardKeyWords() : empty();
    }
    // Reached by a dialect value that no case names, or through Oracle's break.
    return empty();
}

// Lower-case, unlike the SQL lists, and not reachable through sqlWords.
const QStringList &pascalKeywords()
{
    static const QStringList list = words(
        "and array as asm begin case class const constructor destructor div do downto else end "
        "except exports file finalization finally for function goto if implementation in "
        "inherited initialization inline interface is label library mod nil not object of or "
        "out packed procedure program property raise record repeat resourcestring set shl shr "
        "string then threadvar to try type unit until uses var while with xor");
    return list;
}

// Kept in Python's own case, with False, None and True capitalised, since Python keywords are
// case-sensitive.
const QStringList &pythonKeywords()
{
    static const QStringList list = words(
        "False None True and as assert async await break class continue def del elif else except "
        "finally for from global if import in is lambda nonlocal not or pass raise return try "
        "while with yield");
    return list;
}

} // namespace lv
