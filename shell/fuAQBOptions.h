// The query builder's options: the designer's behaviour and look, its
// trees, and the layout of the SQL text the generator writes. A set of
// defaults is kept in "options.ini"; every new builder starts from them.
#pragma once

#include "gui/querybuilder/TacQueryBuilder.h"
#include "querybuilder/SQLBuilderPlainText.h"
#include "settings/IniStorage.h"

#include <QDialog>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

class TfmAQBOptions : public QDialog {
    Q_OBJECT
public:
    // `settingsPath` empty: "options.ini" beside the program, or in the
    // user's configuration folder when the program's folder is read-only.
    explicit TfmAQBOptions(QWidget *parent = nullptr, const QString &settingsPath = {});
    ~TfmAQBOptions() override;

    static QString defaultSettingsPath();

    // Set by the caller; not owned.
    TacQueryBuilder *QueryBuilder = nullptr;
    TacSQLBuilderPlainText *SQLBuilder = nullptr;

    void SaveSettingsToObject();
    void LoadSettingsFromObject();
    void LoadDefaults();
    // Writes the file beside it and renames it over; false (with the reason
    // shown to the user) when that fails.
    bool SaveDefaults();
    void LoadSelectFormat(const QString &section, TSQLBuilderSelectFormat &format);
    void SaveSelectFormat(const QString &section, const TSQLBuilderSelectFormat &format);

    lv::IniStorage &settings() { return *Settings; }
    const TSQLBuilderSelectFormat &mainSelectFormat() const { return MainSelectFormat; }
    const TSQLBuilderSelectFormat &expressionSelectFormat() const { return ExpressionSelectFormat; }
    const TSQLBuilderSelectFormat &derivedSelectFormat() const { return DerivedSelectFormat; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // One of the three layouts: its copy and its buttons.
    struct LayoutSection {
        QString section; // ini section
        TSQLBuilderSelectFormat *format = nullptr;
        QPushButton *paste = nullptr;
    };

    QWidget *buildBehaviorPage();
    QWidget *buildCommonPage();
    QWidget *buildQueryTreePage();
    QWidget *buildMetadataTreePage();
    QWidget *buildBuilderPage();
    QWidget *buildLayoutRow(const QString &caption, const QString &name, LayoutSection &s);
    void editLayout(LayoutSection &s);
    void updateWordWrap();
    void saveDefaultsClicked();

    // The stored controls, as the ini file names them.
    template <typename W, typename V> struct Stored {
        W *widget;
        QString section;
        QString key;
        V def;
    };
    QCheckBox *storedCheck(QWidget *parent, const QString &section, const QString &key, bool def,
                           const QString &caption);
    QSpinBox *storedSpin(QWidget *parent, const QString &section, const QString &key, int def,
                         int min, int max);
    QComboBox *storedList(QWidget *parent, const QString &section, const QString &key, int def,
                          const QStringList &items);
    QLineEdit *storedText(QWidget *parent, const QString &section, const QString &key,
                          const QString &def);
    std::vector<Stored<QCheckBox, bool>> m_checks;
    std::vector<Stored<QSpinBox, int>> m_spins;
    std::vector<Stored<QComboBox, int>> m_lists;
    std::vector<Stored<QLineEdit, QString>> m_texts;

    std::unique_ptr<lv::IniStorage> Settings;
    TSQLBuilderSelectFormat MainSelectFormat;
    TSQLBuilderSelectFormat ExpressionSelectFormat;
    TSQLBuilderSelectFormat DerivedSelectFormat;
    TSQLBuilderSelectFormat ClipSelectFormat;
    LayoutSection m_layouts[3];

    QTabWidget *pcOptions = nullptr;
    // Behavior
    QCheckBox *cbAllowSleepMode = nullptr;
    QCheckBox *cbParsingErrorOnUnknownObjects = nullptr;
    // Common
    QCheckBox *cbShowTreePane = nullptr;
    QCheckBox *cbShowMetadataTreePane = nullptr;
    QCheckBox *cbShowColumnsPane = nullptr;
    QSpinBox *seSplitVertical = nullptr;
    QSpinBox *seSplitHorizontal = nullptr;
    QSpinBox *seBorderWidth = nullptr;
    QComboBox *cmbBorderStyle = nullptr;
    QComboBox *cmbBkDarkness = nullptr;
    QComboBox *cmbTabStyle = nullptr;
    QComboBox *cmbAddObjectStyle = nullptr;
    QComboBox *cmbLinkPainter = nullptr;
    // Query tree
    QCheckBox *cbShowFields = nullptr;
    QCheckBox *cbShowObjects = nullptr;
    QLineEdit *edFieldsCaption = nullptr;
    QLineEdit *edObjectsCaption = nullptr;
    QLineEdit *edUnionsCaption = nullptr;
    QCheckBox *cbExpandFields = nullptr;
    QCheckBox *cbExpandObjects = nullptr;
    QCheckBox *cbExpandSubqueries = nullptr;
    QCheckBox *cbExpandUnions = nullptr;
    // Metadata tree
    QComboBox *cmbGroupingType = nullptr;
    QCheckBox *cbShowUserTables = nullptr;
    QCheckBox *cbShowUserViews = nullptr;
    QCheckBox *cbShowUserProcedures = nullptr;
    QCheckBox *cbShowUserSynonyms = nullptr;
    QCheckBox *cbShowSystemTables = nullptr;
    QCheckBox *cbShowSystemViews = nullptr;
    QCheckBox *cbShowSystemProcedures = nullptr;
    QCheckBox *cbShowSystemSynonyms = nullptr;
    // SQL builder
    QCheckBox *cbWordWrap = nullptr;
    QSpinBox *seRightMargin = nullptr;
    QCheckBox *cbParenthesizeANDGroups = nullptr;
    QCheckBox *cbParenthesizeSingleCriterion = nullptr;
};
