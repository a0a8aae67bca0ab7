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
#include <optional>

namespace lv::qb {

class TacBaseMetadataProvider;
class TacBaseSyntaxProvider;

// The cells of a row of the columns pane, in the pane's order; Criteria is
// the first "Or" column, and the others follow it.
enum class ColumnCell {
    Output,
    Expression,
    Aggregate,
    Alias,
    SortType,
    SortOrder,
    Grouping,
    CriteriaFor,
    Criteria
};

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

    // --- the user's edits of the column rows of the sub-query at `path`.
    // The text is trimmed and checked first: bad text returns false with the
    // reason in `error` (empty when there is nothing to say) and changes
    // nothing. Then a sleeping designer is woken (false when it stays
    // asleep; waking starts an empty query, which the edit goes to). Then
    // the change is made as one change of the query.
    //
    // Typing an expression into row `columns.size()` adds a row; clearing
    // the expression of a row removes it. Expressions and criteria are
    // normalised by the syntax; an alias is quoted when the syntax needs it.
    // A sort type or order keeps the orders 1..n (see QbQuery).
    bool setColumnText(const SubQueryPath &path, int row, ColumnCell cell, const QString &text,
                       QString *error = nullptr);
    bool setColumnCriterion(const SubQueryPath &path, int row, int orColumn, const QString &text,
                            QString *error = nullptr);
    // Output or Grouping.
    bool setColumnChecked(const SubQueryPath &path, int row, ColumnCell cell, bool on);
    bool removeColumns(const SubQueryPath &path, int row, int count = 1);

signals:
    // The query, the sleep state or the syntax changed: the text is due.
    void sqlChanged();
    void OnSQLError(const lv::qb::SqlParseError &error);
    // Connect directly: set `allow` to false to keep the loaded text.
    void OnWakeQuery(bool &allow);
    void metadataChanged();

private:
    // Wakes the designer for a user's edit of `path`; the path to edit, or
    // none when the designer stays asleep.
    std::optional<SubQueryPath> wakeForEdit(const SubQueryPath &path);
    // The text as the syntax writes an expression; false with the parser's
    // message in `error` when it does not read.
    bool normalized(const QString &text, QString &out, QString *error) const;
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
