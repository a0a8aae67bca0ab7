/*
 * Shows the shared statement history as a one-column list, one tall row per statement, and lets
 * the user pick one, save them all to a file or delete them all. The grid is only a view of a
 * bound data source: BindHistory attaches it and the destructor detaches it, so a binding must be
 * made before exec for the list to show anything. PickStatement runs the dialog modally and copies
 * the current record's statement into an editor. SaveHistory and ClearHistory act on the data set
 * directly and are also what the toolbar buttons call.
 */
#include "SqlSelectDlgUn.h"

#include "DMToolsUn.h"
#include "VelTools.h"
#include "gui/DataSource.h"
#include "gui/Prompt.h"

#include <Qsci/qsciscintilla.h>

#include "os/Files.h"
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// Both the grid binding and the save and pick code read this one field, so they stay in step.
const QString kStatementField = QStringLiteral("EXECUTED_SQL");

} // namespace

TSqlSelectFrm::TSqlSelectFrm(QWidget *Owner) : TDefDlgFrm(Owner)
{
    setObjectName(QStringLiteral("SqlSelectFrm"));
    setWindowTitle(QStringLiteral("Sql Execution History"));
    resize(640, 480);
    Panel6->hide();

    // Assumes TabSheet1 already has a vertical box layout; the toolbar and grid are added to it.
    auto *sheet = static_cast<QVBoxLayout *>(TabSheet1->layout());
    ToolBar1 = new QToolBar(TabSheet1);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    // Without the tools module the buttons fall back to text only, so they never show up blank.
    const lv::ImageList *images = dmTools ? &dmTools->Images : nullptr;
    auto button = [&](const char *name, const QString &hint, int picture) {
        auto *b = new QToolButton(ToolBar1);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        b->setText(hint);
        if (images)
            b->setIcon(images->icon(picture));
        b->setToolButtonStyle(images ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly);
        ToolBar1->addWidget(b);
        return b;
    };
    tbSave = button("tbSave", QStringLiteral("Save SQL to file"), 7);
    tbClear = button("tbClear", QStringLiteral("Clear Log Before Run"), 17);
    tbClear->setCheckable(true);
    // Index 0 puts the toolbar above whatever the sheet already holds; the grid then takes the
    // stretch below it.
    sheet->insertWidget(0, ToolBar1);

    DBCtrlGrid1 = new QTableView(TabSheet1);
    DBCtrlGrid1->setObjectName(QStringLiteral("DBCtrlGrid1"));
    DBCtrlGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBCtrlGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBCtrlGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBCtrlGrid1->setWordWrap(true);
    DBCtrlGrid1->horizontalHeader()->hide();
    DBCtrlGrid1->horizontalHeader()->setStretchLastSection(true);
    DBCtrlGrid1->verticalHeader()->hide();
    // One panel per statement, a few lines high.
    DBCtrlGrid1->verticalHeader()->setDefaultSectionSize(
        DBCtrlGrid1->fontMetrics().lineSpacing() * 4 + 6);
    DBCtrlGrid1->setTextElideMode(Qt::ElideRight);
    sheet->addWidget(DBCtrlGrid1, 1);

    connect(tbSave, &QToolButton::clicked, this, &TSqlSelectFrm::tbSaveClick);
    connect(tbClear, &QToolButton::clicked, this, &TSqlSelectFrm::tbClearClick);
    // A double-click picks the statement, as OK does.
    connect(DBCtrlGrid1, &QAbstractItemView::doubleClicked, OKBtn, &QPushButton::click);
}

TSqlSelectFrm::~TSqlSelectFrm()
{
    // Detaches the grid, which is destroyed with the dialog, from the data source.
    if (m_history)
        m_history->unbind(DBCtrlGrid1);
}

void TSqlSelectFrm::BindHistory(lv::DataSource *history)
{
    // Unbinds the previous source first, so the grid is never tied to two sources; a null history
    // leaves it unbound.
    if (m_history)
        m_history->unbind(DBCtrlGrid1);
    m_history = history;
    if (history)
        history->bind(DBCtrlGrid1, {kStatementField});
}

lv::DataSet *TSqlSelectFrm::historySet() const
{
    return m_history ? m_history->dataSet() : nullptr;
}

bool TSqlSelectFrm::PickStatement(QWidget *Owner, lv::DataSource *history, QsciScintilla *editor)
{
    TSqlSelectFrm dialog(Owner);
    dialog.BindHistory(history);
    // The dialog lives on this stack frame, and its destructor unbinds the grid when the function
    // returns.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The statement taken is the data set's current record, which is the row last selected in the
    // bound grid.
    lv::DataSet *set = history ? history->dataSet() : nullptr;
    // With nothing to pick the editor keeps its text.
    if (!set || !set->active() || set->isEmpty())
        return false;
    const QString text = set->fieldByName(kStatementField).asString();
    if (editor) {
        // One step that undo takes back.
        editor->beginUndoAction();
        editor->selectAll();
        editor->replaceSelectedText(text);
        editor->endUndoAction();
    }
    return true;
}

bool TSqlSelectFrm::SaveHistory(lv::DataSet *history, const QString &fileName, QString *error)
{
    QByteArray bytes;
    if (history && history->active() && !history->isEmpty()) {
        // The current record is restored on both the success and the exception path.
        const int keep = history->recNo();
        try {
            history->first();
            while (!history->eof()) {
                // Statements are converted with toAnsi and concatenated in record order.
                bytes += lv::toAnsi(history->fieldByName(kStatementField).asString());
                history->next();
            }
        } catch (const std::exception &e) {
            history->setRecNo(keep);
            if (error)
                *error = QString::fromUtf8(e.what());
            return false;
        }
        // The statement picked in the dialog stays picked.
        history->setRecNo(keep);
    }
    // An absent, inactive or empty history still writes the file, with no content.
    return lv::os::replaceFileContent(fileName, bytes, error);
}

bool TSqlSelectFrm::ClearHistory(lv::DataSet *history, QString *error)
{
    // With nothing open there is nothing to delete, which counts as success.
    if (!history || !history->active())
        return true;
    try {
        history->first();
        while (!history->isEmpty()) {
            const int before = history->recordCount();
            history->deleteRecord();
            // Without this check, a delete that removes nothing would make the loop spin forever.
            // For example, 3 records becoming 2 continues, but 3 staying 3 stops with an error.
            if (history->recordCount() >= before) {
                if (error)
                    *error = QStringLiteral("A statement of the history could not be deleted.");
                return false;
            }
        }
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

void TSqlSelectFrm::tbSaveClick()
{
    QString fileName = lv::Prompt::saveFileName(this, QStringLiteral("Save SQL to file"), {},
                                                QStringLiteral("SQL files (*.sql);;All files (*)"));
    // An empty name means the user cancelled the save.
    if (fileName.isEmpty())
        return;
    // A name typed without a suffix gets the default extension, so "queries" becomes "queries."
    // plus that extension.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += u'.' + SaveDefaultExtension();
    QString error;
    if (!SaveHistory(historySet(), fileName, &error))
        lv::Prompt::error(this, error);
}

void TSqlSelectFrm::tbClearClick()
{
    lv::DataSet *history = historySet();
    // When there is nothing to clear, no question is asked.
    if (!history || !history->active() || history->isEmpty())
        return;
    // The history is shared by every tab and cannot be brought back.
    if (lv::Prompt::question(this,
                             QStringLiteral("Delete all %1 statements of the SQL history? Every "
                                            "tab shares it; this cannot be undone.")
                                 .arg(history->recordCount()),
                             QStringLiteral("Clear SQL History"),
                             QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) != QMessageBox::Yes)
        return;
    QString error;
    if (!ClearHistory(history, &error))
        lv::Prompt::error(this, error);
}
