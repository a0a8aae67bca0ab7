// The headless half of the visual designer: the query it edits, its syntax
// provider, its metadata provider and container, loading SQL text, sleep
// mode and offline work. The designer widget wraps one and shows it.
#pragma once

#include "MetadataContainer.h"
#include "MetadataProviders.h"
#include "QueryModel.h"
#include "SqlParser.h"

#include <QObject>
#include <QPointer>
#include <memory>

namespace lv::qb {

class TacBaseMetadataProvider;
class TacBaseSyntaxProvider;

class TacQueryBuilderCore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool AllowSleepMode READ AllowSleepMode WRITE setAllowSleepMode)
    Q_PROPERTY(bool ParsingErrorOnUnknownObjects READ ParsingErrorOnUnknownObjects WRITE
                   setParsingErrorOnUnknownObjects)
    Q_PROPERTY(bool QuoteAllIdentifiers READ QuoteAllIdentifiers WRITE setQuoteAllIdentifiers)
public:
    explicit TacQueryBuilderCore(QObject *parent = nullptr);
    ~TacQueryBuilderCore() override;

    QbQuery &query() { return m_query; }
    const QbQuery &query() const { return m_query; }

    // --- syntax: the core uses the provider; the caller owns it.
    TacBaseSyntaxProvider *SyntaxProvider() const { return m_syntax; }
    void setSyntaxProvider(TacBaseSyntaxProvider *provider);

    // --- metadata: held weakly; a provider that goes away is dropped.
    TacBaseMetadataProvider *MetadataProvider() const { return m_metadata; }
    void setMetadataProvider(TacBaseMetadataProvider *provider);
    TacMetadataContainer &MetadataContainer() { return m_container; }
    bool Offline() const { return m_offline; }
    // Online reads objects from the provider; offline uses the container as
    // it is.
    void setOffline(bool on);
    // Reads the object list again (online, with a connected provider).
    void RefreshMetadata();

    // --- loading text
    bool AllowSleepMode() const { return m_allowSleepMode; }
    void setAllowSleepMode(bool on) { m_allowSleepMode = on; }
    bool ParsingErrorOnUnknownObjects() const { return m_errorOnUnknown; }
    void setParsingErrorOnUnknownObjects(bool on) { m_errorOnUnknown = on; }
    bool QuoteAllIdentifiers() const { return m_quoteAll; }
    void setQuoteAllIdentifiers(bool on);

    // Loads text into the designer. A SELECT replaces the query (one
    // change); other text sends the designer to sleep when sleep mode is
    // allowed. A parse error (or, with ParsingErrorOnUnknownObjects, an
    // object the container does not know) raises OnSQLError, leaves the
    // query as it was and returns false.
    bool setSQL(const QString &text);
    bool Sleeping() const { return m_sleeping; }
    // The text loaded while asleep.
    const QString &sleepingSQL() const { return m_sleepingSQL; }
    // Before a visual change while asleep: asks OnWakeQuery; true when the
    // designer is awake afterwards (the loaded text is then dropped).
    bool wake();

    // A data source for a metadata object, its names quoted as the syntax
    // provider needs them, with a fresh alias when the name is taken.
    DataSource dataSourceFor(const MetadataObject &object, const SubQuery &into) const;

signals:
    // The query, the sleep state or the syntax changed: the text is due.
    void sqlChanged();
    void OnSQLError(const lv::qb::SqlParseError &error);
    // Connect directly: set `allow` to false to keep the loaded text.
    void OnWakeQuery(bool &allow);
    void metadataChanged();

private:
    void checkKnownObjects(const QueryExpr &query, const QString &text) const;
    QbQuery m_query;
    QPointer<TacBaseSyntaxProvider> m_syntax;
    QPointer<TacBaseMetadataProvider> m_metadata;
    TacMetadataContainer m_container;
    std::unique_ptr<TacBaseSyntaxProvider> m_fallbackSyntax;
    bool m_offline = true;
    bool m_allowSleepMode = true;
    bool m_errorOnUnknown = false;
    bool m_quoteAll = false;
    bool m_sleeping = false;
    QString m_sleepingSQL;
};

} // namespace lv::qb

using TacQueryBuilderCore = lv::qb::TacQueryBuilderCore;
