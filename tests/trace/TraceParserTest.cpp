// The trace's output read into events: a session as the server wrote it, fed in pieces of
// any size, and the forms of an event's lines one by one.
#include "trace/TraceParser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> fixtureLines(const std::string& name)
{
    const char* dir = std::getenv("VIGILO_FIXTURES");
    std::ifstream in(std::string(dir ? dir : "tests/fixtures") + "/trace/" + name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<trace::TraceEvent> parseInPieces(const std::vector<std::string>& lines, size_t piece, bool keep,
                                             trace::TraceParser* out = nullptr)
{
    trace::TraceParser parser(keep);
    std::vector<trace::TraceEvent> events;
    for (size_t i = 0; i < lines.size(); i += piece) {
        const std::vector<std::string> part(lines.begin() + static_cast<std::ptrdiff_t>(i),
                                            lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), i + piece)));
        parser.feed(part, events);
    }
    parser.finish(events);
    if (out)
        *out = parser;
    return events;
}

const std::string Rule(79, '-');
const std::string Carets(79, '^');
const std::string Header = "2027-01-04T13:55:38.8090 (27927:0x7fbd08d5f440) EXECUTE_STATEMENT_FINISH";
const std::string Attachment =
    "\t/data/employee.fdb (ATT_45, SYSDBA:NONE, UTF8, TCPv4:127.0.0.1/40500)";

} // namespace

TEST(TraceParser, ASessionAsTheServerWroteItGivesItsStatements)
{
    const std::vector<std::string> lines = fixtureLines("session.txt");
    ASSERT_GT(lines.size(), 50u);
    trace::TraceParser parser;
    const std::vector<trace::TraceEvent> events = parseInPieces(lines, lines.size(), false, &parser);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(parser.sessionId(), 2);
    EXPECT_EQ(parser.skippedEvents(), 2u) << "TRACE_INIT and TRACE_FINI";
    EXPECT_EQ(parser.unreadableEvents(), 0u);
    const std::vector<std::string> notices = parser.takeNotices();
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0], "Error creating trace session for database \"/var/tmp/vigilo-0/explore/security3.fdb\":");
    EXPECT_EQ(notices[2], "line 1: error while compiling regular expression "
                          "\"/var/tmp/vigilo-0/explore/data/employee.fdb\"");
    EXPECT_TRUE(parser.takeNotices().empty()) << "taken notices are gone";

    const trace::TraceEvent& first = events[0];
    EXPECT_EQ(first.time, "2027-01-04T13:55:38.8090");
    EXPECT_EQ(first.kind, "EXECUTE_STATEMENT_FINISH");
    EXPECT_FALSE(first.failed);
    EXPECT_EQ(first.attachment.database, "/var/tmp/vigilo-0/explore/data/employee.fdb");
    EXPECT_EQ(first.attachment.id, 45);
    EXPECT_EQ(first.attachment.user, "SYSDBA");
    EXPECT_EQ(first.attachment.role, "NONE");
    EXPECT_EQ(first.attachment.charset, "UTF8");
    EXPECT_EQ(first.attachment.protocol, "TCPv4");
    EXPECT_EQ(first.attachment.address, "127.0.0.1/40500");
    EXPECT_EQ(first.attachment.process, "/tmp/probe/probe2");
    EXPECT_EQ(first.attachment.processId, 19744);
    EXPECT_EQ(first.transactionId, 178);
    EXPECT_EQ(first.transactionOptions, "CONCURRENCY | WAIT | READ_WRITE");
    EXPECT_EQ(first.statementId, 27);
    // The text keeps its empty line and a line that looks like the event's tail.
    EXPECT_EQ(first.sql, "select count(*)\n  from employee\n\n-- 1 records fetched\nwhere emp_no > ? and last_name <> ?");
    EXPECT_EQ(first.plan, "PLAN (EMPLOYEE INDEX (RDB$PRIMARY7))");
    EXPECT_TRUE(first.parameters.empty()) << "parameters are dropped unless asked for";
    EXPECT_EQ(first.recordsFetched, 1);
    EXPECT_EQ(first.elapsedMs, 0);
    EXPECT_EQ(first.reads, 1);
    EXPECT_EQ(first.writes, 0);
    EXPECT_EQ(first.fetches, 44);
    EXPECT_EQ(first.marks, 0);

    EXPECT_EQ(events[1].sql, "update employee set first_name = first_name where emp_no = 2");
    EXPECT_EQ(events[1].reads, 4);
    EXPECT_EQ(events[1].fetches, 67);
    EXPECT_EQ(events[1].marks, 2);
    EXPECT_TRUE(events[2].failed);
    EXPECT_EQ(events[2].kind, "FAILED EXECUTE_STATEMENT_FINISH");
    EXPECT_EQ(events[2].statementId, 34);
    EXPECT_EQ(events[2].plan, "PLAN (RDB$DATABASE NATURAL)");

    const std::vector<trace::TraceEvent> kept = parseInPieces(lines, lines.size(), true);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].parameters,
              (std::vector<std::string>{"param0 = smallint, \"3\"", "param1 = varchar(20), \"O'Brien\""}));
    EXPECT_EQ(kept[0].sql, first.sql) << "the text is the same with the parameters kept";
}

TEST(TraceParser, PiecesOfAnySizeGiveTheSameEvents)
{
    const std::vector<std::string> lines = fixtureLines("session.txt");
    const std::vector<trace::TraceEvent> whole = parseInPieces(lines, lines.size(), true);
    for (const size_t piece : {size_t(1), size_t(2), size_t(7), size_t(13)}) {
        SCOPED_TRACE(piece);
        const std::vector<trace::TraceEvent> events = parseInPieces(lines, piece, true);
        ASSERT_EQ(events.size(), whole.size());
        for (size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].sql, whole[i].sql);
            EXPECT_EQ(events[i].plan, whole[i].plan);
            EXPECT_EQ(events[i].parameters, whole[i].parameters);
            EXPECT_EQ(events[i].fetches, whole[i].fetches);
        }
    }
}

TEST(TraceParser, AnEventIsHandedOnAsSoonAsItIsWhole)
{
    trace::TraceParser parser;
    std::vector<trace::TraceEvent> events;
    parser.feed({Header, Attachment, "", "Statement 7:", Rule, "select 1 from rdb$database", "", "", "1 records fetched"},
                events);
    EXPECT_TRUE(events.empty()) << "empty lines in the text do not end the event";
    parser.feed({"     12 ms, 3 fetch(es)"}, events);
    EXPECT_TRUE(events.empty());
    parser.feed({""}, events);
    ASSERT_EQ(events.size(), 1u) << "the empty line after the counts ends it, before any next event";
    EXPECT_EQ(events[0].sql, "select 1 from rdb$database\n\n");
    EXPECT_EQ(events[0].elapsedMs, 12);
    EXPECT_TRUE(events[0].attachment.process.empty());
    EXPECT_EQ(events[0].transactionId, 0);
}

TEST(TraceParser, TheFormsOfAnEvent)
{
    struct Case {
        const char* what;
        std::vector<std::string> body;
        bool readable;
        std::string sql;
        std::string plan;
        size_t parameters;
    };
    const std::vector<Case> cases = {
        {"no plan, no parameters", {Attachment, "", "Statement 1:", Rule, "select 1", "1 records fetched", "0 ms"},
         true, "select 1", "", 0},
        {"parameters without a plan",
         {Attachment, "", "Statement 1:", Rule, "select ?", "", "param0 = integer, \"5\"",
          "...2 more arguments skipped...", "", "1 records fetched", "0 ms, 2 fetch(es)"},
         true, "select ?", "", 2},
        {"a text that holds a rule of carets keeps it: the plan follows the last one",
         {Attachment, "", "Statement 1:", Rule, "select 1", Carets, "x", Carets, "PLAN (A NATURAL)",
          "PLAN (B NATURAL)", "1 records fetched", "0 ms"},
         true, "select 1\n" + Carets + "\nx", "PLAN (A NATURAL)\nPLAN (B NATURAL)", 0},
        {"a text ending in an empty line and a line like a parameter",
         {Attachment, "", "Statement 1:", Rule, "select 1", "", "param0 = 1", "1 records fetched", "0 ms"},
         true, "select 1\n\nparam0 = 1", "", 0},
        {"a text cut by the server",
         {Attachment, "", "Statement 1:", Rule, "select count(*) f...", "1 records fetched", "0 ms"},
         true, "select count(*) f...", "", 0},
        {"an empty text", {Attachment, "", "Statement 1:", Rule, "0 records fetched", "0 ms"}, true, "", "", 0},
        {"no attachment line", {"", "Statement 1:", Rule, "select 1", "1 records fetched", "0 ms"}, false, "", "", 0},
        {"no statement line", {Attachment, "", Rule, "select 1", "1 records fetched", "0 ms"}, false, "", "", 0},
        {"no counts", {Attachment, "", "Statement 1:", Rule, "select 1", "1 records fetched"}, false, "", "", 0},
        {"counts out of order",
         {Attachment, "", "Statement 1:", Rule, "select 1", "1 records fetched", "0 ms, 2 fetch(es), 1 read(s)"},
         false, "", "", 0},
        {"a number too large",
         {Attachment, "", "Statement 1:", Rule, "select 1", "99999999999999999999 records fetched", "0 ms"}, false, "",
         "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<trace::TraceEvent> e = trace::parseStatementEvent(Header, c.body, true);
        ASSERT_EQ(e.has_value(), c.readable);
        if (!e)
            continue;
        EXPECT_EQ(e->sql, c.sql);
        EXPECT_EQ(e->plan, c.plan);
        EXPECT_EQ(e->parameters.size(), c.parameters);
    }
}

TEST(TraceParser, CountsAndTheAttachmentLine)
{
    const auto counts = [](const std::string& line) {
        return trace::parseStatementEvent(Header, {Attachment, "", "Statement 1:", Rule, "x", "0 records fetched", line},
                                          false);
    };
    const std::optional<trace::TraceEvent> all = counts("   1500 ms, 7 read(s), 3 write(s), 90 fetch(es), 4 mark(s)");
    ASSERT_TRUE(all);
    EXPECT_EQ(all->elapsedMs, 1500);
    EXPECT_EQ(all->reads, 7);
    EXPECT_EQ(all->writes, 3);
    EXPECT_EQ(all->fetches, 90);
    EXPECT_EQ(all->marks, 4);
    const std::optional<trace::TraceEvent> some = counts("2 ms, 3 write(s)");
    ASSERT_TRUE(some);
    EXPECT_EQ(some->writes, 3);
    EXPECT_EQ(some->reads, 0);
    for (const char* bad : {"ms", "-1 ms", "2 ms 3 fetch(es)", "2 ms, fetch(es)", "2 ms, 3 read(s), 4 read(s)"})
        EXPECT_FALSE(counts(bad)) << bad;

    struct Where {
        std::string line;
        std::string database, user, role, charset, protocol, address;
    };
    const std::vector<Where> places = {
        {"\t/d b/x (1).fdb (ATT_5, SYSDBA:NONE, NONE, <internal>)", "/d b/x (1).fdb", "SYSDBA", "NONE", "NONE",
         "<internal>", ""},
        {"\t/x.fdb (ATT_5, A, B:RDB$ADMIN, WIN1252, TCPv6:::1/50000)", "/x.fdb", "A, B", "RDB$ADMIN", "WIN1252",
         "TCPv6", "::1/50000"},
    };
    for (const Where& w : places) {
        SCOPED_TRACE(w.line);
        const std::optional<trace::TraceEvent> e =
            trace::parseStatementEvent(Header, {w.line, "", "Statement 1:", Rule, "x", "0 records fetched", "0 ms"}, false);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->attachment.id, 5);
        EXPECT_EQ(e->attachment.database, w.database);
        EXPECT_EQ(e->attachment.user, w.user);
        EXPECT_EQ(e->attachment.role, w.role);
        EXPECT_EQ(e->attachment.charset, w.charset);
        EXPECT_EQ(e->attachment.protocol, w.protocol);
        EXPECT_EQ(e->attachment.address, w.address);
    }
}

TEST(TraceParser, AnEventThatTheEndOfTheOutputCutsOffIsCountedApart)
{
    trace::TraceParser parser;
    std::vector<trace::TraceEvent> events;
    parser.feed({Header, Attachment, "", "Statement 7:", std::string(34, '-')}, events);
    parser.finish(events);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(parser.cutOffEvents(), 1u);
    EXPECT_EQ(parser.unreadableEvents(), 0u);

    trace::TraceParser whole;
    whole.feed({Header, Attachment, "", "Statement 7:", Rule, "select 1", "1 records fetched", "0 ms"}, events);
    whole.finish(events);
    EXPECT_EQ(events.size(), 1u) << "an event whose empty line the end left out is whole";
    EXPECT_EQ(whole.cutOffEvents(), 0u);
}

TEST(TraceParser, WhatIsNoStatementIsSkippedAndWhatCannotBeReadIsCounted)
{
    trace::TraceParser parser;
    std::vector<trace::TraceEvent> events;
    parser.feed({"Trace session ID 12 started",
                 "2027-01-04T13:55:38.8030 (27927:0x7fbd08d5f440) ATTACH_DATABASE",
                 "\t/data/employee.fdb (ATT_45, SYSDBA:NONE, UTF8, TCPv4:127.0.0.1/40500)",
                 "",
                 Header, "garbage", "",
                 Header, Attachment, "", "Statement 1:", Rule, "select 1", "1 records fetched", "0 ms", "",
                 "2027-01-04 13:55 not a header", "2027-01-04 13:55 not a header"},
                events);
    parser.finish(events);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(parser.sessionId(), 12);
    EXPECT_EQ(parser.skippedEvents(), 1u);
    EXPECT_EQ(parser.unreadableEvents(), 1u);
    EXPECT_EQ(parser.takeNotices(), std::vector<std::string>{"2027-01-04 13:55 not a header"}) << "each notice once";
    for (const char* line : {"2027-01-04T13:55:38.8030 (27927:0x7fbd) TRACE_INIT",
                             "2027-01-04T13:55:38.8030 (1:0xA) FAILED EXECUTE_STATEMENT_FINISH"})
        EXPECT_TRUE(trace::isEventHeader(line)) << line;
    for (const char* line : {"2027-01-04T13:55:38.803 (1:0xa) X", "2027-01-04T13:55:38.8030 (1:a) X",
                             "2027-01-04T13:55:38.8030 (1:0xa) ", "2027-01-04T13:55:38.8030 (1:0xa) lower", ""})
        EXPECT_FALSE(trace::isEventHeader(line)) << line;
}
