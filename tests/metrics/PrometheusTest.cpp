// The exporter scraped by a real Prometheus, both on free loopback ports and in a temporary
// folder, against a Firebird server instance of this test's own: Prometheus's values are
// those isql-fb reads from the monitoring tables, firebird_up follows the server as it stops
// and starts again, and the shipped alerting rules load and fire when the exporter stops.
// Everything is stopped at the end.
#include "support/BackgroundProgram.h"
#include "support/IsqlSession.h"
#include "support/PrivateServer.h"
#include "support/Sockets.h"
#include "support/TestServer.h"

#include "fb/Attachment.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <thread>

using testsupport::BackgroundProgram;
using testsupport::PrivateServer;

namespace {

using Clock = std::chrono::system_clock;

// Prometheus's HTTP query API on a port of this machine.
class PrometheusApi {
public:
    explicit PrometheusApi(int port) : m_port(port) {}

    // The instant vector of a query; a failed request or query fails the test's assertion.
    QJsonArray query(const std::string& promql) const
    {
        const std::string target =
            "/api/v1/query?query=" + QUrl::toPercentEncoding(QString::fromStdString(promql)).toStdString();
        const testsupport::HttpAnswer a = testsupport::httpRequest(m_port, "GET", target);
        const QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(a.body)).object();
        if (a.status != 200 || answer["status"] != "success")
            throw std::runtime_error("Prometheus refused " + promql + ": " + a.body);
        return answer["data"]["result"].toArray();
    }
    // The value of a query with one series; NaN when it has none.
    double value(const std::string& promql) const
    {
        const QJsonArray result = query(promql);
        if (result.size() != 1)
            return std::nan("");
        return std::stod(result[0]["value"][1].toString().toStdString());
    }
    // Waits until the query's value meets the condition; the last value either way.
    template <typename Condition>
    double waitFor(const std::string& promql, Condition condition, std::chrono::seconds limit) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        double v = value(promql);
        while (!condition(v) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            v = value(promql);
        }
        return v;
    }

private:
    int m_port;
};

// What isql-fb prints for a query in list mode: "COLUMN   value" lines.
std::map<std::string, std::string> isqlList(const std::string& database, const std::string& sql)
{
    QTemporaryDir dir;
    const std::string script = dir.path().toStdString() + "/query.sql";
    std::ofstream(script) << "set list on;\n" << sql << "\n";
    const testsupport::ProgramResult r = testsupport::runWithTestLogin("isql-fb", {"-q", "-i", script, database});
    if (r.exitCode != 0)
        throw std::runtime_error("isql-fb failed: " + r.out + r.err);
    std::map<std::string, std::string> values;
    std::istringstream lines(r.out);
    std::smatch m;
    const std::regex pair("(\\S+)\\s+(\\S+)\\s*");
    for (std::string line; std::getline(lines, line);)
        if (std::regex_match(line, m, pair))
            values[m[1]] = m[2];
    return values;
}

// The rules of the shipped file as promtool counts them ("SUCCESS: 10 rules found").
int promtoolRuleCount()
{
    const testsupport::ProgramResult r = testsupport::runProgram("promtool", {"check", "rules", VIGILO_RULES_PATH});
    std::smatch m;
    const std::string out = r.out + r.err;
    return std::regex_search(out, m, std::regex("SUCCESS: ([0-9]+) rules found")) ? std::stoi(m[1]) : -1;
}

double unixNow()
{
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

} // namespace

TEST(Prometheus, ScrapesTheExporterAndFollowsTheServerDownAndUp)
{
    PrivateServer server("prometheus-" + std::to_string(::getpid()));
    const std::string path = server.dataDir + "/prometheus.fdb";
    const std::string database = server.host + ":" + path;
    {
        fb::Attachment created = fb::Attachment::create(database, server.login);
        fb::Transaction tr(created);
        fb::executeImmediate(tr, "create table t (i integer)");
        tr.commit();
        created.close();
    }
    // A client that holds a transaction open from its start: the oldest active one, which
    // stays as it is.
    testsupport::IsqlSession session(database);
    session.send("insert into t values (1);");
    // isql keeps read-only read-committed transactions beside its own, which hold nothing back.
    const std::string holderSql = "select a.mon$attachment_id, min(t.mon$transaction_id) as mon$transaction_id "
                                  "from mon$attachments a "
                                  "join mon$transactions t on t.mon$attachment_id = a.mon$attachment_id "
                                  "where t.mon$read_only = 0 and a.mon$remote_pid = " + std::to_string(session.pid())
                                  + " group by a.mon$attachment_id;";
    std::map<std::string, std::string> holder;
    for (int i = 0; i < 100 && holder.empty(); ++i) {
        holder = isqlList(database, holderSql);
        if (holder.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(holder.empty()) << "the isql session did not start its transaction";

    const fb::Login& login = server.login;
    BackgroundProgram exporter(VIGILO_CLI_PATH, {"exporter", "--listen", "127.0.0.1:0", "--server", server.host},
                               {{"ISC_USER", login.user}, {"ISC_PASSWORD", login.password}, {"QT_QPA_PLATFORM", "offscreen"}});
    std::smatch m;
    const std::string log = exporter.waitForOutput("/metrics\n", std::chrono::seconds(30));
    ASSERT_TRUE(std::regex_search(log, m, std::regex("listening on http://127\\.0\\.0\\.1:([0-9]+)/metrics"))) << log;
    const std::string exporterAddress = "127.0.0.1:" + std::string(m[1]);

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string dir = folder.path().toStdString();
    std::ofstream(dir + "/prometheus.yml") << "global:\n"
                                              "  scrape_interval: 1s\n"
                                              "  scrape_timeout: 1s\n"
                                              "  evaluation_interval: 1s\n"
                                              "rule_files:\n"
                                              "  - " VIGILO_RULES_PATH "\n"
                                              "scrape_configs:\n"
                                              "  - job_name: firebird\n"
                                              "    static_configs:\n"
                                              "      - targets: ['" << exporterAddress << "']\n";
    const int prometheusPort = testsupport::freeLoopbackPort();
    BackgroundProgram prometheus("prometheus", {"--config.file=" + dir + "/prometheus.yml",
                                                "--storage.tsdb.path=" + dir + "/data",
                                                "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort),
                                                "--log.level=warn"});
    const PrometheusApi api(prometheusPort);
    const auto ready = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        try {
            if (testsupport::httpRequest(prometheusPort, "GET", "/-/ready").status == 200)
                break;
        } catch (const std::runtime_error&) {
        }
        ASSERT_LT(std::chrono::steady_clock::now(), ready) << prometheus.output();
        ASSERT_TRUE(prometheus.running()) << prometheus.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    // What isql reads: its own transaction brings the header's counters up to date, as any
    // transaction that starts does; the held transaction keeps them so. Then a scrape after it.
    const std::map<std::string, std::string> monitoring =
        isqlList(database, "select mon$oldest_active from mon$database;\n" + holderSql);
    const double readAt = unixNow();
    const std::string oat = "firebird_oldest_active_transaction{database=\"" + path + "\"}";
    EXPECT_GE(api.waitFor("timestamp(" + oat + ")", [&](double t) { return t >= readAt + 1; },
                          std::chrono::seconds(30)),
              readAt + 1)
        << prometheus.output() << exporter.output();
    EXPECT_EQ(api.value(oat), std::stod(monitoring.at("MON$OLDEST_ACTIVE")));
    EXPECT_EQ(monitoring.at("MON$OLDEST_ACTIVE"), holder.at("MON$TRANSACTION_ID"));
    const QJsonArray holders =
        api.query("firebird_oldest_active_transaction_holder_info{database=\"" + path + "\"}");
    ASSERT_EQ(holders.size(), 1);
    EXPECT_EQ(holders[0]["metric"]["attachment_id"].toString().toStdString(), holder.at("MON$ATTACHMENT_ID"));
    EXPECT_EQ(api.value("firebird_up"), 1);
    // Prometheus read the answers (OpenMetrics, as it asks for) without a complaint.
    const testsupport::HttpAnswer targets = testsupport::httpRequest(prometheusPort, "GET", "/api/v1/targets");
    const QJsonObject targetsAnswer = QJsonDocument::fromJson(QByteArray::fromStdString(targets.body)).object();
    const QJsonArray active = targetsAnswer["data"]["activeTargets"].toArray();
    ASSERT_EQ(active.size(), 1);
    EXPECT_EQ(active[0]["health"], "up") << targets.body;
    EXPECT_EQ(active[0]["lastError"], "") << targets.body;

    session.finish();
    server.stop();
    EXPECT_EQ(api.waitFor("firebird_up", [](double v) { return v == 0; }, std::chrono::seconds(30)), 0)
        << exporter.output();
    EXPECT_GE(api.value("firebird_scrape_errors_total"), 1);
    EXPECT_EQ(api.value("up"), 1) << "the exporter itself stays up";
    server.start();
    EXPECT_EQ(api.waitFor("firebird_up", [](double v) { return v == 1; }, std::chrono::seconds(60)), 1)
        << exporter.output();

    // The exporter stops: Prometheus fails to scrape it, and the shipped rule fires 30 s later
    // (evaluated every 15 s).
    EXPECT_EQ(exporter.stop(SIGTERM), 0) << exporter.output();
    const std::string exporterDown = "ALERTS{alertname=\"FirebirdExporterDown\", alertstate=\"firing\"}";
    EXPECT_EQ(api.waitFor(exporterDown, [](double v) { return v == 1; }, std::chrono::seconds(120)), 1)
        << prometheus.output();
    // Every shipped rule was loaded and evaluated without an error.
    // HTTP/1.0, so that the answer, larger than the others, does not come in chunks.
    const testsupport::HttpAnswer rules =
        testsupport::httpExchange(prometheusPort, "GET /api/v1/rules HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    const QJsonObject rulesAnswer = QJsonDocument::fromJson(QByteArray::fromStdString(rules.body)).object();
    const QJsonArray groups = rulesAnswer["data"]["groups"].toArray();
    int loaded = 0;
    for (const QJsonValue& group : groups) {
        for (const QJsonValue& rule : group["rules"].toArray()) {
            ++loaded;
            EXPECT_EQ(rule["health"], "ok") << rule["name"].toString().toStdString() << ": " << rules.body;
        }
    }
    EXPECT_EQ(loaded, promtoolRuleCount()) << rules.body;

    EXPECT_EQ(prometheus.stop(SIGTERM, std::chrono::seconds(30)), 0) << prometheus.output();
    const std::string exporterLog = exporter.output();
    EXPECT_NE(exporterLog.find("the server cannot be read"), std::string::npos) << exporterLog;
    EXPECT_NE(exporterLog.find("the server answers again"), std::string::npos) << exporterLog;
    EXPECT_EQ(exporterLog.find(login.password), std::string::npos);
}
