// The query builder's data page: running the statement (IsRun), the grid and
// the vertical grid over its result, and the commands of the page's tool bar
// and pop-up menu.
#include "fuAQBuilder.h"

#include "DMToolsUn.h"
#include "TextEditorFrameUn.h"
#include "ToolbarSizing.h"
#include "VelTools.h"
#include "dataset/DataSet.h"
#include "dataset/Resolver.h"
#include "gui/DataSource.h"
#include "gui/GridDelegate.h"
#include "gui/Prompt.h"
#include "gui/RecordViewModel.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <Qsci/qsciscintilla.h>

namespace {

// True when w is container itself or lies anywhere below it in the widget tree. A null pointer on
// either side gives false, so having no focus widget counts as being outside every container.
bool isInside(const QWidget *w, const QWidget *container)
{
    return w && container && (w == container || container->isAncestorOf(w));
}

} // namespace

// Builds the Data tab from a result pane and keeps the pane's parts (search panel and edit,
// splitter, grid, vertical grid and its model) in members that the commands below use.
// buildDataToolBar must run before the connects, because they read pmData and the actions it
// creates.
void TfmAQBuilder::buildDataPage()
{
    tsData = new lv::ResultPane(pcMain);
    tsData->setObjectName(QStringLiteral("tsData"));
    pcMain->addTab(tsData, QStringLiteral("Data"));
    SearchPanel = tsData->searchPanel();
    edGridSearch = tsData->searchEdit();
    spData = tsData->splitter();
    spData->setObjectName(QStringLiteral("spData"));
    DBGridEh1 = tsData->grid();
    DBGridEh1->setContextMenuPolicy(Qt::CustomContextMenu);
    VG = tsData->recordView();
    VGModel = tsData->recordModel();
    // Without the tools module the pane is never restyled on theme changes.
    if (dmTools)
        connect(dmTools, &TdmTools::ThemeApplied, tsData, &lv::ResultPane::restyle);

    buildDataToolBar();
    tsData->addBar(pnlDataDock);

    // Errors from the data source and from the vertical grid's model both end in the same message
    // box.
    ds = new lv::DataSource(this);
    ds->setObjectName(QStringLiteral("ds"));
    connect(ds, &lv::DataSource::errorOccurred, this, &TfmAQBuilder::showDataError);
    connect(VGModel, &lv::RecordViewModel::errorOccurred, this, &TfmAQBuilder::showDataError);

    // The requested position arrives in the viewport's coordinates, so it is mapped from the
    // viewport, not the grid, to screen coordinates.
    connect(DBGridEh1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { pmData->popup(DBGridEh1->viewport()->mapToGlobal(p)); });
    connect(acRefresh, &QAction::triggered, this,
            [this] { runCommand([this] { refreshData(); }); });
    connect(acAdd, &QAction::triggered, this, [this] { runCommand([this] { addRecord(); }); });
    connect(acPost, &QAction::triggered, this, [this] { runCommand([this] { postRecord(); }); });
    connect(acDelete, &QAction::triggered, this,
            [this] { runCommand([this] { deleteRecord(); }); });
    connect(acClone, &QAction::triggered, this, [this] { runCommand([this] { cloneRecord(); }); });
    connect(acPrint, &QAction::triggered, this, &TfmAQBuilder::previewGrid);
    connect(acPreview, &QAction::triggered, this, &TfmAQBuilder::previewGrid);
    // Turning search off also reapplies it: with the action unchecked, applySearch uses an empty
    // needle and clears any filter.
    connect(acSearch, &QAction::toggled, this, [this](bool on) {
        SearchPanel->setVisible(on);
        if (on)
            edGridSearch->setFocus();
        applySearch();
    });
    connect(edGridSearch, &QLineEdit::textChanged, this, &TfmAQBuilder::applySearch);
    connect(acMRU, &QAction::toggled, this,
            [this](bool on) { TdmTools::SetMRUGrid(on, DBGridEh1); });
    // Only later changes reach the vertical grid, because acVertical is checked in
    // buildDataToolBar before this connect exists.
    connect(acVertical, &QAction::toggled, VG, &QWidget::setVisible);
    connect(acFind, &QAction::triggered, this, &TfmAQBuilder::findInGrid);
    // Turning Width on fits the columns once; turning it off leaves the widths as they are.
    // SetIsRun fits them again for each new result while it is checked.
    connect(acWidth, &QAction::toggled, this, [this](bool on) {
        if (on)
            TdmTools::OptimizeGrid(DBGridEh1);
    });
}

// The page's commands, on its tool bar and in the grid's pop-up menu.
void TfmAQBuilder::buildDataToolBar()
{
    pnlDataDock = new QWidget(tsData);
    pnlDataDock->setObjectName(QStringLiteral("pnlDataDock"));
    lv::markDockPanel(pnlDataDock);
    auto *dock = new QHBoxLayout(pnlDataDock);
    dock->setContentsMargins(0, 0, 0, 0);
    tbData = new QToolBar(pnlDataDock);
    tbData->setObjectName(QStringLiteral("tbData"));
    dock->addWidget(tbData);

    // Each action goes on the tool bar. An action with a key is also added to tsData with a
    // WidgetWithChildrenShortcut context, so F5, Insert, Ctrl+Delete and Ctrl+F fire only while
    // focus is inside the data page. Actions without a key are not added to tsData.
    auto command = [this](const char *name, const QString &caption, const QKeySequence &key = {}) {
        QAction *a = tbData->addAction(caption);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(caption);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            tsData->addAction(a);
        }
        return a;
    };
    acRefresh = command("acRefresh", QStringLiteral("Refresh"), QKeySequence(Qt::Key_F5));
    tbData->addSeparator();
    acAdd = command("acAdd", QStringLiteral("Add"), QKeySequence(Qt::Key_Insert));
    acPost = command("acPost", QStringLiteral("Post"));
    acDelete =
        command("acDelete", QStringLiteral("Delete"), QKeySequence(Qt::CTRL | Qt::Key_Delete));
    acClone = command("acClone", QStringLiteral("Clone"));
    tbData->addSeparator();
    acPrint = command("acPrint", QStringLiteral("Print"));
    acPreview = command("acPreview", QStringLiteral("Preview"));
    tbData->addSeparator();
    acSearch = command("acSearch", QStringLiteral("Search"));
    acSearch->setCheckable(true);
    // MRU is hidden on the bar and in the menu, yet SetIsRun still passes its checked state to the
    // grid.
    acMRU = command("acMRU", QStringLiteral("MRU"));
    acMRU->setCheckable(true);
    acMRU->setVisible(false);
    acVertical = command("acVertical", QStringLiteral("Vertical"));
    acVertical->setCheckable(true);
    acVertical->setChecked(true);
    acFind = command("acFind", QStringLiteral("Find"), QKeySequence(Qt::CTRL | Qt::Key_F));
    acWidth = command("acWidth", QStringLiteral("Width"));
    acWidth->setCheckable(true);

    // The menu holds the same action objects as the bar, so checked and enabled states are shared
    // and each command is connected only once.
    pmData = new QMenu(this);
    pmData->setObjectName(QStringLiteral("pmData"));
    pmData->addActions({acRefresh, acAdd, acPost, acDelete, acClone});
    pmData->addSeparator();
    pmData->addActions({acPrint, acPreview});
    pmData->addSeparator();
    pmData->addActions({acSearch, acMRU, acVertical, acFind, acWidth});
}

// Looks up every action on the query and data tool bars by object name in a fixed name-to-image
// table and takes its icon from the tools module's image list. Names missing from the table,
// acFind among them, get no icon. Without the tools module nothing is set.
void TfmAQBuilder::applyPictures()
{
    if (!dmTools)
        return;
    static const std::map<QString, int> pictures{
        {QStringLiteral("sbShowQueryTree"), 50}, {QStringLiteral("sbProperties"), 143},
        {QStringLiteral("sbAddObject"), 4},      {QStringLiteral("sbConnect"), 247},
        {QStringLiteral("acRefresh"), 8},        {QStringLiteral("acAdd"), 4},
        {QStringLiteral("acPost"), 7},           {QStringLiteral("acDelete"), 5},
        {QStringLiteral("acClone"), 16},         {QStringLiteral("acPrint"), 10},
        {QStringLiteral("acPreview"), 9},        {QStringLiteral("acSearch"), 18},
        {QStringLiteral("acMRU"), 23},           {QStringLiteral("acVertical"), 22},
        {QStringLiteral("acWidth"), 146},
    };
    for (QToolBar *bar : {tbQuery, tbData})
        for (QAction *a : bar->actions()) {
            const auto it = pictures.find(a->objectName());
            if (it != pictures.end())
                a->setIcon(dmTools->Images.icon(it->second));
        }
}

// ---------------------------------------------------------------------------
// Running the statement

void TfmAQBuilder::showDataError(const QString &Message)
{
    lv::Prompt::error(this, Message);
}

// Passing nullptr unbinds the pane. If the same model object comes back on a later bind,
// UniqueConnection keeps its error signal from being connected twice, which would show each error
// twice.
void TfmAQBuilder::bindResult(lv::DataSet *DataSet)
{
    // A new data set drops the grid's binding.
    tsData->bind(ds, DataSet);
    if (ds->model())
        connect(ds->model(), &lv::DataSetModel::errorOccurred, this, &TfmAQBuilder::showDataError,
                Qt::UniqueConnection);
}

// With false, the grid is unbound before the data set is released, so the grid never refers to a
// freed data set. With true, the SQL editor and the designer are synchronised from whichever one
// holds focus, then the statement runs when the provider allows it.
void TfmAQBuilder::SetIsRun(bool Value)
{
    if (!Value) {
        bindResult(nullptr);
        fDataset.reset();
        fRun = false;
        syncQueryTreeButton();
        return;
    }
    QWidget *active = QApplication::focusWidget();
    // Focus in the editor copies the editor into the designer. Focus in the designer writes the
    // designer's SQL into the editor, with m_settingEditor set only while writing. With focus
    // anywhere else neither side is copied.
    if (isInside(active, editSQL)) {
        LoadEditorIntoDesigner();
    } else if (isInside(active, QueryBuilder)) {
        m_settingEditor = true;
        editSQL->smEditor->setText(acSQLBuilderPlainText->SQL());
        m_settingEditor = false;
    }
    // In the sleeping case the previous result stays bound. When working offline, nothing runs and
    // fRun keeps its earlier value.
    if (QueryBuilder->Sleeping()) {
        lv::Prompt::error(this, QStringLiteral("Cannot execute  Non-Select statement."));
        fRun = false;
    } else if (!QueryBuilder->WorkOffline()) {
        if (fMetadataProvider && fMetadataProvider->CanExecSQL()) {
            // The old result is unbound and released before the new one is made. If creating or
            // opening leaves early, the page shows no result and fRun stays false.
            bindResult(nullptr);
            fDataset.reset();
            fRun = false;
            std::unique_ptr<lv::DataSet> result =
                fMetadataProvider->CreateDataSet(QueryBuilder->SQL(), this);
            result->setObjectName(QStringLiteral("mds"));
            result->setPacketRecords(100);
            result->open();
            fDataset = std::move(result);
            bindResult(fDataset.get());
            // A result that names no single table has nowhere to write to.
            fDataset->setReadOnly(!fDataset->resolver());
            // Each new result gets the page's current options again: column widths only while
            // Width is checked, the MRU state always, and the search filter.
            if (acWidth->isChecked())
                TdmTools::OptimizeGrid(DBGridEh1);
            TdmTools::SetMRUGrid(acMRU->isChecked(), DBGridEh1);
            applySearch();
            fRun = true;
        } else {
            fRun = false;
        }
    }
    syncQueryTreeButton();
}

// Runs on each showing. The false step releases the old result first, so a designer working
// offline shows an empty page rather than a stale one.
void TfmAQBuilder::dataPageShown()
{
    runCommand([this] {
        SetIsRun(false);
        SetIsRun(true);
    });
}

// ---------------------------------------------------------------------------
// Data page commands

lv::DataSet *TfmAQBuilder::gridDataSet() const
{
    // Null unless a data set exists and is open. Every command below treats null as nothing to do.
    return fDataset && fDataset->active() ? fDataset.get() : nullptr;
}

void TfmAQBuilder::refreshData()
{
    lv::DataSet *d = gridDataSet();
    // An empty result, where bof and eof are both true, is not refreshed. Otherwise, closing and
    // reopening runs the statement again.
    if (!d || (d->bof() && d->eof()))
        return;
    d->close();
    d->open();
}

void TfmAQBuilder::addRecord()
{
    // Add and Clone do nothing on a read-only result, which SetIsRun sets when the data set has no
    // resolver.
    if (lv::DataSet *d = gridDataSet(); d && !d->readOnly())
        d->insert();
}

// If either grid refuses to commit its editor, nothing is posted. Post only acts while the data
// set is in edit mode, so Post on an unchanged row does nothing.
void TfmAQBuilder::postRecord()
{
    // The value being typed is part of the row.
    if (!lv::GridDelegate::commitEditors(DBGridEh1) || !lv::GridDelegate::commitEditors(VG))
        return;
    if (lv::DataSet *d = gridDataSet(); d && d->inEditMode())
        d->post();
}

void TfmAQBuilder::deleteRecord()
{
    // With rows selected the grid deletes those; else it asks about the
    // current one.
    if (gridDataSet())
        DeleteGridRecords(DBGridEh1);
}

void TfmAQBuilder::cloneRecord()
{
    if (lv::DataSet *d = gridDataSet(); d && !d->readOnly())
        DuplicateRecord(*d);
}

// Print and Preview both lead here, passing the window title along with the grid.
void TfmAQBuilder::previewGrid()
{
    TdmTools::PrintPreviewGrid(DBGridEh1, windowTitle());
}

// The needle is the search text only while Search is checked, and an empty needle clears an
// existing filter. Otherwise a row is kept when any non-null field, read as text, contains the
// needle in any letter case. For example, "ab" keeps a row holding "CAB" in any column. The data
// set pointer and the needle are captured by value.
void TfmAQBuilder::applySearch()
{
    lv::DataSet *d = gridDataSet();
    if (!d)
        return;
    const QString needle = acSearch->isChecked() ? edGridSearch->text() : QString();
    runCommand([d, needle] {
        if (needle.isEmpty()) {
            if (d->filtered())
                d->clearFilter();
            return;
        }
        d->setFilter([needle](const lv::DataSet &set, int row) {
            for (int c = 0; c < set.fieldCount(); ++c)
                if (!set.store().isNull(row, c) &&
                    set.storedValue(row, c).toString().contains(needle, Qt::CaseInsensitive))
                    return true;
            return false;
        });
    });
}

void TfmAQBuilder::findInGrid()
{
    FindInGrid(DBGridEh1, m_lastFind);
}
