// The statement log at the bottom of a workspace: one row per statement run,
// shown as a grid and as plain text. The workspace feeds it with SetSQL,
// SetMessage and Clear; it owns no connection and runs nothing.
#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QFrame>
#include <QVector>

#include <functional>

class QAction;
class QDialog;
class QPlainTextEdit;
class QLabel;
class QMenu;
class QModelIndex;
class QSortFilterProxyModel;
class QTabWidget;
class QTableView;
class QTimer;
class QToolButton;
class QWidget;
class QsciScintilla;

namespace lv {

class ImageList;

// Trims blanks and control characters from both ends, as the text page
// records entries.
QString trimLogText(const QString &text);

// "HH:mm:ss" of a duration; hours go past 24 rather than wrapping.
QString formatDuration(qint64 milliseconds);

struct SqlLogRow {
    int N = 0;
    int Status = 0; // 0 started or succeeded, 2 failed
    QDateTime Time;
    QString SQL;
    QString Message;
    QDateTime TimeEnd;
    qint64 TimeTakenMs() const { return Time.msecsTo(TimeEnd); }
};

// The log's in-memory table: columns "N:", "Status", "Time", "SQL",
// "Message", "TimeTaken". Times are full date-times so that a statement
// running across midnight keeps a positive duration.
class SqlLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColN, ColStatus, ColTime, ColSQL, ColMessage, ColTimeTaken, ColumnCount };

    explicit SqlLogModel(QObject *parent = nullptr);

    void setStatusImages(const ImageList *images) { m_images = images; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Returns the new row's position.
    int appendRow(const QString &sql, const QDateTime &now);
    void updateRow(int row, const QString &message, int status, const QDateTime &now);
    void clear();
    const SqlLogRow &row(int i) const { return m_rows.at(i); }

private:
    QVector<SqlLogRow> m_rows;
    const ImageList *m_images = nullptr;
    int m_nextNumber = 1;
};

} // namespace lv

class TSqlLogFrame : public QFrame {
    Q_OBJECT
public:
    explicit TSqlLogFrame(QWidget *Owner = nullptr);
    ~TSqlLogFrame() override;

    void SetSQL(const QString &Sql);
    void SetMessage(const QString &TextMessage, int Status);
    void Clear();

    // Puts the entries logged since the last call on the text page. Entries
    // reach the page in batches (once the event loop next runs, when the
    // page shows and before its text is read); a run calls this at its end.
    void FlushLog();

    // Clock of the log (tests pin it).
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

    QFrame *lg = nullptr;
    QLabel *lgCaption = nullptr;
    QToolButton *lgClose = nullptr;
    QTabWidget *PC = nullptr;
    QWidget *pTable = nullptr;
    QWidget *pLog = nullptr;
    QTableView *gLog = nullptr;
    QsciScintilla *seLog = nullptr;
    lv::SqlLogModel *md = nullptr;
    QSortFilterProxyModel *dsLog = nullptr;
    QMenu *pmGrid = nullptr;
    QMenu *pmLog = nullptr;

    // Menu items, by the name of their handler.
    QAction *FindGrid = nullptr;
    QAction *PrintGrid = nullptr;
    QAction *PrintPreviewGrid = nullptr;
    QAction *ClearGrid = nullptr;
    QAction *Cut = nullptr;
    QAction *Copy = nullptr;
    QAction *Paste = nullptr;
    QAction *Search = nullptr;
    QAction *RepeatSearch = nullptr;
    QAction *Replace = nullptr;
    QAction *PrintLog = nullptr;
    QAction *PrintPreviewLog = nullptr;
    QAction *ClearLog = nullptr;
    QAction *SaveLog = nullptr;
    QAction *CopyCells = nullptr;

    // A window beside the log with one row's statement and message whole
    // and wrapped (double-click or Enter on the row).
    void ShowDetails(const QModelIndex &index);
    QDialog *LogDetails = nullptr;
    QPlainTextEdit *LogDetailsMessage = nullptr;
    QPlainTextEdit *LogDetailsSQL = nullptr;

    // Writes the text page to a file; false with a reason on failure.
    bool SaveLogToFile(const QString &fileName, QString *error = nullptr);

    // Gives the text page its SQL highlighter unless it has one; done when
    // the page first shows and before it is printed.
    void ensureHighlighter();

signals:
    // The caption's close button; the log stays shown, the workspace decides.
    void CloseClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QFrame *buildCaptionBar();
    void buildLogTable();
    void buildLogEditor();
    void buildMenus();
    void applyGridOptions();
    void appendLogLine(const QString &text);
    void fitMessageColumn(const QModelIndex &message);
    void findInGrid();
    void saveLogClick();
    void copyCells();

    int m_currentRow = -1; // the row SetSQL created, which SetMessage completes
    QString m_pendingLog;  // entries not yet on the text page, each after "\n"
    QTimer *m_flushLog = nullptr;
    QString m_lastGridFind;
};
