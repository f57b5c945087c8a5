// vigilo-cli against a server that freezes in the middle of a run (SIGSTOP, as a server hung
// on its disk would): trace --for ends a few seconds after its time, a backup ends by its
// --deadline, a server that stopped answering is reported as such, and a second Ctrl-C leaves
// a trace at once and says what becomes of the work the server goes on with. Every phase resumes the server at its end,
// whatever it meets; the limits below only say that a command ended at all.
#include "support/BackgroundProgram.h"
#include "support/PrivateServer.h"
#include "support/TestServer.h"

#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "maintenance/Server.h"
#include "trace/TraceSession.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

using testsupport::BackgroundProgram;
using testsupport::PrivateServer;

namespace {

using namespace std::chrono_literals;

// The server frozen while the object lives.
class Frozen {
public:
    explicit Frozen(PrivateServer& server) : m_server(server) { m_server.freeze(); }
    ~Frozen() { m_server.resume(); }
    Frozen(const Frozen&) = delete;
    Frozen& operator=(const Frozen&) = delete;

private:
    PrivateServer& m_server;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Waits for a condition that the server brings about on its own; false when it did not come
// within the limit.
template <class Condition>
bool eventually(Condition condition, std::chrono::seconds limit = 60s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

class CliFrozenServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_server = std::make_unique<PrivateServer>("cli-frozen-" + std::to_string(::getpid()));
        // A backup that runs for seconds, however fast the machine: the verbose lines of 3,000
        // tables (about 1.2 MB) go through the server's 1 KB of output at the reader's pace.
        s_database = s_server->dataDir + "/frozen.fdb";
        fb::Attachment att = fb::Attachment::create(s_server->host + ":" + s_database, s_server->login);
        {
            fb::Transaction tr(att);
            fb::executeImmediate(tr, "execute block as declare i integer = 0; begin while (i < 3000) do begin "
                                     "execute statement 'create table t' || i || ' (id integer)'; i = i + 1; end end");
            tr.commit();
        }
        att.close();
    }
    static void TearDownTestSuite() { s_server.reset(); }

    static std::string file(const std::string& name) { return s_server->dataDir + "/" + name; }

    static std::unique_ptr<BackgroundProgram> cli(std::vector<std::string> args)
    {
        args.insert(args.end(), {"--server", s_server->host});
        return std::make_unique<BackgroundProgram>(
            VIGILO_CLI_PATH, args,
            std::vector<std::pair<std::string, std::string>>{{"ISC_USER", s_server->login.user},
                                                             {"ISC_PASSWORD", s_server->login.password}});
    }

    static maintenance::Server server() { return {fb::TProtocol::TCP, s_server->host, s_server->login}; }

    // True once nothing but the server's own attachments is left on the database: the backups
    // and restores the server went on with have ended.
    static bool quiet(const std::string& path)
    {
        try {
            return maintenance::otherAttachments(server(), path) == 0;
        } catch (const fb::Error&) {
            return false;
        }
    }

    static std::unique_ptr<PrivateServer> s_server;
    static std::string s_database;
};

std::unique_ptr<PrivateServer> CliFrozenServer::s_server;
std::string CliFrozenServer::s_database;

} // namespace

TEST_F(CliFrozenServer, TraceForEndsSoonAfterItsTimeAndLeavesNoSession)
{
    const auto run = cli({"trace", s_database, "--slower-than", "0", "--for", "5s"});
    std::smatch m;
    const std::string started = run->waitForOutput(" started;", 30s);
    ASSERT_TRUE(std::regex_search(started, m, std::regex("trace session ([0-9]+) started"))) << started;
    const int64_t id = std::stoll(m[1]);
    int code;
    {
        Frozen frozen(*s_server);
        code = run->stop(0, 60s);
    }
    const std::string out = run->output();
    EXPECT_EQ(code, 1) << out;
    EXPECT_TRUE(contains(out, "Statements by total time: ")) << "what was captured is printed: " << out;
    EXPECT_TRUE(contains(out, "vigilo-cli trace: the server did not complete the stop within 5 s: the connection was "
                              "cut; the server ends trace session " + std::to_string(id)
                              + " once it sees the connection gone"))
        << out;
    // Resumed, the server sees the connection gone and ends the session.
    EXPECT_TRUE(eventually([&] {
        for (const trace::SessionInfo& s : trace::listSessions(server()))
            if (s.id == id)
                return false;
        return true;
    })) << "session " << id << " outlived the trace";
}

TEST_F(CliFrozenServer, ABackupEndsByItsDeadline)
{
    // The server answers again once the deadline has passed: the backup is stopped in order.
    const std::string stopped = file("deadline_stopped.fbk");
    const auto inOrder = cli({"backup", s_database, stopped, "--verbose", "--deadline", "2s"});
    inOrder->waitForOutput("gbak:readied database", 30s);
    {
        Frozen frozen(*s_server);
        inOrder->waitForOutput("vigilo-cli backup: the deadline of 2s passed: stopping the backup", 60s);
    }
    EXPECT_EQ(inOrder->stop(0, 60s), 1) << inOrder->output();
    EXPECT_TRUE(contains(inOrder->output(), "vigilo-cli backup: the deadline of 2s passed; Backup of frozen.fdb "
                                            "stopped after "))
        << inOrder->output();
    EXPECT_TRUE(contains(inOrder->output(), "the server removed the unfinished file " + stopped)) << inOrder->output();
    EXPECT_FALSE(std::filesystem::exists(stopped));

    // The server stays frozen: the stop is given up 10 s after the deadline, the connection cut.
    const std::string leftBehind = file("deadline_frozen.fbk");
    const auto frozenThrough = cli({"backup", s_database, leftBehind, "--verbose", "--deadline", "3s"});
    frozenThrough->waitForOutput("gbak:readied database", 30s);
    int code;
    {
        Frozen frozen(*s_server);
        code = frozenThrough->stop(0, 60s);
    }
    const std::string out = frozenThrough->output();
    EXPECT_EQ(code, 1) << out;
    EXPECT_TRUE(contains(out, "vigilo-cli backup: the deadline of 3s passed: stopping the backup")) << out;
    EXPECT_TRUE(contains(out, "vigilo-cli backup: the server did not complete the stop within 10 s: the connection "
                              "was cut; the server goes on with the backup and writes the whole file " + leftBehind))
        << out;
    EXPECT_TRUE(eventually([&] { return quiet(s_database); }));
}

TEST_F(CliFrozenServer, AServerThatStopsAnsweringIsReportedAsStalled)
{
    const std::string backup = file("stalled.fbk");
    const auto run = cli({"backup", s_database, backup, "--verbose", "--timeout", "2"});
    run->waitForOutput("gbak:readied database", 30s);
    int code;
    {
        Frozen frozen(*s_server);
        code = run->stop(0, 60s);
    }
    const std::string out = run->output();
    EXPECT_EQ(code, 1) << out;
    std::smatch m;
    EXPECT_TRUE(std::regex_search(out, m, std::regex("vigilo-cli backup: no answer from the server for ([0-9]+) s: the "
                                                     "connection was cut; the server goes on with the backup and "
                                                     "writes the whole file ")))
        << out;
    if (!m.empty()) {
        EXPECT_GE(std::stoi(m[1]), 2) << "at least the --timeout passed without an answer";
    }
    EXPECT_TRUE(eventually([&] { return quiet(s_database); }));
}

TEST_F(CliFrozenServer, ASecondCtrlCSaysWhatBecomesOfTheWorkAndTheServerDoesIt)
{
    // A trace: the first Ctrl-C asks for the stop in order, which waits for the server; the
    // second leaves at once, before the captured statements are printed. Resumed, the server
    // sees the connection gone and ends the session.
    const auto trace = cli({"trace", s_database, "--slower-than", "0"});
    std::smatch m;
    const std::string started = trace->waitForOutput(" started;", 30s);
    ASSERT_TRUE(std::regex_search(started, m, std::regex("trace session ([0-9]+) started"))) << started;
    const int64_t id = std::stoll(m[1]);
    int code;
    {
        Frozen frozen(*s_server);
        ::kill(trace->pid(), SIGINT);
        trace->waitForOutput("stopping the trace session (press Ctrl-C again to leave at once)", 30s);
        code = trace->stop(SIGINT, 30s);
    }
    EXPECT_EQ(code, 130) << trace->output();
    EXPECT_TRUE(contains(trace->output(), "vigilo-cli trace: left at once; the server ends trace session "
                                              + std::to_string(id) + " once it sees the connection gone\n"))
        << trace->output();
    EXPECT_FALSE(contains(trace->output(), "Statements by total time: ")) << "the stop in order went on: "
                                                                          << trace->output();
    EXPECT_TRUE(eventually([&] {
        for (const trace::SessionInfo& s : trace::listSessions(server()))
            if (s.id == id)
                return false;
        return true;
    })) << "session " << id << " outlived the trace";

    // Ctrl-C twice while the server cannot answer the first: the tool leaves at once, and the
    // server, resumed, writes the whole backup.
    const std::string backup = file("second_ctrl_c.fbk");
    const auto run = cli({"backup", s_database, backup, "--verbose"});
    run->waitForOutput("gbak:readied database", 30s);
    {
        Frozen frozen(*s_server);
        ::kill(run->pid(), SIGINT);
        run->waitForOutput("(press Ctrl-C again to leave at once)", 30s);
        code = run->stop(SIGINT, 30s);
    }
    EXPECT_EQ(code, 130) << run->output();
    EXPECT_TRUE(contains(run->output(), "vigilo-cli backup: left at once; the server goes on with the backup and "
                                        "writes the whole file " + backup + "\n"))
        << run->output();
    ASSERT_TRUE(eventually([&] { return quiet(s_database); }));
    ASSERT_TRUE(std::filesystem::exists(backup));

    // The same for a restore of that backup: the new database stays as the restore leaves it,
    // complete once the server has ended it.
    const std::string restored = file("second_ctrl_c.fdb");
    const auto restore = cli({"restore", backup, restored, "--verbose"});
    restore->waitForOutput("gbak:", 30s);
    {
        Frozen frozen(*s_server);
        ::kill(restore->pid(), SIGINT);
        restore->waitForOutput("(press Ctrl-C again to leave at once)", 30s);
        code = restore->stop(SIGINT, 30s);
    }
    EXPECT_EQ(code, 130) << restore->output();
    EXPECT_TRUE(contains(restore->output(), "vigilo-cli restore: left at once; the server goes on with the restore on "
                                            "its own, and " + restored + " stays as it leaves it"))
        << restore->output();
    // The restore puts the database online as its last step; until then it is shut down.
    EXPECT_TRUE(eventually([&] {
        try {
            fb::Attachment::open(s_server->host + ":" + restored, s_server->login).close();
            return true;
        } catch (const fb::Error&) {
            return false;
        }
    })) << "the server went on with the restore of " << restored;
}
