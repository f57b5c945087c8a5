// vigilo-cli set: shows and changes a database's properties.
#include "cli/Command.h"
#include "cli/MaintenanceCommon.h"
#include "cli/Messages.h"
#include "cli/ServiceOutput.h"

#include "fb/Error.h"
#include "maintenance/DatabaseState.h"

#include <iostream>

namespace {

// Reads a database's header page, applies the requested property changes and prints the properties
// as the header then holds them. runSet gathers the options into a PropertyChanges, and a watched
// lambda does the server work: it reads the header, applies the changes if there are any, and
// reads the header again. Only after the signal and failure checks are the results reported and
// the final header handed to printProperties. A refused change does not hide the properties, but
// it makes the exit code 1.
void printProperties(const fb::HeaderPage& h)
{
    std::cout << "Sweep interval: " << maintenance::sweepIntervalText(h) << "\n"
              << "Forced writes: " << maintenance::onOff(h.forcedWrites) << "\n"
              << "Page buffers: " << maintenance::pageBuffersText(h.pageBuffers) << "\n"
              << "Read-only: " << maintenance::onOff(h.readOnly) << "\n"
              << "SQL dialect: " << h.dialect << "\n"
              << "Shutdown: " << fb::shutdownModeText(h.shutdown) << "\n";
}

int runSet(const cli::Invocation& call)
{
    // A field is filled only when its option was given, so a property that was not mentioned stays
    // unchanged. With no option at all, empty() holds and the command only shows the properties.
    maintenance::PropertyChanges changes;
    if (call.isSet("sweep-interval"))
        changes.sweepInterval = cli::optionNumber(call, "sweep-interval", 0, maintenance::MaxSweepInterval);
    if (call.isSet("forced-writes"))
        changes.forcedWrites = cli::optionSwitch(call, "forced-writes");
    if (call.isSet("page-buffers")) {
        // Zero asks for the server's default and passes. Other numbers below the minimum lie
        // inside the bounds of optionNumber and have to be refused by the extra check.
        changes.pageBuffers = cli::optionNumber(call, "page-buffers", 0, fb::MaxPageBuffers);
        if (*changes.pageBuffers != 0 && *changes.pageBuffers < fb::MinPageBuffers)
            throw cli::UsageError("--page-buffers takes 0 (the server's default) or a number from "
                                  + std::to_string(fb::MinPageBuffers) + ", not '"
                                  + call.value("page-buffers").toStdString() + "'");
    }
    if (call.isSet("read-only"))
        changes.readOnly = cli::optionSwitch(call, "read-only");
    // The registration's choices allow only "1" and "3", so whatever is not "3" here is "1". A
    // further dialect would need both places changed, or it would be taken as 1.
    if (call.isSet("dialect"))
        changes.dialect = call.value("dialect") == QLatin1String("3") ? 3 : 1;
    const std::string database = call.argument(0);
    const cli::Connection c = call.connection();
    const maintenance::Server server = cli::maintenanceServer(c);
    cli::PrintingObserver observer(false);
    observer.stoppable(false);
    // This and results are filled inside the lambda. They hold something meaningful only when it
    // ran to its end, so they are read after the checks for a signal and a failure.
    fb::HeaderPage after;
    std::vector<maintenance::PropertyResult> results;
    const cli::Watched watched = cli::runWatched(
        server, [&] {
            // Read inside the watched work, so that a failure to reach the server ends up in
            // watched.failure like any other. The header also serves applyProperties as the state
            // to start from.
            const fb::HeaderPage before = maintenance::readHeader(server, database);
            if (!changes.empty())
                results = maintenance::applyProperties(server, database, changes, before);
            // After changes the header is read anew, so the printout shows what the server really
            // stored, even when a change was refused. Without changes the first reading is reused
            // and the server is asked once.
            after = changes.empty() ? before : maintenance::readHeader(server, database);
        },
        observer, "set", "");
    // The signal is looked at before the failure, so a run that has both is reported as an
    // interruption and not as an error.
    if (watched.signal)
        return cli::interrupted("set", watched.signal);
    if (watched.failure)
        std::rethrow_exception(watched.failure);
    bool refused = false;
    for (const maintenance::PropertyResult& r : results) {
        // Changes made go to standard output and refused ones to standard error, so a script can
        // tell them apart. The server's message is brought onto one line to keep one refusal per
        // line.
        if (r.done) {
            std::cout << r.property << ": " << r.from << " -> " << r.to << "\n";
        } else {
            refused = true;
            std::cerr << "vigilo-cli set: " << r.property << " " << r.from << " -> " << r.to
                      << " refused: " << cli::oneLine(r.message) << "\n";
        }
    }
    // The blank line separates the changes from the properties, and is left out when there were no
    // changes to list.
    if (!results.empty())
        std::cout << "\n";
    printProperties(after);
    return refused ? 1 : 0;
}

// The choices given for the dialect are what runSet relies on when it treats everything but "3" as
// 1.
const cli::Registration registration({
    .name = "set",
    .summary = "Show and change a database's properties",
    .arguments = {{"DATABASE", "The database's path or alias on the server"}},
    .options = {{.name = "sweep-interval", .valueName = "N",
                 .description = "Transactions between automatic sweeps; 0 switches them off"},
                {.name = "forced-writes", .valueName = "on|off", .description = "Write each change to disk at once"},
                {.name = "page-buffers", .valueName = "N",
                 .description = "Pages the server caches for the database; 0 for the server's default"},
                {.name = "read-only", .valueName = "on|off", .description = "Take no changes"},
                {.name = "dialect",
                 .valueName = "N",
                 .description = "The SQL dialect, upwards only: double quotes then name objects, and dates and "
                                "exact numbers behave as dialect 3 says",
                 .choices = {"1", "3"}}},
    .connects = true,
    .notes = "Without options prints the properties as the database's header page holds them. Each change is one "
             "request to the server, read-write first and read-only last; each change done is printed as "
             "PROPERTY: OLD -> NEW, then the properties as the header holds them afterwards. A change the server "
             "refuses is named on standard error with its words, and the changes after it are not made (exit "
             "code 1). Read-only and read-write need the database to itself.",
    .run = &runSet,
});

} // namespace
