// One scrape of vigilo-cli exporter over 50 attached databases, on loopback and through a
// proxy that delays each direction by 10 ms (a 20 ms round trip), against Firebird's own
// isql-fb reading MON$DATABASE of each database in one run (one CONNECT after another, as an
// exporter built on isql would). Then the exporter's resident memory after its first 10
// scrapes and after 1,000.
#include "DelayProxy.h"

#include "fb/Attachment.h"
#include "fb/Error.h"
#include "support/Sockets.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// Sets the number of databases created and also the least number a scrape must report as up.
constexpr int DatabaseCount = 50;

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    // An empty value counts as unset. Exit code 2 marks a wrong setup, while fail() ends with 1.
    if (!v || !*v) {
        std::fprintf(stderr, "%s is not set; run this benchmark with scripts/bench metrics\n", name);
        std::exit(2);
    }
    return v;
}

// The exporter that runs now: ended before the benchmark ends on a failure.
QProcess* running = nullptr;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    if (running) {
        running->terminate();
        running->waitForFinished(10000);
        std::fprintf(stderr, "the exporter's log:\n%s\n", running->readAllStandardError().constData());
    }
    std::exit(1);
}

// The program to measure: VIGILO_BENCH_CLI (another build, for a comparison), else this build's.
QString cliPath()
{
    const char* other = std::getenv("VIGILO_BENCH_CLI");
    return other && *other ? QString::fromLocal8Bit(other) : QStringLiteral(VIGILO_CLI_PATH);
}

// vigilo-cli exporter on a free loopback port (login from ISC_USER / ISC_PASSWORD).
class Exporter {
public:
    explicit Exporter(const std::string& server)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        m_process.setReadChannel(QProcess::StandardError);
        running = &m_process;
        m_process.start(cliPath(), {"exporter", "--listen", "127.0.0.1:0", "--server",
                                          QString::fromStdString(server), "--protocol", "TCP"});
        QString log;
        const QRegularExpression listening("listening on http://127\\.0\\.0\\.1:([0-9]+)/metrics");
        while (m_process.waitForReadyRead(30000) || m_process.state() == QProcess::Running) {
            log += QString::fromUtf8(m_process.readAllStandardError());
            if (const auto m = listening.match(log); m.hasMatch()) {
                m_port = m.captured(1).toInt();
                return;
            }
            if (m_process.state() != QProcess::Running)
                break;
        }
        fail("the exporter did not start: " + log.toStdString());
    }
    ~Exporter()
    {
        running = nullptr;
        m_process.terminate();
        m_process.waitForFinished(10000);
    }
    // Seconds for one scrape; the scrape must find every database.
    double scrape() const
    {
        const testsupport::HttpAnswer a = testsupport::httpRequest(m_port, "GET", "/metrics", {}, std::chrono::seconds(60));
        size_t up = 0;
        for (size_t at = 0; (at = a.body.find("\nfirebird_database_up{", at)) != std::string::npos; ++at)
            up += a.body.compare(a.body.find('}', at) + 1, 3, " 1\n") == 0;
        if (a.status != 200 || a.body.find("\nfirebird_up 1\n") == std::string::npos || up < DatabaseCount)
            fail("a scrape did not read every database (HTTP status " + std::to_string(a.status) + "):\n" + a.body);
        return a.seconds;
    }
    // Resident memory in KiB.
    long rssKiB() const
    {
        std::ifstream status("/proc/" + std::to_string(m_process.processId()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stol(line.substr(6));
        fail("no VmRSS of the exporter");
    }

private:
    QProcess m_process;
    int m_port = 0;
};

// Takes a copy, so the caller's order stays. The list must not be empty; with an even count the
// upper middle value is taken: 10 times give the sixth smallest, 2 give the slower.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
    DelayProxy proxy(std::stoi(host.substr(slash + 1)), std::chrono::milliseconds(10), std::chrono::seconds(1800));
    const std::string proxied = "localhost/" + std::to_string(proxy.port());

    // The databases, kept attached so that the server lists them.
    std::vector<fb::Attachment> holders;
    std::vector<std::string> paths;
    for (int i = 0; i < DatabaseCount; ++i) {
        const std::string path = data + "/bench_metrics_" + std::to_string(i) + ".fdb";
        try {
            fb::Attachment::open(host + ":" + path, login).drop();
        } catch (const fb::Error&) {
        }
        holders.push_back(fb::Attachment::create(host + ":" + path, login));
        paths.push_back(path);
    }
    QTemporaryDir folder;
    if (!folder.isValid())
        fail("no temporary folder");

    std::printf("%-10s %-10s %14s %14s %16s %12s %8s\n", "databases", "network", "first scrape s", "scrape s",
                "min-max s", "isql-fb s", "ratio");
    for (const auto& [name, server, rounds] : {std::tuple{"direct", host, 10}, std::tuple{"+20ms RTT", proxied, 5}}) {
        Exporter exporter(server);
        const double first = exporter.scrape();
        std::vector<double> times;
        for (int i = 0; i < rounds; ++i)
            times.push_back(exporter.scrape());

        // isql-fb: one run that connects to each database in turn and reads its MON$DATABASE.
        const QString script = folder.path() + "/mon.sql";
        {
            std::ofstream sql(script.toStdString());
            sql << "set list on;\n";
            for (const std::string& p : paths)
                sql << "connect '" << server << ":" << p << "';\n"
                    << "select mon$oldest_transaction, mon$oldest_active, mon$oldest_snapshot, mon$next_transaction, "
                       "mon$page_size, mon$pages from mon$database;\n";
        }
        std::vector<double> isqlTimes;
        for (int i = 0; i < std::max(1, rounds / 2); ++i) {
            QElapsedTimer t;
            t.start();
            QProcess isql;
            isql.start("isql-fb", {"-q", "-i", script});
            if (!isql.waitForFinished(300000) || isql.exitCode() != 0)
                fail("isql-fb failed: " + isql.readAllStandardError().toStdString());
            isqlTimes.push_back(t.nsecsElapsed() / 1e9);
        }
        const double scrape = median(times), isql = median(isqlTimes);
        const auto [fastest, slowest] = std::minmax_element(times.begin(), times.end());
        const std::string spread = std::to_string(*fastest).substr(0, 5) + "-" + std::to_string(*slowest).substr(0, 5);
        std::printf("%-10d %-10s %14.3f %14.3f %16s %12.3f %8.3f\n", DatabaseCount, name, first, scrape,
                    spread.c_str(), isql, scrape / isql);
        std::fflush(stdout);
    }

    // Memory: the exporter's resident set after 10 scrapes and after 1,000. The exporter ends
    // before the databases are dropped: what it keeps attached would make the drops fail.
    {
        Exporter exporter(host);
        for (int i = 0; i < 10; ++i)
            exporter.scrape();
        const long after10 = exporter.rssKiB();
        for (int i = 10; i < 1000; ++i)
            exporter.scrape();
        const long after1000 = exporter.rssKiB();
        std::printf("exporter RSS after 10 scrapes %ld KiB, after 1000 scrapes %ld KiB (%+.1f%%)\n", after10,
                    after1000, 100.0 * (after1000 - after10) / after10);
        std::fflush(stdout);
    }
    for (fb::Attachment& a : holders)
        a.drop();
    return 0;
}
