// The headless half of the visual designer: the query it edits, its syntax
// provider, its metadata provider and container, loading SQL text, sleep
// mode and offline work. The designer widget wraps one and shows it.
#pragma once

#include "MetadataContainer.h"
#include "MetadataProviders.h"
#include "QueryModel.h"
#include "SqlParser.h"

#include <QHash>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QStringList>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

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

// Where a box stands on the design pane.
struct BoxGeometry {
    QPointF pos;
    QSizeF size;
};

// The measures of a box on the design pane, which new boxes are placed by.
struct BoxMetrics {
    static constexpr qreal TitleHeight = 20;
    static constexpr qreal RowHeight = 18;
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

    // --- the view: the union sub-query the design and columns panes show
    // (the path of its query, pairs of union part and derived source, and
    // its union index). Before viewChanged() the fields of its objects are
    // read, so the panes only read.
    const SubQueryPath &ActiveUnionSubQuery() const { return m_active; }
    void setActiveUnionSubQuery(const SubQueryPath &path);
    // Reads the fields the view needs, then sends viewChanged().
    void refreshView();

    // --- fields of a source, as the design pane shows them (no reading)
    QStringList sourceFields(const SubQuery &query, int source) const;
    // The column expression of a field of a source ("o.id", "\"Order\".*").
    QString fieldExpression(const DataSource &source, const QString &field) const;
    // A field name as the text writes it.
    QString quotedField(const QString &field) const;
    // True when a column expression names `field` of `source`, however it was
    // quoted when written (by this dialect or one chosen before): quoted
    // names compare exactly, bare ones without regard to case.
    bool expressionIsField(const QString &expression, const DataSource &source,
                           const QString &field) const;

    // --- commands on the active union sub-query (each one change)
    // Before a change by the user: wakes a sleeping designer (asking
    // OnWakeQuery); false when it stays asleep.
    bool userChangeAllowed();
    // Runs `change` on the active union sub-query as one user change; false
    // when the designer stays asleep or the path is gone.
    template <typename F> bool editActive(F &&change)
    {
        if (!userChangeAllowed())
            return false;
        return m_query.editSubQuery(m_active, std::forward<F>(change));
    }
    // Adds metadata object `index` of the container; the new source's index
    // or -1.
    int addObject(int index);
    void addObjects(const std::vector<int> &indexes);
    // Adds "(select *) as SubQuery" and returns its source index.
    int addDerivedTable();
    // Adds a union sub-query to the active query and makes it active.
    int addUnionSubQuery();
    // Adds a copy of the active union sub-query, boxes where they stood.
    int copyUnionSubQuery();
    bool removeDataSource(int source);
    bool removeLink(int link);
    bool setLinkKind(int link, JoinKind kind);
    int addLink(const Link &link);
    // Checks or unchecks a field of a box ("*" for all of them).
    bool setFieldChecked(int source, const QString &field, bool checked);

    // --- layout of the boxes of a union sub-query
    int defaultBoxWidth() const { return m_defaultBoxWidth; }
    void setDefaultBoxWidth(int width) { m_defaultBoxWidth = std::max(40, width); }
    // A box not placed yet gets the next cell of a grid, kept from then on.
    BoxGeometry boxGeometry(const SubQueryPath &path, int source);
    void setBoxGeometry(const SubQueryPath &path, int source, const BoxGeometry &g);
    // XML under one root element; loading places the boxes by source name.
    QString saveLayout(const SubQueryPath &path);
    bool loadLayout(const SubQueryPath &path, const QString &xml);

signals:
    // The query, the sleep state or the syntax changed: the text is due.
    void sqlChanged();
    void OnSQLError(const lv::qb::SqlParseError &error);
    // Connect directly: set `allow` to false to keep the loaded text.
    void OnWakeQuery(bool &allow);
    void metadataChanged();
    void activeUnionSubQueryChanged();
    // The view is due to be shown again: the query, the active sub-query,
    // the metadata or the sleep state changed, and the fields of the active
    // sub-query's objects are read.
    void viewChanged();

private:
    bool loadSQL(const QString &text);
    void queryChanged();
    void containerChanged();
    void fixActivePath();
    // Reads the fields of the active sub-query's objects not read yet; true
    // when any was read (the container's change has then refreshed the view).
    bool loadViewFields();
    QString geometryKey(const SubQueryPath &path, int source) const;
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
    SubQueryPath m_active{0};
    int m_defaultBoxWidth = 90;
    // Box geometry by union sub-query path and source reference name.
    QHash<QString, BoxGeometry> m_geometry;
};

} // namespace lv::qb

using TacQueryBuilderCore = lv::qb::TacQueryBuilderCore;
