// vigilo-cli sweep: sweeps a database; exit code 0 only when the sweep ended without an error.
#include "cli/Command.h"
#include "cli/ServiceOutput.h"

#include "fb/Service.h"
#include "fb/Sweep.h"
#include "platform/TerminationSignals.h"

namespace {

int runSweep(const cli::Invocation& call)
{
    const cli::Connection c = call.connection();
    fb::Service service = fb::Service::attach(c.protocol, c.server, c.login);
    platform::DeferredTermination deferred;
    fb::Sweep sweep(std::move(service), call.argument(0), std::chrono::milliseconds(100));
    for (;;) {
        const bool ended = sweep.wait(std::chrono::milliseconds(100));
        // Asked first: the client library closes every connection itself on Ctrl-C, which
        // ends the wait with a failure that is none.
        if (const int signal = deferred.signal()) {
            sweep.abandon();
            return cli::interrupted("sweep", signal, "; the server finishes the sweep on its own");
        }
        if (ended)
            break;
    }
    sweep.throwIfFailed();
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
