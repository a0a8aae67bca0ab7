/*
 * Fills an os::InputHoldLook with Qt-side callbacks and registers it: a busy override cursor, the
 * list of open dialog-like windows, whether an object belongs to a dialog opened since that list
 * was taken, and whether a mouse button is held.
 */
#include "InputHoldLook.h"

#include "os/ResponsiveWait.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace lv::gui {

namespace {

// Only visible top-level windows of the dialog, popup or sheet type count.
bool answersOnItsOwn(const QWidget *top)
{
    const Qt::WindowType type = top->windowType();
    return top->isVisible() && (type == Qt::Dialog || type == Qt::Popup || type == Qt::Sheet);
}

QWidget *widgetOf(QObject *object)
{
    if (auto *widget = qobject_cast<QWidget *>(object))
        return widget->window();
    if (auto *window = qobject_cast<QWindow *>(object))
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->windowHandle() == window)
                return top;
    return nullptr;
}

} // namespace

void lendInputHoldLook()
{
    os::InputHoldLook look;
    look.showBusy = [](bool busy) {
        // Override cursors stack in Qt, so each busy call must be paired with exactly one not-busy
        // call.
        if (busy)
            QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        else
            QGuiApplication::restoreOverrideCursor();
    };
    look.openDialogs = [] {
        QObjectList open;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (answersOnItsOwn(top))
                open << top;
        return open;
    };
    look.dialogOf = [](QObject *object, const QObjectList &before) {
        const QWidget *top = widgetOf(object);
        return top && answersOnItsOwn(top) && !before.contains(top);
    };
    look.buttonsDown = [] { return QGuiApplication::mouseButtons() != Qt::NoButton; };
    os::setInputHoldLook(std::move(look));
}

} // namespace lv::gui
