/*
 * Assembles the query builder widget around its core: the constructor builds the panes and
 * splitters, registers keyboard actions and forwards the core's signals. Each viewChanged from the
 * core makes refreshPanes bring the sleep note, tabs, design pane, columns pane and query tree in
 * line with the query. Look setters clamp a value into m_look and then reapply the whole look
 * through applyLook. Pane setters keep the left splitter shown whenever either of its two trees
 * is. Dialogs are made on demand: the add-object dialog is kept and reused, and the others delete
 * themselves on close.
 */
#include "TacQueryBuilder.h"

#include "AddObjectDialog.h"
#include "ColumnsPane.h"
#include "DesignPane.h"
#include "QueryBuilderDialogs.h"
#include "QueryTreePane.h"
#include "SubQueryTabs.h"
#include "querybuilder/SQLBuilderPlainText.h"
#include "querybuilder/SyntaxProviders.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

namespace lv::qb {

TacQueryBuilder::TacQueryBuilder(QWidget *parent)
    : QWidget(parent), m_addObjectStyle(ListViewStyle::Icon)
{
    setObjectName(QStringLiteral("QueryBuilder"));
    buildPanes();
    buildActions();
    // Every pane refresh is driven by viewChanged, so this connection must exist before
    // refreshView at the end of the constructor, or the first refresh would reach no pane.
    connect(&m_core, &TacQueryBuilderCore::viewChanged, this, &TacQueryBuilder::refreshPanes);
    connect(&m_core, &TacQueryBuilderCore::activeUnionSubQueryChanged, this,
            &TacQueryBuilder::activeUnionSubQueryChanged);
    connect(&m_core, &TacQueryBuilderCore::OnSQLError, this, &TacQueryBuilder::OnSQLError);
    // The direct connection runs the owner's handler at once, inside the core's emit, so any
    // change the owner makes to `allow` is already there when the core reads it back.
    connect(
        &m_core, &TacQueryBuilderCore::OnWakeQuery, this,
        [this](bool &allow) { emit OnWakeQuery(allow); }, Qt::DirectConnection);
    // The metadata tree shows the core's own container, the same one the add-object dialog lists
    // and the container editor edits.
    m_metadataTree->setContainer(&m_core.MetadataContainer());
    // applyLook needs the splitters, frame and tabs made in buildPanes; refreshView then fills
    // every pane with the current query.
    applyLook();
    m_core.refreshView();
}

TacQueryBuilder::~TacQueryBuilder()
{
    // The panes read the core, which goes before QWidget deletes children.
    disconnect(&m_core, nullptr, this, nullptr);
    // The disconnect above comes first so that no viewChanged can call refreshPanes on panes that
    // are being deleted here.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
}

void TacQueryBuilder::buildPanes()
{
    m_metadataTree = new MetadataTreePane(this);
    m_queryTree = new QueryTreePane(&m_core, this);
    m_tabs = new SubQueryTabs(&m_core, this);
    m_design = new DesignPane(&m_core, this);
    m_columns = new ColumnsPane(&m_core, this);

    // The left column stacks the metadata tree over the query tree; their visibility rules are in
    // setMetadataTreeVisible and setQueryTreeOptions.
    m_leftSplitter = new QSplitter(Qt::Vertical, this);
    m_leftSplitter->setObjectName(QStringLiteral("TreeSplitter"));
    m_leftSplitter->addWidget(m_metadataTree);
    m_leftSplitter->addWidget(m_queryTree);

    m_designFrame = new QFrame(this);
    m_designFrame->setObjectName(QStringLiteral("DesignFrame"));
    auto *designLayout = new QVBoxLayout(m_designFrame);
    designLayout->setContentsMargins(0, 0, 0, 0);
    designLayout->setSpacing(0);
    // From top to bottom the frame holds the tabs, the sleep note and the design pane; only the
    // design pane has stretch, so it takes all spare height.
    designLayout->addWidget(m_tabs);
    // While asleep the boxes are the last query built, not the loaded text.
    m_sleepNote = new QLabel(
        tr("The SQL text is not a query the diagram can show: the diagram is the last query "
           "built and no longer matches the text. A change here replaces the text."),
        m_designFrame);
    m_sleepNote->setObjectName(QStringLiteral("SleepNote"));
    m_sleepNote->setWordWrap(true);
    m_sleepNote->setMargin(4);
    m_sleepNote->setFrameShape(QFrame::StyledPanel);
    m_sleepNote->setAutoFillBackground(true);
    m_sleepNote->setBackgroundRole(QPalette::ToolTipBase);
    m_sleepNote->setForegroundRole(QPalette::ToolTipText);
    // Hidden until refreshPanes finds the core Sleeping.
    m_sleepNote->hide();
    designLayout->addWidget(m_sleepNote);
    designLayout->addWidget(m_design, 1);

    m_designSplitter = new QSplitter(Qt::Vertical, this);
    m_designSplitter->setObjectName(QStringLiteral("ColumnsSplitter"));
    m_designSplitter->addWidget(m_designFrame);
    m_designSplitter->addWidget(m_columns);
    // Spare height is shared 3 to 1 between the design frame and the columns pane.
    m_designSplitter->setStretchFactor(0, 3);
    m_designSplitter->setStretchFactor(1, 1);

    m_treeSplitter = new QSplitter(Qt::Horizontal, this);
    m_treeSplitter->setObjectName(QStringLiteral("MainSplitter"));
    m_treeSplitter->addWidget(m_leftSplitter);
    m_treeSplitter->addWidget(m_designSplitter);
    m_treeSplitter->setStretchFactor(1, 1);
    // The starting widths are 200 and 600 pixels; with stretch only on the right, widening the
    // builder widens the design side.
    m_treeSplitter->setSizes({200, 600});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_treeSplitter);

    // The query tree follows the default options until setQueryTreeOptions is called.
    m_queryTree->setVisible(m_treeOptions.TreeVisible);
    // Pane requests go through this class's addObject and showLinkDialog, the same paths the
    // actions and public commands use.
    connect(m_metadataTree, &MetadataTreePane::addObjectRequested, this,
            [this](int index) { addObject(index); });
    connect(m_design, &DesignPane::linkDialogRequested, this,
            [this](int link) { showLinkDialog(link); });
}

void TacQueryBuilder::buildActions()
{
    // One entry per action: object name, translatable text, shortcut and the command it runs.
    struct Def {
        const char *name;
        const char *text;
        QKeySequence key;
        std::function<void()> run;
    };
    const std::vector<Def> defs{
        {"actAddObject", "Add &Object...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A),
         [this] { showAddObjectDialog(); }},
        {"actAddDerivedTable", "Add &Derived Table", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D),
         [this] { addDerivedTable(); }},
        {"actAddUnionSubQuery", "Add &Union Subquery",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U), [this] { addUnionSubQuery(); }},
        {"actCopyUnionSubQuery", "&Copy Union Subquery",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), [this] { copyUnionSubQuery(); }},
        {"actNewLink", "New &Link...", QKeySequence(Qt::CTRL | Qt::Key_L),
         [this] { showLinkDialog(-1); }},
        {"actQueryProperties", "Query &Properties...",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), [this] { showQueryPropertiesDialog(); }},
        {"actMetadataContainer", "&Metadata Container...",
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M), [this] { showMetadataContainerEditor(); }},
        {"actFocusMetadataTree", "Go to Metadata Tree", QKeySequence(Qt::CTRL | Qt::Key_1),
         [this] { m_metadataTree->setFocus(Qt::ShortcutFocusReason); }},
        {"actFocusDesignPane", "Go to Design Pane", QKeySequence(Qt::CTRL | Qt::Key_2),
         [this] { m_design->setFocus(Qt::ShortcutFocusReason); }},
        {"actFocusColumnsPane", "Go to Columns Pane", QKeySequence(Qt::CTRL | Qt::Key_3),
         [this] { m_columns->setFocus(Qt::ShortcutFocusReason); }},
        {"actFocusQueryTree", "Go to Query Tree", QKeySequence(Qt::CTRL | Qt::Key_4),
         [this] { m_queryTree->setFocus(Qt::ShortcutFocusReason); }},
    };
    for (const Def &d : defs) {
        auto *a = new QAction(tr(d.text), this);
        a->setObjectName(QString::fromLatin1(d.name));
        a->setShortcut(d.key);
        // The shortcut fires only while focus is inside this builder, so two builders in one
        // window do not claim the same keys.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // The command is copied into the lambda because defs is destroyed when this function
        // returns.
        auto run = d.run;
        connect(a, &QAction::triggered, this, [run] { run(); });
        // Adding the action to this widget makes its shortcut active and lets action() find it by
        // name.
        addAction(a);
    }
    QList<QAction *> paneMenu;
    // The design pane's menu gets the six commands only; the four focus actions stay key-only.
    for (const char *name : {"actAddObject", "actAddDerivedTable", "actAddUnionSubQuery",
                             "actCopyUnionSubQuery", "actNewLink", "actQueryProperties"})
        paneMenu << action(QString::fromLatin1(name));
    m_design->setPaneActions(paneMenu);
}

QAction *TacQueryBuilder::action(const QString &name) const
{
    // Returns null for a name that no action has.
    return findChild<QAction *>(name, Qt::FindDirectChildrenOnly);
}

// ---- state -----------------------------------------------------------------

void TacQueryBuilder::setMetadataProvider(TacBaseMetadataProvider *provider)
{
    m_core.setMetadataProvider(provider);
}

void TacQueryBuilder::setWorkOffline(bool on)
{
    m_core.setOffline(on);
}

void TacQueryBuilder::RefreshMetadata()
{
    m_core.RefreshMetadata();
}

bool TacQueryBuilder::setSQL(const QString &text)
{
    return m_core.setSQL(text);
}

QString TacQueryBuilder::SQL() const
{
    // While asleep the query model no longer matches the loaded text, so that text is returned as
    // it was.
    if (m_core.Sleeping())
        return m_core.sleepingSQL();
    const TacBaseSyntaxProvider *syntax = m_core.SyntaxProvider();
    // With no syntax provider there is no dialect to write in, and the text is empty.
    if (!syntax)
        return {};
    SqlTextOptions options;
    options.QuoteAllIdentifiers = m_core.QuoteAllIdentifiers();
    // The text is generated afresh from the query root on every call, honouring the quote-all
    // option.
    return generateSql(m_core.query().root(), *syntax, options);
}

void TacQueryBuilder::refreshPanes()
{
    // The core has read every field the panes show: they only read.
    m_sleepNote->setVisible(m_core.Sleeping());
    m_tabs->refresh();
    m_design->refresh();
    m_columns->refresh();
    m_queryTree->refresh();
    // Sent only after all four panes have refreshed, so listeners see them consistent.
    emit panesRefreshed();
}

// ---- look ------------------------------------------------------------------

void TacQueryBuilder::applyLook()
{
    // The main and left splitters share the tree splitter width; the design/columns splitter uses
    // the splitter height.
    m_treeSplitter->setHandleWidth(m_look.treeSplitterWidth);
    m_leftSplitter->setHandleWidth(m_look.treeSplitterWidth);
    m_designSplitter->setHandleWidth(m_look.splitterHeight);
    switch (m_look.borderStyle) {
    case qb::BorderStyle::ThreeD:
        m_designFrame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        break;
    case qb::BorderStyle::Flat:
        m_designFrame->setFrameStyle(QFrame::Box | QFrame::Plain);
        break;
    case qb::BorderStyle::UltraFlat:
        m_designFrame->setFrameStyle(QFrame::HLine | QFrame::Plain);
        m_designFrame->setFrameShape(QFrame::Panel);
        break;
    case qb::BorderStyle::None:
        m_designFrame->setFrameStyle(QFrame::NoFrame);
        break;
    }
    // With no border the line width is 0 whatever borderWidth holds; e.g. Flat with width 5 draws
    // a 5-pixel box, None with width 5 draws nothing.
    const int width = m_look.borderStyle == qb::BorderStyle::None ? 0 : m_look.borderWidth;
    m_designFrame->setLineWidth(std::min(width, 20));
    m_designFrame->setMidLineWidth(0);
    // The tab style is handed to the sub-query tabs on every reapply, not only when it changes.
    m_tabs->setTabStyle(m_look.tabStyle);
    m_design->setDarkness(m_look.bkImageDarkness);
}

void TacQueryBuilder::setColumnsPaneVisible(bool on)
{
    // The flag is kept for the ColumnsPaneVisible property getter.
    m_columnsVisible = on;
    m_columns->setVisible(on);
}

void TacQueryBuilder::setTreeSplitterWidth(int width)
{
    // Clamped to 1..20: 0 becomes 1 and 50 becomes 20; each look setter then reapplies every look
    // setting.
    m_look.treeSplitterWidth = std::clamp(width, 1, 20);
    applyLook();
}

void TacQueryBuilder::setSplitterHeight(int height)
{
    m_look.splitterHeight = std::clamp(height, 1, 20);
    applyLook();
}

void TacQueryBuilder::setBorderWidth(int width)
{
    // Unlike the splitters, a border may be 0 wide, so the range is 0..20.
    m_look.borderWidth = std::clamp(width, 0, 20);
    applyLook();
}

void TacQueryBuilder::setBorderStyle(qb::BorderStyle style)
{
    m_look.borderStyle = style;
    applyLook();
}

void TacQueryBuilder::setBkImageDarkness(qb::BkImageDarkness darkness)
{
    m_look.bkImageDarkness = darkness;
    applyLook();
}

void TacQueryBuilder::setTabStyle(qb::TabStyle style)
{
    m_look.tabStyle = style;
    applyLook();
}

void TacQueryBuilder::setLinkPainterClass(LinkPainterClass kind)
{
    m_linkPainter = kind;
    m_design->setLinkPainterClass(kind);
}

// ---- panes -----------------------------------------------------------------

void TacQueryBuilder::setQueryTreeOptions(const QueryTreeOptions &options)
{
    m_treeOptions = options;
    m_queryTree->setVisible(options.TreeVisible);
    // The left splitter hides only when both trees are hidden, so no empty column is left behind.
    m_leftSplitter->setVisible(m_metadataVisible || options.TreeVisible);
    m_queryTree->setOptions(options);
}

void TacQueryBuilder::setMetadataTreeVisible(bool on)
{
    m_metadataVisible = on;
    m_metadataTree->setVisible(on);
    m_leftSplitter->setVisible(on || m_treeOptions.TreeVisible);
}

GroupingType TacQueryBuilder::metadataGroupingType() const
{
    return m_metadataTree->groupingType();
}

void TacQueryBuilder::setMetadataGroupingType(GroupingType type)
{
    m_metadataTree->setGroupingType(type);
}

MetadataTreeFilter TacQueryBuilder::metadataFilter() const
{
    return m_metadataTree->filter();
}

void TacQueryBuilder::setMetadataFilter(const MetadataTreeFilter &filter)
{
    m_metadataTree->setFilter(filter);
}

void TacQueryBuilder::setAddObjectListViewStyle(ListViewStyle style)
{
    m_addObjectStyle = style;
    // The dialog may not exist yet; showAddObjectDialog applies the stored style every time it
    // opens.
    if (m_addObjectDialog)
        m_addObjectDialog->setListViewStyle(style);
}

void TacQueryBuilder::showAddObjectDialog()
{
    // Made once and reused; the minimum size is set only at creation.
    if (!m_addObjectDialog) {
        m_addObjectDialog = new AddObjectDialog(this);
        m_addObjectDialog->setMinimumSize(m_addObjectMinimum);
        connect(m_addObjectDialog, &AddObjectDialog::addObjectsRequested, this,
                [this](const std::vector<int> &ids) { addObjects(ids); });
    }
    m_addObjectDialog->setListViewStyle(m_addObjectStyle);
    // Objects and filter are re-read on every opening, so the list follows metadata changes and
    // the tree's current filter.
    m_addObjectDialog->setObjects(m_core.MetadataContainer().objects(), m_metadataTree->filter());
    m_addObjectDialog->open();
}

void TacQueryBuilder::showQueryPropertiesDialog()
{
    // A new dialog each time, deleted when closed, so no stale state survives between openings.
    auto *dialog = new QueryPropertiesDialog(&m_core, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void TacQueryBuilder::showLinkDialog(int link)
{
    // A link of -1 makes the dialog work on a new link.
    auto *dialog = new LinkDialog(&m_core, link, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void TacQueryBuilder::showMetadataContainerEditor()
{
    auto *dialog = new MetadataContainerEditor(&m_core.MetadataContainer(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace lv::qb
