// Lets a window see key presses before its focused control does, the way a
// form with key preview works: the handler runs once for every key press
// meant for any widget of that window, and the key goes on to the control
// unless the handler swallows it.
#pragma once

#include <QObject>
#include <functional>

class QKeyEvent;
class QWidget;

namespace lv {

class KeyPreview : public QObject {
public:
    // Returns true to swallow the key.
    using Handler = std::function<bool(QKeyEvent *)>;

    KeyPreview(QWidget *window, Handler handler);

    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    Handler m_handler;
    bool m_enabled = true;
    // A key press the focused control ignores travels on to its parents;
    // the filter sees it once per parent but must act on it only once.
    const QEvent *m_seen = nullptr;
};

} // namespace lv
