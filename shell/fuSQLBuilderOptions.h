// Edits one SELECT layout of the SQL text generator: where lines break and
// how far parts and nested conditions are indented.
#pragma once

#include "querybuilder/SQLBuilderPlainText.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QSpinBox;

class TfmSQLBuilderOptions : public QDialog {
    Q_OBJECT
public:
    explicit TfmSQLBuilderOptions(QWidget *parent = nullptr);

    // The layout edited; set by the caller, not owned. OK writes the
    // controls back into it; Cancel leaves it as it was.
    TSQLBuilderSelectFormat *SelectFormat = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The check boxes and indent edit of a WHERE or HAVING layout.
    struct ConditionControls {
        QCheckBox *topmost = nullptr;
        QCheckBox *rest = nullptr;
        QSpinBox *indent = nullptr;
    };

    void buildCommon(QGroupBox *box);
    QGroupBox *flagGroup(const QString &title, const QString &name, const QString &caption,
                         QCheckBox *&flag);
    QGroupBox *conditionGroup(const QString &title, const QString &prefix,
                              ConditionControls &controls);
    void updateConditionControls(const ConditionControls &c);
    void loadCondition(const lv::qb::TSQLBuilderConditionFormat &f, const ConditionControls &c);
    void saveCondition(lv::qb::TSQLBuilderConditionFormat &f, const ConditionControls &c) const;
    void loadFromFormat();
    void saveToFormat();

    QCheckBox *cbMainPartsFromNewLine = nullptr;
    QCheckBox *cbNewLineAfterPartKeywords = nullptr;
    QSpinBox *sePartIndent = nullptr;
    QSpinBox *seGlobalIndent = nullptr;
    QCheckBox *cbSelectNewLineAfterItem = nullptr;
    QCheckBox *cbNewLineAfterDatasource = nullptr;
    QCheckBox *cbNewLineAfterJoin = nullptr;
    QCheckBox *cbGroupNewLineAfterItem = nullptr;
    QCheckBox *cbOrderNewLineAfterItem = nullptr;
    ConditionControls m_where;
    ConditionControls m_having;
};
