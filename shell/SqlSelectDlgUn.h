// The "Sql Execution History" dialog: every statement of the shared
// execution history, one per row. The caller binds DBCtrlGrid1 to its
// history data source, shows the dialog and, on OK, takes the statement of
// the history's current row. The dialog can also write every statement to a
// file and empty the history (after asking).
#pragma once

#include "DefDlgUn.h"

#include <QPointer>

class QTableView;
class QToolBar;
class QToolButton;
class QsciScintilla;

namespace lv {
class DataSet;
class DataSource;
} // namespace lv

class TSqlSelectFrm : public TDefDlgFrm {
    Q_OBJECT

public:
    explicit TSqlSelectFrm(QWidget *Owner = nullptr);
    ~TSqlSelectFrm() override;

    // Shows the statements of the data source's data set.
    void BindHistory(lv::DataSource *history);

    // The history command of a workspace: shows the dialog over `history`
    // and, on OK, replaces the editor's text with the current statement (a
    // step undo takes back). True when a statement was picked; with an empty
    // history the editor keeps its text.
    static bool PickStatement(QWidget *Owner, lv::DataSource *history, QsciScintilla *editor);

    // Default extension of the save dialog.
    static QString SaveDefaultExtension() { return QStringLiteral("sql"); }

    // Writes every statement in history order, nothing between them, in the
    // 8-bit code page. The file is written beside the target and renamed
    // over it, so a failure leaves an existing file as it was. The current
    // row is kept. False with the reason on failure.
    static bool SaveHistory(lv::DataSet *history, const QString &fileName, QString *error);
    // Deletes every row of the history; false with the reason when a row
    // could not be deleted (those deleted before stay deleted).
    static bool ClearHistory(lv::DataSet *history, QString *error);

    QToolBar *ToolBar1 = nullptr;
    QToolButton *tbSave = nullptr;
    QToolButton *tbClear = nullptr;
    QTableView *DBCtrlGrid1 = nullptr;

    void tbSaveClick();
    void tbClearClick();

private:
    lv::DataSet *historySet() const;

    QPointer<lv::DataSource> m_history;
};
