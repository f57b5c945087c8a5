// vigilo-cli backup: backs up a database to a file on the server.
#include "cli/Command.h"
#include "cli/MaintenanceCommon.h"
#include "cli/ServiceOutput.h"

#include "maintenance/Backup.h"

namespace {

int runBackup(const cli::Invocation& call)
{
    fb::BackupOptions options;
    options.noGarbageCollection = call.isSet("no-garbage-collection");
    options.ignoreChecksums = call.isSet("ignore-checksums");
    options.metadataOnly = call.isSet("metadata-only");
    options.nonTransportable = call.isSet("non-transportable");
    const std::string database = call.argument(0);
    const std::string file = call.argument(1);
    if (file.empty())
        throw cli::UsageError("FILE is empty");
    const cli::Connection c = call.connection();
    const maintenance::Server server = cli::maintenanceServer(c);
    cli::PrintingObserver observer(call.isSet("verbose"));
    maintenance::BackupResult result;
    const cli::Watched watched = cli::runWatched(
        [&] { result = maintenance::runBackup(server, database, file, options, call.isSet("overwrite"), observer); },
        observer, "backup", "stopping the backup; the server removes the unfinished file");
    return cli::finishWatched(watched, "backup", result.summary);
}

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
                {.name = "verbose", .description = "Print the server's lines as the backup goes"}},
    .connects = true,
    .notes = "Prints one line at the end: the file, its size and the time taken. The server writes FILE; an existing "
             "file is replaced only with --overwrite, and a FILE that is a database is refused.\n\nCtrl-C stops the "
             "backup (exit code 130): its attachment to the database is ended, and the server removes the "
             "unfinished file.\n\nA backup that loses its connection (the server went away, or someone ended its "
             "attachment to the database) fails (exit code 1) saying which, and what became of the unfinished file: "
             "the server removed it, it is still there (remove it), or, when the server does not answer again within "
             "5 seconds, that this is not known.",
    .run = &runBackup,
});

} // namespace
