// vigilo-cli stats: the statistics report of a database, with the statistics dialog's choices.
#include "cli/Command.h"
#include "cli/ServiceOutput.h"

#include "actions/StatisticsOptions.h"
#include "fb/Service.h"
#include "fb/ServiceRequests.h"

namespace {

// Requests a statistics report and prints the server's lines as they come. The choice name is
// looked up in the shared table of statistics choices, which also supplies the names the
// registration accepts, so the command offers what the table holds. The service is attached and
// the request started before its output is handed to the printing helper, whose result is the exit
// code.
int runStats(const cli::Invocation& call)
{
    const QString option = call.value("option");
    // Stays 0 when no name matches; the accepted names come from the same table, so a value from
    // that list finds its entry.
    fb::StatOptions options = 0;
    for (const actions::StatisticsChoice& choice : actions::StatisticsChoices)
        if (option == QLatin1String(choice.cliName))
            options = choice.options;
    const cli::Connection c = call.connection();
    fb::Service service = fb::Service::attach(c.protocol, c.server, c.login);
    fb::startDatabaseStatistics(service, call.argument(0), options);
    return cli::printServiceOutput("stats", service);
}

// Called while the registration is being built, during static initialization, so the table must
// already be usable then.
std::vector<std::string> choiceNames()
{
    std::vector<std::string> names;
    for (const actions::StatisticsChoice& choice : actions::StatisticsChoices)
        names.push_back(choice.cliName);
    return names;
}

// The default has to be one of the table's names, or the lookup in runStats would find nothing.
const cli::Registration registration({
    .name = "stats",
    .summary = "Print the statistics report of a database",
    .arguments = {{"DATABASE", "The database's path or alias on the server"}},
    .options = {{.name = "option",
                 .valueName = "CHOICE",
                 .description = "Which statistics, as the statistics dialog offers them",
                 .choices = choiceNames(),
                 .defaultValue = "all"}},
    .connects = true,
    .notes = "With all the server chooses (data and index pages); data, header and index ask for the data "
             "pages, the header page and the index pages, system for the system tables as well. Firebird 3 "
             "refuses dblog with a message of its own. The lines are the server's own, printed as they come; "
             "Ctrl-C ends the run in order (exit code 130).",
    .run = &runStats,
});

} // namespace
