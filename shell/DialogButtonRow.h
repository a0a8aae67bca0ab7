// What the program's two dialog bases share: the OK/Cancel row at their foot
// and the reading of Enter, which belongs to their key preview.
#pragma once

#include <initializer_list>

class QDialog;
class QKeyEvent;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace lv {

struct DialogButtonRow {
    QWidget *panel = nullptr;      // across the dialog's foot ("Panel1")
    QWidget *group = nullptr;      // at the panel's right, holding the buttons ("Panel3")
    QPushButton *ok = nullptr;     // "OKBtn"
    QPushButton *cancel = nullptr; // "CancelBtn"
};

// Adds the row to the dialog's layout; `cancelFirst` puts Cancel before OK
// (in the row and in the focus order).
DialogButtonRow addDialogButtonRow(QDialog *dialog, QVBoxLayout *layout, bool cancelFirst);

// Enter goes to the key preview alone: a default button would click a second
// time.
void clearDefaultButtons(std::initializer_list<QPushButton *> buttons);

// Return or Enter.
bool isEnterKey(const QKeyEvent *event);
// Return or Enter without Ctrl, Alt or Meta: the key that confirms a dialog.
bool isConfirmKey(const QKeyEvent *event);

} // namespace lv
