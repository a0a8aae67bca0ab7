/*
 * Keeps the execution log of SQL statements: a table model of numbered rows (statement, status,
 * time, message, duration) shown through a sorting proxy in a grid, and the same text as plain
 * lines in an editor on a second tab. SetSQL adds a row and remembers it; the next SetMessage
 * fills in that row's outcome. Both calls also queue their text for the editor. The queued text
 * reaches the editor on a zero-interval single-shot timer, or earlier whenever the editor is
 * shown, focused or used by a command, so the editor is not updated once per statement. Clear
 * empties the model, the editor and the queue together.
 */
#include "SqlLogFrameUn.h"

#include "DMToolsUn.h"
#include "GridOptions.h"
#include "VelTools.h"
#include "gui/ImageList.h"
#include "gui/Prompt.h"

#include <Qsci/qsciscintilla.h>

#include "os/Files.h"
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {

namespace {

QString firstLine(const QString &text)
{
    // The message is trimmed before it is cut, so a message that starts with blank lines still
    // shows its first line of text.
    return trimLogText(text).section(QLatin1Char('\n'), 0, 0).trimmed();
}

} // namespace

// Strips characters up to code 0x20 (spaces, tabs, line breaks and other control characters) from
// both ends; text made only of such characters gives an empty string.
QString trimLogText(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

// Formats as [-]HH:MM:SS.mmm. For example 3723456 ms gives 3723 seconds and prints 01:02:03.456,
// and -1500 prints -00:00:01.500. Hours do not wrap: the width of 2 is a minimum, so 100 hours
// print as 100.
QString formatDuration(qint64 milliseconds)
{
    const bool negative = milliseconds < 0;
    const qint64 magnitude = negative ? -milliseconds : milliseconds;
    const qint64 seconds = magnitude / 1000;
    // Milliseconds: most statements take less than a second.
    return QStringLiteral("%1%2:%3:%4.%5")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(magnitude % 1000, 3, 10, QLatin1Char('0'));
}

SqlLogModel::SqlLogModel(QObject *parent) : QAbstractTableModel(parent) {}

int SqlLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int SqlLogModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SqlLogModel::data(const QModelIndex &index, int role) const
{
    // Rows are only ever appended or cleared, so a row past the end can only come from an index
    // made before a clear.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const SqlLogRow &r = m_rows.at(index.row());
    const int col = index.column();
    // The status column shows only a picture: its DisplayRole below is empty, and its EditRole
    // gives the raw number.
    if (role == Qt::DecorationRole && col == ColStatus) {
        if (!m_images)
            return {};
        // Only the three known states have pictures; anything else shows 0.
        const int picture = (r.Status >= 0 && r.Status <= 2) ? r.Status : 0;
        return m_images->icon(picture);
    }
    // The proxy sorts on EditRole, so durations sort by milliseconds and times by date, not by
    // their text.
    if (role == Qt::EditRole) {
        // Raw values: what sorting and tests compare.
        switch (col) {
        case ColN:
            return r.N;
        case ColStatus:
            return r.Status;
        case ColTime:
            return r.Time;
        case ColSQL:
            return r.SQL;
        case ColMessage:
            return r.Message;
        case ColTimeTaken:
            return r.TimeTakenMs();
        default:
            return {};
        }
    }
    if (role == Qt::DisplayRole) {
        switch (col) {
        case ColN:
            return r.N;
        case ColStatus:
            return {};
        case ColTime:
            return r.Time.toString(QStringLiteral("HH:mm:ss"));
        case ColSQL:
            return r.SQL;
        case ColMessage:
            // One line in the grid: the message's first line, which the
            // column shows whole; the tooltip and the row's details window
            // give the rest.
            return firstLine(r.Message);
        case ColTimeTaken:
            return formatDuration(r.TimeTakenMs());
        default:
            return {};
        }
    }
    // The tooltip gives the full statement or message, which the grid cuts to one line or to the
    // column width.
    if (role == Qt::ToolTipRole && (col == ColSQL || col == ColMessage))
        return col == ColSQL ? r.SQL : r.Message;
    return {};
}

QVariant SqlLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The order of the titles must follow the column constants; the array has ColumnCount entries.
    static const char *const titles[ColumnCount] = {"N:",  "Status",  "Time",
                                                    "SQL", "Message", "TimeTaken"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(titles[section])
                                                 : QVariant();
}

int SqlLogModel::appendRow(const QString &sql, const QDateTime &now)
{
    const int pos = static_cast<int>(m_rows.size());
    // Rows are always appended at the end, so pos is the new row's index in the model. Callers
    // keep it to update the row later.
    beginInsertRows({}, pos, pos);
    SqlLogRow r;
    // Numbers count up from 1 and restart only on clear. TimeEnd starts equal to Time until
    // updateRow sets the end of the statement.
    r.N = m_nextNumber++;
    r.Time = now;
    r.TimeEnd = now;
    r.SQL = sql;
    m_rows.append(r);
    endInsertRows();
    return pos;
}

void SqlLogModel::updateRow(int row, const QString &message, int status, const QDateTime &now)
{
    // A row number that is out of range is ignored without an error.
    if (row < 0 || row >= m_rows.size())
        return;
    SqlLogRow &r = m_rows[row];
    r.Message = message;
    r.Status = status;
    r.TimeEnd = now;
    // The whole row is reported as changed, because the status picture, the message and the time
    // taken all depend on the update.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void SqlLogModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_nextNumber = 1;
    endResetModel();
}

} // namespace lv

// ---- TSqlLogFrame --------------------------------------------------------

TSqlLogFrame::TSqlLogFrame(QWidget *Owner) : QFrame(Owner)
{
    setObjectName(QStringLiteral("SqlLogFrame"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    lg = new QFrame(this);
    lg->setObjectName(QStringLiteral("lg"));
    lg->setFrameShape(QFrame::StyledPanel);
    auto *lgLayout = new QVBoxLayout(lg);
    lgLayout->setContentsMargins(0, 0, 0, 0);
    lgLayout->setSpacing(0);
    outer->addWidget(lg);

    lgLayout->addWidget(buildCaptionBar());

    PC = new QTabWidget(lg);
    PC->setObjectName(QStringLiteral("PC"));
    lgLayout->addWidget(PC, 1);
    pTable = new QWidget;
    pTable->setObjectName(QStringLiteral("pTable"));
    pLog = new QWidget;
    pLog->setObjectName(QStringLiteral("pLog"));
    PC->addTab(pTable, QStringLiteral("Table"));
    PC->addTab(pLog, QStringLiteral("SQL"));
    // Rows are built before the menus because the menu actions attach their shortcuts to gLog and
    // seLog.
    PC->setCurrentWidget(pTable);

    buildLogTable();
    buildLogEditor();
    buildMenus();

    // With an interval of 0 the timer fires once control returns to the event loop. Every log line
    // added before then goes into the editor in one append.
    m_flushLog = new QTimer(this);
    m_flushLog->setSingleShot(true);
    m_flushLog->setInterval(0);
    connect(m_flushLog, &QTimer::timeout, this, &TSqlLogFrame::FlushLog);
}

// The "Execution Log" caption with its close button.
QFrame *TSqlLogFrame::buildCaptionBar()
{
    auto *caption = new QFrame(lg);
    caption->setObjectName(QStringLiteral("lgCaptionBar"));
    caption->setAutoFillBackground(true);
    auto *captionLayout = new QHBoxLayout(caption);
    captionLayout->setContentsMargins(4, 1, 1, 1);
    lgCaption = new QLabel(QStringLiteral("Execution Log"), caption);
    lgCaption->setObjectName(QStringLiteral("lgCaption"));
    QFont bold = lgCaption->font();
    bold.setBold(true);
    lgCaption->setFont(bold);
    lgClose = new QToolButton(caption);
    lgClose->setObjectName(QStringLiteral("lgClose"));
    lgClose->setAutoRaise(true);
    lgClose->setText(QStringLiteral("x"));
    captionLayout->addWidget(lgCaption, 1);
    captionLayout->addWidget(lgClose);
    // The frame does not hide itself on close; it emits CloseClicked and leaves that to its owner.
    connect(lgClose, &QToolButton::clicked, this, [this] {
        lg->show();
        emit CloseClicked();
    });
    return caption;
}

// The log's rows (model, sorting filter) and the grid on the Table page.
void TSqlLogFrame::buildLogTable()
{
    md = new lv::SqlLogModel(this);
    md->setObjectName(QStringLiteral("md"));
    if (dmTools)
        md->setStatusImages(&dmTools->ilLog);
    dsLog = new QSortFilterProxyModel(this);
    dsLog->setObjectName(QStringLiteral("dsLog"));
    dsLog->setSourceModel(md);
    dsLog->setSortRole(Qt::EditRole);
    dsLog->setFilterCaseSensitivity(Qt::CaseInsensitive);

    gLog = new QTableView(pTable);
    gLog->setObjectName(QStringLiteral("gLog"));
    gLog->setModel(dsLog);
    gLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gLog->setSortingEnabled(true);
    // Column -1 leaves the rows in the order they were logged until the user clicks a header.
    gLog->sortByColumn(-1, Qt::AscendingOrder);
    gLog->setAlternatingRowColors(true);
    gLog->setWordWrap(false);
    gLog->verticalHeader()->hide();
    gLog->horizontalHeader()->setSectionsMovable(true);
    // The message takes the room that is left; the other columns keep
    // their widths.
    gLog->horizontalHeader()->setStretchLastSection(false);
    gLog->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Only the message column stretches. The others keep the widths set below unless the user
    // drags them.
    gLog->horizontalHeader()->setSectionResizeMode(lv::SqlLogModel::ColMessage,
                                                   QHeaderView::Stretch);
    // A double-click (or Enter) on a row shows its statement and message
    // whole.
    connect(gLog, &QAbstractItemView::activated, this, &TSqlLogFrame::ShowDetails);
    connect(gLog, &QAbstractItemView::doubleClicked, this, &TSqlLogFrame::ShowDetails);
    gLog->setColumnWidth(lv::SqlLogModel::ColN, 29);
    gLog->setColumnWidth(lv::SqlLogModel::ColStatus, 44);
    gLog->setColumnWidth(lv::SqlLogModel::ColTime, 64);
    gLog->setColumnWidth(lv::SqlLogModel::ColSQL, 300);
    gLog->setColumnWidth(lv::SqlLogModel::ColMessage, 240);
    {
        // Even rows cream, odd rows white (dark themes keep their own
        // shades); the text reads on either.
        TdmTools::StyleGridRows(gLog);
        if (dmTools) {
            connect(dmTools, &TdmTools::ThemeApplied, gLog,
                    [this] { TdmTools::StyleGridRows(gLog); });
            gLog->horizontalHeader()->setStyleSheet(
                QStringLiteral("QHeaderView::section { background-color: %1; }")
                    .arg(dmTools->PanelColor().name()));
        }
    }
    applyGridOptions();
    auto *tableLayout = new QVBoxLayout(pTable);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->addWidget(gLog);
}

// The statements as text on the SQL page.
void TSqlLogFrame::buildLogEditor()
{
    seLog = new QsciScintilla(pLog);
    seLog->setObjectName(QStringLiteral("seLog"));
    QFont mono(QStringLiteral("Courier New"), 10);
    mono.setStyleHint(QFont::Monospace);
    seLog->setFont(mono);
    // The text page is hidden at first: its highlighter is set up when the
    // page first shows (or the text is printed), not with the window.
    seLog->installEventFilter(this);
    seLog->setMarginType(0, QsciScintilla::NumberMargin);
    seLog->setMarginLineNumbers(0, true);
    // The margin is sized to the width of five digits, enough for line numbers up to 99999.
    seLog->setMarginWidth(0, QStringLiteral("00000"));
    seLog->setEdgeMode(QsciScintilla::EdgeLine);
    seLog->setEdgeColumn(400);
    seLog->setUtf8(true);
    auto *logLayout = new QVBoxLayout(pLog);
    logLayout->setContentsMargins(0, 0, 0, 0);
    logLayout->addWidget(seLog);
}

TSqlLogFrame::~TSqlLogFrame() = default;

void TSqlLogFrame::ensureHighlighter()
{
    // The lexer is created once. Later calls, from showing the page or printing, find it set and
    // return.
    if (seLog->lexer())
        return;
    // Each editor has a highlighter of its own, so the log does not switch
    // dialect when another tab connects.
    seLog->setLexer(dmTools ? dmTools->NewSQLHighlighter(seLog) : new TSqlHighlighter(seLog));
}

bool TSqlLogFrame::eventFilter(QObject *watched, QEvent *event)
{
    // Show comes on each display of the SQL page; the highlighter is built the first time.
    if (watched == seLog && event->type() == QEvent::Show)
        ensureHighlighter();
    // What the user sees, searches or edits on the page is the whole log.
    if (watched == seLog && (event->type() == QEvent::Show || event->type() == QEvent::FocusIn))
        FlushLog();
    return QFrame::eventFilter(watched, event);
}

void TSqlLogFrame::applyGridOptions()
{
    // The options dialog writes these; a frame reads them once when created.
    lv::ApplyGridOptions(gLog);
}

void TSqlLogFrame::buildMenus()
{
    const lv::ImageList *images = dmTools ? &dmTools->Images : nullptr;
    // make adds an action to the menu and, when a key is given, also to the widget that owns the
    // shortcut. With WidgetWithChildrenShortcut the key works only while focus is inside that
    // widget, so Ctrl+F can find in the grid on one page and search the editor on the other.
    auto make = [&](QMenu *menu, const char *name, const QString &caption, int picture,
                    const QKeySequence &key, QWidget *shortcutOwner) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        if (images && picture >= 0)
            a->setIcon(images->icon(picture));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            shortcutOwner->addAction(a);
        }
        menu->addAction(a);
        return a;
    };

    pmGrid = new QMenu(this);
    pmGrid->setObjectName(QStringLiteral("pmGrid"));
    FindGrid = make(pmGrid, "FindGrid", QStringLiteral("Find"), 187,
                    QKeySequence(Qt::CTRL | Qt::Key_F), gLog);
    PrintGrid = make(pmGrid, "PrintGrid", QStringLiteral("Print"), 10, {}, gLog);
    PrintPreviewGrid =
        make(pmGrid, "PrintPreviewGrid", QStringLiteral("Print Preview"), 9, {}, gLog);
    ClearGrid = make(pmGrid, "ClearGrid", QStringLiteral("Clear"), 17, {}, gLog);

    CopyCells = new QAction(QStringLiteral("Copy"), this);
    CopyCells->setObjectName(QStringLiteral("CopyCells"));
    CopyCells->setShortcut(QKeySequence::Copy);
    // Copy works only while the grid itself has focus, so the editor's own Copy is not affected.
    CopyCells->setShortcutContext(Qt::WidgetShortcut);
    gLog->addAction(CopyCells);

    gLog->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(gLog, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { pmGrid->popup(gLog->viewport()->mapToGlobal(p)); });

    pmLog = new QMenu(this);
    pmLog->setObjectName(QStringLiteral("pmLog"));
    Cut = make(pmLog, "Cut", QStringLiteral("Cut"), 14, QKeySequence(Qt::CTRL | Qt::Key_X), seLog);
    Copy =
        make(pmLog, "Copy", QStringLiteral("Copy"), 16, QKeySequence(Qt::CTRL | Qt::Key_C), seLog);
    Paste = make(pmLog, "Paste", QStringLiteral("Paste"), 15, QKeySequence(Qt::CTRL | Qt::Key_P),
                 seLog);
    Search = make(pmLog, "Search", QStringLiteral("Search"), 18, QKeySequence(Qt::CTRL | Qt::Key_F),
                  seLog);
    RepeatSearch = make(pmLog, "RepeatSearch", QStringLiteral("Repeat Search"), 19, {}, seLog);
    Replace = make(pmLog, "Replace", QStringLiteral("Replace"), 20,
                   QKeySequence(Qt::CTRL | Qt::Key_R), seLog);
    PrintLog = make(pmLog, "PrintLog", QStringLiteral("Print"), 10, {}, seLog);
    PrintPreviewLog = make(pmLog, "PrintPreviewLog", QStringLiteral("Print Preview"), 9, {}, seLog);
    ClearLog = make(pmLog, "ClearLog", QStringLiteral("Clear"), 17, {}, seLog);
    SaveLog = make(pmLog, "SaveLog", QStringLiteral("Save Log"), 7, {}, seLog);

    seLog->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(seLog, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { pmLog->popup(seLog->mapToGlobal(p)); });
    // Every command of the page works on the whole log.
    connect(pmLog, &QMenu::aboutToShow, this, &TSqlLogFrame::FlushLog);
    // These connections are made before each action's own handler is connected below. Qt calls
    // slots in the order they were connected, so the queued lines reach the editor before cut,
    // search, print, save or clear act on its text.
    for (QAction *a : pmLog->actions())
        connect(a, &QAction::triggered, this, &TSqlLogFrame::FlushLog);

    connect(FindGrid, &QAction::triggered, this, &TSqlLogFrame::findInGrid);
    connect(PrintGrid, &QAction::triggered, this,
            [this] { TdmTools::PrintGrid(gLog, QStringLiteral("Execution Log")); });
    connect(PrintPreviewGrid, &QAction::triggered, this,
            [this] { TdmTools::PrintPreviewGrid(gLog, QStringLiteral("Execution Log")); });
    connect(ClearGrid, &QAction::triggered, this, &TSqlLogFrame::Clear);
    connect(CopyCells, &QAction::triggered, this, &TSqlLogFrame::copyCells);

    connect(Cut, &QAction::triggered, seLog, &QsciScintilla::cut);
    connect(Copy, &QAction::triggered, seLog, &QsciScintilla::copy);
    connect(Paste, &QAction::triggered, seLog, &QsciScintilla::paste);
    connect(Search, &QAction::triggered, this, [this] { ShowSearchReplaceDialog(false, seLog); });
    connect(RepeatSearch, &QAction::triggered, this,
            [this] { SearchReplaceText(false, false, seLog); });
    connect(Replace, &QAction::triggered, this, [this] { ShowSearchReplaceDialog(true, seLog); });
    // The log text is printed from its preview.
    connect(PrintLog, &QAction::triggered, this, [this] {
        ensureHighlighter();
        TdmTools::PreviewSynEdit(seLog, QStringLiteral("Sql Script Error Log"));
    });
    connect(PrintPreviewLog, &QAction::triggered, this, [this] {
        ensureHighlighter();
        TdmTools::PreviewSynEdit(seLog, QStringLiteral("Execution Log"));
    });
    connect(ClearLog, &QAction::triggered, seLog, &QsciScintilla::clear);
    connect(SaveLog, &QAction::triggered, this, &TSqlLogFrame::saveLogClick);
}

void TSqlLogFrame::appendLogLine(const QString &text)
{
    // The editor costs about a millisecond an append and more as it grows:
    // a script of many short statements would spend its time here. Entries
    // wait in a buffer and go in together the next time the window draws.
    m_pendingLog += QLatin1Char('\n');
    m_pendingLog += lv::trimLogText(text);
    // The timer is started only if it is not already running, so a burst of entries leads to one
    // flush.
    if (!m_flushLog->isActive())
        m_flushLog->start();
}

void TSqlLogFrame::FlushLog()
{
    // Stopping first means that a direct call also cancels a pending timeout, which would
    // otherwise find an empty queue.
    m_flushLog->stop();
    if (m_pendingLog.isEmpty())
        return;
    // Each entry starts a line of its own, except the page's first one.
    const QString batch = seLog->length() == 0 ? m_pendingLog.mid(1) : m_pendingLog;
    m_pendingLog.clear();
    if (seLog->length() == 0)
        seLog->setText(batch);
    else
        seLog->append(batch);
}

void TSqlLogFrame::SetSQL(const QString &Sql)
{
    // The row is remembered so that the next SetMessage fills in this statement's outcome.
    m_currentRow = md->appendRow(Sql, Now());
    appendLogLine(Sql);
    const QModelIndex shown = dsLog->mapFromSource(md->index(m_currentRow, 0));
    // mapFromSource gives an invalid index when the proxy's filter hides the row; the grid is then
    // left where it is.
    if (shown.isValid())
        gLog->scrollTo(shown);
}

void TSqlLogFrame::SetMessage(const QString &TextMessage, int Status)
{
    // The outcome belongs to the statement SetSQL logged last, wherever the
    // user has put the grid cursor meanwhile. With no such row (an empty log)
    // the outcome gets a row of its own.
    if (m_currentRow < 0 || m_currentRow >= md->rowCount())
        m_currentRow = md->appendRow(QString(), Now());
    // The end time is set to now, so the row's time taken runs from SetSQL to this call.
    md->updateRow(m_currentRow, TextMessage, Status, Now());
    fitMessageColumn(md->index(m_currentRow, lv::SqlLogModel::ColMessage));
    appendLogLine(TextMessage);
    // The grid may have grown or been laid out since the row was added: the
    // newest row stays in sight.
    const QModelIndex shown = dsLog->mapFromSource(md->index(m_currentRow, 0));
    if (shown.isValid())
        gLog->scrollTo(shown);
}

void TSqlLogFrame::fitMessageColumn(const QModelIndex &message)
{
    // The message column takes the room the others leave; a message longer
    // than that widens it (the grid scrolls sideways) rather than ending
    // in an ellipsis.
    QHeaderView *header = gLog->horizontalHeader();
    const int column = lv::SqlLogModel::ColMessage;
    const int margin =
        2 * (gLog->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, gLog) + 1);
    // The width needed is that of the one-line text the grid shows, plus the focus frame margin on
    // both sides.
    const int needed =
        gLog->fontMetrics().horizontalAdvance(message.data(Qt::DisplayRole).toString()) + margin;
    if (needed <= header->sectionSize(column))
        return;
    // Once widened, the column leaves Stretch mode and keeps this width. It no longer shrinks to
    // fit the window.
    header->setSectionResizeMode(column, QHeaderView::Interactive);
    header->resizeSection(column, needed);
}

void TSqlLogFrame::ShowDetails(const QModelIndex &index)
{
    const QModelIndex source = dsLog->mapToSource(index);
    // The grid's index belongs to the proxy; details are read from the model row behind it.
    if (!source.isValid() || source.row() >= md->rowCount())
        return;
    const lv::SqlLogRow &r = md->row(source.row());
    // The details window is built on first use and then reused. Close only hides it, so the next
    // row shows in the same window.
    if (!LogDetails) {
        LogDetails = new QDialog(this);
        LogDetails->setObjectName(QStringLiteral("LogDetails"));
        LogDetails->resize(640, 400);
        auto *layout = new QVBoxLayout(LogDetails);
        const auto box = [&](const char *name, const QString &caption) {
            layout->addWidget(new QLabel(caption, LogDetails));
            auto *text = new QPlainTextEdit(LogDetails);
            text->setObjectName(QLatin1String(name));
            text->setReadOnly(true);
            text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            layout->addWidget(text, 1);
            return text;
        };
        LogDetailsMessage = box("LogDetailsMessage", QStringLiteral("Message:"));
        LogDetailsSQL = box("LogDetailsSQL", QStringLiteral("SQL:"));
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, LogDetails);
        connect(buttons, &QDialogButtonBox::rejected, LogDetails, &QDialog::hide);
        layout->addWidget(buttons);
    }
    LogDetails->setWindowTitle(QStringLiteral("Execution Log: %1").arg(r.N));
    LogDetailsMessage->setPlainText(r.Message);
    LogDetailsSQL->setPlainText(r.SQL);
    // The window is not modal: show and raise bring it to the front while the log keeps running.
    LogDetails->show();
    LogDetails->raise();
}

void TSqlLogFrame::Clear()
{
    // Pending text is dropped and the timer stopped, so entries queued before the clear do not
    // reappear in the emptied editor.
    m_flushLog->stop();
    m_pendingLog.clear();
    seLog->clear();
    md->clear();
    // With no current row, the next SetMessage without a SetSQL gets a row of its own.
    m_currentRow = -1;
}

bool TSqlLogFrame::SaveLogToFile(const QString &fileName, QString *error)
{
    // Queued lines are flushed first, so the file holds everything logged so far.
    FlushLog();
    QByteArray bytes = seLog->text().toUtf8();
    // A non-empty log always ends with a line break; an empty log writes an empty file.
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        bytes.append('\n');
    return lv::os::replaceFileContent(fileName, bytes, error);
}

void TSqlLogFrame::saveLogClick()
{
    const QString name = TdmTools::RunSaveDialog(this, QStringLiteral("Save Log"),
                                                 QStringLiteral("All files (*.*)|*.*"));
    if (name.isEmpty())
        return;
    QString error;
    if (!SaveLogToFile(name, &error))
        lv::Prompt::error(this, QStringLiteral("Cannot save \"%1\": %2").arg(name, error));
}

void TSqlLogFrame::findInGrid()
{
    FindInGrid(gLog, m_lastGridFind);
}

void TSqlLogFrame::copyCells()
{
    // The indexes are proxy indexes, so the copied order follows the grid as sorted. The selection
    // returns them in no fixed order, so they are sorted below.
    const QModelIndexList cells = gLog->selectionModel()->selectedIndexes();
    if (cells.isEmpty())
        return;
    QModelIndexList sorted = cells;
    // Sorted by row, then by column. For example cells (1,3), (0,0) and (0,2) come out as row 0's
    // two cells, then row 1's.
    std::sort(sorted.begin(), sorted.end(), [](const QModelIndex &a, const QModelIndex &b) {
        return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
    });
    QString out;
    int row = sorted.first().row();
    bool first = true;
    for (const QModelIndex &idx : sorted) {
        // Each new row starts a new line, and cells within a row are separated by tabs. Columns
        // not selected leave no empty field, so a ragged selection gives rows of different
        // lengths.
        if (idx.row() != row) {
            out += QLatin1Char('\n');
            row = idx.row();
            first = true;
        }
        if (!first)
            out += QLatin1Char('\t');
        // The displayed text is copied, so times appear as HH:mm:ss, messages as their first line,
        // and the status column as an empty field.
        out += idx.data(Qt::DisplayRole).toString();
        first = false;
    }
    QApplication::clipboard()->setText(out);
}
