// Grid printing and the grid helpers of the tools module.
#include "DMToolsUn.h"

#include "VelTools.h"
#include "dataset/DataSet.h"
#include "dataset/DataSetModel.h"
#include "gui/GridDelegate.h"
#include "gui/GridPrint.h"
#include "gui/PreviewBox.h"
#include "gui/Prompt.h"
#include "velPrvFrmEh.h"

#include <QCompleter>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTableView>

#include <set>

namespace {

// Gives the data set only when the grid's model is a DataSetModel. A null grid or any other model
// gives null, and callers then skip fetching.
lv::DataSet *gridDataSet(QTableView *grid)
{
    if (!grid)
        return nullptr;
    auto *model = qobject_cast<lv::DataSetModel *>(grid->model());
    return model ? model->dataSet() : nullptr;
}

// User name and current time for a grid printout's pages. The time is read on each call, so a
// caller that keeps the result shows one moment on every render.
lv::PageTexts pageTexts()
{
    return lv::PageTexts{WindowsUserName, QDateTime::currentDateTime()};
}

// Editors of a column offering the column's values (most-recently-used
// lists), read when the editor opens.
class ColumnValuesDelegate : public lv::GridDelegate {
public:
    using lv::GridDelegate::GridDelegate;
    // Caps the distinct values gathered. The row scan stops once 500 are collected, so later rows
    // of a long column are never read.
    static constexpr int MaxValues = 500;

    // Takes the base delegate's editor and, only when it is a QLineEdit, attaches a completer of
    // the column's distinct non-empty display texts in row order. Other editors come back
    // unchanged. The list is rebuilt each time an editor opens, so it follows the rows as they are
    // then.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        QWidget *editor = lv::GridDelegate::createEditor(parent, option, index);
        auto *edit = qobject_cast<QLineEdit *>(editor);
        const QAbstractItemModel *model = index.model();
        if (!edit || !model)
            return editor;
        QStringList values;
        QSet<QString> seen;
        for (int r = 0; r < model->rowCount() && values.size() < MaxValues; ++r) {
            // The texts the cells show, which the editor reads back.
            const QModelIndex cell = model->index(r, index.column());
            // Cells the model flags through NullRole are left out, whatever text they display.
            if (cell.data(lv::DataSetModel::NullRole).toBool())
                continue;
            const QString text = cell.data(Qt::DisplayRole).toString();
            // The set keeps each text once, at its first row. For example, rows "b", "a", "b" give
            // the list "b", "a".
            if (!text.isEmpty() && !seen.contains(text)) {
                seen.insert(text);
                values << text;
            }
        }
        // An all-null or all-empty column gets no completer at all.
        if (!values.isEmpty()) {
            // Parented to the line edit, so the completer is destroyed with the editor.
            auto *completer = new QCompleter(values, edit);
            completer->setObjectName(QStringLiteral("MRUList"));
            // Matches ignore case, so typing "AB" offers "abc" in the popup.
            completer->setCaseSensitivity(Qt::CaseInsensitive);
            completer->setCompletionMode(QCompleter::PopupCompletion);
            edit->setCompleter(completer);
        }
        return editor;
    }
};

} // namespace

// Paints the whole model onto a printer the caller has already set up. Rows not yet fetched are
// loaded first, so they print too. No keep-going callback is passed. Gives false for a missing
// grid or model, otherwise paintGrid's result.
bool TdmTools::PrintGridTo(QPrinter &Printer, QTableView *Grid, const QString &Title)
{
    if (!Grid || !Grid->model())
        return false;
    if (lv::DataSet *dataSet = gridDataSet(Grid))
        dataSet->fetchAll();
    const lv::PageTexts texts = pageTexts();
    return lv::paintGrid(Printer, *Grid->model(), Title, {}, &texts);
}

void TdmTools::PrintGrid(QTableView *Grid, const QString &Title)
{
    if (!Grid || !Grid->model())
        return;
    // In non-interactive mode no print dialog can be answered, so only a message is shown.
    if (lv::Prompt::nonInteractive()) {
        lv::Prompt::information(Grid, QStringLiteral("Printing needs a printer to be chosen; run "
                                                     "the program interactively to print."));
        return;
    }
    // Landscape at high resolution by default; the dialog below may change both.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(Title);
    QPrintDialog dialog(&printer, Grid->window());
    dialog.setObjectName(QStringLiteral("PageSetupDialog"));
    // A cancelled dialog ends quietly, with nothing printed and no message.
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Without an installed printer Qt prints to a PDF file; ask for its name
    // rather than fail on an empty one.
    if (printer.outputFormat() == QPrinter::PdfFormat && printer.outputFileName().isEmpty()) {
        const QString file = lv::Prompt::saveFileName(Grid, QStringLiteral("Print to PDF file"), {},
                                                      QStringLiteral("PDF files (*.pdf)"));
        if (file.isEmpty())
            return;
        printer.setOutputFileName(file);
    }
    // Only a false result from PrintGridTo is reported; a successful print shows nothing.
    if (!PrintGridTo(printer, Grid, Title))
        lv::Prompt::error(Grid, QStringLiteral("The grid could not be printed."));
}

// Opens a non-modal preview window for the grid and returns it, or null when there is no grid or
// model. The paint function holds the model through a QPointer, so a model destroyed before a
// later re-render makes painting return false instead of touching freed memory. The page texts are
// captured once, so every re-render shows the same user and time.
TvelPreviewFormEh *TdmTools::PrintPreviewGrid(QTableView *Grid, const QString &Title)
{
    if (!Grid || !Grid->model())
        return nullptr;
    if (lv::DataSet *dataSet = gridDataSet(Grid))
        dataSet->fetchAll();
    // Each call opens a window of its own, freed when it is closed (a close
    // refused while printing keeps it).
    auto *form = new TvelPreviewFormEh(Grid->window());
    form->setAttribute(Qt::WA_DeleteOnClose);
    lv::PreviewBox *box = form->PreviewEh1;
    box->printer()->setPageOrientation(QPageLayout::Landscape);
    const QPointer<QAbstractItemModel> model = Grid->model();
    const lv::PageTexts texts = pageTexts();
    auto paint = [model, Title, texts](QPrinter &printer, const std::function<bool()> &keepGoing) {
        if (!model)
            return false;
        return lv::paintGrid(printer, *model, Title, keepGoing, &texts);
    };
    // Accepting the page set-up dialog re-renders with the same paint function, on the preview's
    // own printer. The QPointer to the form stops the handler once the form is gone.
    // Non-interactive mode also does nothing.
    box->setPrinterSetupOwner(Grid);
    const QPointer<QWidget> owner = form;
    box->setPrinterSetupHandler([box, owner, paint, Title] {
        if (!owner || lv::Prompt::nonInteractive())
            return;
        QPageSetupDialog dialog(box->printer(), owner);
        dialog.setObjectName(QStringLiteral("PageSetupDialog"));
        if (dialog.exec() == QDialog::Accepted)
            box->render(paint, Title);
    });
    // The first render, on the landscape default.
    box->render(paint, Title);
    return form;
}

// Sizes columns to their contents, then halves the grid width for any column wider than the whole
// grid. For example, a grid 800 px wide turns a 1200 px column into a 400 px one. Narrower columns
// keep their content width.
void TdmTools::OptimizeGrid(QTableView *Grid)
{
    if (!Grid || !Grid->model())
        return;
    Grid->resizeColumnsToContents();
    const int gridWidth = Grid->width();
    for (int c = 0; c < Grid->model()->columnCount(); ++c)
        if (Grid->columnWidth(c) > gridWidth)
            Grid->setColumnWidth(c, gridWidth / 2);
}

// Activating installs a ColumnValuesDelegate on every column that has none yet, so repeated calls
// don't stack delegates; a foreign delegate is replaced. Deactivating removes only this module's
// delegates and leaves other columns as they are. A removed delegate is deleted later, once
// control is back in the event loop, not while the view still holds it.
void TdmTools::SetMRUGrid(bool Active, QTableView *Grid)
{
    if (!Grid || !Grid->model())
        return;
    for (int c = 0; c < Grid->model()->columnCount(); ++c) {
        QAbstractItemDelegate *current = Grid->itemDelegateForColumn(c);
        const bool ours = dynamic_cast<ColumnValuesDelegate *>(current) != nullptr;
        if (Active && !ours) {
            Grid->setItemDelegateForColumn(c, new ColumnValuesDelegate(Grid));
        } else if (!Active && ours) {
            Grid->setItemDelegateForColumn(c, nullptr);
            current->deleteLater();
        }
    }
}

// Deletes either the current record or every selected row, after one confirmation. Nothing happens
// without an active, non-empty data set. Rows go into a sorted set, so several selected cells of
// one row count once.
void DeleteGridRecords(QTableView *Grid)
{
    lv::DataSet *dataSet = gridDataSet(Grid);
    if (!dataSet || !dataSet->active() || dataSet->isEmpty())
        return;
    std::set<int> rows;
    if (QItemSelectionModel *selection = Grid->selectionModel())
        for (const QModelIndex &index : selection->selectedIndexes())
            rows.insert(index.row());
    // recNo counts from 1 and model rows from 0. For example, record 3 is row 2.
    const int current = dataSet->recNo() - 1;
    // One selected cell of the current row is the cursor, not a selection.
    const bool nothingSelected = rows.empty() || (rows.size() == 1 && *rows.begin() == current);
    try {
        if (nothingSelected) {
            if (lv::Prompt::question(Grid, QStringLiteral("Delete record?"), {},
                                     QMessageBox::Ok | QMessageBox::Cancel,
                                     QMessageBox::Cancel) == QMessageBox::Cancel)
                return;
            // Deletes whatever record is current, after an OK.
            dataSet->deleteRecord();
            return;
        }
        const QString question =
            rows.size() == 1 ? QStringLiteral("Delete the selected record?")
                             : QStringLiteral("Delete %1 selected records?").arg(rows.size());
        if (lv::Prompt::question(Grid, question, {}, QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Cancel) == QMessageBox::Cancel)
            return;
        // The selection is cleared before deleting, since the rows it names are about to go.
        Grid->clearSelection();
        // From the last row up, so the positions still to go stay valid.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            // Rows at or past the record count are skipped, not positioned to.
            if (*it >= dataSet->recordCount())
                continue;
            // For example, rows {1, 4} delete record 5 and then record 2.
            dataSet->setRecNo(*it + 1);
            dataSet->deleteRecord();
        }
    } catch (const std::exception &e) {
        // An exception from the prompt or the data set ends the loop. It is shown as an error, and
        // rows not yet reached stay.
        lv::Prompt::error(Grid, QString::fromUtf8(e.what()));
    }
}

// Prompts with the last search text filled in. A cancel or an empty entry leaves LastText
// unchanged. The grid is searched row by row for a case-insensitive substring of the display text,
// starting after the current cell and wrapping around.
void FindInGrid(QTableView *Grid, QString &LastText)
{
    QAbstractItemModel *model = Grid ? Grid->model() : nullptr;
    QString text = LastText;
    if (!model ||
        !lv::Prompt::text(Grid, QStringLiteral("Find"), QStringLiteral("Text to find:"), text) ||
        text.isEmpty())
        return;
    LastText = text;
    const int rows = model->rowCount();
    const int cols = model->columnCount();
    if (rows == 0 || cols == 0)
        return;
    const QModelIndex cur = Grid->currentIndex();
    // For example, with 5 columns and the current cell (2,3), the start is 2*5+3+1 = 14. With no
    // current cell it is 0.
    const int startCell = cur.isValid() ? cur.row() * cols + cur.column() + 1 : 0;
    for (int k = 0; k < rows * cols; ++k) {
        // The modulo wraps past the last cell to cell 0, so the current cell itself is checked
        // last. Starting just after the last cell starts at cell 0.
        const int cell = (startCell + k) % (rows * cols);
        const QModelIndex idx = model->index(cell / cols, cell % cols);
        if (idx.data(Qt::DisplayRole).toString().contains(text, Qt::CaseInsensitive)) {
            Grid->setCurrentIndex(idx);
            Grid->scrollTo(idx);
            return;
        }
    }
    // Shown only when no cell in the whole grid matches.
    lv::Prompt::information(Grid, QStringLiteral("Search string '%1' not found").arg(text));
}
