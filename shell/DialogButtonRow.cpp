/*
 * Builds the OK/Cancel row shared by the dialog bases and decides which key presses count as
 * confirming. addDialogButtonRow() returns pointers to the widgets it makes, all owned by the
 * dialog through parenting. The key helpers serve the key preview that handles Enter.
 */
#include "DialogButtonRow.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

DialogButtonRow addDialogButtonRow(QDialog *dialog, QVBoxLayout *layout, bool cancelFirst)
{
    DialogButtonRow row;
    row.panel = new QWidget(dialog);
    row.panel->setObjectName(QStringLiteral("Panel1"));
    auto *bottom = new QHBoxLayout(row.panel);
    bottom->setContentsMargins(0, 0, 0, 0);
    // The stretch placed before the group pushes the buttons to the row's right edge.
    bottom->addStretch(1);
    row.group = new QWidget(row.panel);
    row.group->setObjectName(QStringLiteral("Panel3"));
    auto *buttons = new QHBoxLayout(row.group);
    buttons->setContentsMargins(0, 0, 0, 0);
    auto makeOk = [&] {
        row.ok = new QPushButton(QCoreApplication::translate("DialogButtonRow", "OK"), row.group);
        row.ok->setObjectName(QStringLiteral("OKBtn"));
    };
    auto makeCancel = [&] {
        row.cancel =
            new QPushButton(QCoreApplication::translate("DialogButtonRow", "Cancel"), row.group);
        row.cancel->setObjectName(QStringLiteral("CancelBtn"));
    };
    // Creation order matters as well as layout order: sibling widgets take their default focus
    // order from it.
    if (cancelFirst) {
        makeCancel();
        makeOk();
    } else {
        makeOk();
        makeCancel();
    }
    buttons->addWidget(cancelFirst ? row.cancel : row.ok);
    buttons->addWidget(cancelFirst ? row.ok : row.cancel);
    bottom->addWidget(row.group);
    layout->addWidget(row.panel);
    return row;
}

void clearDefaultButtons(std::initializer_list<QPushButton *> buttons)
{
    for (QPushButton *button : buttons) {
        // With both flags off, neither a focused button nor a marked default one reacts to Enter;
        // every pointer passed must be non-null.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

bool isEnterKey(const QKeyEvent *event)
{
    // Key_Return is the main keyboard key, Key_Enter the one on the keypad.
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

bool isConfirmKey(const QKeyEvent *event)
{
    // Shift is still allowed, so Shift+Return confirms while Ctrl+Return does not.
    return isEnterKey(event) &&
           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

} // namespace lv
