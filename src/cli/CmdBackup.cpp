// vigilo-cli backup: backs up a database to a file on the server.
#include "cli/Command.h"
#include "cli/MaintenanceCommon.h"
#include "cli/Messages.h"
#include "cli/Runner.h"
#include "cli/ServiceOutput.h"

#include "maintenance/Backup.h"

namespace {

// Reads the command line into backup options, runs the backup under a watcher that handles stops
// and time limits, and turns the outcome into an exit code. What can be refused locally, an empty
// FILE or a bad deadline, is dealt with before the connection is made up and a password may be
// asked for. The work passed to runWatched stores its answer in a local result, and finishWatched
// then reads that together with what the watcher saw.
int runBackup(const cli::Invocation& call)
{
    fb::BackupOptions options;
    options.noGarbageCollection = call.isSet("no-garbage-collection");
    options.ignoreChecksums = call.isSet("ignore-checksums");
    options.metadataOnly = call.isSet("metadata-only");
    options.nonTransportable = call.isSet("non-transportable");
    const std::string database = call.argument(0);
    const std::string file = call.argument(1);
    // An argument can be given and still be empty, as "$FILE" is in a shell when the variable is
    // not set.
    if (file.empty())
        throw cli::UsageError("FILE is empty");
    const cli::WatchLimits limits = cli::deadlineOf(call, true);
    const cli::Connection c = call.connection();
    const maintenance::Server server = cli::maintenanceServer(c);
    // The same observer goes to the backup, which reports to it, and to the watcher.
    cli::PrintingObserver observer(call.isSet("verbose"));
    // Assigned only when runBackup returns; if it throws, the default values stay, and
    // watched.failure has to tell what happened.
    maintenance::BackupResult result;
    cli::Watched watched = cli::runWatched(
        server,
        [&] { result = maintenance::runBackup(server, database, file, options, call.isSet("overwrite"), observer); },
        observer, "backup", "stopping the backup; the server removes the unfinished file", limits);
    // runBackup gets the overwrite choice as a plain bool, so advice that names the option is put
    // in here, before finishWatched receives the failure.
    watched.failure = cli::namingOption(watched.failure, "give --overwrite to replace it, or choose another name");
    return cli::finishWatched(watched, "backup", result.outcome, result.summary);
}

// The option names here and the strings given to isSet in runBackup must match, and so must the
// order of the arguments: DATABASE is argument 0, FILE is argument 1. The exit codes and the 10 s
// in the notes are plain text and do not follow the code when it changes.
const cli::Registration registration({
    .name = "backup",
    .summary = "Back up a database to a file on the server",
    .arguments = {{"DATABASE", "The database's path or alias on the server"},
                  {"FILE", "The backup file: a path on the server"}},
    .options = {{.name = "no-garbage-collection", .description = "Leave outdated record versions as they are"},
                {.name = "ignore-checksums", .description = "Go on past pages with a wrong checksum"},
                {.name = "metadata-only", .description = "Back up the definitions only, no rows"},
                {.name = "non-transportable",
                 .description = "Write the data in the server's own format, readable only by a server on the same "
                                "kind of machine"},
                {.name = "overwrite", .description = "Replace FILE when it exists"},
                cli::deadlineOption("Stop the backup as Ctrl-C does once it has run for DURATION, such as 30s, 10m, 1h "
                                    "or 1h30m, and fail"),
                {.name = "verbose", .description = "Print the server's lines as the backup goes"}},
    .connects = true,
    .notes = "Prints one line at the end: the file, its size and the time taken. The server writes FILE; an existing "
             "file is replaced only with --overwrite, and a FILE that is a database is refused.\n\nCtrl-C stops the "
             "backup (exit code 130): its attachment to the database is ended, and the server removes the "
             "unfinished file. When more than one attachment could be the backup's (another backup, sweep or "
             "validation by the same user runs on the database), none is ended: the tool lets go of the backup, and "
             "the server goes on and writes the whole file, as the message says. Ctrl-C again leaves at once; the "
             "server then goes on and writes the whole file unless the stop had taken effect, and the tool says "
             "which.\n\n"
             "--deadline stops the backup in the same way once DURATION has passed (exit code 1). A stop the server "
             "does not complete within 10 s is given up, as is a backup that hears nothing from the server for "
             "--timeout seconds while a new connection gets no answer within --timeout either (\"no answer from the "
             "server for N s\", exit code 1): the tool then cuts its connections and says what becomes of the "
             "backup.",
    .run = &runBackup,
});

} // namespace
