#include "platform/Background.h"

#include "fb/Client.h"
#include "platform/EventWait.h"

#include <QEventLoop>
#include <QMetaObject>

#include <atomic>
#include <exception>
#include <thread>

namespace platform {

namespace {
int g_waits = 0;   // touched on the user-interface thread only
}

bool waitingForBackgroundWork()
{
    return g_waits > 0;
}

void runInBackground(const std::function<void()>& work)
{
    QEventLoop loop;
    std::atomic<bool> done{false};
    std::exception_ptr error;
    std::thread worker([&] {
        // Termination signals are for the user-interface thread, which turns them into an
        // event; here one would break off a call that waits for the server.
        fb::leaveTerminationSignalsToOtherThreads();
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        // Wakes the loop on the user-interface thread; should the loop be gone by the
        // time it is delivered, the event goes with it.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    ++g_waits;
    // A quit of the whole application also ends this loop; once it is ending no loops
    // run any more, and the wait goes on without the user interface.
    while (!done && waitInEventLoop(loop, -1, QEventLoop::ExcludeUserInputEvents)) {
    }
    worker.join();
    --g_waits;
    if (error)
        std::rethrow_exception(error);
}

} // namespace platform
