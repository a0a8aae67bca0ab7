// Table lists: what a connection holds, by its kind, ready to paste into SQL.
#include "impDMun.h"

#include "FindFile.h"
#include "GoogleRestDMUn.h"
#include "JDBCApi.h"
#include "ODATAAPI.h"
#include "QvxLib.h"
#include "SalesForceAPI.h"
#include "SlemmaRestDMUn.h"
#include "UniConnectionSetup.h"
#include "VelOdbc.h"
#include "VelTools.h"
#include "excel/ExcelStructure.h"
#include "sql/Identifiers.h"
#include "uni/DbError.h"

#include <QFileInfo>
#include <functional>

namespace {

// Closes the caller's update bracket on every way out, exactly once.
class UpdateBracket {
public:
    // BeginUpdate runs in the constructor and EndUpdate in the destructor, so each bracket pairs
    // one begin with one end. Copying is deleted so no second object can end the same bracket
    // again.
    explicit UpdateBracket(TStrings &list) : m_list(list) { m_list.BeginUpdate(); }
    ~UpdateBracket() { m_list.EndUpdate(); }
    UpdateBracket(const UpdateBracket &) = delete;
    UpdateBracket &operator=(const UpdateBracket &) = delete;

private:
    TStrings &m_list;
};

// An empty text means the ODBC call succeeded; only a non-empty one is thrown as lv::DbError.
void raiseOdbcError(const QString &error)
{
    if (!error.isEmpty())
        throw lv::DbError(error);
}

// The web services and the QVX file leave an empty list behind when they
// fail, never the names of an earlier listing.
void clearedOnFailure(TStrings &list, const std::function<void()> &fill)
{
    // On success the list holds whatever fill left. On any exception the list is emptied and the
    // same exception goes on unchanged.
    try {
        fill();
    } catch (...) {
        list.Clear();
        throw;
    }
}

// A metadata row as column name → text.
using MetaRow = std::function<QString(const char *)>;

} // namespace

// Brackets takes precedence over Type, so a Jet or ACE listing brackets its names whatever the
// record kind. MySQL and SQLite names go through quoteName, Firebird ones only when needed,
// PostgreSQL through QuotePgIdentifier, and every other kind through QuoteIdentifier.
QString QuoteListedNameFor(const QString &Name, TDataSourceType Type, bool Brackets)
{
    using lv::sql::Stack;
    // Every entry goes into SQL as it stands, so a name that is no plain
    // identifier of its server is quoted with that server's quote, a quote
    // inside it doubled. MySQL reads double quotes as a string, so its names
    // take back quotes, reserved words too.
    if (Brackets)
        return lv::sql::quoteNameIfNeeded(Name, Stack::Brackets, isListedReservedWord);
    switch (Type) {
    case dsMySql:
        return lv::sql::quoteName(Name, Stack::MySql);
    case dsSqLite:
        return lv::sql::quoteName(Name, Stack::SQLite);
    case dsInterbase:
        return lv::sql::quoteNameIfNeeded(Name, Stack::Firebird);
    case dsPostgreSQL:
        return QuotePgIdentifier(Name);
    default:
        return QuoteIdentifier(Name);
    }
}

void SetOracleViewsShown(QStringList &Sql, bool ShowViews)
{
    // Pads a short list so that indexes 1 and 4 exist. The ods query built in the constructor
    // already has eight lines.
    while (Sql.size() < 5)
        Sql.append(QString());
    Sql[1] = ShowViews ? QString() : QStringLiteral("/*");
    Sql[4] = ShowViews ? QString() : QStringLiteral("*/");
}

QString TimpDM::QuoteListedName(const QString &Name) const
{
    // Reads the kind and bracket choice that GetTablesListR stored for the current listing.
    // Outside a listing it uses those of the last one.
    return QuoteListedNameFor(Name, m_listedType, m_listBrackets);
}

QString TimpDM::ReadOleDbLiterals()
{
    // The literal rows are read in batches of up to 64 into one flat vector that is never cleared
    // here.
    auto rows = adc.openSchema(lv::AdoSchema::Literals);
    QVector<QVariant> values;
    // All the work happens in the loop condition. It stops at the end of the source or when a
    // fetch returns nothing.
    while (!rows->atEnd() && rows->fetch(64, values) > 0) {
    }
    // The values are taken as alternating literal name and value. The first non-empty
    // CATALOG_SEPARATOR value wins, and "." is the fallback.
    for (qsizetype i = 0; i + 1 < values.size(); i += 2)
        if (values[i].toString() == QLatin1String("CATALOG_SEPARATOR") &&
            !values[i + 1].toString().isEmpty())
            return values[i + 1].toString();
    return QStringLiteral(".");
}

namespace {

// Reads every row of a row source, handing each to `row` by column name.
void forEachRow(lv::RowSource &source, const std::function<void(const MetaRow &)> &row)
{
    // Values arrive row-major: with 3 columns, row 2 column 1 sits at index 2*3+1 = 7.
    const QVector<lv::FieldDef> fields = source.fields();
    const int columns = int(fields.size());
    QVector<QVariant> values;
    while (!source.atEnd()) {
        values.clear();
        // Up to 256 rows per fetch. A fetch of zero or fewer rows ends the loop even when atEnd is
        // still false, so a stalled source cannot spin.
        const int n = source.fetch(256, values);
        if (n <= 0)
            break;
        for (int r = 0; r < n; ++r) {
            // The getter captures r and values by reference, so it is valid only during the row
            // call. An unknown column name yields a null QString.
            const MetaRow get = [&](const char *name) {
                for (int c = 0; c < columns; ++c)
                    if (fields[c].name == QLatin1String(name))
                        return values[r * columns + c].toString();
                return QString();
            };
            row(get);
        }
    }
}

} // namespace

void TimpDM::GetTablesListR(const TReaderConnection &C, QStringList &TablesList,
                            bool ShowSystemTables, bool ShowViews, bool HideSchema)
{
    // The wrapper is seeded with the caller's entries and copied back on both success and failure.
    // A list cleared or part-filled before a throw is therefore what the caller sees.
    TStringList list(TablesList);
    try {
        GetTablesListR(C, list, ShowSystemTables, ShowViews, HideSchema);
    } catch (...) {
        TablesList = list.items();
        throw;
    }
    TablesList = list.items();
}

void TimpDM::GetTablesListR(TReaderConnection C, TStrings &TablesList, bool ShowSystemTables,
                            bool ShowViews, bool HideSchema)
{
    // Declared first so EndUpdate runs after every early return and every throw below.
    const UpdateBracket bracket(TablesList);
    C = ExpandConnectionMacros(C);
    const lv::OdbcLoginTimeoutScope odbcTimeOut(C.TimeOut);
    // uc is configured for every kind, even kinds whose branch never opens it.
    ConfigureUniConnection(C, uc);
    // Restrictions left by an earlier listing, such as a MySQL schema or the procedure kind, are
    // reset here. Branches that need something else override these defaults.
    um.metaDataKind = QStringLiteral(" tables");
    um.clearRestrictions();
    um.setRestriction(QStringLiteral("TABLE_SCHEMA"), QString());
    // The ";" delimiter is what setDelimitedText splits on in the Salesforce and OData branches.
    TablesList.Delimiter = QLatin1Char(';');
    C.DataBase = ExpandCommonDocumentsDir(C.DataBase);
    C.Server = ExpandCommonDocumentsDir(C.Server);
    // Stored for QuoteListedName. Brackets start off and are switched on only by the OLE DB
    // branch.
    m_listedType = C.ConnectionType;
    m_listBrackets = false;

    // A record lacking its file or database returns before the closing
    // below, leaving the list as it was.
    switch (C.ConnectionType) {
    case dsODBC:
        ListOdbcTables(C, TablesList, ShowSystemTables, HideSchema);
        break;
    case dsDbf:
    case dsAccess:
        if (!ListOdbcFileTables(C, TablesList, ShowSystemTables, HideSchema))
            return;
        break;
    case dsExcel:
        if (!ListExcelObjects(C, TablesList))
            return;
        break;
    case dsSqlServer:
        ListSqlServerTables(C, TablesList, ShowViews, HideSchema);
        break;
    case dsOracle:
        ListOracleTables(C, TablesList, ShowViews);
        break;
    case dsMySql:
        ListMySqlTables(C, TablesList);
        break;
    case dsPostgreSQL:
        ListPostgreSqlTables(C, TablesList, HideSchema);
        break;
    case dsInterbase:
        if (!ListInterbaseTables(C, TablesList))
            return;
        break;
    case dsOleDb:
        ListOleDbTables(C, TablesList, ShowSystemTables, ShowViews, HideSchema);
        break;
    case dsSqLite:
    case dsSqlServerCE:
        if (!ListSqliteTables(C, TablesList))
            return;
        break;
    case dsBDE:
        ListBdeTables(C, TablesList, ShowSystemTables);
        break;
    case dsActiveDirectory:
        TablesList.AddStrings({QStringLiteral("Users"), QStringLiteral("Groups"),
                               QStringLiteral("Computers"),
                               QStringLiteral("List of groups the user(s) belongs to"),
                               QStringLiteral("List of group(s) members")});
        break;
    case dsMongoDB:
        ListUniversalMetaData(C, TablesList, true,
                              [](const MetaRow &row) { return row("TABLE_NAME"); });
        break;
    case dsGoogleSpreadsheet:
    case dsQVX:
    case dsSalesForce:
    case dsJDBC:
    case dsClarion:
    case dsODATA:
    case dsSlemma:
        ListServiceSource(C, TablesList);
        break;
    default:
        break;
    }
    // Reached after every branch that does not return early. It closes uc and the BDE database,
    // whichever was used.
    uc.close();
    bdeDB->close();
}

void TimpDM::ListUniversalMetaData(const TReaderConnection &C, TStrings &TablesList, bool tunnel,
                                   const MetaEntry &entry)
{
    // MongoDB, MySQL and PostgreSQL pass true. InterBase and SQLite connect without a tunnel.
    if (tunnel)
        SetupSshTunnel(C);
    // The list is cleared only after uc and the metadata source open. A failed connect therefore
    // leaves the earlier entries in place.
    try {
        uc.open();
    } catch (...) {
        // Nothing of a failed attempt stays running.
        ucAfterDisconnect();
        throw;
    }
    auto rows = um.open();
    TablesList.Clear();
    forEachRow(*rows, [&](const MetaRow &row) {
        const QString e = entry(row);
        // Entries return a null QString to skip a row, as system schemas and system tables do. An
        // empty but non-null text would still be added.
        if (!e.isNull())
            TablesList.Add(e);
    });
    uc.close();
}

void TimpDM::ListOdbcTables(const TReaderConnection &C, TStrings &TablesList, bool ShowSystemTables,
                            bool HideSchema)
{
    QStringList names;
    QString error;
    // Procedures, ANSI and wide listings share the same output. The list is replaced by whatever
    // names came back, and only then is any error raised.
    if (C.TableType == ttStoredProcedure)
        OdbcListProcedures(C.Server, C.UserName, C.Password, names, error);
    else if (C.AnsiDriver)
        OdbcListTablesAnsi(C.Server, C.UserName, C.Password, names, error, ShowSystemTables,
                           HideSchema);
    else
        OdbcListTables(C.Server, C.UserName, C.Password, names, error, ShowSystemTables,
                       HideSchema);
    TablesList.Clear();
    TablesList.AddStrings(names);
    raiseOdbcError(error);
}

bool TimpDM::ListOdbcFileTables(const TReaderConnection &C, TStrings &TablesList,
                                bool ShowSystemTables, bool HideSchema)
{
    // Only Access requires a source file here. A DBF record with none still goes on to list
    // through its ODBC string.
    if (C.ConnectionType == dsAccess && C.SourceFile.isEmpty())
        return false;
    QStringList names;
    QString error;
    OdbcListTables(ConnectionToOdbcString(C), QString(), QString(), names, error, ShowSystemTables,
                   HideSchema);
    TablesList.Clear();
    TablesList.AddStrings(names);
    raiseOdbcError(error);
    return true;
}

bool TimpDM::ListExcelObjects(const TReaderConnection &C, TStrings &TablesList)
{
    // The file name may come quoted from a command line or a pasted path.
    const QString file = UnquoteAndExpandPath(C.SourceFile);
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return false;
    // The workbook is read before the list is cleared. A file that fails to read leaves the
    // earlier entries.
    const lv::excel::WorkbookStructure book = lv::excel::readWorkbookStructure(file);
    TablesList.Clear();
    switch (C.ExcelDataType) {
    case edtSheet:
        for (const lv::excel::Sheet &sheet : book.sheets)
            TablesList.Add(sheet.name);
        break;
    case edtTable:
        for (const lv::excel::Sheet &sheet : book.sheets)
            for (const QString &table : sheet.tables)
                TablesList.Add(sheet.name + QLatin1Char(':') + table);
        break;
    case edtRange:
        for (const lv::excel::DefinedName &name : book.names) {
            // A negative scopeSheet marks a workbook-level name, kept only for esWorkbook.
            // Sheet-level names are kept only for esSheet.
            const bool wanted =
                name.scopeSheet < 0 ? C.ExcelScope == esWorkbook : C.ExcelScope == esSheet;
            // Hidden names and names of no one-sheet range (constants,
            // formulas) are nothing a user can read rows from.
            if (wanted && !name.hidden && !name.rangeSheet.isEmpty())
                TablesList.Add(name.rangeSheet + QLatin1Char(':') + name.name);
        }
        break;
    }
    return true;
}

void TimpDM::ListSqlServerTables(const TReaderConnection &C, TStrings &TablesList, bool ShowViews,
                                 bool HideSchema)
{
    QStringList names;
    QString error;
    // The procedure branch replaces the list. The table branch adds its names without clearing
    // first.
    if (C.TableType == ttStoredProcedure) {
        OdbcListProcedures(ConnectionToOdbcString(C), QString(), QString(), names, error);
        TablesList.Clear();
        TablesList.AddStrings(names);
    } else {
        OdbcListSchemaTables(C.Server, C.DataBase, C.UserName, C.Password, names, error, ShowViews,
                             HideSchema);
        TablesList.AddStrings(names);
    }
    raiseOdbcError(error);
}

void TimpDM::ListOracleTables(const TReaderConnection &C, TStrings &TablesList, bool ShowViews)
{
    const bool procedures = C.TableType == ttStoredProcedure;
    // Logging off drops any earlier session so the record's credentials apply. The view toggle
    // below touches only the table query.
    os.logOff();
    os.connectAs = int(C.OraConnectAs);
    os.username = C.UserName;
    os.password = C.Password;
    os.server = C.Server;
    os.logOn();
    TablesList.Clear();
    lv::OracleQuery &query = procedures ? odsP : ods;
    if (!procedures)
        SetOracleViewsShown(ods.SQL, ShowViews);
    auto rows = query.open();
    QVector<QVariant> values;
    const int columns = int(rows->fields().size());
    while (!rows->atEnd()) {
        values.clear();
        // Batches are FetchRows rows (100, set in the constructor). Only the first column of each
        // row is read.
        const int n = rows->fetch(query.FetchRows, values);
        if (n <= 0)
            break;
        for (int r = 0; r < n; ++r)
            TablesList.Add(values[r * columns].toString());
    }
    os.logOff();
}

void TimpDM::ListMySqlTables(const TReaderConnection &C, TStrings &TablesList)
{
    const bool procedures = C.TableType == ttStoredProcedure;
    if (procedures) {
        um.metaDataKind = QStringLiteral("Procedures");
        um.setRestriction(QStringLiteral("PROCEDURE_SCHEMA"), C.DataBase);
    } else {
        // This overrides the empty TABLE_SCHEMA restriction set by GetTablesListR, limiting the
        // list to the record's database.
        um.setRestriction(QStringLiteral("TABLE_SCHEMA"), C.DataBase);
    }
    ListUniversalMetaData(C, TablesList, true, [&](const MetaRow &row) {
        return QuoteListedName(row(procedures ? "PROCEDURE_NAME" : "TABLE_NAME"));
    });
}

void TimpDM::ListPostgreSqlTables(const TReaderConnection &C, TStrings &TablesList, bool HideSchema)
{
    const bool procedures = C.TableType == ttStoredProcedure;
    if (procedures)
        um.metaDataKind = QStringLiteral("Procedures");
    ListUniversalMetaData(C, TablesList, true, [&](const MetaRow &row) {
        const QString schema = row(procedures ? "PROCEDURE_SCHEMA" : "TABLE_SCHEMA");
        const QString name = row(procedures ? "PROCEDURE_NAME" : "TABLE_NAME");
        // Rows from information_schema and pg_catalog return null and are left out.
        if (schema == QLatin1String("information_schema") || schema == QLatin1String("pg_catalog"))
            return QString();
        if (HideSchema)
            return QuotePgIdentifier(name);
        // Schema and name are quoted separately and joined by ".", so a "." inside either cannot
        // split the entry.
        return QuotePgIdentifier(schema) + QLatin1Char('.') + QuotePgIdentifier(name);
    });
}

bool TimpDM::ListInterbaseTables(const TReaderConnection &C, TStrings &TablesList)
{
    // Returns false before touching uc, so GetTablesListR leaves the list as it was.
    if (C.DataBase.isEmpty())
        return false;
    const bool procedures = C.TableType == ttStoredProcedure;
    uc.setProviderName(QStringLiteral("INTERBASE"));
    uc.setServer(QString());
    if (procedures)
        um.metaDataKind = QStringLiteral("Procedures");
    ListUniversalMetaData(C, TablesList, false, [&](const MetaRow &row) {
        // Only table listings drop system tables; procedure listings keep every row.
        if (!procedures && row("TABLE_TYPE") == QLatin1String("SYSTEM TABLE"))
            return QString();
        return QuoteListedName(row(procedures ? "PROCEDURE_NAME" : "TABLE_NAME"));
    });
    return true;
}

void TimpDM::ListOleDbTables(const TReaderConnection &C, TStrings &TablesList,
                             bool ShowSystemTables, bool ShowViews, bool HideSchema)
{
    adc.close();
    adc.setConnectionString(C.Server);
    // Upper-casing makes the provider test case-blind: "Microsoft.ACE.OLEDB.12.0" holds ".ACE.",
    // so names are bracketed.
    const QString upper = C.Server.toUpper();
    m_listBrackets =
        upper.contains(QLatin1String(".JET.")) || upper.contains(QLatin1String(".ACE."));
    // The list is cleared before the separator is read, so a failure from here on leaves it empty.
    TablesList.Clear();
    const QString separator = ReadOleDbLiterals();
    if (C.TableType == ttStoredProcedure) {
        auto rows = adc.openSchema(lv::AdoSchema::Procedures);
        forEachRow(*rows, [&](const MetaRow &row) {
            TablesList.Add(QuoteListedName(row("PROCEDURE_NAME")));
        });
    } else {
        auto rows = adc.openSchema(lv::AdoSchema::Tables);
        forEachRow(*rows, [&](const MetaRow &row) {
            const QString type = row("TABLE_TYPE");
            // Plain and Access tables always pass. Views and system tables pass only when their
            // flag is set; any other type is skipped.
            const bool wanted = type == QLatin1String("TABLE") ||
                                type == QLatin1String("ACCESS TABLE") ||
                                (type == QLatin1String("VIEW") && ShowViews) ||
                                (type == QLatin1String("SYSTEM TABLE") && ShowSystemTables);
            if (!wanted)
                return;
            const QString name = QuoteListedName(row("TABLE_NAME"));
            const QString schema = row("TABLE_SCHEMA");
            const QString catalog = row("TABLE_CATALOG");
            // With separator "." and both parts present, catalog db, schema dbo and table Orders
            // give db.dbo.Orders, each part quoted as needed.
            if (HideSchema || schema.isEmpty())
                TablesList.Add(name);
            else if (!catalog.isEmpty())
                TablesList.Add(QuoteListedName(catalog) + separator + QuoteListedName(schema) +
                               separator + name);
            else
                TablesList.Add(QuoteListedName(schema) + separator + name);
        });
    }
    adc.close();
}

bool TimpDM::ListSqliteTables(const TReaderConnection &C, TStrings &TablesList)
{
    if (C.DataBase.isEmpty())
        return false;
    // Both list tables whatever TableType asks for.
    um.metaDataKind = QStringLiteral(" tables");
    ListUniversalMetaData(C, TablesList, false,
                          [&](const MetaRow &row) { return QuoteListedName(row("TABLE_NAME")); });
    return true;
}

void TimpDM::ListBdeTables(const TReaderConnection &C, TStrings &TablesList, bool ShowSystemTables)
{
    try {
        bdeDB->close();
        bdeDB->driverName = C.BDEDriver;
        bdeDB->params = C.BDEParameters.split(QLatin1Char(','), Qt::SkipEmptyParts);
        bdeDB->open();
        const QStringList names = bdeDB->tableNames(ShowSystemTables);
        TablesList.Clear();
        TablesList.AddStrings(names);
    } catch (...) {
        // Any failure, whether in opening or listing, leaves an empty list before the error goes
        // on.
        TablesList.Clear();
        throw;
    }
}

void TimpDM::ListServiceSource(const TReaderConnection &C, TStrings &TablesList)
{
    switch (C.ConnectionType) {
    case dsGoogleSpreadsheet:
        ListGoogleSheets(C, TablesList);
        break;
    case dsQVX:
        ListQvxTable(C, TablesList);
        break;
    case dsSalesForce:
        ListSalesForceObjects(C, TablesList);
        break;
    case dsJDBC:
        ListJdbcTables(C, TablesList);
        break;
    case dsClarion:
        ListClarionFiles(C, TablesList);
        break;
    case dsODATA:
        ListODataEntitySets(C, TablesList);
        break;
    case dsSlemma:
        ListSlemmaObjects(C, TablesList);
        break;
    default:
        break;
    }
}

void TimpDM::ListGoogleSheets(const TReaderConnection &C, TStrings &TablesList)
{
    clearedOnFailure(TablesList, [&] {
        TGoogleDM &google = GoogleDM();
        google.setClient_ID(C.Client_id);
        google.setClient_Secret(C.Client_Secret);
        google.setRefreshToken(C.Security_Token);
        google.HttpClient().setTimeOut(C.TimeOut);
        // SpreadSheet holds "name=id", and the id is everything after the first "=": "Budget=x1"
        // gives "x1".
        const qsizetype eq = C.SpreadSheet.indexOf(QLatin1Char('='));
        const QString id = eq < 0 ? QString() : C.SpreadSheet.mid(eq + 1);
        if (id.isEmpty())
            throw EGoogleError(
                QStringLiteral("The connection names no spreadsheet; choose one first."));
        StringArray titles;
        google.ListSheetTitles(id, titles);
        // The titles are added to whatever the list already holds.
        TablesList.AddStrings(titles);
    });
}

void TimpDM::ListQvxTable(const TReaderConnection &C, TStrings &TablesList)
{
    // Returns before clearedOnFailure, so a record with no file leaves the list untouched.
    if (C.SourceFile.isEmpty())
        return;
    clearedOnFailure(TablesList, [&] {
        TQVXFile qvx;
        qvx.FileName = UnquoteAndExpandPath(C.SourceFile);
        // Reading a missing file would leave an empty table name.
        if (!QFileInfo(qvx.FileName).isFile())
            throw lv::DbError(
                QStringLiteral("The QVX file \"%1\" does not exist").arg(qvx.FileName));
        qvx.ReadHeader();
        // A header without a QvxTableHeader element is refused, and the wrapper then empties the
        // list.
        if (!qvx.FileXmlHeader.contains(QLatin1String("<QvxTableHeader")))
            throw lv::DbError(
                QStringLiteral("The file \"%1\" is not a QVX file").arg(qvx.FileName));
        TablesList.Clear();
        // A table without a name gives no entry, not an empty one.
        if (!qvx.TableName.trimmed().isEmpty())
            TablesList.Add(qvx.TableName);
    });
}

void TimpDM::ListSalesForceObjects(const TReaderConnection &C, TStrings &TablesList)
{
    clearedOnFailure(TablesList, [&] {
        TSalesForceAPI api;
        api.Username = C.UserName;
        api.Password = C.Password;
        api.Client_id = C.Client_id;
        api.Client_Secret = C.Client_Secret;
        api.Security_Token = C.Security_Token;
        api.Environment = C.Environment;
        api.HttpClient().setTimeOut(C.TimeOut);
        // setDelimitedText splits the answer on the ";" delimiter set by GetTablesListR and
        // replaces the list.
        TablesList.setDelimitedText(api.GetListOfTables());
    });
}

namespace {

// The names of a JDBC listing: separated by ";", each quoted by the
// driver's quote string ("...", `...` or [...], the closing one doubled
// inside) where it is no plain name, so a ";" inside quotes is part of it.
QStringList splitJdbcNames(const QString &list)
{
    QStringList names;
    // Empty input gives no names. A trailing ";" gives a last empty one: "a;" yields "a" and "".
    if (list.isEmpty())
        return names;
    QString current;
    QChar close;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QChar c = list.at(i);
        current += c;
        // Inside quotes every character, ";" included, is kept. A doubled closing character stays
        // in the name and keeps the quote open.
        if (!close.isNull()) {
            if (c == close) {
                if (i + 1 < list.size() && list.at(i + 1) == close)
                    current += list.at(++i);
                else
                    close = QChar();
            }
            continue;
        }
        // A quote character opens quoting only at the start of a name or right after a ".". In
        // ab"c it is an ordinary character.
        const bool nameStart = current.size() == 1 || current.at(current.size() - 2) == u'.';
        if (nameStart && (c == u'"' || c == u'`' || c == u'['))
            close = c == u'[' ? QChar(u']') : c;
        else if (c == u';') {
            current.chop(1);
            names << current;
            current.clear();
        }
    }
    names << current;
    return names;
}

} // namespace

void TimpDM::ListJdbcTables(const TReaderConnection &C, TStrings &TablesList)
{
    TJDBCApi api;
    api.Url = C.Server;
    api.userName = C.UserName;
    api.Password = C.Password;
    // The names are split before the list is cleared, so a failing call leaves the earlier entries
    // in place.
    const QStringList names = splitJdbcNames(api.GetListOfTables());
    TablesList.Clear();
    TablesList.AddStrings(names);
}

void TimpDM::ListClarionFiles(const TReaderConnection &C, TStrings &TablesList)
{
    TFindFile finder;
    finder.IncludeDirectory = false;
    // Only .dat files directly in Directory are listed, by file name without their path.
    finder.InSubFolders = false;
    finder.SetPath(C.Directory);
    finder.FileMask = QStringLiteral("*.dat");
    finder.SearchForFiles();
    TablesList.Clear();
    for (const QString &path : std::as_const(finder))
        TablesList.Add(QFileInfo(path).fileName());
}

void TimpDM::ListODataEntitySets(const TReaderConnection &C, TStrings &TablesList)
{
    clearedOnFailure(TablesList, [&] {
        TODATAAPI api;
        // The service address comes from SourceFile, not Server.
        api.Url = C.SourceFile;
        api.Username = C.UserName;
        api.Password = C.Password;
        api.BasicAuthentication = C.BasicAuthentication;
        api.ProxyPort = C.ProxyPort;
        api.ProxyServer = C.ProxyServer;
        api.ProxyUserName = C.ProxyUserName;
        api.ProxyPassword = C.ProxyPassword;
        api.HttpClient().setTimeOut(C.TimeOut);
        // Applies the settings, reads the metadata document and lists
        // its entity sets.
        TablesList.setDelimitedText(api.GetListOfTables());
    });
}

void TimpDM::ListSlemmaObjects(const TReaderConnection &C, TStrings &TablesList)
{
    clearedOnFailure(TablesList, [&] {
        TSlemmaRestDM &bi = SlemmaRestDM();
        bi.App_ID = C.Client_id;
        bi.Client_Secret = C.Client_Secret;
        bi.Permanent_Token = C.Security_Token;
        bi.HttpClient().setTimeOut(C.TimeOut);
        // The objects are added to whatever the list already holds.
        TablesList.AddStrings(bi.GetListOfObjects());
    });
}

void TimpDM::GetGoogleSpreadSheets(TReaderConnection C, TStrings &TablesList)
{
    // The bracket and the initial Clear run first, so the list is empty from here on. A failure
    // leaves it empty as well.
    const UpdateBracket bracket(TablesList);
    C = ExpandConnectionMacros(C);
    TablesList.Delimiter = QLatin1Char(';');
    TablesList.Clear();
    try {
        TGoogleDM &google = GoogleDM();
        google.setClient_ID(C.Client_id);
        google.setClient_Secret(C.Client_Secret);
        google.setRefreshToken(C.Security_Token);
        google.HttpClient().setTimeOut(C.TimeOut);
        StringArray sheets;
        google.ListSpreadsheets(sheets);
        TablesList.AddStrings(sheets);
    } catch (...) {
        TablesList.Clear();
        throw;
    }
}

void TimpDM::GetGoogleSpreadSheets(const TReaderConnection &C, QStringList &TablesList)
{
    // The list is copied back whether or not the call threw, so the caller always sees the emptied
    // list after a failure.
    TStringList list(TablesList);
    try {
        GetGoogleSpreadSheets(C, list);
    } catch (...) {
        TablesList = list.items();
        throw;
    }
    TablesList = list.items();
}
