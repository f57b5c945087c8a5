// Trace sessions against the test server: the statements of isql come with their counts and
// their client, no event is lost under a load of thousands of statements a second (the
// server's own fbtracemgr, reading the same configuration at the same time, captures as
// many), an ordinary login's session sees its own statements only, and no way out of a run
// leaves a session on the server.
#include "trace/TraceRun.h"

#include "support/BackgroundProgram.h"
#include "support/IsqlSession.h"
#include "support/TestServer.h"

#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "trace/Aggregate.h"
#include "trace/TraceConfig.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <regex>

using testsupport::ScratchDatabase;
using testsupport::TestServer;
using tracetest::TraceRun;
using tracetest::countOf;

namespace {

using Clock = std::chrono::steady_clock;

trace::TraceOptions everyStatementOf(const ScratchDatabase& db)
{
    trace::TraceOptions o;
    o.database = db.path();
    o.slowerThanMs = 0;
    return o;
}

size_t occurrences(const std::string& text, const std::string& line)
{
    size_t n = 0;
    for (size_t at = text.find("\n" + line + "\n"); at != std::string::npos; at = text.find("\n" + line + "\n", at + 1))
        ++n;
    return n;
}

} // namespace

TEST(TraceServer, IsqlsStatementsComeWithTheirCountsTimesAndClient)
{
    ScratchDatabase db("trace_isql.fdb");
    ScratchDatabase other("trace_isql_other.fdb");
    const maintenance::Server server = tracetest::testServer();
    // The name the trace uses is the file's full name, also when the database is named by it.
    ASSERT_EQ(trace::databaseFileName(server, db.path()), db.path());
    trace::TraceOptions options = everyStatementOf(db);
    options.plans = true;
    TraceRun run(server, options);
    ASSERT_TRUE(run.waitStarted());
    EXPECT_TRUE(run.seesAllAttachments()) << "the test's login is SYSDBA";

    const std::string counting = "select count(*) from rdb$relations";
    const std::string looking = "select rdb$relation_name from rdb$relations where rdb$relation_id = 0";
    testsupport::IsqlSession isql(db.connectionString());
    for (int i = 0; i < 5; ++i)
        isql.send(counting + ";");
    for (int i = 0; i < 3; ++i)
        isql.send(looking + ";");
    // The same statements in another database stay out of the session.
    testsupport::IsqlSession elsewhere(other.connectionString());
    elsewhere.send(counting + ";\n" + looking + ";");
    elsewhere.finish();
    isql.finish();
    // The session's events come in the order of their statements: once a statement run after
    // all the others has come, any event that should not come would have come before it.
    const std::string last = "select 'the last' from rdb$database";
    tracetest::runStatement(db.connectionString(), TestServer::get().login, last);

    EXPECT_TRUE(run.waitFor([&](const std::vector<trace::TraceEvent>& events) { return countOf(events, last) >= 1; }));
    const trace::TraceEnd end = run.finish();

    const std::vector<trace::TraceEvent> events = run.events();
    trace::Aggregate aggregate;
    for (const trace::TraceEvent& e : events)
        aggregate.add(e);
    const std::optional<trace::StatementGroup> five = aggregate.group(counting);
    const std::optional<trace::StatementGroup> three = aggregate.group(looking);
    ASSERT_TRUE(five && three);
    EXPECT_EQ(five->count, 5u);
    EXPECT_EQ(three->count, 3u);
    EXPECT_EQ(five->failed + three->failed, 0u);
    for (const trace::TraceEvent& e : events) {
        if (e.sql != counting && e.sql != looking)
            continue;
        SCOPED_TRACE(e.time + " " + e.sql);
        EXPECT_GE(e.elapsedMs, 0);
        EXPECT_LT(e.elapsedMs, 10000);
        EXPECT_GT(e.fetches, 0);
        EXPECT_EQ(e.recordsFetched, 1);
        EXPECT_EQ(e.attachment.database, db.path());
        EXPECT_EQ(e.attachment.user, TestServer::get().login.user);
        EXPECT_EQ(e.attachment.processId, isql.pid());
        EXPECT_TRUE(e.attachment.process.ends_with("isql-fb")) << e.attachment.process;
        EXPECT_TRUE(e.attachment.protocol == "TCPv4" || e.attachment.protocol == "TCPv6") << e.attachment.protocol;
        EXPECT_TRUE(std::regex_match(e.attachment.address, std::regex("(127\\.0\\.0\\.1|::1)/[0-9]+")))
            << e.attachment.address;
        EXPECT_NE(e.plan.find("PLAN"), std::string::npos) << "plans were asked for";
        EXPECT_TRUE(e.parameters.empty());
    }
    EXPECT_GE(five->maxMs, five->p95Ms);
    EXPECT_GE(five->totalMs, five->maxMs);

    EXPECT_TRUE(end.stopped);
    EXPECT_FALSE(end.ended || end.serverGone || end.leftOnServer);
    EXPECT_EQ(end.events, events.size());
    EXPECT_EQ(end.unreadableEvents, 0u);
    EXPECT_EQ(end.cutOffEvents, 0u) << "the stop came before the server had handed over what it wrote";
    EXPECT_FALSE(tracetest::listed(end.sessionId));
}

// DDL, whose events have no statement number, and a parameter whose value runs over lines come
// as events like the rest: none is counted unreadable. (Firebird 3 traces no COMMIT RETAIN
// statement; 4 and 5 do, see TraceOtherVersionsTest.)
TEST(TraceServer, StatementsWithoutANumberAndValuesOverLinesAreRead)
{
    ScratchDatabase db("trace_odd.fdb");
    trace::TraceOptions options = everyStatementOf(db);
    options.parameters = true;
    TraceRun run(tracetest::testServer(), options);
    ASSERT_TRUE(run.waitStarted());
    const tracetest::OddStatements odd = tracetest::runOddStatements(db.connectionString(), TestServer::get().login);
    EXPECT_TRUE(run.waitFor([&](const std::vector<trace::TraceEvent>& events) {
        return tracetest::haveOddStatements(events, odd, false);
    }));
    const trace::TraceEnd end = run.finish();
    EXPECT_EQ(end.unreadableEvents, 0u);
    tracetest::expectOddStatements(run.events(), odd, false);
}

// Thousands of statements a second from one loopback client: the engine captures each of
// them, and so does fbtracemgr with the same configuration over the same run. Their report
// (about 500 bytes each) is larger than the unread output the server keeps of a session
// (MaxUserTraceLogSize, 10 MB): a reader that falls behind by that much loses events.
TEST(TraceServer, NoEventIsLostUnderLoad)
{
    ScratchDatabase db("trace_load.fdb");
    const trace::TraceOptions options = everyStatementOf(db);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string config = folder.path().toStdString() + "/trace.conf";
    std::ofstream(config) << trace::traceConfiguration(options);
    const fb::Login& login = TestServer::get().login;
    testsupport::BackgroundProgram reference(
        "fbtracemgr", {"-se", tracetest::serviceManager(), "-start", "-name", "vigilo test reference", "-config", config},
        {{"ISC_USER", login.user}, {"ISC_PASSWORD", login.password}});
    reference.waitForOutput("Trace session ID ", std::chrono::seconds(30));
    TraceRun run(tracetest::testServer(), options);
    ASSERT_TRUE(run.waitStarted());

    const std::string sql = "select cast(? as integer) + 1 from rdb$database";
    constexpr int Statements = 40000;
    const auto limit = Clock::now() + std::chrono::seconds(60);
    int done = 0;
    const auto began = Clock::now();
    {
        fb::Attachment att = db.attach();
        fb::Transaction tr(att);
        fb::Statement q(tr, sql);
        for (; done < Statements && Clock::now() < limit; ++done) {
            q.bind(0, done);
            q.execute();
            while (q.fetch()) {
            }
        }
        // Other statements after them, so that the reference's buffered output holds them all.
        fb::Statement pad(tr, "select 0 from rdb$database where 1 = 0");
        for (int i = 0; i < 300; ++i) {
            pad.execute();
            while (pad.fetch()) {
            }
        }
        tr.commit();
        att.close();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    std::cout << done << " statements in " << seconds << " s (" << static_cast<int>(done / seconds) << "/s)\n";
    ASSERT_GT(done, 1000);

    EXPECT_TRUE(run.waitFor([&](const std::vector<trace::TraceEvent>& events) { return countOf(events, sql) >= size_t(done); }))
        << run.count(sql) << " of " << done;
    const auto settled = Clock::now() + std::chrono::seconds(60);
    while (occurrences(reference.output(), sql) < size_t(done) && Clock::now() < settled && reference.running())
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const trace::TraceEnd end = run.finish();
    reference.stop(SIGTERM);
    const size_t referenceCount = occurrences(reference.output(), sql);

    EXPECT_EQ(run.count(sql), size_t(done));
    EXPECT_EQ(referenceCount, size_t(done));
    EXPECT_EQ(run.count(sql), referenceCount);
    EXPECT_EQ(end.unreadableEvents, 0u);
    EXPECT_FALSE(tracetest::listed(end.sessionId));
}

TEST(TraceServer, AnOrdinaryLoginsSessionSeesItsOwnStatementsOnly)
{
    ScratchDatabase db("trace_ordinary.fdb");
    const testsupport::OrdinaryUser user(db.connectionString(), "TRACE_WATCHER");
    const maintenance::Server admin = tracetest::testServer();
    const maintenance::Server ordinary = tracetest::testServer(user.login());

    TraceRun adminRun(admin, everyStatementOf(db));
    TraceRun own(ordinary, everyStatementOf(db));
    ASSERT_TRUE(adminRun.waitStarted());
    ASSERT_TRUE(own.waitStarted());
    EXPECT_TRUE(adminRun.seesAllAttachments());
    EXPECT_FALSE(own.seesAllAttachments());

    const std::string adminSql = "select 101 from rdb$database";
    const std::string userSql = "select 102 from rdb$database";
    tracetest::runStatement(db.connectionString(), TestServer::get().login, adminSql, 2);
    tracetest::runStatement(db.connectionString(), user.login(), userSql, 2);
    EXPECT_TRUE(own.waitFor([&](const std::vector<trace::TraceEvent>& events) { return countOf(events, userSql) >= 2; }));
    EXPECT_TRUE(adminRun.waitFor([&](const std::vector<trace::TraceEvent>& events) {
        return countOf(events, userSql) >= 2 && countOf(events, adminSql) >= 2;
    })) << "the administrator's session sees every user's statements";
    // A statement of the user's after the others: once the user's session has it, the
    // administrator's statements would have come before it.
    const std::string last = "select 103 from rdb$database";
    tracetest::runStatement(db.connectionString(), user.login(), last);
    EXPECT_TRUE(own.waitFor([&](const std::vector<trace::TraceEvent>& events) { return countOf(events, last) >= 1; }));
    EXPECT_EQ(own.count(userSql), 2u);
    EXPECT_EQ(own.count(adminSql), 0u) << "an ordinary login's session sees another user's statements";

    // The list shows an ordinary login its own sessions only, and the administrator all of them;
    // the server refuses the ordinary login the stop of another user's session.
    std::vector<int64_t> seenByUser, seenByAdmin;
    for (const trace::SessionInfo& s : trace::listSessions(ordinary)) {
        seenByUser.push_back(s.id);
        EXPECT_EQ(s.user, user.login().user);
    }
    for (const trace::SessionInfo& s : trace::listSessions(admin))
        seenByAdmin.push_back(s.id);
    EXPECT_EQ(seenByUser, std::vector<int64_t>{own.sessionId()});
    EXPECT_NE(std::find(seenByAdmin.begin(), seenByAdmin.end(), own.sessionId()), seenByAdmin.end());
    EXPECT_NE(std::find(seenByAdmin.begin(), seenByAdmin.end(), adminRun.sessionId()), seenByAdmin.end());
    try {
        trace::stopSession(ordinary, adminRun.sessionId());
        ADD_FAILURE() << "an ordinary login stopped the administrator's session";
    } catch (const fb::Error& e) {
        EXPECT_NE(std::string(e.what()).find("No permissions"), std::string::npos) << e.what();
    }

    const trace::TraceEnd ownEnd = own.finish();
    const trace::TraceEnd adminEnd = adminRun.finish();
    EXPECT_TRUE(ownEnd.stopped && adminEnd.stopped);
    EXPECT_FALSE(tracetest::listed(ownEnd.sessionId));
    EXPECT_FALSE(tracetest::listed(adminEnd.sessionId));
}

// A run asked to stop, and one whose session someone else stopped on the server: each ends
// in order and no session is left; a stop of a session no longer there says so.
TEST(TraceServer, NoWayOutLeavesASession)
{
    ScratchDatabase db("trace_ways_out.fdb");
    const maintenance::Server server = tracetest::testServer();
    {
        TraceRun run(server, everyStatementOf(db));
        ASSERT_TRUE(run.waitStarted());
        ASSERT_TRUE(tracetest::listed(run.sessionId()));
        const trace::TraceEnd end = run.finish();
        EXPECT_TRUE(end.stopped);
        EXPECT_FALSE(end.ended || end.serverGone || end.leftOnServer);
        EXPECT_FALSE(tracetest::listed(end.sessionId));
        EXPECT_FALSE(trace::stopSession(server, end.sessionId)) << "a stopped session was stopped again";
    }
    {
        TraceRun run(server, everyStatementOf(db));
        ASSERT_TRUE(run.waitStarted());
        // Stopped from another thread on an attachment of its own while the run reads.
        EXPECT_TRUE(trace::stopSession(server, run.sessionId()));
        const trace::TraceEnd end = run.waitForEnd();
        EXPECT_TRUE(end.ended);
        EXPECT_FALSE(end.stopped || end.serverGone || end.leftOnServer);
        EXPECT_FALSE(tracetest::listed(end.sessionId));
    }
}

// What the server refuses reaches the caller with the server's words, and leaves nothing.
TEST(TraceServer, ARefusedStartIsTheServersError)
{
    const struct {
        const char* what;
        std::string database;
        fb::Login login;
        std::string words;
    } cases[] = {
        {"a database the server does not know", TestServer::get().localPath("no_such_trace.fdb"),
         TestServer::get().login, "No such file or directory"},
        {"a wrong password", TestServer::get().localPath("no_such_trace.fdb"),
         {TestServer::get().login.user, "not-the-password"}, "Your user name and password are not defined"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            trace::databaseFileName(tracetest::testServer(c.login), c.database);
            ADD_FAILURE() << "no error";
        } catch (const fb::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
        }
    }
    try {
        trace::TraceOptions o;
        o.database = "/some/where.fdb";
        trace::TraceSession::start(tracetest::testServer({TestServer::get().login.user, "not-the-password"}), o);
        ADD_FAILURE() << "a session started with a wrong password";
    } catch (const fb::Error& e) {
        EXPECT_NE(std::string(e.what()).find("Your user name and password are not defined"), std::string::npos)
            << e.what();
    }
}
