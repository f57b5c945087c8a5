// The session's configuration from the user's choices, the aggregate by statement and the
// newest events kept up to their cap.
#include "trace/Aggregate.h"
#include "trace/RecentEvents.h"
#include "trace/TraceConfig.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

// Checks the parts of the trace that need no server: the text of the session's configuration, the
// grouping of statements with their figures, and the bounded list of newest events.
// traceConfiguration writes the database's name as a quoted SIMILAR TO pattern and throws for
// choices it cannot express. normalisedStatement folds a text into the form that Aggregate groups
// by, so it decides which runs count as one statement. The helper run makes the events for both
// collections and derives their time from the milliseconds, so that a certain run can be
// recognised.
TEST(TraceConfig, TheConfigurationOfTheChoices)
{
    trace::TraceOptions o;
    o.database = "/data/employee.fdb";
    EXPECT_EQ(trace::traceConfiguration(o),
              "database = \"/data/employee.fdb\"\n{\n"
              "\tenabled = true\n"
              "\tlog_initfini = false\n"
              "\tlog_statement_finish = true\n"
              "\ttime_threshold = 1000\n"
              "\tmax_sql_length = 32000\n"
              "\tprint_plan = false\n"
              "\tprint_perf = false\n"
              "\tmax_arg_count = 1\n\tmax_arg_length = 1\n"
              "}\n");
    // 0 is the lowest threshold allowed, and it must be written out as 0 and not be taken for a
    // choice that was not made.
    o.slowerThanMs = 0;
    o.plans = true;
    o.parameters = true;
    const std::string text = trace::traceConfiguration(o);
    EXPECT_NE(text.find("\ttime_threshold = 0\n"), std::string::npos);
    EXPECT_NE(text.find("\tprint_plan = true\n"), std::string::npos);
    // Keeping parameters shows in the limits: up to 30 arguments in place of the 1 written without
    // the option.
    EXPECT_NE(text.find("\tmax_arg_count = 30\n"), std::string::npos);
}

TEST(TraceConfig, TheDatabaseIsMatchedExactlyWhateverItsNameHolds)
{
    struct Case {
        std::string database;
        std::string line;   // the configuration's first line
    };
    // Characters with a meaning in SIMILAR TO get a backslash, so vigilo-0 becomes vigilo\-0, and
    // a backslash itself is doubled. A brace is doubled besides being escaped: { becomes \{{. A
    // name with a double quote is put in single quotes, while one with only an apostrophe stays in
    // double quotes.
    const std::vector<Case> cases = {
        {"/var/tmp/vigilo-0/data/employee.fdb", "database = \"/var/tmp/vigilo\\-0/data/employee.fdb\""},
        {"/d/we ird(1)+x_%{a}.fdb", "database = \"/d/we ird\\(1\\)\\+x\\_\\%\\{{a\\}}.fdb\""},
        {"/d/[a|b]^c*d?.fdb", "database = \"/d/\\[a\\|b\\]\\^c\\*d\\?.fdb\""},
        {"C:\\data\\db.fdb", "database = \"C:\\\\data\\\\db.fdb\""},
        {"/d/say \"hi\".fdb", "database = '/d/say \"hi\".fdb'"},
        {"/d/it's.fdb", "database = \"/d/it's.fdb\""},
    };
    for (const Case& c : cases) {
        trace::TraceOptions o;
        o.database = c.database;
        const std::string text = trace::traceConfiguration(o);
        EXPECT_EQ(text.substr(0, text.find('\n')), c.line) << c.database;
    }
    EXPECT_EQ(trace::similarToLiteral("a.b-c"), "a.b\\-c") << "a dot means itself in SIMILAR TO";

    // A name over two lines or with a tab is refused, and so is one holding both kinds of quote,
    // since neither kind is then left to enclose it.
    const std::vector<std::string> refused = {"", "/d/a\nb.fdb", "/d/a\tb.fdb", "/d/\"it's\".fdb"};
    for (const std::string& database : refused) {
        trace::TraceOptions o;
        o.database = database;
        EXPECT_THROW(trace::traceConfiguration(o), std::invalid_argument) << database;
    }
    // The two values just outside the range, one at each end.
    for (const int64_t threshold : {int64_t(-1), trace::MaxThresholdMs + 1}) {
        trace::TraceOptions o;
        o.database = "/d/x.fdb";
        o.slowerThanMs = threshold;
        EXPECT_THROW(trace::traceConfiguration(o), std::invalid_argument) << threshold;
    }
}

TEST(TraceAggregate, TheTextIsFoldedOutsideLiteralsAndComments)
{
    struct Case {
        const char* sql;
        const char* normalised;
    };
    // The newline that ends a -- comment stays, because a space in its place would draw "from t"
    // into the comment. An apostrophe inside q'{...}' does not close the literal, nor does a
    // doubled one in an ordinary literal, and a literal that is never closed reaches to the end of
    // the text.
    const Case cases[] = {
        {"  select *\n\tfrom   t\r\n where id = 1  ", "select * from t where id = 1"},
        {"select 'a  b', \"Two  Words\"\nfrom t", "select 'a  b', \"Two  Words\" from t"},
        {"select 'it''s  here' from t", "select 'it''s  here' from t"},
        {"select q'{it's  here}'   from t", "select q'{it's  here}' from t"},
        {"select 1 -- a  note\n   from t", "select 1 -- a  note\nfrom t"},
        {"select /* two\n  lines */  1", "select /* two\n  lines */ 1"},
        {"select 'open  literal", "select 'open  literal"},
        {"", ""},
        {" \n\t ", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trace::normalisedStatement(c.sql), c.normalised) << c.sql;
    EXPECT_NE(trace::normalisedStatement("select * from t where id = 1"),
              trace::normalisedStatement("select * from t where id = 2"))
        << "literals are not folded";
}

namespace {

// Runs with the same milliseconds get the same time, such as t500, so tests that must tell them
// apart give them different reads.
trace::TraceEvent run(const std::string& sql, int64_t ms, int64_t reads = 0, int64_t fetches = 0, bool failed = false)
{
    trace::TraceEvent e;
    e.sql = sql;
    e.elapsedMs = ms;
    e.reads = reads;
    e.fetches = fetches;
    e.failed = failed;
    e.time = "t" + std::to_string(ms);
    return e;
}

} // namespace

TEST(TraceAggregate, GroupsHaveTheirCountsTimesAndSlowestRun)
{
    trace::Aggregate aggregate;
    // 20 runs of one statement, written in two ways, with times 1..20 ms: the 95th percentile
    // by nearest rank is the 19th.
    for (int ms = 1; ms <= 20; ++ms)
        aggregate.add(run(ms % 2 ? "select * from a" : "select *\n  from a", ms, 2, 10, ms == 3));
    // Two runs total 1000 ms, which puts b before a with its 210 ms although a ran ten times as
    // often. Both take 500 ms, and their reads, 100 and 1, show which one is kept as the slowest.
    aggregate.add(run("select * from b", 500, 100, 1000));
    aggregate.add(run("select * from b", 500, 1, 1));
    aggregate.add(run("select * from c", 1));
    EXPECT_EQ(aggregate.events(), 23u);
    const std::vector<trace::StatementGroup> groups = aggregate.groups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].text, "select * from b") << "sorted by total time";
    EXPECT_EQ(groups[0].count, 2u);
    EXPECT_EQ(groups[0].totalMs, 1000);
    EXPECT_EQ(groups[0].slowest.reads, 100) << "the first of equally slow runs";
    EXPECT_EQ(groups[0].totalReads, 101);
    EXPECT_EQ(groups[0].totalFetches, 1001);
    const trace::StatementGroup& a = groups[1];
    EXPECT_EQ(a.text, "select * from a");
    EXPECT_EQ(a.count, 20u);
    EXPECT_EQ(a.failed, 1u);
    // 1 + 2 + ... + 20 is 210, and 210 / 20 gives the mean of 10.5.
    EXPECT_EQ(a.totalMs, 210);
    EXPECT_DOUBLE_EQ(a.meanMs, 10.5);
    EXPECT_EQ(a.maxMs, 20);
    EXPECT_EQ(a.p95Ms, 19);
    EXPECT_EQ(a.slowest.time, "t20");
    EXPECT_EQ(a.totalReads, 40);
    EXPECT_EQ(a.totalFetches, 200);
    EXPECT_EQ(groups[2].p95Ms, 1) << "one run is its own percentile";

    aggregate.add(run("select * from a", 1000));
    const std::optional<trace::StatementGroup> again = aggregate.group("select * from a");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->count, 21u);
    // With 21 runs the rank is 0.95 * 21 = 19.95, rounded up to 20, and the 20th of the sorted
    // times 1..20, 1000 is 20. The new run of 1000 ms shows only in the maximum.
    EXPECT_EQ(again->p95Ms, 20) << "worked out again after a new run";
    EXPECT_EQ(again->maxMs, 1000);
    EXPECT_FALSE(aggregate.group("select * from z"));
    aggregate.clear();
    EXPECT_EQ(aggregate.events(), 0u);
    EXPECT_TRUE(aggregate.groups().empty());
}

TEST(TraceRecentEvents, TheNewestAreKeptUpToTheCapAndTheRestCounted)
{
    // With room for 3, adding 1 to 5 pushes out 1 and 2. Index 0 is the newest, 5, and index 2 the
    // oldest still kept, 3; the total is the 3 kept plus the 2 dropped.
    trace::RecentEvents recent(3);
    for (int i = 1; i <= 5; ++i)
        recent.add(run("select " + std::to_string(i), i));
    EXPECT_EQ(recent.size(), 3u);
    EXPECT_EQ(recent.dropped(), 2u);
    EXPECT_EQ(recent.total(), 5u);
    EXPECT_EQ(recent.newest(0).sql, "select 5");
    EXPECT_EQ(recent.newest(2).sql, "select 3");
    EXPECT_EQ(trace::RecentEvents().cap(), 10000u);
    recent.clear();
    EXPECT_EQ(recent.size(), 0u);
    // Clearing also forgets the number of dropped events, so counting starts afresh.
    EXPECT_EQ(recent.dropped(), 0u);
}
