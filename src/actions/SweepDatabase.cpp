#include "actions/SweepDatabase.h"

#include "actions/ActionContext.h"
#include "actions/ServiceStream.h"
#include "fb/Error.h"
#include "fb/Service.h"
#include "fb/ServiceRequests.h"
#include "platform/BusyCursor.h"
#include "platform/Dialogs.h"
#include "platform/EventWait.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace actions {

const char* const SweepQuestion = "Sweeping a large database may take a while and can impact server performance "
                                  "during that time. Do you wish to perform a sweep?";
const char* const SweepCompleted = "Database sweep completed.";

namespace {

// One sweep on a thread of its own. Firebird 3 answers the start request of a sweep only
// when the sweep has ended, so the request must not hold the user-interface thread.
// The thread shares this state with the window; it outlives the window's wait when the
// program ends meanwhile.
struct SweepRun {
    fb::Service service;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;       // the program is ending: give up quietly
    bool done = false;
    std::exception_ptr error;

    void run(const std::string& databaseName)
    {
        try {
            fb::startSweep(service, databaseName);
            // Should the server answer the start at once, ask whether the sweep still runs at
            // a steady pace: the server the question warns about is not flooded.
            while (service.isRunning()) {
                std::unique_lock lock(mutex);
                if (wake.wait_for(lock, std::chrono::milliseconds(SweepPollMs), [this] { return stop; }))
                    break;
            }
            // A sweep that failed says so in its output.
            while (!stopRequested() && !service.readOutput().endOfOutput) {
            }
            service.detach();
        } catch (...) {
            std::lock_guard lock(mutex);
            error = std::current_exception();
        }
        std::lock_guard lock(mutex);
        done = true;
    }
    bool stopRequested()
    {
        std::lock_guard lock(mutex);
        return stop;
    }
};

} // namespace

void SweepDatabase(const ActionContext& context, const QString& databaseName)
{
    PollingPause pause(*context.polling);
    if (!platform::confirm(QString::fromUtf8(SweepQuestion), context.owner))
        return;
    try {
        auto sweep = std::make_shared<SweepRun>();
        sweep->service = fb::Service::attach(context.protocol, context.serverName, context.login);
        platform::BusyCursor busy;
        std::thread worker([sweep, name = databaseName.toStdString()] { sweep->run(name); });
        for (;;) {
            {
                std::lock_guard lock(sweep->mutex);
                if (sweep->done)
                    break;
            }
            if (!platform::waitFor(SweepPollMs)) {
                // The program is ending: no completion that did not happen. The thread lets
                // go of the service when the server answers; the server finishes the sweep.
                {
                    std::lock_guard lock(sweep->mutex);
                    sweep->stop = true;
                }
                sweep->wake.notify_all();
                worker.detach();
                return;
            }
            busy.reassert();
        }
        worker.join();
        if (sweep->error)
            std::rethrow_exception(sweep->error);
    } catch (const fb::Error& e) {
        showServiceError(e, context.owner);
        return;
    }
    platform::showMessage(platform::MsgKind::Information, QString::fromUtf8(SweepCompleted), platform::Ok,
                          context.owner);
}

} // namespace actions
