// The statistics analysis of a large database (about 1,700 tables with four indexes each,
// about 120,000 report lines with the record versions): the whole analysis (the statistics
// through the service manager, parsed as they come, the stored selectivities and the
// findings) in process and through vigilo-cli analyze, each timed against Firebird's own
// fbsvcmgr action_db_stats with the same options writing to /dev/null in the same run; and
// the parsing alone of the report's lines held in memory.
//
//   bench_analysis [--runs N] [--tables N]
//
// Needs the server of scripts/bench (VIGILO_TEST_SERVER, VIGILO_TEST_USER,
// VIGILO_TEST_PASSWORD, VIGILO_TEST_DATA). The programs get the login through their
// environment, never on their command line.

#include "analysis/StatisticsParser.h"
#include "analysis/StatisticsRun.h"
#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/Service.h"
#include "support/StatsDatabase.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Seconds since `from`, with their fraction. The steady clock keeps a change of the system time
// during a run out of the result.
double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// An unset and an empty variable are treated alike: a message and exit status 2. main reads all
// four before it touches a database.
std::string env(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v) {
        std::cerr << "bench_analysis: " << name << " is not set; run it with scripts/bench analysis\n";
        std::exit(2);
    }
    return v;
}

// The host goes in front of both kinds of connection string: host:path for a database,
// host:service_mgr for the service manager.
struct Server {
    std::string host;
    fb::Login login;
    std::string dataDir;
};

// Runs a program with its output counted in lines and thrown away; returns the seconds it took.
double timeProgram(const Server& server, std::vector<std::string> argv, size_t& lines, int okExit = 0)
{
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("no pipe");
    // execvp wants writable pointers ended by a null. They point into the strings of argv, which
    // is taken by value and left unchanged, so they stay valid up to the exec.
    std::vector<char*> raw;
    for (std::string& a : argv)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(out[1], 1);
        dup2(devnull, 2);
        close(out[0]);
        // Set after the fork, so the login enters only the child's environment and the benchmark's
        // own stays as it was.
        setenv("ISC_USER", server.login.user.c_str(), 1);
        setenv("ISC_PASSWORD", server.login.password.c_str(), 1);
        execvp(raw[0], raw.data());
        // Reached only when the exec fails. _exit does not flush the output buffers copied from
        // the parent, so nothing is printed twice, and the status 127 makes the parent throw.
        _exit(127);
    }
    // The parent's copy of the write end has to go: while it is open, read never reports the end
    // of the output and the loop below would hang.
    close(out[1]);
    lines = 0;
    char buf[1 << 16];
    // The output is drained before the wait for the exit, because a child that writes more than
    // the pipe holds would block while the parent waits for it. Newlines are counted, so a last
    // line without one is not.
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        lines += static_cast<size_t>(std::count(buf, buf + n, '\n'));
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    // Taken after the child has ended, so the time includes starting and ending the program.
    const double took = seconds(start);
    // Besides 0, okExit also counts as success; with its default of 0 nothing else does. A child
    // ended by a signal has failed in either case.
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != okExit))
        throw std::runtime_error(argv[0] + " failed");
    return took;
}

double median(std::vector<double> v)
{
    // With an even count this takes the upper of the two middle values: for 1, 2, 3, 4 the index
    // is 4 / 2 = 2, which gives 3. The list must not be empty.
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The report's lines as the service sends them.
std::vector<std::string> reportLines(const Server& server, const std::string& path)
{
    fb::Service service = fb::Service::attach(server.host + ":service_mgr", server.login);
    fb::startDatabaseStatistics(service, path, analysis::AnalysisStatOptions);
    std::vector<std::string> lines;
    for (;;) {
        // The lines are stored before the end is tested, so those that arrive together with the
        // end mark are kept too.
        fb::Service::Output out = service.readOutput();
        for (std::string& line : out.lines)
            lines.push_back(std::move(line));
        if (out.endOfOutput)
            return lines;
    }
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 3;
    int tables = 1720;
    for (int i = 1; i < argc; ++i) {
        // An option without its value falls through to the usage message. Text that is not a
        // number becomes 0 in atoi and is raised to 1, so the lists given to median are never
        // empty.
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--tables") == 0 && i + 1 < argc)
            tables = std::max(1, std::atoi(argv[++i]));
        else {
            std::cerr << "usage: bench_analysis [--runs N] [--tables N]\n";
            return 2;
        }
    }
    const Server server{env("VIGILO_TEST_SERVER"), {env("VIGILO_TEST_USER"), env("VIGILO_TEST_PASSWORD")},
                        env("VIGILO_TEST_DATA")};
    const std::string path = server.dataDir + "/bench_analysis_large.fdb";
    try {
        std::cerr << "bench_analysis: generating " << tables << " tables with indexes and rows in " << path << "\n";
        const auto made = Clock::now();
        // Drops the database an earlier run left at this path. If there is none, the open throws,
        // and that is ignored.
        try {
            fb::Attachment::open(server.host + ":" + path, server.login).drop();
        } catch (const fb::Error&) {
        }
        testsupport::createStatisticsDatabase(server.host, path, server.login, tables, 20);
        std::cerr << "bench_analysis: database ready after " << seconds(made) << " s\n";

        // Parsing alone, of the lines held in memory.
        const std::vector<std::string> lines = reportLines(server, path);
        std::vector<double> parse;
        size_t findings = 0;
        // Parsing is repeated at least five times, even with a smaller --runs.
        for (int r = 0; r < std::max(5, runs); ++r) {
            const auto start = Clock::now();
            analysis::StatisticsParser parser;
            for (const std::string& line : lines)
                parser.addLine(line);
            const analysis::Report report = parser.finish();
            // The clock is read before findingsOf is called, so only addLine and finish are
            // measured.
            parse.push_back(seconds(start));
            findings = analysis::findingsOf(report, {}).size();
        }
        // Scales the median to a fixed number of lines, so the goal holds for any --tables: 0.06 s
        // for 120,000 lines gives 0.05 s per 100,000.
        const double perHundredThousand = median(parse) / double(lines.size()) * 100000;
        std::printf("parsing %zu lines: %.4f s, %.4f s per 100,000 lines (goal <= 0.05 s); %zu findings\n",
                    lines.size(), median(parse), perHundredThousand, findings);

        std::vector<double> tool, whole, cli;
        // Each pass measures all three ways one after the other, so a change in the server's load
        // tends to touch them alike.
        for (int r = 1; r <= runs; ++r) {
            size_t toolLines = 0, cliLines = 0;
            tool.push_back(timeProgram(server,
                                       {"fbsvcmgr", server.host + ":service_mgr", "action_db_stats", "dbname", path,
                                        "sts_data_pages", "sts_idx_pages", "sts_record_versions"},
                                       toolLines));
            const auto start = Clock::now();
            const analysis::Analysis a = analysis::runAnalysis(
                {fb::TProtocol::TCP, server.host, path, server.login}, {});
            whole.push_back(seconds(start));
            // Exit status 3 is accepted from vigilo-cli as well as 0; any other ends the benchmark
            // with an error.
            cli.push_back(timeProgram(server,
                                      {VIGILO_CLI_PATH, "analyze", path, "--server", server.host, "--protocol", "TCP",
                                       "--format", "json"},
                                      cliLines, 3));
            std::printf("run %d: fbsvcmgr %.2f s (%zu lines), analysis in process %.2f s (%lld lines, %zu tables, "
                        "%zu findings), vigilo-cli analyze --format json %.2f s\n",
                        r, tool.back(), toolLines, whole.back(), static_cast<long long>(a.report.lines),
                        a.report.tables.size(), a.findings.size(), cli.back());
            std::fflush(stdout);
        }
        // The medians are divided by this one, so a ratio below 1 is faster than fbsvcmgr: 0.7 s
        // against 2 s gives 0.350.
        const double t = median(tool);
        std::printf("median of %d runs against fbsvcmgr action_db_stats with the same options (%.2f s):\n", runs, t);
        std::printf("  analysis in process (run, parse, stored selectivities, findings)  ratio %.3f (goal <= 0.35)\n",
                    median(whole) / t);
        std::printf("  vigilo-cli analyze --format json                                   ratio %.3f\n", median(cli) / t);
    } catch (const std::exception& e) {
        std::cerr << "bench_analysis: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
