// vigilo-cli health over 50 attached databases (every database the server lists), on
// loopback and through a proxy that delays each direction by 10 ms (a 20 ms round trip),
// against Firebird's own tools reading each database's header page once, in a loop over the
// same databases: the statistics tool (fbstat -h, elsewhere called gstat -h) and the
// service manager's header statistics (fbsvcmgr action_db_stats sts_hdr_pages). Also the
// engine's time inside one process, without the program's start.
#include "DelayProxy.h"

#include "fb/Attachment.h"
#include "fb/Error.h"
#include "health/TransactionHealth.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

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

    std::printf("%-10s %-10s %15s %11s %14s %8s %14s %8s\n", "databases", "network", "vigilo-cli ms", "engine ms",
                "fbstat -h ms", "ratio", "fbsvcmgr ms", "ratio");
    for (const auto& [name, server, rounds] : {std::tuple{"direct", host, 10}, std::tuple{"+20ms RTT", proxied, 5}}) {
        const QStringList where = {"--server", QString::fromStdString(server), "--protocol", "TCP"};
        // Every database the server lists, each healthy: one information request, no snapshot.
        const QJsonObject checked =
            QJsonDocument::fromJson(run(VIGILO_CLI_PATH, QStringList{"health", "--format", "json"} + where)).object();
        if (checked["databases"].toArray().size() != DatabaseCount || checked["verdict"].toString() != "healthy")
            fail("vigilo-cli health did not find the databases healthy");
        const double cli = timed(rounds, [&] { run(VIGILO_CLI_PATH, QStringList{"health"} + where); });

        const health::ServerLogin serverLogin{fb::TProtocol::TCP, server, login};
        const double engine = timed(rounds, [&] {
            for (const health::DatabaseHealth& d : health::checkDatabases(serverLogin, paths, {}))
                if (d.error || d.snapshot)
                    fail("the engine read " + d.database + " with an error or a snapshot");
        });

        // fbstat reads a database file it can open itself directly, whatever host it is given: on
        // this machine it never pays the network. fbsvcmgr asks the server's service manager for
        // the same header report, over the network.
        const double fbstat = timed(std::max(1, rounds / 5), [&] {
            for (const std::string& p : paths)
                run(QStringLiteral("fbstat"), {"-h", QString::fromStdString(server + ":" + p)});
        });
        const QString service = QString::fromStdString(server + ":service_mgr");
        const double fbsvcmgr = timed(std::max(1, rounds / 5), [&] {
            for (const std::string& p : paths)
                run(QStringLiteral("fbsvcmgr"),
                    {service, "action_db_stats", "dbname", QString::fromStdString(p), "sts_hdr_pages"});
        });
        std::printf("%-10d %-10s %15.1f %11.1f %14.1f %8.3f %14.1f %8.3f\n", DatabaseCount, name, cli, engine, fbstat,
                    cli / fbstat, fbsvcmgr, cli / fbsvcmgr);
        std::fflush(stdout);
    }
    for (fb::Attachment& a : holders)
        a.drop();
    return 0;
}
