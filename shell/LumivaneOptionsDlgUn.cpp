/*
 * Runs the options dialog over six controls whose values are applied to the program, written to
 * the settings and restored on cancel. OKBtnClick() is the one path that applies them. It
 * snapshots the controls into m_applied, saves them, applies the theme and editor colours, and
 * updates the global grid settings and the active workspace's grids. At start-up, RestoreOptions()
 * loads the stored values and ends by calling it. A theme picked from the list applies
 * immediately, and done() with any result other than Accepted puts the last snapshot back and
 * reapplies its theme.
 */
#include "LumivaneOptionsDlgUn.h"

#include "DMToolsUn.h"
#include "GridOptions.h"
#include "MUn.h"
#include "SqlLogFrameUn.h"
#include "SqlUn.h"
#include "VelTools.h"
#include "gui/Prompt.h"
#include "os/Files.h"
#include "os/Registry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QTableView>

#include <climits>

// The destructor clears this when it points at the instance being destroyed.
TLumivaneOptionsDlgFrm *LumivaneOptionsDlgFrm = nullptr;

namespace {

// Index into the theme list, used when nothing valid is stored.
constexpr int DefaultTheme = 20; // "Office 2016 White"

// Names of the six stored values.
const QString kStyle = QStringLiteral("Style");
const QString kBlackAndWhite = QStringLiteral("BlackAndWhiteEditor");
const QString kRowSizing = QStringLiteral("GridRowSizingAllowed");
const QString kRowHeight = QStringLiteral("GridRowHeight");
const QString kFontSize = QStringLiteral("GridFontSize");
const QString kExcelFilters = QStringLiteral("ExcelStyleFilters");

QCheckBox *checkBox(QWidget *parent, const char *name, const QString &caption, bool checked)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    box->setChecked(checked);
    return box;
}

} // namespace

TLumivaneOptionsDlgFrm::TLumivaneOptionsDlgFrm(TMFrm *mainForm, QWidget *parent)
    : TDlgFrm(parent), m_mainForm(mainForm)
{
    setObjectName(QStringLiteral("LumivaneOptionsDlgFrm"));
    setWindowTitle(QStringLiteral("Options"));
    // With placement off, each showing is centred on the screen instead of opening at a stored
    // position.
    setPlacementStored(false);

    auto *form = new QFormLayout(Panel2);
    cbStyle = new QComboBox(Panel2);
    cbStyle->setObjectName(QStringLiteral("cbStyle"));
    cbStyle->addItems(lv::themeDisplayNames());
    cbStyle->setCurrentIndex(DefaultTheme);
    form->addRow(QStringLiteral("Theme:"), cbStyle);

    cbBAWEditor = checkBox(Panel2, "cbBAWEditor", QStringLiteral("Black and white editor"), false);
    form->addRow(cbBAWEditor);
    cbChangeGridHeight =
        checkBox(Panel2, "cbChangeGridHeight", QStringLiteral("Grid Row Sizing Allowed"), false);
    form->addRow(cbChangeGridHeight);

    seRowHeight = new QSpinBox(Panel2);
    seRowHeight->setObjectName(QStringLiteral("seRowHeight"));
    // A height of 0 means the grids keep their default row height, since ApplyGridOptions sets
    // only heights above 0.
    seRowHeight->setRange(0, 500);
    seRowHeight->setValue(0);
    form->addRow(QStringLiteral("Row Height:"), seRowHeight);

    seFontSize = new QSpinBox(Panel2);
    seFontSize->setObjectName(QStringLiteral("seFontSize"));
    // No upper limit of its own; the largest whole number stands for none.
    seFontSize->setRange(8, INT_MAX);
    seFontSize->setValue(8);
    // A typed value below 8 snaps to 8 instead of reverting to the previous value.
    seFontSize->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    form->addRow(QStringLiteral("Grid Font Size:"), seFontSize);

    cbExcelFilters =
        checkBox(Panel2, "cbExcelFilters", QStringLiteral("Use Excel Style Filters"), true);
    form->addRow(cbExcelFilters);

    // The theme applies when the list closes on a choice, even if the
    // dialog is then cancelled.
    connect(cbStyle, &QComboBox::activated, this, [this](int) { cbStyleCloseUp(); });
    // The OK button closes with Accepted after OKBtnClick() has run. Enter runs the same handler
    // with no pending result, so it applies and saves but leaves the dialog open.
    setOKBtnClick([this](QObject *) { OKBtnClick(); });
}

TLumivaneOptionsDlgFrm::~TLumivaneOptionsDlgFrm()
{
    if (LumivaneOptionsDlgFrm == this)
        LumivaneOptionsDlgFrm = nullptr;
}

void TLumivaneOptionsDlgFrm::done(int result)
{
    // Cancel, Escape and the title bar drop what was changed, a theme tried
    // from the list included.
    if (result != Accepted && m_hasApplied) {
        // Read before setValues(), which changes the index. Example: the applied theme is 20, the
        // user tries 5 and then cancels; 5 differs from 20, so the list goes back to 20 and
        // applyTheme() reapplies it. Setting the index in code does not emit activated, so the
        // theme has to be reapplied here. Before the first apply, a cancel puts nothing back.
        const bool themeTried = cbStyle->currentIndex() != m_applied.style;
        setValues(m_applied);
        if (themeTried)
            applyTheme();
    }
    TDlgFrm::done(result);
}

TLumivaneOptionsDlgFrm::Values TLumivaneOptionsDlgFrm::values() const
{
    // The field order must match the declaration of Values, since this is aggregate
    // initialisation.
    return {cbStyle->currentIndex(), cbBAWEditor->isChecked(), cbChangeGridHeight->isChecked(),
            seRowHeight->value(),    seFontSize->value(),      cbExcelFilters->isChecked()};
}

void TLumivaneOptionsDlgFrm::setValues(const Values &v)
{
    cbStyle->setCurrentIndex(v.style);
    cbBAWEditor->setChecked(v.blackAndWhite);
    cbChangeGridHeight->setChecked(v.rowSizing);
    seRowHeight->setValue(v.rowHeight);
    seFontSize->setValue(v.fontSize);
    cbExcelFilters->setChecked(v.excelFilters);
}

void TLumivaneOptionsDlgFrm::SaveOptions() const
{
    auto settings = lv::os::registry();
    settings->beginGroup(StoragePath());
    // Only what differs from the file is written: every start applies the
    // stored options through here, and rewriting an unchanged file (lock,
    // flush to disk, rename) would cost each start a disk flush.
    bool changed = false;
    auto store = [&](const QString &key, const QVariant &value) {
        // Values are compared as text, so the int 20 matches a stored "20" and true matches
        // "true"; a key missing from the file is always written.
        if (settings->contains(key) && settings->value(key).toString() == value.toString())
            return;
        settings->setValue(key, value);
        changed = true;
    };
    store(kStyle, cbStyle->currentIndex());
    store(kBlackAndWhite, cbBAWEditor->isChecked());
    store(kRowSizing, cbChangeGridHeight->isChecked());
    store(kRowHeight, seRowHeight->value());
    store(kFontSize, seFontSize->value());
    store(kExcelFilters, cbExcelFilters->isChecked());
    settings->endGroup();
    if (!changed)
        return;
    // With no change there is no sync, and so no error report.
    settings->sync();
    if (settings->status() != QSettings::NoError) {
        // The settings class gives no reason: the same write, tried beside
        // the file, finds the system's.
        const QString file = settings->fileName();
        // An empty reason falls back to a message naming the file.
        QString reason = lv::os::replaceProbe(file, QFileInfo(file).size() + 4096);
        if (reason.isEmpty())
            reason = QStringLiteral("\"%1\" cannot be written.").arg(file);
        lv::Prompt::error(window(), QStringLiteral("The options were not saved. %1").arg(reason));
    }
}

void TLumivaneOptionsDlgFrm::RestoreOptions()
{
    auto settings = lv::os::registry();
    settings->beginGroup(StoragePath());
    // A missing key gives def, and so does stored text that is not a number.
    auto readInt = [&](const QString &key, int def) {
        bool ok = false;
        const int v = settings->value(key, def).toInt(&ok);
        return ok ? v : def;
    };
    auto readBool = [&](const QString &key, bool def) {
        const QVariant v = settings->value(key, def);
        const QString text = v.toString().trimmed().toLower();
        // Case and surrounding spaces are ignored; any other text, such as "yes", keeps the
        // default.
        if (text == u"true" || text == u"1" || text == u"-1")
            return true;
        if (text == u"false" || text == u"0")
            return false;
        return def;
    };
    const int style = readInt(kStyle, DefaultTheme);
    // A stored index outside the list (a hand-edited file) falls back to the
    // default theme rather than leaving the list without a choice.
    cbStyle->setCurrentIndex(style >= 0 && style < cbStyle->count() ? style : DefaultTheme);
    cbBAWEditor->setChecked(readBool(kBlackAndWhite, false));
    cbChangeGridHeight->setChecked(readBool(kRowSizing, false));
    // setValue clamps to the spin box's range: a stored row height of 900 becomes 500, and a font
    // size of 4 becomes 8.
    seRowHeight->setValue(readInt(kRowHeight, 0));
    seFontSize->setValue(readInt(kFontSize, 8));
    cbExcelFilters->setChecked(readBool(kExcelFilters, true));
    settings->endGroup();
    // Applies what was read and makes it the snapshot that a later cancel returns to; on a first
    // run with no stored keys, this writes all six.
    OKBtnClick();
}

void TLumivaneOptionsDlgFrm::applyTheme()
{
    const int theme = cbStyle->currentIndex();
    // m_mainForm is a guarded pointer, so a main form that has already been destroyed reads as
    // null here.
    TSqlFrm *workspace = m_mainForm ? m_mainForm->SqlFrm1 : nullptr;
    if (m_mainForm)
        m_mainForm->ThemeIndex = theme;
    // The workspace sets the theme when there is one; otherwise the tools module is told directly.
    if (workspace)
        workspace->SetTheme(theme);
    else if (dmTools)
        dmTools->SetTheme(theme);
    if (dmTools)
        dmTools->aasChange();
    if (m_mainForm)
        m_mainForm->update();
}

void TLumivaneOptionsDlgFrm::cbStyleCloseUp()
{
    // An empty selection falls back to the first theme.
    if (cbStyle->currentIndex() < 0)
        cbStyle->setCurrentIndex(0);
    applyTheme();
}

void TLumivaneOptionsDlgFrm::OKBtnClick()
{
    // The snapshot is taken first, so a later cancel returns to exactly these values.
    m_applied = values();
    m_hasApplied = true;
    SaveOptions();
    applyTheme();
    if (dmTools)
        dmTools->SetBlackAndWhiteEditor(cbBAWEditor->isChecked());

    // Globals read by ApplyGridOptions, and so by grids built later.
    GridRowSizingAllowed = cbChangeGridHeight->isChecked();
    GridRowHeight = seRowHeight->value();
    GridFontSize = seFontSize->value();
    ExcelStyleFilters = cbExcelFilters->isChecked();

    // Only the active tab takes the grid options now; other tabs keep theirs
    // until they are made again.
    TSqlFrm *workspace = m_mainForm ? m_mainForm->SqlFrm1 : nullptr;
    if (!workspace)
        return;
    workspace->ApplyGridOptions();
    // findChildren searches all descendants, so every log frame inside the workspace gets its grid
    // updated.
    for (TSqlLogFrame *log : workspace->findChildren<TSqlLogFrame *>())
        lv::ApplyGridOptions(log->gLog);
}
