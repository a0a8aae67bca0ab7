/*
 * A modal dialog that edits the SELECT layout the caller points SelectFormat at. The constructor
 * arranges group boxes in a grid: row 0 holds Common and SELECT, row 1 FROM and WHERE, row 2 GROUP
 * BY and HAVING, and row 3 ORDER BY. Each showing reloads the controls from the layout, and only
 * acceptance writes them back, so the edits of a cancelled showing are overwritten the next time
 * the dialog is shown. WHERE and HAVING share one builder, whose controls form a chain: the rest
 * box depends on the top-most box, and the indent depends on the rest box. Without SelectFormat,
 * loading and saving both do nothing.
 */
#include "fuSQLBuilderOptions.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QCheckBox *checkBox(QWidget *parent, const QString &name, const QString &caption)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    return c;
}

// Indents run from 0 to 100. QSpinBox clamps on setValue, so a stored indent of 150 shows as 100,
// and OK then saves 100.
QSpinBox *indentEdit(QWidget *parent, const QString &name)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(0, 100);
    return s;
}

} // namespace

TfmSQLBuilderOptions::TfmSQLBuilderOptions(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmSQLBuilderOptions"));
    setWindowTitle(QStringLiteral("SQL Builder Options"));
    setModal(true);

    auto *common = new QGroupBox(QStringLiteral("Common"), this);
    common->setObjectName(QStringLiteral("gbCommon"));
    buildCommon(common);

    auto *grid = new QGridLayout;
    grid->addWidget(common, 0, 0);
    // flagGroup stores the new check box into the member passed by reference, so this call is what
    // sets cbSelectNewLineAfterItem.
    grid->addWidget(flagGroup(QStringLiteral("SELECT"), QStringLiteral("cbSelectNewLineAfterItem"),
                              QStringLiteral("Insert new line after each select list item"),
                              cbSelectNewLineAfterItem),
                    0, 1);

    // FROM is built inline because it holds two check boxes, while flagGroup makes a box with only
    // one.
    auto *from = new QGroupBox(QStringLiteral("FROM"), this);
    from->setObjectName(QStringLiteral("gbFROM"));
    auto *fromLayout = new QVBoxLayout(from);
    cbNewLineAfterDatasource =
        checkBox(from, QStringLiteral("cbNewLineAfterDatasource"),
                 QStringLiteral("Insert new line after each data source item"));
    cbNewLineAfterJoin = checkBox(from, QStringLiteral("cbNewLineAfterJoin"),
                                  QStringLiteral("Insert new line after each JOIN keyword"));
    fromLayout->addWidget(cbNewLineAfterDatasource);
    fromLayout->addWidget(cbNewLineAfterJoin);
    grid->addWidget(from, 1, 0);

    grid->addWidget(conditionGroup(QStringLiteral("WHERE"), QStringLiteral("Where"), m_where), 1,
                    1);
    grid->addWidget(flagGroup(QStringLiteral("GROUP BY"), QStringLiteral("cbGroupNewLineAfterItem"),
                              QStringLiteral("Insert new line after each group list item"),
                              cbGroupNewLineAfterItem),
                    2, 0);
    grid->addWidget(conditionGroup(QStringLiteral("HAVING"), QStringLiteral("Having"), m_having), 2,
                    1);
    grid->addWidget(flagGroup(QStringLiteral("ORDER BY"), QStringLiteral("cbOrderNewLineAfterItem"),
                              QStringLiteral("Insert new line after each order list item"),
                              cbOrderNewLineAfterItem),
                    3, 0);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Only OK changes the layout; Cancel throws the edits away.
    connect(this, &QDialog::accepted, this, &TfmSQLBuilderOptions::saveToFormat);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
}

void TfmSQLBuilderOptions::buildCommon(QGroupBox *box)
{
    cbMainPartsFromNewLine = checkBox(box, QStringLiteral("cbMainPartsFromNewLine"),
                                      QStringLiteral("Start parts from new lines"));
    cbNewLineAfterPartKeywords = checkBox(box, QStringLiteral("cbNewLineAfterPartKeywords"),
                                          QStringLiteral("Insert new line after part keywords "));
    sePartIndent = indentEdit(box, QStringLiteral("sePartIndent"));
    seGlobalIndent = indentEdit(box, QStringLiteral("seGlobalIndent"));
    auto *form = new QFormLayout(box);
    form->addRow(cbMainPartsFromNewLine);
    form->addRow(cbNewLineAfterPartKeywords);
    form->addRow(QStringLiteral("Part Indent"), sePartIndent);
    form->addRow(QStringLiteral("Global Indent"), seGlobalIndent);
}

// The box is named "gb" plus the title with its spaces removed. For example, "GROUP BY" gives
// gbGROUPBY. The check box is returned through flag.
QGroupBox *TfmSQLBuilderOptions::flagGroup(const QString &title, const QString &name,
                                           const QString &caption, QCheckBox *&flag)
{
    auto *box = new QGroupBox(title, this);
    box->setObjectName(QStringLiteral("gb") + QString(title).remove(u' '));
    flag = checkBox(box, name, caption);
    (new QVBoxLayout(box))->addWidget(flag);
    return box;
}

// Control names come from the prefix. For example, "Where" gives cbWhereTopmost, cbWhereRest and
// seWhereIndent. The box name keeps the title unchanged. The lambdas hold their own copy of the
// three pointers.
QGroupBox *TfmSQLBuilderOptions::conditionGroup(const QString &title, const QString &prefix,
                                                ConditionControls &c)
{
    auto *box = new QGroupBox(title, this);
    box->setObjectName(QStringLiteral("gb") + title);
    c.topmost = checkBox(box, QStringLiteral("cb%1Topmost").arg(prefix),
                         QStringLiteral("Insert new line after top-most logical operators"));
    c.rest = checkBox(box, QStringLiteral("cb%1Rest").arg(prefix),
                      QStringLiteral("Insert new line after the rest of logical operators"));
    c.indent = indentEdit(box, QStringLiteral("se%1Indent").arg(prefix));
    auto *form = new QFormLayout(box);
    form->addRow(c.topmost);
    form->addRow(c.rest);
    form->addRow(QStringLiteral("Indent for nested conditions"), c.indent);

    const ConditionControls controls = c;
    // Unchecking top-most also unchecks rest, so rest can never stay checked while it is disabled.
    // That unchecking fires rest's own toggled handler as well, which only recomputes the enabled
    // states.
    connect(c.topmost, &QCheckBox::toggled, this, [this, controls](bool on) {
        if (!on)
            controls.rest->setChecked(false);
        updateConditionControls(controls);
    });
    connect(c.rest, &QCheckBox::toggled, this,
            [this, controls] { updateConditionControls(controls); });
    return box;
}

// Each level is enabled only when the level above it is checked. For example, with top-most on and
// rest off, rest is enabled and the indent is disabled.
void TfmSQLBuilderOptions::updateConditionControls(const ConditionControls &c)
{
    c.rest->setEnabled(c.topmost->isChecked());
    c.indent->setEnabled(c.rest->isChecked());
}

// nlTopmostOr, nlTopmostLogical and nlAllLogical all check top-most, and only nlAllLogical checks
// rest. The enabled states are recomputed here because setChecked emits toggled only when the
// state changes.
void TfmSQLBuilderOptions::loadCondition(const lv::qb::TSQLBuilderConditionFormat &f,
                                         const ConditionControls &c)
{
    c.topmost->setChecked(f.NewLineAfter == nlTopmostOr || f.NewLineAfter == nlTopmostLogical ||
                          f.NewLineAfter == nlAllLogical);
    c.rest->setChecked(f.NewLineAfter == nlAllLogical);
    c.indent->setValue(f.IndentNestedConditions);
    updateConditionControls(c);
}

// Rest wins over top-most. As a result, a layout loaded as nlTopmostOr is saved as
// nlTopmostLogical after OK. The indent is saved even while its edit is disabled.
void TfmSQLBuilderOptions::saveCondition(lv::qb::TSQLBuilderConditionFormat &f,
                                         const ConditionControls &c) const
{
    f.NewLineAfter = c.rest->isChecked()      ? nlAllLogical
                     : c.topmost->isChecked() ? nlTopmostLogical
                                              : nlNone;
    f.IndentNestedConditions = c.indent->value();
}

// The controls are loaded before the base show, so the dialog first appears with the layout's
// values.
void TfmSQLBuilderOptions::showEvent(QShowEvent *event)
{
    loadFromFormat();
    QDialog::showEvent(event);
}

// Without a layout, the controls keep whatever they showed before.
void TfmSQLBuilderOptions::loadFromFormat()
{
    if (!SelectFormat)
        return;
    const TSQLBuilderSelectFormat &f = *SelectFormat;
    cbMainPartsFromNewLine->setChecked(f.MainPartsFromNewLine);
    cbNewLineAfterPartKeywords->setChecked(f.NewLineAfterPartKeywords);
    sePartIndent->setValue(f.IndentInPart);
    seGlobalIndent->setValue(f.IndentGlobal);
    cbSelectNewLineAfterItem->setChecked(f.SelectListFormat.NewLineAfterItem);
    cbNewLineAfterDatasource->setChecked(f.FromClauseFormat.NewLineAfterDatasource);
    cbNewLineAfterJoin->setChecked(f.FromClauseFormat.NewLineAfterJoin);
    cbGroupNewLineAfterItem->setChecked(f.GroupByFormat.NewLineAfterItem);
    cbOrderNewLineAfterItem->setChecked(f.OrderByFormat.NewLineAfterItem);
    loadCondition(f.WhereFormat, m_where);
    loadCondition(f.HavingFormat, m_having);
}

// Runs only on accepted and writes every field of the layout, including both condition layouts.
void TfmSQLBuilderOptions::saveToFormat()
{
    if (!SelectFormat)
        return;
    TSQLBuilderSelectFormat &f = *SelectFormat;
    f.MainPartsFromNewLine = cbMainPartsFromNewLine->isChecked();
    f.NewLineAfterPartKeywords = cbNewLineAfterPartKeywords->isChecked();
    f.IndentInPart = sePartIndent->value();
    f.IndentGlobal = seGlobalIndent->value();
    f.SelectListFormat.NewLineAfterItem = cbSelectNewLineAfterItem->isChecked();
    f.FromClauseFormat.NewLineAfterDatasource = cbNewLineAfterDatasource->isChecked();
    f.FromClauseFormat.NewLineAfterJoin = cbNewLineAfterJoin->isChecked();
    f.GroupByFormat.NewLineAfterItem = cbGroupNewLineAfterItem->isChecked();
    f.OrderByFormat.NewLineAfterItem = cbOrderNewLineAfterItem->isChecked();
    saveCondition(f.WhereFormat, m_where);
    saveCondition(f.HavingFormat, m_having);
}
