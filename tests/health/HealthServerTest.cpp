// Transaction health and sessions against the real server: no snapshot and no transaction
// while the counters are healthy, the holder named once a gap passes its limit, and ending
// attachments with this program's own and the server's system attachments refused.
#include "fb/Error.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "health/Sessions.h"
#include "health/TransactionHealth.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

using testsupport::ScratchDatabase;
using testsupport::TestServer;

namespace {

health::ServerLogin where()
{
    return {fb::TProtocol::TCP, TestServer::get().host, TestServer::get().login};
}

// Takes Next from the database header, without a transaction of its own; the first test compares
// two of these readings and would fail if the reading itself moved the counter.
int64_t nextTransaction(fb::Attachment& att)
{
    return fb::readDatabaseHeader(att).transactions.value().next;
}

// Asks the server for the attachment's own id. It needs a working connection, so the last test
// also uses it to show that an ended attachment fails with an fb::Error.
int64_t currentConnection(fb::Attachment& att)
{
    fb::Transaction tr(att, fb::Transaction::Mode::ReadOnlyCommitted);
    fb::Statement q(tr, "select current_connection from rdb$database");
    EXPECT_TRUE(q.fetch());
    return q.integer(0);
}

// Each pass starts a temporary transaction and commits it at once, which pushes Next up while a
// transaction held elsewhere keeps the oldest active one in place.
void commitTransactions(fb::Attachment& att, int count)
{
    for (int i = 0; i < count; ++i)
        fb::Transaction(att).commit();
}

// Turns a refusal into text that can be searched. Work that goes through gives "(no error)", so a
// missing refusal fails the search; exceptions other than fb::Error pass through to gtest.
std::string messageOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const fb::Error& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST(HealthServer, HealthyCountersTakeNoSnapshotAndStartNoTransaction)
{
    ScratchDatabase db("health_quiet.fdb");
    // A separate attachment reads the counter before and after, so the attachment being checked
    // does nothing but the check.
    fb::Attachment observer = db.attach();
    fb::Attachment att = db.attach();
    const int64_t next = nextTransaction(observer);
    const uint64_t snapshots = fb::monitoringSnapshotsTaken();
    for (int i = 0; i < 3; ++i) {
        const health::DatabaseHealth d = health::checkDatabase(att, db.path(), {});
        EXPECT_FALSE(d.error);
        EXPECT_EQ(d.level, health::Level::Healthy);
        EXPECT_FALSE(d.snapshot);
        EXPECT_GT(d.counters.next, 0);
    }
    EXPECT_EQ(fb::monitoringSnapshotsTaken(), snapshots) << "healthy: no monitoring snapshot";
    EXPECT_EQ(nextTransaction(observer), next) << "the counters were read without a transaction";

    // Snapshot::Always takes the snapshot although the counters are healthy, so the count rises by
    // exactly one.
    const health::DatabaseHealth asked = health::checkDatabase(att, db.path(), {}, health::Snapshot::Always);
    EXPECT_TRUE(asked.snapshot);
    EXPECT_EQ(fb::monitoringSnapshotsTaken(), snapshots + 1);
    EXPECT_FALSE(asked.holder) << "no one else holds a transaction";
    EXPECT_EQ(asked.level, health::Level::Healthy);
}

TEST(HealthServer, AGapPastItsLimitNamesTheHolder)
{
    ScratchDatabase db("health_holder.fdb");
    fb::Attachment holderAttachment = db.attach();
    // The id is read before the held transaction starts, since the query uses a transaction of its
    // own.
    const int64_t holderId = currentConnection(holderAttachment);
    fb::Transaction held(holderAttachment, fb::Transaction::Mode::Default);
    fb::Attachment att = db.attach();
    // If the held transaction has number T, five commits bring Next to at least T + 5. The gap to
    // the oldest active one is then above the limit of 3 set below.
    commitTransactions(att, 5);

    health::Thresholds tight;
    tight.gapWarning = 3;
    const uint64_t snapshots = fb::monitoringSnapshotsTaken();
    const std::vector<health::DatabaseHealth> results = health::checkDatabases(where(), {db.path()}, tight);
    ASSERT_EQ(results.size(), 1u);
    const health::DatabaseHealth& d = results[0];
    // The holder and snapshot are read without a fallback further down, so a failed check has to
    // stop the test here.
    ASSERT_FALSE(d.error) << *d.error;
    EXPECT_EQ(fb::monitoringSnapshotsTaken(), snapshots + 1);
    EXPECT_EQ(d.level, health::Level::Warning);
    EXPECT_GT(d.checks[0].value, 3);
    ASSERT_TRUE(d.holder);
    const fb::MonAttachment& a = d.holder->attachment;
    EXPECT_EQ(a.id, holderId);
    EXPECT_EQ(a.user, TestServer::get().login.user);
    // The holder belongs to this very process, yet is not marked as own: that mark is for the
    // attachment the snapshot was taken through.
    EXPECT_EQ(a.remotePid, static_cast<int64_t>(getpid()));
    EXPECT_EQ(a.remoteProtocol.rfind("TCP", 0), 0u) << a.remoteProtocol;
    EXPECT_FALSE(a.authMethod.empty());
    EXPECT_FALSE(a.system || a.own);
    EXPECT_TRUE(d.holder->holdsOldestActive);
    EXPECT_EQ(d.holder->transaction.isolation, fb::Isolation::Concurrency);
    EXPECT_FALSE(d.holder->transaction.readOnly);
    EXPECT_LE(d.holder->transactionAgeSeconds, 60);
    // The snapshot shows the server's system attachments and its own, marked and not named.
    const fb::MonitoringSnapshot& s = *d.snapshot;
    EXPECT_TRUE(std::any_of(s.attachments.begin(), s.attachments.end(), [](auto& x) { return x.system; }));
    ASSERT_NE(s.attachment(s.ownAttachmentId), nullptr);
    EXPECT_TRUE(s.attachment(s.ownAttachmentId)->own);
    const int64_t utcNow = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    // startedAt is in the server's local time, so it is converted before the comparison. Two
    // minutes, in milliseconds, leave room for the time the test takes and for clocks that differ
    // a little.
    EXPECT_NEAR(static_cast<double>(s.toUtcMs(d.holder->transaction.startedAt)), static_cast<double>(utcNow),
                120'000.0)
        << "the transaction's start in UTC";

    // Once the holder commits, the snapshot's counters say so.
    held.commit();
    // The limit is still the tight one, so the level can be Healthy only because the counters
    // moved on after the commit.
    const health::DatabaseHealth after = health::checkDatabase(att, db.path(), tight);
    EXPECT_EQ(after.level, health::Level::Healthy);
    EXPECT_FALSE(after.holder);
}

TEST(HealthServer, EndingAnAttachmentRefusesOwnAndSystemAttachments)
{
    ScratchDatabase db("health_end.fdb");
    fb::Attachment victim = db.attach();
    const int64_t victimId = currentConnection(victim);
    health::SessionMonitor monitor = health::SessionMonitor::open(where(), db.path());
    // The first refresh fills the snapshot from which the monitor decides its refusals below.
    const health::Sessions sessions = monitor.refresh();
    const int64_t own = monitor.ownAttachmentId();
    ASSERT_NE(own, 0);
    int64_t systemId = 0;
    // Any system attachment will do, so the last one found is kept; 0 means that none was listed.
    for (const health::Session& x : sessions.sessions)
        if (x.attachment.system)
            systemId = x.attachment.id;
    ASSERT_NE(systemId, 0) << "the server shows its system attachments";

    // Refused from what the last snapshot showed: nothing goes to the server.
    const uint64_t snapshots = fb::monitoringSnapshotsTaken();
    EXPECT_NE(messageOf([&] { monitor.endAttachment(own); }).find("own connection"), std::string::npos);
    EXPECT_NE(messageOf([&] { monitor.endAttachment(systemId); }).find("system attachments are left alone"),
              std::string::npos);
    const fb::MonAttachment* system = sessions.snapshot.attachment(systemId);
    ASSERT_TRUE(system);
    // This overload gets the attachment's row instead of an id, and refuses from the system mark
    // in that row.
    EXPECT_NE(messageOf([&] { health::endAttachment(where(), db.path(), *system); }).find("left alone"),
              std::string::npos);
    EXPECT_EQ(fb::monitoringSnapshotsTaken(), snapshots);

    // The server-side lookup refuses as well, before any DELETE.
    fb::Attachment other = db.attach();
    const int64_t otherId = currentConnection(other);
    // The calls go through the attachment called other, so its own id is the one refused as own.
    // 999'999 stands for an id that no attachment of a fresh scratch database has reached.
    const struct {
        int64_t id;
        const char* message;
    } refused[] = {
        {otherId, "own connection"},
        {systemId, "system attachments are left alone"},
        {999'999, "There is no attachment 999999 in this database that"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.id);
        EXPECT_NE(messageOf([&] { fb::endAttachment(other, r.id); }).find(r.message), std::string::npos);
    }
    EXPECT_NE(messageOf([&] { fb::cancelStatement(other, 999'999); }).find("There is no statement 999999"),
              std::string::npos);
    // Shows that none of the refused calls ended the connection they were made through.
    EXPECT_EQ(currentConnection(other), otherId) << "still attached";

    // The work an attachment does between two refreshes shows in its deltas.
    int64_t relations = 0;
    {
        // The inner scope ends the query and its transaction before the next refresh. Counting the
        // rows reads the whole table, so the sequential reads must grow by at least the number
        // counted.
        fb::Transaction tr(victim, fb::Transaction::Mode::ReadOnlyCommitted);
        fb::Statement q(tr, "select count(*) from rdb$relations");
        ASSERT_TRUE(q.fetch());
        relations = q.integer(0);
    }
    const health::Sessions busy = monitor.refresh();
    ASSERT_TRUE(busy.hasDeltas);
    const health::Session* worker = nullptr;
    for (const health::Session& x : busy.sessions)
        if (x.attachment.id == victimId)
            worker = &x;
    ASSERT_TRUE(worker);
    EXPECT_GE(worker->delta.sequentialReads, relations);
    EXPECT_GT(worker->delta.pageFetches, 0);
    EXPECT_GE(worker->attachment.stats.sequentialReads, worker->delta.sequentialReads) << "totals since it attached";
    // Deltas are taken against the refresh just before, not the first one, so the victim's count
    // query no longer shows.
    const health::Sessions quiet = monitor.refresh();
    for (const health::Session& x : quiet.sessions)
        if (x.attachment.id == victimId) {
            EXPECT_EQ(x.delta.sequentialReads, 0) << "idle since the last refresh";
        }

    monitor.endAttachment(victimId);
    // The victim object still exists on this side; its connection is gone only when it is used
    // again.
    const std::string lost = messageOf([&] { currentConnection(victim); });
    EXPECT_NE(lost, "(no error)");
    const health::Sessions later = monitor.refresh();
    for (const health::Session& x : later.sessions)
        EXPECT_NE(x.attachment.id, victimId) << "ended";
    EXPECT_EQ(monitor.ownAttachmentId(), own) << "the monitor keeps its one attachment";
    EXPECT_TRUE(later.hasDeltas);

    // Someone else ends the monitor's attachment: the next refresh attaches again.
    fb::endAttachment(other, own);
    // The refresh survives the loss of its connection. The earlier snapshot came from the old
    // attachment, so this one starts afresh without deltas, and the monitor reports the new id.
    const health::Sessions again = monitor.refresh();
    EXPECT_FALSE(again.hasDeltas) << "a new attachment: nothing to compare with";
    EXPECT_NE(monitor.ownAttachmentId(), own);
    EXPECT_EQ(again.snapshot.ownAttachmentId, monitor.ownAttachmentId());
}
