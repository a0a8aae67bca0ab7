// The visual query builder: a metadata tree, a query tree, sub-query tabs,
// the design pane with a box per data source and the columns pane, all on
// one headless core (query model, parser, metadata) that the SQL text
// generator also follows. Every change the user makes is one change of the
// core's query, so the generator writes the text once per change.
#pragma once

#include "LinkPainters.h"
#include "MetadataTreePane.h"
#include "QueryBuilderLook.h"
#include "querybuilder/QueryBuilderCore.h"

#include <QHash>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

class QSplitter;
class QStackedWidget;
class QTabBar;
class QFrame;
class QAction;
class QLabel;

namespace lv::qb {

class DesignPane;
class ColumnsPane;
class QueryTreePane;
class SubQueryTabs;
class AddObjectDialog;
enum class ListViewStyle;

// Options of the query tree pane.
struct QueryTreeOptions {
    bool TreeVisible = false;
    bool ShowFields = true;
    bool ShowFrom = true;
    QString FieldsNodeText = QStringLiteral("Expressions");
    QString FromNodeText = QStringLiteral("Objects");
    QString UnionsNodeText = QStringLiteral("Unions");
    bool ExpandFieldsNodes = false;
    bool ExpandFromNodes = false;
    bool ExpandQueryNodes = true;
    bool ExpandUnionsNodes = true;
    bool operator==(const QueryTreeOptions &) const = default;
};

// Where a box stands on the design pane.
struct BoxGeometry {
    QPointF pos;
    QSizeF size;
};

class TacQueryBuilder : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool AllowSleepMode READ AllowSleepMode WRITE setAllowSleepMode)
    Q_PROPERTY(bool ParsingErrorOnUnknownObjects READ ParsingErrorOnUnknownObjects WRITE
                   setParsingErrorOnUnknownObjects)
    Q_PROPERTY(bool QuoteAllIdentifiers READ QuoteAllIdentifiers WRITE setQuoteAllIdentifiers)
    Q_PROPERTY(bool ColumnsPaneVisible READ ColumnsPaneVisible WRITE setColumnsPaneVisible)
    Q_PROPERTY(int TreeSplitterWidth READ TreeSplitterWidth WRITE setTreeSplitterWidth)
    Q_PROPERTY(int SplitterHeight READ SplitterHeight WRITE setSplitterHeight)
    Q_PROPERTY(int BorderWidth READ BorderWidth WRITE setBorderWidth)
    Q_PROPERTY(int DefaultTableWidth READ DefaultTableWidth WRITE setDefaultTableWidth)
public:
    explicit TacQueryBuilder(QWidget *parent = nullptr);
    ~TacQueryBuilder() override;

    TacQueryBuilderCore &core() { return m_core; }
    QbQuery &query() { return m_core.query(); }

    // --- behaviour
    bool AllowSleepMode() const { return m_core.AllowSleepMode(); }
    void setAllowSleepMode(bool on) { m_core.setAllowSleepMode(on); }
    bool ParsingErrorOnUnknownObjects() const { return m_core.ParsingErrorOnUnknownObjects(); }
    void setParsingErrorOnUnknownObjects(bool on) { m_core.setParsingErrorOnUnknownObjects(on); }
    bool QuoteAllIdentifiers() const { return m_core.QuoteAllIdentifiers(); }
    void setQuoteAllIdentifiers(bool on) { m_core.setQuoteAllIdentifiers(on); }

    TacBaseSyntaxProvider *SyntaxProvider() const { return m_core.SyntaxProvider(); }
    void setSyntaxProvider(TacBaseSyntaxProvider *provider) { m_core.setSyntaxProvider(provider); }
    TacBaseMetadataProvider *MetadataProvider() const { return m_core.MetadataProvider(); }
    void setMetadataProvider(TacBaseMetadataProvider *provider);
    TacMetadataContainer &MetadataContainer() { return m_core.MetadataContainer(); }
    bool WorkOffline() const { return m_core.Offline(); }
    void setWorkOffline(bool on);
    void RefreshMetadata();

    // Loads text (see the core); false after a parse error.
    bool setSQL(const QString &text);
    // The query's text in the current dialect, or the loaded text while
    // asleep.
    QString SQL() const;
    bool Sleeping() const { return m_core.Sleeping(); }

    // The union sub-query the design and columns panes show: the path of its
    // query (pairs of union part and derived source) and its union index.
    const SubQueryPath &ActiveUnionSubQuery() const { return m_active; }
    void setActiveUnionSubQuery(const SubQueryPath &path);
    // Gathers changes into one; the panes follow at the outermost end.
    void BeginUpdate() { m_core.query().beginUpdate(); }
    void EndUpdate() { m_core.query().endUpdate(); }

    // --- look
    bool ColumnsPaneVisible() const { return m_columnsVisible; }
    void setColumnsPaneVisible(bool on);
    int TreeSplitterWidth() const { return m_look.treeSplitterWidth; }
    void setTreeSplitterWidth(int width);
    int SplitterHeight() const { return m_look.splitterHeight; }
    void setSplitterHeight(int height);
    int BorderWidth() const { return m_look.borderWidth; }
    void setBorderWidth(int width);
    qb::BorderStyle BorderStyle() const { return m_look.borderStyle; }
    void setBorderStyle(qb::BorderStyle style);
    qb::BkImageDarkness BkImageDarkness() const { return m_look.bkImageDarkness; }
    void setBkImageDarkness(qb::BkImageDarkness darkness);
    qb::TabStyle TabStyle() const { return m_look.tabStyle; }
    void setTabStyle(qb::TabStyle style);
    LinkPainterClass linkPainterClass() const { return m_linkPainter; }
    void setLinkPainterClass(LinkPainterClass kind);
    int DefaultTableWidth() const { return m_defaultTableWidth; }
    void setDefaultTableWidth(int width) { m_defaultTableWidth = std::max(40, width); }
    const QueryBuilderLook &look() const { return m_look; }

    // --- panes
    const QueryTreeOptions &queryTreeOptions() const { return m_treeOptions; }
    void setQueryTreeOptions(const QueryTreeOptions &options);
    bool MetadataTreeVisible() const { return m_metadataVisible; }
    void setMetadataTreeVisible(bool on);
    GroupingType metadataGroupingType() const;
    void setMetadataGroupingType(GroupingType type);
    MetadataTreeFilter metadataFilter() const;
    void setMetadataFilter(const MetadataTreeFilter &filter);
    ListViewStyle addObjectListViewStyle() const { return m_addObjectStyle; }
    void setAddObjectListViewStyle(ListViewStyle style);
    QSize addObjectMinimumSize() const { return m_addObjectMinimum; }

    DesignPane *designPane() const { return m_design; }
    ColumnsPane *columnsPane() const { return m_columns; }
    QueryTreePane *queryTreePane() const { return m_queryTree; }
    MetadataTreePane *metadataTreePane() const { return m_metadataTree; }
    SubQueryTabs *subQueryTabs() const { return m_tabs; }
    // Shown over the diagram while the designer sleeps.
    QLabel *sleepNote() const { return m_sleepNote; }

    // --- commands (each one change of the query)
    // Adds metadata object `index` of the container to the active union
    // sub-query; returns the new source's index or -1.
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
    void showAddObjectDialog();
    void showQueryPropertiesDialog();
    // Opens the link dialog on link `link`, or on a new link when -1.
    void showLinkDialog(int link = -1);
    void showMetadataContainerEditor();
    AddObjectDialog *addObjectDialog() const { return m_addObjectDialog; }

    // --- fields of a box, as the design pane shows them
    QStringList sourceFields(const SubQuery &query, int source);
    // The column expression of a field of a source ("o.id", "\"Order\".*").
    QString fieldExpression(const DataSource &source, const QString &field) const;
    // A field name as the text writes it.
    QString quotedField(const QString &field) const;
    // True when a column expression names `field` of `source`, however it was
    // quoted when written (by this dialect or one chosen before): quoted
    // names compare exactly, bare ones without regard to case.
    bool expressionIsField(const QString &expression, const DataSource &source,
                           const QString &field) const;

    // --- layout of the boxes of a union sub-query
    BoxGeometry boxGeometry(const SubQueryPath &path, int source);
    void setBoxGeometry(const SubQueryPath &path, int source, const BoxGeometry &g);
    // XML under one root element; loading places the boxes by source name.
    QString saveLayout(const SubQueryPath &path);
    bool loadLayout(const SubQueryPath &path, const QString &xml);

    // Runs `change` on the active union sub-query as one user change; false
    // when the designer stays asleep or the path is gone.
    template <typename F> bool editActive(F &&change)
    {
        if (!userChangeAllowed())
            return false;
        return m_core.query().editSubQuery(m_active, std::forward<F>(change));
    }
    // Before a change by the user: wakes a sleeping designer (asking
    // OnWakeQuery); false when it stays asleep.
    bool userChangeAllowed();

    // Commands as actions, so every one has a key.
    QAction *action(const QString &name) const;

signals:
    void OnSQLError(const lv::qb::SqlParseError &error);
    // Connected directly by the owner; set `allow` false to keep the loaded
    // text.
    void OnWakeQuery(bool &allow);
    void activeUnionSubQueryChanged();
    // The panes were brought in line with the query.
    void panesRefreshed();

private:
    void buildPanes();
    void buildActions();
    void queryChanged();
    void refreshPanes();
    void refreshMetadataTree();
    void applyLook();
    void fixActivePath();
    QString geometryKey(const SubQueryPath &path, int source) const;
    QString sourceKey(const SubQuery &q, int source) const;

    TacQueryBuilderCore m_core;
    SubQueryPath m_active{0};
    QueryBuilderLook m_look;
    LinkPainterClass m_linkPainter = LinkPainterClass::Access;
    int m_defaultTableWidth = 90;
    bool m_columnsVisible = true;
    bool m_metadataVisible = true;
    QueryTreeOptions m_treeOptions;
    ListViewStyle m_addObjectStyle;
    QSize m_addObjectMinimum{430, 430};
    // Box geometry by union sub-query path and source reference name.
    QHash<QString, BoxGeometry> m_geometry;
    bool m_refreshing = false;
    bool m_refreshAgain = false;

    QSplitter *m_treeSplitter = nullptr;
    QSplitter *m_leftSplitter = nullptr;
    QSplitter *m_designSplitter = nullptr;
    QFrame *m_designFrame = nullptr;
    QLabel *m_sleepNote = nullptr;
    MetadataTreePane *m_metadataTree = nullptr;
    QueryTreePane *m_queryTree = nullptr;
    SubQueryTabs *m_tabs = nullptr;
    DesignPane *m_design = nullptr;
    ColumnsPane *m_columns = nullptr;
    AddObjectDialog *m_addObjectDialog = nullptr;
};

} // namespace lv::qb

using TacQueryBuilder = lv::qb::TacQueryBuilder;
