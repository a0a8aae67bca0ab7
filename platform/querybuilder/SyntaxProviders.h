// Syntax providers: one per SQL dialect the builder knows. A provider
// decides how names are quoted, which words are reserved, how a row limit
// is written and how its text is lexed.
#pragma once

#include "SqlLexer.h"
#include "sql/Identifiers.h"

#include <QObject>
#include <QString>
#include <memory>

namespace lv::qb {

class TacBaseMetadataProvider;

// How a dialect writes a row limit.
enum class RowLimitSyntax {
    None,       // the dialect has none
    Top,        // SELECT TOP n (and START AT m on Sybase ASA)
    Limit,      // LIMIT n OFFSET m
    LimitComma, // LIMIT m, n (old MySQL)
    FirstSkip,  // SELECT FIRST n SKIP m (Firebird) / SELECT SKIP m FIRST n (Informix)
    Rows,       // ROWS m TO n (InterBase)
    FetchFirst, // OFFSET m ROWS FETCH FIRST n ROWS ONLY
    RowNum,     // WHERE ROWNUM <= n (Oracle)
};

class TacBaseSyntaxProvider : public QObject {
    Q_OBJECT
public:
    explicit TacBaseSyntaxProvider(QObject *parent = nullptr) : QObject(parent) {}

    // The entry name of the builder's syntax list ("MySQL", "Firebird").
    virtual QString Name() const = 0;
    virtual LexerRules lexerRules() const;
    // The naming rules of the dialect (quote characters, case folding,
    // reserved words), kept with every other piece of the program that
    // quotes names in platform/sql/Identifiers.
    virtual lv::sql::Stack stack() const { return lv::sql::Stack::Ansi; }
    // Opening and closing quote of names.
    QChar quoteBegin() const;
    QChar quoteEnd() const;
    // The dialect's reserved words, and the key words the builder's reader
    // never takes as a name (so that it reads its own text back).
    virtual bool IsReservedWord(const QString &word) const;
    virtual RowLimitSyntax rowLimitSyntax() const { return RowLimitSyntax::None; }
    bool SupportsLimit() const { return rowLimitSyntax() != RowLimitSyntax::None; }
    virtual bool SupportsOffset() const;
    // Informix writes SKIP before FIRST.
    virtual bool skipBeforeFirst() const { return false; }

    // Always quoted, embedded quote characters doubled.
    QString QuoteIdentifier(const QString &name) const;
    // Quoted unless the name reads back as itself bare (the rules of
    // lv::sql::isPlainIdentifier for stack(), and no word of
    // IsReservedWord). On MySQL and SQLite every name is quoted.
    QString QuoteIdentifierIfNeed(const QString &name) const;
    bool NeedsQuoting(const QString &name) const;
    // The real name of a name token: quotes removed, doubled quotes undone.
    QString UnquoteIdentifier(const QString &text) const;
    bool IsQuotedIdentifier(const QString &text) const;
    // Letters, digits, "_" and "$" (not first), not reserved; case aside.
    bool isPlainIdentifier(const QString &name) const;
};

// The universal provider reads every quoting style. With automatic server
// detection on, it follows the server of the metadata provider it is shown
// (PostgreSQL, MySQL, Firebird, SQLite, SQL Server) once detectServer() is
// called; otherwise it writes names in double quotes and LIMIT/OFFSET.
class TacUniversalSyntaxProvider : public TacBaseSyntaxProvider {
    Q_OBJECT
public:
    explicit TacUniversalSyntaxProvider(QObject *parent = nullptr);
    ~TacUniversalSyntaxProvider() override;
    QString Name() const override { return QStringLiteral("Universal"); }
    // Without a detected server: double quotes, no folding, the reserved
    // words of standard SQL.
    lv::sql::Stack stack() const override;
    bool AutoDetectServer() const { return m_autoDetect; }
    void setAutoDetectServer(bool on);
    // Asks the provider what server it is connected to; keeps the answer
    // when automatic detection is on. Returns the detected provider or null.
    const TacBaseSyntaxProvider *detectServer(TacBaseMetadataProvider *metadata);
    const TacBaseSyntaxProvider *detected() const { return m_detected.get(); }

    LexerRules lexerRules() const override;
    bool IsReservedWord(const QString &word) const override;
    RowLimitSyntax rowLimitSyntax() const override;
    bool SupportsOffset() const override;

private:
    bool m_autoDetect = false;
    std::unique_ptr<TacBaseSyntaxProvider> m_detected;
};

class TacSQL92SyntaxProvider : public TacBaseSyntaxProvider {
    Q_OBJECT
public:
    using TacBaseSyntaxProvider::TacBaseSyntaxProvider;
    QString Name() const override { return QStringLiteral("ANSI SQL/92"); }
};

class TacSQL89SyntaxProvider : public TacBaseSyntaxProvider {
    Q_OBJECT
public:
    using TacBaseSyntaxProvider::TacBaseSyntaxProvider;
    QString Name() const override { return QStringLiteral("ANSI SQL/89"); }
};

class TacSQL2003SyntaxProvider : public TacBaseSyntaxProvider {
    Q_OBJECT
public:
    using TacBaseSyntaxProvider::TacBaseSyntaxProvider;
    QString Name() const override { return QStringLiteral("ANSI SQL/2003"); }
    RowLimitSyntax rowLimitSyntax() const override { return RowLimitSyntax::FetchFirst; }
};

enum class TMSSQLServerVersion { SQL7, SQL2000, SQL2005 };
class TacMSSQLSyntaxProvider : public TacBaseSyntaxProvider {
    Q_OBJECT
public:
    using TacBaseSyntaxProvider::TacBaseSyntaxProvider;
    QString Name() const override { return QStringLiteral("Microsoft SQL Server"); }
    lv::sql::Stack stack() const override { return lv::sql::Stack::SqlServer; }
    TMSSQLServerVersion ServerVersion = TMSSQLServerVersion::SQL2005;
    LexerRules lexerRules() const override;
    RowLimitSyntax rowLimitSyntax() const override { return RowLimitSyntax::Top; }
};

enum class TMSAccessServerVersion { Jet3, Jet4 };
class TacMSAccessSyntaxProvider : public TacBaseSyntaxProvider {
    Q_OBJECT
public:
    using TacBaseSyntaxProvider::TacBaseSyntaxProvider;
    QString Name() const override { return QStringLiteral("Microsoft Access"); }
    lv::sql::Stack stack() const override { return lv::sql::Stack::Brackets; }
    TMSAccessServerVersion ServerVersion = TMSAccessServerVersion::Jet4;
    LexerRules lexerRules() const override;
    RowLimitSyntax rowLimitSyntax() const override { return RowLimitSyntax::Top; }
};

enum class TOracleServerVersion { Oracle7, Oracle8, Oracle9, Oracle10 };
class TacOracleSyntaxProvider : public TacBaseSyntaxProvider {
    Q_OBJECT
public:
    using TacBaseSyntaxProvider::TacBaseSyntaxProvider;
    LexerRules lexerRules() const override { return sql::scanRules(sql::Dialect::Oracle); }
    QString Name() const override { return QStringLiteral("Oracle"); }
    lv::sql::Stack stack() const override { return lv::sql::Stack::Oracle; }
    TOracleServerVersion ServerVersion = TOracleServerVersion::Oracle10;
    RowLimitSyntax rowLimitSyntax() const override { return RowLimitSyntax::RowNum; }
};

class TacMYSQLSyntaxProvider : public TacBaseSyntaxProvider {
    Q_OBJECT
public:
    using TacBaseSyntaxProvider::TacBaseSyntaxProvider;
    QString Name() const override { return QStringLiteral("MySQL"); }
    // Free text, kept normalised: up to three dot-separated integers, the
    // missing ones 0 ("5.1" becomes "5.1.0").
    QString ServerVersion() const { return m_version; }
    void setServerVersion(const QString &text) { m_version = normalizeVersion(text); }
    static QString normalizeVersion(const QString &text);
    // The version as one number: 4.1.0 is 40100.
    int versionNumber() const;
    LexerRules lexerRules() const override;
    lv::sql::Stack stack() const override { return lv::sql::Stack::MySql; }
    RowLimitSyntax rowLimitSyntax() const override;

private:
    QString m_version = QStringLiteral("5.0.0");
};

class TacPGSQLSyntaxProvider : public TacBaseSyntaxProvider {
    Q_OBJECT
public:
    using TacBaseSyntaxProvider::TacBaseSyntaxProvider;
    QString Name() const override { return QStringLiteral("PostgreSQL"); }
    lv::sql::Stack stack() const override { return lv::sql::Stack::PostgreSQL; }
    LexerRules lexerRules() const override;
    RowLimitSyntax rowLimitSyntax() const override { return RowLimitSyntax::Limit; }
};

class TacIBSyntaxProvider : public TacBaseSyntaxProvider {
    Q_OBJECT
public:
    using TacBaseSyntaxProvider::TacBaseSyntaxProvider;
    LexerRules lexerRules() const override { return sql::scanRules(sql::Dialect::Firebird); }
    QString Name() const override { return QStringLiteral("Interbase"); }
    lv::sql::Stack stack() const override { return lv::sql::Stack::Firebird; }
    RowLimitSyntax rowLimitSyntax() const override { return RowLimitSyntax::Rows; }
};

enum class TFirebirdServerVersion { Firebird1, Firebird15, Firebird20 };
class TacFirebirdSyntaxProvider : public TacBaseSyntaxProvider {
    Q_OBJECT
public:
    using TacBaseSyntaxProvider::TacBaseSyntaxProvider;
    LexerRules lexerRules() const override { return sql::scanRules(sql::Dialect::Firebird); }
    QString Name() const override { return QStringLiteral("Firebird"); }
    lv::sql::Stack stack() const override { return lv::sql::Stack::Firebird; }
    TFirebirdServerVersion ServerVersion = TFirebirdServerVersion::Firebird20;
    RowLimitSyntax rowLimitSyntax() const override { return RowLimitSyntax::FirstSkip; }
};

enum class TInformixServerVersion { DS8, DS9, DS10 };
class TacInformixSyntaxProvider : public TacBaseSyntaxProvider {
    Q_OBJECT
public:
    using TacBaseSyntaxProvider::TacBaseSyntaxProvider;
    LexerRules lexerRules() const override { return sql::scanRules(sql::Dialect::Informix); }
    QString Name() const override { return QStringLiteral("Informix"); }
    lv::sql::Stack stack() const override { return lv::sql::Stack::Informix; }
    TInformixServerVersion ServerVersion = TInformixServerVersion::DS10;
    RowLimitSyntax rowLimitSyntax() const override { return RowLimitSyntax::FirstSkip; }
    bool SupportsOffset() const override; // SKIP came with version 10
    bool skipBeforeFirst() const override { return true; }
};

class TacSQLiteSyntaxProvider : public TacBaseSyntaxProvider {
    Q_OBJECT
public:
    using TacBaseSyntaxProvider::TacBaseSyntaxProvider;
    QString Name() const override { return QStringLiteral("SQLite"); }
    lv::sql::Stack stack() const override { return lv::sql::Stack::SQLite; }
    LexerRules lexerRules() const override;
    RowLimitSyntax rowLimitSyntax() const override { return RowLimitSyntax::Limit; }
};

enum class TSybaseServerVersion { ASA, ASE };
class TacSybaseSyntaxProvider : public TacBaseSyntaxProvider {
    Q_OBJECT
public:
    using TacBaseSyntaxProvider::TacBaseSyntaxProvider;
    QString Name() const override { return QStringLiteral("Sybase"); }
    lv::sql::Stack stack() const override { return lv::sql::Stack::SqlServer; }
    TSybaseServerVersion ServerVersion = TSybaseServerVersion::ASE;
    LexerRules lexerRules() const override;
    RowLimitSyntax rowLimitSyntax() const override { return RowLimitSyntax::Top; }
    bool SupportsOffset() const override; // START AT on ASA only
};

class TacDB2SyntaxProvider : public TacBaseSyntaxProvider {
    Q_OBJECT
public:
    using TacBaseSyntaxProvider::TacBaseSyntaxProvider;
    QString Name() const override { return QStringLiteral("DB2"); }
    lv::sql::Stack stack() const override { return lv::sql::Stack::Db2; }
    RowLimitSyntax rowLimitSyntax() const override { return RowLimitSyntax::FetchFirst; }
    bool SupportsOffset() const override { return false; }
};

// The builder's syntax list, in combo order (index 0..14). Names shown and
// a factory per entry; an index outside the list means entry 0.
int syntaxProviderCount();
QString syntaxProviderName(int index);
std::unique_ptr<TacBaseSyntaxProvider> createSyntaxProvider(int index);
// The entry whose class is exactly that of `provider`; 0 when none.
int syntaxProviderIndex(const TacBaseSyntaxProvider *provider);

// The dialect numbers the builder window is opened with. The numbers are
// the ones callers and saved settings hold, so they never change. Any
// other number is valid too and means Universal with its own defaults.
enum class BuilderDialect : int {
    Sql92 = 0,
    Sql89 = 1,
    Sql2003 = 3,
    Universal = 4, // with server detection on
    SqlServer7 = 10,
    SqlServer2000 = 11,
    SqlServer2005 = 12,
    MySql300 = 20, // the server version "3.0.0"
    MySql400 = 21,
    MySql410 = 22,
    MySql500 = 23,
    PostgreSql = 30,
    Sqlite = 40,
    Oracle7 = 50,
    Oracle8 = 51,
    Oracle9 = 52,
    Oracle10 = 53,
    InformixDS8 = 60,
    InformixDS9 = 61,
    InformixDS10 = 62,
    // Access: two numbers read as Jet 3, four as Jet 4
    AccessJet3 = 70,
    AccessJet4 = 71,
    AccessJet3B = 72,
    AccessJet4B = 73,
    AccessJet4C = 74,
    AccessJet4D = 75,
    InterBase = 90,
    SybaseAsa = 100,
    SybaseAse = 101,
};

// A provider for a dialect number of the builder window; an unknown number
// gives Universal with its own defaults.
std::unique_ptr<TacBaseSyntaxProvider> syntaxProviderForDialect(BuilderDialect dialect);

} // namespace lv::qb

using TacBaseSyntaxProvider = lv::qb::TacBaseSyntaxProvider;
using TacUniversalSyntaxProvider = lv::qb::TacUniversalSyntaxProvider;
using TacSQL92SyntaxProvider = lv::qb::TacSQL92SyntaxProvider;
using TacSQL89SyntaxProvider = lv::qb::TacSQL89SyntaxProvider;
using TacSQL2003SyntaxProvider = lv::qb::TacSQL2003SyntaxProvider;
using TacMSSQLSyntaxProvider = lv::qb::TacMSSQLSyntaxProvider;
using TacMSAccessSyntaxProvider = lv::qb::TacMSAccessSyntaxProvider;
using TacOracleSyntaxProvider = lv::qb::TacOracleSyntaxProvider;
using TacMYSQLSyntaxProvider = lv::qb::TacMYSQLSyntaxProvider;
using TacPGSQLSyntaxProvider = lv::qb::TacPGSQLSyntaxProvider;
using TacIBSyntaxProvider = lv::qb::TacIBSyntaxProvider;
using TacFirebirdSyntaxProvider = lv::qb::TacFirebirdSyntaxProvider;
using TacInformixSyntaxProvider = lv::qb::TacInformixSyntaxProvider;
using TacSQLiteSyntaxProvider = lv::qb::TacSQLiteSyntaxProvider;
using TacSybaseSyntaxProvider = lv::qb::TacSybaseSyntaxProvider;
using TacDB2SyntaxProvider = lv::qb::TacDB2SyntaxProvider;
