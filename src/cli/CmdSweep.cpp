// vigilo-cli sweep: sweeps a database; exit code 0 only when the sweep ended without an error.
#include "cli/Command.h"
#include "cli/MaintenanceCommon.h"
#include "cli/Runner.h"
#include "cli/ServiceOutput.h"

#include "fb/Service.h"
#include "fb/ServiceRequests.h"

#include <iostream>
#include <stdexcept>

namespace {

int runSweep(const cli::Invocation& call)
{
    const std::optional<int64_t> deadline = cli::durationOption(call, "deadline");
    const cli::Connection c = call.connection();
    const maintenance::Server server = cli::maintenanceServer(c);
    const std::string database = call.argument(0);
    // Firebird 3 answers the start of a sweep only when the sweep has ended, and the server
    // cannot break one off: Ctrl-C and the deadline leave it to the server.
    cli::Runner runner("sweep", server);
    if (deadline)
        runner.setDeadline(*deadline, call.value("deadline").toStdString(), false);
    const cli::Ending ending = runner.run([&] {
        fb::Service service = server.attachService();
        runner.answered();
        runner.ifLeft("the server finishes the sweep on its own");
        fb::startSweep(service, database);
        // Read to its end: a failed sweep says so in its output.
        while (!service.readOutput(1).endOfOutput)
            runner.answered();
        service.detach();
    });
    if (ending.signal) {
        if (ending.left) {
            std::cerr << "vigilo-cli sweep: " << ending.message << "\n";
            return 128 + ending.signal;
        }
        // The client library closes every connection itself on Ctrl-C when a thread of its
        // own takes the signal: that is no failure.
        if (ending.failure)
            return cli::interrupted("sweep", ending.signal, "; the server finishes the sweep on its own");
    }
    if (ending.left)
        throw std::runtime_error(ending.message);
    if (ending.failure)
        std::rethrow_exception(ending.failure);
    return ending.signal ? cli::interrupted("sweep", ending.signal) : 0;
}

const cli::Registration registration({
    .name = "sweep",
    .summary = "Sweep a database: remove outdated record versions",
    .arguments = {{"DATABASE", "The database's path or alias on the server"}},
    .options = {cli::deadlineOption(
        "Stop waiting for the sweep once it has run for DURATION, such as 30s, 10m, 1h or 1h30m, and fail")},
    .connects = true,
    .notes = "Prints nothing when the sweep ended well. Sweeping a large database takes a while and loads "
             "the server meanwhile. Ctrl-C stops waiting (exit code 130), and so does --deadline once DURATION "
             "has passed (exit code 1); the server finishes the sweep on its own. The server answers a sweep only "
             "at its end: while it runs, the tool connects anew whenever it has heard nothing from the server for "
             "--timeout seconds, and stops waiting when that connection gets no answer within --timeout either "
             "(\"no answer from the server for N s\", exit code 1).",
    .run = &runSweep,
});

} // namespace
