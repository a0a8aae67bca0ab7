/*
 * Imports the rows of an Excel sheet into a data set through a four-page dialog. The file page
 * opens a workbook into Xls, the sheet page selects a sheet and fills the gData preview, and
 * Process Now on the ready page posts each preview row through importRow. nextClick moves forward
 * only when the current page's check succeeds, and showPage decides which buttons show. setDataSet
 * must come before processing, since its field list decides which sheet column feeds which field.
 * ShowImportWizard opens the dialog and holds back the grid's repaints while it runs.
 */
#include "DatasetImportWizardUn.h"

#include "DatasetImport.h"
#include "VersionInfo.h"
#include "dataset/DataSet.h"
#include "gui/Prompt.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The preview holds a grid item for every cell; a sheet larger than this
// is refused while it is read.
constexpr qint64 kMaxPreviewCells = lv::excel::Workbook::kDefaultCellLimit;

// Setting the object name and returning the widget lets creation, naming and assignment share one
// expression.
template <class W> W *named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

QString errorText(const std::exception &e)
{
    // Data-set and Excel errors carry their own message text; any other exception falls back to
    // what(), read as UTF-8.
    if (const auto *d = dynamic_cast<const lv::DataSetError *>(&e))
        return d->message();
    if (const auto *x = dynamic_cast<const lv::excel::ExcelError *>(&e))
        return x->text();
    return QString::fromUtf8(e.what());
}

// The header row and the row-number column: centred, drawn as fixed cells.
QTableWidgetItem *centred(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    item->setBackground(QApplication::palette().button());
    // Only ItemIsEnabled is set, so these header cells can be neither selected nor edited.
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

} // namespace

TDatasetImportWizardFrm::TDatasetImportWizardFrm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DatasetImportWizardFrm"));
    setWindowTitle(QStringLiteral("Data Import Wizard"));
    auto *root = new QVBoxLayout(this);
    // Pages are added in the order welcome, file, sheet, ready. showPage and nextClick use
    // WelcomePage, SourceFilePage, SourceSheetPage and ReadyPage as indices into this stack, so
    // the order must match those constants.
    Pages = named(new QStackedWidget(this), "Pages");
    Pages->addWidget(buildWelcomePage());
    Pages->addWidget(buildSourceFilePage());
    Pages->addWidget(buildSourceSheetPage());
    Pages->addWidget(buildReadyPage());
    root->addWidget(Pages, 1);
    // showPage sets every button's visibility, so it can only run after buildButtons has made
    // them.
    buildButtons(root);
    resize(720, 480);
    showPage(WelcomePage);
}

TDatasetImportWizardFrm::~TDatasetImportWizardFrm() = default;

void TDatasetImportWizardFrm::setDataSet(lv::DataSet *dataSet, const QVector<int> &visibleFields)
{
    ds = dataSet;
    m_visibleFields = visibleFields;
    // An empty list stands for every field, in order 0 to fieldCount-1; with no data set it stays
    // empty.
    if (m_visibleFields.isEmpty() && ds)
        for (int i = 0; i < ds->fieldCount(); ++i)
            m_visibleFields << i;
}

QWidget *TDatasetImportWizardFrm::buildPage(const QString &title, const QString &subtitle,
                                            QWidget *body, QLabel **subtitleLabel)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *caption = new QLabel(title, page);
    caption->setObjectName(QStringLiteral("lbTitle"));
    QFont bold = caption->font();
    bold.setBold(true);
    // Example: a 9-point base font becomes a 11.7-point title.
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    caption->setFont(bold);
    layout->addWidget(caption);
    auto *sub = new QLabel(subtitle, page);
    sub->setObjectName(QStringLiteral("lbSubtitle"));
    layout->addWidget(sub);
    // Only the welcome page asks for its subtitle label, which showEvent fills in each time the
    // dialog is shown.
    if (subtitleLabel)
        *subtitleLabel = sub;
    layout->addWidget(body, 1);
    return page;
}

QWidget *TDatasetImportWizardFrm::buildWelcomePage()
{
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->addWidget(
        new QLabel(QStringLiteral("Please click next to start using Data Import wizard"), body));
    layout->addWidget(
        new QLabel(QStringLiteral("This Wizard will guide through data import process\n"
                                  "Make sure that sorce file has exact format as data grid\n"
                                  "same number of columns\n"
                                  "same fields order\n"
                                  "same format for date and number fields\n"
                                  "no currency signs"),
                   body));
    layout->addStretch(1);
    QWidget *page =
        buildPage(QStringLiteral("Welcome to Data Import Wizard"), QString(), body, &lbSubtitle);
    page->setObjectName(QStringLiteral("WelcomePage"));
    lbSubtitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return page;
}

QWidget *TDatasetImportWizardFrm::buildSourceFilePage()
{
    auto *group = new QGroupBox(QStringLiteral("File Name:"));
    auto *row = new QHBoxLayout(group);
    edFileName = named(new QLineEdit(group), "edFileName");
    edFileName->setToolTip(QStringLiteral("Source File"));
    row->addWidget(edFileName, 1);
    auto *browse = named(new QToolButton(group), "btnBrowse");
    browse->setText(QStringLiteral("..."));
    browse->setToolTip(QStringLiteral("Source File"));
    row->addWidget(browse);
    connect(browse, &QToolButton::clicked, this, &TDatasetImportWizardFrm::browseClick);
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->addWidget(group);
    layout->addStretch(1);
    QWidget *page = buildPage(QStringLiteral("Source File"),
                              QStringLiteral("Please Choose a Source File"), body);
    page->setObjectName(QStringLiteral("SourceFilePage"));
    return page;
}

QWidget *TDatasetImportWizardFrm::buildSourceSheetPage()
{
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->addWidget(new QLabel(QStringLiteral("Source Sheet:"), body));
    cbSheets = named(new QComboBox(body), "cbSheets");
    // The box is editable with NoInsert, so a typed name is allowed (readSourceSheet checks it)
    // but typing never adds an item to the list.
    cbSheets->setEditable(true);
    cbSheets->setInsertPolicy(QComboBox::NoInsert);
    layout->addWidget(cbSheets);
    layout->addStretch(1);
    QWidget *page = buildPage(QStringLiteral("Source Tables"),
                              QStringLiteral(" Select source sheet to load data from"), body);
    page->setObjectName(QStringLiteral("SourceSheetPage"));
    return page;
}

QWidget *TDatasetImportWizardFrm::buildReadyPage()
{
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    gData = named(new QTableWidget(body), "gData");
    gData->setSelectionBehavior(QAbstractItemView::SelectRows);
    gData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gData->horizontalHeader()->hide();
    gData->verticalHeader()->hide();
    gData->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    layout->addWidget(gData, 1);
    auto *bottom = new QHBoxLayout;
    lbReady = named(new QLabel(QStringLiteral("Ready"), body), "lbReady");
    bottom->addWidget(lbReady);
    ProgressBar = named(new QProgressBar(body), "ProgressBar");
    ProgressBar->setValue(0);
    bottom->addWidget(ProgressBar, 1);
    btnProcess = named(new QPushButton(QStringLiteral("Process Now"), body), "btnProcess");
    btnProcess->setAutoDefault(false);
    bottom->addWidget(btnProcess);
    layout->addLayout(bottom);
    connect(btnProcess, &QPushButton::clicked, this, &TDatasetImportWizardFrm::ProcessNowClick);
    QWidget *page =
        buildPage(QStringLiteral("Ready to process"),
                  QStringLiteral("  Click Process Now to start loading the data"), body);
    page->setObjectName(QStringLiteral("ReadyPage"));
    return page;
}

void TDatasetImportWizardFrm::buildButtons(QBoxLayout *layout)
{
    auto *row = new QHBoxLayout;
    auto button = [&](const char *name, const QString &text) {
        auto *b = named(new QPushButton(text, this), name);
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    btnStart = button("btnStart", QStringLiteral("To &Start Page"));
    btnLast = button("btnLast", QStringLiteral("To &Last Page"));
    row->addStretch(1);
    btnBack = button("btnBack", QStringLiteral("< &Back"));
    btnNext = button("btnNext", QStringLiteral("&Next >"));
    btnFinish = button("btnFinish", QStringLiteral("&Finish"));
    btnCancel = button("btnCancel", QStringLiteral("Cancel"));
    layout->addLayout(row);
    connect(btnStart, &QPushButton::clicked, this, [this] { showPage(WelcomePage); });
    connect(btnLast, &QPushButton::clicked, this, [this] { showPage(ReadyPage); });
    connect(btnBack, &QPushButton::clicked, this,
            [this] { showPage(std::max(0, Pages->currentIndex() - 1)); });
    connect(btnNext, &QPushButton::clicked, this, &TDatasetImportWizardFrm::nextClick);
    connect(btnFinish, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TDatasetImportWizardFrm::showPage(int page)
{
    Pages->setCurrentIndex(page);
    // Example: on the ready page, Next and Cancel hide while Start and Finish show; Back shows on
    // every page except the welcome page.
    const bool ready = page == ReadyPage;
    btnNext->setVisible(!ready);
    btnCancel->setVisible(!ready);
    btnBack->setVisible(page != WelcomePage);
    btnStart->setVisible(ready);
    btnFinish->setVisible(ready);
    btnLast->setVisible(false); // no page offers a jump past its own checks
}

void TDatasetImportWizardFrm::showEvent(QShowEvent *event)
{
    // The text after "By" comes from GetVersionString with the key CompanyName, read for the
    // running executable's path.
    lbSubtitle->setText(
        QStringLiteral("By ") +
        GetVersionString(QCoreApplication::applicationFilePath(), QStringLiteral("CompanyName")));
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void TDatasetImportWizardFrm::browseClick()
{
    const QString file = lv::Prompt::openFileName(
        this, QStringLiteral("Source File"), edFileName->text(),
        QStringLiteral("Excel Files (*.xls *.xlsx *.xlsm *.xlsb);;All files (*)"));
    // A cancelled dialog returns empty text, which leaves the field unchanged.
    if (!file.isEmpty())
        edFileName->setText(file);
}

void TDatasetImportWizardFrm::nextClick()
{
    switch (Pages->currentIndex()) {
    case SourceFilePage:
        // A file that cannot be opened shows the error and keeps the wizard on this page.
        if (!openSourceFile())
            return;
        break;
    case SourceSheetPage:
        // A name that is no sheet, or a sheet that cannot be read, keeps
        // the wizard here: the last page would offer the earlier preview.
        if (!readSourceSheet())
            return;
        break;
    default:
        break;
    }
    // Clamped so that Next never moves past the ready page.
    showPage(std::min(int(ReadyPage), Pages->currentIndex() + 1));
}

bool TDatasetImportWizardFrm::openSourceFile()
{
    try {
        // The workbook is opened and its names read before Xls is replaced, so a file that fails
        // leaves the previous workbook and sheet list in place.
        auto book = std::make_unique<lv::excel::Workbook>(edFileName->text());
        book->setCellLimit(kMaxPreviewCells);
        QStringList names = book->sheetNames();
        // Names are sorted only for display; readSourceSheet looks the chosen name up in the
        // workbook's own order, so the combo box index is never used as a sheet number.
        names.sort(Qt::CaseInsensitive);
        Xls = std::move(book);
        cbSheets->clear();
        cbSheets->addItems(names);
        // An empty workbook leaves no selection and no edit text, which readSourceSheet then
        // refuses.
        cbSheets->setCurrentIndex(names.isEmpty() ? -1 : 0);
        cbSheets->setEditText(names.value(0));
        return true;
    } catch (const std::exception &e) {
        lv::Prompt::error(this, errorText(e));
        return false;
    }
}

bool TDatasetImportWizardFrm::readSourceSheet()
{
    const QString text = cbSheets->currentText();
    // A name may be typed in double quotes; a sheet whose own name ends in
    // one is taken as it stands.
    QString name = text;
    // Quotes are stripped only when the text as typed is not a sheet name, so a sheet whose name
    // has quotes keeps them; typed "Sales" with its quotes becomes Sales.
    if (!Xls || !Xls->sheetNames().contains(name)) {
        if (name.endsWith(QLatin1Char('"')))
            name.chop(1);
        if (name.startsWith(QLatin1Char('"')))
            name.remove(0, 1);
    }
    // id is 1-based: an unknown name gets -1 from indexOf and so becomes 0, and no workbook also
    // gives 0.
    const int id = Xls ? int(Xls->sheetNames().indexOf(name)) + 1 : 0;
    if (id <= 0) {
        // -1 marks that no sheet is chosen after a failed choice.
        SheetID = -1;
        lv::Prompt::information(this, QStringLiteral("Wrong selection: ") + text);
        return false;
    }
    try {
        Xls->selectSheet(id - 1);
        RowCount = Xls->rowCount();
        ColCount = Xls->colCount();
        SheetName = name;
        SheetID = id;
        // The maximum is at least 1, so an empty sheet does not give the bar a zero range.
        ProgressBar->setMaximum(std::max(1, RowCount));
        ProgressBar->setValue(0);
        // The cell limit set on the workbook bounds how many grid items this preview can create.
        fillPreview();
        return true;
    } catch (const std::exception &e) {
        lv::Prompt::information(this, QStringLiteral("Cannot access Excel sheet: ") + text +
                                          QStringLiteral("\n") + errorText(e));
        return false;
    }
}

void TDatasetImportWizardFrm::fillPreview()
{
    gData->clear();
    // The grid has one more column and one more row than the sheet. Column 0 holds row numbers,
    // columns 1 to ColCount hold the sheet columns, and the last column is Status; row 0 is the
    // header. Example: a 3-column, 10-row sheet gives an 11 by 5 grid with Status in column 4.
    gData->setColumnCount(ColCount + 2);
    gData->setRowCount(RowCount + 1);
    gData->setItem(0, 0, centred(QString()));
    for (int c = 1; c <= ColCount; ++c)
        gData->setItem(0, c, centred(QString::number(c)));
    gData->setItem(0, ColCount + 1, centred(QStringLiteral("Status")));
    for (int r = 1; r <= RowCount; ++r) {
        gData->setItem(r, 0, centred(QString::number(r)));
        for (int c = 1; c <= ColCount; ++c)
            if (Xls->hasValue(r, c))
                gData->setItem(r, c, new QTableWidgetItem(Xls->cellText(r, c)));
    }
}

void TDatasetImportWizardFrm::importRow(int row)
{
    QString status = QStringLiteral("OK");
    try {
        if (!ds)
            throw lv::DataSetError(QStringLiteral("No data set to import into"));
        // The k-th visible field reads column k + 1 of the sheet previewed;
        // past its columns, or where a cell is empty, it takes a null.
        QVector<QVariant> values;
        // Grid row r is sheet row r, because grid row 0 is the header.
        for (qsizetype k = 0; k < m_visibleFields.size(); ++k) {
            lv::excel::CellValue cell;
            QString code;
            const int column = int(k) + 1;
            // The field gets a null when there is no workbook, when its column lies past the
            // sheet's columns, or when cellValue reports no value.
            if (Xls && column <= ColCount && Xls->cellValue(row, column, cell, code))
                values << lv::fieldValueFromCell(ds->fieldDefs().at(m_visibleFields[k]), cell, code,
                                                 Xls->date1904());
            else
                values << QVariant();
        }
        // An exception from conversion or import marks only this row as failed; the caller moves
        // on to the next row.
        lv::importRecord(*ds, m_visibleFields, values);
    } catch (const std::exception &e) {
        status = QStringLiteral("Failed-") + errorText(e);
    }
    // The status goes in the last column, for example "OK", or "Failed-" followed by the error
    // text.
    gData->setItem(row, gData->columnCount() - 1, new QTableWidgetItem(status));
}

void TDatasetImportWizardFrm::ProcessNowClick()
{
    // Fewer than two columns means no preview was ever filled, so there is nothing to import.
    if (gData->columnCount() < 2)
        return;
    // While rows go in, the window repaints and takes clicks: a second run,
    // or another sheet's preview, must not start under this one.
    for (QPushButton *b : {btnProcess, btnBack, btnStart})
        b->setEnabled(false);
    // Grid rows 1 to rowCount-1 are sheet rows 1 to RowCount, so the progress value r reaches the
    // maximum that readSourceSheet set.
    for (int r = 1; r < gData->rowCount(); ++r) {
        importRow(r);
        // Between rows, the window repaints the status and progress and can be closed.
        QCoreApplication::processEvents();
        ProgressBar->setValue(r);
        if (!isVisible()) // closed: the rows posted so far stay
            break;
    }
    // The buttons are enabled again even when the loop stopped early because the window closed.
    for (QPushButton *b : {btnProcess, btnBack, btnStart})
        b->setEnabled(true);
}

void ShowImportWizard(lv::DataSet &dataSet, QTableView *grid)
{
    // Grid column i is taken as field i. Hidden columns are left out, and with no grid every field
    // is imported.
    QVector<int> visible;
    for (int i = 0; i < dataSet.fieldCount(); ++i)
        if (!grid || !grid->isColumnHidden(i))
            visible << i;
    // The grid's repaints are stopped so it does not redraw for each record imported.
    const bool updates = grid ? grid->updatesEnabled() : true;
    if (grid)
        grid->setUpdatesEnabled(false);
    // Restore puts the saved flag back when the function exits, by return or by exception. Its
    // QPointer becomes null if the grid is destroyed in the meantime, and the restore is then
    // skipped.
    struct Restore {
        QPointer<QTableView> grid;
        bool updates;
        ~Restore()
        {
            if (grid)
                grid->setUpdatesEnabled(updates);
        }
    } restore{grid, updates};
    // The dialog has no parent, and exec keeps it modal until it is closed.
    TDatasetImportWizardFrm wizard(nullptr);
    wizard.setDataSet(&dataSet, visible);
    wizard.exec();
}
