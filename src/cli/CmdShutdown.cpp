// vigilo-cli shutdown: takes a database down for maintenance.
#include "cli/Command.h"
#include "cli/MaintenanceCommon.h"
#include "cli/Runner.h"
#include "cli/ServiceOutput.h"

#include "maintenance/DatabaseState.h"

#include <iostream>

namespace {

// Takes a database into one of the shutdown modes and prints the mode its header then shows.
// runShutdown translates the mode and the single chosen way with its seconds into the values
// maintenance::shutDown wants, and refuses the call unless exactly one way was given. The request
// then runs under the watcher, whose signal and failure are dealt with before the result is read.
// A database that is already in the requested mode counts as a success.
fb::ShutdownMode modeOf(const QString& name)
{
    if (name == QLatin1String("multi"))
        return fb::ShutdownMode::Multi;
    if (name == QLatin1String("single"))
        return fb::ShutdownMode::Single;
    // Reached for "full" only, because the registration makes the option required and limits it to
    // three choices. A new choice without a branch here would silently mean a full shutdown.
    return fb::ShutdownMode::Full;
}

int runShutdown(const cli::Invocation& call)
{
    const fb::ShutdownMode mode = modeOf(call.value("mode"));
    // Each row pairs an option's name with its way, so that one loop can check for presence, read
    // the seconds and count. A further way needs a row here and an option in the registration.
    const struct {
        const char* option;
        fb::ShutdownWay way;
    } ways[] = {{"force", fb::ShutdownWay::Force},
                {"deny-attachments", fb::ShutdownWay::DenyAttachments},
                {"deny-transactions", fb::ShutdownWay::DenyTransactions}};
    int given = 0;
    // These starting values are never sent: when no option was given, the count is 0 and the call
    // is refused below.
    fb::ShutdownWay way = fb::ShutdownWay::Force;
    int64_t seconds = 0;
    // The loop goes through all rows instead of stopping at the first hit, as that is how a second
    // option is noticed. With --force 10 and --deny-attachments 30 the count reaches 2 and the
    // call is refused, although way and seconds hold the last pair.
    for (const auto& w : ways)
        if (call.isSet(w.option)) {
            ++given;
            way = w.way;
            seconds = cli::optionNumber(call, w.option, 0, maintenance::MaxShutdownSeconds);
        }
    if (given != 1)
        throw cli::UsageError("give one of --force, --deny-attachments and --deny-transactions");
    const std::string database = call.argument(0);
    // Worked out before the connection is taken, so a wrong duration is reported before any
    // shutdown is requested.
    const cli::WatchLimits limits = cli::deadlineOf(call, false);
    const cli::Connection c = call.connection();
    const maintenance::Server server = cli::maintenanceServer(c);
    cli::PrintingObserver observer(false);
    observer.stoppable(false);
    observer.whatIfLeft("the server goes on with the shutdown on its own");
    // Filled by the lambda, so it may be read only once both the signal and the failure have been
    // ruled out.
    maintenance::ModeChange change;
    const cli::Watched watched = cli::runWatched(
        server, [&] { change = maintenance::shutDown(server, database, mode, way, seconds); }, observer, "shutdown",
        "", limits);
    // Checked ahead of the failure, so an interrupted wait is reported as such. The added words
    // tell the user that the database may still go down.
    if (watched.signal)
        return cli::interrupted("shutdown", watched.signal, "; the server goes on with the shutdown");
    if (watched.failure)
        std::rethrow_exception(watched.failure);
    // For scripts the mode asked for is what counts: a database in it already is no failure.
    std::cout << database << ": " << fb::shutdownModeText(change.header.shutdown)
              << (change.alreadyThere ? " already, nothing changed" : "") << "\n";
    return 0;
}

// The required mode and its fixed choices are checked from this description, which modeOf depends
// on for its last branch.
const cli::Registration registration({
    .name = "shutdown",
    .summary = "Take a database down for maintenance",
    .arguments = {{"DATABASE", "The database's path or alias on the server"}},
    .options = {{.name = "mode",
                 .valueName = "MODE",
                 .description = "Who may still attach: multi (SYSDBA and the owner), single (one of them), full "
                                "(nobody)",
                 .choices = {"multi", "single", "full"},
                 .required = true},
                {.name = "force", .valueName = "SECONDS",
                 .description = "End the attachments that are still there after SECONDS"},
                {.name = "deny-attachments", .valueName = "SECONDS",
                 .description = "Refuse new attachments and wait SECONDS for the others to leave; fail if they do not"},
                {.name = "deny-transactions", .valueName = "SECONDS",
                 .description = "Refuse new transactions and wait SECONDS for the others to end; fail if they do "
                                "not"},
                cli::deadlineOption("Stop waiting for the shutdown after DURATION, such as 30s, 10m or 1h, and fail")},
    .connects = true,
    .notes = "Give one of --force, --deny-attachments and --deny-transactions (0 to 32767 seconds). Prints the "
             "database's mode afterwards, as its header page tells it. A shutdown goes to a stricter mode than "
             "the database is in; vigilo-cli online brings it back. A database in the mode asked for already is "
             "left as it is (\"full shutdown already, nothing changed\", exit code 0). Ctrl-C, and --deadline once "
             "DURATION has passed, stop waiting; the server goes on with the shutdown.",
    .run = &runShutdown,
});

} // namespace
