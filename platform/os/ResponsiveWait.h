// Waiting for a database client without freezing the window. A client call
// that blocks (a connect to a server that does not answer, a statement that
// runs long) is run through runResponsively(): inside a ResponsiveWaits scope
// on the application's main thread it runs on another thread (the caller's
// CallThread when it names one) while the main thread keeps drawing its
// windows, firing timers and delivering posted events. Keys, clicks and wheel
// turns given meanwhile are dropped, never replayed once the call has ended
// (the view they were aimed at may have changed by then), and the mouse
// pointer shows that the program is busy. Elsewhere (no scope, another
// thread, no application) the call simply runs.
//
// The client objects a call uses are handed to its thread and back, never
// shared: the calling thread does nothing else with them until it returns.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

namespace lv::os {

// Allows responsive waits on the main thread while it lives (nestable).
class ResponsiveWaits {
public:
    ResponsiveWaits();
    ~ResponsiveWaits();
    ResponsiveWaits(const ResponsiveWaits &) = delete;
    ResponsiveWaits &operator=(const ResponsiveWaits &) = delete;
};

// While one lives on the main thread (nestable), keys, clicks, wheel turns
// and shortcuts given to the program's windows are dropped, and after a
// moment the pointer shows that the program is busy. A modal dialog opened
// meanwhile takes its input as usual. The release of a button or key whose
// press went through before is let through, so that nothing stays pressed.
class InputHold {
public:
    InputHold();
    ~InputHold();
    InputHold(const InputHold &) = delete;
    InputHold &operator=(const InputHold &) = delete;

private:
    bool m_active;
};

// What the window layer lends a hold (this layer knows no windows): the busy
// pointer shown or taken back, the dialogs open now, whether an object
// belongs to a dialog opened since `before` was taken, and whether a mouse
// button is down.
struct InputHoldLook {
    std::function<void(bool)> showBusy;
    std::function<QObjectList()> openDialogs;
    std::function<bool(QObject *, const QObjectList &before)> dialogOf;
    std::function<bool()> buttonsDown;
};
void setInputHoldLook(InputHoldLook look);

// Whether input is being held (and so dropped) on the main thread.
bool inputHeld();

// One thread kept for the calls of one client connection: started with the
// first call that needs it and ended with the object, it runs the calls
// handed to it one at a time. A client handle is so only ever used by the
// thread that owns it and by this one.
class CallThread {
public:
    CallThread();
    ~CallThread();
    CallThread(const CallThread &) = delete;
    CallThread &operator=(const CallThread &) = delete;

    // Whether the calling thread is this one.
    bool isCurrent() const;

    struct State;

private:
    friend void runResponsively(const std::function<void()> &call, CallThread *thread);
    std::shared_ptr<State> m_state;
};

// Runs `call` as described above and returns when it has ended; whatever
// `call` throws is thrown here. Without a `thread`, a thread is made for the
// one call (for a connect that has no connection to keep one for yet).
void runResponsively(const std::function<void()> &call, CallThread *thread = nullptr);

// Whether a responsive wait is in progress on the main thread.
bool waitInProgress();

// Runs `then` now when no wait is in progress, else once the last one has
// ended (on the main thread, unless `context` is gone by then).
void afterWaits(QObject *context, std::function<void()> then);

} // namespace lv::os
