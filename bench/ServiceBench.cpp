// The statistics report of a large database ("All Options", about 110,000 lines) streamed
// (1) into the text window and (2) through vigilo-cli stats, each timed against Firebird's
// own fbsvcmgr action_db_stats writing to /dev/null in the same run; gstat reading the file
// directly is shown as the floor. For the window, the longest time the user interface did not
// get to its events during the run is measured as well.
//
//   bench_services [--runs N] [--tables N]
//
// Needs the server of scripts/bench (VIGILO_TEST_SERVER, VIGILO_TEST_USER,
// VIGILO_TEST_PASSWORD, VIGILO_TEST_DATA). Run it under a display (xvfb-run -a) for a window
// that paints; without one it uses the offscreen platform. The programs get the login
// through their environment, never on their command line.

#include "actions/ServiceStream.h"
#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/Service.h"
#include "fb/ServiceRequests.h"
#include "support/StatsDatabase.h"
#include "textview/IBVerboseFrm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <fcntl.h>
#include <time.h>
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

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v) {
        std::cerr << "bench_services: " << name << " is not set; run it with scripts/bench services\n";
        std::exit(2);
    }
    return v;
}

struct Server {
    std::string host;
    fb::Login login;
    std::string dataDir;
};

// Runs a program with its output counted in lines and thrown away; returns the seconds it took.
double timeProgram(const Server& server, std::vector<std::string> argv, size_t& lines)
{
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("no pipe");
    std::vector<char*> raw;
    for (std::string& a : argv)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(out[1], 1);
        dup2(devnull, 2);
        close(out[0]);
        setenv("ISC_USER", server.login.user.c_str(), 1);
        setenv("ISC_PASSWORD", server.login.password.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execvp(raw[0], raw.data());
        _exit(127);
    }
    close(out[1]);
    lines = 0;
    char buf[1 << 16];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        lines += static_cast<size_t>(std::count(buf, buf + n, '\n'));
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    const double took = seconds(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed");
    return took;
}

struct WindowRun {
    double seconds = 0;
    size_t lines = 0;
    double longestStallMs = 0;   // the longest time between two turns of the event loop
    double longestWorkMs = 0;    // the most processor time the window's thread spent between two turns
};

// Processor time of the calling thread: what it worked, without the time other processes had.
qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

WindowRun timeWindow(const Server& server, const std::string& path)
{
    TfrmVerbose window;
    window.setWindowState(Qt::WindowNoState);
    window.resize(1000, 700);
    window.show();
    QApplication::processEvents();

    // A timer that wants to run every millisecond: the gaps between its runs are the times
    // the user interface was held.
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    qint64 lastCpu = threadCpuNs();
    qint64 longestCpu = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        longest = std::max(longest, now - last);
        longestCpu = std::max(longestCpu, cpu - lastCpu);
        last = now;
        lastCpu = cpu;
    });
    tick.start(1);

    auto start = Clock::now();
    clock.start();
    fb::Service service = fb::Service::attach(server.host + ":service_mgr", server.login);
    fb::startDatabaseStatistics(service, path, 0);
    std::string failure;
    window.lines().Clear();
    auto* stream = new actions::ServiceStream(std::move(service), &window,
                                              QStringLiteral("Database Stats - Server ") + QString::fromStdString(server.host),
                                              nullptr, [&](const fb::Error& e) { failure = e.what(); });
    while (!stream->hasEnded())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!failure.empty())
        throw std::runtime_error(failure);
    window.SynEdit->FlushPendingLines();
    QApplication::processEvents();   // the last lines on the screen
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    WindowRun r;
    r.seconds = seconds(start);
    r.lines = static_cast<size_t>(window.lines().Count());
    r.longestStallMs = longest / 1e6;
    r.longestWorkMs = longestCpu / 1e6;
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 3;
    int tables = 1720;   // about 64 lines each: 110,000 lines
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--tables") == 0 && i + 1 < argc)
            tables = std::max(1, std::atoi(argv[++i]));
        else {
            std::cerr << "usage: bench_services [--runs N] [--tables N]\n";
            return 2;
        }
    }
    Server server{env("VIGILO_TEST_SERVER"), {env("VIGILO_TEST_USER"), env("VIGILO_TEST_PASSWORD")},
                  env("VIGILO_TEST_DATA")};
    const std::string path = server.dataDir + "/bench_services_large.fdb";
    try {
        std::cerr << "bench_services: generating " << tables << " tables with indexes and rows in " << path << "\n";
        auto made = Clock::now();
        try {
            fb::Attachment::open(server.host + ":" + path, server.login).drop();
        } catch (const fb::Error&) {
        }
        testsupport::createStatisticsDatabase(server.host, path, server.login, tables, 20);
        std::cerr << "bench_services: database ready after " << seconds(made) << " s\n";

        std::vector<double> tool, cli, window, stall, work, floor;
        for (int r = 1; r <= runs; ++r) {
            size_t toolLines = 0, cliLines = 0, gstatLines = 0;
            tool.push_back(timeProgram(server, {"fbsvcmgr", server.host + ":service_mgr", "action_db_stats", "dbname", path},
                                       toolLines));
            cli.push_back(timeProgram(server, {VIGILO_CLI_PATH, "stats", path, "--server", server.host, "--protocol", "TCP"},
                                      cliLines));
            WindowRun w = timeWindow(server, path);
            window.push_back(w.seconds);
            stall.push_back(w.longestStallMs);
            work.push_back(w.longestWorkMs);
            try {
                // Debian installs gstat as fbstat.
                floor.push_back(timeProgram(server, {"fbstat", path}, gstatLines));
            } catch (const std::exception&) {
                floor.push_back(-1);   // it could not read the file here
            }
            std::printf("run %d: fbsvcmgr %.2f s (%zu lines), vigilo-cli stats %.2f s (%zu lines), window %.2f s "
                        "(%zu lines, longest stall %.1f ms, its own work in it at most %.1f ms), gstat on the file %.2f s (%zu lines)\n",
                        r, tool.back(), toolLines, cli.back(), cliLines, w.seconds, w.lines, w.longestStallMs, w.longestWorkMs,
                        floor.back(), gstatLines);
            std::fflush(stdout);
        }
        const double t = median(tool);
        std::printf("median of %d runs against fbsvcmgr action_db_stats (%.2f s):\n", runs, t);
        std::printf("  vigilo-cli stats  ratio %.3f\n", median(cli) / t);
        std::printf("  window            ratio %.3f, longest stall %.1f ms (largest of all runs %.1f ms; the "
                    "window's own work between two turns of its event loop at most %.1f ms)\n",
                    median(window) / t, median(stall), *std::max_element(stall.begin(), stall.end()),
                    *std::max_element(work.begin(), work.end()));
        if (median(floor) > 0)
            std::printf("  gstat on the file ratio %.3f (the floor)\n", median(floor) / t);
    } catch (const std::exception& e) {
        std::cerr << "bench_services: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
