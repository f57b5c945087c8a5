// The metrics without the test server: the exposition formats, the families made of a read
// of the server, the listen address, and the exporter's HTTP answers and reads (with reads
// of its own, and with real reads of a server that is down or does not answer). Linked
// with vigilo_headless alone: the exporter needs no display.
#include "fb/Client.h"
#include "metrics/Exporter.h"
#include "metrics/Exposition.h"
#include "metrics/KeptAttachments.h"
#include "metrics/Metrics.h"
#include "support/Sockets.h"

#include <QCoreApplication>

#include <malloc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

using metrics::Family;
using metrics::Format;
using metrics::Labels;
using metrics::Type;

namespace {

// The value of a series with exactly these labels; NaN when there is none.
double valueOf(const std::vector<Family>& families, const std::string& series, const Labels& labels = {})
{
    for (const Family& f : families)
        if (metrics::seriesName(f) == series)
            for (const metrics::Sample& s : f.samples)
                if (s.labels == labels)
                    return s.value;
    // NaN is unequal to every number, so EXPECT_EQ fails for a missing series even where 0 is
    // expected.
    return std::nan("");
}

// Looks at the names alone, so a family without samples counts as present, which valueOf() could
// not show.
bool hasFamily(const std::vector<Family>& families, const std::string& series)
{
    return std::any_of(families.begin(), families.end(),
                       [&](const Family& f) { return metrics::seriesName(f) == series; });
}

// Runs a client on a thread of its own while this thread serves the exporter's events.
template <typename Client>
auto whileServing(Client client)
{
    // The client blocks on its socket while the exporter needs this thread's event loop to answer,
    // so the two must not share a thread. std::launch::async is required: a deferred task would
    // never become ready and the loop below would not end.
    std::future<decltype(client())> result = std::async(std::launch::async, client);
    // Asks without waiting, then spends up to 10 ms on events, so the client's result is noticed
    // soon after it arrives.
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Also rethrows what the client threw, so a failed connection shows up in the test that made
    // it.
    return result.get();
}

// Serves events until the condition holds or the time is up.
template <typename Condition>
bool serveUntil(Condition condition, std::chrono::milliseconds limit)
{
    // The steady clock keeps the limit right even if the system time is changed during the test.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so a condition that came true during the last round of events counts
    // although the time is up.
    return condition();
}

// A read of a server with one database, made up here: enough for the exporter's answers.
metrics::ServerReading cannedReading()
{
    // The list of databases stays empty; a test that needs some adds them to this reading.
    metrics::ServerReading r;
    r.up = true;
    r.properties.serverVersion = "LI-V3.0.11.33703 Firebird 3.0";
    r.properties.implementation = "Firebird/Linux/AMD/Intel/x64";
    r.properties.databaseCount = 1;
    r.properties.attachmentCount = 3;
    // An eighth is exact in binary, so it can be compared with EXPECT_EQ and is printed as 0.125.
    r.seconds = 0.125;
    return r;
}

metrics::ExporterSettings settingsWith(metrics::Reader reader)
{
    metrics::ExporterSettings s;
    s.address = QHostAddress(QHostAddress::LocalHost);
    // Port 0 has the system choose a free one, so a test must ask the exporter for its port after
    // listen().
    s.port = 0;
    s.reader = std::move(reader);
    // The angle brackets are there to be escaped: the HTML page must show them as &lt; and &gt;.
    s.serverName = "db<1>";
    return s;
}

} // namespace

TEST(Exposition, BothFormatsNameTypeAndEscapeAsTheirRulesSay)
{
    // One family for each rule: a plain gauge, a counter, an info and a gauge with a unit. The
    // texts hold a backslash, quotes and a line break, and one label ends in the byte 0xFF, which
    // is not valid UTF-8 and must come out as the replacement character EF BF BD. The values cover
    // a whole number, a fraction and 1e15, which is written with an exponent.
    const std::vector<Family> families = {
        {"firebird_up", Type::Gauge, "", "1 when up.", {{{}, 1}}},
        {"firebird_page_reads", Type::Counter, "", "Pages read \\ from \"disk\".\nSecond line",
         {{{{"database", "C:\\db\\a \"b\".fdb\nx\xff"}}, 12345}, {{{"database", "/b.fdb"}}, 1e15}}},
        {"firebird_version", Type::Info, "", "Version.", {{{{"version", "LI-V3.0.11"}, {"implementation", "x"}}, 1}}},
        {"firebird_scrape_duration_seconds", Type::Gauge, "seconds", "Took.", {{{}, 0.25}}},
    };
    // In this format the HELP and TYPE lines bear the full series name with _total or _info, and
    // an info is declared as a gauge. HELP escapes the backslash and line break but leaves quotes
    // alone; label values escape all three.
    EXPECT_EQ(metrics::exposition(families, Format::Prometheus),
              "# HELP firebird_up 1 when up.\n"
              "# TYPE firebird_up gauge\n"
              "firebird_up 1\n"
              "# HELP firebird_page_reads_total Pages read \\\\ from \"disk\".\\nSecond line\n"
              "# TYPE firebird_page_reads_total counter\n"
              "firebird_page_reads_total{database=\"C:\\\\db\\\\a \\\"b\\\".fdb\\nx\xEF\xBF\xBD\"} 12345\n"
              "firebird_page_reads_total{database=\"/b.fdb\"} 1e+15\n"
              "# HELP firebird_version_info Version.\n"
              "# TYPE firebird_version_info gauge\n"
              "firebird_version_info{version=\"LI-V3.0.11\",implementation=\"x\"} 1\n"
              "# HELP firebird_scrape_duration_seconds Took.\n"
              "# TYPE firebird_scrape_duration_seconds gauge\n"
              "firebird_scrape_duration_seconds 0.25\n");
    // Here the suffixes stand on the samples alone, info is a type of its own, quotes are escaped
    // in HELP too, a unit gets its UNIT line, and EOF closes the text.
    EXPECT_EQ(metrics::exposition(families, Format::OpenMetrics),
              "# HELP firebird_up 1 when up.\n"
              "# TYPE firebird_up gauge\n"
              "firebird_up 1\n"
              "# HELP firebird_page_reads Pages read \\\\ from \\\"disk\\\".\\nSecond line\n"
              "# TYPE firebird_page_reads counter\n"
              "firebird_page_reads_total{database=\"C:\\\\db\\\\a \\\"b\\\".fdb\\nx\xEF\xBF\xBD\"} 12345\n"
              "firebird_page_reads_total{database=\"/b.fdb\"} 1e+15\n"
              "# HELP firebird_version Version.\n"
              "# TYPE firebird_version info\n"
              "firebird_version_info{version=\"LI-V3.0.11\",implementation=\"x\"} 1\n"
              "# HELP firebird_scrape_duration_seconds Took.\n"
              "# TYPE firebird_scrape_duration_seconds gauge\n"
              "# UNIT firebird_scrape_duration_seconds seconds\n"
              "firebird_scrape_duration_seconds 0.25\n"
              "# EOF\n");
}

TEST(Exposition, TheAcceptHeaderChoosesTheFormat)
{
    // OpenMetrics has to be asked for by name and not be ranked below plain text: 0.5 against 1
    // loses, and q=0 refuses it outright. A bare wildcard or no header gives the Prometheus text.
    // Names of media types are compared without regard to case.
    const struct {
        const char* accept;
        Format format;
    } cases[] = {
        {"application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;q=0.75,"
         "text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
         Format::OpenMetrics},   // what Prometheus sends
        {"Application/OpenMetrics-Text; version=1.0.0", Format::OpenMetrics},
        {"text/plain;version=0.0.4;q=1,*/*;q=0.1", Format::Prometheus},
        {"text/plain;q=1, application/openmetrics-text;q=0.5", Format::Prometheus},
        {"application/openmetrics-text;q=0", Format::Prometheus},
        {"*/*", Format::Prometheus},
        {"", Format::Prometheus},
    };
    for (const auto& c : cases)
        EXPECT_EQ(metrics::negotiate(c.accept), c.format) << c.accept;
}

// One database with the server's own attachment, this exporter's, an active and an idle
// one: what is counted where, and who holds the oldest transaction.
TEST(Families, ADatabaseIsCountedFromItsHeaderAndOneSnapshot)
{
    metrics::ServerReading r = cannedReading();
    metrics::DatabaseReading db;
    db.path = "/srv/sales.fdb";
    fb::DatabaseHeader h;
    h.odsMajor = 12;
    h.pageSize = 8192;
    h.allocatedPages = 1000;
    h.pageBuffers = 2048;
    h.sqlDialect = 3;
    h.sweepInterval = 20000;
    h.forcedWrites = true;
    h.transactions = fb::TransactionCounters{90, 99, 95, 25013};
    db.header = h;
    fb::MonitoringSnapshot s;
    s.serverNow = 10'000'000;
    s.ownAttachmentId = 5;
    s.shutdownMode = fb::ShutdownMode::Multi;
    s.backupState = fb::BackupState::Stalled;
    auto attachment = [](int64_t id, bool active, bool system, bool own) {
        fb::MonAttachment a;
        a.id = id;
        a.active = active;
        a.system = system;
        a.own = own;
        a.user = "U" + std::to_string(id);
        a.remoteAddress = "10.0.0." + std::to_string(id);
        a.remoteProcess = "/usr/bin/app" + std::to_string(id);
        return a;
    };
    // 9 is another exporter's, reading the database as this snapshot is taken: not counted.
    fb::MonAttachment exporter = attachment(9, true, false, false);
    exporter.remoteProcess = "/usr/bin/vigilo-cli exporter";
    s.attachments = {attachment(1, true, true, false), attachment(5, true, false, true), attachment(7, true, false, false),
                     attachment(8, false, false, false), exporter};
    auto transaction = [](int64_t id, int64_t attachmentId, bool active, fb::ServerTime startedAt, bool precommitted) {
        fb::MonTransaction t;
        t.id = id;
        t.attachmentId = attachmentId;
        t.active = active;
        t.startedAt = startedAt;
        t.readOnly = precommitted;
        t.isolation = precommitted ? fb::Isolation::ReadCommittedRecordVersion : fb::Isolation::Concurrency;
        return t;
    };
    // 98 is older but read-only read committed: it holds nothing back.
    s.transactions = {transaction(98, 8, false, 1'000'000, true), transaction(99, 7, true, 2'800'000, false),
                      transaction(120, 5, true, 9'999'000, false), transaction(121, 9, true, 9'999'500, true)};
    auto statement = [](int64_t id, int64_t attachmentId, bool running, fb::ServerTime startedAt) {
        fb::MonStatement st;
        st.id = id;
        st.attachmentId = attachmentId;
        st.running = running;
        st.startedAt = startedAt;
        return st;
    };
    s.statements = {statement(1, 5, true, 1), statement(2, 7, true, 9'909'500), statement(3, 8, false, 9'000'000),
                    statement(4, 9, true, 2)};
    fb::DatabaseTotals t;
    t.stats.pageReads = 43;
    t.stats.backVersionReads = 7;
    t.memoryUsed = 19'201'616;
    t.idleStatements = 4;
    s.totals = t;
    db.snapshot = s;
    r.databases = {db, metrics::DatabaseReading{"/srv/gone.fdb", "I/O error", std::nullopt, std::nullopt}};

    const std::vector<Family> f = metrics::families(r, 2);
    const Labels sales = {{"database", "/srv/sales.fdb"}};
    auto in = [&](const char* state) { return Labels{{"database", "/srv/sales.fdb"}, {"state", state}}; };
    const struct {
        const char* series;
        Labels labels;
        double value;
    } expected[] = {
        {"firebird_up", {}, 1},
        {"firebird_scrape_errors_total", {}, 2},
        {"firebird_scrape_duration_seconds", {}, 0.125},
        {"firebird_version_info", {{"version", "LI-V3.0.11.33703 Firebird 3.0"}, {"implementation", "Firebird/Linux/AMD/Intel/x64"}}, 1},
        {"firebird_attached_databases", {}, 1},
        {"firebird_server_attachments", {}, 3},
        {"firebird_database_up", sales, 1},
        {"firebird_database_ods_major", sales, 12},
        {"firebird_database_page_size_bytes", sales, 8192},
        {"firebird_database_pages", sales, 1000},
        {"firebird_database_page_buffers", sales, 2048},
        {"firebird_database_sweep_interval", sales, 20000},
        {"firebird_database_forced_writes", sales, 1},
        {"firebird_database_read_only", sales, 0},
        {"firebird_database_shutdown_mode", sales, 1},
        {"firebird_database_backup_state", sales, 1},
        {"firebird_oldest_active_transaction", sales, 99},
        {"firebird_next_minus_oldest_active_transactions", sales, 25013 - 99},
        {"firebird_oldest_active_minus_oldest_interesting_transactions", sales, 9},
        {"firebird_oldest_snapshot_minus_oldest_interesting_transactions", sales, 5},
        {"firebird_attachments", in("active"), 1},
        {"firebird_attachments", in("idle"), 1},
        {"firebird_system_attachments", sales, 1},
        {"firebird_transactions", in("active"), 1},
        {"firebird_transactions", in("idle"), 1},
        {"firebird_statements", in("running"), 1},
        {"firebird_statements", in("stalled"), 1},
        {"firebird_statements", in("idle"), 4},
        {"firebird_longest_running_statement_seconds", sales, 90.5},
        {"firebird_oldest_active_transaction_age_seconds", sales, 7200},
        {"firebird_oldest_active_transaction_holder_info",
         {{"database", "/srv/sales.fdb"}, {"attachment_id", "7"}, {"transaction_id", "99"}, {"user", "U7"},
          {"remote_address", "10.0.0.7"}, {"remote_process", "/usr/bin/app7"}},
         1},
        {"firebird_page_reads_total", sales, 43},
        {"firebird_record_backversion_reads_total", sales, 7},
        {"firebird_memory_used_bytes", sales, 19'201'616},
        {"firebird_database_up", {{"database", "/srv/gone.fdb"}}, 0},
    };
    for (const auto& e : expected)
        EXPECT_EQ(valueOf(f, e.series, e.labels), e.value) << e.series;
    // Of the database that could not be read, nothing but that.
    for (const Family& family : f)
        for (const metrics::Sample& sample : family.samples)
            if (sample.labels.size() && sample.labels.front().second == "/srv/gone.fdb") {
                EXPECT_EQ(metrics::seriesName(family), "firebird_database_up");
            }

    metrics::ServerReading down;
    down.error = "connection refused";
    const std::vector<Family> none = metrics::families(down, 7);
    EXPECT_EQ(valueOf(none, "firebird_up"), 0);
    EXPECT_EQ(valueOf(none, "firebird_scrape_errors_total"), 7);
    EXPECT_FALSE(hasFamily(none, "firebird_version_info"));
    EXPECT_EQ(none.size(), 3u);
}

// Firebird 4.0 and later: the database's replica mode and GUID from its header, and the
// attachments whose wire is not encrypted (not the server's own, this exporter's or another
// one's, nor one without a wire). Firebird 3 gives none of these series.
TEST(Families, NewerServersTellReplicaModeGuidAndUnencryptedAttachments)
{
    auto readingOf = [](const char* version, bool newer) {
        metrics::ServerReading r = cannedReading();
        r.properties.serverVersion = version;
        metrics::DatabaseReading db;
        db.path = "/srv/sales.fdb";
        fb::DatabaseHeader h;
        h.odsMajor = newer ? 13 : 12;
        h.transactions = fb::TransactionCounters{1, 2, 2, 3};
        if (newer) {
            h.guid = "{B6C30927-5455-4193-A84C-11B7856C2E22}";
            h.replicaMode = fb::ReplicaMode::ReadOnly;
        }
        db.header = h;
        fb::MonitoringSnapshot s;
        s.ownAttachmentId = 5;
        s.columns.timeoutsAndWire = newer;
        auto attachment = [&](int64_t id, std::optional<bool> encrypted, bool system = false) {
            fb::MonAttachment a;
            a.id = id;
            a.system = system;
            a.own = id == s.ownAttachmentId;
            a.remoteProcess = "/usr/bin/app";
            if (newer)
                a.wireEncrypted = encrypted;
            return a;
        };
        fb::MonAttachment exporter = attachment(9, false);
        exporter.remoteProcess = "/usr/bin/vigilo-cli exporter";
        s.attachments = {attachment(1, std::nullopt, true), attachment(5, false), attachment(6, true),
                         attachment(7, false), attachment(8, false), attachment(10, std::nullopt), exporter};
        db.snapshot = s;
        r.databases = {db};
        return r;
    };
    const Labels sales = {{"database", "/srv/sales.fdb"}};
    const std::vector<Family> newer = metrics::families(readingOf("LI-V5.0.4.1812 Firebird 5.0", true), 0);
    EXPECT_EQ(valueOf(newer, "firebird_attachments_unencrypted", sales), 2) << "7 and 8";
    EXPECT_EQ(valueOf(newer, "firebird_database_replica_mode", sales), 1);
    EXPECT_EQ(valueOf(newer, "firebird_database_guid_info",
                      {{"database", "/srv/sales.fdb"}, {"guid", "{B6C30927-5455-4193-A84C-11B7856C2E22}"}}),
              1);
    EXPECT_EQ(valueOf(newer, "firebird_attachments", {{"database", "/srv/sales.fdb"}, {"state", "idle"}}), 4)
        << "the unencrypted are among the attachments counted";

    const std::vector<Family> older = metrics::families(readingOf("LI-V3.0.11.33703 Firebird 3.0", false), 0);
    for (const char* series :
         {"firebird_attachments_unencrypted", "firebird_database_replica_mode", "firebird_database_guid_info"})
        EXPECT_FALSE(hasFamily(older, series)) << series;
}

// The exporter's attachments are told from others by the process name they carry.
TEST(Families, AnExportersAttachmentIsToldByItsProcessName)
{
    EXPECT_EQ(metrics::exporterProcessName("/usr/bin/vigilo-cli"), "/usr/bin/vigilo-cli exporter");
    EXPECT_EQ(metrics::exporterProcessName(""), "vigilo-cli exporter");
    EXPECT_EQ(metrics::exporterProcessName("/" + std::string(300, 'x')), "vigilo-cli exporter");
    const struct {
        std::string process;
        bool exporter;
    } cases[] = {
        {"/usr/bin/vigilo-cli exporter", true},
        {"/opt/vigilo/bin/vigilo-cli exporter", true},
        {"vigilo-cli exporter", true},
        {metrics::exporterProcessName("/home/dba/build/src/cli/vigilo-cli"), true},
        {"/usr/bin/vigilo-cli", false},                 // another command of the tool
        {"/usr/bin/isql-fb", false},
        {"/usr/bin/node_exporter", false},
        {"/usr/local/bin/firebird exporter", false},    // not ours
        {"", false},
    };
    for (const auto& c : cases) {
        fb::MonAttachment a;
        a.remoteProcess = c.process;
        EXPECT_EQ(metrics::isExporterAttachment(a), c.exporter) << c.process;
    }
}

// A database in shutdown that refused the attachment still gives its mode; a login that is no
// administrator gets firebird_exporter_limited for what it misses, and the log's notice says
// each limit once.
TEST(Families, WhatALoginOrAShutdownKeepsFromTheReadIsSaid)
{
    metrics::ServerReading r = cannedReading();
    r.properties.versionOnly = true;
    metrics::DatabaseReading shut{"/srv/shut.fdb", "database /srv/shut.fdb shutdown", std::nullopt, std::nullopt};
    shut.shutdownMode = fb::ShutdownMode::Full;
    auto readAs = [](const std::string& path, const std::string& user, const std::string& role) {
        metrics::DatabaseReading d;
        d.path = path;
        d.header = fb::DatabaseHeader{};
        fb::MonitoringSnapshot s;
        s.loginUser = user;
        s.loginRole = role;
        s.databaseOwner = "SALES_OWNER";
        d.snapshot = s;
        return d;
    };
    r.databases = {shut, readAs("/srv/sales.fdb", "WATCHER", "NONE"), readAs("/srv/hr.fdb", "SYSDBA", "NONE"),
                   readAs("/srv/own.fdb", "SALES_OWNER", "NONE"), readAs("/srv/admin.fdb", "WATCHER", "RDB$ADMIN")};
    const std::vector<Family> f = metrics::families(r, 0);
    EXPECT_EQ(valueOf(f, "firebird_database_up", {{"database", "/srv/shut.fdb"}}), 0);
    EXPECT_EQ(valueOf(f, "firebird_database_shutdown_mode", {{"database", "/srv/shut.fdb"}}), 3);
    size_t shutSeries = 0;
    for (const Family& family : f)
        for (const metrics::Sample& sample : family.samples)
            shutSeries += sample.labels.size() && sample.labels.front().second == "/srv/shut.fdb" ? 1 : 0;
    EXPECT_EQ(shutSeries, 2u) << "up and the shutdown mode, nothing else";
    EXPECT_EQ(valueOf(f, "firebird_database_shutdown_mode", {{"database", "/srv/sales.fdb"}}), 0);
    EXPECT_FALSE(hasFamily(f, "firebird_attached_databases"));
    EXPECT_FALSE(hasFamily(f, "firebird_server_attachments"));
    const auto limited = std::find_if(f.begin(), f.end(), [](const Family& family) {
        return family.name == "firebird_exporter_limited";
    });
    ASSERT_NE(limited, f.end());
    ASSERT_EQ(limited->samples.size(), 2u) << "only the server and the one database that shows its own attachments";
    EXPECT_EQ(limited->samples[0].labels, (Labels{{"reason", "server_databases"}}));
    EXPECT_EQ(limited->samples[1].labels, (Labels{{"database", "/srv/sales.fdb"}, {"reason", "other_attachments"}}));
    EXPECT_EQ(limited->samples[1].value, 1);
    // A login that reads all and a server that is down have no limits to tell.
    metrics::ServerReading whole = cannedReading();
    whole.databases = {readAs("/srv/hr.fdb", "SYSDBA", "NONE")};
    EXPECT_FALSE(hasFamily(metrics::families(whole, 0), "firebird_exporter_limited"));
    metrics::ServerReading down;
    down.properties.versionOnly = true;
    EXPECT_FALSE(hasFamily(metrics::families(down, 1), "firebird_exporter_limited"));

    metrics::LimitNotice notice("WATCHER");
    const std::string first = notice.newLimits(r);
    EXPECT_EQ(first.rfind("WATCHER is no administrator", 0), 0u) << first;
    EXPECT_NE(first.find("only the databases named on the command line are read"), std::string::npos) << first;
    EXPECT_NE(first.find("the monitoring tables of /srv/sales.fdb show it its own attachments only"),
              std::string::npos) << first;
    EXPECT_EQ(first.find("hr.fdb"), std::string::npos) << first;
    EXPECT_EQ(first.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(notice.newLimits(r), "") << "told once, not at every read";
    EXPECT_EQ(notice.newLimits(down), "");
    r.databases.push_back(readAs("/srv/stock.fdb", "WATCHER", "NONE"));
    const std::string more = notice.newLimits(r);
    EXPECT_NE(more.find("the monitoring tables of /srv/stock.fdb show"), std::string::npos) << more;
    EXPECT_EQ(more.find("sales.fdb"), std::string::npos) << "only what is new: " << more;
    EXPECT_EQ(more.find("command line"), std::string::npos) << "only what is new: " << more;
}

TEST(Exporter, TheListenAddressIsAnAddressAndAPort)
{
    const struct {
        const char* text;
        const char* address;   // nullptr: refused
        quint16 port;
    } cases[] = {
        {"127.0.0.1:9399", "127.0.0.1", 9399},
        {"localhost:0", "127.0.0.1", 0},
        {"[::1]:9399", "::1", 9399},
        {"0.0.0.0:9399", "0.0.0.0", 9399},
        {"127.0.0.1", nullptr, 0},
        {"::1:9399", nullptr, 0},
        {"[127.0.0.1]:9399", nullptr, 0},
        {"dbhost:9399", nullptr, 0},
        {"127.0.0.1:65536", nullptr, 0},
        {"127.0.0.1:-1", nullptr, 0},
        {":9399", nullptr, 0},
    };
    for (const auto& c : cases) {
        QHostAddress address;
        // Starts at 1, so the case with port 0 fails if the parser leaves the port unset.
        quint16 port = 1;
        std::string why;
        const bool ok = metrics::parseListenAddress(c.text, address, port, &why);
        EXPECT_EQ(ok, c.address != nullptr) << c.text << ": " << why;
        // Both are asked for, as a case that should be refused has no address to compare with. If
        // the parser wrongly accepts it, the check above has already failed.
        if (ok && c.address) {
            EXPECT_EQ(address, QHostAddress(QString::fromLatin1(c.address))) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        } else {
            EXPECT_FALSE(why.empty()) << c.text;
        }
    }
}

TEST(Exporter, AnswersItsTwoPagesAndNothingElse)
{
    metrics::Exporter exporter(settingsWith([](metrics::ReadControl&) { return cannedReading(); }));
    std::string error;
    ASSERT_TRUE(exporter.listen(&error)) << error;
    EXPECT_EQ(exporter.address(), QHostAddress(QHostAddress::LocalHost));
    const int port = exporter.port();
    const struct {
        const char* what;
        std::string request;
        int status;
        std::string contentType;
        std::string body;   // part of it
        bool keptOpen;      // the connection stays for the next request
    } cases[] = {
        {"the page", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 200, "text/html; charset=utf-8",
         "the Firebird server db&lt;1&gt; for Prometheus: <a href=\"metrics\">/metrics</a>", true},
        {"the text format", "GET /metrics HTTP/1.1\r\n\r\n", 200, "text/plain; version=0.0.4; charset=utf-8",
         "\nfirebird_up 1\n", true},
        {"OpenMetrics", "GET /metrics?x=1 HTTP/1.1\r\nAccept: application/openmetrics-text;version=1.0.0\r\n\r\n", 200,
         "application/openmetrics-text; version=1.0.0; charset=utf-8", "# TYPE firebird_version info\n", true},
        {"HEAD", "HEAD /metrics HTTP/1.0\r\n\r\n", 200, "text/plain; version=0.0.4; charset=utf-8", "", false},
        {"elsewhere", "GET /metricsx HTTP/1.1\r\n\r\n", 404, "text/plain; charset=utf-8", "/metrics", true},
        {"POST", "POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405, "text/plain; charset=utf-8", "GET", true},
        {"a body, left unread", "GET /metrics HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", 200,
         "text/plain; version=0.0.4; charset=utf-8", "\nfirebird_up 1\n", false},
        {"no HTTP", "hello there\r\n\r\n", 400, "text/plain; charset=utf-8", "Bad request", false},
        {"HTTP/2", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 400, "text/plain; charset=utf-8", "Bad request", false},
        {"a bad length", "GET /metrics HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400, "text/plain; charset=utf-8",
         "Bad request", false},
        {"too large", "GET /metrics HTTP/1.1\r\nX-Filler: " + std::string(9000, 'a') + "\r\n\r\n", 431,
         "text/plain; charset=utf-8", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::HttpClient client(port);
        const testsupport::HttpAnswer a = whileServing([&] {
            client.send(c.request);
            return client.readAnswer(std::string(c.what) == "HEAD");
        });
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.headers.at("content-type"), c.contentType);
        EXPECT_NE(a.body.find(c.body), std::string::npos) << a.body;
        if (std::string(c.what) == "HEAD") {
            EXPECT_EQ(a.body, "");
            EXPECT_GT(std::stoul(a.headers.at("content-length")), 0u);
        }
        if (std::string(c.what) == "OpenMetrics") {
            EXPECT_TRUE(a.body.ends_with("# EOF\n"));
        }
        if (c.status == 405) {
            EXPECT_EQ(a.headers.at("allow"), "GET, HEAD");
        }
        EXPECT_EQ(a.headers.count("connection") && a.headers.at("connection") == "close", !c.keptOpen);
        const testsupport::HttpClient::End end = whileServing([&] {
            return client.waitForEnd(c.keptOpen ? std::chrono::milliseconds(200) : std::chrono::seconds(30));
        });
        EXPECT_EQ(end, c.keptOpen ? testsupport::HttpClient::End::Open : testsupport::HttpClient::End::Closed);
    }
}

// Keep-alive and pipelining: the requests of one connection, sent in one piece, are each
// answered in their order; a HEAD gets the headers of the GET without its body; the
// connection stays until the client says otherwise (HTTP/1.0 keeps it only when asked).
TEST(Exporter, EachRequestOfAConnectionIsAnsweredInTurn)
{
    int reads = 0;
    metrics::Exporter exporter(settingsWith([&](metrics::ReadControl&) {
        metrics::ServerReading r = cannedReading();
        r.seconds = ++reads;   // tells the answers of two reads apart
        return r;
    }));
    std::string error;
    ASSERT_TRUE(exporter.listen(&error)) << error;
    testsupport::HttpClient client(exporter.port());
    const std::vector<testsupport::HttpAnswer> answers = whileServing([&] {
        client.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"
                    "HEAD /metrics HTTP/1.1\r\nHost: x\r\n\r\n"
                    "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n"
                    "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n");
        std::vector<testsupport::HttpAnswer> got;
        for (bool head : {false, true, false, false})
            got.push_back(client.readAnswer(head));
        client.send("GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        got.push_back(client.readAnswer());
        return got;
    });
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_NE(answers[0].body.find("<h1>Vigilo: Firebird exporter</h1>"), std::string::npos);
    EXPECT_EQ(answers[1].status, 200);
    EXPECT_EQ(answers[1].body, "");
    EXPECT_NE(answers[2].body.find("\nfirebird_up 1\n"), std::string::npos);
    // The HEAD's length is that of a GET's body (of the read before).
    EXPECT_NE(answers[1].headers.at("content-length"), "0");
    EXPECT_EQ(answers[3].status, 404);
    EXPECT_NE(answers[4].body.find("\nfirebird_scrape_duration_seconds 3\n"), std::string::npos) << answers[4].body;
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(answers[i].headers.count("connection"), 0u) << i;
    EXPECT_EQ(answers[4].headers.at("connection"), "close");
    EXPECT_EQ(whileServing([&] { return client.waitForEnd(std::chrono::seconds(30)); }),
              testsupport::HttpClient::End::Closed);
    EXPECT_EQ(reads, 3);

    // HTTP/1.0 keeps the connection only when the request asks for it.
    testsupport::HttpClient old(exporter.port());
    const testsupport::HttpAnswer kept = whileServing([&] {
        old.send("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
        return old.readAnswer();
    });
    EXPECT_EQ(kept.headers.at("connection"), "keep-alive");
    const testsupport::HttpAnswer last = whileServing([&] {
        old.send("GET / HTTP/1.0\r\n\r\n");
        return old.readAnswer();
    });
    EXPECT_EQ(last.headers.at("connection"), "close");
    EXPECT_EQ(whileServing([&] { return old.waitForEnd(std::chrono::seconds(30)); }), testsupport::HttpClient::End::Closed);
}

namespace {

// Tells a client thread to stop on every way out of a test, before its future waits for it.
struct StopOnExit {
    std::atomic<bool>& stop;
    ~StopOnExit() { stop = true; }
};

// A reader that waits until it is let go; counts the reads begun.
class HeldReader {
public:
    // The reads share the state with the reader: a read that the exporter let go may still
    // be on its way (a thread not yet run on a loaded machine) after the test has ended, and
    // then finds the state it waits on, not a finished test's memory.
    metrics::Reader reader()
    {
        return [state = m_state](metrics::ReadControl&) {
            std::unique_lock lock(state->mutex);
            ++state->reads;
            state->released.wait(lock, [&] { return state->open; });
            return cannedReading();
        };
    }
    void release()
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->open = true;
        }
        m_state->released.notify_all();
    }
    ~HeldReader() { release(); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable released;
        bool open = false;
        int reads = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace

// A client that opens many connections from 127.0.0.2 and leaves them idle, or sends a
// request's head a byte every 2 s, keeps a connection limit's worth of them at most: each
// new one beyond takes the place of its own oldest idle one, which is closed in order (none
// is reset), and a scrape from 127.0.0.1 is answered meanwhile.
TEST(Exporter, OneClientHoldingConnectionsLocksNoOtherOut)
{
    metrics::Exporter exporter(settingsWith([](metrics::ReadControl&) { return cannedReading(); }));
    std::string error;
    ASSERT_TRUE(exporter.listen(&error)) << error;
    const int port = exporter.port();
    const metrics::ExporterLimits limits;
    std::vector<std::unique_ptr<testsupport::HttpClient>> idle, trickling;
    whileServing([&] {
        for (int i = 0; i < 200; ++i)
            idle.push_back(std::make_unique<testsupport::HttpClient>(port, "127.0.0.2"));
        for (int i = 0; i < 100; ++i)
            trickling.push_back(std::make_unique<testsupport::HttpClient>(port, "127.0.0.2"));
        return 0;
    });
    ASSERT_TRUE(serveUntil([&] { return exporter.closedIdleConnections() >= 300 - limits.connectionsPerAddress; },
                           std::chrono::seconds(30)))
        << exporter.connections() << " connections, " << exporter.closedIdleConnections() << " closed";
    // The trickle goes on while the other client scrapes.
    std::atomic<bool> stop{false};
    std::future<void> trickle = std::async(std::launch::async, [&] {
        const std::string head = "GET /metrics HTTP/1.1\r\nHost: x\r\n";
        for (size_t at = 0; !stop; at = (at + 1) % head.size()) {
            for (auto& c : trickling)
                c->send(head.substr(at, 1));
            for (int i = 0; i < 20 && !stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    StopOnExit stopTrickle{stop};
    double slowest = 0;
    for (int scrape = 0; scrape < 3; ++scrape) {
        const testsupport::HttpAnswer a = whileServing([&] { return testsupport::httpRequest(port, "GET", "/metrics"); });
        EXPECT_EQ(a.status, 200);
        EXPECT_NE(a.body.find("\nfirebird_up 1\n"), std::string::npos);
        slowest = std::max(slowest, a.seconds);
    }
    std::cout << "the scrapes from 127.0.0.1 took " << slowest << " s at most\n";
    stop = true;
    whileServing([&] { return trickle.wait(), 0; });
    EXPECT_LE(exporter.connections(), limits.connectionsPerAddress);
    EXPECT_EQ(exporter.refusedConnections(), 0u);
    // Those closed to make room saw an orderly end; those held are open.
    size_t closed = 0, open = 0;
    for (auto* group : {&idle, &trickling})
        for (auto& c : *group) {
            const testsupport::HttpClient::End end = c->poll();
            EXPECT_NE(end, testsupport::HttpClient::End::Reset);
            (end == testsupport::HttpClient::End::Open ? open : closed) += 1;
        }
    EXPECT_EQ(open, limits.connectionsPerAddress);
    EXPECT_EQ(closed, 300 - limits.connectionsPerAddress);
}

// Beyond the limits with no idle connection to close (each waits for its scrape), a new
// connection is answered 503 with the reason and closed in order; the others get their
// answers when the read ends.
TEST(Exporter, AClientBeyondTheLimitsIsToldSo)
{
    HeldReader held;
    metrics::ExporterSettings settings = settingsWith(held.reader());
    settings.limits.connections = 4;
    settings.limits.connectionsPerAddress = 2;
    metrics::Exporter exporter(settings);
    std::string error;
    ASSERT_TRUE(exporter.listen(&error)) << error;
    const int port = exporter.port();
    std::vector<std::unique_ptr<testsupport::HttpClient>> waiting;
    for (const char* from : {"127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.3"}) {
        waiting.push_back(std::make_unique<testsupport::HttpClient>(port, from));
        waiting.back()->send("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    ASSERT_TRUE(serveUntil([&] { return exporter.scrapesWaiting() == 4; }, std::chrono::seconds(30)));
    const struct {
        const char* from;
        std::string body;
    } cases[] = {
        {"127.0.0.2", "Too many connections from 127.0.0.2\n"},
        {"127.0.0.4", "Too many connections\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        testsupport::HttpClient refused(port, c.from);
        const testsupport::HttpAnswer a = whileServing([&] {
            refused.send("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
            return refused.readAnswer();
        });
        EXPECT_EQ(a.status, 503);
        EXPECT_EQ(a.body, c.body);
        EXPECT_EQ(a.headers.at("retry-after"), "1");
        EXPECT_EQ(whileServing([&] { return refused.waitForEnd(std::chrono::seconds(30)); }),
                  testsupport::HttpClient::End::Closed);
    }
    EXPECT_EQ(exporter.refusedConnections(), 2u);
    held.release();
    for (auto& c : waiting) {
        const testsupport::HttpAnswer a = whileServing([&] { return c->readAnswer(); });
        EXPECT_NE(a.body.find("\nfirebird_up 1\n"), std::string::npos);
    }
}

// A request head must be whole within the head time, however slowly its bytes come: a client
// that sends a byte every 100 ms is answered 408 and let go. An idle connection after an
// answer is closed after the same time, quietly.
TEST(Exporter, ARequestHeadHasAnOverallDeadline)
{
    metrics::ExporterSettings settings = settingsWith([](metrics::ReadControl&) { return cannedReading(); });
    settings.limits.http.headTime = std::chrono::milliseconds(1000);
    metrics::Exporter exporter(settings);
    std::string error;
    ASSERT_TRUE(exporter.listen(&error)) << error;
    testsupport::HttpClient slow(exporter.port());
    std::atomic<bool> stop{false};
    std::future<void> trickle = std::async(std::launch::async, [&] {
        const std::string head = "GET /metrics HTTP/1.1\r\nX-Padding: " + std::string(4000, 'a');
        for (size_t at = 0; !stop && at < head.size() && slow.send(head.substr(at, 1)); ++at)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    StopOnExit stopTrickle{stop};
    const testsupport::HttpAnswer a = whileServing([&] { return slow.readAnswer(false, std::chrono::seconds(60)); });
    stop = true;
    whileServing([&] { return trickle.wait(), 0; });
    EXPECT_EQ(a.status, 408);
    EXPECT_EQ(a.headers.at("connection"), "close");

    testsupport::HttpClient idle(exporter.port());
    const testsupport::HttpAnswer first = whileServing([&] {
        idle.send("GET / HTTP/1.1\r\n\r\n");
        return idle.readAnswer();
    });
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.headers.at("keep-alive"), "timeout=1");
    EXPECT_EQ(whileServing([&] { return idle.waitForEnd(std::chrono::seconds(60)); }),
              testsupport::HttpClient::End::Closed);
}

// Scrapes answered at once on one connection, each with a long time limit: what the exporter
// set up for a scrape's time limit goes with its answer, so its memory does not grow with
// the scrapes answered meanwhile (as it would with a timer left waiting for each).
TEST(Exporter, AnsweredScrapesLeaveNothingBehind)
{
    metrics::Exporter exporter(settingsWith([](metrics::ReadControl&) { return cannedReading(); }));
    std::string error;
    ASSERT_TRUE(exporter.listen(&error)) << error;
    testsupport::HttpClient client(exporter.port());
    auto scrapes = [&](int count) {
        whileServing([&] {
            for (int i = 0; i < count; ++i) {
                client.send("GET /metrics HTTP/1.1\r\nHost: x\r\nX-Prometheus-Scrape-Timeout-Seconds: 100\r\n\r\n");
                if (client.readAnswer().status != 200)
                    throw std::runtime_error("not answered");
            }
            return 0;
        });
    };
    scrapes(200);
    const size_t before = mallinfo2().uordblks;
    scrapes(2000);
    const size_t after = mallinfo2().uordblks;
    EXPECT_LT(after, before + 256 * 1024) << before << " bytes in use before, " << after << " after";
}

// A scrape may ask for a long time (X-Prometheus-Scrape-Timeout-Seconds: 3600); it gets the
// exporter's most at most, and is answered then although the read has not ended.
TEST(Exporter, TheScrapeTimeoutAskedForIsClamped)
{
    HeldReader held;
    metrics::ExporterSettings settings = settingsWith(held.reader());
    settings.limits.maxScrapeTimeoutSeconds = 1.5;
    metrics::Exporter exporter(settings);
    std::string error;
    ASSERT_TRUE(exporter.listen(&error)) << error;
    const testsupport::HttpAnswer a = whileServing([&] {
        return testsupport::httpRequest(exporter.port(), "GET", "/metrics",
                                        {{"X-Prometheus-Scrape-Timeout-Seconds", "3600"}}, std::chrono::seconds(60));
    });
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.body.find("\nfirebird_up 0\n"), std::string::npos) << a.body;
    EXPECT_GE(a.seconds, 1.0);
}

// The reader is held at a gate until all five scrapes have arrived, so their overlap does not
// depend on timing. The exporter has to run it off the event thread, or the first read would block
// the serving of the other four.
TEST(Exporter, ConcurrentScrapesShareTheReadInFlight)
{
    std::mutex m;
    std::condition_variable released;
    bool open = false;
    int reads = 0;
    metrics::Exporter exporter(settingsWith([&](metrics::ReadControl&) {
        std::unique_lock lock(m);
        ++reads;
        // Waiting with a condition covers both a false wakeup and a read that arrives after the
        // gate was opened, as the second one here does: it passes at once.
        released.wait(lock, [&] { return open; });
        metrics::ServerReading r = cannedReading();
        r.seconds = reads / 8.0;   // tells one read's answer from another's
        return r;
    }));
    std::string error;
    ASSERT_TRUE(exporter.listen(&error)) << error;
    const int port = exporter.port();
    std::vector<std::future<testsupport::HttpAnswer>> scrapes;
    for (int i = 0; i < 5; ++i)
        scrapes.push_back(std::async(std::launch::async, [port] { return testsupport::httpRequest(port, "GET", "/metrics"); }));
    // The gate may open only when all five are waiting; a scrape that came after the read had
    // ended would rightly start another and spoil the count.
    ASSERT_TRUE(serveUntil([&] { return exporter.scrapesWaiting() == 5; }, std::chrono::seconds(10)));
    EXPECT_EQ(exporter.readsStarted(), 1u);
    {
        // The flag is changed under the reader's mutex, so the change cannot fall between its test
        // of the condition and its going to sleep and be missed.
        std::lock_guard lock(m);
        open = true;
    }
    released.notify_all();
    // The answers still need this thread's event loop to be sent, so even waiting for a future is
    // done through whileServing().
    for (auto& s : scrapes) {
        const testsupport::HttpAnswer a = whileServing([&] { return s.get(); });
        EXPECT_NE(a.body.find("\nfirebird_scrape_duration_seconds 0.125\n"), std::string::npos) << a.body;
    }
    EXPECT_EQ(reads, 1);
    // The read has ended: the next scrape starts a new one.
    const testsupport::HttpAnswer next = whileServing([&] { return testsupport::httpRequest(port, "GET", "/metrics"); });
    // The second read gives 2 / 8 = 0.25. Seeing 0.125 again would mean that the finished reading
    // had been kept and served once more.
    EXPECT_NE(next.body.find("\nfirebird_scrape_duration_seconds 0.25\n"), std::string::npos) << next.body;
    EXPECT_EQ(exporter.readsStarted(), 2u);
}

// Real reads of a server that is not there: a closed port answers at once, by the read's end
// and not by the scrape's time; a port that takes the connection and never answers is answered
// by the scrape's time while the read still waits for the connection; neither piles up reads.
TEST(Exporter, AServerThatIsDownOrSilentIsAnsweredInTime)
{
    testsupport::SilentListener silent;
    const struct {
        const char* what;
        std::string server;
        int connectTimeout;
        double scrapeTimeout;
        double atLeast;        // seconds the answer takes at least
        bool readStillRuns;    // the answer comes before the read ends
    } cases[] = {
        {"nothing listens", "127.0.0.1/" + std::to_string(testsupport::freeLoopbackPort()), 3, 30, 0, false},
        {"the server is silent", "127.0.0.1/" + std::to_string(silent.port()), 10, 1.5, 1.0, true},
    };
    for (const auto& [c, keeps] : {std::pair{cases[0], false}, std::pair{cases[0], true}, std::pair{cases[1], false},
                                   std::pair{cases[1], true}}) {
        SCOPED_TRACE(std::string(c.what) + (keeps ? ", as the exporter that keeps attachments reads" : ""));
        fb::setConnectTimeoutSeconds(c.connectTimeout);
        const health::ServerLogin where{fb::TProtocol::TCP, c.server, {"SYSDBA", "not-the-password"}};
        metrics::KeptAttachments kept(metrics::exporterProcessName("vigilo-cli"), std::chrono::milliseconds(50));
        metrics::KeptAttachments* keeper = keeps ? &kept : nullptr;
        metrics::Exporter exporter(settingsWith([where, keeper](metrics::ReadControl& control) {
            return metrics::readServer(where, {}, &control, metrics::MetricsReaders, keeper);
        }));
        std::string error;
        ASSERT_TRUE(exporter.listen(&error)) << error;
        const int port = exporter.port();
        for (int scrape = 1; scrape <= 2; ++scrape) {
            const testsupport::HttpAnswer a = whileServing([&] {
                return testsupport::httpRequest(port, "GET", "/metrics",
                                                {{"X-Prometheus-Scrape-Timeout-Seconds", std::to_string(c.scrapeTimeout)}},
                                                std::chrono::seconds(60));
            });
            EXPECT_EQ(a.status, 200);
            EXPECT_NE(a.body.find("\nfirebird_up 0\n"), std::string::npos) << a.body;
            EXPECT_NE(a.body.find("\nfirebird_scrape_errors_total " + std::to_string(scrape) + "\n"), std::string::npos)
                << a.body;
            EXPECT_GE(a.seconds, c.atLeast);
            // Whether the answer came before the read's end: a read that ended is taken off the
            // list only by the exporter's own loop, which answers its scrapes at that moment.
            EXPECT_EQ(exporter.readsRunning() > 0, c.readStillRuns) << a.seconds << " s";
            if (!c.readStillRuns) {
                EXPECT_LT(a.seconds, c.scrapeTimeout) << "answered by the read's end, not by the scrape's time";
            }
        }
        EXPECT_EQ(exporter.readsStarted(), 2u);
        // The reads broken off end by themselves within the connect timeout.
        EXPECT_TRUE(serveUntil([&] { return exporter.readsRunning() == 0; }, std::chrono::seconds(60)));
    }
    fb::setConnectTimeoutSeconds(fb::ConnectTimeoutSeconds);
}

int main(int argc, char** argv)
{
    // A main of its own is needed because the exporter's sockets and processEvents() work only
    // with an application object, which must exist before the first test and outlive the last.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
