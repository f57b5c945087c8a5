// vigilo-cli exporter under load and through outages, against a Firebird server instance of
// this test's own: 50 clients scrape it without pause while the server is stopped and
// started twice, and a stop while the server is frozen (SIGSTOP) ends soon and leaves
// nothing on the server.
#include "support/BackgroundProgram.h"
#include "support/PrivateServer.h"
#include "support/Sockets.h"

#include "fb/Attachment.h"
#include "fb/Monitoring.h"
#include "fb/Transaction.h"
#include "fb/Statement.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

using testsupport::PrivateServer;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

long statusKiB(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Clients that scrape the exporter as fast as it answers, each on a keep-alive connection of
// its own (a new one when the exporter closes it), all on one thread that polls them.
class LoadClients {
public:
    struct Counts {
        uint64_t up = 0;          // answers with firebird_up 1
        uint64_t down = 0;        // answers with firebird_up 0
        uint64_t failed = 0;      // no answer: a connection reset or refused, another status
        double slowest = 0;       // seconds from a request to its whole answer
        std::string lastFailure;
    };

    LoadClients(int port, int connections, double scrapeTimeout)
        : m_port(port),
          m_request("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Prometheus-Scrape-Timeout-Seconds: "
                    + std::to_string(scrapeTimeout) + "\r\n\r\n"),
          m_clients(static_cast<size_t>(connections))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~LoadClients() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (Client& c : m_clients)
            if (c.fd >= 0)
                ::close(c.fd);
        m_clients.clear();
    }
    Counts counts() const
    {
        std::lock_guard lock(m_mutex);
        return m_counts;
    }
    // Waits until the condition holds for the counts; false when the time ran out first.
    template <typename Condition>
    bool waitFor(Condition condition, std::chrono::seconds limit) const
    {
        const auto end = Clock::now() + limit;
        while (!condition(counts())) {
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

private:
    struct Client {
        int fd = -1;
        std::string received;
        Clock::time_point sent;
    };

    void fail(Client& c, const std::string& why)
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_counts.failed;
            m_counts.lastFailure = why;
        }
        ::close(c.fd);
        c.fd = -1;
    }
    void connectAndSend(Client& c)
    {
        c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(m_port));
        if (::connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return fail(c, std::string("connect: ") + std::strerror(errno));
        send(c);
    }
    void send(Client& c)
    {
        c.received.clear();
        c.sent = Clock::now();
        if (::send(c.fd, m_request.data(), m_request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(m_request.size()))
            fail(c, std::string("send: ") + std::strerror(errno));
    }
    // A whole answer in c.received: counted, and the next request sent (on a new connection
    // when this one is to close).
    void answered(Client& c, size_t headEnd, size_t length)
    {
        const std::string head = c.received.substr(0, headEnd);
        const double seconds = std::chrono::duration<double>(Clock::now() - c.sent).count();
        {
            std::lock_guard lock(m_mutex);
            m_counts.slowest = std::max(m_counts.slowest, seconds);
            if (head.rfind("HTTP/1.1 200 ", 0) != 0) {
                ++m_counts.failed;
                m_counts.lastFailure = head;
            } else if (c.received.find("\nfirebird_up 1\n", headEnd) != std::string::npos) {
                ++m_counts.up;
            } else {
                ++m_counts.down;
            }
        }
        const bool closes = head.find("\r\nConnection: close\r\n") != std::string::npos;
        c.received.erase(0, headEnd + 4 + length);
        if (!closes)
            return send(c);
        ::close(c.fd);
        connectAndSend(c);
    }
    void run()
    {
        for (Client& c : m_clients)
            connectAndSend(c);
        std::vector<pollfd> fds;
        while (!m_stop) {
            fds.clear();
            for (Client& c : m_clients) {
                if (c.fd < 0)
                    connectAndSend(c);
                fds.push_back(pollfd{c.fd, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 100) <= 0)
                continue;
            for (size_t i = 0; i < m_clients.size(); ++i) {
                Client& c = m_clients[i];
                if (!(fds[i].revents & (POLLIN | POLLERR | POLLHUP)) || c.fd != fds[i].fd)
                    continue;
                char buffer[65536];
                const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    fail(c, n == 0 ? "the exporter closed the connection before an answer"
                                   : std::string("recv: ") + std::strerror(errno));
                    continue;
                }
                c.received.append(buffer, static_cast<size_t>(n));
                const size_t headEnd = c.received.find("\r\n\r\n");
                if (headEnd == std::string::npos)
                    continue;
                std::smatch m;
                const std::string head = c.received.substr(0, headEnd);
                const size_t length = std::regex_search(head, m, std::regex("\r\nContent-Length: ([0-9]+)"))
                                          ? std::stoul(m[1])
                                          : 0;
                if (c.received.size() >= headEnd + 4 + length)
                    answered(c, headEnd, length);
            }
        }
    }

    const int m_port;
    const std::string m_request;
    std::vector<Client> m_clients;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    Counts m_counts;
};

// Samples a process's resident memory ten times a second; the largest since the last reset.
class MemorySampler {
public:
    explicit MemorySampler(pid_t pid) : m_pid(pid)
    {
        m_thread = std::thread([this] {
            while (!m_stop) {
                const long now = statusKiB(m_pid, "VmRSS");
                {
                    std::lock_guard lock(m_mutex);
                    m_largest = std::max(m_largest, now);
                }
                std::this_thread::sleep_for(100ms);
            }
        });
    }
    ~MemorySampler()
    {
        m_stop = true;
        m_thread.join();
    }
    long largestSinceReset()
    {
        std::lock_guard lock(m_mutex);
        const long l = m_largest;
        m_largest = 0;
        return l;
    }

private:
    pid_t m_pid;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    long m_largest = 0;
};

// A server instance with databases of its own, each with a user attachment of the test (so
// that the exporter reads them and keeps its attachments to them).
class LoadServer {
public:
    LoadServer(const std::string& name, int databases) : server(name + "-" + std::to_string(::getpid()))
    {
        for (int i = 0; i < databases; ++i) {
            paths.push_back(server.dataDir + "/load_" + std::to_string(i) + ".fdb");
            fb::Attachment::create(server.host + ":" + paths.back(), server.login).close();
        }
        attachUsers();
    }
    void attachUsers()
    {
        users.clear();
        for (const std::string& p : paths)
            users.push_back(fb::Attachment::open(server.host + ":" + p, server.login));
    }
    void stop()
    {
        for (fb::Attachment& u : users)
            u.abortConnection();
        users.clear();
        server.stop();
    }
    void start()
    {
        server.start();
        attachUsers();
    }
    // Attachments of exporters to the first database, as its monitoring tables show them.
    size_t exporterAttachments()
    {
        fb::Attachment a = fb::Attachment::open(server.host + ":" + paths.front(), server.login);
        const fb::MonitoringSnapshot s = fb::readMonitoringSnapshot(a, fb::SnapshotDetail::WithDatabaseTotals);
        a.close();
        return static_cast<size_t>(std::count_if(s.attachments.begin(), s.attachments.end(), [](const auto& m) {
            return m.remoteProcess.ends_with(" exporter");
        }));
    }

    PrivateServer server;
    std::vector<std::string> paths;
    std::vector<fb::Attachment> users;
};

class Exporter {
public:
    Exporter(const PrivateServer& server, std::vector<std::string> extra = {})
        : program(VIGILO_CLI_PATH, arguments(server, std::move(extra)),
                  {{"ISC_USER", server.login.user}, {"ISC_PASSWORD", server.login.password},
                   {"QT_QPA_PLATFORM", "offscreen"}})
    {
        const std::string log = program.waitForOutput("/metrics\n", 30s);
        std::smatch m;
        if (!std::regex_search(log, m, std::regex("listening on http://127\\.0\\.0\\.1:([0-9]+)/metrics")))
            throw std::runtime_error("no port in the exporter's log: " + log);
        port = std::stoi(m[1]);
    }
    static std::vector<std::string> arguments(const PrivateServer& server, std::vector<std::string> extra)
    {
        std::vector<std::string> args = {"exporter", "--listen", "127.0.0.1:0", "--server", server.host};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    testsupport::BackgroundProgram program;
    int port = 0;
};

} // namespace

// 50 connections scrape without pause, asking for a 3 s limit, while the server runs, is
// stopped, started, stopped and started again: every answer comes within the limit, none is
// refused or reset, and the exporter's memory stays within twice what it was under the
// same load before the outages.
TEST(ExporterLoad, FiftyClientsThroughTwoOutages)
{
    constexpr double ScrapeTimeout = 3;
    LoadServer s("exporter-load", 10);
    Exporter e(s.server);
    MemorySampler memory(e.program.pid());
    LoadClients clients(e.port, 50, ScrapeTimeout);
    auto upBeyond = [&](uint64_t n) { return [n](const LoadClients::Counts& c) { return c.up > n; }; };
    auto downBeyond = [&](uint64_t n) { return [n](const LoadClients::Counts& c) { return c.down > n; }; };

    // Steady: the memory of the first answers is not yet the level it keeps.
    ASSERT_TRUE(clients.waitFor(upBeyond(2000), 120s)) << clients.counts().lastFailure;
    memory.largestSinceReset();
    ASSERT_TRUE(clients.waitFor(upBeyond(4000), 120s)) << clients.counts().lastFailure;
    const long steady = memory.largestSinceReset();
    std::vector<long> outages;
    for (int outage = 1; outage <= 2; ++outage) {
        SCOPED_TRACE("outage " + std::to_string(outage));
        s.stop();
        const LoadClients::Counts before = clients.counts();
        ASSERT_TRUE(clients.waitFor(downBeyond(before.down + 500), 120s)) << clients.counts().lastFailure;
        s.start();
        const LoadClients::Counts after = clients.counts();
        ASSERT_TRUE(clients.waitFor(upBeyond(after.up + 2000), 120s)) << clients.counts().lastFailure;
        outages.push_back(memory.largestSinceReset());
    }
    const LoadClients::Counts c = clients.counts();
    // Stopped while the clients scrape, as systemctl stop meets Prometheus.
    EXPECT_EQ(e.program.stop(SIGTERM, 30s), 0) << e.program.output();
    clients.stop();
    std::cout << c.up << " answers up, " << c.down << " down, " << c.failed << " failed; the slowest " << c.slowest
              << " s; memory " << steady << " KiB steady, " << outages[0] << " and " << outages[1]
              << " KiB at most in the outages\n";
    RecordProperty("slowest_seconds", std::to_string(c.slowest));
    RecordProperty("steady_kib", static_cast<int>(steady));
    RecordProperty("outage_kib", static_cast<int>(std::max(outages[0], outages[1])));
    EXPECT_LE(c.slowest, ScrapeTimeout);
    EXPECT_EQ(c.failed, 0u) << c.lastFailure;
    for (long o : outages)
        EXPECT_LE(o, 2 * steady);
}

// The server freezes (SIGSTOP) while the exporter keeps attachments to it and reads wait for
// it (the one that a scrape broke off and one under way): SIGTERM ends the exporter within a
// few seconds with status 0, although it would give up connecting only after 120 s, and once
// the server runs again none of the exporter's attachments is left on it.
TEST(ExporterLoad, AStopEndsSoonWhenTheServerIsFrozen)
{
    LoadServer s("exporter-frozen", 2);
    Exporter e(s.server, {"--timeout", "120"});
    const testsupport::HttpAnswer first = testsupport::httpRequest(e.port, "GET", "/metrics");
    ASSERT_NE(first.body.find("\nfirebird_up 1\n"), std::string::npos) << first.body;
    ASSERT_GT(s.exporterAttachments(), 0u) << "the exporter keeps no attachment";
    s.server.freeze();
    struct Thaw {
        PrivateServer& server;
        ~Thaw() { server.resume(); }
    } thaw{s.server};
    const testsupport::HttpAnswer late = testsupport::httpRequest(e.port, "GET", "/metrics",
                                                                  {{"X-Prometheus-Scrape-Timeout-Seconds", "2"}});
    EXPECT_NE(late.body.find("\nfirebird_up 0\n"), std::string::npos) << late.body;
    testsupport::HttpClient waiting(e.port);
    waiting.send("GET /metrics HTTP/1.1\r\nHost: x\r\nX-Prometheus-Scrape-Timeout-Seconds: 60\r\n\r\n");
    const auto start = Clock::now();
    const int code = e.program.stop(SIGTERM, 30s);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::cout << "the stop took " << seconds << " s\n";
    RecordProperty("stop_seconds", std::to_string(seconds));
    EXPECT_EQ(code, 0) << e.program.output();
    s.server.resume();
    // The server ends the attachments whose connections went as it sees them gone.
    size_t left = s.exporterAttachments();
    for (int i = 0; i < 300 && left > 0; ++i) {
        std::this_thread::sleep_for(100ms);
        left = s.exporterAttachments();
    }
    EXPECT_EQ(left, 0u) << "the exporter's attachments are still on the server";
}
