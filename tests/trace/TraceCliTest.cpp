// vigilo-cli trace against the test server: Ctrl-C stops the session in order and prints the
// statements, --for ends the trace with one JSON document, a server that goes mid-trace takes
// the session with it, an ordinary login is told what it sees, and wrong input is refused.
// No way out leaves a session on the server.
#include "trace/TraceRun.h"

#include "support/BackgroundProgram.h"
#include "support/IsqlSession.h"
#include "support/PrivateServer.h"
#include "support/TestServer.h"

#include "trace/TraceTexts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <regex>
#include <thread>

using testsupport::BackgroundProgram;
using testsupport::ProgramResult;
using testsupport::ScratchDatabase;
using testsupport::TestServer;

namespace {

// Starts the command-line program as a separate process against a running server and judges it by
// its exit code, its two output streams and the server's list of sessions. loginEnvironment and
// traceArgs prepare a run. runTrace waits for the program to end, so tests that must act during a
// trace use BackgroundProgram or a second thread. Load may be sent only once the session exists,
// known from the start message or from sessionListedFor, because statements run earlier would not
// be traced. The last check in several tests is that the session is no longer listed.
std::vector<std::pair<std::string, std::string>> loginEnvironment(const fb::Login& login)
{
    // The login travels in the environment, so the password is not among the program's arguments.
    // The offscreen platform lets Qt start on a machine without a display.
    return {{"ISC_USER", login.user}, {"ISC_PASSWORD", login.password}, {"QT_QPA_PLATFORM", "offscreen"}};
}

// Path and host are passed apart, so database must come without a host prefix. The test's own
// options go last: {"--for", "2s"} gives trace, the path, --server, the host, --for, 2s.
std::vector<std::string> traceArgs(const std::string& database, const std::string& host,
                                   const std::vector<std::string>& more)
{
    std::vector<std::string> args = {"trace", database, "--server", host};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Blocks until the program has ended, so the call needs a reason to end by itself: a --for
// duration, refused input or a refused login. The host is that of the shared server; a test with a
// server of its own builds its arguments with traceArgs.
ProgramResult runTrace(const std::string& database, const std::vector<std::string>& more,
                       const fb::Login& login = TestServer::get().login)
{
    testsupport::ProgramEnvironment env;
    env.set = loginEnvironment(login);
    return testsupport::runProgram(VIGILO_CLI_PATH, traceArgs(database, TestServer::get().host, more), env);
}

// The session's id from "trace session N started"; 0 when the text has none.
int64_t sessionIdIn(const std::string& text)
{
    std::smatch m;
    // The pattern admits digits only, so stoll cannot fail on the form of the number. The match
    // points into text and is converted before the function returns, so text may be a temporary.
    return std::regex_search(text, m, std::regex("trace session ([0-9]+) started")) ? std::stoll(m[1]) : 0;
}

// The whole of standard output must be one document, because Qt reports anything after it as a
// parse error. The check is an EXPECT, since an ASSERT cannot be used in a function that returns a
// value; after a failure the caller gets an empty object and its own checks fail too.
QJsonObject jsonOf(const ProgramResult& r)
{
    QJsonParseError error{};
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out;
    return d.object();
}

// Sent as load and looked for in the output, so both use the same spelling. It holds characters
// that are special in a regular expression and must be escaped before it goes into a pattern.
const std::string Counting = "select count(*) from rdb$relations";

// Waits until the server lists the trace session that vigilo-cli started on the database (its
// name holds the database's file name), as an administrator sees the list; false when none
// came within 60 s. A run with --format json says nothing of its start.
bool sessionListedFor(const ScratchDatabase& db)
{
    // The " (" behind the file name makes the prefix end with the whole name: for x.fdb it is
    // "Vigilo: x.fdb (", which a session on x.fdb2 does not match.
    const std::string name = "Vigilo: " + maintenance::fileName(db.path()) + " (";
    // 600 rounds with a pause of 100 ms make the 60 s; the time the server takes for each list
    // comes on top.
    for (int i = 0; i < 600; ++i) {
        for (const trace::SessionInfo& s : trace::listSessions(tracetest::testServer()))
            if (s.name.starts_with(name))
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

} // namespace

TEST(CliTrace, CtrlCStopsTheSessionAndPrintsTheStatements)
{
    ScratchDatabase db("cli_trace_ctrl_c.fdb");
    // A threshold of 0 ms is needed because the counting statement is quick and would stay below a
    // higher one.
    BackgroundProgram cli(VIGILO_CLI_PATH, traceArgs(db.path(), TestServer::get().host, {"--slower-than", "0"}),
                          loginEnvironment(TestServer::get().login));
    // The awaited text stands behind the number, so the id is complete when the output is searched
    // for it.
    const int64_t id = sessionIdIn(cli.waitForOutput(" started;", std::chrono::seconds(30)));
    // The test stops here without an id: the closing check that the session is not listed would
    // otherwise say nothing about this run.
    ASSERT_GT(id, 0);
    ASSERT_TRUE(tracetest::listed(id));
    {
        testsupport::IsqlSession isql(db.connectionString());
        for (int i = 0; i < 4; ++i)
            isql.send(Counting + ";");
    }
    // Only the first printed event is awaited. The count of 4 further down therefore also covers
    // events that are still on their way when the interrupt comes.
    cli.waitForOutput("\n  " + Counting + "\n", std::chrono::seconds(30));
    // 130 is the usual exit code for an interrupt: 128 plus 2, the number of SIGINT.
    EXPECT_EQ(cli.stop(SIGINT, std::chrono::seconds(30)), 130);
    const std::string out = cli.output();
    EXPECT_NE(out.find("stopping the trace session (press Ctrl-C again to leave at once)"), std::string::npos) << out;
    EXPECT_NE(out.find("vigilo-cli trace: interrupted"), std::string::npos) << out;
    // Every event as it came, then the table.
    size_t events = 0;
    // The search goes on one character after the last match, not behind its end, because the
    // newline that closes one match may open the next. The table's row is not counted: there the
    // statement follows numbers on the same line, not a newline and two spaces.
    for (size_t at = out.find("\n  " + Counting + "\n"); at != std::string::npos;
         at = out.find("\n  " + Counting + "\n", at + 1))
        ++events;
    EXPECT_EQ(events, 4u) << out;
    std::smatch m;
    // The row has eight numbers before the statement; the first two must be 4 and 0, and the
    // fourth may have a decimal point. The replacement puts a backslash before each special
    // character, so count(*) becomes count\(\*\) and rdb$relations becomes rdb\$relations.
    EXPECT_TRUE(std::regex_search(out, m, std::regex("\n +4 +0 +[0-9]+ +[0-9.]+ +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+  "
                                                     + std::regex_replace(Counting, std::regex("[()*$]"), "\\$&")
                                                     + "\n")))
        << out;
    EXPECT_NE(out.find("Statements by total time: "), std::string::npos) << out;
    EXPECT_EQ(out.find(trace::OwnStatementsOnly), std::string::npos) << "SYSDBA sees every statement";
    EXPECT_FALSE(tracetest::listed(id));
    // A second Ctrl-C, which leaves while the stop waits for the server, is tried on a server
    // that cannot answer (CliFrozenServer): here the stop would be over before it came.
}

TEST(CliTrace, ForEndsTheTraceWithOneJsonDocument)
{
    ScratchDatabase db("cli_trace_for.fdb");
    // Statements while the trace runs, once its session is there.
    bool listed = false;
    // The load needs its own thread because runTrace holds this one until the trace is over. It
    // has to find the session and run its three statements within the 6 s of the trace.
    std::thread load([&] {
        listed = sessionListedFor(db);
        if (listed)
            tracetest::runStatement(db.connectionString(), TestServer::get().login, Counting, 3);
    });
    const auto began = std::chrono::system_clock::now();
    const ProgramResult r = runTrace(db.path(), {"--slower-than", "0", "--for", "6s", "--format", "json", "--plans"});
    // The join comes before the first ASSERT: an early return with a thread still joinable would
    // terminate the whole test program. It also makes it sound to read listed here, which the
    // thread writes without a lock.
    load.join();
    ASSERT_TRUE(listed) << "the session was never listed: " << r.out << r.err;
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const QJsonObject doc = jsonOf(r);
    EXPECT_EQ(doc["database"].toString().toStdString(), db.path());
    EXPECT_EQ(doc["databaseFile"].toString().toStdString(), db.path());
    EXPECT_EQ(doc["end"], "duration");
    EXPECT_TRUE(doc["error"].isNull());
    EXPECT_FALSE(doc["limitedToOwnAttachments"].toBool());
    EXPECT_EQ(doc["options"]["slowerThanMs"], 0);
    EXPECT_EQ(doc["options"]["forSeconds"], 6);
    EXPECT_EQ(doc["options"]["plans"], true);
    EXPECT_EQ(doc["options"]["parameters"], false);
    // The trace may not end before its 6 s are over; the upper bound leaves room for a slow server
    // but still notices a trace that ignores its duration.
    EXPECT_GE(doc["durationSeconds"].toDouble(), 6.0);
    EXPECT_LT(doc["durationSeconds"].toDouble(), 30.0);
    const std::regex utc("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z");
    EXPECT_TRUE(std::regex_match(doc["startedAt"].toString().toStdString(), utc)) << doc["startedAt"].toString().toStdString();
    EXPECT_TRUE(std::regex_match(doc["endedAt"].toString().toStdString(), utc));
    const QDateTime started = QDateTime::fromString(doc["startedAt"].toString(), Qt::ISODate);
    // The start is written in whole seconds and comes after the program has started and logged in,
    // so it is compared with the test's own clock within 10 s.
    EXPECT_LE(std::abs(started.toSecsSinceEpoch() - std::chrono::system_clock::to_time_t(began)), 10);

    const QJsonArray statements = doc["statements"].toArray();
    const auto group = std::find_if(statements.begin(), statements.end(),
                                    [](const QJsonValue& g) { return g["sqlText"] == QString::fromStdString(Counting); });
    // An ASSERT, because the iterator is dereferenced on the next line.
    ASSERT_NE(group, statements.end()) << r.out;
    const QJsonObject counting = group->toObject();
    EXPECT_EQ(counting["count"], 3);
    EXPECT_TRUE(counting["totalMs"].isDouble()) << "numbers are numbers";
    EXPECT_NE(counting["slowest"]["plan"].toString().indexOf("PLAN"), -1);
    size_t counted = 0;
    for (const QJsonValue& e : doc["events"].toArray()) {
        // This login sees the statements of other attachments too, so events with another text are
        // passed over and not counted as errors.
        if (e["sqlText"] != QString::fromStdString(Counting))
            continue;
        ++counted;
        // Unlike startedAt and endedAt, this time has no Z at its end: it is the server's local
        // time.
        EXPECT_TRUE(std::regex_match(e["serverLocalTime"].toString().toStdString(),
                                     std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+")));
        EXPECT_EQ(e["user"].toString().toStdString(), TestServer::get().login.user);
        EXPECT_EQ(e["parameters"].toArray().size(), 0);
    }
    EXPECT_EQ(counted, 3u);
    // Events beyond the cap still count: with 3 kept and 0 dropped the count must be 3.
    EXPECT_EQ(doc["eventCount"].toInteger(), doc["eventsKept"].toInteger() + doc["eventsDropped"].toInteger());
    EXPECT_EQ(doc["eventsCap"], 10000);
    EXPECT_FALSE(tracetest::listed(doc["sessionId"].toInteger()));
}

// The server killed while the trace runs: what was captured is printed, then the error (exit
// 1). The session went with the server: after the restart none is listed.
TEST(CliTrace, AServerThatGoesMidTraceTakesTheSessionWithIt)
{
    // The test kills its server, so it uses an instance of its own and not the one the other tests
    // share. The process id in the name keeps runs at the same time apart.
    testsupport::PrivateServer server("trace-kill-" + std::to_string(::getpid()));
    const std::string path = server.dataDir + "/trace_kill.fdb";
    const std::string database = server.host + ":" + path;
    fb::Attachment::create(database, server.login).close();
    // Whatever the test meets, the instance is running again at its end (before it is removed).
    struct Restart {
        testsupport::PrivateServer& server;
        // True from just before the kill until the server has been started again, so leaving the
        // test at any point between the two brings the server back.
        bool down = false;
        // Locals are destroyed in reverse order: restart is declared after server, so this runs
        // while the server object still exists.
        ~Restart()
        {
            if (down)
                server.start();
        }
    } restart{server};

    BackgroundProgram cli(VIGILO_CLI_PATH, traceArgs(path, server.host, {"--slower-than", "0"}),
                          loginEnvironment(server.login));
    const int64_t id = sessionIdIn(cli.waitForOutput(" started;", std::chrono::seconds(30)));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(tracetest::listed(id, server.host));
    tracetest::runStatement(database, server.login, Counting, 2);
    cli.waitForOutput("\n  " + Counting + "\n", std::chrono::seconds(30));
    restart.down = true;
    server.kill();
    // No interrupt is sent this time: the program has to end by itself because its server is gone,
    // and with exit code 1, not 130.
    EXPECT_EQ(cli.stop(0, std::chrono::seconds(60)), 1);
    const std::string out = cli.output();
    const size_t table = out.find("Statements by total time: 2 events");
    const size_t error = out.find("vigilo-cli trace: the connection to the server was lost");
    EXPECT_NE(table, std::string::npos) << out;
    EXPECT_NE(error, std::string::npos) << out;
    // The two checks for npos are needed beside this one: a missing error would give npos, the
    // largest value, and the comparison would hold.
    EXPECT_LT(table, error) << "what was captured comes before the error";
    EXPECT_NE(out.find("the trace session ended with the server"), std::string::npos) << out;

    server.start();
    // Cleared only after start has returned, so that a start that throws leaves the flag set.
    restart.down = false;
    EXPECT_FALSE(tracetest::listed(id, server.host));
}

TEST(CliTrace, AnOrdinaryLoginIsToldItSeesOnlyItsOwnStatements)
{
    ScratchDatabase db("cli_trace_ordinary.fdb");
    // Declared after db, so the user is destroyed before the database object is.
    const testsupport::OrdinaryUser user(db.connectionString(), "TRACE_CLI_WATCHER");
    bool listed = false;
    std::thread load([&] {
        listed = sessionListedFor(db);
        if (!listed)
            return;
        // The administrator's statement runs first. Once the later 202 has been seen, the absence
        // of 201 cannot be put down to its not having been run yet.
        tracetest::runStatement(db.connectionString(), TestServer::get().login, "select 201 from rdb$database");
        tracetest::runStatement(db.connectionString(), user.login(), "select 202 from rdb$database");
    });
    const ProgramResult json = runTrace(db.path(), {"--slower-than", "0", "--for", "6s", "--format", "json"}, user.login());
    load.join();
    ASSERT_TRUE(listed) << "the session was never listed: " << json.out << json.err;
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const QJsonObject doc = jsonOf(json);
    EXPECT_TRUE(doc["limitedToOwnAttachments"].toBool());
    QStringList seen;
    for (const QJsonValue& e : doc["events"].toArray())
        seen << e["sqlText"].toString();
    EXPECT_TRUE(seen.contains("select 202 from rdb$database")) << seen.join(", ").toStdString();
    EXPECT_FALSE(seen.contains("select 201 from rdb$database")) << "another user's statement";
    // The note goes to standard error with JSON as well, which keeps standard output a single
    // document for jsonOf.
    EXPECT_NE(json.err.find(trace::OwnStatementsOnly), std::string::npos) << json.err;

    // No statements are run during this trace: the note must appear because of who logs in, not
    // because of what was captured.
    const ProgramResult text = runTrace(db.path(), {"--for", "2s"}, user.login());
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.err.find(std::string("vigilo-cli trace: ") + trace::OwnStatementsOnly), std::string::npos)
        << text.err;
    EXPECT_EQ(text.out.find(trace::OwnStatementsOnly), std::string::npos) << "the note goes to standard error";
}

TEST(CliTrace, WrongInputIsRefused)
{
    // Exit code 2 stands for arguments that are refused, 1 for a failure in the work itself, here
    // a database that cannot be opened. The numbers sit at the limits: 2147483648 is one above the
    // largest threshold and 721h one hour above the longest duration. With x.fdb the complaint
    // must be about the option and not about the file.
    const struct {
        // The first element is the database and must be present; the rest are the options.
        std::vector<std::string> args;
        int exitCode;
        // Only a part of standard error, so a row may give just the end of a message whose full
        // wording another row checks.
        std::string message;
    } cases[] = {
        {{TestServer::get().localPath("no_such_trace.fdb")}, 1,
         "vigilo-cli trace: " + TestServer::get().localPath("no_such_trace.fdb") + ": cannot open "},
        {{"x.fdb", "--slower-than", "abc"}, 2, "--slower-than takes a whole number from 0 to 2147483647, not 'abc'"},
        {{"x.fdb", "--slower-than", "-1"}, 2, "--slower-than takes a whole number from 0 to 2147483647, not '-1'"},
        {{"x.fdb", "--slower-than", "1.5"}, 2, "not '1.5'"},
        {{"x.fdb", "--slower-than", "2147483648"}, 2, "not '2147483648'"},
        {{"x.fdb", "--slower-than", ""}, 2, "not ''"},
        {{"x.fdb", "--for", "10"}, 2, "--for takes a duration such as 30s, 10m, 1h or 1h30m (at most 720h), not '10'"},
        {{"x.fdb", "--for", "0s"}, 2, "not '0s'"},
        {{"x.fdb", "--for", "1m30"}, 2, "not '1m30'"},
        {{"x.fdb", "--for", "30m1h"}, 2, "not '30m1h'"},
        {{"x.fdb", "--for", "-5s"}, 2, "not '-5s'"},
        {{"x.fdb", "--for", "721h"}, 2, "not '721h'"},
        {{"x.fdb", "--for", ""}, 2, "not ''"},
        {{"x.fdb", "--format", "xml"}, 2, "--format takes text, json, not 'xml'"},
        {{""}, 2, "DATABASE is empty"},
    };
    for (const auto& c : cases) {
        const ProgramResult r = runTrace(c.args[0], std::vector<std::string>(c.args.begin() + 1, c.args.end()));
        SCOPED_TRACE(c.message);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // A wrong password: one line naming the server and the user, and no session.
    const ProgramResult r = runTrace("x.fdb", {}, {TestServer::get().login.user, "not-the-password"});
    // Exit code 1 and not 2: the arguments are well formed, and it is the server that refuses.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot log in to "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" as " + TestServer::get().login.user + ": the server knows no such user name and password\n"),
              std::string::npos)
        << r.err;
}
