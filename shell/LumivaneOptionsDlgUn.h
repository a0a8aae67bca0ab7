// The options dialog: colour theme, black-and-white editor and the options
// of the result and log grids. One instance lives for the whole run; closing
// it only hides it. Its six values are kept in the per-user settings under
// "DlgFrm" and saved whenever it closes, however it is closed.
#pragma once

#include "DgUn.h"

#include <QPointer>

class QCheckBox;
class QComboBox;
class QSpinBox;
class TMFrm;

class TLumivaneOptionsDlgFrm : public TDlgFrm {
    Q_OBJECT

public:
    // mainForm: the window whose active workspace takes the options.
    explicit TLumivaneOptionsDlgFrm(TMFrm *mainForm = nullptr, QWidget *parent = nullptr);
    ~TLumivaneOptionsDlgFrm() override;

    // Settings group the six values live in.
    static QString StoragePath() { return QStringLiteral("DlgFrm"); }

    QComboBox *cbStyle = nullptr;
    QCheckBox *cbBAWEditor = nullptr;
    QCheckBox *cbChangeGridHeight = nullptr;
    QSpinBox *seRowHeight = nullptr;
    QSpinBox *seFontSize = nullptr;
    QCheckBox *cbExcelFilters = nullptr;

    void SetMainForm(TMFrm *mainForm) { m_mainForm = mainForm; }

    // Reads the stored values into the controls, then applies them as OK
    // does (start-up).
    void RestoreOptions();
    void SaveOptions() const;

    // OK: theme, editor colours and grid options onto the active workspace;
    // the values are stored. Cancel puts back the values last applied.
    void OKBtnClick();
    // The theme list closed: the chosen theme applies at once.
    void cbStyleCloseUp();

public slots:
    void done(int result) override;

private:
    struct Values {
        int style;
        bool blackAndWhite;
        bool rowSizing;
        int rowHeight;
        int fontSize;
        bool excelFilters;
    };
    Values values() const;
    void setValues(const Values &v);
    void applyTheme();

    QPointer<TMFrm> m_mainForm;
    Values m_applied{};
    bool m_hasApplied = false;
};

// Created at start-up, freed at exit.
extern TLumivaneOptionsDlgFrm *LumivaneOptionsDlgFrm;
