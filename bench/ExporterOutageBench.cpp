// vigilo-cli exporter under wrk at 50 connections for 60 s, asking for a 2 s scrape timeout,
// while its Firebird server (an instance of the benchmark's own, with 50 databases that each
// have a user attachment) is stopped at 10 s and at 35 s and started again 10 s later each
// time. Prints what wrk saw (the slowest answer against the scrape timeout, errors) and the
// exporter's resident memory: its largest in the 10 s before the first outage, its largest in
// the rest of the run, and 10 s after the load. Run it as scripts/bench exporter_outage.
#include "fb/Attachment.h"
#include "support/BackgroundProgram.h"
#include "support/PrivateServer.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int DatabaseCount = 50;
constexpr int ScrapeTimeoutSeconds = 2;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

long rssKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// The largest resident memory of a process in each phase of the run.
class Memory {
public:
    explicit Memory(pid_t pid) : m_pid(pid)
    {
        m_thread = std::thread([this] {
            while (!m_stop) {
                const long now = rssKiB(m_pid);
                {
                    std::lock_guard lock(m_mutex);
                    m_largest = std::max(m_largest, now);
                }
                std::this_thread::sleep_for(200ms);
            }
        });
    }
    ~Memory()
    {
        m_stop = true;
        m_thread.join();
    }
    long phase()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_largest, 0);
    }

private:
    pid_t m_pid;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    long m_largest = 0;
};

} // namespace

int main()
{
    testsupport::PrivateServer server("bench-exporter-outage-" + std::to_string(::getpid()));
    std::vector<std::string> paths;
    for (int i = 0; i < DatabaseCount; ++i) {
        paths.push_back(server.dataDir + "/outage_" + std::to_string(i) + ".fdb");
        fb::Attachment::create(server.host + ":" + paths.back(), server.login).close();
    }
    std::vector<fb::Attachment> users;
    auto attachUsers = [&] {
        for (const std::string& p : paths)
            users.push_back(fb::Attachment::open(server.host + ":" + p, server.login));
    };
    attachUsers();

    testsupport::BackgroundProgram exporter(
        VIGILO_CLI_PATH, {"exporter", "--listen", "127.0.0.1:0", "--server", server.host},
        {{"ISC_USER", server.login.user}, {"ISC_PASSWORD", server.login.password}, {"QT_QPA_PLATFORM", "offscreen"}});
    std::smatch m;
    const std::string log = exporter.waitForOutput("/metrics\n", 30s);
    if (!std::regex_search(log, m, std::regex("listening on http://127\\.0\\.0\\.1:([0-9]+)/metrics")))
        fail("the exporter did not start: " + log);
    const std::string url = "http://127.0.0.1:" + m[1].str() + "/metrics";
    Memory memory(exporter.pid());

    // wrk's report, on a thread of its own while this one stops and starts the server.
    std::string report;
    std::thread load([&] {
        const std::string command = "wrk -t4 -c50 -d60s --timeout 30s --latency -H "
                                    "'X-Prometheus-Scrape-Timeout-Seconds: "
                                    + std::to_string(ScrapeTimeoutSeconds) + "' " + url + " 2>&1";
        FILE* out = ::popen(command.c_str(), "r");
        if (!out)
            fail("wrk does not start (Debian package wrk)");
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
            report.append(buffer, n);
        ::pclose(out);
    });
    const auto start = Clock::now();
    auto at = [&](std::chrono::seconds t) { std::this_thread::sleep_until(start + t); };
    at(10s);
    const long steady = memory.phase();
    for (const auto [down, up] : {std::pair{10s, 20s}, std::pair{35s, 45s}}) {
        at(down);
        for (fb::Attachment& u : users)
            u.abortConnection();
        users.clear();
        server.stop();
        at(up);
        server.start();
        attachUsers();
    }
    load.join();
    const long outages = memory.phase();
    std::this_thread::sleep_for(10s);
    const long idle = rssKiB(exporter.pid());
    const int code = exporter.stop(SIGTERM, 30s);

    std::printf("%s\n", report.c_str());
    std::smatch max;
    const bool found = std::regex_search(report, max, std::regex("Latency\\s+\\S+\\s+\\S+\\s+(\\S+)"));
    std::printf("exporter_outage: wrk at 50 connections for 60 s, two outages of 10 s, scrape timeout %d s\n",
                ScrapeTimeoutSeconds);
    std::printf("  slowest answer: %s, against a scrape timeout of %d s\n", found ? max[1].str().c_str() : "?",
                ScrapeTimeoutSeconds);
    std::printf("  memory: %ld KiB at most before the outages, %ld KiB at most after them (%.2f times), "
                "%ld KiB idle 10 s after the load\n",
                steady, outages, steady > 0 ? static_cast<double>(outages) / steady : 0.0, idle);
    std::printf("  the stop: exit status %d\n", code);
    return code == 0 ? 0 : 1;
}
