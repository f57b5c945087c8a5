// What the metrics say where a read cannot see everything, against the real test server: a
// database in each shutdown mode (its mode comes from the header page when the database
// refuses the attachment), and a login that is no administrator (firebird_exporter_limited,
// and the exporter's log says it once).
#include "fb/Attachment.h"
#include "maintenance/DatabaseState.h"
#include "metrics/Exposition.h"
#include "metrics/Metrics.h"
#include "support/BackgroundProgram.h"
#include "support/Sockets.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <optional>
#include <regex>

using testsupport::ProgramResult;
using testsupport::ScratchDatabase;
using testsupport::TestServer;

namespace {

health::ServerLogin loginAs(const fb::Login& login)
{
    return {fb::TProtocol::TCP, TestServer::get().host, login};
}

maintenance::Server server()
{
    return {fb::TProtocol::TCP, TestServer::get().host, TestServer::get().login};
}

// The value of a series with exactly these labels; NaN when there is none.
double valueOf(const std::vector<metrics::Family>& families, const std::string& series, const metrics::Labels& labels)
{
    for (const metrics::Family& f : families)
        if (metrics::seriesName(f) == series)
            for (const metrics::Sample& s : f.samples)
                if (s.labels == labels)
                    return s.value;
    return std::nan("");
}

std::vector<std::string> seriesNames(const std::vector<metrics::Family>& families)
{
    std::vector<std::string> names;
    for (const metrics::Family& f : families)
        for (size_t i = 0; i < f.samples.size(); ++i)
            names.push_back(metrics::seriesName(f));
    return names;
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Brings the database back online however the test ends, so that it can be dropped.
struct OnlineAtTheEnd {
    std::string path;
    ~OnlineAtTheEnd()
    {
        try {
            maintenance::bringOnline(server(), path, fb::ShutdownMode::Normal);
        } catch (const fb::Error&) {
        }
    }
};

} // namespace

// Each mode in turn: a database that can still be attached gives its mode with everything
// else; one that refuses the attachment (single-user with its one attachment taken, full
// shutdown) gives firebird_database_up 0 and its mode from the header page.
TEST(MetricsVisibility, ADatabaseInShutdownGivesItsMode)
{
    ScratchDatabase db("metrics_shutdown.fdb");
    const OnlineAtTheEnd online{db.path()};
    const metrics::Labels database = {{"database", db.path()}};
    const struct {
        const char* what;
        std::optional<fb::ShutdownMode> shutDownTo;   // none: stays in the mode it is in
        bool holdTheOneAttachment;
        double up;
        double mode;
    } cases[] = {
        {"online", std::nullopt, false, 1, 0},
        {"multi-user", fb::ShutdownMode::Multi, false, 1, 1},
        {"single-user, nobody attached", fb::ShutdownMode::Single, false, 1, 2},
        {"single-user, its attachment taken", std::nullopt, true, 0, 2},
        {"full", fb::ShutdownMode::Full, false, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.shutDownTo)
            maintenance::shutDown(server(), db.path(), *c.shutDownTo, fb::ShutdownWay::Force, 0);
        std::optional<fb::Attachment> held;
        if (c.holdTheOneAttachment)
            held = db.attach();
        const metrics::ServerReading reading = metrics::readServer(loginAs(TestServer::get().login), {db.path()});
        ASSERT_TRUE(reading.up) << reading.error.value_or("");
        ASSERT_EQ(reading.databases.size(), 1u);
        const std::vector<metrics::Family> f = metrics::families(reading, 0);
        EXPECT_EQ(valueOf(f, "firebird_database_up", database), c.up) << reading.databases[0].error.value_or("");
        EXPECT_EQ(valueOf(f, "firebird_database_shutdown_mode", database), c.mode);
        if (held)
            held->close();
    }

    // As a user sees it: the mode beside the failure, which the exit status and the error tell.
    const ProgramResult r = testsupport::runWithTestLogin(VIGILO_CLI_PATH,
                                                          {"metrics", db.path(), "--server", TestServer::get().host},
                                                          {{"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.out.find("\nfirebird_database_up{database=\"" + db.path() + "\"} 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nfirebird_database_shutdown_mode{database=\"" + db.path() + "\"} 3\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("vigilo-cli metrics: " + db.path() + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("shutdown"), std::string::npos) << r.err;

    maintenance::bringOnline(server(), db.path(), fb::ShutdownMode::Normal);
    const std::vector<metrics::Family> back =
        metrics::families(metrics::readServer(loginAs(TestServer::get().login), {db.path()}), 0);
    EXPECT_EQ(valueOf(back, "firebird_database_up", database), 1);
    EXPECT_EQ(valueOf(back, "firebird_database_shutdown_mode", database), 0);
}

// A login that is no administrator: the service manager lists no databases for it, and a
// database it names shows it only its own attachments. The metrics say so, vigilo-cli metrics
// says so on standard error, and the exporter's log says it at the first scrape only.
TEST(MetricsVisibility, ALoginThatIsNoAdministratorIsToldWhatItCannotRead)
{
    ScratchDatabase db("metrics_watcher.fdb");
    const testsupport::OrdinaryUser watcher(db.connectionString(), "METRICS_WATCHER");
    // Another user's attachment, which the watcher does not see.
    const fb::Attachment sysdba = db.attach();

    const metrics::ServerReading unnamed = metrics::readServer(loginAs(watcher.login()));
    ASSERT_TRUE(unnamed.up) << unnamed.error.value_or("");
    const std::vector<metrics::Family> server = metrics::families(unnamed, 0);
    EXPECT_EQ(seriesNames(server),
              (std::vector<std::string>{"firebird_up", "firebird_scrape_errors_total",
                                        "firebird_scrape_duration_seconds", "firebird_version_info",
                                        "firebird_exporter_limited"}));
    EXPECT_EQ(valueOf(server, "firebird_exporter_limited", {{"reason", "server_databases"}}), 1);

    const metrics::Labels database = {{"database", db.path()}};
    const std::vector<metrics::Family> named =
        metrics::families(metrics::readServer(loginAs(watcher.login()), {db.path()}), 0);
    EXPECT_EQ(valueOf(named, "firebird_database_up", database), 1);
    EXPECT_EQ(valueOf(named, "firebird_attachments", {{"database", db.path()}, {"state", "idle"}}), 0)
        << "the watcher sees the SYSDBA attachment after all: the test shows nothing";
    const metrics::Labels otherAttachments = {{"database", db.path()}, {"reason", "other_attachments"}};
    EXPECT_EQ(valueOf(named, "firebird_exporter_limited", otherAttachments), 1);
    EXPECT_EQ(valueOf(named, "firebird_exporter_limited", {{"reason", "server_databases"}}), 1);
    const std::vector<metrics::Family> admin =
        metrics::families(metrics::readServer(loginAs(TestServer::get().login), {db.path()}), 0);
    EXPECT_EQ(valueOf(admin, "firebird_attachments", {{"database", db.path()}, {"state", "idle"}}), 1);
    const std::vector<std::string> adminSeries = seriesNames(admin);
    EXPECT_EQ(std::count(adminSeries.begin(), adminSeries.end(), "firebird_exporter_limited"), 0);

    const std::vector<std::pair<std::string, std::string>> environment = {{"ISC_USER", watcher.login().user},
                                                                          {"ISC_PASSWORD", watcher.login().password},
                                                                          {"QT_QPA_PLATFORM", "offscreen"}};
    testsupport::ProgramEnvironment settings;
    settings.set = environment;
    const ProgramResult r = testsupport::runProgram(
        VIGILO_CLI_PATH, {"metrics", db.path(), "--server", TestServer::get().host}, settings);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(occurrences(r.err, "\n"), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("vigilo-cli metrics: METRICS_WATCHER is no administrator", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("the monitoring tables of " + db.path() + " show it its own attachments only"),
              std::string::npos) << r.err;
    EXPECT_NE(r.out.find("firebird_exporter_limited{database=\"" + db.path() + "\",reason=\"other_attachments\"} 1\n"),
              std::string::npos) << r.out;

    testsupport::BackgroundProgram exporter(
        VIGILO_CLI_PATH, {"exporter", db.path(), "--listen", "127.0.0.1:0", "--server", TestServer::get().host},
        environment);
    const std::string log = exporter.waitForOutput("/metrics\n", std::chrono::seconds(30));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex("listening on http://127\\.0\\.0\\.1:([0-9]+)/metrics"))) << log;
    for (int scrape = 1; scrape <= 3; ++scrape) {
        const testsupport::HttpAnswer a = testsupport::httpRequest(std::stoi(m[1]), "GET", "/metrics");
        EXPECT_EQ(a.status, 200);
        EXPECT_NE(a.body.find("firebird_exporter_limited{reason=\"server_databases\"} 1\n"), std::string::npos)
            << a.body;
    }
    EXPECT_EQ(exporter.stop(SIGTERM), 0);
    const std::string output = exporter.output();
    EXPECT_EQ(occurrences(output, "METRICS_WATCHER is no administrator"), 1u) << output;
    EXPECT_EQ(output.find(watcher.login().password), std::string::npos);
}
