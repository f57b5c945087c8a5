// Tracing under a loopback load as fast as this machine makes it: several client threads run
// one short prepared statement in a loop while vigilo-cli trace and Firebird's own fbtracemgr,
// started with the same configuration, trace every statement of the database at the same time;
// vigilo-cli twice, printing each event (text) and keeping them for one document at the end (json).
// Compared: the events each captured (per second of load and against the statements run), and
// the CPU time of each process (getrusage of the child when it has ended). The goals: no fewer
// events than fbtracemgr, at most half its CPU time.
#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "trace/TraceConfig.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const std::string Sql = "select cast(? as integer) + 1 from rdb$database";

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v) {
        std::fprintf(stderr, "%s is not set; run this benchmark with scripts/bench trace\n", name);
        std::exit(2);
    }
    return v;
}

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t lines(const std::string& text, const std::string& line)
{
    size_t n = 0;
    const std::string needle = "\n" + line + "\n";
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// A child process with its standard output and error in a file; the login comes from the
// environment (ISC_USER, ISC_PASSWORD), which the benchmark inherits from scripts/bench.
class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& args, const std::string& output)
        : m_output(output)
    {
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, program.c_str(), &files, nullptr, argv.data(), environ) != 0)
            fail("cannot start " + program);
        posix_spawn_file_actions_destroy(&files);
    }
    ~Child()
    {
        if (m_pid > 0 && !m_ended)
            stop(SIGKILL);
    }
    std::string output() const { return fileText(m_output); }
    void waitFor(const std::string& text, std::chrono::seconds limit) const
    {
        const auto end = Clock::now() + limit;
        while (output().find(text) == std::string::npos) {
            if (Clock::now() > end)
                fail("no \"" + text + "\" in time: " + output());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Sends the signal and waits for the end; the child's CPU time in seconds.
    double stop(int signal)
    {
        ::kill(m_pid, signal);
        int status = 0;
        rusage usage{};
        ::wait4(m_pid, &status, 0, &usage);
        m_ended = true;
        m_status = status;
        return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec
               + usage.ru_stime.tv_usec / 1e6;
    }
    int status() const { return m_status; }

private:
    pid_t m_pid = -1;
    std::string m_output;
    bool m_ended = false;
    int m_status = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const std::string host = env("VIGILO_TEST_SERVER");
    const fb::Login login{env("VIGILO_TEST_USER"), env("VIGILO_TEST_PASSWORD")};
    const std::string data = env("VIGILO_TEST_DATA");
    env("ISC_PASSWORD");
    const std::string path = data + "/bench_trace.fdb";
    const std::string database = host + ":" + path;
    try {
        fb::Attachment::open(database, login).drop();
    } catch (const fb::Error&) {
    }
    fb::Attachment::create(database, login).close();

    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("vigilo-bench-trace-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    trace::TraceOptions options;
    options.database = path;
    options.slowerThanMs = 0;
    const std::string config = (folder / "trace.conf").string();
    std::ofstream(config) << trace::traceConfiguration(options);

    Child reference("fbtracemgr", {"-se", host + ":service_mgr", "-start", "-name", "bench reference", "-config", config},
                    (folder / "fbtracemgr.out").string());
    Child ours(VIGILO_CLI_PATH, {"trace", path, "--server", host, "--slower-than", "0"}, (folder / "vigilo.out").string());
    Child json(VIGILO_CLI_PATH, {"trace", path, "--server", host, "--slower-than", "0", "--format", "json"},
               (folder / "vigilo.json").string());
    reference.waitFor("Trace session ID ", std::chrono::seconds(30));
    ours.waitFor(" started;", std::chrono::seconds(30));
    // The JSON run says nothing until its end: its session is in the server's list once it runs.
    const auto listed = Clock::now() + std::chrono::seconds(30);
    for (;;) {
        if (Clock::now() > listed)
            fail("vigilo-cli trace --format json did not start its session");
        std::system(("fbtracemgr -se " + host + ":service_mgr -list > " + (folder / "list").string() + " 2>&1").c_str());
        const std::string list = fileText((folder / "list").string());
        size_t sessions = 0;
        for (size_t at = list.find("name:  Vigilo: bench_trace.fdb"); at != std::string::npos;
             at = list.find("name:  Vigilo: bench_trace.fdb", at + 1))
            ++sessions;
        if (sessions >= 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    // The load: one attachment per thread, one prepared statement run again and again, for a
    // bounded time and number.
    // scripts/bench trace [THREADS]: half the machine's cores by default, 2 to 8.
    const unsigned threads = argc > 1 ? static_cast<unsigned>(std::clamp(std::atoi(argv[1]), 1, 64))
                                      : std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u);
    constexpr auto LoadTime = std::chrono::seconds(10);
    constexpr int MaxPerThread = 2'000'000;
    std::atomic<long> statements{0};
    std::vector<std::thread> clients;
    const auto began = Clock::now();
    for (unsigned t = 0; t < threads; ++t) {
        clients.emplace_back([&] {
            fb::Attachment att = fb::Attachment::open(database, login);
            fb::Transaction tr(att);
            fb::Statement q(tr, Sql);
            long n = 0;
            for (; n < MaxPerThread && Clock::now() - began < LoadTime; ++n) {
                q.bind(0, static_cast<int64_t>(n));
                q.execute();
                while (q.fetch()) {
                }
            }
            // Other statements after them, so that fbtracemgr's buffered output holds them all.
            fb::Statement pad(tr, "select 0 from rdb$database where 1 = 0");
            for (int i = 0; i < 200; ++i) {
                pad.execute();
                while (pad.fetch()) {
                }
            }
            tr.commit();
            att.close();
            statements += n;
        });
    }
    for (std::thread& c : clients)
        c.join();
    const double loadSeconds = std::chrono::duration<double>(Clock::now() - began).count();
    const long run = statements;

    // Both have read what the server wrote (bounded), then both stop: vigilo-cli by Ctrl-C,
    // fbtracemgr by SIGTERM, as each is meant to be stopped.
    const auto settle = Clock::now() + std::chrono::seconds(120);
    size_t oursSeen = 0, theirsSeen = 0;
    while (Clock::now() < settle) {
        oursSeen = lines(ours.output(), "  " + Sql);
        theirsSeen = lines(reference.output(), Sql);
        if (oursSeen >= size_t(run) && theirsSeen >= size_t(run))
            break;
        if (std::getenv("VIGILO_BENCH_VERBOSE"))
            std::fprintf(stderr, "settling: %zu %zu of %ld\n", oursSeen, theirsSeen, run);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const double settleSeconds = std::chrono::duration<double>(Clock::now() - began).count() - loadSeconds;
    const double ourCpu = ours.stop(SIGINT);
    const double jsonCpu = json.stop(SIGINT);
    const double theirCpu = reference.stop(SIGTERM);
    const size_t ourEvents = lines(ours.output(), "  " + Sql);
    const size_t theirEvents = lines(reference.output(), Sql);
    size_t jsonEvents = 0;
    {
        // The document between the notes of standard error, which shares the file.
        const std::string out = json.output();
        const size_t from = out.find("{\n"), to = out.rfind("\n}\n");
        const QJsonObject doc =
            from == std::string::npos || to == std::string::npos
                ? QJsonObject()
                : QJsonDocument::fromJson(QByteArray::fromStdString(out.substr(from, to + 3 - from))).object();
        for (const QJsonValue& g : doc["statements"].toArray())
            if (g["sqlText"].toString().toStdString() == Sql)
                jsonEvents = static_cast<size_t>(g["count"].toInteger());
    }
    if (!WIFEXITED(json.status()) || WEXITSTATUS(json.status()) != 130)
        fail("vigilo-cli trace --format json did not end in order (status " + std::to_string(json.status()) + ")");
    if (!WIFEXITED(ours.status()) || WEXITSTATUS(ours.status()) != 130)
    {
        const std::string out = ours.output();
        fail("vigilo-cli trace did not end in order (status " + std::to_string(ours.status()) + "): "
             + out.substr(out.size() > 3000 ? out.size() - 3000 : 0));
    }

    std::printf("Load: %u client threads on loopback, %ld statements in %.1f s (%.0f statements/s)\n", threads, run,
                loadSeconds, run / loadSeconds);
    std::printf("Captured events of that statement, until both had read what they got (%.1f s after the load):\n",
                settleSeconds);
    std::printf("  vigilo-cli trace  %9zu  (%.0f events/s of load, %.4f of the statements run)\n", ourEvents,
                ourEvents / loadSeconds, double(ourEvents) / double(run));
    std::printf("  vigilo-cli json   %9zu  (%.0f events/s of load, %.4f of the statements run)\n", jsonEvents,
                jsonEvents / loadSeconds, double(jsonEvents) / double(run));
    std::printf("  fbtracemgr        %9zu  (%.0f events/s of load, %.4f of the statements run)\n", theirEvents,
                theirEvents / loadSeconds, double(theirEvents) / double(run));
    std::printf("  ratio vigilo-cli / fbtracemgr: text %.3f, json %.3f   (goal: at least 1)\n",
                theirEvents ? double(ourEvents) / double(theirEvents) : 0.0,
                theirEvents ? double(jsonEvents) / double(theirEvents) : 0.0);
    std::printf("CPU time of the process, user and system:\n");
    std::printf("  vigilo-cli trace  %.2f s\n  vigilo-cli json   %.2f s\n  fbtracemgr        %.2f s\n", ourCpu, jsonCpu,
                theirCpu);
    std::printf("  ratio vigilo-cli / fbtracemgr: text %.2f, json %.2f   (goal: at most 0.5)\n",
                theirCpu > 0 ? ourCpu / theirCpu : 0.0, theirCpu > 0 ? jsonCpu / theirCpu : 0.0);

    if (!std::getenv("VIGILO_BENCH_VERBOSE"))
        std::filesystem::remove_all(folder);
    try {
        fb::Attachment::open(database, login).drop();
    } catch (const fb::Error&) {
    }
    return 0;
}
