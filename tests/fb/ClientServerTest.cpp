// The client layer against the real test server: attachments, errors, statements,
// database information and the service manager.
#include "fb/Attachment.h"
#include "fb/DatabaseInfo.h"
#include "fb/Error.h"
#include "fb/Protocol.h"
#include "fb/ServerProperties.h"
#include "fb/Service.h"
#include "fb/ServiceRequests.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "support/Sockets.h"
#include "support/TestServer.h"

#include <firebird/Interface.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <sstream>

using testsupport::ScratchDatabase;
using testsupport::TestServer;

namespace {

// An empty value counts as unset. Either way the exception names the variable and fails the test
// that asked for it, so no test goes on with an empty path.
std::string env(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v)
        throw std::runtime_error(std::string(name) + " is not set; run the tests with scripts/test");
    return v;
}

// A started service's output read to its end.
std::vector<std::string> readToEnd(fb::Service& service)
{
    // Blocks are appended in the order they arrive, so the result is the whole report, and it is
    // empty for a service that says nothing.
    std::vector<std::string> lines;
    // The bound turns a service that never reports its end into a failed test instead of a hang.
    for (int reads = 0; reads < 100000; ++reads) {
        fb::Service::Output out = service.readOutput();
        // Added before the end is checked, so lines that arrive together with the end mark are
        // kept.
        lines.insert(lines.end(), out.lines.begin(), out.lines.end());
        if (out.endOfOutput)
            return lines;
    }
    throw std::runtime_error("the service's output never ended");
}

bool contains(const std::vector<std::string>& v, const std::string& s)
{
    return std::find(v.begin(), v.end(), s) != v.end();
}


} // namespace

// The refusal must reach the caller as an fb::Error that carries both the server's numeric code
// and its text. The service manager is checked in full, the database attachment only for the
// exception.
TEST(ClientServer, WrongPasswordGivesTheServersCodeAndMessage)
{
    const TestServer& s = TestServer::get();
    // One letter more than the configured password makes it wrong whatever that password is.
    fb::Login wrong{s.login.user, s.login.password + "x"};
    try {
        fb::Service::attach(s.host + ":service_mgr", wrong);
        FAIL() << "attach with a wrong password succeeded";
    } catch (const fb::Error& e) {
        EXPECT_EQ(e.code(), 335544472L); // isc_login
        EXPECT_NE(std::string(e.what()).find("user name and password are not defined"), std::string::npos)
            << e.what();
    }
    EXPECT_THROW(fb::Attachment::open(s.tcpPath("employee.fdb"), wrong), fb::Error);
}

// Crosses two spellings of the loopback host with both kinds of attachment. Each of the four
// attempts must give the same message and take about ConnectTimeoutSeconds; a refused port is then
// checked as the contrast.
TEST(ClientServer, ASilentServerFailsAfterTheSameBoundEveryWay)
{
    testsupport::SilentListener silent;
    const std::string port = std::to_string(silent.port());
    const fb::Login login = TestServer::get().login;
    // One attempt and its outcome: the future yields the error message and the seconds it took,
    // measured in the attempt's own thread.
    struct Try {
        std::string server;
        bool database;
        std::future<std::pair<std::string, double>> result;
    };
    // A future from std::async waits for its thread when it is destroyed, so the threads are
    // finished before the listener, declared earlier, goes away.
    std::vector<Try> tries;
    // The four at once, each on a thread of its own: the bound is waited for once.
    for (const std::string& server : {"127.0.0.1/" + port, "localhost/" + port})
        for (const bool database : {false, true})
            tries.push_back({server, database, std::async(std::launch::async, [=] {
                                 // The lambda copies everything it uses, since the loop variables
                                 // are gone before the thread ends. The clock starts in here, so
                                 // the time counts this attempt alone.
                                 const auto start = std::chrono::steady_clock::now();
                                 // Stays as it is when the attachment succeeds, and then fails the
                                 // comparison of messages below.
                                 std::string message = "no error";
                                 try {
                                     if (database)
                                         fb::Attachment::open(server + ":/nowhere/silent.fdb", login);
                                     else
                                         fb::Service::attach(fb::TProtocol::TCP, server, login);
                                 } catch (const fb::Error& e) {
                                     message = e.what();
                                 }
                                 return std::pair{message, std::chrono::duration<double>(
                                                               std::chrono::steady_clock::now() - start).count()};
                             })});
    // The order of reading does not affect the times, as each thread has already taken its own.
    for (Try& t : tries) {
        SCOPED_TRACE(t.server + (t.database ? " database" : " service manager"));
        // Waits for the thread if it still runs. An exception other than fb::Error comes out here.
        const auto [message, seconds] = t.result.get();
        // The message names the server just as it was passed, port included, and for a database
        // leaves out the path.
        EXPECT_EQ(message, "timed out after " + std::to_string(fb::ConnectTimeoutSeconds) + " s connecting to " + t.server);
        // One second of slack below the bound, so that rounding in the timer does not fail the
        // test while an early error still does.
        EXPECT_GT(seconds, fb::ConnectTimeoutSeconds - 1.0);
        // Waited for once, not once for each address or each try of the client library.
        EXPECT_LT(seconds, 2.0 * fb::ConnectTimeoutSeconds);
    }

    // A port where nothing listens refuses at once, with the client library's own message.
    const auto start = std::chrono::steady_clock::now();
    try {
        fb::Service::attach(fb::TProtocol::TCP, "localhost/1", login);
        // Does not end the test, so the time is still checked below.
        ADD_FAILURE() << "attached to port 1";
    } catch (const fb::Error& e) {
        EXPECT_NE(std::string(e.what()).find("Unable to complete network request to host \"localhost\""),
                  std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              fb::ConnectTimeoutSeconds)
        << "the refusal is not waited out as a silence";
}

// One prepared statement is run twice with different parameters, to read first a row with a value
// in every column and then a row of nulls.
TEST(ClientServer, StatementsReadEveryColumnTypeAndBindParameters)
{
    ScratchDatabase db("client_types.fdb");
    // The second insert names only i and gives it null, so every column of that row is null.
    db.execute("create table t (i integer, n numeric(9,2), big bigint, v varchar(20), c char(5), "
               "b blob sub_type text, f boolean, d date, ts timestamp, dbl double precision);\n"
               "insert into t values (-7, -12.05, 9000000000, 'Grüße', 'ab', 'long text', true, "
               "'2024-02-29', '2024-02-29 13:14:15.5', 0.25);\n"
               "insert into t (i) values (null);\n");
    fb::Attachment att = db.attach();
    fb::Transaction tr(att, fb::Transaction::Mode::ReadOnly);
    // The second parameter switches the null row on. With -7 and 0 only the first row matches;
    // with null and 1, "i = null" is never true, so only the null row does.
    fb::Statement q(tr, "select i, n, big, v, c, b, f, d, ts, dbl from t where i = ? or (i is null and ? = 1) order by i");
    q.bind(0, -7).bind(1, 0);
    q.execute();
    ASSERT_TRUE(q.fetch());
    EXPECT_EQ(q.integer(0), -7);
    // The text keeps the two decimals of numeric(9,2), and number() gives the same value with its
    // scale applied.
    EXPECT_EQ(q.text(1), "-12.05");
    EXPECT_DOUBLE_EQ(q.number(1), -12.05);
    EXPECT_EQ(q.integer(2), 9000000000LL);
    EXPECT_EQ(q.text(3), "Grüße");
    // char(5) comes padded with blanks to its length, hence trimmed() here and text() for the
    // varchar.
    EXPECT_EQ(q.trimmed(4), "ab");
    EXPECT_EQ(q.text(5), "long text");
    EXPECT_EQ(q.text(6), "TRUE");
    EXPECT_EQ(q.text(7), "2024-02-29");
    // Firebird counts time in ten-thousandths of a second, so .5 is written with four digits.
    EXPECT_EQ(q.text(8), "2024-02-29 13:14:15.5000");
    EXPECT_DOUBLE_EQ(q.number(9), 0.25);
    // Names written without quotes are stored in upper case, so v and t come back as V and T.
    EXPECT_EQ(q.columnAlias(3), "V");
    EXPECT_EQ(q.columnRelation(3), "T");
    EXPECT_FALSE(q.fetch());

    // New values for the same statement, whose rows were read to the end above; it is executed
    // again without being prepared again.
    q.bind(0, nullptr).bind(1, 1);
    q.execute();
    ASSERT_TRUE(q.fetch());
    EXPECT_TRUE(q.isNull(0));
    EXPECT_EQ(q.optInteger(0), std::nullopt);
    // text() gives an empty string for null, so only isNull() or optInteger() tells null from an
    // empty value.
    EXPECT_EQ(q.text(3), "");
    EXPECT_FALSE(q.fetch());

    fb::Statement byText(tr, "select count(*) from t where v = ?");
    // Letters outside ASCII must reach the server in the encoding they were stored with, or the
    // count would be 0.
    byText.bind(0, std::string("Grüße"));
    // There is no execute() before this fetch: the first fetch has to run the statement itself.
    ASSERT_TRUE(byText.fetch());
    EXPECT_EQ(byText.integer(0), 1);
}

// The first insert's transaction ends with its scope and without a commit, the second one's with a
// commit; a third transaction then sees what is left.
TEST(ClientServer, UncommittedTransactionRollsBack)
{
    ScratchDatabase db("client_tx.fdb");
    db.execute("create table t (i integer);\n");
    fb::Attachment att = db.attach();
    {
        fb::Transaction tr(att);
        fb::executeImmediate(tr, "insert into t values (1)");
    } // no commit
    {
        fb::Transaction tr(att);
        fb::executeImmediate(tr, "insert into t values (2)");
        tr.commit();
    }
    fb::Transaction tr(att, fb::Transaction::Mode::ReadOnly);
    fb::Statement q(tr, "select list(i) from t");
    ASSERT_TRUE(q.fetch());
    // list() joins the values with commas, so a surviving first insert would show as a second
    // number here.
    EXPECT_EQ(q.text(0), "2");
    // The unknown table is reported by the constructor, before anything is executed or fetched.
    EXPECT_THROW(fb::Statement(tr, "select nothing from nowhere"), fb::Error);
}

TEST(ClientServer, DatabaseHeaderAndUserNames)
{
    ScratchDatabase db("client_info.fdb");
    fb::Attachment att = db.attach();
    // Not used again, but it has to stay open: it is the second of the two entries counted below.
    fb::Attachment second = db.attach();
    fb::DatabaseHeader h = fb::readDatabaseHeader(att);
    // On-disk structure 12 is the one Firebird 3 creates.
    EXPECT_EQ(h.odsMajor, 12);
    EXPECT_EQ(h.sqlDialect, 3);
    EXPECT_GT(h.pageSize, 0);
    EXPECT_GT(h.allocatedPages, 0);
    EXPECT_GT(h.pageBuffers, 0);
    EXPECT_EQ(h.sweepInterval, 20000); // the server's default for new databases
    std::vector<std::string> users = fb::readUserNames(att);
    EXPECT_EQ(std::count(users.begin(), users.end(), TestServer::get().login.user), 2)
        << "one entry per attachment";
    EXPECT_EQ(att.databaseDialect(), 3);
}

// Every attachment asks for the newer types as text (an item Firebird 3 does not know) and for
// no database triggers: Firebird 3 takes both, and its own types come as they always came.
TEST(ClientServer, Firebird3TakesTheAttachmentsItemsAndTellsItsVersion)
{
    const TestServer& s = TestServer::get();
    ScratchDatabase db("client_version.fdb");
    // The numeric has 18 significant digits, more than a double can hold, so a text made by way of
    // a double would not match below.
    db.execute("create table t (n numeric(18,4), big bigint, ts timestamp, tm time, d date, dbl double precision, "
               "f boolean, v varchar(5));\n"
               "insert into t values (-12345678901234.5678, 9000000000, '2024-02-29 13:14:15.5', '13:14:15', "
               "'2024-02-29', 0.5, false, 'x');\n");
    fb::Attachment att = db.attach();
    EXPECT_FALSE(att.runsDatabaseTriggers());
    const fb::ServerVersion& version = att.serverVersion();
    EXPECT_EQ(version.major, 3) << version.text;
    EXPECT_EQ(version.minor, 0) << version.text;
    EXPECT_FALSE(version.atLeast(4));
    fb::Service service = fb::Service::attach(fb::TProtocol::TCP, s.host, s.login);
    // The same version is asked for in two ways, through the database attachment and through the
    // service manager, and both must agree in text and in value.
    const fb::ServerVersion fromService = fb::fetchServerProperties(service).version();
    EXPECT_EQ(fromService.text, version.text);
    EXPECT_EQ(fromService, version);
    EXPECT_EQ(service.serverVersion(), version);

    fb::Transaction tr(att, fb::Transaction::Mode::ReadOnly);
    fb::Statement q(tr, "select n, big, ts, tm, d, dbl, f, v from t");
    // In the order of the select list. A numeric(18,4) is a scaled 64-bit integer, so it shares
    // its type with the bigint.
    const int types[] = {SQL_INT64, SQL_INT64, SQL_TIMESTAMP, SQL_TYPE_TIME, SQL_TYPE_DATE, SQL_DOUBLE, SQL_BOOLEAN,
                         SQL_VARYING};
    for (unsigned c = 0; c < 8; ++c)
        EXPECT_EQ(q.columnType(c), types[c]) << q.columnAlias(c);
    ASSERT_TRUE(q.fetch());
    EXPECT_EQ(q.text(0), "-12345678901234.5678");
    EXPECT_EQ(q.text(2), "2024-02-29 13:14:15.5000");
}

TEST(ClientServer, ServerPropertiesOverTcpAndLocal)
{
    const TestServer& s = TestServer::get();
    ScratchDatabase db("client_props.fdb");
    // Keeps the scratch database open, since the server lists only databases that have an
    // attachment; the path and the counts below depend on it.
    fb::Attachment holder = db.attach();

    fb::Service tcp = fb::Service::attach(s.host + ":service_mgr", s.login);
    fb::ServerProperties p = fb::fetchServerProperties(tcp);
    EXPECT_NE(p.serverVersion.find("Firebird 3.0"), std::string::npos) << p.serverVersion;
    EXPECT_FALSE(p.implementation.empty());
    EXPECT_GE(p.serviceVersion, 2);
    EXPECT_FALSE(p.baseLocation.empty());
    EXPECT_FALSE(p.lockFileLocation.empty());
    EXPECT_FALSE(p.messageFileLocation.empty());
    EXPECT_NE(p.securityDatabaseLocation.find("security3.fdb"), std::string::npos);
    EXPECT_TRUE(contains(p.databasePaths, db.path()));
    EXPECT_GE(p.attachmentCount, 1);
    // The server's own count has to match the number of paths that were read.
    EXPECT_EQ(p.databaseCount, static_cast<int64_t>(p.databasePaths.size()));
    tcp.detach();
    EXPECT_FALSE(tcp.isAttached());

    // "Local" reaches the same server over loopback, so it sees the same attachments.
    fb::Service local = fb::Service::attach(fb::TProtocol::Local, "", s.login);
    fb::ServerProperties lp = fb::fetchServerProperties(local);
    EXPECT_TRUE(contains(lp.databasePaths, db.path()));
    fb::Attachment viaLocal = fb::Attachment::open(
        fb::DatabaseConnectionString(fb::TProtocol::Local, "", db.path()), s.login);
    EXPECT_EQ(fb::readDatabaseHeader(viaLocal).odsMajor, 12);
}

// The report is read through the client layer and through fbsvcmgr, and the two are compared line
// by line where the content is stable.
TEST(ClientServer, StartedServicesGiveTheirOutputInBlocksSplitIntoLines)
{
    const TestServer& s = TestServer::get();
    const std::string employee = env("VIGILO_TEST_EMPLOYEE");

    // The same lines as Firebird's own tool, which reads one line per round trip and
    // prints each with a blank in place of its line break.
    testsupport::ProgramResult tool = testsupport::runWithTestLogin(
        "fbsvcmgr", {s.host + ":service_mgr", "action_db_stats", "dbname", employee, "sts_data_pages",
                     "sts_idx_pages", "sts_sys_relations"});
    ASSERT_EQ(tool.exitCode, 0) << tool.err;
    std::vector<std::string> expected;
    std::istringstream toolLines(tool.out);
    // Takes off just the one blank that stands for the line break: "abc " becomes "abc", and a
    // lone blank becomes an empty line. The emptiness test comes first because back() needs a
    // character.
    for (std::string line; std::getline(toolLines, line);)
        expected.push_back(line.empty() || line.back() != ' ' ? line : line.substr(0, line.size() - 1));

    fb::Service stats = fb::Service::attach(s.host + ":service_mgr", s.login);
    // The flags ask for the same parts as the three sts_ switches given to the tool; otherwise the
    // reports could not be compared.
    fb::startDatabaseStatistics(stats, employee, fb::DataPages | fb::IndexPages | fb::SystemRelations);
    std::vector<std::string> lines = readToEnd(stats);
    // The header part differs between two runs (transaction counters, time stamps); the
    // pages part of a database nobody writes to does not, but for the time stamps.
    auto pagesPart = [](std::vector<std::string> v) {
        // Without this line in the report, find() gives the end and everything is erased.
        auto analyzing = std::find(v.begin(), v.end(), "Analyzing database pages ...");
        v.erase(v.begin(), analyzing);
        std::erase_if(v, [](const std::string& l) { return l.starts_with("Gstat "); });
        return v;
    };
    // The whole reports, headers included, must have the same number of lines, though only the
    // pages part is compared by content.
    EXPECT_EQ(lines.size(), expected.size());
    // Guards the comparison below, as two empty parts would be equal too.
    ASSERT_GT(pagesPart(expected).size(), 500u);
    EXPECT_EQ(pagesPart(lines), pagesPart(expected));
}

TEST(ClientServer, ServicesRunUntilTheirOutputIsReadAndFailuresComeThroughTheReads)
{
    const TestServer& s = TestServer::get();
    const std::string employee = env("VIGILO_TEST_EMPLOYEE");

    // The server keeps only a small part of a service's output; a report longer than that
    // keeps the service running until it has been read.
    fb::Service stats = fb::Service::attach(s.host + ":service_mgr", s.login);
    fb::startDatabaseStatistics(stats, employee, 0);
    // Has to be asked before the first read, because reading is what lets the service finish.
    EXPECT_TRUE(stats.isRunning()) << "a report nobody has read cannot have ended";
    std::vector<std::string> lines = readToEnd(stats);
    EXPECT_GT(lines.size(), 100u);
    EXPECT_FALSE(stats.isRunning()) << "the report has been read to its end";

    // A service that fails says so through the next read.
    fb::Service missing = fb::Service::attach(s.host + ":service_mgr", s.login);
    // Start and reads stand together in the block, so the error counts whichever of the two calls
    // throws it.
    EXPECT_THROW(
        {
            fb::startDatabaseStatistics(missing, s.localPath("no_such_database.fdb"), fb::HeaderPages);
            readToEnd(missing);
        },
        fb::Error);

    // Firebird 3 refuses the database log option with a message of its own.
    fb::Service dbLog = fb::Service::attach(s.host + ":service_mgr", s.login);
    try {
        fb::startDatabaseStatistics(dbLog, employee, fb::DbLog);
        readToEnd(dbLog);
        ADD_FAILURE() << "the database log option was accepted";
    } catch (const fb::Error& e) {
        EXPECT_EQ(e.code(), 335544562L) << e.what();   // isc_bad_spb_form
    }
}

// A sweep has no output to hold it back, so it can be followed by polling alone. The server's log
// then shows that it ran on this database and for this user.
TEST(ClientServer, SweepRunsOnTheServerUntilItSaysItHasEnded)
{
    const TestServer& s = TestServer::get();
    ScratchDatabase db("client_sweep.fdb");
    fb::Service sweep = fb::Service::attach(s.host + ":service_mgr", s.login);
    fb::startSweep(sweep, db.path());
    int polls = 0;
    while (sweep.isRunning())
        ASSERT_LT(++polls, 100000) << "the sweep never ended";
    EXPECT_TRUE(readToEnd(sweep).empty()) << "a sweep says nothing";

    // The server's log names the swept database.
    fb::Service log = fb::Service::attach(s.host + ":service_mgr", s.login);
    fb::startServerLog(log);
    std::vector<std::string> logLines = readToEnd(log);
    // Looks for the path in its quotes, so that a longer path which merely contains it is not
    // taken for it.
    auto named = std::find_if(logLines.begin(), logLines.end(), [&](const std::string& l) {
        return l.find("Database \"" + db.path() + "\"") != std::string::npos;
    });
    ASSERT_NE(named, logLines.end()) << "no log entry of the sweep";
    // The log writes who started the sweep on the line just before the one that names the
    // database.
    EXPECT_NE(std::prev(named)->find("Sweep is started by " + s.login.user), std::string::npos) << *std::prev(named);

    fb::Service missing = fb::Service::attach(s.host + ":service_mgr", s.login);
    // Start, polling and reading are all inside, so the failure may come out of any of them. An
    // error thrown by isRunning() also ends the loop.
    EXPECT_THROW(
        {
            fb::startSweep(missing, s.localPath("no_such_database.fdb"));
            while (missing.isRunning()) {
            }
            readToEnd(missing);
        },
        fb::Error);
}
