// The sessions, the tree and the metrics of Firebird 4 and 5 servers: the timeouts, the wire's
// encryption and compression, the session's time zone and parallel workers, and Firebird 5's
// compiled statements, read from the server's monitoring tables by the columns its version
// and the database's ODS have. Each test runs against the server VIGILO_TEST_FB4 or
// VIGILO_TEST_FB5 names and skips, saying which variable is missing, when none is named
// (support/NewerServer.h).
//
// The sessions watched: an idle attachment with an idle timeout and a time zone of its own,
// one with a statement timeout that runs a long statement in a procedure, and one that asked
// its client for no wire encryption but compression (WireCrypt = Disabled, WireCompression =
// true in the attachment's configuration) and, on Firebird 5, for parallel workers.
#include "fb/Attachment.h"
#include "fb/Client.h"
#include "fb/DatabaseInfo.h"
#include "fb/Error.h"
#include "fb/InfoReader.h"
#include "fb/Monitoring.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "health/Sessions.h"
#include "metrics/Metrics.h"
#include "metrics/ServerReading.h"
#include "support/NewerServer.h"
#include "support/TestServer.h"

#include <firebird/Interface.h>
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using testsupport::ProgramResult;
using testsupport::ScratchDatabase;
using testsupport::TestServer;

namespace {

// An attachment made through the client library itself, for what fb::Attachment does not
// ask: this client's configuration for it (isc_dpb_config) and items of Firebird 4 and 5 that
// the 3.0 client library passes on as they are (a tag and a number).
class RawAttachment {
public:
    RawAttachment(const std::string& connectionString, const fb::Login& login, const std::string& config,
                  const std::vector<std::pair<unsigned char, int>>& items = {})
    {
        fb::Status st;
        Firebird::IXpbBuilder* dpb = fb::client().util()->getXpbBuilder(st.get(), Firebird::IXpbBuilder::DPB, nullptr, 0);
        st.check();
        dpb->insertString(st.get(), isc_dpb_user_name, login.user.c_str());
        dpb->insertString(st.get(), isc_dpb_password, login.password.c_str());
        dpb->insertString(st.get(), isc_dpb_config, config.c_str());
        for (const auto& [tag, value] : items)
            dpb->insertInt(st.get(), tag, value);
        st.check();
        m_att = fb::client().dispatcher()->attachDatabase(st.get(), connectionString.c_str(),
                                                          dpb->getBufferLength(st.get()), dpb->getBuffer(st.get()));
        dpb->dispose();
        st.check();
    }
    ~RawAttachment()
    {
        fb::Status st;
        m_att->detach(st.get());
        if (st.failed())
            m_att->release();
    }
    RawAttachment(const RawAttachment&) = delete;
    RawAttachment& operator=(const RawAttachment&) = delete;

    // Its id (isc_info_attachment_id), as MON$ATTACHMENTS gives it.
    int64_t id()
    {
        fb::Status st;
        const unsigned char items[] = {isc_info_attachment_id, isc_info_end};
        std::vector<unsigned char> answer(64);
        m_att->getInfo(st.get(), sizeof items, items, static_cast<unsigned>(answer.size()), answer.data());
        st.check();
        fb::InfoReader r(answer);
        for (fb::InfoReader::Item it = r.item(); it.tag != isc_info_end; it = r.item())
            if (it.tag == isc_info_attachment_id)
                return it.number();
        throw std::runtime_error("the server gave no attachment id");
    }

private:
    Firebird::IAttachment* m_att = nullptr;
};

// A statement that runs until it is cancelled or its timeout ends it, in a procedure that
// queries on each turn (so that its compiled statement has a plan).
// DPB items of Firebird 4 and 5.
constexpr unsigned char DpbSetDbReplica = 92;     // isc_dpb_set_db_replica: 0 none, 1 read-only, 2 read-write
constexpr unsigned char DpbParallelWorkers = 100; // isc_dpb_parallel_workers

constexpr const char* SpinProcedure =
    "create procedure spin returns (n bigint) as\n"
    "declare x integer;\n"
    "begin\n"
    "  n = 0;\n"
    "  while (n < 2000000000) do\n"
    "  begin\n"
    "    select count(*) from rdb$database into :x;\n"
    "    n = n + 1;\n"
    "  end\n"
    "  suspend;\n"
    "end";

class NewerSessions : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        m_server = testsupport::newerServer(GetParam());
        if (!m_server)
            GTEST_SKIP() << testsupport::newerServerMissing(GetParam());
    }
    const TestServer& server() const { return *m_server; }
    std::string fileName(const std::string& name) const { return "fb" + std::to_string(GetParam()) + "_" + name; }
    health::ServerLogin where() const { return {fb::TProtocol::TCP, server().host, server().login}; }

    ProgramResult cli(std::vector<std::string> args) const
    {
        for (const std::string a : {"--server", server().host.c_str(), "--protocol", "TCP"})
            args.push_back(a);
        return testsupport::runWithLogin(server(), VIGILO_CLI_PATH, args);
    }

    // The configured bound of parallel workers (Firebird 4 has none: 0).
    int maxParallelWorkers(fb::Attachment& att) const
    {
        if (GetParam() < 5)
            return 0;
        fb::Transaction tr(att, fb::Transaction::Mode::ReadOnly);
        fb::Statement q(tr, "select rdb$config_value from rdb$config where rdb$config_name = 'MaxParallelWorkers'");
        return q.fetch() ? std::stoi(q.trimmed(0)) : 1;
    }

private:
    std::optional<TestServer> m_server;
};

int64_t connectionId(fb::Attachment& att)
{
    fb::Transaction tr(att, fb::Transaction::Mode::ReadOnly);
    fb::Statement q(tr, "select current_connection from rdb$database");
    q.fetch();
    return q.integer(0);
}

QJsonObject jsonAttachment(const QJsonObject& sessions, int64_t id)
{
    for (const QJsonValue& a : sessions["attachments"].toArray())
        if (a["attachmentId"].toInteger() == id)
            return a.toObject();
    return {};
}

TEST_P(NewerSessions, TimeoutsWireTimeZoneWorkersAndWhatRunsNow)
{
    const bool five = GetParam() >= 5;
    ScratchDatabase db(server(), fileName("sessions.fdb"));
    fb::Attachment admin = db.attach();
    {
        fb::Transaction tr(admin);
        fb::executeImmediate(tr, SpinProcedure);
        tr.commit();
    }

    // A: idle, with an idle timeout and a time zone of its own.
    fb::Attachment idle = db.attach();
    {
        fb::Transaction tr(idle);
        fb::executeImmediate(tr, "set session idle timeout 600 second");
        fb::executeImmediate(tr, "set time zone 'Europe/Berlin'");
        tr.commit();
    }
    // B: a statement timeout, and a statement that runs until the test cancels it.
    fb::Attachment busy = db.attach();
    {
        fb::Transaction tr(busy);
        fb::executeImmediate(tr, "set statement timeout 120 second");
        tr.commit();
    }
    const int64_t idleId = connectionId(idle);
    const int64_t busyId = connectionId(busy);
    std::string busyEnded;
    std::thread runner([&] {
        try {
            fb::Transaction tr(busy, fb::Transaction::Mode::ReadOnlyCommitted);
            fb::Statement q(tr, "select n from spin");
            q.fetch();
            busyEnded = "the statement ended by itself";
        } catch (const fb::Error& e) {
            busyEnded = e.what();
        }
    });
    struct CancelAtTheEnd {
        fb::Attachment& att;
        std::thread& runner;
        ~CancelAtTheEnd()
        {
            att.cancelOperation();
            runner.join();
        }
    } cancel{busy, runner};
    // C: no wire encryption but compression, and on Firebird 5 three workers asked for.
    RawAttachment plain(db.connectionString(), server().login,
                        "Providers=Remote\nWireCrypt=Disabled\nWireCompression=true",
                        five ? std::vector<std::pair<unsigned char, int>>{{DpbParallelWorkers, 3}}
                             : std::vector<std::pair<unsigned char, int>>{});
    const int64_t plainId = plain.id();

    health::SessionMonitor monitor = health::SessionMonitor::open(where(), db.path());
    // The statement shows as running (and the idle attachment's timer runs) once the server has
    // started them; the snapshot is taken again until then.
    health::Sessions r;
    const fb::MonStatement* spinning = nullptr;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        r = monitor.refresh();
        spinning = nullptr;
        for (const health::Session& s : r.sessions)
            for (const fb::MonStatement& st : s.statements)
                if (st.running && st.attachmentId == busyId)
                    spinning = &st;
        const fb::MonAttachment* a = r.snapshot.attachment(idleId);
        if (spinning && a && a->idleTimerEnds && (!five || spinning->runningIn))
            break;
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the statement does not show as running: " << busyEnded;
    }
    const fb::MonitoringSnapshot& s = r.snapshot;
    EXPECT_TRUE(s.columns.timeoutsAndWire);
    EXPECT_EQ(s.columns.sessionZoneAndWorkers, five);
    EXPECT_EQ(s.columns.compiledStatements, five);

    const fb::MonAttachment* a = s.attachment(idleId);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->idleTimeoutSeconds, 600);
    ASSERT_TRUE(a->idleTimerEnds);
    EXPECT_GT(health::secondsUntil(s, *a->idleTimerEnds), 500) << "the idle timer, in the snapshot's clock";
    EXPECT_LE(health::secondsUntil(s, *a->idleTimerEnds), 600);
    EXPECT_EQ(a->statementTimeoutMs, 0);
    EXPECT_EQ(a->wireEncrypted, true);
    EXPECT_FALSE(a->wireCryptPlugin.empty());
    EXPECT_EQ(a->sessionTimeZone, five ? "Europe/Berlin" : "");

    const fb::MonAttachment* b = s.attachment(busyId);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->statementTimeoutMs, 120'000);
    EXPECT_FALSE(b->idleTimerEnds) << "no idle timeout set";
    ASSERT_TRUE(spinning->timerEnds) << "the attachment's statement timeout runs for the statement";
    ASSERT_TRUE(spinning->startedAt);
    EXPECT_NEAR(static_cast<double>(*spinning->timerEnds - *spinning->startedAt), 120'000.0, 2'000.0);
    EXPECT_EQ(spinning->timeoutMs, 0) << "none of the statement's own";
    if (five) {
        EXPECT_TRUE(spinning->compiledStatementId);
        ASSERT_TRUE(spinning->runningIn);
        EXPECT_EQ(spinning->runningIn->objectType, "procedure");
        EXPECT_EQ(spinning->runningIn->objectName, "SPIN");
        EXPECT_TRUE(spinning->runningIn->line);
        EXPECT_NE(spinning->runningIn->plan.find("RDB$DATABASE"), std::string::npos) << spinning->runningIn->plan;
    } else {
        EXPECT_FALSE(spinning->compiledStatementId);
        EXPECT_FALSE(spinning->runningIn);
    }

    const fb::MonAttachment* c = s.attachment(plainId);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->wireEncrypted, false);
    EXPECT_TRUE(c->unencryptedWire());
    EXPECT_EQ(c->wireCompressed, true);
    EXPECT_EQ(a->wireCompressed, false);
    if (five) {
        const int max = maxParallelWorkers(admin);
        EXPECT_EQ(c->parallelWorkers, std::min(3, max)) << "the server bounds them by MaxParallelWorkers";
        if (max < 3)
            std::cout << "note: MaxParallelWorkers is " << max << " on this server: 3 workers were asked for\n";
    } else {
        EXPECT_FALSE(c->parallelWorkers);
    }
    for (const fb::MonAttachment& x : s.attachments) {
        if (x.system) {
            EXPECT_FALSE(x.wireEncrypted) << "the server's own attachment " << x.id << " has no wire";
        }
    }

    // vigilo-cli sessions says the same, as JSON and as text.
    const ProgramResult json = cli({"sessions", db.path(), "--format", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const QJsonObject sessions = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
    const QJsonObject ja = jsonAttachment(sessions, idleId);
    EXPECT_EQ(ja["idleTimeoutSeconds"].toInteger(), 600);
    EXPECT_TRUE(ja["idleTimerEndsAt"].isString());
    EXPECT_EQ(ja["wireEncrypted"], true);
    EXPECT_EQ(ja["sessionTimeZone"], five ? QJsonValue("Europe/Berlin") : QJsonValue(QJsonValue::Null));
    const QJsonObject jb = jsonAttachment(sessions, busyId);
    EXPECT_EQ(jb["statementTimeoutMs"].toInteger(), 120'000);
    ASSERT_EQ(jb["statements"].toArray().size(), 1);
    const QJsonObject js = jb["statements"].toArray()[0].toObject();
    EXPECT_TRUE(js["timerEndsAt"].isString());
    EXPECT_EQ(js["runningIn"].isObject(), five);
    EXPECT_EQ(js["runningIn"]["objectName"], five ? QJsonValue("SPIN") : QJsonValue(QJsonValue::Undefined));
    const QJsonObject jc = jsonAttachment(sessions, plainId);
    EXPECT_EQ(jc["wireEncrypted"], false);
    EXPECT_EQ(jc["parallelWorkers"].isDouble(), five);

    const ProgramResult text = cli({"sessions", db.path()});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("idle timeout 10 min 0 s, ends in "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("wire not encrypted, compressed"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("statement timeout 2 min 0 s"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("    times out in "), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("    now in procedure SPIN (line ") != std::string::npos, five) << text.out;
    EXPECT_EQ(text.out.find("time zone Europe/Berlin") != std::string::npos, five) << text.out;

    // The metrics count the one attachment without wire encryption.
    const metrics::ServerReading reading = metrics::readServer(where(), {db.path()});
    ASSERT_TRUE(reading.up) << reading.error.value_or("");
    ASSERT_EQ(reading.databases.size(), 1u);
    ASSERT_FALSE(reading.databases[0].error) << *reading.databases[0].error;
    double unencrypted = -1;
    for (const metrics::Family& f : metrics::families(reading, 0))
        if (f.name == "firebird_attachments_unencrypted")
            unencrypted = f.samples.at(0).value;
    EXPECT_EQ(unencrypted, 1);
}

// The database's GUID and replica mode: in the tree (its third header line, and its JSON) and
// in the metrics, as MON$DATABASE has them.
TEST_P(NewerSessions, TheTreeAndTheMetricsGiveGuidAndReplicaMode)
{
    ScratchDatabase db(server(), fileName("guid.fdb"));
    fb::Attachment held = db.attach();
    std::string guid;
    {
        fb::Transaction tr(held, fb::Transaction::Mode::ReadOnly);
        fb::Statement q(tr, "select mon$guid, mon$replica_mode from mon$database");
        ASSERT_TRUE(q.fetch());
        guid = q.trimmed(0);
        EXPECT_EQ(q.integer(1), 0);
    }
    ASSERT_EQ(guid.size(), 38u) << guid;
    const fb::DatabaseHeader h = fb::readDatabaseHeader(held, held.serverVersion());
    EXPECT_EQ(h.guid, guid);
    EXPECT_EQ(h.replicaMode, fb::ReplicaMode::None);

    const ProgramResult tree = cli({"tree"});
    ASSERT_EQ(tree.exitCode, 0) << tree.err;
    EXPECT_NE(tree.out.find("    GUID = " + guid + ", Replica Mode = None\n"), std::string::npos) << tree.out;
    const ProgramResult json = cli({"tree", "--format", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    bool found = false;
    for (const QJsonValue& d : QJsonDocument::fromJson(QByteArray::fromStdString(json.out))["databases"].toArray())
        if (d["path"].toString().toStdString() == db.path()) {
            found = true;
            EXPECT_EQ(d["header"]["guid"].toString().toStdString(), guid);
            EXPECT_EQ(d["header"]["replicaMode"], "none");
        }
    EXPECT_TRUE(found) << json.out;

    const ProgramResult m = cli({"metrics", db.path()});
    ASSERT_EQ(m.exitCode, 0) << m.err;
    EXPECT_NE(m.out.find("firebird_database_replica_mode{database=\"" + db.path() + "\"} 0\n"), std::string::npos)
        << m.out;
    EXPECT_NE(m.out.find("firebird_database_guid_info{database=\"" + db.path() + "\",guid=\"" + guid + "\"} 1\n"),
              std::string::npos)
        << m.out;
    EXPECT_NE(m.out.find("firebird_attachments_unencrypted{database=\"" + db.path() + "\"} 0\n"), std::string::npos)
        << m.out;

    // Made a read-only replica (isc_dpb_set_db_replica, as gfix -replica does, on the one
    // attachment to the database), and back at the end.
    held.close();
    auto replicaMode = [&](int mode) {
        RawAttachment(db.connectionString(), server().login, "Providers=Remote", {{DpbSetDbReplica, mode}});
    };
    replicaMode(1);
    struct Back {
        std::function<void()> undo;
        ~Back()
        {
            try {
                undo();
            } catch (const std::exception& e) {
                ADD_FAILURE() << "the database stays a replica: " << e.what();
            }
        }
    } back{[&] { replicaMode(0); }};
    {
        fb::Attachment replicaHeld = db.attach();
        const ProgramResult replica = cli({"tree"});
        EXPECT_NE(replica.out.find("    GUID = " + guid + ", Replica Mode = Read-only\n"), std::string::npos)
            << replica.out;
        const ProgramResult replicaMetrics = cli({"metrics", db.path()});
        EXPECT_NE(replicaMetrics.out.find("firebird_database_replica_mode{database=\"" + db.path() + "\"} 1\n"),
                  std::string::npos)
            << replicaMetrics.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Firebird, NewerSessions, testing::Values(4, 5),
                         [](const testing::TestParamInfo<int>& info) { return "Firebird" + std::to_string(info.param); });

// Of Firebird 5 servers only.
class FirebirdFive : public NewerSessions {};

// A Firebird 5 server that opened a database Firebird 4 made (ODS 13.0) shows Firebird 4's
// monitoring tables: its snapshot leaves out what 5.0 adds instead of failing on it.
TEST_P(FirebirdFive, OnADatabaseOfFirebirdFourTheSnapshotIsFirebirdFours)
{
    const std::optional<TestServer> four = testsupport::newerServer(4);
    if (!four)
        GTEST_SKIP() << testsupport::newerServerMissing(4) << " (it makes the ODS 13.0 database)";
    const std::string made = four->localPath("fb4_for_fb5.fdb");
    const std::string copy = server().localPath("fb5_ods130.fdb");
    {
        ScratchDatabase old(*four, "fb4_for_fb5.fdb");
        // The server closes the file once its last attachment is gone.
        std::error_code error;
        std::filesystem::copy_file(made, copy, std::filesystem::copy_options::overwrite_existing, error);
        if (error)
            GTEST_SKIP() << "the Firebird 4 server's database " << made << " cannot be copied here: "
                         << error.message();
    }
    struct Remove {
        std::string path;
        ~Remove() { std::filesystem::remove(path); }
    } remove{copy};

    fb::Attachment att = fb::Attachment::open(server().host + ":" + copy, server().login);
    EXPECT_EQ(att.serverVersion().major, 5);
    const fb::MonitoringSnapshot s = fb::readMonitoringSnapshot(att);
    EXPECT_TRUE(s.columns.timeoutsAndWire);
    EXPECT_FALSE(s.columns.sessionZoneAndWorkers);
    EXPECT_FALSE(s.columns.compiledStatements);
    const fb::MonAttachment* own = s.attachment(s.ownAttachmentId);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->wireEncrypted, true);
    EXPECT_EQ(own->sessionTimeZone, "");
    const fb::DatabaseHeader h = fb::readDatabaseHeader(att, att.serverVersion());
    EXPECT_EQ(h.odsMajor, 13);
    EXPECT_EQ(h.odsMinor, 0);
    att.close();
}

INSTANTIATE_TEST_SUITE_P(Firebird, FirebirdFive, testing::Values(5),
                         [](const testing::TestParamInfo<int>& info) { return "Firebird" + std::to_string(info.param); });

} // namespace
