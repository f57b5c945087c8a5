// vigilo-cli validate: validates a database; exit code 3 when errors were found.
#include "cli/Command.h"
#include "cli/MaintenanceCommon.h"
#include "cli/Runner.h"
#include "cli/ServiceOutput.h"

#include "maintenance/Validation.h"

#include <iostream>

namespace {

// Runs one validation under a watch and turns its outcome into an exit code. Option conflicts and
// the deadline are dealt with before the connection is used. The validation then runs inside
// cli::runWatched, reports to a PrintingObserver, and leaves its result in a local variable
// captured by reference. Interruption and failure are handled first; the result is read once both
// are ruled out.
int runValidate(const cli::Invocation& call)
{
    fb::ValidationOptions options;
    options.full = call.isSet("full");
    options.readOnly = call.isSet("read-only");
    options.ignoreChecksums = call.isSet("ignore-checksums");
    const bool online = call.isSet("online");
    // The online mode is passed apart from the options, and the three flags cannot be combined
    // with it. Refusing them here keeps a user from believing that --online --full did a full
    // check.
    if (online && (options.full || options.readOnly || options.ignoreChecksums))
        throw cli::UsageError("--online takes none of --full, --read-only and --ignore-checksums");
    const std::string database = call.argument(0);
    const cli::WatchLimits limits = cli::deadlineOf(call, false);
    const cli::Connection c = call.connection();
    const maintenance::Server server = cli::maintenanceServer(c);
    cli::PrintingObserver observer(call.isSet("verbose"));
    maintenance::ValidationResult result;
    const cli::Watched watched = cli::runWatched(
        server, [&] { result = maintenance::runValidation(server, database, options, online, observer); }, observer,
        "validate", "", limits);
    // Comes before the failure check, so a run stopped by Ctrl-C is reported as interrupted even
    // if an exception was recorded too. In both cases the result may not have been filled in.
    if (watched.signal)
        return cli::interrupted("validate", watched.signal, "; the server finishes the validation on its own");
    // Throws the recorded exception again on the caller's side, so it is handled like an error
    // from a direct call.
    if (watched.failure)
        std::rethrow_exception(watched.failure);
    // Lists what an online validation found before the verdict. With --verbose the server's lines
    // are printed as they arrive, and printing these again would repeat them.
    if (!call.isSet("verbose") && online)
        for (const std::string& line : result.errorLines)
            std::cout << line << "\n";
    std::cout << result.summary << "\n";
    // Damage gets a code of its own: 0 means no errors were counted, 3 means the validation
    // finished and found some. A script can therefore tell a damaged database from a validation
    // that failed to run.
    return result.errors > 0 ? 3 : 0;
}

// The option names here must match the strings runValidate passes to isSet, and the exit codes
// named in the notes must follow what it returns.
const cli::Registration registration({
    .name = "validate",
    .summary = "Validate a database: find damaged pages and records",
    .arguments = {{"DATABASE", "The database's path or alias on the server"}},
    .options = {{.name = "full", .description = "Check the records and their fragments too"},
                {.name = "read-only",
                 .description = "Change nothing (else the server releases pages that belong to nothing)"},
                {.name = "ignore-checksums", .description = "Go on past pages with a wrong checksum"},
                {.name = "online", .description = "Validate tables and indexes while the database is in use"},
                cli::deadlineOption("Stop waiting for the validation once it has run for DURATION, such as 30s, 10m, "
                                    "1h or 1h30m, and fail"),
                {.name = "verbose", .description = "Print the server's lines as they come"}},
    .connects = true,
    .notes = "Prints the verdict: \"no errors found\", or the number of errors of each kind (exit code 3); the "
             "server's log names each damaged page. The validation needs the database to itself: while others "
             "are attached the server refuses it; use --online then, or shut the database down (single) first. "
             "Damaged records are never mended here.\n\nThe server finishes a validation once it has begun: "
             "Ctrl-C stops waiting (exit code 130), and so does --deadline once DURATION has passed (exit code 1). "
             "A validation that hears nothing from the server for --timeout seconds while a new connection gets no "
             "answer within --timeout either stops waiting too (\"no answer from the server for N s\", exit code "
             "1); the server answers a full validation only at its end, and a server that still takes connections "
             "is waited for.",
    .run = &runValidate,
});

} // namespace
