#include "ResponsiveWait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace lv::os {

namespace {

// Main thread only.
int g_scopes = 0;
int g_waits = 0;
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> g_after;
InputHoldLook g_look;

// A call that ends within this time is waited for without running the
// window's event loop: a script of short statements pays nothing for it.
constexpr auto kQuietWait = std::chrono::milliseconds(2);
// The pointer turns busy only when a hold lasts longer than a blink.
constexpr int kBusyPointerDelayMs = 150;

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void runPending()
{
    auto pending = std::exchange(g_after, {});
    for (auto &[context, then] : pending)
        if (context)
            QTimer::singleShot(0, context.data(), std::move(then));
}

// Drops what the user gives the program's windows while input is held.
class InputDropper : public QObject {
public:
    InputDropper()
    {
        m_busyTimer.setSingleShot(true);
        m_busyTimer.setInterval(kBusyPointerDelayMs);
        QObject::connect(&m_busyTimer, &QTimer::timeout, this, [this] {
            m_late = true;
            showPointer();
        });
    }

    void begin()
    {
        m_opened = g_look.openDialogs ? g_look.openDialogs() : QObjectList{};
        QCoreApplication::instance()->installEventFilter(this);
        m_busyTimer.start();
    }

    void end()
    {
        m_busyTimer.stop();
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeEventFilter(this);
        m_late = false;
        showPointer();
        m_droppedPresses = 0;
        m_droppedKeys = 0;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        int *pressed = nullptr;
        bool press = false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonDblClick:
            pressed = &m_droppedPresses;
            press = true;
            break;
        case QEvent::MouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonRelease:
            pressed = &m_droppedPresses;
            break;
        case QEvent::KeyPress:
            pressed = &m_droppedKeys;
            press = true;
            break;
        case QEvent::KeyRelease:
            pressed = &m_droppedKeys;
            break;
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TabletMove:
        case QEvent::Drop:
        case QEvent::DragEnter:
        case QEvent::DragMove:
            break;
        case QEvent::Show:
        case QEvent::Hide:
            // A dialog that comes or goes changes what the pointer says.
            if (watched->isWindowType())
                showPointer();
            return false;
        default:
            return false;
        }
        if (takesInput(watched))
            return false;
        // A move with a button down would drag; a bare move only hovers.
        if (event->type() == QEvent::MouseMove)
            return m_droppedPresses > 0 || (g_look.buttonsDown && g_look.buttonsDown());
        if (!pressed)
            return true;
        if (press) {
            ++*pressed;
            return true;
        }
        // A release whose press went through is let through too.
        if (*pressed == 0)
            return false;
        --*pressed;
        return true;
    }

private:
    // Busy once the hold has lasted a moment, unless a dialog opened since
    // asks the user something.
    void showPointer()
    {
        if (!g_look.showBusy)
            return;
        bool asking = false;
        if (m_late && g_look.openDialogs)
            for (QObject *dialog : g_look.openDialogs())
                asking = asking || !m_opened.contains(dialog);
        const bool busy = m_late && !asking;
        if (busy != m_busy)
            g_look.showBusy(busy);
        m_busy = busy;
    }

    // A dialog opened since the hold began (a question, a password prompt)
    // is answered as usual.
    bool takesInput(QObject *watched) const
    {
        return g_look.dialogOf && g_look.dialogOf(watched, m_opened);
    }

    QTimer m_busyTimer;
    QObjectList m_opened;
    bool m_late = false;
    bool m_busy = false;
    int m_droppedPresses = 0;
    int m_droppedKeys = 0;
};

int g_holds = 0;
InputDropper *g_dropper = nullptr;

} // namespace

void setInputHoldLook(InputHoldLook look)
{
    g_look = std::move(look);
}

ResponsiveWaits::ResponsiveWaits()
{
    if (onMainThread())
        ++g_scopes;
}

ResponsiveWaits::~ResponsiveWaits()
{
    if (onMainThread() && g_scopes > 0)
        --g_scopes;
}

InputHold::InputHold() : m_active(onMainThread())
{
    if (!m_active || g_holds++ > 0)
        return;
    if (!g_dropper)
        g_dropper = new InputDropper;
    g_dropper->begin();
}

InputHold::~InputHold()
{
    if (m_active && --g_holds == 0)
        g_dropper->end();
}

bool inputHeld()
{
    return g_holds > 0;
}

struct CallThread::State {
    std::mutex mutex;
    std::condition_variable changed;
    const std::function<void()> *job = nullptr;
    bool done = false;
    bool stop = false;
    std::exception_ptr failure;
    // The event loop the caller runs while it waits, told when the call ends.
    QEventLoop *waiting = nullptr;
    std::thread thread;

    void serve()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return job != nullptr || stop; });
            if (!job)
                return;
            const std::function<void()> *call = job;
            lock.unlock();
            std::exception_ptr thrown;
            try {
                (*call)();
            } catch (...) {
                thrown = std::current_exception();
            }
            lock.lock();
            job = nullptr;
            failure = thrown;
            done = true;
            if (waiting)
                QMetaObject::invokeMethod(waiting, &QEventLoop::quit, Qt::QueuedConnection);
            changed.notify_all();
        }
    }
};

CallThread::CallThread() : m_state(std::make_shared<State>()) {}

CallThread::~CallThread()
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->changed.notify_all();
    if (!m_state->thread.joinable())
        return;
    // The last owner may let go on the kept thread itself, inside a call.
    if (m_state->thread.get_id() == std::this_thread::get_id())
        m_state->thread.detach();
    else
        m_state->thread.join();
}

bool CallThread::isCurrent() const
{
    return m_state->thread.get_id() == std::this_thread::get_id();
}

namespace {

// Waits for `finished` on the main thread, input held and the window drawn.
void waitDrawn(QEventLoop &loop)
{
    ++g_waits;
    {
        const InputHold hold;
        loop.exec();
    }
    if (--g_waits == 0)
        runPending();
}

void runOnOwnThread(const std::function<void()> &call)
{
    std::exception_ptr failure;
    QEventLoop loop;
    QThread *worker = QThread::create([&] {
        try {
            call();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // Queued to this thread: a call that ends before the loop starts still
    // ends it.
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    worker->start();
    waitDrawn(loop);
    worker->wait();
    delete worker;
    if (failure)
        std::rethrow_exception(failure);
}

void runOnKeptThread(const std::function<void()> &call, CallThread::State &s)
{
    std::unique_lock lock(s.mutex);
    // Its one caller is refused before it gets here (whileSessionBusy).
    if (s.job)
        throw std::logic_error("a second call was handed to a busy connection's thread");
    if (!s.thread.joinable())
        s.thread = std::thread([&s] { s.serve(); });
    s.job = &call;
    s.done = false;
    s.failure = nullptr;
    s.changed.notify_all();
    if (!s.changed.wait_for(lock, kQuietWait, [&s] { return s.done; })) {
        QEventLoop loop;
        s.waiting = &loop;
        lock.unlock();
        waitDrawn(loop);
        lock.lock();
        s.waiting = nullptr;
    }
    const std::exception_ptr failure = std::exchange(s.failure, nullptr);
    lock.unlock();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

void runResponsively(const std::function<void()> &call, CallThread *thread)
{
    // The thread is asked first: the scope count belongs to the main thread.
    if (!onMainThread() || g_scopes == 0) {
        call();
        return;
    }
    if (thread)
        runOnKeptThread(call, *thread->m_state);
    else
        runOnOwnThread(call);
}

bool waitInProgress()
{
    return g_waits > 0;
}

void afterWaits(QObject *context, std::function<void()> then)
{
    if (g_waits == 0) {
        then();
        return;
    }
    g_after.emplace_back(context, std::move(then));
}

} // namespace lv::os
