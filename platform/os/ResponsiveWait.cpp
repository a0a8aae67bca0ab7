#include "ResponsiveWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <exception>
#include <utility>
#include <vector>

namespace lv::os {

namespace {

// Main thread only.
int g_scopes = 0;
int g_waits = 0;
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> g_after;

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

} // namespace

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

void runResponsively(const std::function<void()> &call)
{
    if (g_scopes == 0 || !onMainThread()) {
        call();
        return;
    }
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
    ++g_waits;
    worker->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();
    delete worker;
    if (--g_waits == 0)
        runPending();
    if (failure)
        std::rethrow_exception(failure);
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
