// The metrics against the real test server: what one read takes of each database, the values
// against what the server's own monitoring tables say, and vigilo-cli metrics and exporter as
// a user runs them (promtool checks the output; the exporter answers and ends on SIGTERM).
#include "fb/Attachment.h"
#include "fb/Monitoring.h"
#include "fb/ServerProperties.h"
#include "fb/Service.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "metrics/Metrics.h"
#include "support/BackgroundProgram.h"
#include "support/IsqlSession.h"
#include "support/Sockets.h"
#include "support/TestServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <thread>

using testsupport::ProgramResult;
using testsupport::ScratchDatabase;
using testsupport::TestServer;

namespace {

// Gives readServer() the same server and login that the helpers below use, always over TCP, so the
// reading and the queries it is compared with concern one server.
health::ServerLogin testLogin()
{
    const TestServer& s = TestServer::get();
    return {fb::TProtocol::TCP, s.host, s.login};
}

// Returns -1 for a series that is absent, so a check against 0 tells "reported as zero" from "not
// reported". Labels must match as a whole and in order: {database} alone does not find a sample
// that also carries {state}.
double valueOf(const std::vector<metrics::Family>& families, const std::string& series, const metrics::Labels& labels)
{
    for (const metrics::Family& f : families)
        if (metrics::seriesName(f) == series)
            for (const metrics::Sample& s : f.samples)
                if (s.labels == labels)
                    return s.value;
    return -1;
}

// The labels of the series of a family that belong to a database.
std::vector<metrics::Labels> labelsOf(const std::vector<metrics::Family>& families, const std::string& series,
                                      const std::string& database)
{
    // Relies on the database being the first label of a sample. Samples without labels, such as
    // firebird_up, are skipped before front() is called, which would be undefined on an empty
    // vector.
    std::vector<metrics::Labels> found;
    for (const metrics::Family& f : families)
        if (metrics::seriesName(f) == series)
            for (const metrics::Sample& s : f.samples)
                if (!s.labels.empty() && s.labels.front().second == database)
                    found.push_back(s.labels);
    return found;
}

// Reads one integer with a new attachment, as another client of the server would.
int64_t queryNumber(const std::string& connectionString, const std::string& sql)
{
    // A new attachment and transaction for each call matter here: Firebird keeps the monitoring
    // tables stable within one transaction, so a reused one would go on showing the first state it
    // saw.
    fb::Attachment att = fb::Attachment::open(connectionString, TestServer::get().login);
    fb::Transaction tr(att, fb::Transaction::Mode::ReadOnlyCommitted);
    fb::Statement q(tr, sql);
    // No row gives -1, which the polling loop below takes to mean "not there yet".
    const int64_t value = q.fetch() ? q.integer(0) : -1;
    tr.commit();
    return value;
}

ProgramResult cli(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {})
{
    // The server goes after the caller's arguments, so a caller passes the subcommand first and
    // must not name a server itself.
    for (std::string a : {"--server", TestServer::get().host.c_str()})
        args.push_back(a);
    // Qt's offscreen platform lets the program start on a machine without a display.
    env.push_back({"QT_QPA_PLATFORM", "offscreen"});
    return testsupport::runWithTestLogin(VIGILO_CLI_PATH, args, env);
}

// A file in a folder of its own that only this user may enter (removed with the folder):
// written at mode 0600, then given its mode.
std::string writeFile(const QTemporaryDir& folder, const std::string& name, const std::string& text, mode_t mode)
{
    if (!folder.isValid())
        throw std::runtime_error("no temporary folder");
    // An invalid folder has been refused by now; its empty path would have put the file in the
    // root directory.
    const std::string path = folder.path().toStdString() + "/" + name;
    // The content is written under 0600 and the final mode set by chmod: the mode given to open()
    // is cut by the umask, so 0620 or 0644 might not arrive as asked, and 0400 is thus applied
    // after the writing is done.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::close(fd) != 0
        || ::chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot write " + path);
    return path;
}

} // namespace

// A transaction held open by an isql session: one read names it with the session's
// attachment, gives the OAT the monitoring tables give, and takes one snapshot of the database.
TEST(MetricsServer, OneReadTakesOneSnapshotAndNamesTheHolder)
{
    ScratchDatabase db("metrics_holder.fdb");
    db.execute("create table t (i integer)");
    testsupport::IsqlSession session(db.connectionString());
    session.send("insert into t values (1);");
    // isql attaches with read-only read-committed transactions of its own, which hold nothing
    // back, before its transaction runs the insert: wait for the insert.
    const std::string attachmentOfSession = "select a.mon$attachment_id from mon$attachments a "
                                            "join mon$transactions t on t.mon$attachment_id = a.mon$attachment_id "
                                            "join mon$record_stats r on r.mon$stat_id = t.mon$stat_id "
                                            "where t.mon$read_only = 0 and r.mon$record_inserts > 0 "
                                            "and a.mon$remote_pid = " + std::to_string(session.pid());
    int64_t sessionAttachment = -1;
    for (int i = 0; i < 1500 && sessionAttachment < 0; ++i) {
        sessionAttachment = queryNumber(db.connectionString(), attachmentOfSession);
        if (sessionAttachment < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(sessionAttachment, 0) << "the isql session's transaction did not run its insert";

    const uint64_t snapshotsBefore = fb::monitoringSnapshotsTaken();
    const metrics::ServerReading reading = metrics::readServer(testLogin(), {db.path()});
    EXPECT_EQ(fb::monitoringSnapshotsTaken() - snapshotsBefore, 1u);
    ASSERT_TRUE(reading.up) << reading.error.value_or("");
    ASSERT_EQ(reading.databases.size(), 1u);
    ASSERT_FALSE(reading.databases[0].error) << *reading.databases[0].error;

    const int64_t oldestActive = queryNumber(db.connectionString(), "select mon$oldest_active from mon$database");
    const int64_t sessionTransaction = queryNumber(
        db.connectionString(), "select min(mon$transaction_id) from mon$transactions where mon$read_only = 0 "
                               "and mon$attachment_id = " + std::to_string(sessionAttachment));
    const std::vector<metrics::Family> f = metrics::families(reading, 0);
    const metrics::Labels database = {{"database", db.path()}};
    EXPECT_EQ(valueOf(f, "firebird_database_up", database), 1);
    EXPECT_EQ(valueOf(f, "firebird_oldest_active_transaction", database), oldestActive);
    EXPECT_EQ(oldestActive, sessionTransaction);
    const std::vector<metrics::Labels> holder = labelsOf(f, "firebird_oldest_active_transaction_holder_info", db.path());
    ASSERT_EQ(holder.size(), 1u);
    EXPECT_EQ(holder[0][1], (std::pair<std::string, std::string>{"attachment_id", std::to_string(sessionAttachment)}));
    EXPECT_EQ(holder[0][2], (std::pair<std::string, std::string>{"transaction_id", std::to_string(sessionTransaction)}));
    EXPECT_EQ(holder[0][3], (std::pair<std::string, std::string>{"user", "SYSDBA"}));
    // The session waits for input: one idle attachment with its idle transactions (isql keeps
    // more than one open), as the monitoring tables count them without the reader's own.
    auto state = [&](const char* s) { return metrics::Labels{{"database", db.path()}, {"state", s}}; };
    EXPECT_EQ(valueOf(f, "firebird_attachments", state("idle")), 1);
    EXPECT_EQ(valueOf(f, "firebird_attachments", state("active")), 0);
    const int64_t idleTransactions = queryNumber(
        db.connectionString(),
        "select count(*) from mon$transactions where mon$state = 0 and mon$attachment_id <> current_connection");
    EXPECT_GE(idleTransactions, 1);
    EXPECT_EQ(valueOf(f, "firebird_transactions", state("idle")), idleTransactions);
    EXPECT_EQ(valueOf(f, "firebird_transactions", state("active")), 0);
    EXPECT_EQ(valueOf(f, "firebird_statements", state("running")), 0);
    EXPECT_GE(valueOf(f, "firebird_oldest_active_transaction_age_seconds", database), 0);
    EXPECT_GT(valueOf(f, "firebird_page_fetches_total", database), 0);
    EXPECT_GT(valueOf(f, "firebird_record_inserts_total", database), 0);
    EXPECT_GT(valueOf(f, "firebird_memory_used_bytes", database), 0);
    session.send("commit;");
}

// Runs the command once for each format on one attached database, then once against a port where
// nothing listens. Text and OpenMetrics are checked by search, JSON by parsing it, and the text
// also by promtool.
TEST(MetricsServer, TheCommandsOutputIsWhatPromtoolAndScriptsRead)
{
    // employee.fdb is attached while the commands run: the server lists it.
    fb::Attachment held = fb::Attachment::open(TestServer::get().tcpPath("employee.fdb"), TestServer::get().login);
    // Named, as other tests' databases may come and go while every attached one is read.
    const std::string employee = TestServer::get().localPath("employee.fdb");
    const ProgramResult text = cli({"metrics", employee});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(text.err, "");
    // The line breaks on both sides make this match a whole sample line, not the HELP or TYPE line
    // that holds the same name.
    EXPECT_NE(text.out.find("\nfirebird_up 1\n"), std::string::npos);
    EXPECT_NE(text.out.find("firebird_database_up{database=\"" + TestServer::get().localPath("employee.fdb") + "\"} 1\n"),
              std::string::npos) << text.out;
    const QTemporaryDir folder;
    const std::string file = writeFile(folder, "metrics.prom", text.out, 0600);
    // promtool reads the metrics from standard input, hence the shell and its redirection. It has
    // to be installed and on the PATH for this test.
    const ProgramResult promtool = testsupport::runProgram("sh", {"-c", "promtool check metrics < " + file});
    EXPECT_EQ(promtool.exitCode, 0) << promtool.out << promtool.err;
    // Stricter than the exit code: even a remark that promtool prints about naming or help texts
    // fails the test.
    EXPECT_EQ(promtool.out + promtool.err, "");

    const ProgramResult openMetrics = cli({"metrics", "--format", "openmetrics", employee});
    ASSERT_EQ(openMetrics.exitCode, 0) << openMetrics.err;
    // In OpenMetrics the TYPE line carries the counter's name without _total, while its samples
    // keep the suffix.
    EXPECT_NE(openMetrics.out.find("\n# TYPE firebird_page_reads counter\nfirebird_page_reads_total{"), std::string::npos);
    // The end mark must be the very last line; a reader uses it to tell a complete answer from one
    // cut short.
    EXPECT_TRUE(openMetrics.out.ends_with("\n# EOF\n"));

    const ProgramResult json = cli({"metrics", "--format", "json", TestServer::get().localPath("employee.fdb")});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const QJsonObject document = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
    EXPECT_EQ(document["up"].toBool(), true);
    EXPECT_TRUE(document["error"].isNull());
    EXPECT_TRUE(QDateTime::fromString(document["scrapeTime"].toString(), Qt::ISODate).isValid());
    // Without this flag the loop would pass without a single check if the family were missing.
    bool sawPageReads = false;
    for (const QJsonValue& m : document["metrics"].toArray()) {
        if (m["name"] != "firebird_page_reads_total")
            continue;
        sawPageReads = true;
        EXPECT_EQ(m["type"], "counter");
        const QJsonArray samples = m["samples"].toArray();
        ASSERT_EQ(samples.size(), 1);   // the one database named
        EXPECT_TRUE(samples[0]["value"].isDouble());
        EXPECT_EQ(samples[0]["labels"]["database"].toString().toStdString(), TestServer::get().localPath("employee.fdb"));
    }
    EXPECT_TRUE(sawPageReads);

    // A server that cannot be read: the metrics say so, and so does the exit code.
    const ProgramResult down = testsupport::runWithTestLogin(
        VIGILO_CLI_PATH, {"metrics", "--server", "127.0.0.1/" + std::to_string(testsupport::freeLoopbackPort())});
    // The metrics go to standard output even on failure, so a script that stores them records the
    // 0, while the exit code and standard error report the failure. cli() is not used here, as it
    // would add the test server's name.
    EXPECT_EQ(down.exitCode, 1);
    EXPECT_NE(down.out.find("\nfirebird_up 0\n"), std::string::npos) << down.out;
    EXPECT_NE(down.err.find("vigilo-cli metrics: "), std::string::npos);
}

TEST(MetricsServer, ThePasswordComesFromAFileOnlyItsOwnerMayRead)
{
    const std::string password = TestServer::get().login.password;
    const struct {
        const char* what;
        std::string content;
        mode_t mode;
        int exitCode;
        std::string err;   // part of standard error
    } cases[] = {
        {"the password and a line break", password + "\n", 0600, 0, ""},
        {"the password alone, read-only", password, 0400, 0, ""},
        {"a wrong password", password + "x\n", 0600, 1, "the server knows no such user name and password"},
        {"readable by others", password + "\n", 0644, 2, "others may read it (mode 0644); allow its owner only"},
        {"writable by the group", password + "\n", 0620, 2, "others may read it (mode 0620)"},
        {"empty", "\n", 0600, 2, "the file holds no password in its first line"},
    };
    const QTemporaryDir folder;   // mode 0700: a file of mode 0644 in it is not open to others
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = writeFile(folder, "password", c.content, c.mode);
        // $ISC_PASSWORD is wrong: the file's password is the one that counts.
        const ProgramResult r = cli({"tree", "--password-file", file}, {{"ISC_PASSWORD", "not-the-password"}});
        std::remove(file.c_str());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(password), std::string::npos);
    }
    const ProgramResult missing = cli({"tree", "--password-file", "/nonexistent/password"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("--password-file /nonexistent/password: no such file or directory"), std::string::npos)
        << missing.err;
}

namespace {

// The attachments to all databases as the server's service manager counts them now.
int64_t serverAttachments()
{
    fb::Service s = fb::Service::attach(fb::TProtocol::TCP, TestServer::get().host, TestServer::get().login);
    const int64_t count = fb::fetchServerProperties(s).attachmentCount;
    s.detach();
    return count;
}

// The number a series without labels has in an exposition; -1 without it.
double seriesValue(const std::string& body, const std::string& series)
{
    const size_t at = body.find("\n" + series + " ");
    return at == std::string::npos ? -1 : std::stod(body.substr(at + series.size() + 2));
}

} // namespace

// The exporter answers, keeps the attachments of databases that have users without counting
// them (or none, with --keep-attachments off), and detaches them as SIGTERM ends it.
TEST(MetricsServer, TheExporterServesUntilItIsTerminated)
{
    ScratchDatabase db("metrics_exporter.fdb");
    const fb::Attachment user = db.attach();
    const int64_t attachments = serverAttachments();
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "keeping attachments" : "--keep-attachments off");
        std::vector<std::string> args = {"exporter", "--listen", "127.0.0.1:0", "--server", TestServer::get().host};
        if (!keep)
            args.insert(args.end(), {"--keep-attachments", "off"});
        testsupport::BackgroundProgram exporter(
            VIGILO_CLI_PATH, args,
            {{"ISC_USER", TestServer::get().login.user}, {"ISC_PASSWORD", TestServer::get().login.password},
             {"QT_QPA_PLATFORM", "offscreen"}});
        const std::string log = exporter.waitForOutput("/metrics\n", std::chrono::seconds(30));
        std::smatch m;
        ASSERT_TRUE(std::regex_search(log, m, std::regex("listening on http://127\\.0\\.0\\.1:([0-9]+)/metrics")))
            << log;
        const int port = std::stoi(m[1]);
        for (int scrape = 1; scrape <= 3; ++scrape) {
            const testsupport::HttpAnswer a = testsupport::httpRequest(port, "GET", "/metrics");
            EXPECT_EQ(a.status, 200);
            EXPECT_NE(a.body.find("\nfirebird_up 1\n"), std::string::npos) << a.body;
            EXPECT_NE(a.body.find("firebird_database_up{database=\"" + db.path() + "\"} 1\n"), std::string::npos);
            EXPECT_EQ(seriesValue(a.body, "firebird_server_attachments"), attachments) << a.body;
        }
        if (keep)
            EXPECT_GT(serverAttachments(), attachments) << "the exporter keeps no attachment";
        else
            EXPECT_EQ(serverAttachments(), attachments) << "the exporter kept an attachment although told not to";
        EXPECT_EQ(exporter.stop(SIGTERM), 0) << exporter.output();
        EXPECT_EQ(serverAttachments(), attachments) << "the exporter left attachments behind";
        EXPECT_EQ(exporter.output().find(TestServer::get().login.password), std::string::npos);
    }
}
