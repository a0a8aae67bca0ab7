// The workspace's result table, its grids, the SQL editor with its
// completion list, and the tool bar toggles that shape them.
#include "SqlUn.h"

#include "DMToolsUn.h"
#include "GridOptions.h"
#include "SqlLogFrameUn.h"
#include "ToolbarSizing.h"
#include "VelTools.h"
#include "dataset/CellText.h"
#include "gui/CompletionProposal.h"
#include "gui/DataSource.h"
#include "gui/FilterHeader.h"
#include "gui/GridDelegate.h"
#include "gui/Prompt.h"
#include "gui/RecordViewModel.h"
#include "gui/ResultPane.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSpinBox>
#include <QSplitter>
#include <QStringListModel>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qsciscintilla.h>

namespace {

// Whether a cell's text holds `needle`, ignoring case.
bool cellHolds(const lv::DataSet &d, int row, int column, const QString &needle)
{
    if (d.store().isNull(row, column))
        return false;
    // As the grid shows it: dates in ISO order, bytes in hexadecimal.
    return lv::CellText(d.storedValue(row, column)).contains(needle, Qt::CaseInsensitive);
}

template <class W> W *named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

// The result grid's editing items; the read-only toggle hides them wherever
// they were put.
const char *const kEditingItems[] = {"Add1",     "Delete1",  "tbPost",  "tbClone",
                                     "tbImport", "sepEdit1", "sepEdit2"};

} // namespace

void TSqlFrm::buildResultArea()
{
    auto *pane = named(new lv::ResultPane(spRight), "ResultPanel");
    ResultPanel = pane;
    SearchPanel = pane->searchPanel();
    edGridSearch = pane->searchEdit();
    VGModel = pane->recordModel();

    buildGridToolBar();
    pane->addBar(GridToolBar);
    buildResultGrids(pane);

    createResultDataSet(pane);
    connectResultArea();
}

// The editing commands above the result grid.
void TSqlFrm::buildGridToolBar()
{
    GridToolBar = named(new QToolBar(ResultPanel), "GridToolBar");
    Add1 = GridToolBar->addAction(QStringLiteral("Add"));
    Add1->setObjectName(QStringLiteral("Add1"));
    Add1->setShortcut(QKeySequence(Qt::Key_Insert));
    Add1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    Delete1 = GridToolBar->addAction(QStringLiteral("Delete"));
    Delete1->setObjectName(QStringLiteral("Delete1"));
    Delete1->setToolTip(QStringLiteral("Delete Selected Records"));
    Delete1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    Delete1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    tbPost = GridToolBar->addAction(QStringLiteral("Post"));
    tbPost->setObjectName(QStringLiteral("tbPost"));
    GridToolBar->addSeparator()->setObjectName(QStringLiteral("sepEdit1"));
    tbClone = GridToolBar->addAction(QStringLiteral("Clone"));
    tbClone->setObjectName(QStringLiteral("tbClone"));
    tbClone->setToolTip(QStringLiteral("Clone Record"));
    tbImport = GridToolBar->addAction(QStringLiteral("Import"));
    tbImport->setObjectName(QStringLiteral("tbImport"));
    GridToolBar->addSeparator()->setObjectName(QStringLiteral("sepEdit2"));
}

// The result grid beside the vertical grid of its current row: a filter
// row in the titles, sorting by a click, keys to copy, add and delete.
void TSqlFrm::buildResultGrids(lv::ResultPane *pane)
{
    sp3 = named(pane->splitter(), "sp3");
    DBGridEh1 = pane->grid();
    VG = pane->recordView();
    FilterRow = new lv::FilterHeader(DBGridEh1);
    FilterRow->setObjectName(QStringLiteral("FilterRow"));
    DBGridEh1->setHorizontalHeader(FilterRow);
    // Sorting is asked for by a click; enabling it must not sort (and so read
    // every row of) a fresh result.
    FilterRow->setSortIndicator(-1, Qt::AscendingOrder);
    DBGridEh1->setSortingEnabled(true);
    DBGridEh1->setTabKeyNavigation(true);
    DBGridEh1->setWordWrap(false);
    DBGridEh1->addAction(Add1);
    DBGridEh1->addAction(Delete1);
    CopyCells1 = new QAction(QStringLiteral("Copy"), this);
    CopyCells1->setObjectName(QStringLiteral("CopyCells1"));
    CopyCells1->setShortcut(QKeySequence::Copy);
    CopyCells1->setShortcutContext(Qt::WidgetShortcut);
    DBGridEh1->addAction(CopyCells1);
    connect(CopyCells1, &QAction::triggered, this, &TSqlFrm::CopyCells1Click);

    VG->setTabKeyNavigation(true);
    if (dmTools)
        connect(dmTools, &TdmTools::ThemeApplied, pane, &lv::ResultPane::restyle);
}

// The buffer that holds the rows and its hooks into this tab.
void TSqlFrm::createResultDataSet(lv::ResultPane *pane)
{
    mds = new lv::DataSet(this);
    mds->setObjectName(QStringLiteral("mds"));
    mds->setCaseSensitivity(Qt::CaseInsensitive);
    // Reading every row for a sort, and sorting, let the window paint and
    // tell how far the reading is.
    mds->setPump([this](int rows) { ShowRowsRead(rows); });
    ds = new lv::DataSource(this);
    ds->setObjectName(QStringLiteral("ds"));
    pane->bind(ds, mds);

    mds->beforeOpen = [this](lv::DataSet &) { adsBeforeOpen(); };
    mds->afterOpen = [this](lv::DataSet &) { adsAfterOpen(); };
    mds->afterClose = [this](lv::DataSet &) { adsAfterClose(); };
    mds->beforeClose = [this](lv::DataSet &) { mdsBeforeClose(); };
    mds->afterInsert = [this](lv::DataSet &) { mdsAfterInsert(); };
    mds->afterPost = [this](lv::DataSet &) { mdsAfterPost(); };
    mds->afterCancel = [this](lv::DataSet &) { FInserting = false; };
    // A row that waits for a lock held elsewhere can take a while: the
    // status line says what the window waits for.
    connect(mds, &lv::DataSet::writeStarted, this,
            [this] { PostStatus(QStringLiteral("Writing the row to the server")); });
    connect(mds, &lv::DataSet::writeEnded, this, [this](bool written) {
        PostStatus(written ? QStringLiteral("OK.") : QStringLiteral("Error"));
    });
}

void TSqlFrm::connectResultArea()
{
    connect(ds, &lv::DataSource::errorOccurred, this, &TSqlFrm::showResultError);
    connect(ds->model(), &lv::DataSetModel::errorOccurred, this, &TSqlFrm::showResultError);
    connect(VGModel, &lv::RecordViewModel::errorOccurred, this, &TSqlFrm::showResultError);
    connect(FilterRow, &lv::FilterHeader::filterChanged, this, &TSqlFrm::applyRowFilter);
    // The search box, like the filter row, waits for a pause in the typing.
    auto *searchPause = new QTimer(edGridSearch);
    searchPause->setSingleShot(true);
    searchPause->setInterval(lv::FilterHeader::TypingPauseMs);
    connect(searchPause, &QTimer::timeout, this, &TSqlFrm::applyRowFilter);
    connect(edGridSearch, &QLineEdit::textChanged, searchPause, qOverload<>(&QTimer::start));
    connect(edGridSearch, &QLineEdit::returnPressed, this, [this, searchPause] {
        searchPause->stop();
        applyRowFilter();
    });
    FilterRow->setValueSource([this](int column) {
        // The distinct values of the rows read so far, for the title's
        // drop-down box; capped so a huge result stays quick.
        QStringList values;
        if (!mds->active() || column >= mds->fieldCount())
            return values;
        QSet<QString> seen;
        const lv::RowStore &store = mds->store();
        for (int row = 0; row < store.rowCount() && seen.size() < 500; ++row) {
            if (store.isNull(row, column))
                continue;
            const QString text = lv::CellText(store.value(row, column));
            if (!seen.contains(text)) {
                seen.insert(text);
                values << text;
            }
        }
        values.sort(Qt::CaseInsensitive);
        return values;
    });

    connect(Add1, &QAction::triggered, this, [this] {
        if (!mds->active() || mds->readOnly())
            return;
        try {
            mds->insert();
        } catch (const std::exception &e) {
            const auto *d = dynamic_cast<const lv::DataSetError *>(&e);
            showResultError(d ? d->message() : QString::fromUtf8(e.what()));
        }
    });
    connect(tbPost, &QAction::triggered, this, [this] { PostResultRow(); });
    connect(Delete1, &QAction::triggered, this, &TSqlFrm::Delete1Click);
    connect(tbClone, &QAction::triggered, this, &TSqlFrm::tbCloneClick);
    connect(tbImport, &QAction::triggered, this, &TSqlFrm::tbImportClick);
    // Escape outside a cell editor drops the row's pending change.
    DBGridEh1->installEventFilter(this);
    VG->installEventFilter(this);
    lbTablesList->installEventFilter(this);
    lbTablesList->viewport()->installEventFilter(this);
}

void TSqlFrm::ReleaseEditorKeys(const QList<QKeySequence> &keys)
{
    // QScintilla claims every key it has a command for before any shortcut
    // sees it (Ctrl+T would swap two lines instead of adding a tab).
    QsciCommandSet *commands = se->standardCommands();
    for (const QKeySequence &sequence : keys) {
        if (sequence.count() != 1)
            continue;
        const int key = sequence[0].toCombined();
        for (QsciCommand *command : commands->commands()) {
            if (command->key() == key)
                command->setKey(0);
            if (command->alternateKey() == key)
                command->setAlternateKey(0);
        }
    }
}

void TSqlFrm::setUpEditor()
{
    se->setUtf8(true);
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(10);
    se->setFont(font);
    se->setMarginsFont(font);
    se->setMarginLineNumbers(0, true);
    se->setMarginWidth(0, QStringLiteral("00000"));
    se->setEdgeColumn(400);
    se->setEdgeMode(QsciScintilla::EdgeLine);
    if (dmTools) {
        TSqlHighlighter *lexer = dmTools->NewSQLHighlighter(se);
        lexer->setDefaultFont(font);
        se->setLexer(lexer);
    }

    scp = new lv::CompletionProposal(this);
    scp->setObjectName(QStringLiteral("scp"));
    scp->setTitle(QStringLiteral("Completion Proposal"));
    scp->setColumnWidth(100);
    scp->setItemHeight(19);
    scp->setTriggerChars(QStringLiteral("."));
    scp->setDelay(300);
    scp->setEndOfTokenChars(QStringLiteral("()[]. ,="));
    if (dmTools) {
        scp->setImages(&dmTools->Images);
        dmTools->AssignKeywords(*scp, qobject_cast<TSqlHighlighter *>(se->lexer()));
    }
    // Each table listing reloads the completion words with the listed
    // tables; a list is filled item by item, so the reload waits for the
    // filling to end.
    auto *reload = new QTimer(this);
    reload->setSingleShot(true);
    reload->setInterval(0);
    connect(reload, &QTimer::timeout, this, [this] {
        QStringList names;
        for (int i = 0; i < lbTablesList->count(); ++i)
            names << lbTablesList->item(i)->text();
        SetCompletionTables(names);
    });
    QAbstractItemModel *tables = lbTablesList->model();
    connect(tables, &QAbstractItemModel::rowsInserted, reload, qOverload<>(&QTimer::start));
    connect(tables, &QAbstractItemModel::rowsRemoved, reload, qOverload<>(&QTimer::start));
    connect(tables, &QAbstractItemModel::modelReset, reload, qOverload<>(&QTimer::start));
}

void TSqlFrm::SetCompletionTables(const QStringList &tables)
{
    auto *lexer = qobject_cast<TSqlHighlighter *>(se->lexer());
    if (lexer)
        lexer->SetTableNames(tables);
    if (dmTools)
        dmTools->AssignKeywords(*scp, lexer);
}

void TSqlFrm::OpenResultSet(ResultStack stack, lv::DataSet::Opener opener)
{
    if (mds->active())
        CloseResultSet();
    m_resultStack = stack;
    mds->setResolver(nullptr);
    mds->setKeyFields({});
    mds->setOpener([this, stack, opener = std::move(opener)]() -> std::unique_ptr<lv::RowSource> {
        std::unique_ptr<lv::RowSource> source = opener ? opener() : nullptr;
        if (!source)
            return source;
        // ADO results find an edited row again by every field that is not a
        // large object; the universal stack's by the table's primary key.
        QStringList keys;
        if (stack == ResultStack::Ado)
            for (const lv::FieldDef &f : source->fields())
                if (!f.isBlob)
                    keys << f.name;
        mds->setResolver(source->makeResolver(keys));
        mds->setKeyFields(keys);
        return source;
    });
    // "Load All" reads every row before the run ends; the first rows show at
    // once and the window paints the rows read so far as reading goes on
    // (input waits until the end).
    if (tbLoadAll->isChecked()) {
        m_rowsShown = -1;
        try {
            mds->openAll([this](int rows) { ShowRowsRead(rows); });
        } catch (const std::exception &) {
            // The rows read before the failure stay: the status line says
            // how many they are, and that the rest are missing.
            if (mds->active())
                m_runner.SetFailureStatus(
                    QStringLiteral("%1 rows read; the rest of the rows could not be read")
                        .arg(mds->recordCount()));
            throw;
        }
    } else {
        mds->open();
    }
}

void TSqlFrm::ShowRowsRead(int rows)
{
    // The status line counts the rows read so far; painting goes on while
    // input waits, so nothing can change the rows under the reader.
    if (rows != m_rowsShown) {
        m_rowsShown = rows;
        PostStatus(QStringLiteral("%1 rows read").arg(rows));
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TSqlFrm::CloseResultSet()
{
    try {
        mds->close();
    } catch (const std::exception &e) {
        qWarning("closing the result table: %s", e.what());
    }
    mds->setSort({});
    FilterRow->setSortIndicator(-1, Qt::AscendingOrder);
    mds->clearFields();
    {
        const QSignalBlocker blockFilters(FilterRow);
        const QSignalBlocker blockSearch(edGridSearch);
        FilterRow->clearFilters();
        edGridSearch->clear();
    }
    mds->clearFilter();
}

void TSqlFrm::adsBeforeOpen()
{
    // A data set from the ADO stand-in stops at "Records to Fetch" rows; the
    // universal stack reads that many rows a round trip and goes on as the
    // grid scrolls. "Load All" or 0 lifts the limit.
    const int n = seRecords->value();
    const bool all = tbLoadAll->isChecked() || n == 0;
    if (m_resultStack == ResultStack::Ado) {
        mds->setRecordLimit(all ? 0 : n);
        mds->setPacketRecords(all ? 1000 : n);
    } else if (m_resultStack == ResultStack::Uni) {
        mds->setRecordLimit(0);
        mds->setPacketRecords(all ? 65535 : n);
    } else {
        mds->setRecordLimit(0);
        mds->setPacketRecords(1000);
    }
}

void TSqlFrm::adsAfterOpen()
{
    FInserting = false;
    // A result that names no single table has nowhere to write edits to.
    mds->setReadOnly(tbReadOnly->isChecked() || !mds->resolver());
    if (tbOptimizeWidth->isChecked())
        tbOptimizeWidthClick();
    tbEnableMRUClick();
}

void TSqlFrm::adsAfterClose()
{
    FInserting = false;
}

void TSqlFrm::mdsBeforeClose()
{
    // Closing drops a pending change; say so rather than lose it silently.
    if (mds->inEditMode() && mds->modified())
        PostStatus(QStringLiteral("Unposted changes were discarded"));
}

void TSqlFrm::mdsAfterInsert()
{
    FInserting = true;
}

void TSqlFrm::mdsAfterPost()
{
    const bool inserted = FInserting;
    FInserting = false;
    if (mds->resolver() && mds->resolver()->lastChangeAwaitsCommit())
        PostStatus(QStringLiteral("The row was written inside the open transaction: it waits "
                                  "for your COMMIT"));
    if (!inserted || m_resultStack != ResultStack::Uni)
        return;
    // Read the new row back in place, so the values the server filled in
    // show without moving the row.
    try {
        mds->refreshRecord();
    } catch (const lv::DataSetError &e) {
        showResultError(e.message());
    } catch (const std::exception &e) {
        showResultError(QString::fromUtf8(e.what()));
    }
}

bool TSqlFrm::PostResultRow()
{
    // The value being typed is part of the row: it is written first.
    if (!lv::GridDelegate::commitEditors(DBGridEh1) || !lv::GridDelegate::commitEditors(VG))
        return false;
    if (!mds->active() || !mds->inEditMode())
        return true;
    try {
        mds->post();
        return true;
    } catch (const lv::DataSetError &e) {
        showResultError(e.message());
    } catch (const std::exception &e) {
        showResultError(QString::fromUtf8(e.what()));
    }
    return false;
}

void TSqlFrm::commitOpenCellEditors()
{
    // Text typed into a cell that is still being edited belongs to the row
    // too: it goes into the row before anyone asks about the row.
    for (QTableView *view : {DBGridEh1, VG}) {
        // The open editor of the current cell, if any.
        QWidget *editor = view->indexWidget(view->currentIndex());
        if (!editor)
            continue;
        QMetaObject::invokeMethod(view, "commitData", Q_ARG(QWidget *, editor));
        QMetaObject::invokeMethod(
            view, "closeEditor", Q_ARG(QWidget *, editor),
            Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    }
}

bool TSqlFrm::HasPendingRow()
{
    commitOpenCellEditors();
    return mds->active() && mds->inEditMode();
}

bool TSqlFrm::ResolvePendingRow()
{
    if (!HasPendingRow())
        return true;
    const bool inserted = mds->state() == lv::DataSet::State::Insert;
    const QString text =
        QStringLiteral("Save changes to the %1 in \"%2\"?")
            .arg(inserted ? QStringLiteral("new row") : QStringLiteral("edited row"), TabCaption());
    switch (lv::Prompt::question(this, text, QStringLiteral("Unsaved row"),
                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                 QMessageBox::Yes)) {
    case QMessageBox::Yes:
        // A row the server refuses stays in edit state, with the reason shown.
        return PostResultRow();
    case QMessageBox::No:
        try {
            mds->cancel();
        } catch (const std::exception &e) {
            showResultError(QString::fromUtf8(e.what()));
            return false;
        }
        return true;
    default:
        return false;
    }
}

void TSqlFrm::CopyCells1Click()
{
    QModelIndexList cells = DBGridEh1->selectionModel()->selectedIndexes();
    if (cells.isEmpty())
        return;
    std::sort(cells.begin(), cells.end(), [](const QModelIndex &a, const QModelIndex &b) {
        return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
    });
    QStringList lines;
    QStringList line;
    int row = cells.first().row();
    for (const QModelIndex &cell : cells) {
        if (cell.row() != row) {
            lines << line.join(QLatin1Char('\t'));
            line.clear();
            row = cell.row();
        }
        line << cell.data().toString();
    }
    lines << line.join(QLatin1Char('\t'));
    QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
}

void TSqlFrm::showResultError(const QString &message)
{
    PostStatus(lv::ErrorStatusText(message));
    lv::Prompt::error(this, lv::ReadableErrorText(message));
}

void TSqlFrm::applyRowFilter()
{
    const QString needle = tbIncS->isChecked() ? edGridSearch->text() : QString();
    std::vector<std::pair<int, QString>> columns;
    const QStringList texts = FilterRow->filterTexts();
    for (int c = 0; c < texts.size() && c < mds->fieldCount(); ++c)
        if (!texts[c].isEmpty())
            columns.emplace_back(c, texts[c]);
    if (mds->busy()) {
        // Rows are being read or sorted: the filter follows when that ends.
        QTimer::singleShot(50, this, &TSqlFrm::applyRowFilter);
        return;
    }
    try {
        if (needle.isEmpty() && columns.empty()) {
            if (mds->filtered() || mds->filterPending())
                mds->clearFilter();
            return;
        }
        // The filter only picks stored rows; no row is copied. It is tested
        // a slice of rows at a time, so typing never waits for it.
        mds->setFilterInSlices([needle, columns](const lv::DataSet &d, int row) {
            for (const auto &[c, text] : columns)
                if (!cellHolds(d, row, c, text))
                    return false;
            if (needle.isEmpty())
                return true;
            for (int c = 0; c < d.fieldCount(); ++c)
                if (cellHolds(d, row, c, needle))
                    return true;
            return false;
        });
    } catch (const lv::DataSetError &e) {
        showResultError(e.message());
    } catch (const std::exception &e) {
        showResultError(QString::fromUtf8(e.what()));
    }
}

void TSqlFrm::tbReadOnlyClick()
{
    const bool readOnly = tbReadOnly->isChecked();
    const auto triggers = readOnly ? QAbstractItemView::NoEditTriggers
                                   : QAbstractItemView::DoubleClicked |
                                         QAbstractItemView::EditKeyPressed |
                                         QAbstractItemView::AnyKeyPressed;
    DBGridEh1->setEditTriggers(triggers);
    VG->setEditTriggers(triggers);
    if (readOnly && mds->inEditMode())
        mds->cancel();
    mds->setReadOnly(readOnly || (mds->active() && !mds->resolver()));
    for (QWidget *holder : {static_cast<QWidget *>(GridToolBar), static_cast<QWidget *>(PM)})
        for (QAction *a : holder ? holder->actions() : QList<QAction *>())
            for (const char *name : kEditingItems)
                if (a->objectName() == QLatin1String(name))
                    a->setVisible(!readOnly);
}

void TSqlFrm::tbOptimizeWidthClick()
{
    if (tbOptimizeWidth->isChecked())
        TdmTools::OptimizeGrid(DBGridEh1);
}

void TSqlFrm::tbShowGrouppingClick()
{
    // Row grouping is not offered by this grid; the toggle's state is kept
    // for the settings file.
}

void TSqlFrm::tbIncSClick()
{
    SearchPanel->setVisible(tbIncS->isChecked());
    if (tbIncS->isChecked())
        edGridSearch->setFocus();
    applyRowFilter();
}

void TSqlFrm::tbEnableMRUClick()
{
    TdmTools::SetMRUGrid(tbEnableMRU->isChecked(), DBGridEh1);
}

void TSqlFrm::tbAutoCompleteClick()
{
    scp->setEditor(tbAutoComplete->isChecked() ? se : nullptr);
}

void TSqlFrm::tbLoadAllMouseUp()
{
    SetToolWidgetVisible(seRecords, !tbLoadAll->isChecked());
}

void TSqlFrm::LogPanellgClick()
{
    tbShowLog->setChecked(false);
    ShowLogPanel();
}

void TSqlFrm::tb1DblClick()
{
    SetUseLargeIcons(!FUseLargeIcons);
}

void TSqlFrm::applyToolPictures()
{
    if (!dmTools)
        return;
    // The picture of each tool bar command, by its component name.
    static const std::map<QString, int> pictures{
        {QStringLiteral("tbRunSQL"), 24},
        {QStringLiteral("tbRunScript"), 68},
        {QStringLiteral("tbAddTab"), 53},
        {QStringLiteral("tbShowConnections"), 247},
        {QStringLiteral("tbShowSql"), 54},
        {QStringLiteral("tbShowLog"), 142},
        {QStringLiteral("tbShowVG"), 22},
        {QStringLiteral("tbReadOnly"), 143},
        {QStringLiteral("tbOptimizeWidth"), 146},
        {QStringLiteral("tbShowGroupping"), 50},
        {QStringLiteral("tbIncS"), 18},
        {QStringLiteral("tbEnableMRU"), 23},
        {QStringLiteral("tbAutoComplete"), 203},
        {QStringLiteral("tbLoadAll"), 226},
        {QStringLiteral("cbAutoClearLog"), 17},
        {QStringLiteral("tbOpen"), 6},
        {QStringLiteral("tbSave"), 7},
        {QStringLiteral("ToolButton8"), 10},
        {QStringLiteral("tbPreview2"), 9},
        {QStringLiteral("tbSqlBuilder"), 135},
        {QStringLiteral("sbSqlSelect"), 177},
        {QStringLiteral("SBPrevios"), 122},
        {QStringLiteral("SBNext"), 121},
        {QStringLiteral("Add1"), 4},
        {QStringLiteral("Delete1"), 5},
        {QStringLiteral("tbPost"), 7},
        {QStringLiteral("tbClone"), 16},
        {QStringLiteral("tbImport"), 6},
        {QStringLiteral("Refresh1"), 8},
        {QStringLiteral("Print1"), 10},
        {QStringLiteral("MenuItem4"), 9},
        {QStringLiteral("MenuItem1"), 44},
        {QStringLiteral("tbExcelExport"), 165},
        {QStringLiteral("tbShowSystemTables"), 192},
        {QStringLiteral("tbHideSchema"), 50},
    };
    // Each picture in both sizes, so that large icons draw the large one
    // rather than the small one left at its size.
    auto pictureOf = [](const QString &name) {
        const auto it = pictures.find(name);
        if (it == pictures.end())
            return QIcon();
        return dmTools->Images.icon(it->second, dmTools->ilOutlook);
    };
    for (QToolButton *b : findChildren<QToolButton *>())
        if (b->icon().isNull() && !b->defaultAction())
            b->setIcon(pictureOf(b->objectName()));
    for (QToolBar *bar : findChildren<QToolBar *>())
        for (QAction *a : bar->actions())
            if (a->icon().isNull() && !a->isSeparator())
                a->setIcon(pictureOf(a->objectName()));
}

int TSqlFrm::sqlBarsHeight() const
{
    int height = 0;
    for (QToolBar *bar : SqlPanel->findChildren<QToolBar *>(Qt::FindDirectChildrenOnly)) {
        // The bar's size hint is kept until its layout is told it changed.
        if (bar->layout())
            bar->layout()->invalidate();
        height += qBound(bar->minimumHeight(), bar->sizeHint().height(), bar->maximumHeight());
    }
    return height;
}

void TSqlFrm::SetUseLargeIcons(bool Value)
{
    FUseLargeIcons = Value;
    const int barsBefore = sqlBarsHeight();
    for (QToolBar *bar : findChildren<QToolBar *>()) {
        // Large buttons carry large pictures, and are as wide as their
        // caption needs ("Run Script" whole, not cut to fit 63 pixels).
        const QSize picture = Value ? QSize(32, 32) : QSize(16, 16);
        bar->setIconSize(picture);
        for (QAction *a : bar->actions())
            if (auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(a)))
                b->setIconSize(picture);
        lv::sizeToolbarButtons(bar, Value);
        if (!Value)
            continue;
        // Sized by the caption as the current style draws it; a theme that
        // brings another style sizes them again (see the constructor).
        for (QAction *a : bar->actions())
            if (auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(a))) {
                b->setMinimumSize(0, 0);
                b->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
                b->ensurePolished();
                const QSize hint = b->sizeHint();
                b->setFixedSize(qMax(63, hint.width()), qMax(52, hint.height()));
            }
    }
    // The SQL panel grows or shrinks with its tool bars, out of the results'
    // share: the editor keeps the height it had.
    const int grown = sqlBarsHeight() - barsBefore;
    // Small bars are what the stored height counts.
    m_sqlBarsGrowth = Value ? m_sqlBarsGrowth + grown : 0;
    if (grown != 0 && m_extentsApplied && SqlPanel->isVisible()) {
        QList<int> sizes = spRight->sizes();
        if (sizes.size() >= 2) {
            const int moved = qMin(grown, sizes[1]);
            sizes[0] += moved;
            sizes[1] -= moved;
            spRight->setSizes(sizes);
        }
    }
}

void TSqlFrm::SetTitleColour(const QColor &colour)
{
    const QString sheet =
        QStringLiteral("QHeaderView::section { background-color: %1; }").arg(colour.name());
    // Setting a style sheet restyles the header and its filter boxes, even
    // when it is the one already set.
    auto style = [&sheet](QWidget *header) {
        if (header->styleSheet() != sheet)
            header->setStyleSheet(sheet);
    };
    style(DBGridEh1->horizontalHeader());
    style(VG->verticalHeader());
    if (LogPanel && LogPanel->gLog)
        style(LogPanel->gLog->horizontalHeader());
}

void TSqlFrm::ApplyGridOptions()
{
    FilterRow->setPlacement(ExcelStyleFilters ? lv::FilterHeader::Placement::InTitles
                                              : lv::FilterHeader::Placement::UnderTitles);
    lv::ApplyGridOptions(DBGridEh1);
    // The vertical grid's rows are its fields: they size to their content
    // unless the user may size rows.
    VG->verticalHeader()->setSectionResizeMode(
        GridRowSizingAllowed ? QHeaderView::Interactive : QHeaderView::ResizeToContents);
    if (GridFontSize > 0) {
        QFont f = VG->font();
        f.setPointSize(GridFontSize);
        VG->setFont(f);
    }
}

bool TSqlFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (m_running && (watched == lbTablesList || watched == lbTablesList->viewport())) {
        // The table list keeps the focus during a run (a disabled list would
        // hand it on to the next box, the delimiter); it only takes no
        // input until the run is over.
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
            return true;
        default:
            break;
        }
    }
    if (watched == tb1 && event->type() == QEvent::MouseButtonDblClick) {
        tb1DblClick();
        return true;
    }
    if ((watched == DBGridEh1 || watched == VG) && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // While a cell editor is open its keys go to the editor, not here.
        if (key->key() == Qt::Key_Escape && mds->inEditMode()) {
            mds->cancel();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
