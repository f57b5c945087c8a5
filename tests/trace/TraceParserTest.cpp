// The trace's output read into events: a session as the server wrote it, fed in pieces of
// any size, and the forms of an event's lines one by one.
#include "trace/TraceParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns trace output into events and compares them with what the lines say. Recorded sessions are
// read by fixtureLines, which gives no lines when the file cannot be opened, and go through
// parseInPieces, which feeds them in slices and then calls finish for an event still open at the
// end. Handwritten lines go through TraceParser too, or straight to parseStatementEvent, which
// reads one event's body and gives nothing when it cannot. The parser also counts skipped,
// unreadable and cut-off events and collects notices; these are checked beside the events so that
// no input is lost silently.
std::vector<std::string> fixtureLines(const std::string& name)
{
    const char* dir = std::getenv("VIGILO_FIXTURES");
    std::ifstream in(std::string(dir ? dir : "tests/fixtures") + "/trace/" + name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// piece must be above 0, or the loop would never advance. The last slice is shorter when the lines
// do not divide evenly: 10 lines in pieces of 7 are fed as 7 and 3. keep decides whether the
// events hold their parameters.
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
    // The copy is made after finish, so its counters include what the end of the output decided.
    if (out)
        *out = parser;
    return events;
}

// The line of hyphens stands before a statement's text, the line of carets between the text and
// its plan. A text may hold such lines as well, which several cases below make use of.
const std::string Rule(79, '-');
const std::string Carets(79, '^');
// The time has four decimals and the address in the brackets starts with 0x; isEventHeader refuses
// lines without them.
const std::string Header = "2027-01-04T13:55:38.8090 (27927:0x7fbd08d5f440) EXECUTE_STATEMENT_FINISH";
// The tab at the start belongs to the line. After the path come the attachment's number, the user
// and role, the character set, and the protocol with its address.
const std::string Attachment =
    "\t/data/employee.fdb (ATT_45, SYSDBA:NONE, UTF8, TCPv4:127.0.0.1/40500)";

} // namespace

TEST(TraceParser, ASessionAsTheServerWroteItGivesItsStatements)
{
    const std::vector<std::string> lines = fixtureLines("session.txt");
    // Stops the test when the fixture is missing or cut short, before the events are indexed.
    ASSERT_GT(lines.size(), 50u);
    trace::TraceParser parser;
    const std::vector<trace::TraceEvent> events = parseInPieces(lines, lines.size(), false, &parser);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(parser.sessionId(), 2);
    EXPECT_EQ(parser.skippedEvents(), 2u) << "TRACE_INIT and TRACE_FINI";
    EXPECT_EQ(parser.unreadableEvents(), 0u);
    const std::vector<std::string> notices = parser.takeNotices();
    // Three lines belong to no event and come as notices. They concern security3.fdb, a database
    // other than the one whose statements are traced, and do not keep the session's events from
    // being read.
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

    // The second event's figures differ from the first's, which shows that nothing is carried over
    // from one event to the next.
    EXPECT_EQ(events[1].sql, "update employee set first_name = first_name where emp_no = 2");
    EXPECT_EQ(events[1].reads, 4);
    EXPECT_EQ(events[1].fetches, 67);
    EXPECT_EQ(events[1].marks, 2);
    EXPECT_TRUE(events[2].failed);
    // The word FAILED stays in the kind and also sets the flag. A failed statement still has its
    // number and its plan.
    EXPECT_EQ(events[2].kind, "FAILED EXECUTE_STATEMENT_FINISH");
    EXPECT_EQ(events[2].statementId, 34);
    EXPECT_EQ(events[2].plan, "PLAN (RDB$DATABASE NATURAL)");

    // The same lines are read again with the parameters kept, to show that this choice changes the
    // parameters and not the text.
    const std::vector<trace::TraceEvent> kept = parseInPieces(lines, lines.size(), true);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].parameters,
              (std::vector<std::string>{"param0 = smallint, \"3\"", "param1 = varchar(20), \"O'Brien\""}));
    EXPECT_EQ(kept[0].sql, first.sql) << "the text is the same with the parameters kept";
}

// Sessions traced with this program's configuration on each server version under the same
// load: statements with a number and without one (DDL, COMMIT RETAIN, SET TIME ZONE), a text
// with empty lines and one that looks like the trace's own lines, parameters of every type
// (INT128, DECFLOAT and the time-zone types on 4 and 5; binary values in hex on 5, as bytes
// over several lines before), a statement cut off by its timeout, and the transaction numbers
// that COMMIT RETAIN gives.
TEST(TraceParser, SessionsOfEachServerVersionAreReadWhole)
{
    struct Expected {
        // The event's index in the order of the output.
        size_t event;
        // 0 for a statement that the server wrote without a number, such as DDL or COMMIT RETAIN.
        int64_t statementId;
        // Only the beginning of the text is compared, so long statements need not be repeated
        // here.
        std::string sqlStart;
        // The second number is the one the transaction began with, and 0 when the output names
        // none. After COMMIT RETAIN the two differ: in the Firebird 5 session the update runs in
        // 37, which began as 36.
        int64_t transactionId, initialTransactionId;
        size_t parameters;
        // Pairs of an index into the event's parameters and the full line expected there; the
        // other parameters are only counted.
        std::vector<std::pair<size_t, std::string>> someParameters;
        // Preset, so that only the rows of the statements cut off by the timeout have to name it.
        bool failed = false;
    };
    struct Case {
        const char* fixture;
        size_t events;
        std::vector<Expected> expected;
    };
    // A type the server could not name, with a value it could not show, is passed on as the server
    // wrote it and does not make the event unreadable.
    const std::string timestampOf5 = "param4 = <type26>, \"<unknown>\"";
    // The values over several lines test where a parameter ends: param16 of the first session
    // holds an empty line and quotes of its own. Event 6 of that session has a text imitating the
    // lines for records, counts and parameters. The same load gives different numbers of events,
    // as each session lists only what that server reported.
    const std::vector<Case> cases = {
        {"session-fb5.txt",
         9,
         {{0, 102, "select cast(? as int128), cast(? as decfloat(34))", 31, 0, 19,
           {{0, "param0 = int128, \"170141183460469231731687303715884105727\""},
            {1, "param1 = decfloat(34), \"1.234567890123456789012345678901234E+100\""},
            {3, "param3 = int128(*, -4), \"-12345678901234567890123456789012.3456\""},
            {4, timestampOf5},
            {6, "param6 = varbinary(16), \"410A0A004222FF43\""},
            {16, "param16 = varchar(160), \"two\n\nlines \"quoted\"\""},
            {18, "param18 = bigint(*, -2), \"12345.67\""}}},
          {1, 180, "execute block (a integer = ?, b varchar(10) = ?)", 31, 0, 2, {{1, "param1 = varchar(40), \"seven\""}}},
          {2, 0, "create table parsers_tmp (a integer, b varchar(10))", 32, 0, 0, {}},
          {3, 0, "comment on table parsers_tmp is 'a comment\n\nover lines'", 34, 0, 0, {}},
          {4, 497, "update t set name = ? where id = ?", 37, 36, 2, {{0, "param0 = varchar(200), \"after retain\""}}},
          {5, 0, "commit retain", 38, 36, 0, {}},
          {6, 507, "select 1\nfrom rdb$database\n\n-- 1 records fetched\n--       0 ms, 1 fetch(es)\n\n-- param0", 41, 0, 0,
           {}},
          {7, 0, "set time zone 'America/New_York'", 41, 0, 0, {}},
          {8, 513, "select count(*) from rdb$types a, rdb$types b, rdb$types c", 41, 0, 0, {}, true}}},
        {"session-fb4.txt",
         5,
         {{0, 30, "select cast(? as int128)", 20, 0, 19,
           {{0, "param0 = int128, \"170141183460469231731687303715884105727\""},
            {6, "param6 = varchar(16), \"A\n\n\""},
            {7, "param7 = varchar(4), \"ab\nc\""},
            {8, "param8 = boolean, \"<true>\""}}},
          {1, 0, "create table parsers_tmp", 21, 0, 0, {}},
          {2, 0, "commit retain", 26, 24, 0, {}},
          {3, 197, "update t set name = ? where id = ?", 26, 24, 2, {{1, "param1 = integer, \"1\""}}},
          {4, 205, "select count(*) from rdb$types a", 29, 0, 0, {}, true}}},
        {"session-fb3.txt",
         4,
         {{0, 25, "select cast(? as bigint)", 42, 0, 19,
           {{6, "param6 = varchar(16), \"A\n\n\""}, {7, "param7 = varchar(4), \"ab\nc\""}}},
          {1, 0, "create table parsers_tmp", 43, 0, 0, {}},
          {2, 110, " update rdb$relations set rdb$description =?", 45, 0, 2, {}},
          {3, 191, "update t set name = ? where id = ?", 48, 47, 2, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::vector<std::string> lines = fixtureLines(c.fixture);
        ASSERT_FALSE(lines.empty());
        trace::TraceParser parser;
        // Pieces of 3 lines do not line up with the events, so events are split between calls to
        // feed.
        const std::vector<trace::TraceEvent> events = parseInPieces(lines, 3, true, &parser);
        EXPECT_EQ(parser.unreadableEvents(), 0u);
        // Neither unreadable nor cut off: each event header in the fixture has led to an event or
        // to a skip.
        EXPECT_EQ(parser.cutOffEvents(), 0u);
        EXPECT_TRUE(parser.takeNotices().empty());
        // An ASSERT, because the indices in the table are used on events without a further check.
        ASSERT_EQ(events.size(), c.events);
        for (const Expected& x : c.expected) {
            SCOPED_TRACE(x.event);
            const trace::TraceEvent& e = events[x.event];
            EXPECT_EQ(e.statementId, x.statementId);
            // substr stops at the end of a shorter text, so the comparison then fails without
            // going out of range.
            EXPECT_EQ(e.sql.substr(0, x.sqlStart.size()), x.sqlStart);
            EXPECT_EQ(e.transactionId, x.transactionId);
            EXPECT_EQ(e.initialTransactionId, x.initialTransactionId);
            EXPECT_EQ(e.transactionOptions, "CONCURRENCY | WAIT | READ_WRITE");
            EXPECT_EQ(e.failed, x.failed);
            // An ASSERT again, since someParameters indexes into this list.
            ASSERT_EQ(e.parameters.size(), x.parameters);
            for (const auto& [index, text] : x.someParameters)
                EXPECT_EQ(e.parameters[index], text);
            EXPECT_EQ(e.sql.find("\nparam0 = "), std::string::npos) << "no parameter is taken into the text";
        }
    }
    // The text that looks like the trace's lines is whole, up to its last line.
    const std::vector<trace::TraceEvent> fb5 = parseInPieces(fixtureLines("session-fb5.txt"), 1, false);
    // The entries 6 and 8 are read below, so the number must be right first.
    ASSERT_EQ(fb5.size(), 9u);
    EXPECT_TRUE(fb5[6].sql.ends_with("-- Statement 12:\n--\t\t(TRA_5, CONCURRENCY | WAIT | READ_WRITE)\nwhere 1 = 1"))
        << fb5[6].sql;
    EXPECT_EQ(fb5[6].plan, "PLAN (RDB$DATABASE NATURAL)");
    // The statement stopped by its timeout still brings its time and counts, and these are read
    // although the event is marked as failed.
    EXPECT_EQ(fb5[8].elapsedMs, 48);
    EXPECT_EQ(fb5[8].fetches, 366385);
    EXPECT_TRUE(fb5[0].parameters.empty()) << "parameters are dropped unless asked for";
}

TEST(TraceParser, PiecesOfAnySizeGiveTheSameEvents)
{
    const std::vector<std::string> lines = fixtureLines("session.txt");
    // The session fed in one piece is the measure for the others; its own content is checked in
    // the first test.
    const std::vector<trace::TraceEvent> whole = parseInPieces(lines, lines.size(), true);
    // With 1 there is a break between any two neighbouring lines; 2, 7 and 13 place the breaks
    // differently within the events.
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
    // finish is not called in this test, so the event can only have come from feed.
    trace::TraceParser parser;
    std::vector<trace::TraceEvent> events;
    // The line "1 records fetched" does not end the event either: the counts have still to come,
    // and until then the line might belong to the text.
    parser.feed({Header, Attachment, "", "Statement 7:", Rule, "select 1 from rdb$database", "", "", "1 records fetched"},
                events);
    EXPECT_TRUE(events.empty()) << "empty lines in the text do not end the event";
    // Even with the counts there the event is held back, for they too could be a line of the text.
    // The empty line behind them settles it.
    parser.feed({"     12 ms, 3 fetch(es)"}, events);
    EXPECT_TRUE(events.empty());
    parser.feed({""}, events);
    ASSERT_EQ(events.size(), 1u) << "the empty line after the counts ends it, before any next event";
    // The two empty lines before the tail belong to the statement: three lines joined by newlines
    // end in two of them.
    EXPECT_EQ(events[0].sql, "select 1 from rdb$database\n\n");
    EXPECT_EQ(events[0].elapsedMs, 12);
    // The lines for the process and the transaction are missing here. Their fields stay empty and
    // 0, and the event is read all the same.
    EXPECT_TRUE(events[0].attachment.process.empty());
    EXPECT_EQ(events[0].transactionId, 0);
}

TEST(TraceParser, TheFormsOfAnEvent)
{
    // Each case is the body of one event, without its header. For an unreadable one only readable
    // is checked, and its other values are left empty.
    struct Case {
        const char* what;
        std::vector<std::string> body;
        // False when the attachment line, the rule or the counts are missing, when the counts are
        // out of order, or when a number does not fit: 99999999999999999999 has 20 digits, and 64
        // bits end at 9223372036854775807.
        bool readable;
        std::string sql;
        std::string plan;
        // The line about skipped arguments counts as an entry, so one parameter with such a line
        // makes 2.
        size_t parameters;
    };
    // The plan begins after the last line of carets, so earlier ones stay in the text. Parameters
    // are a list only if they begin with param0 and their quotes close; otherwise the lines stay
    // in the text. A list between empty lines takes these with it, while one that is refused
    // leaves them in the text. When the text itself seems to hold a list, it ends before the first
    // param0, and no plan is found after it; cutting there gives the same text for each run,
    // whatever the values are.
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
        {"a statement without a number (DDL, COMMIT, SET ...): the rule alone",
         {Attachment, "\t\t(TRA_9, CONCURRENCY | WAIT | READ_WRITE)", "", Rule, "create table x (a int)",
          "0 records fetched", "3 ms, 1 read(s)"},
         true, "create table x (a int)", "", 0},
        {"a statement whose text the server did not have",
         {Attachment, "", "Statement 8, <unknown, bug?>:", "", "param0 = integer, \"1\"", "", "0 records fetched", "0 ms"},
         true, "", "", 1},
        {"a value over lines, empty ones and quotes among them",
         {Attachment, "", "Statement 1:", Rule, "select ?, ?", "", "param0 = varchar(9), \"a\"", "", "b\"",
          "param1 = varchar(9), \"\"", "", "1 records fetched", "0 ms"},
         true, "select ?, ?", "", 2},
        {"a value holding a line like the next parameter's, and the skipped ones",
         {Attachment, "", "Statement 1:", Rule, "select ?", "", "param0 = varchar(9), \"x", "param1 = y\"",
          "...1 more arguments skipped...", "", "1 records fetched", "0 ms"},
         true, "select ?", "", 2},
        {"a value whose closing quote never came is no list: it stays in the text",
         {Attachment, "", "Statement 1:", Rule, "select ?", "", "param0 = varchar(9), \"x", "", "1 records fetched",
          "0 ms"},
         true, "select ?\n\nparam0 = varchar(9), \"x\n", "", 0},
        {"parameters out of order are no list", 
         {Attachment, "", "Statement 1:", Rule, "select ?", "", "param1 = integer, \"1\"", "", "1 records fetched",
          "0 ms"},
         true, "select ?\n\nparam1 = integer, \"1\"\n", "", 0},
        {"a text holding a list of parameters is cut there, the same in every run",
         {Attachment, "", "Statement 1:", Rule, "select ?", "", "param0 = x\"", "from t", Carets, "PLAN (T NATURAL)", "",
          "param0 = integer, \"1\"", "", "1 records fetched", "0 ms"},
         true, "select ?", "", 1},
        {"a statement line and no rule", {Attachment, "", "Statement 1:", "select 1", "1 records fetched", "0 ms"}, false,
         "", "", 0},
        {"no attachment line", {"", "Statement 1:", Rule, "select 1", "1 records fetched", "0 ms"}, false, "", "", 0},
        {"neither a statement line nor a rule", {Attachment, "", "select 1", "1 records fetched", "0 ms"}, false, "", "",
         0},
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
        // An ASSERT, so that a case with an unexpected outcome is not read any further.
        ASSERT_EQ(e.has_value(), c.readable);
        if (!e)
            continue;
        EXPECT_EQ(e->sql, c.sql);
        EXPECT_EQ(e->plan, c.plan);
        EXPECT_EQ(e->parameters.size(), c.parameters);
    }
    // Finds a case by its exact description. The result of find_if is dereferenced without a
    // check, so a changed description has to be changed in the calls below too.
    const auto bodyOf = [&](std::string_view what) {
        return std::find_if(cases.begin(), cases.end(), [&](const Case& c) { return what == c.what; })->body;
    };
    const std::optional<trace::TraceEvent> lines =
        trace::parseStatementEvent(Header, bodyOf("a value over lines, empty ones and quotes among them"), true);
    ASSERT_TRUE(lines);
    // The quote after a does not end the first value, because neither param1 nor the end of the
    // list follows; the value runs on to b". The second value is empty.
    EXPECT_EQ(lines->parameters,
              (std::vector<std::string>{"param0 = varchar(9), \"a\"\n\nb\"", "param1 = varchar(9), \"\""}));
    const std::optional<trace::TraceEvent> inside = trace::parseStatementEvent(
        Header, bodyOf("a value holding a line like the next parameter's, and the skipped ones"), true);
    ASSERT_TRUE(inside);
    // The line with param1 stays within the value of param0, whose quote is still open at that
    // point. The line about skipped arguments becomes an entry of its own.
    EXPECT_EQ(inside->parameters,
              (std::vector<std::string>{"param0 = varchar(9), \"x\nparam1 = y\"", "...1 more arguments skipped..."}));
}

TEST(TraceParser, CountsAndTheAttachmentLine)
{
    // Puts the given line behind an otherwise valid event, so whether the event can be read
    // depends on that line alone.
    const auto counts = [](const std::string& line) {
        return trace::parseStatementEvent(Header, {Attachment, "", "Statement 1:", Rule, "x", "0 records fetched", line},
                                          false);
    };
    // Leading spaces are allowed: the server pads the time to a width.
    const std::optional<trace::TraceEvent> all = counts("   1500 ms, 7 read(s), 3 write(s), 90 fetch(es), 4 mark(s)");
    ASSERT_TRUE(all);
    EXPECT_EQ(all->elapsedMs, 1500);
    EXPECT_EQ(all->reads, 7);
    EXPECT_EQ(all->writes, 3);
    EXPECT_EQ(all->fetches, 90);
    EXPECT_EQ(all->marks, 4);
    // Counts that are left out are 0, and any of them may be missing as long as the rest keep
    // their order.
    const std::optional<trace::TraceEvent> some = counts("2 ms, 3 write(s)");
    ASSERT_TRUE(some);
    EXPECT_EQ(some->writes, 3);
    EXPECT_EQ(some->reads, 0);
    // In turn: no number, a negative one, a missing comma, a count without its number, and a count
    // given twice.
    for (const char* bad : {"ms", "-1 ms", "2 ms 3 fetch(es)", "2 ms, fetch(es)", "2 ms, 3 read(s), 4 read(s)"})
        EXPECT_FALSE(counts(bad)) << bad;

    struct Where {
        std::string line;
        std::string database, user, role, charset, protocol, address;
    };
    // The brackets in "x (1).fdb" belong to the path, so the attachment's part begins at "(ATT_".
    // A user name may hold a comma: in "A, B:RDB$ADMIN" the user is "A, B". The protocol ends at
    // the first colon, which leaves ::1/50000 of "TCPv6:::1/50000" as the address, and <internal>
    // has no address.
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
    // The output stops within the rule, after 34 of its 79 hyphens, as when a session is ended
    // while the server is writing.
    parser.feed({Header, Attachment, "", "Statement 7:", std::string(34, '-')}, events);
    // Only finish can tell that nothing more will come. The event counts as cut off and not as
    // unreadable, since its lines are in order as far as they go.
    parser.finish(events);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(parser.cutOffEvents(), 1u);
    EXPECT_EQ(parser.unreadableEvents(), 0u);

    trace::TraceParser whole;
    // Here the counts have arrived and only the closing empty line is missing. events was empty
    // before, so its one entry comes from this parser.
    whole.feed({Header, Attachment, "", "Statement 7:", Rule, "select 1", "1 records fetched", "0 ms"}, events);
    whole.finish(events);
    EXPECT_EQ(events.size(), 1u) << "an event whose empty line the end left out is whole";
    EXPECT_EQ(whole.cutOffEvents(), 0u);
}

TEST(TraceParser, WhatIsNoStatementIsSkippedAndWhatCannotBeReadIsCounted)
{
    trace::TraceParser parser;
    std::vector<trace::TraceEvent> events;
    // One of each kind: the session's start, an event of another kind, a statement's header with a
    // body that cannot be read, a whole event, and the same unknown line twice. The bad event must
    // not spoil the good one after it.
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
    // ATTACH_DATABASE is a proper event but no statement, so it is skipped and does not count as
    // unreadable.
    EXPECT_EQ(parser.skippedEvents(), 1u);
    EXPECT_EQ(parser.unreadableEvents(), 1u);
    EXPECT_EQ(parser.takeNotices(), std::vector<std::string>{"2027-01-04 13:55 not a header"}) << "each notice once";
    // A header is known by its form alone, so kinds that are later skipped pass too. Upper-case
    // hex digits and a kind of two words are accepted.
    for (const char* line : {"2027-01-04T13:55:38.8030 (27927:0x7fbd) TRACE_INIT",
                             "2027-01-04T13:55:38.8030 (1:0xA) FAILED EXECUTE_STATEMENT_FINISH"})
        EXPECT_TRUE(trace::isEventHeader(line)) << line;
    // Each line breaks one rule: three decimals where four are needed, an address without 0x, no
    // kind, a kind in lower case, and an empty line.
    for (const char* line : {"2027-01-04T13:55:38.803 (1:0xa) X", "2027-01-04T13:55:38.8030 (1:a) X",
                             "2027-01-04T13:55:38.8030 (1:0xa) ", "2027-01-04T13:55:38.8030 (1:0xa) lower", ""})
        EXPECT_FALSE(trace::isEventHeader(line)) << line;
}
