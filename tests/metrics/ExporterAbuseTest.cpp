// vigilo-cli exporter as a service runs it, against a stand-in for a Firebird server that
// takes connections and never answers (so that every read waits for it): a client that
// streams a body behind its request, SIGHUP, and a stop while reads wait for the server.
#include "support/BackgroundProgram.h"
#include "support/Sockets.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// A field of /proc/PID/status in KiB (VmRSS, VmHWM); -1 without it.
long statusKiB(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// The exporter on a free port of 127.0.0.1, reading a server that never answers; it gives up
// connecting only after 120 s, so that nothing but the exporter itself ends a read sooner.
class SilentServerExporter {
public:
    SilentServerExporter()
        : program(VIGILO_CLI_PATH,
                  {"exporter", "--listen", "127.0.0.1:0", "--server", "127.0.0.1/" + std::to_string(silent.port()),
                   "--timeout", "120"},
                  {{"ISC_USER", "SYSDBA"}, {"ISC_PASSWORD", "never-checked"}, {"QT_QPA_PLATFORM", "offscreen"}})
    {
        const std::string log = program.waitForOutput("/metrics\n", 30s);
        std::smatch m;
        if (!std::regex_search(log, m, std::regex("listening on http://127\\.0\\.0\\.1:([0-9]+)/metrics")))
            throw std::runtime_error("no port in the exporter's log: " + log);
        port = std::stoi(m[1]);
    }
    // Sends SIGTERM; the exit code and the seconds the exporter took to end.
    std::pair<int, double> stop()
    {
        const auto start = std::chrono::steady_clock::now();
        const int code = program.stop(SIGTERM, 30s);
        return {code, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
    }

    testsupport::SilentListener silent;
    testsupport::BackgroundProgram program;
    int port = 0;
};

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

} // namespace

// A scrape that asks for an hour and then streams bytes behind its head while the read waits
// for the server: the exporter reads none of them (the client can push no more than the
// system's socket buffers take), its memory stays where it was, and it still answers others.
TEST(ExporterAbuse, ABodyBehindTheRequestIsNeverRead)
{
    SilentServerExporter e;
    const pid_t pid = e.program.pid();
    const long before = statusKiB(pid, "VmRSS");
    ASSERT_GT(before, 0);
    testsupport::HttpClient flood(e.port, "127.0.0.2");
    ASSERT_TRUE(flood.send("GET /metrics HTTP/1.1\r\nHost: x\r\nX-Prometheus-Scrape-Timeout-Seconds: 3600\r\n\r\n"));
    const std::string chunk(1 << 20, 'x');
    size_t pushed = 0;
    long largest = before;
    for (;;) {
        size_t sent = 0;
        ASSERT_TRUE(flood.send(chunk, 2s, sent)) << "the exporter ended the connection after " << pushed << " bytes";
        pushed += sent;
        largest = std::max(largest, statusKiB(pid, "VmRSS"));
        // Taken no more: held back. Or far more than any buffer holds: read by the exporter
        // (which then grows with every byte; stopped before the machine feels it).
        if (sent < chunk.size() || pushed > (512u << 20) || largest - before > 256 * 1024)
            break;
    }
    const testsupport::HttpAnswer other = testsupport::httpRequest(
        e.port, "GET", "/metrics", {{"X-Prometheus-Scrape-Timeout-Seconds", "2"}});
    EXPECT_NE(other.body.find("\nfirebird_up 0\n"), std::string::npos) << other.body;
    const long peak = statusKiB(pid, "VmHWM");
    std::cout << "flood: " << pushed / 1024 << " KiB pushed; the exporter's memory " << before << " KiB before, "
              << peak << " KiB at its peak\n";
    RecordProperty("flood_pushed_kib", static_cast<int>(pushed / 1024));
    RecordProperty("flood_peak_kib", static_cast<int>(peak));
    EXPECT_LT(pushed, 64u << 20);
    EXPECT_LT(peak - before, 16 * 1024);
    const auto [code, seconds] = e.stop();
    EXPECT_EQ(code, 0) << e.program.output();
}

// SIGHUP (a reload, a closed terminal) is noted in one line and changes nothing: the
// exporter still answers, and SIGTERM ends it with status 0.
TEST(ExporterAbuse, SighupIsIgnored)
{
    SilentServerExporter e;
    for (int i = 1; i <= 2; ++i) {
        ASSERT_EQ(::kill(e.program.pid(), SIGHUP), 0);
        const std::string line = "SIGHUP ignored: there is nothing to reload";
        std::string log = e.program.waitForOutput(line, 30s);
        for (int tries = 0; count(log, line) < static_cast<size_t>(i) && tries < 1500; ++tries) {
            std::this_thread::sleep_for(20ms);
            log = e.program.output();
        }
        EXPECT_EQ(count(log, line), static_cast<size_t>(i)) << log;
    }
    const testsupport::HttpAnswer a = testsupport::httpRequest(e.port, "GET", "/", {});
    EXPECT_EQ(a.status, 200);
    const auto [code, seconds] = e.stop();
    EXPECT_EQ(code, 0) << e.program.output();
}

// Reads that wait for a server that never answers (each in the service manager's attach,
// which waits 120 s by --timeout): SIGTERM ends the exporter within a few seconds all the
// same, with status 0.
TEST(ExporterAbuse, AStopDoesNotWaitForASilentServer)
{
    SilentServerExporter e;
    // Two scrapes answered at their limit: two reads broken off that still wait.
    for (int i = 0; i < 2; ++i) {
        const testsupport::HttpAnswer a = testsupport::httpRequest(e.port, "GET", "/metrics",
                                                                   {{"X-Prometheus-Scrape-Timeout-Seconds", "1"}});
        EXPECT_NE(a.body.find("\nfirebird_up 0\n"), std::string::npos) << a.body;
    }
    // And one that waits now.
    testsupport::HttpClient waiting(e.port);
    waiting.send("GET /metrics HTTP/1.1\r\nHost: x\r\nX-Prometheus-Scrape-Timeout-Seconds: 60\r\n\r\n");
    const auto [code, seconds] = e.stop();
    std::cout << "the stop took " << seconds << " s\n";
    RecordProperty("stop_seconds", std::to_string(seconds));
    EXPECT_EQ(code, 0) << e.program.output();
    EXPECT_NE(waiting.waitForEnd(30s), testsupport::HttpClient::End::Open);
}
