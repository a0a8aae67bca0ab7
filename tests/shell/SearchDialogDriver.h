// Answers the search and replace dialogs that the code under test shows
// modally: the next one found is filled in and closed with OK or Cancel.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include "dlgReplaceText.h"
#include "dlgSearchText.h"

namespace lv::test {

template <class Dialog>
void answerNextDialog(std::function<void(Dialog *)> fill, bool ok = true, int attempts = 50)
{
    QTimer::singleShot(0, [fill, ok, attempts] {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            if (attempts > 0)
                answerNextDialog<Dialog>(fill, ok, attempts - 1);
            else if (QWidget *other = QApplication::activeModalWidget())
                other->close(); // the wrong window: do not hang the test
            else
                ADD_FAILURE() << "no dialog was shown";
            return;
        }
        if (fill)
            fill(dialog);
        (ok ? dialog->btnOK : dialog->btnCancel)->click();
    });
}

} // namespace lv::test
