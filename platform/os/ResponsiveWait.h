// Waiting for a database client without freezing the window. A client call
// that blocks (a connect to a server that does not answer, a statement that
// runs long) is run through runResponsively(): inside a ResponsiveWaits scope
// on the application's main thread it runs on a thread of its own while the
// main thread keeps drawing its windows, firing timers and delivering posted
// events. Keys and clicks wait until the call has ended, so nothing the user
// does can start a second call on the same connection meanwhile. Elsewhere
// (no scope, another thread, no application) the call simply runs.
//
// The client objects a call uses are handed to its thread and back, never
// shared: the calling thread does nothing else with them until it returns.
#pragma once

#include <QObject>
#include <functional>

namespace lv::os {

// Allows responsive waits on the main thread while it lives (nestable).
class ResponsiveWaits {
public:
    ResponsiveWaits();
    ~ResponsiveWaits();
    ResponsiveWaits(const ResponsiveWaits &) = delete;
    ResponsiveWaits &operator=(const ResponsiveWaits &) = delete;
};

// Runs `call` as described above and returns when it has ended; whatever
// `call` throws is thrown here.
void runResponsively(const std::function<void()> &call);

// Whether a responsive wait is in progress on the main thread.
bool waitInProgress();

// Runs `then` now when no wait is in progress, else once the last one has
// ended (on the main thread, unless `context` is gone by then).
void afterWaits(QObject *context, std::function<void()> then);

} // namespace lv::os
