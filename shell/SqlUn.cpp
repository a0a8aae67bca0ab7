/*
 * Builds a workspace tab's widgets and wires their commands. The constructor creates the frame
 * through buildForm, then the connection and run objects and the editor, then adds pictures, sizes
 * and the commands. The horizontal splitter spMain holds the connections and tables panel and the
 * vertical splitter spRight, which stacks the editor, the result area and the log. The toggle
 * handlers read their buttons' checked state to show or hide panels along with their splitter
 * handles, and fsRestorePlacement replays them after settings are restored. Panel sizes in
 * m_extents are applied on the first show and captured on each hide.
 */
#include "SqlUn.h"

#include "DMToolsUn.h"
#include "SqlLogFrameUn.h"
#include "StatusMessage.h"
#include "VelTools.h"
#include "gui/DataSource.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSpinBox>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <Qsci/qsciscintilla.h>
#include <climits>

namespace {

// The tooltip falls back to the caption when no hint is given. `down` sets the starting checked
// state, which Qt ignores on a button that is not checkable. Auto-raise draws the button flat
// until the pointer is over it.
QToolButton *makeButton(QWidget *parent, const char *name, const QString &caption,
                        const QString &hint, bool checkable, bool down = false)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(caption);
    b->setToolTip(hint.isEmpty() ? caption : hint);
    b->setCheckable(checkable);
    b->setChecked(down);
    b->setAutoRaise(true);
    return b;
}

// Shows a connection's kind as its picture instead of its code.
class ConnectionTypeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Clears the cell's text so only the picture is drawn. A null code is looked up as kind 0.
    // When dmTools is missing or the kind has no picture (NoImage), the cell stays blank.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QVariant code = index.data(Qt::DisplayRole);
        option->text.clear();
        const int image = lv::objectTypeImageIndex(code.isNull() ? 0 : code.toInt());
        if (dmTools && image != lv::NoImage) {
            option->icon = dmTools->Images.icon(image);
            option->features |= QStyleOptionViewItem::HasDecoration;
            option->decorationAlignment = Qt::AlignCenter;
        }
    }
};

// Sets the object name and returns the same pointer, so a widget can be created, named and stored
// in one expression.
template <class W> W *named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

// buildForm has to run first, because every later step uses the widgets it creates.
TSqlFrm::TSqlFrm(QWidget *parent) : QWidget(parent)
{
    buildForm();
    createConnectionObjects();
    createRunObjects();
    setUpEditor();
    // The titles take the panel colour until a theme gives them its start
    // colour; the options dialog's OK leaves them to the theme. The colour
    // reaches the headers when the tab is first shown, unless a theme came
    // first: a style sheet set costs a restyle of the header and its filter
    // boxes, and the first tab is themed before it shows.
    if (dmTools)
        m_unthemedTitleColour = dmTools->PanelColor();
    // The first SetUseLargeIcons call applies the process-wide LargeToolbarIcons setting. The
    // second call, after applyToolPictures, sizes the buttons again once they have their pictures.
    ApplyGridOptions();
    SetUseLargeIcons(LargeToolbarIcons);
    // Another style draws captions at other sizes: large buttons are sized
    // again, or their longer captions would be cut.
    if (dmTools)
        connect(dmTools, &TdmTools::ThemeApplied, this, [this] {
            // Only large buttons depend on caption size, so small ones are left alone.
            if (FUseLargeIcons)
                SetUseLargeIcons(true);
        });
    // Grouping rows is not offered by this grid.
    tbShowGroupping->setEnabled(false);
    tbShowGroupping->setToolTip(QStringLiteral("Show Grouping (not available)"));
    buildCommands();
    // The result grid's editing items lead its popup.
    QAction *first = PM->actions().value(0);
    PM->insertAction(first, Add1);
    PM->insertAction(first, Delete1);
    PM->insertAction(first, tbPost);
    PM->insertSeparator(first);
    // Buttons of every tool bar exist now: pictures, then their sizes.
    applyToolPictures();
    SetUseLargeIcons(FUseLargeIcons);
    // On restore, the stored values are read first, and then fsRestorePlacement applies them to
    // the panels. Without that second step, the checked states would not match what is shown.
    fs.OnSavePlacement = [this](lv::FormStorage &s) { saveSettings(s); };
    fs.OnRestorePlacement = [this](lv::FormStorage &s) {
        restoreSettings(s);
        fsRestorePlacement();
    };
}

TSqlFrm::~TSqlFrm() = default;

// The order in which children are added fixes the splitter indexes the handlers use. In spMain,
// Panel1 is 0 and spRight is 1. In spRight, SqlPanel is 0, the result area is 1 and LogPanel is 2.
// handle(i) is the handle just before pane i.
void TSqlFrm::buildForm()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    buildMainToolBar();
    root->addWidget(tb1);

    spMain = named(new QSplitter(Qt::Horizontal, this), "spMain");
    root->addWidget(spMain, 1);
    buildConnectionsPanel();

    // Right: the editor above the results above the log.
    spRight = named(new QSplitter(Qt::Vertical, spMain), "spRight");
    buildSqlPanel();
    buildResultArea();

    LogPanel = new TSqlLogFrame(spRight);
    LogPanel->setObjectName(QStringLiteral("LogPanel"));
    LogPanel->setMinimumHeight(0);
    // Only the result area (spRight pane 1) and the right side (spMain pane 1) take extra space
    // when the window grows.
    spRight->setStretchFactor(1, 1);
    spMain->setStretchFactor(1, 1);

    // Default panel sizes in pixels. They stay in use until restored settings replace them, and
    // applyExtents uses them on the first show.
    m_extents = {{QStringLiteral("ConnectionsGrid.Height"), 200},
                 {QStringLiteral("TablesPanel.Height"), 300},
                 {QStringLiteral("Panel1.Width"), 220},
                 {QStringLiteral("SqlPanel.Height"), 200},
                 {QStringLiteral("LogPanel.Height"), 150}};

    // Both calls must come after every widget above exists, because they connect to those widgets
    // and create the sources that bind them.
    connectFormCommands();
    createBufferSources();
}

void TSqlFrm::buildMainToolBar()
{
    tb1 = named(new QToolBar(this), "tb1");
    tbAddTab = makeButton(tb1, "tbAddTab", QStringLiteral("Add Tab"), {}, false);
    tbShowConnections = makeButton(tb1, "tbShowConnections", QStringLiteral("Connect..."),
                                   QStringLiteral("Show Connections"), true, true);
    tbShowSql = makeButton(tb1, "tbShowSql", QStringLiteral("SQL"),
                           QStringLiteral("Show Sql Statement"), true, true);
    tbShowLog =
        makeButton(tb1, "tbShowLog", QStringLiteral("Log"), QStringLiteral("Show Log"), true, true);
    tbShowVG = makeButton(tb1, "tbShowVG", QStringLiteral("Vertical"),
                          QStringLiteral("Show Vertical Grid"), true, true);
    tbReadOnly = makeButton(tb1, "tbReadOnly", QStringLiteral("Read Only"), {}, true);
    tbOptimizeWidth = makeButton(tb1, "tbOptimizeWidth", QStringLiteral("Width"),
                                 QStringLiteral("Optimize Column Width"), true);
    tbShowGroupping = makeButton(tb1, "tbShowGroupping", QStringLiteral("Groping"),
                                 QStringLiteral("Show Grouping"), true);
    tbIncS = makeButton(tb1, "tbIncS", QStringLiteral("Search"),
                        QStringLiteral("Enable Incremental Search"), true);
    tbEnableMRU = makeButton(tb1, "tbEnableMRU", QStringLiteral("MRU"),
                             QStringLiteral("Enable MRU List"), true);
    tbAutoComplete = makeButton(tb1, "tbAutoComplete", QStringLiteral("Auto Comp.."),
                                QStringLiteral("Enable SQL Auto Complete"), true);
    // The list order here is the left-to-right order of the tool bar.
    for (QToolButton *b : {tbAddTab, tbShowConnections, tbShowSql, tbShowLog, tbShowVG, tbReadOnly,
                           tbOptimizeWidth, tbShowGroupping, tbIncS, tbEnableMRU, tbAutoComplete})
        tb1->addWidget(b);
}

void TSqlFrm::buildConnectionsPanel()
{
    // Left: the stored connections above the tables of the connection in use.
    Panel1 = named(new QWidget(spMain), "Panel1");
    auto *left = new QVBoxLayout(Panel1);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    ConnectionsCaption = named(new QWidget(Panel1), "ConnectionsCaption");
    auto *captionRow = new QHBoxLayout(ConnectionsCaption);
    captionRow->setContentsMargins(4, 1, 1, 1);
    captionRow->addWidget(new QLabel(QStringLiteral("Connections"), ConnectionsCaption), 1);
    sbHideConnections = makeButton(ConnectionsCaption, "sbHideConnections", QStringLiteral("x"),
                                   QStringLiteral("Close"), false);
    captionRow->addWidget(sbHideConnections);
    left->addWidget(ConnectionsCaption);

    // spLeft pane 0 is the connection list and pane 1 is the tables panel.
    spLeft = named(new QSplitter(Qt::Vertical, Panel1), "spLeft");
    left->addWidget(spLeft, 1);
    // A read-only list with one whole row selected at a time, no headers, fixed 18-pixel rows and
    // no horizontal scroll bar. The last column stretches to fill the width.
    ConnectionsGrid = named(new QTableView(spLeft), "ConnectionsGrid");
    ConnectionsGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ConnectionsGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    ConnectionsGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ConnectionsGrid->verticalHeader()->hide();
    ConnectionsGrid->horizontalHeader()->hide();
    ConnectionsGrid->verticalHeader()->setDefaultSectionSize(18);
    ConnectionsGrid->horizontalHeader()->setStretchLastSection(true);
    ConnectionsGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    TablesPanel = named(new QWidget(spLeft), "TablesPanel");
    auto *tables = new QVBoxLayout(TablesPanel);
    tables->setContentsMargins(0, 0, 0, 0);
    tables->setSpacing(0);
    // The layout is created without a parent. addLayout below makes it a child of `tables`, which
    // then owns it.
    auto *tablesBar = new QHBoxLayout;
    tbShowSystemTables = makeButton(TablesPanel, "tbShowSystemTables", QStringLiteral("System"),
                                    QStringLiteral("Show System Tables"), true);
    tbHideSchema = makeButton(TablesPanel, "tbHideSchema", QStringLiteral("Schema"),
                              QStringLiteral("Hide Schema"), true);
    JvIncSearch = named(new QLineEdit(TablesPanel), "JvIncSearch");
    JvIncSearch->setPlaceholderText(QStringLiteral("Incremental Search"));
    tablesBar->addWidget(JvIncSearch, 1);
    tablesBar->addWidget(tbShowSystemTables);
    tablesBar->addWidget(tbHideSchema);
    tables->addLayout(tablesBar);
    lbTablesList = named(new QListWidget(TablesPanel), "lbTablesList");
    tables->addWidget(lbTablesList, 1);
}

void TSqlFrm::buildSqlPanel()
{
    SqlPanel = named(new QWidget(spRight), "SqlPanel");
    auto *sql = new QVBoxLayout(SqlPanel);
    sql->setContentsMargins(0, 0, 0, 0);
    sql->setSpacing(0);
    tbSql = named(new QToolBar(SqlPanel), "tbSql");
    // The box is editable, so a delimiter other than the three offered can be typed. "GO" is
    // selected at first.
    peSeparator = named(new QComboBox(tbSql), "peSeparator");
    peSeparator->setEditable(true);
    peSeparator->addItems({QStringLiteral("GO"), QStringLiteral("/"), QStringLiteral(";")});
    peSeparator->setCurrentIndex(0);
    peSeparator->setToolTip(QStringLiteral("Sql Statements Delimiter"));
    seRecords = named(new QSpinBox(tbSql), "seRecords");
    // Zero is allowed. The default of 1000 applies until restored settings replace it.
    seRecords->setRange(0, INT_MAX);
    seRecords->setValue(1000);
    seRecords->setToolTip(QStringLiteral("Records to Fetch"));
    tbLoadAll = makeButton(tbSql, "tbLoadAll", QStringLiteral("Load All"), {}, true);
    cbAutoClearLog = makeButton(tbSql, "cbAutoClearLog", QStringLiteral("Clear Log"),
                                QStringLiteral("Clear Log Before Run"), true);
    tbSql->addWidget(peSeparator);
    tbSql->addWidget(seRecords);
    tbSql->addWidget(tbLoadAll);
    tbSql->addWidget(cbAutoClearLog);
    sql->addWidget(tbSql);
    se = named(new QsciScintilla(SqlPanel), "se");
    sql->addWidget(se, 1);
}

// Every button except tbLoadAll reacts to `clicked`, which only a user's click emits. tbLoadAll
// reacts to `toggled`, which setChecked also emits. That is why fsRestorePlacement calls these
// handlers itself.
void TSqlFrm::connectFormCommands()
{
    connect(tbShowSql, &QToolButton::clicked, this, &TSqlFrm::tbShowSqlClick);
    connect(tbShowConnections, &QToolButton::clicked, this, &TSqlFrm::tbShowConnectionsClick);
    connect(tbShowLog, &QToolButton::clicked, this, &TSqlFrm::tbShowLogClick);
    connect(tbShowVG, &QToolButton::clicked, this, &TSqlFrm::tbShowVGClick);
    connect(tbReadOnly, &QToolButton::clicked, this, &TSqlFrm::tbReadOnlyClick);
    connect(tbOptimizeWidth, &QToolButton::clicked, this, &TSqlFrm::tbOptimizeWidthClick);
    connect(tbShowGroupping, &QToolButton::clicked, this, &TSqlFrm::tbShowGrouppingClick);
    connect(tbIncS, &QToolButton::clicked, this, &TSqlFrm::tbIncSClick);
    connect(tbEnableMRU, &QToolButton::clicked, this, &TSqlFrm::tbEnableMRUClick);
    connect(tbAutoComplete, &QToolButton::clicked, this, &TSqlFrm::tbAutoCompleteClick);
    connect(sbHideConnections, &QToolButton::clicked, this, &TSqlFrm::sbHideConnectionsClick);
    connect(tbLoadAll, &QToolButton::toggled, this, &TSqlFrm::tbLoadAllMouseUp);
    connect(LogPanel, &TSqlLogFrame::CloseClicked, this, &TSqlFrm::LogPanellgClick);
    // The frame's eventFilter sees the main tool bar's events.
    tb1->installEventFilter(this);
    connect(ConnectionsGrid, &QTableView::clicked, this, [this] { cbConListClick(); });
}

// Both sources are children of the frame, which owns them. A row that fails to post is reported in
// the status line through PostStatus.
void TSqlFrm::createBufferSources()
{
    dsConnLookup = new lv::DataSource(this);
    dsConnLookup->setObjectName(QStringLiteral("dsConnLookup"));
    dsSqlBuffer = new lv::DataSource(this);
    dsSqlBuffer->setObjectName(QStringLiteral("dsSqlBuffer"));
    // A row that cannot be posted keeps the grids where they were; say why.
    connect(dsConnLookup, &lv::DataSource::errorOccurred, this, &TSqlFrm::PostStatus);
    connect(dsSqlBuffer, &lv::DataSource::errorOccurred, this, &TSqlFrm::PostStatus);
}

void TSqlFrm::SetToolWidgetVisible(QWidget *widget, bool visible)
{
    // Qt shows a widget placed in a tool bar through that widget's action, so setting the widget's
    // own visibility would have no lasting effect there. The widget is set directly only when its
    // parent is not a tool bar or no action matches it.
    if (auto *bar = qobject_cast<QToolBar *>(widget->parentWidget()))
        for (QAction *a : bar->actions())
            if (bar->widgetForAction(a) == widget) {
                a->setVisible(visible);
                return;
            }
    widget->setVisible(visible);
}

// Only the connection list is bound to a grid, and only with its type and name columns. The
// history only gets its data set. UniqueConnection stops a repeated bind from connecting the same
// slot twice.
void TSqlFrm::BindRepository(lv::DataSet *connections, lv::DataSet *history)
{
    dsConnLookup->setDataSet(connections);
    dsConnLookup->bind(ConnectionsGrid,
                       {QStringLiteral("CONNECTION_TYPE"), QStringLiteral("CONNECTION_NAME")});
    dsSqlBuffer->setDataSet(history);
    if (dsConnLookup->model()) {
        // A model reset discards the column layout, so the layout is applied again after each
        // reset as well as now.
        connect(dsConnLookup->model(), &QAbstractItemModel::modelReset, this,
                &TSqlFrm::layOutConnectionsGrid, Qt::UniqueConnection);
        layOutConnectionsGrid();
    }
    if (connections) {
        connect(connections, &lv::DataSet::rowsRemoved, this, &TSqlFrm::connectionsChanged,
                Qt::UniqueConnection);
        connect(connections, &lv::DataSet::resetDone, this, &TSqlFrm::connectionsChanged,
                Qt::UniqueConnection);
    }
}

void TSqlFrm::layOutConnectionsGrid()
{
    // Does nothing when the grid shows another model or the list has no CONNECTION_TYPE field.
    lv::DataSet *connections = dsConnLookup->dataSet();
    if (!connections || ConnectionsGrid->model() != dsConnLookup->model())
        return;
    const int type = connections->fieldIndex(QStringLiteral("CONNECTION_TYPE"));
    if (type < 0)
        return;
    // The kind's picture comes first, in a narrow column, then the name.
    if (!ConnectionsGrid->itemDelegateForColumn(type))
        ConnectionsGrid->setItemDelegateForColumn(type,
                                                  new ConnectionTypeDelegate(ConnectionsGrid));
    QHeaderView *header = ConnectionsGrid->horizontalHeader();
    // Moves the type column to the first visual position and fixes its width at 20 pixels.
    header->moveSection(header->visualIndex(type), 0);
    header->setSectionResizeMode(type, QHeaderView::Fixed);
    header->resizeSection(type, 20);
}

void TSqlFrm::SetTheme(int Value)
{
    // Example: SetTheme(-1) stores 20. SetTheme(5) stores 5.
    FTheme = Value == -1 ? 20 : Value;
    // Any other index leaves the style as it is.
    if (dmTools) {
        if (const auto style = lv::themeStyle(FTheme))
            dmTools->aas->SetStyle(*style);
        // Panels take the end colour of the theme, titles the start colour.
        const QColor end = dmTools->GetEndColor();
        const QColor start = dmTools->GetStartColor();
        // The frame and ResultPanel get the theme's end colour. The other panels get PanelColor.
        for (QWidget *w : {static_cast<QWidget *>(this), Panel1, ConnectionsCaption, SqlPanel,
                           TablesPanel, ResultPanel}) {
            QPalette p = w->palette();
            p.setColor(QPalette::Window,
                       w == this || w == ResultPanel ? end : dmTools->PanelColor());
            w->setPalette(p);
            w->setAutoFillBackground(true);
        }
        // Clearing the pending colour stops showEvent from later painting over the theme's start
        // colour.
        m_unthemedTitleColour = QColor();
        SetTitleColour(start);
    }
    // Saves every setting, not only the theme.
    fs.SaveFormPlacement();
}

void TSqlFrm::PostStatus(const QString &text)
{
    // The event is queued, and the receiver handles it later on its own thread. QPointer becomes
    // null when the window is destroyed, so a text sent after that is dropped.
    if (MHandle)
        QCoreApplication::postEvent(MHandle, new lv::StatusMessageEvent(text));
}

void TSqlFrm::tbShowSqlClick()
{
    const bool down = tbShowSql->isChecked();
    tbSql->setVisible(down);
    SqlPanel->setVisible(down);
    // The splitter's handle under the editor goes with it.
    if (QSplitterHandle *handle = spRight->handle(1))
        handle->setVisible(down);
}

void TSqlFrm::tbShowConnectionsClick()
{
    Panel1->setVisible(tbShowConnections->isChecked());
    // spMain handle(1) separates the left panel from the right splitter.
    if (QSplitterHandle *handle = spMain->handle(1))
        handle->setVisible(tbShowConnections->isChecked());
}

void TSqlFrm::sbHideConnectionsClick()
{
    // setChecked does not emit `clicked`, so the handler is called directly to hide the panel.
    tbShowConnections->setChecked(false);
    tbShowConnectionsClick();
}

void TSqlFrm::tbShowLogClick()
{
    ShowLogPanel();
}

void TSqlFrm::ShowLogPanel()
{
    // spRight handle(2) lies between the results and the log.
    if (QSplitterHandle *handle = spRight->handle(2))
        handle->setVisible(tbShowLog->isChecked());
    if (tbShowLog->isChecked()) {
        LogPanel->show();
        QList<int> sizes = spRight->sizes();
        // Makes the log at least 150 pixels high by taking the difference from the results.
        // Example: sizes {200, 400, 60} become {200, 310, 150}. qMax keeps the results from going
        // below zero.
        if (sizes.size() == 3 && sizes[2] < 150) {
            sizes[1] = qMax(0, sizes[1] - (150 - sizes[2]));
            sizes[2] = 150;
            spRight->setSizes(sizes);
        }
    } else {
        LogPanel->hide();
    }
}

void TSqlFrm::tbShowVGClick()
{
    VG->setVisible(tbShowVG->isChecked());
    // sp3 handle(1) lies between the grid and the vertical grid.
    if (QSplitterHandle *handle = sp3->handle(1))
        handle->setVisible(tbShowVG->isChecked());
}

void TSqlFrm::fsRestorePlacement()
{
    // Restored settings change the checked states without emitting `clicked`, so each handler is
    // called here to make the panels match.
    tbShowSqlClick();
    tbShowConnectionsClick();
    ShowLogPanel();
    tbReadOnlyClick();
    tbShowGrouppingClick();
    tbAutoCompleteClick();
    tbIncSClick();
    tbShowVGClick();
    tbOptimizeWidthClick();
    tbEnableMRUClick();
    tbLoadAllMouseUp();
}

void TSqlFrm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A title colour set before the first show is applied once and then cleared. A theme applied
    // earlier has already cleared it.
    if (m_unthemedTitleColour.isValid()) {
        SetTitleColour(m_unthemedTitleColour);
        m_unthemedTitleColour = QColor();
    }
    // The flag is set before applying, so panel sizes are applied only on the first show. Later
    // shows keep the sizes the user left.
    if (!m_extentsApplied) {
        m_extentsApplied = true;
        applyExtents();
    }
}

void TSqlFrm::hideEvent(QHideEvent *event)
{
    // Captures the sizes before the base hide, while the splitters still hold the shown layout.
    captureExtents();
    QWidget::hideEvent(event);
}
