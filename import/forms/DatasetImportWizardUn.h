// The data import wizard: copies the rows of one worksheet into an open data
// set, one new record per spreadsheet row, and shows for every row whether
// it went in.
#pragma once

#include "excel/ExcelWorkbook.h"

#include <QDialog>
#include <QPointer>
#include <QVector>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTableWidget;

namespace lv {
class DataSet;
}

class TDatasetImportWizardFrm : public QDialog {
    Q_OBJECT
public:
    explicit TDatasetImportWizardFrm(QWidget *parent = nullptr);
    ~TDatasetImportWizardFrm() override;

    // The target data set (not owned) and the indexes of its visible
    // fields, in field order (every field when empty).
    void setDataSet(lv::DataSet *dataSet, const QVector<int> &visibleFields = {});

    lv::DataSet *ds = nullptr;
    std::unique_ptr<lv::excel::Workbook> Xls;
    QString SheetName;
    int SheetID = -1;
    int RowCount = 0;
    int ColCount = 0;

    // Pages and components, by their names.
    QStackedWidget *Pages = nullptr;
    QLineEdit *edFileName = nullptr;
    QComboBox *cbSheets = nullptr;
    QTableWidget *gData = nullptr;
    QLabel *lbReady = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QPushButton *btnProcess = nullptr;
    QPushButton *btnNext = nullptr;
    QPushButton *btnBack = nullptr;
    QPushButton *btnFinish = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnStart = nullptr;
    QPushButton *btnLast = nullptr;
    QLabel *lbSubtitle = nullptr; // the welcome page's "By ..."

    enum Page { WelcomePage, SourceFilePage, SourceSheetPage, ReadyPage };

    void ProcessNowClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildPage(const QString &title, const QString &subtitle, QWidget *body,
                       QLabel **subtitleLabel = nullptr);
    QWidget *buildWelcomePage();
    QWidget *buildSourceFilePage();
    QWidget *buildSourceSheetPage();
    QWidget *buildReadyPage();
    void buildButtons(class QBoxLayout *layout);
    void showPage(int page);
    void nextClick();
    bool openSourceFile();
    bool readSourceSheet();
    void fillPreview();
    void importRow(int row);
    void browseClick();

    QVector<int> m_visibleFields;
};

// Shows the wizard modally on `dataSet`; `grid` (may be null) is the view of
// that data set: it is not repainted while the wizard runs, and its hidden
// columns are the fields that take no value.
void ShowImportWizard(lv::DataSet &dataSet, QTableView *grid = nullptr);
