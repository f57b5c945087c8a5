// vigilo-cli sweep: sweeps a database; exit code 0 only when the sweep ended without an error.
#include "cli/Command.h"
#include "cli/ServiceOutput.h"

#include "fb/Client.h"
#include "fb/Service.h"
#include "fb/ServiceRequests.h"
#include "platform/TerminationSignals.h"
#include "platform/Work.h"

#include <chrono>
#include <thread>

namespace {

int runSweep(const cli::Invocation& call)
{
    const cli::Connection c = call.connection();
    fb::Service service = fb::Service::attach(c.protocol, c.server, c.login);
    platform::DeferredTermination deferred;
    // Firebird 3 answers the start of a sweep only when the sweep has ended: the sweep is
    // waited for on a thread of its own, so that Ctrl-C is seen meanwhile.
    platform::Work sweep([service = std::move(service), database = call.argument(0)](platform::WorkControl&) mutable {
        fb::startSweep(service, database);
        // Read to its end: a failed sweep says so in its output.
        while (!service.readOutput(1).endOfOutput) {
        }
        service.detach();
    });
    while (!sweep.isFinished()) {
        if (const int signal = deferred.signal()) {
            // The client library's shutdown breaks off the wait for the server; the sweep
            // goes on there.
            fb::shutdownClient();
            while (!sweep.isFinished())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return cli::interrupted("sweep", signal, "; the server finishes the sweep on its own");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (const std::exception_ptr failure = sweep.failure()) {
        // The client library closes every connection itself on Ctrl-C: that is no failure.
        if (const int signal = deferred.signal())
            return cli::interrupted("sweep", signal, "; the server finishes the sweep on its own");
        std::rethrow_exception(failure);
    }
    return 0;
}

const cli::Registration registration({
    .name = "sweep",
    .summary = "Sweep a database: remove outdated record versions",
    .arguments = {{"DATABASE", "The database's path or alias on the server"}},
    .connects = true,
    .notes = "Prints nothing when the sweep ended well. Sweeping a large database takes a while and loads "
             "the server meanwhile. Ctrl-C stops waiting (exit code 130); the server finishes the sweep "
             "on its own.",
    .run = &runSweep,
});

} // namespace
