// vigilo-cli online: brings a database back from a shutdown.
#include "cli/Command.h"
#include "cli/MaintenanceCommon.h"
#include "cli/ServiceOutput.h"

#include "maintenance/DatabaseState.h"

#include <iostream>

namespace {

// Brings one database to the mode asked for and prints the mode its header then shows. The change
// itself, maintenance::bringOnline, runs inside cli::runWatched, which reports back a signal or a
// failure; only when there is neither is the result read. A database already in that mode also
// ends with exit code 0.
int runOnline(const cli::Invocation& call)
{
    const QString name = call.value("mode");
    // Any other name means Normal, so a mode added to the choices below must be added here too, or
    // it would open the database to all.
    const fb::ShutdownMode mode = name == QLatin1String("multi")    ? fb::ShutdownMode::Multi
                                  : name == QLatin1String("single") ? fb::ShutdownMode::Single
                                                                    : fb::ShutdownMode::Normal;
    const std::string database = call.argument(0);
    const cli::Connection c = call.connection();
    const maintenance::Server server = cli::maintenanceServer(c);
    cli::PrintingObserver observer(false);
    observer.stoppable(false);
    maintenance::ModeChange change;
    // The lambda writes its result into change by reference, so change must outlive the call and
    // holds a usable value only if the work completed.
    const cli::Watched watched = cli::runWatched(
        server, [&] { change = maintenance::bringOnline(server, database, mode); }, observer, "online", "");
    // Tested before the failure, so an interrupted run is reported as interrupted even if the work
    // also failed.
    if (watched.signal)
        return cli::interrupted("online", watched.signal);
    if (watched.failure)
        std::rethrow_exception(watched.failure);
    // For scripts the mode asked for is what counts: a database in it already is no failure.
    std::cout << database << ": " << fb::shutdownModeText(change.header.shutdown)
              << (change.alreadyThere ? " already, nothing changed" : "") << "\n";
    return 0;
}

const cli::Registration registration({
    .name = "online",
    .summary = "Bring a database back from a shutdown",
    .arguments = {{"DATABASE", "The database's path or alias on the server"}},
    .options = {{.name = "mode",
                 .valueName = "MODE",
                 .description = "Where to: normal (open to all), or a milder shutdown mode: multi or single",
                 .choices = {"normal", "multi", "single"},
                 .defaultValue = "normal"}},
    .connects = true,
    .notes = "Prints the database's mode afterwards, as its header page tells it. A database in the mode asked for "
             "already is left as it is (\"online already, nothing changed\", exit code 0); online goes to a milder "
             "mode than the database is in, vigilo-cli shutdown to a stricter one.",
    .run = &runOnline,
});

} // namespace
