// The visual query builder: a metadata tree, a query tree, sub-query tabs,
// the design pane with a box per data source and the columns pane, all on
// one headless core (query model, parser, metadata) that the SQL text
// generator also follows. Every change the user makes is one change of the
// core's query, so the generator writes the text once per change.
#pragma once

#include "LinkPainters.h"
#include "MetadataTreePane.h"
#include "QueryBuilderLook.h"
#include "QueryTreePane.h"
#include "querybuilder/QueryBuilderCore.h"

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
class SubQueryTabs;
class AddObjectDialog;
enum class ListViewStyle;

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

    // The union sub-query the design and columns panes show (see the core).
    const SubQueryPath &ActiveUnionSubQuery() const { return m_core.ActiveUnionSubQuery(); }
    void setActiveUnionSubQuery(const SubQueryPath &path) { m_core.setActiveUnionSubQuery(path); }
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
    int DefaultTableWidth() const { return m_core.defaultBoxWidth(); }
    void setDefaultTableWidth(int width) { m_core.setDefaultBoxWidth(width); }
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

    // --- commands (each one change of the query; see the core)
    int addObject(int index) { return m_core.addObject(index); }
    void addObjects(const std::vector<int> &indexes) { m_core.addObjects(indexes); }
    int addDerivedTable() { return m_core.addDerivedTable(); }
    int addUnionSubQuery() { return m_core.addUnionSubQuery(); }
    int copyUnionSubQuery() { return m_core.copyUnionSubQuery(); }
    bool removeDataSource(int source) { return m_core.removeDataSource(source); }
    bool removeLink(int link) { return m_core.removeLink(link); }
    bool setLinkKind(int link, JoinKind kind) { return m_core.setLinkKind(link, kind); }
    int addLink(const Link &link) { return m_core.addLink(link); }
    bool setFieldChecked(int source, const QString &field, bool checked)
    {
        return m_core.setFieldChecked(source, field, checked);
    }
    void showAddObjectDialog();
    void showQueryPropertiesDialog();
    // Opens the link dialog on link `link`, or on a new link when -1.
    void showLinkDialog(int link = -1);
    void showMetadataContainerEditor();
    AddObjectDialog *addObjectDialog() const { return m_addObjectDialog; }

    // --- fields of a box and layout of the boxes (see the core)
    QStringList sourceFields(const SubQuery &query, int source) const
    {
        return m_core.sourceFields(query, source);
    }
    QString fieldExpression(const DataSource &source, const QString &field) const
    {
        return m_core.fieldExpression(source, field);
    }
    QString quotedField(const QString &field) const { return m_core.quotedField(field); }
    bool expressionIsField(const QString &expression, const DataSource &source,
                           const QString &field) const
    {
        return m_core.expressionIsField(expression, source, field);
    }
    BoxGeometry boxGeometry(const SubQueryPath &path, int source)
    {
        return m_core.boxGeometry(path, source);
    }
    void setBoxGeometry(const SubQueryPath &path, int source, const BoxGeometry &g)
    {
        m_core.setBoxGeometry(path, source, g);
    }
    QString saveLayout(const SubQueryPath &path) { return m_core.saveLayout(path); }
    bool loadLayout(const SubQueryPath &path, const QString &xml)
    {
        return m_core.loadLayout(path, xml);
    }
    template <typename F> bool editActive(F &&change)
    {
        return m_core.editActive(std::forward<F>(change));
    }
    bool userChangeAllowed() { return m_core.userChangeAllowed(); }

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
    void refreshPanes();
    void applyLook();

    TacQueryBuilderCore m_core;
    QueryBuilderLook m_look;
    LinkPainterClass m_linkPainter = LinkPainterClass::Access;
    bool m_columnsVisible = true;
    bool m_metadataVisible = true;
    QueryTreeOptions m_treeOptions;
    ListViewStyle m_addObjectStyle;
    QSize m_addObjectMinimum{430, 430};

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
