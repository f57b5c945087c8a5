// vigilo-cli health over 50 attached databases (every database the server lists), on
// loopback and through a proxy that delays each direction by 10 ms (a 20 ms round trip),
// against Firebird's own tools reading each database's header page once, in a loop over the
// same databases: the statistics tool (fbstat -h, elsewhere called gstat -h) and the
// service manager's header statistics (fbsvcmgr action_db_stats sts_hdr_pages). Also the
// engine's time inside one process, without the program's start, and the CPU time each took.
// Then where the time goes: the program's start, the list of attached databases, one
// database on its own and the round trips it takes (counted by the proxy), and the 50 read
// one after another against all at once.
#include "DelayProxy.h"

#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/ServerProperties.h"
#include "fb/Service.h"
#include "health/TransactionHealth.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int DatabaseCount = 50;

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v) {
        std::fprintf(stderr, "%s is not set; run this benchmark with scripts/bench health\n", name);
        std::exit(2);
    }
    return v;
}

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// Runs a program (login from ISC_USER / ISC_PASSWORD); its standard output, or the end of the benchmark.
QByteArray run(const QString& program, const QStringList& args, int expectedExit = 0)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != expectedExit)
        fail(program.toStdString() + " failed: " + p.readAllStandardError().toStdString());
    return p.readAllStandardOutput();
}

// Milliseconds per round of `work`.
template <typename Work>
double timed(int rounds, Work work)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i)
        work();
    return t.nsecsElapsed() / 1e6 / rounds;
}

// CPU time (user and system) in milliseconds of this process, or of its children that ended.
double cpuMs(int who)
{
    rusage u{};
    getrusage(who, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Milliseconds per round of `work`, and the CPU milliseconds per round of `who`.
template <typename Work>
std::pair<double, double> timedWithCpu(int rounds, int who, Work work)
{
    const double cpu = cpuMs(who);
    const double ms = timed(rounds, work);
    return {ms, (cpuMs(who) - cpu) / rounds};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string host = env("VIGILO_TEST_SERVER");   // localhost/PORT
    const std::string data = env("VIGILO_TEST_DATA");
    const fb::Login login{env("VIGILO_TEST_USER"), env("VIGILO_TEST_PASSWORD")};
    const size_t slash = host.find('/');
    if (host.rfind("localhost/", 0) != 0 || slash == std::string::npos)
        fail("VIGILO_TEST_SERVER must be localhost/PORT");
    DelayProxy proxy(std::stoi(host.substr(slash + 1)), std::chrono::milliseconds(10), std::chrono::seconds(900));
    const std::string proxied = "localhost/" + std::to_string(proxy.port());

    // The databases, kept attached so that the server lists them.
    std::vector<fb::Attachment> holders;
    std::vector<std::string> paths;
    for (int i = 0; i < DatabaseCount; ++i) {
        const std::string path = data + "/bench_health_" + std::to_string(i) + ".fdb";
        try {
            fb::Attachment::open(host + ":" + path, login).drop();
        } catch (const fb::Error&) {
        }
        holders.push_back(fb::Attachment::create(host + ":" + path, login));
        paths.push_back(path);
    }

    struct Network {
        const char* name;
        std::string server;
        int rounds;
        bool proxied;
    };
    const Network networks[] = {{"direct", host, 10, false}, {"+20ms RTT", proxied, 5, true}};
    std::printf("%-10s %-10s %9s %8s %9s %8s %10s %7s %11s %7s\n", "databases", "network", "cli ms", "cli CPU",
                "engine ms", "eng. CPU", "fbstat -h", "ratio", "fbsvcmgr", "ratio");
    for (const Network& n : networks) {
        const QStringList where = {"--server", QString::fromStdString(n.server), "--protocol", "TCP"};
        // Every database the server lists, each healthy: one information request, no snapshot.
        const QJsonObject checked =
            QJsonDocument::fromJson(run(VIGILO_CLI_PATH, QStringList{"health", "--format", "json"} + where)).object();
        if (checked["databases"].toArray().size() != DatabaseCount || checked["verdict"].toString() != "healthy")
            fail("vigilo-cli health did not find the databases healthy");
        const auto [cli, cliCpu] =
            timedWithCpu(n.rounds, RUSAGE_CHILDREN, [&] { run(VIGILO_CLI_PATH, QStringList{"health"} + where); });

        // In this process the CPU time of the proxy's thread counts too; direct it is idle.
        const health::ServerLogin serverLogin{fb::TProtocol::TCP, n.server, login};
        const auto [engine, engineCpu] = timedWithCpu(n.rounds, RUSAGE_SELF, [&] {
            for (const health::DatabaseHealth& d : health::checkDatabases(serverLogin, paths, {}))
                if (d.error || d.snapshot)
                    fail("the engine read " + d.database + " with an error or a snapshot");
        });

        // fbstat reads a database file it can open itself directly, whatever host it is given: on
        // this machine it never pays the network. fbsvcmgr asks the server's service manager for
        // the same header report, over the network.
        const double fbstat = timed(std::max(1, n.rounds / 5), [&] {
            for (const std::string& p : paths)
                run(QStringLiteral("fbstat"), {"-h", QString::fromStdString(n.server + ":" + p)});
        });
        const QString service = QString::fromStdString(n.server + ":service_mgr");
        const double fbsvcmgr = timed(std::max(1, n.rounds / 5), [&] {
            for (const std::string& p : paths)
                run(QStringLiteral("fbsvcmgr"),
                    {service, "action_db_stats", "dbname", QString::fromStdString(p), "sts_hdr_pages"});
        });
        std::printf("%-10d %-10s %9.1f %8.1f %9.1f %8.1f %10.1f %7.3f %11.1f %7.3f\n", DatabaseCount, n.name, cli,
                    cliCpu, engine, engineCpu, fbstat, cli / fbstat, fbsvcmgr, cli / fbsvcmgr);
        std::fflush(stdout);
    }

    // Where the time goes. Round trips are counted by the proxy only.
    std::printf("\n%-10s %-44s %9s %12s\n", "network", "part", "ms", "round trips");
    const double start = timed(10, [&] { run(VIGILO_CLI_PATH, {"--version"}); });
    std::printf("%-10s %-44s %9.1f %12s\n", "-", "vigilo-cli --version (the program's start)", start, "-");
    for (const Network& n : networks) {
        auto line = [&](const char* part, double ms, long trips) {
            const std::string counted = n.proxied ? std::to_string(trips) : "-";
            std::printf("%-10s %-44s %9.1f %12s\n", n.name, part, ms, counted.c_str());
            std::fflush(stdout);
        };
        const health::ServerLogin serverLogin{fb::TProtocol::TCP, n.server, login};
        proxy.resetRoundTrips();
        const double list = timed(n.rounds, [&] {
            fb::Service s = fb::Service::attach(fb::TProtocol::TCP, n.server, login);
            if (fb::fetchServerProperties(s).databasePaths.size() < paths.size())
                fail("the server lists fewer databases than are attached");
            s.detach();
        });
        line("the list of attached databases", list, proxy.roundTrips() / n.rounds);
        proxy.resetRoundTrips();
        const double one = timed(n.rounds, [&] { health::checkDatabase(serverLogin, paths.front(), {}); });
        line("one database: attach, information, detach", one, proxy.roundTrips() / n.rounds);
        proxy.resetRoundTrips();
        const double attach = timed(n.rounds, [&] {
            fb::Attachment a = fb::Attachment::open(fb::DatabaseConnectionString(fb::TProtocol::TCP, n.server,
                                                                                  paths.front()),
                                                    login);
            a.close();
        });
        line("one database: attach and detach alone", attach, proxy.roundTrips() / n.rounds);
        proxy.resetRoundTrips();
        const double serial = timed(1, [&] { health::checkDatabases(serverLogin, paths, {}, {}, 1); });
        line("50 databases one after another", serial, proxy.roundTrips());
        proxy.resetRoundTrips();
        const double parallel = timed(n.rounds, [&] { health::checkDatabases(serverLogin, paths, {}); });
        line("50 databases at once", parallel, proxy.roundTrips() / n.rounds);
    }
    for (fb::Attachment& a : holders)
        a.drop();
    return 0;
}
