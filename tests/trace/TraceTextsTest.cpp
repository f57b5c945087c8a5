// The trace's texts for people: an event, the table of statements and a group's details.
#include "trace/Aggregate.h"
#include "trace/TraceTexts.h"

#include "fb/SqlText.h"

#include <gtest/gtest.h>


namespace {

// A finished statement with fixed connection, transaction and page numbers, so that the tests can
// spell out whole expected texts. Just the SQL and the elapsed time vary. Writes and marks are not
// set here, and the texts show them as 0.
trace::TraceEvent event(const std::string& sql, int64_t ms)
{
    trace::TraceEvent e;
    e.time = "2027-01-04T13:49:30.7660";
    e.kind = "EXECUTE_STATEMENT_FINISH";
    e.attachment.id = 31;
    e.attachment.database = "/data/employee.fdb";
    e.attachment.user = "SYSDBA";
    // The role NONE leaves no trace in the text; a real one appears as "(role REPORTER)" after the
    // user.
    e.attachment.role = "NONE";
    e.attachment.charset = "UTF8";
    e.attachment.protocol = "TCPv4";
    e.attachment.address = "127.0.0.1/39060";
    e.attachment.process = "/usr/bin/isql-fb";
    e.attachment.processId = 4711;
    e.transactionId = 173;
    e.transactionOptions = "CONCURRENCY | WAIT | READ_WRITE";
    e.statementId = 27;
    e.sql = sql;
    e.recordsFetched = 1;
    e.elapsedMs = ms;
    e.reads = 2;
    e.fetches = 45;
    return e;
}

} // namespace

TEST(TraceTexts, AnEventInAFewLines)
{
    // Line breaks, tabs and runs of blanks in the SQL become one blank, but the two blanks inside
    // the quoted literal must survive, since they are part of the value.
    trace::TraceEvent e = event("select *\n  from   employee\twhere name = 'a  b'", 1234);
    EXPECT_EQ(trace::eventText(e),
              "2027-01-04T13:49:30.7660  1234 ms  SYSDBA from TCPv4 127.0.0.1/39060, /usr/bin/isql-fb, PID 4711\n"
              "  1 record fetched, 2 reads, 0 writes, 45 fetches, 0 marks\n"
              "  select * from employee where name = 'a  b'\n");
    // With protocol, address, process and process number empty, the whole "from ..." part goes
    // away instead of leaving stray commas. The plan is folded into one line like the SQL.
    e.failed = true;
    e.attachment.role = "REPORTER";
    e.attachment.protocol.clear();
    e.attachment.address.clear();
    e.attachment.process.clear();
    e.attachment.processId = 0;
    e.plan = "PLAN (EMPLOYEE\n  NATURAL)";
    e.parameters = {"param0 = varchar(5), \"maria\""};
    EXPECT_EQ(trace::eventText(e),
              "2027-01-04T13:49:30.7660  1234 ms  FAILED  SYSDBA (role REPORTER)\n"
              "  1 record fetched, 2 reads, 0 writes, 45 fetches, 0 marks\n"
              "  select * from employee where name = 'a  b'\n"
              "  PLAN (EMPLOYEE NATURAL)\n"
              "  param0 = varchar(5), \"maria\"\n");
    // Cut to the width by characters, never inside one: "ä" and "€" are several bytes.
    e = event("select 'ää€€ää' from rdb$database", 5);
    // The three dots count towards the width: "2027-01-04T" is 11 characters, plus 3 makes 14. The
    // last line also has 14 characters, though its "ä" makes it 15 bytes.
    const std::vector<std::string> cut = fb::splitLines(trace::eventText(e, 14));
    ASSERT_EQ(cut.size(), 3u);
    EXPECT_EQ(cut[0], "2027-01-04T...");
    EXPECT_EQ(cut[2], "  select 'ä...");
}

TEST(TraceTexts, TheStatementsByTotalTime)
{
    // The three runs share one SQL text and so one group: 10 + 30 + 20 = 60 ms in total, mean
    // 20.0, reads 3 * 2 = 6, fetches 3 * 45 = 135. The failed update was added last and ran once,
    // yet it comes first with its 1500 ms.
    trace::Aggregate aggregate;
    for (int64_t ms : {10, 30, 20})
        aggregate.add(event("select 1 from rdb$database", ms));
    trace::TraceEvent failed = event("update employee set salary = salary * 2", 1500);
    failed.failed = true;
    aggregate.add(failed);
    // A width of 0 leaves the statements uncut.
    EXPECT_EQ(trace::aggregateText(aggregate.groups(), 0),
              "count  failed  total ms  mean ms  max ms  p95 ms  reads  fetches  statement\n"
              "    1       1      1500   1500.0    1500    1500      2       45  update employee set salary = salary * 2\n"
              "    3       0        60     20.0      30      30      6      135  select 1 from rdb$database\n");
    // The statement fills the rest of the line, at least 20 characters.
    const std::vector<std::string> narrow = fb::splitLines(trace::aggregateText(aggregate.groups(), 100));
    // The columns before the statement take 66 characters. A width of 100 leaves 34 for it, which
    // the update fills with 31 characters and the dots, while the 26 of the select fit.
    ASSERT_EQ(narrow.size(), 3u);
    EXPECT_EQ(narrow[1].size(), 100u);
    EXPECT_TRUE(narrow[1].ends_with("  update employee set salary = sa...")) << narrow[1];
    EXPECT_EQ(narrow[2].substr(66), "select 1 from rdb$database");
    // A width of 30 is less than the columns alone need, so the minimum applies: 17 characters and
    // the dots make 20.
    EXPECT_EQ(fb::splitLines(trace::aggregateText(aggregate.groups(), 30))[2].substr(66), "select 1 from rdb...");
    EXPECT_EQ(trace::aggregateText({}, 120), "No statement was traced.\n");
}

TEST(TraceTexts, AGroupsDetailsNameItsSlowestRun)
{
    trace::Aggregate aggregate;
    // This text differs from the other run's in its line break alone, so both fall into one group.
    // The details print this run's two lines, plan and parameters although it was added second.
    trace::TraceEvent slow = event("select *\nfrom employee", 900);
    slow.plan = "PLAN (EMPLOYEE NATURAL)";
    slow.parameters = {"param0 = integer, \"5\""};
    aggregate.add(event("select * from employee", 100));
    aggregate.add(slow);
    const std::vector<trace::StatementGroup> groups = aggregate.groups();
    ASSERT_EQ(groups.size(), 1u);
    // Times and pages are sums over both runs (100 + 900 ms, 2 * 2 reads, 2 * 45 fetches), whereas
    // the lines under "Slowest run" give the counters of that run alone.
    const std::vector<std::string> expected = {
        "Runs: 2",
        "Time: total 1000 ms, mean 500.0 ms, max 900 ms, 95th percentile 900 ms",
        "Pages: 4 reads, 90 fetches in all",
        "",
        "Statement:",
        "  select *",
        "  from employee",
        "",
        "Plan of the slowest run:",
        "  PLAN (EMPLOYEE NATURAL)",
        "",
        "Slowest run: 2027-01-04T13:49:30.7660 (the server's time), 900 ms",
        "  By SYSDBA from TCPv4 127.0.0.1/39060, /usr/bin/isql-fb, PID 4711",
        "  Attachment 31, transaction 173 (CONCURRENCY | WAIT | READ_WRITE), statement 27",
        "  1 record fetched, 2 reads, 0 writes, 45 fetches, 0 marks",
        "  Parameters:",
        "    param0 = integer, \"5\"",
    };
    EXPECT_EQ(trace::groupDetails(groups[0]), expected);
}

// DDL and COMMIT have no statement number; COMMIT RETAIN gives the transaction a new one; a
// parameter's value may run over lines.
TEST(TraceTexts, StatementsWithoutANumberAndValuesOverLines)
{
    trace::TraceEvent e = event("create table t (a int)", 7);
    e.statementId = 0;
    e.transactionId = 38;
    e.initialTransactionId = 36;
    e.parameters = {"param0 = varchar(9), \"two\n\nlines\"", "param1 = integer, \"1\""};
    const std::vector<std::string> text = fb::splitLines(trace::eventText(e));
    ASSERT_EQ(text.size(), 5u);
    // A line break in a value is written as a backslash and an "n" here; the group's details below
    // break the line instead and indent what follows by two more blanks.
    EXPECT_EQ(text[3], "  param0 = varchar(9), \"two\\n\\nlines\"") << "one line per parameter";
    EXPECT_EQ(text[4], "  param1 = integer, \"1\"");

    trace::Aggregate aggregate;
    aggregate.add(e);
    const std::vector<std::string> details = trace::groupDetails(aggregate.groups().at(0));
    const std::vector<std::string> expected = {
        "  Attachment 31, transaction 38 (started as 36; CONCURRENCY | WAIT | READ_WRITE)",
        "  1 record fetched, 2 reads, 0 writes, 45 fetches, 0 marks",
        "  Parameters:",
        "    param0 = varchar(9), \"two",
        "      ",
        "      lines\"",
    };
    ASSERT_EQ(details.size(), 16u);
    // The six lines before the last one. The attachment line ends without a statement number
    // because that is 0, and no plan section appears because the plan is empty.
    EXPECT_EQ(std::vector<std::string>(details.end() - 7, details.end() - 1), expected);
    EXPECT_EQ(details.back(), "    param1 = integer, \"1\"");
}
