// vigilo-cli log, stats and sweep: the server's log, a database's statistics and a sweep,
// through the server's services. Output lines are the service's own, printed as they come;
// Ctrl-C ends a run in order (the service let go, the lines so far written whole).
#include "actions/StatisticsOptions.h"
#include "cli/CliCommon.h"
#include "fb/Service.h"
#include "fb/ServiceRequests.h"
#include "fb/Sweep.h"
#include "platform/TerminationSignals.h"

#include <iostream>

namespace {

// Runs three commands through the server's services: each parses its options, checks its
// arguments, attaches and starts one request. Log and stats pass the started service to
// printOutput, which copies lines to stdout until the output ends, while sweep prints no lines and
// polls for its end. Both loops ask for a pending signal between two steps and leave through this
// one helper. The argument checks come before attaching, so a mistyped call costs no connection.
int interrupted(const char* command, int signal, const char* note = "")
{
    std::cerr << "vigilo-cli " << command << ": interrupted" << note << "\n";
    // The shell's convention for a run ended by a signal: SIGINT is 2, so Ctrl-C gives 130.
    return 128 + signal;
}

// Writes a started service's output to stdout as it comes, flushed after each read.
int printOutput(const char* command, fb::Service& service)
{
    // Lives as long as the loop, so that a signal is held back and asked for between reads instead
    // of cutting a line in half.
    platform::DeferredTermination deferred;
    for (;;) {
        fb::Service::Output out = service.readOutput();
        for (const std::string& line : out.lines)
            std::cout << line << '\n';
        std::cout.flush();
        // A failed write, on a full disk for example, ends the run with code 1 instead of reading
        // on for nobody.
        if (!std::cout)
            return 1;
        // The end is tested before the signal: a run whose last output is already written returns
        // 0 even if Ctrl-C came during that read.
        if (out.endOfOutput) {
            service.detach();
            return 0;
        }
        if (const int signal = deferred.signal())
            return interrupted(command, signal);
    }
}

fb::Service attach(const cli::Options& options)
{
    const cli::Connection c = cli::connectionFrom(options);
    return fb::Service::attach(c.protocol, c.server, c.login);
}

// The one database argument of stats and sweep.
std::string databaseArgument(const cli::Options& options)
{
    if (options.positional().size() != 1)
        throw cli::UsageError("name one database (its path on the server)");
    return options.positional().first().toStdString();
}

int runLog(const QStringList& args)
{
    cli::Options options(args, cli::connectionOptionNames());
    if (!options.positional().isEmpty())
        throw cli::UsageError("unexpected argument " + options.positional().first().toStdString());
    fb::Service service = attach(options);
    fb::startServerLog(service);
    return printOutput("log", service);
}

int runStats(const QStringList& args)
{
    QStringList valueOptions = cli::connectionOptionNames();
    valueOptions << QStringLiteral("option");
    cli::Options options(args, valueOptions);
    const std::string database = databaseArgument(options);
    const QString option = options.value(QStringLiteral("option"), QStringLiteral("all"));
    const actions::StatisticsChoice* choice = nullptr;
    // The loop variable is a reference, so choice points into the table itself and stays valid
    // after the loop. Null afterwards means that no name matched.
    for (const actions::StatisticsChoice& c : actions::StatisticsChoices)
        if (option == QLatin1String(c.cliName))
            choice = &c;
    if (!choice)
        throw cli::UsageError("unknown option " + option.toStdString());
    fb::Service service = attach(options);
    fb::startDatabaseStatistics(service, database, choice->options);
    return printOutput("stats", service);
}

int runSweep(const QStringList& args)
{
    cli::Options options(args, cli::connectionOptionNames());
    const std::string database = databaseArgument(options);
    fb::Service service = attach(options);
    platform::DeferredTermination deferred;
    // The service is moved into the sweep, so the local variable must not be used after this line.
    fb::Sweep sweep(std::move(service), database, std::chrono::milliseconds(100));
    // Each round waits up to 100 ms, which is also about how long Ctrl-C can go unnoticed.
    while (!sweep.wait(std::chrono::milliseconds(100))) {
        if (const int signal = deferred.signal()) {
            sweep.abandon();
            return interrupted("sweep", signal, "; the server finishes the sweep on its own");
        }
    }
    // Reached only once the wait has reported the end. A failed sweep leaves here by exception and
    // so never returns 0.
    sweep.throwIfFailed();
    return 0;
}

cli::Registration logCommand({"log", "log [--server NAME] [--protocol Local|NamedPipe|SPX|TCP] [--user NAME]", &runLog});
cli::Registration statsCommand(
    {"stats",
     "stats DATABASE [--option all|data|dblog|header|index|system] [--server NAME] "
     "[--protocol Local|NamedPipe|SPX|TCP] [--user NAME]",
     &runStats});
cli::Registration sweepCommand(
    {"sweep", "sweep DATABASE [--server NAME] [--protocol Local|NamedPipe|SPX|TCP] [--user NAME]", &runSweep});

} // namespace
