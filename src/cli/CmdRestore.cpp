// vigilo-cli restore: restores a backup file on the server into a new database, or replaces one.
#include "cli/Command.h"
#include "cli/MaintenanceCommon.h"
#include "cli/Messages.h"
#include "cli/Runner.h"
#include "cli/ServiceOutput.h"

#include "fb/Maintenance.h"
#include "maintenance/Restore.h"

namespace {

// Collects the command line into an fb::RestoreOptions, runs the restore while cli::runWatched
// looks after it, and turns the outcome into an exit code. The options, FILE and DATABASE are
// checked before the connection is taken from the call, so wrong usage ends in a UsageError before
// any restore work. The lambda given to the watcher fills a result that the function reads only
// after the watcher has returned. The registration at the end ties the function to the command's
// name, arguments and help text.
int runRestore(const cli::Invocation& call)
{
    fb::RestoreOptions options;
    // An option that is left out leaves its field in RestoreOptions at the default, which the help
    // text describes as the backup's own value. Assigning the field without this check would lose
    // that meaning.
    if (call.isSet("page-size")) {
        // The upper bound of 1 << 30 only keeps the number within what the cast to int can hold.
        // The real choice is made by isRestorePageSize: 5000 lies inside the bounds but is none of
        // the three sizes in the message.
        options.pageSize = static_cast<int>(cli::optionNumber(call, "page-size", 0, 1 << 30));
        if (!fb::isRestorePageSize(options.pageSize))
            throw cli::UsageError("--page-size takes 4096, 8192 or 16384, not '" + call.value("page-size").toStdString()
                                  + "'");
    }
    if (call.isSet("page-buffers")) {
        // Zero is a value of its own here and not the low end of the range. With the minimum of 50
        // that the help text names, 0 and 50 pass while 1 to 49 are refused, which the bounds of
        // optionNumber alone could not express.
        options.pageBuffers = static_cast<int>(cli::optionNumber(call, "page-buffers", 0, fb::MaxPageBuffers));
        if (options.pageBuffers != 0 && options.pageBuffers < fb::MinPageBuffers)
            throw cli::UsageError("--page-buffers takes 0 (the server's default) or a number from "
                                  + std::to_string(fb::MinPageBuffers) + ", not '"
                                  + call.value("page-buffers").toStdString() + "'");
    }
    options.deactivateIndexes = call.isSet("deactivate-indexes");
    options.noValidityChecks = call.isSet("no-validity-checks");
    options.oneAtATime = call.isSet("one-at-a-time");
    options.useAllSpace = call.isSet("use-all-space");
    // Both strings are captured by reference in the lambda below, so they have to live until
    // runWatched has returned.
    const std::string file = call.argument(0);
    const std::string database = call.argument(1);
    // When both are empty, FILE is the one that is named.
    if (file.empty() || database.empty())
        throw cli::UsageError(file.empty() ? "FILE is empty" : "DATABASE is empty");
    // The server cannot break off a restore: at the deadline the tool leaves it to the server.
    const cli::WatchLimits limits = cli::deadlineOf(call, false);
    const cli::Connection c = call.connection();
    const maintenance::Server server = cli::maintenanceServer(c);
    cli::PrintingObserver observer(call.isSet("verbose"));
    // Stays as constructed when the restore throws before the assignment in the lambda.
    // finishWatched is handed its outcome and summary either way, together with what happened to
    // the run.
    maintenance::RestoreResult result;
    cli::Watched watched = cli::runWatched(
        server,
        [&] { result = maintenance::runRestore(server, file, database, options, call.isSet("replace"), observer); },
        observer, "restore",
        "stopping: the server cannot break off a restore; once it has ended, the database it made is removed", limits);
    // The failure is rewritten before finishWatched sees it, so that the advice about --replace is
    // part of what gets reported. This is why watched is not const here.
    watched.failure = cli::namingOption(watched.failure, "give --replace to replace it, or name a new database");
    return cli::finishWatched(watched, "restore", result.outcome, result.summary);
}

// A namespace-scope object, so its constructor puts the command forward without a call from
// elsewhere. Designated initializers have to follow the order in which the struct declares its
// members, so a new field goes into its place in that order.
const cli::Registration registration({
    .name = "restore",
    .summary = "Restore a backup file into a new database, or replace one",
    .arguments = {{"FILE", "The backup file: a path on the server"},
                  {"DATABASE", "The database to create (or with --replace to replace): a path or alias on the server"}},
    .options = {{.name = "replace", .description = "Replace DATABASE when it exists"},
                {.name = "page-size", .valueName = "BYTES", .description = "The new database's page size: 4096, 8192 or "
                                                                           "16384 (default: the backup's)"},
                {.name = "page-buffers", .valueName = "PAGES",
                 .description = "The database's page buffers: 0 (the server's default) or from 50 (default: the "
                                "backup's)"},
                {.name = "deactivate-indexes", .description = "Leave the indexes inactive"},
                {.name = "no-validity-checks", .description = "Restore without the check constraints and NOT NULL"},
                {.name = "one-at-a-time", .description = "Commit after each table"},
                {.name = "use-all-space", .description = "Fill the data pages completely"},
                cli::deadlineOption("Stop waiting for the restore once it has run for DURATION, such as 30s, 10m, 1h "
                                    "or 1h30m, and fail"),
                {.name = "verbose", .description = "Print the server's lines as the restore goes"}},
    .connects = true,
    .notes = "Prints one line at the end: the database, its size and the time taken. Without --replace an "
             "existing DATABASE is refused and nothing changes. With --replace the backup is first restored "
             "into a new database beside DATABASE (its file name followed by .restoring), and DATABASE is "
             "replaced only once that has completed; the copy is removed then. A backup file that is no backup "
             "or is cut short leaves DATABASE as it was. Replacing needs the database to itself: one with "
             "attachments is refused.\n\nThe server cannot break off a restore once it runs. Ctrl-C waits for "
             "its end and then removes the database it made (exit code 130); DATABASE stays as it was unless "
             "its replacement had begun. Ctrl-C again leaves at once; the server finishes the restore on its own, "
             "and the tool says what becomes of the database: a new DATABASE stays as the restore leaves it, and "
             "during a replacement the copy beside DATABASE stays.\n\n"
             "--deadline leaves the restore to the server in the same way once DURATION has passed (exit code 1), "
             "as does a restore that hears nothing from the server for --timeout seconds while a new connection gets "
             "no answer within --timeout either (\"no answer from the server for N s\", exit code 1).",
    .run = &runRestore,
});

} // namespace
