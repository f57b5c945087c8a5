// One refresh of the monitor tree with 1, 10, 50 and 200 attached databases, in the main
// window and through `vigilo-cli tree`, on loopback and through a proxy that delays each
// direction by 10 ms (a 20 ms round trip, as over a good VPN), against Firebird's own service
// tool asking the server for the same facts: the server's version, configuration and attached
// databases, and each database's header page. Also the longest time the window did not repaint
// during a refresh, the most threads and the most memory either took beyond what it had
// before, and at the end each count's time against one database's.
#include "DelayProxy.h"
#include "PaintClock.h"

#include "app/VigiloForm.h"
#include "fb/Attachment.h"
#include "fb/Error.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <QTreeWidget>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

extern char** environ;

namespace {

// An empty value counts as unset. Exiting here means callers can use the result without checking
// it.
std::string env(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v) {
        std::fprintf(stderr, "%s is not set; run this benchmark with scripts/bench refresh\n", name);
        std::exit(2);
    }
    return v;
}

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// Each call starts a process of its own and waits for it, so the program's start and login are
// part of the time measured. The output is not read.
bool fbsvcmgr(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("fbsvcmgr"), args);   // login from ISC_USER / ISC_PASSWORD
    p.waitForFinished(120000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The lines "Threads:" and "VmRSS:" (KiB) of /proc/PID/status; -1 when the process is gone.
struct Status {
    long threads = -1;
    long rssKiB = -1;
};
Status statusOf(const std::string& pid)
{
    Status s;
    std::ifstream in("/proc/" + pid + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Threads:", 0) == 0)
            s.threads = std::stol(line.substr(8));
        else if (line.rfind("VmRSS:", 0) == 0)
            s.rssKiB = std::stol(line.substr(6));
    }
    return s;
}

// Notes the most threads and resident memory of this process while it lives, every half
// millisecond, from a thread of its own.
class Sampler {
public:
    Sampler() : m_before(statusOf("self"))
    {
        m_thread = std::thread([this] {
            while (!m_stop) {
                const Status s = statusOf("self");
                m_threads = std::max(m_threads.load(), s.threads);
                m_rss = std::max(m_rss.load(), s.rssKiB);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
    }
    ~Sampler() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Beyond what the process had when the sampler started (the sampler's own thread left out).
    long moreThreads() const { return m_threads - 1 - m_before.threads; }
    long moreRssKiB() const { return m_rss - m_before.rssKiB; }

private:
    const Status m_before;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_threads{0};
    std::atomic<long> m_rss{0};
    std::thread m_thread;
};

struct Figures {
    double ms = 0;
    long threads = 0;    // the most threads, beyond those before (the window) or in all (the CLI)
    long memoryKiB = 0;  // the most resident memory, beyond that before (the window) or in all (the CLI)
    qint64 longestNoPaintMs = 0;
};

Figures measureWindow(const std::string& host, const fb::Login& login, size_t databases, int rounds, PaintClock& clock)
{
    Figures f;
    TVigiloFrm window;
    window.protocolCombo()->setCurrentIndex(3);
    window.serverNameEdit()->setEditText(QString::fromStdString(host));
    window.userNameEdit()->setText(QString::fromStdString(login.user));
    window.passWordEdit()->setText(QString::fromStdString(login.password));
    Sampler sampler;
    window.ConnectBtnClick();   // attaches and runs the first refresh
    window.StopBtnClick();      // no ticks between the measured refreshes
    QElapsedTimer t;
    for (int i = 0; i < rounds; ++i) {
        QApplication::processEvents();
        clock.startMeasuring();
        t.start();
        window.RefreshMonitorTree();
        f.ms += t.nsecsElapsed() / 1e6;
        f.longestNoPaintMs = std::max(f.longestNoPaintMs, clock.stopMeasuring());
        if (window.attachedDatabasesNode()->childCount() != static_cast<int>(databases) + 1)
            fail("expected " + std::to_string(databases) + " databases in the tree");
        for (int d = 1; d <= static_cast<int>(databases); ++d)
            if (window.attachedDatabasesNode()->child(d)->childCount() == 0)
                fail("the window could not read " + window.attachedDatabasesNode()->child(d)->text(0).toStdString() +
                     ": " + window.attachedDatabasesNode()->child(d)->toolTip(0).toStdString());
    }
    window.DisconnectBtnClick();
    sampler.stop();
    f.ms /= rounds;
    f.threads = sampler.moreThreads();
    f.memoryKiB = sampler.moreRssKiB();
    return f;
}

// vigilo-cli tree as a process of its own, its output thrown away; the login comes from the
// environment (ISC_USER, ISC_PASSWORD). Its time from the start to the end, the most threads
// seen while it ran and its largest resident memory.
Figures runCli(const std::string& host)
{
    std::vector<std::string> all = {VIGILO_CLI_PATH, "tree", "--server", host, "--protocol", "TCP", "--format", "json"};
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    Figures f;
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, VIGILO_CLI_PATH, &files, nullptr, argv.data(), environ) != 0)
        fail("cannot start vigilo-cli");
    posix_spawn_file_actions_destroy(&files);
    const std::string id = std::to_string(pid);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, WNOHANG, &usage) == 0) {
        f.threads = std::max(f.threads, statusOf(id).threads);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    f.ms = t.nsecsElapsed() / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("vigilo-cli tree failed");
    f.memoryKiB = usage.ru_maxrss;
    return f;
}

Figures measureCli(const std::string& host, size_t databases, int rounds)
{
    // Once with its output read: every database listed is read in full.
    QProcess p;
    p.start(QStringLiteral(VIGILO_CLI_PATH),
            {"tree", "--server", QString::fromStdString(host), "--protocol", "TCP", "--format", "json"});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        fail("vigilo-cli tree failed: " + p.readAllStandardError().toStdString());
    const QJsonArray listed = QJsonDocument::fromJson(p.readAllStandardOutput()).object()["databases"].toArray();
    if (static_cast<size_t>(listed.size()) != databases)
        fail("vigilo-cli tree listed " + std::to_string(listed.size()) + " databases");
    for (const QJsonValue& d : listed)
        if (!d["error"].isNull())
            fail("vigilo-cli tree could not read " + d["path"].toString().toStdString() + ": " +
                 d["error"].toString().toStdString());
    Figures f;
    for (int i = 0; i < rounds; ++i) {
        const Figures one = runCli(host);
        f.ms += one.ms / rounds;
        f.threads = std::max(f.threads, one.threads);
        f.memoryKiB = std::max(f.memoryKiB, one.memoryKiB);
    }
    return f;
}

double measureFbsvcmgr(const std::string& host, const std::vector<std::string>& paths, int rounds)
{
    const QString svc = QString::fromStdString(host + ":service_mgr");
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i) {
        bool ok = fbsvcmgr({svc, "-info_server_version", "-info_implementation", "-info_version", "-info_get_env",
                            "-info_get_env_lock", "-info_get_env_msg", "-info_user_dbpath", "-info_svr_db_info"});
        for (const std::string& p : paths)
            ok = ok && fbsvcmgr({svc, "action_db_stats", "dbname", QString::fromStdString(p), "sts_hdr_pages"});
        if (!ok)
            fail("fbsvcmgr failed");
    }
    return t.nsecsElapsed() / 1e6 / rounds;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string host = env("VIGILO_TEST_SERVER");   // localhost/PORT
    const std::string data = env("VIGILO_TEST_DATA");
    const fb::Login login{env("VIGILO_TEST_USER"), env("VIGILO_TEST_PASSWORD")};
    const size_t slash = host.find('/');
    if (host.rfind("localhost/", 0) != 0 || slash == std::string::npos)
        fail("VIGILO_TEST_SERVER must be localhost/PORT");
    DelayProxy proxy(std::stoi(host.substr(slash + 1)), std::chrono::milliseconds(10), std::chrono::seconds(1800));
    const std::string proxied = "localhost/" + std::to_string(proxy.port());

    PaintClock clock;
    clock.show();

    std::printf("%-9s %-9s %9s %10s %7s %9s %9s %7s %9s %11s %9s %9s\n", "databases", "network", "window ms",
                "no paint", "+thr.", "+MiB", "cli ms", "thr.", "MiB", "fbsvcmgr ms", "window/fb", "cli/fb");
    std::vector<fb::Attachment> holders;
    std::vector<std::string> paths;
    // Each count's times, by network: window and CLI.
    std::map<std::string, std::vector<std::tuple<size_t, double, double>>> times;
    for (const size_t count : {size_t{1}, size_t{10}, size_t{50}, size_t{200}}) {
        while (paths.size() < count) {
            std::string path = data + "/bench_refresh_" + std::to_string(paths.size()) + ".fdb";
            try {
                fb::Attachment::open(host + ":" + path, login).drop();
            } catch (const fb::Error&) {
            }
            holders.push_back(fb::Attachment::create(host + ":" + path, login));
            paths.push_back(path);
        }
        for (const auto& [name, server, rounds] :
             {std::tuple{"direct", host, 5}, std::tuple{"+20ms RTT", proxied, 3}}) {
            const Figures w = measureWindow(server, login, count, rounds, clock);
            const Figures c = measureCli(server, count, rounds);
            // fbsvcmgr starts once per database: one round of the long lists is plenty.
            const double fb = measureFbsvcmgr(server, paths, count >= 50 ? 1 : rounds);
            std::printf("%-9zu %-9s %9.1f %10lld %7ld %9.1f %9.1f %7ld %9.1f %11.1f %9.3f %9.3f\n", count, name, w.ms,
                        static_cast<long long>(w.longestNoPaintMs), w.threads, w.memoryKiB / 1024.0, c.ms, c.threads,
                        c.memoryKiB / 1024.0, fb, w.ms / fb, c.ms / fb);
            std::fflush(stdout);
            times[name].emplace_back(count, w.ms, c.ms);
        }
    }
    std::printf("\nagainst one database (window, cli):\n");
    for (const auto& [name, rows] : times) {
        const auto& [oneCount, oneWindow, oneCli] = rows.front();
        for (const auto& [count, window, cli] : rows)
            if (count != oneCount)
                std::printf("%-9s %3zu / 1: %6.2f %6.2f\n", name.c_str(), count, window / oneWindow, cli / oneCli);
    }
    for (fb::Attachment& a : holders)
        a.drop();
    return 0;
}
