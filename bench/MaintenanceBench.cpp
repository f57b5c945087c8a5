// Backup and restore of the large schema's database (2,000 tables with their indexes, keys,
// views, procedures and triggers) by Vigilo, against gbak through the services
// (gbak -b -v -se and gbak -c -v -se: the same verbose service runs, output to a pipe that
// is read and thrown away) in the same run:
//   - the engine alone (maintenance::runBackup / runRestore, its lines taken and dropped);
//   - the window: the run streaming its verbose lines into the text window, with the
//     window's longest stall;
//   - vigilo-cli backup --verbose / restore --verbose;
// and gbak -b -se / gbak -c -se without the verbose lines, last in each run (gbak first and
// last, so that a warmer server late in a run shows).
//
//   bench_maintenance [--runs N]
//
// Needs the server of scripts/bench. Run it under a display (xvfb-run -a) for a window that
// paints; without one it uses the offscreen platform. The programs get the login through
// their environment, never on their command line.

#include "LargeSchema.h"

#include "actions/MaintenanceRun.h"
#include "fb/Error.h"
#include "maintenance/Backup.h"
#include "maintenance/Restore.h"
#include "textview/IBVerboseFrm.h"

#include <QApplication>
#include <QElapsedTimer>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::seconds;

// Runs a program, its output read and thrown away; returns the seconds it took.
double timeProgram(const bench::Server& server, std::vector<std::string> argv)
{
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("no pipe");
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
        dup2(out[1], 2);
        close(out[0]);
        setenv("ISC_USER", server.login.user.c_str(), 1);
        setenv("ISC_PASSWORD", server.login.password.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execvp(raw[0], raw.data());
        _exit(127);
    }
    close(out[1]);
    char buf[1 << 16];
    while (read(out[0], buf, sizeof buf) > 0) {
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    const double took = seconds(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed");
    return took;
}

struct Dropping : maintenance::Observer {
    size_t lines = 0;
    void serviceLines(const std::vector<std::string>& l) override { lines += l.size(); }
};

struct WindowRun {
    double seconds = 0;
    double longestStallMs = 0;
};

// A run streamed into the text window, as the database menu starts it.
WindowRun inWindow(const actions::MaintenanceRun::Run& run)
{
    auto* window = new TfrmVerbose;
    window->show();
    window->lines().Clear();
    const auto start = Clock::now();
    auto* r = new actions::MaintenanceRun(window, QStringLiteral("Benchmark"), QStringLiteral("Benchmark"), nullptr, run,
                                          [](const QString& m) { std::cerr << "failed: " << m.toStdString() << "\n"; });
    WindowRun result;
    QElapsedTimer turn;
    turn.start();
    while (!r->hasEnded()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        result.longestStallMs = std::max(result.longestStallMs, static_cast<double>(turn.nsecsElapsed()) / 1e6);
        turn.restart();
    }
    result.seconds = seconds(start);
    delete window;
    return result;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    int runs = 3;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    const bench::Server server = bench::serverFromEnvironment("bench_maintenance");
    const std::string database = bench::largeSchema(server);
    const maintenance::Server vigilo{fb::TProtocol::TCP, server.host, server.login};
    const std::string serviceManager = server.host + ":service_mgr";
    const std::string backup = server.dataDir + "/bench_maint.fbk";
    const std::string restored = server.dataDir + "/bench_maint_restored.fdb";
    const char* cli = VIGILO_CLI_PATH;
    auto cliArgs = [&](std::vector<std::string> a) {
        a.insert(a.begin(), cli);
        for (const char* x : {"--server", server.host.c_str(), "--protocol", "TCP", "--verbose"})
            a.push_back(x);
        return a;
    };
    auto removeRestored = [&] {
        try {
            maintenance::removeDatabase(vigilo, restored);
        } catch (const fb::Error&) {
        }
    };

    std::vector<double> gbakB, engineB, windowB, cliB, gbakC, engineC, windowC, cliC, quietB, quietC;
    double stallB = 0, stallC = 0;
    std::cout << "Backup and restore of " << database << " (" << runs << " runs; medians)\n";
    for (int run = 0; run < runs; ++run) {
        std::filesystem::remove(backup);
        gbakB.push_back(timeProgram(server, {"gbak", "-b", "-v", "-se", serviceManager, database, backup}));
        std::filesystem::remove(backup);
        {
            Dropping d;
            const auto start = Clock::now();
            maintenance::runBackup(vigilo, database, backup, {}, false, d);
            engineB.push_back(seconds(start));
        }
        std::filesystem::remove(backup);
        const WindowRun w = inWindow([&](maintenance::Observer& o) {
            return maintenance::runBackup(vigilo, database, backup, {}, false, o).summary;
        });
        windowB.push_back(w.seconds);
        stallB = std::max(stallB, w.longestStallMs);
        std::filesystem::remove(backup);
        cliB.push_back(timeProgram(server, cliArgs({"backup", database, backup})));
        std::filesystem::remove(backup);
        quietB.push_back(timeProgram(server, {"gbak", "-b", "-se", serviceManager, database, backup}));

        removeRestored();
        gbakC.push_back(timeProgram(server, {"gbak", "-c", "-v", "-se", serviceManager, backup, restored}));
        removeRestored();
        {
            Dropping d;
            const auto start = Clock::now();
            maintenance::runRestore(vigilo, backup, restored, {}, false, d);
            engineC.push_back(seconds(start));
        }
        removeRestored();
        const WindowRun wc = inWindow([&](maintenance::Observer& o) {
            return maintenance::runRestore(vigilo, backup, restored, {}, false, o).summary;
        });
        windowC.push_back(wc.seconds);
        stallC = std::max(stallC, wc.longestStallMs);
        removeRestored();
        cliC.push_back(timeProgram(server, cliArgs({"restore", backup, restored})));
        removeRestored();
        quietC.push_back(timeProgram(server, {"gbak", "-c", "-se", serviceManager, backup, restored}));
        removeRestored();
    }
    std::filesystem::remove(backup);

    auto row = [](const char* what, double t, double base) {
        std::printf("  %-34s %8.2f s   %5.2fx\n", what, t, t / base);
    };
    const double b = median(gbakB), c = median(gbakC);
    std::printf("Backup\n");
    row("gbak -b -v -se", b, b);
    row("Vigilo engine", median(engineB), b);
    row("Vigilo window (streamed)", median(windowB), b);
    row("vigilo-cli backup --verbose", median(cliB), b);
    row("gbak -b -se (no verbose lines)", median(quietB), b);
    std::printf("  the window's longest stall: %.0f ms\n", stallB);
    std::printf("Restore\n");
    row("gbak -c -v -se", c, c);
    row("Vigilo engine", median(engineC), c);
    row("Vigilo window (streamed)", median(windowC), c);
    row("vigilo-cli restore --verbose", median(cliC), c);
    row("gbak -c -se (no verbose lines)", median(quietC), c);
    std::printf("  the window's longest stall: %.0f ms\n", stallC);
    return 0;
}
