#include "KeyPreview.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace lv {

KeyPreview::KeyPreview(QWidget *window, Handler handler)
    : QObject(window), m_window(window), m_handler(std::move(handler))
{
    // Key presses go to the focused control first and reach the window only
    // when ignored, so the window has to listen at the application.
    qApp->installEventFilter(this);
}

bool KeyPreview::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyRelease) {
        m_seen = nullptr;
        return false;
    }
    if (type != QEvent::KeyPress || !m_enabled || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (widget->window() != m_window || event == m_seen)
        return false;
    m_seen = event;
    QPointer<KeyPreview> alive(this);
    const bool swallow = m_handler && m_handler(static_cast<QKeyEvent *>(event));
    if (!alive)
        return true; // the handler closed and freed the window
    // A handler that ran an event loop of its own (a message box) may have
    // cleared the mark while this press is still on its way.
    m_seen = event;
    // Events live on the sender's stack; forget this one once it is done so
    // a later press at the same address is not taken for it.
    QMetaObject::invokeMethod(
        this, [this] { m_seen = nullptr; }, Qt::QueuedConnection);
    return swallow;
}

} // namespace lv
