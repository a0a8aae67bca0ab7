// Running statements in a workspace tab: Run SQL, Run as Script and opening
// a table from the table list. The order of steps lives in
// lv::StatementRunner; this file plugs in the tab's stacks, log, result table
// and history.
#include "SqlUn.h"

#include "SqlLogFrameUn.h"
#include "SqlStatements.h"
#include "ado/AdoQuery.h"
#include "gui/DataSource.h"
#include "gui/Prompt.h"
#include "uni/UniQuery.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <Qsci/qsciscintilla.h>
#include <memory>

namespace {

// How often a run draws the window while it goes on.
constexpr qint64 kDrawEveryMs = 40;

QToolButton *runButton(QToolBar *bar, QAction *before, const char *name, const QString &caption,
                       const QString &hint)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setText(caption);
    b->setToolTip(hint);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->insertWidget(before, b);
    return b;
}

} // namespace

void TSqlFrm::createRunObjects()
{
    QAction *first = tb1->actions().value(0);
    tbRunSQL =
        runButton(tb1, first, "tbRunSQL", QStringLiteral("Run SQL"), QStringLiteral("Run Sql"));
    tbRunScript = runButton(tb1, first, "tbRunScript", QStringLiteral("Run Script"),
                            QStringLiteral("Run as script"));
    connect(tbRunSQL, &QToolButton::clicked, this, [this] { ToolButton7Click(); });
    connect(tbRunScript, &QToolButton::clicked, this, [this] { tbRunScriptClick(); });
    connect(lbTablesList, &QListWidget::itemClicked, this, [this] { lbTablesListClick(); });

    m_runner.setStatementText = [this](const QString &sql) { SetStatementText(sql); };
    m_runner.openResult = [this] { openCurrentResult(); };
    m_runner.executeSql = [this](const QString &sql) { executeCurrent(sql); };
    m_runner.logMessage = [this](const QString &text, int status) {
        // A failure is logged as the server said it, not as the driver
        // wrapped it.
        LogPanel->SetMessage(status == 2 ? lv::ReadableErrorText(text) : text, status);
    };
    m_runner.postStatus = [this](const QString &text) { PostStatus(text); };
    m_runner.errorStatus = [](const QString &text) { return lv::ErrorStatusText(text); };
    // The status and the grid's loading state are drawn; what the user types
    // or clicks meanwhile is dropped when the run is over (EndRun). A script
    // of many short statements draws the window at a steady pace, not once
    // a statement: drawing would cost more than the statements.
    m_runner.processEvents = [drawn = std::make_shared<QElapsedTimer>()] {
        if (drawn->isValid() && drawn->elapsed() < kDrawEveryMs)
            return;
        drawn->start();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    m_runner.history = [this]() -> lv::DataSet * {
        return dsSqlBuffer ? dsSqlBuffer->dataSet() : nullptr;
    };
}

bool TSqlFrm::NothingToExecute()
{
    if (!se->text().trimmed().isEmpty())
        return false;
    lv::Prompt::error(this, QStringLiteral("Nothing to execute!"));
    return true;
}

QString TSqlFrm::DefaultSelect() const
{
    return lv::DefaultSelect(FConnection.ConnectionType, selectedTable(), seRecords->value(),
                             tbLoadAll->isChecked());
}

int TSqlFrm::EditorTextLength() const
{
    // Lines joined by a carriage return and a line feed, none after the last.
    QString text = se->text();
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return int(text.size() + text.count(u'\n'));
}

void TSqlFrm::SetGridLoading(bool Loading)
{
    if (DBGridEh1->property("loading").toBool() == Loading)
        return;
    DBGridEh1->setProperty("loading", Loading);
    if (Loading)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TSqlFrm::SetStatementText(const QString &SQL)
{
    switch (CurrentResultStack()) {
    case ResultStack::Oracle:
        oq.SQL = SQL.split(u'\n');
        break;
    case ResultStack::Uni:
        UQ->sql = SQL;
        break;
    case ResultStack::Bde:
        // the BDE query only exists where the BDE does
        break;
    case ResultStack::Ado:
        ads->commandText = SQL;
        ADOC->commandText = SQL;
        break;
    }
    m_statement = SQL;
    LogPanel->SetSQL(SQL);
}

void TSqlFrm::openCurrentResult()
{
    const QString sql = m_statement;
    lv::DataSet::Opener opener;
    switch (CurrentResultStack()) {
    case ResultStack::Oracle:
        opener = [this] { return oq.open(); };
        break;
    case ResultStack::Uni:
        // The text is kept with the opener: reading the table afresh runs
        // the same statement even after the query holds another.
        opener = [this, sql] { return uc->openQuery(sql); };
        break;
    case ResultStack::Bde:
        opener = [this]() -> std::unique_ptr<lv::RowSource> {
            bdedbBrowser->open(); // fails with what is missing
            return nullptr;
        };
        break;
    case ResultStack::Ado:
        opener = [this, sql] { return adc->openQuery(sql); };
        break;
    }
    OpenResultSet(CurrentResultStack(), std::move(opener));
}

void TSqlFrm::executeCurrent(const QString &SQL)
{
    switch (CurrentResultStack()) {
    case ResultStack::Oracle:
        oq.open();
        break;
    case ResultStack::Uni:
        uc->execSQL(SQL);
        break;
    case ResultStack::Bde:
        bdedbBrowser->open();
        break;
    case ResultStack::Ado:
        ADOC->execute();
        break;
    }
}

void TSqlFrm::OpenResult()
{
    m_runner.OpenResult();
}

void TSqlFrm::ExecuteStatement(const QString &SQL)
{
    m_runner.ExecuteStatement(SQL);
}

void TSqlFrm::LogStatementError(const QString &Text)
{
    m_runner.LogStatementError(Text);
}

void TSqlFrm::showRunError(const std::exception &e)
{
    lv::Prompt::error(this, lv::ReadableErrorText(QString::fromUtf8(e.what())));
}

bool TSqlFrm::BeginRun()
{
    if (m_running)
        return false;
    m_running = true;
    m_runWaits.emplace();
    m_runHold.emplace();
    // The table list stays enabled: disabling the widget with the focus
    // would move the focus on (the event filter holds its input instead).
    for (QWidget *w : {static_cast<QWidget *>(tbRunSQL), static_cast<QWidget *>(tbRunScript)})
        w->setEnabled(false);
    if (Refresh1)
        Refresh1->setEnabled(false);
    emit RunningChanged(true);
    return true;
}

void TSqlFrm::EndRun()
{
    // Keys and clicks that arrived while the statement held the window are
    // taken in now and dropped, while the run commands still refuse them: a
    // second F3 pressed during a run does not run the statement again, and
    // nothing typed lands in the editor whose text the run selected.
    QCoreApplication::processEvents();
    // The log's text page holds every statement of the run once it is over.
    LogPanel->FlushLog();
    m_running = false;
    m_runHold.reset();
    m_runWaits.reset();
    for (QWidget *w : {static_cast<QWidget *>(tbRunSQL), static_cast<QWidget *>(tbRunScript)})
        w->setEnabled(true);
    if (Refresh1)
        Refresh1->setEnabled(true);
    emit RunningChanged(false);
}

QString TSqlFrm::SelectedEditorText() const
{
    // The editor's own selection flag can stay set after the user typed over
    // the selection; the selected text itself decides.
    return se->selectedText();
}

void TSqlFrm::ToolButton7Click()
{
    // The new result takes the grid: a row not yet posted is asked about.
    if (m_running || NothingToExecute() || !ResolvePendingRow() || !BeginRun())
        return;
    const auto ended = qScopeGuard([this] { EndRun(); });
    if (cbAutoClearLog->isChecked())
        LogPanel->Clear();
    if (SelectedEditorText().isEmpty())
        se->selectAll();
    SetGridLoading(true);
    const auto loaded = qScopeGuard([this] { SetGridLoading(false); });
    CloseResultSet();
    try {
        if (!ConnectWorkspace())
            return;
        if (EditorTextLength() < 4) {
            ReplaceEditorText(DefaultSelect());
        }
    } catch (const std::exception &e) {
        showRunError(e);
        return;
    }
    QString text = SelectedEditorText();
    if (text.isEmpty()) {
        int line = 0, index = 0;
        se->getCursorPosition(&line, &index);
        QStringList lines;
        for (int i = line; i < se->lines(); ++i) {
            QString l = se->text(i);
            while (l.endsWith(u'\n') || l.endsWith(u'\r'))
                l.chop(1);
            lines << l;
        }
        text = lines.join(u'\n');
    }
    US->sql = text;
    m_runner.type = FConnection.ConnectionType;
    if (!m_runner.RunFirst(text, US->delimiter)) {
        PostStatus(QString());
        lv::Prompt::error(this, QStringLiteral("Nothing to execute!"));
    }
}

void TSqlFrm::tbRunScriptClick()
{
    if (m_running || NothingToExecute())
        return;
    if (peSeparator->currentText().isEmpty()) {
        lv::Prompt::error(this, QStringLiteral("Select Sql Statements Delimiter first!"));
        return;
    }
    if (!ResolvePendingRow() || !BeginRun())
        return;
    const auto ended = qScopeGuard([this] { EndRun(); });
    if (cbAutoClearLog->isChecked())
        LogPanel->Clear();
    try {
        if (!ConnectWorkspace())
            return;
        US->sql = se->text();
        m_runner.type = FConnection.ConnectionType;
        m_runner.RunScript(US->sql, US->delimiter);
    } catch (const std::exception &e) {
        // A connect error, or a result that did not open: the rest of the
        // script is not run.
        showRunError(e);
    }
}

void TSqlFrm::lbTablesListClick()
{
    if (m_running || !ResolvePendingRow() || !BeginRun())
        return;
    const auto ended = qScopeGuard([this] { EndRun(); });
    try {
        if (!ConnectWorkspace())
            return;
    } catch (const std::exception &e) {
        showRunError(e);
        return;
    }
    SetGridLoading(true);
    const auto loaded = qScopeGuard([this] { SetGridLoading(false); });
    CloseResultSet();
    QString sql;
    try {
        sql = DefaultSelect();
    } catch (const std::exception &e) {
        showRunError(e);
        return;
    }
    m_runner.type = FConnection.ConnectionType;
    SetStatementText(sql);
    PostStatus(QStringLiteral("Executing"));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    try {
        OpenResult();
        PostStatus(QStringLiteral("OK"));
        LogPanel->SetMessage(QStringLiteral("OK"), 0);
    } catch (const std::exception &e) {
        LogStatementError(QString::fromUtf8(e.what()));
    }
}
