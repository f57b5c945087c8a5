// A trace session on Firebird 4 and 5 servers, when the test command is told of one (see
// support/NewerServer.h); skipped otherwise: the statements without a number (DDL,
// COMMIT RETAIN), a parameter whose value runs over lines and the renumbered transaction come
// as events, none unreadable, and no session is left on the server.
#include "trace/TraceRun.h"

#include "support/NewerServer.h"

#include "trace/TraceSession.h"

#include <gtest/gtest.h>

namespace {

class TraceOtherVersions : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(TraceOtherVersions, StatementsWithoutANumberAndValuesOverLinesAreRead)
{
    const std::optional<testsupport::TestServer> s = testsupport::newerServer(GetParam());
    if (!s)
        GTEST_SKIP() << testsupport::newerServerMissing(GetParam());
    const maintenance::Server server{fb::TProtocol::TCP, s->host, s->login};
    testsupport::ScratchDatabase db(*s, "vigilo_trace_odd.fdb");
    trace::TraceOptions options;
    options.database = trace::databaseFileName(server, db.path());
    options.slowerThanMs = 0;
    options.plans = true;
    options.parameters = true;
    tracetest::TraceRun run(server, options);
    ASSERT_TRUE(run.waitStarted());
    const tracetest::OddStatements odd = tracetest::runOddStatements(s->host + ":" + db.path(), s->login);
    EXPECT_TRUE(run.waitFor([&](const std::vector<trace::TraceEvent>& events) {
        return tracetest::haveOddStatements(events, odd, true);
    }));
    const trace::TraceEnd end = run.finish();
    EXPECT_TRUE(end.stopped);
    EXPECT_EQ(end.unreadableEvents, 0u);
    EXPECT_EQ(end.cutOffEvents, 0u);
    tracetest::expectOddStatements(run.events(), odd, true);
    for (const trace::SessionInfo& listed : trace::listSessions(server))
        EXPECT_NE(listed.id, end.sessionId) << "the session is left on the server";
}

INSTANTIATE_TEST_SUITE_P(Versions, TraceOtherVersions, ::testing::Values(4, 5),
                         [](const ::testing::TestParamInfo<int>& info) { return "Firebird" + std::to_string(info.param); });
