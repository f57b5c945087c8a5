// Transaction health from data already read: the gap and age checks against their limits,
// which attachment is named as the holder, the sessions and their deltas, server times in
// UTC, and the thresholds in the key store.
#include "health/HealthSettings.h"
#include "health/Sessions.h"
#include "health/SessionsModel.h"
#include "health/TransactionHealth.h"
#include "platform/KeyStore.h"
#include "settings/VigiloGlb.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>

using health::Check;
using health::Level;

namespace {

// Only the sweep interval and the counters are filled in; the other header fields keep their
// defaults. The default interval of 20,000 sets the limit for OST - OIT in tests that pass
// counters alone.
fb::DatabaseHeader headerWith(fb::TransactionCounters counters, int64_t sweepInterval = 20'000)
{
    fb::DatabaseHeader h;
    h.sweepInterval = sweepInterval;
    h.transactions = counters;
    return h;
}

fb::MonAttachment attachment(int64_t id, const std::string& user, bool system = false, bool own = false)
{
    fb::MonAttachment a;
    a.id = id;
    a.user = user;
    a.system = system;
    a.own = own;
    return a;
}

// The defaults give a read-write concurrency transaction, the kind that can be named as a holder.
// Read committed together with readOnly gives the kind that cannot, so a caller must pass both
// arguments to build one.
fb::MonTransaction transaction(int64_t id, int64_t attachmentId, fb::ServerTime startedAt,
                               fb::Isolation isolation = fb::Isolation::Concurrency, bool readOnly = false)
{
    fb::MonTransaction t;
    t.id = id;
    t.attachmentId = attachmentId;
    t.startedAt = startedAt;
    t.isolation = isolation;
    t.readOnly = readOnly;
    return t;
}

// In milliseconds, like the ages subtracted from it below. A fixed clock makes ages exact: Now - 2
// * Hour is 7,200,000 ms, which must come out as 7200 seconds.
constexpr fb::ServerTime Now = 1'800'000'000'000;   // the snapshots' server clock
constexpr int64_t Hour = 3600 * 1000;

// A database with the server's two system attachments (one with a transaction older than
// any other), the program's own attachment with its snapshot transaction, and the users'.
fb::MonitoringSnapshot snapshot()
{
    fb::MonitoringSnapshot s;
    // Server clock and UTC reading are equal, so the server's offset from UTC is 0 unless a test
    // moves one of them.
    s.serverNow = Now;
    s.takenAtUtcMs = Now;
    s.counters = {40, 50, 50, 30'000};
    s.ownAttachmentId = 9;
    s.loginUser = "SYSDBA";
    // The order matters: tests address these by position, with 2 for ALICE's attachment 5, 3 for
    // BOB's 7, 4 for ALICE's 8 and 5 for the program's own 9. An insertion in front of them would
    // silently change which attachment gets the statistics.
    s.attachments = {attachment(1, "Cache Writer", true), attachment(2, "Garbage Collector", true),
                     attachment(5, "ALICE"), attachment(7, "BOB"), attachment(8, "ALICE"),
                     attachment(9, "SYSDBA", false, true)};
    // Transaction 50 is the right holder, but it is neither the lowest number nor the earliest
    // start: 45 has the lower number and belongs to a system attachment, and 48 started first but
    // is read-only read committed. A search by number or by age alone would pick the wrong one.
    s.transactions = {
        transaction(45, 2, Now - 9 * Hour),
        transaction(48, 8, Now - 10 * Hour, fb::Isolation::ReadCommittedNoRecordVersion, true),   // precommitted
        transaction(50, 7, Now - 2 * Hour),
        transaction(61, 5, Now - Hour / 2, fb::Isolation::ReadCommittedRecordVersion),
        transaction(29'999, 9, Now, fb::Isolation::ReadCommittedRecordVersion, true),
    };
    fb::MonStatement running;
    running.id = 300;
    running.attachmentId = 7;
    running.running = true;
    running.sqlText = "update t set x = x + 1";
    // A copy that differs only in number and attachment, and is running too. It shows up a holder
    // or session that collects statements without comparing the attachment.
    fb::MonStatement elsewhere = running;
    elsewhere.id = 301;
    elsewhere.attachmentId = 5;
    s.statements = {running, elsewhere};
    return s;
}

} // namespace

TEST(TransactionHealth, GapsAgainstTheirLimits)
{
    const health::Thresholds defaults;
    // A limit of 0 means the check is off, not that any gap passes it: with it 900,000 - 12 =
    // 899,988 stays a warning, although it is far above the default critical limit.
    health::Thresholds noCritical;
    noCritical.gapCritical = 0;
    health::Thresholds noSweepCheck;
    noSweepCheck.sweepGapWarning = false;
    // Counters are OIT, OAT, OST, Next. A limit is passed only from above: 20,012 - 12 = 20,000
    // equals the warning limit and is healthy, 20,013 - 12 = 20,001 warns. In the sweep rows OST -
    // OIT is 20,011 - 10 = 20,001, one above the interval, while Next - OAT is only 15, so the
    // warning can come from the sweep check alone.
    const struct {
        const char* what;
        fb::TransactionCounters counters;
        int64_t sweepInterval;
        health::Thresholds thresholds;
        Level nextGap, sweepGap, overall;
    } cases[] = {
        {"small gaps", {10, 12, 12, 100}, 20'000, defaults, Level::Healthy, Level::Healthy, Level::Healthy},
        {"Next - OAT at the warning limit", {10, 12, 12, 20'012}, 20'000, defaults, Level::Healthy, Level::Healthy,
         Level::Healthy},
        {"one above it", {10, 12, 12, 20'013}, 20'000, defaults, Level::Warning, Level::Healthy, Level::Warning},
        {"at the critical limit", {10, 12, 12, 200'012}, 20'000, defaults, Level::Warning, Level::Healthy,
         Level::Warning},
        {"above it", {10, 12, 12, 200'013}, 20'000, defaults, Level::Critical, Level::Healthy, Level::Critical},
        {"critical switched off", {10, 12, 12, 900'000}, 20'000, noCritical, Level::Warning, Level::Healthy,
         Level::Warning},
        {"OST - OIT above the sweep interval", {10, 20'005, 20'011, 20'020}, 20'000, defaults, Level::Healthy,
         Level::Warning, Level::Warning},
        {"sweep interval 0: no automatic sweep, no warning", {10, 20'005, 20'011, 20'020}, 0, defaults, Level::Healthy,
         Level::Healthy, Level::Healthy},
        {"the sweep check switched off", {10, 20'005, 20'011, 20'020}, 20'000, noSweepCheck, Level::Healthy,
         Level::Healthy, Level::Healthy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const health::DatabaseHealth d = health::assess("db", headerWith(c.counters, c.sweepInterval), std::nullopt,
                                                        c.thresholds);
        // The checks have a fixed order that the lines below index into, so a wrong count must
        // stop the test here. The age check would be the fourth.
        ASSERT_EQ(d.checks.size(), 3u) << "no snapshot: no age check";
        EXPECT_EQ(d.checks[0].check, Check::NextMinusOldestActive);
        EXPECT_EQ(d.checks[0].value, c.counters.next - c.counters.oldestActive);
        EXPECT_EQ(d.checks[0].level, c.nextGap);
        EXPECT_EQ(d.checks[1].check, Check::OldestSnapshotMinusInteresting);
        EXPECT_EQ(d.checks[1].level, c.sweepGap);
        // The sweep limit is absent, rather than 0, when the interval is 0 or the check is
        // switched off. That lets a display tell a check without a limit from one whose limit is
        // low.
        EXPECT_EQ(d.checks[1].warningAbove.has_value(), c.sweepInterval > 0 && c.thresholds.sweepGapWarning);
        EXPECT_EQ(d.checks[2].check, Check::OldestActiveMinusInteresting);
        EXPECT_FALSE(d.checks[2].warningAbove || d.checks[2].criticalAbove) << "shown, never judged";
        // The database takes the worst level among its checks: one warning beside two healthy
        // checks makes the whole a warning.
        EXPECT_EQ(d.level, c.overall);
        EXPECT_FALSE(d.holder);
    }
    EXPECT_TRUE(health::assess("db", fb::DatabaseHeader{}, std::nullopt, defaults).error)
        << "a server without counters is an error, not a healthy database";
}

// Counters of one read may still give OST below OIT: a snapshot transaction that began while
// an older one was open keeps the OST there after the older one ended (as the server test
// shows). No gap is ever negative: it is 0, and the note says by how much and why.
TEST(TransactionHealth, AGapIsNeverNegative)
{
    // Each row gives the three gaps and then how far each falls below 0. For {20, 17, 15, 25},
    // Next - OAT is 8; OST - OIT would be -5 and OAT - OIT would be -3, so both values are 0 and
    // the shortfalls are 5 and 3. For a given gap, value and shortfall are never both positive.
    const struct {
        const char* what;
        fb::TransactionCounters counters;   // OIT, OAT, OST, Next
        int64_t nextGap, sweepGap, activeGap;
        int64_t nextBelow, sweepBelow, activeBelow;
    } cases[] = {
        {"in order", {10, 12, 11, 30}, 18, 1, 2, 0, 0, 0},
        {"all equal", {7, 7, 7, 7}, 0, 0, 0, 0, 0, 0},
        {"OST below OIT", {10, 11, 6, 17}, 6, 0, 1, 0, 4, 0},
        {"OST one below OIT", {10, 10, 9, 12}, 2, 0, 0, 0, 1, 0},
        {"OAT and OST below OIT", {20, 17, 15, 25}, 8, 0, 0, 0, 5, 3},
        {"Next below OAT", {5, 20, 20, 18}, 0, 15, 15, 2, 0, 0},
    };
    health::Thresholds tight;
    tight.gapWarning = 1;   // any positive gap would warn
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A sweep interval of 1 makes the second check as strict as the first. If the size of a
        // negative gap were judged instead of 0, the shortfall of 4 in the third row would exceed
        // 1 and warn.
        const health::DatabaseHealth d = health::assess("db", headerWith(c.counters, 1), std::nullopt, tight);
        ASSERT_EQ(d.checks.size(), 3u);
        const int64_t values[] = {c.nextGap, c.sweepGap, c.activeGap};
        const int64_t below[] = {c.nextBelow, c.sweepBelow, c.activeBelow};
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(health::checkName(d.checks[i].check));
            EXPECT_EQ(d.checks[i].value, values[i]);
            EXPECT_EQ(d.checks[i].below, below[i]);
            // The note and the shortfall must agree: text appears exactly when a gap was raised to
            // 0, so a reader who sees 0 can tell a real 0 from a replaced one.
            EXPECT_EQ(health::gapNote(d.checks[i], d.counters).empty(), below[i] == 0);
            if (below[i] > 0) {
                EXPECT_EQ(d.checks[i].level, Level::Healthy) << "a gap below 0 passes no limit";
            }
        }
    }
    // The whole sentence is compared because its numbers come from the counters: OST 6, OIT 10 and
    // their difference 4. Transaction 6 in the explanation is the OST again.
    const health::DatabaseHealth d = health::assess("db", headerWith({10, 11, 6, 17}), std::nullopt, {});
    EXPECT_EQ(health::gapNote(d.checks[1], d.counters),
              "OST 6 is 4 below OIT 10: the oldest active transaction began while transaction 6 was open, and the "
              "server keeps the record versions it may read. No automatic sweep is due; the gap counts as 0.");
}

// The holder is the oldest transaction that holds back the OAT: not the server's own, not
// this program's, not a read-only read-committed one.
TEST(TransactionHealth, TheHolderIsNeverASystemOrOwnAttachment)
{
    // Header and snapshot carry the same counters here, so the result does not depend on which of
    // them is used. The test further down makes them differ.
    const health::DatabaseHealth d =
        health::assess("db", headerWith({40, 50, 50, 30'000}), snapshot(), health::Thresholds{});
    ASSERT_TRUE(d.holder);
    EXPECT_EQ(d.holder->attachment.id, 7);
    EXPECT_EQ(d.holder->attachment.user, "BOB");
    EXPECT_EQ(d.holder->transaction.id, 50);
    // The transaction's number equals the OAT counter, 50, which is what ties this attachment to
    // the Next - OAT gap.
    EXPECT_TRUE(d.holder->holdsOldestActive);
    EXPECT_EQ(d.holder->transactionAgeSeconds, 2 * 3600);
    ASSERT_EQ(d.holder->statements.size(), 1u) << "its own statements only";
    EXPECT_EQ(d.holder->statements[0].id, 300);
    // Counting and naming follow different rules: the garbage collector's transaction is counted
    // as open, yet its attachment can't be the holder.
    EXPECT_EQ(d.openTransactions, 3) << "45 (garbage collector), 50, 61; not the precommitted 48 nor the own";
    ASSERT_EQ(d.checks.size(), 4u);
    EXPECT_EQ(d.checks[3].check, Check::OldestTransactionAge);
    EXPECT_EQ(d.checks[3].level, Level::Warning) << "two hours: above one, below eight";
    // Two checks arrive at this level independently: the age, and Next - OAT with 30,000 - 50 =
    // 29,950 above 20,000.
    EXPECT_EQ(d.level, Level::Warning);

    // Only the server's own, the program's own and precommitted transactions: no holder.
    fb::MonitoringSnapshot quiet = snapshot();
    // Leaves 45, 48 and 29,999, one for each reason to be passed over. Without a holder there is
    // no age to judge, so the fourth check is left out instead of being shown with an age of 0.
    std::erase_if(quiet.transactions, [](const fb::MonTransaction& t) { return t.id == 50 || t.id == 61; });
    const health::DatabaseHealth none = health::assess("db", headerWith({40, 50, 50, 30'000}), quiet, {});
    EXPECT_FALSE(none.holder);
    EXPECT_EQ(none.checks.size(), 3u);
}

TEST(TransactionHealth, AgeOfTheHoldersTransactionAgainstItsLimits)
{
    // Both limits have to be 0 to silence the age check; with only the warning limit off, an age
    // of 30 hours would still pass the critical one of 8 hours.
    health::Thresholds ageOff;
    ageOff.ageWarningSeconds = 0;
    ageOff.ageCriticalSeconds = 0;
    // The default limits are 1 hour and 8 hours, and the rows stand on each limit and one second
    // above it. The last row starts 5 seconds after the server's time; its age must come out as no
    // less than 0.
    const struct {
        int64_t ageMs;
        health::Thresholds thresholds;
        Level expected;
    } cases[] = {
        {Hour, {}, Level::Healthy},               // at the limit is not above it
        {Hour + 1000, {}, Level::Warning},
        {8 * Hour, {}, Level::Warning},
        {8 * Hour + 1000, {}, Level::Critical},
        {30 * Hour, ageOff, Level::Healthy},
        {-5000, {}, Level::Healthy},              // a start a little ahead of the server's clock
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ageMs);
        fb::MonitoringSnapshot s = snapshot();
        s.transactions = {transaction(50, 7, Now - c.ageMs)};
        // Next - OAT is 10 and OST - OIT is 1, far below their limits, so the overall level can
        // only come from the age. The snapshot needs these counters as well as the header, because
        // the snapshot's are the ones judged.
        s.counters = {49, 50, 50, 60};
        const health::DatabaseHealth d = health::assess("db", headerWith({49, 50, 50, 60}), s, c.thresholds);
        ASSERT_TRUE(d.holder);
        EXPECT_GE(d.holder->transactionAgeSeconds, 0);
        ASSERT_EQ(d.checks.size(), 4u);
        EXPECT_EQ(d.checks[3].level, c.expected);
        EXPECT_EQ(d.level, c.expected);
    }
}

// The header's counters are as of the last transaction start; the snapshot's transaction
// makes the server work them out anew, so a holder that committed meanwhile no longer counts.
TEST(TransactionHealth, ASnapshotsCountersReplaceTheHeaders)
{
    // The header alone would give 30,000 - 50 = 29,950 and a warning. The snapshot gives 30,000 -
    // 29,995 = 5, so a healthy result proves that its counters were used for the checks and not
    // merely shown.
    fb::MonitoringSnapshot s = snapshot();
    s.counters = {29'990, 29'995, 29'995, 30'000};
    s.transactions = {};
    const health::DatabaseHealth d = health::assess("db", headerWith({40, 50, 50, 30'000}), s, {});
    EXPECT_EQ(d.counters.oldestActive, 29'995);
    EXPECT_EQ(d.checks[0].value, 5);
    EXPECT_EQ(d.level, Level::Healthy);
    EXPECT_FALSE(d.holder);
}

TEST(MonitoringSnapshot, ServerTimesInUtc)
{
    constexpr int64_t Minute = 60 * 1000;
    // The difference between the clocks mixes the time zone with the clock's error. The expected
    // offset is the multiple of 15 minutes nearest to it: 56 minutes gives 60, -208 gives -210,
    // and 3 gives 0. Quarter hours are needed for zones such as UTC+5:45.
    const struct {
        const char* what;
        int64_t serverClockAheadMs;   // server local time minus this machine's UTC
        int64_t offset;
    } cases[] = {
        {"a server in UTC", 0, 0},
        {"in UTC, its clock 3 minutes fast", 3 * Minute, 0},
        {"UTC+1", 60 * Minute, 60 * Minute},
        {"UTC+1, 4 minutes slow", 56 * Minute, 60 * Minute},
        {"UTC+5:45", 345 * Minute, 345 * Minute},
        {"UTC-3:30, 2 minutes fast", -208 * Minute, -210 * Minute},
        {"UTC-8", -480 * Minute, -480 * Minute},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fb::MonitoringSnapshot s;
        s.takenAtUtcMs = Now;
        s.serverNow = Now + c.serverClockAheadMs;
        EXPECT_EQ(s.serverUtcOffsetMs(), c.offset);
        // Only the zone is taken out; the error of the server's clock stays in the result. For the
        // server 4 minutes slow, Now + 56 min - 60 min - 5 s is 4 minutes and 5 seconds before
        // Now.
        EXPECT_EQ(s.toUtcMs(s.serverNow - 5000), Now + c.serverClockAheadMs - c.offset - 5000);
    }
}

TEST(Sessions, AttachmentsWithTheirWorkSinceTheLastSnapshot)
{
    // The totals are set before the copy is made, so what the second snapshot doesn't change has a
    // difference of 0. ALICE's attachment 5 then goes from 100 to 130 page reads and from 1,000 to
    // 91,000 sequential reads.
    fb::MonitoringSnapshot before = snapshot();
    before.attachments[2].stats.pageReads = 100;   // ALICE 5
    before.attachments[2].stats.sequentialReads = 1'000;
    before.attachments[3].stats.pageReads = 50;    // BOB 7
    fb::MonitoringSnapshot after = before;
    // Only the server's clock is moved, not takenAtUtcMs, so the expected interval of 5000 ms must
    // come from serverNow.
    after.serverNow = Now + 5000;
    after.attachments[2].stats.pageReads = 130;
    after.attachments[2].stats.sequentialReads = 91'000;
    after.attachments[3].stats.pageReads = 50;
    // Removing position 4 moves the program's own attachment from 5 to 4, and the newcomer
    // appended below takes 5. Sessions have to be paired by attachment number: pairing by position
    // would compare SYSDBA with ALICE's ended one.
    std::erase_if(after.attachments, [](const fb::MonAttachment& a) { return a.id == 8; });   // ended
    fb::MonAttachment newcomer = attachment(12, "CAROL");
    newcomer.stats.pageFetches = 77;
    after.attachments.push_back(newcomer);

    // Without an earlier snapshot the totals must not pass for recent work: attachment 5 has 100
    // page reads in all, yet its delta stays empty.
    const health::Sessions first = health::sessionsOf(before);
    EXPECT_FALSE(first.hasDeltas);
    EXPECT_EQ(first.sessions[2].delta, fb::ActivityStats{}) << "nothing to compare with";

    // The newer snapshot comes first and the one to compare with second. One attachment ended and
    // one began, so there are six again, but not the same six.
    const health::Sessions r = health::sessionsOf(after, &before);
    EXPECT_TRUE(r.hasDeltas);
    EXPECT_EQ(r.deltaMs, 5000);
    ASSERT_EQ(r.sessions.size(), 6u);
    const health::Session& alice = r.sessions[2];
    EXPECT_EQ(alice.attachment.id, 5);
    EXPECT_EQ(alice.delta.pageReads, 30);
    EXPECT_EQ(alice.delta.sequentialReads, 90'000);
    EXPECT_EQ(r.sessions[3].delta, fb::ActivityStats{}) << "BOB did nothing meanwhile";
    EXPECT_EQ(r.sessions[5].attachment.id, 12);
    // An attachment missing from the earlier snapshot counts from 0, so its total of 77 fetches is
    // its delta.
    EXPECT_EQ(r.sessions[5].delta.pageFetches, 77) << "new since: all its work";
    ASSERT_EQ(r.sessions[3].transactions.size(), 1u);
    EXPECT_EQ(r.sessions[3].transactions[0].id, 50);
    ASSERT_EQ(r.sessions[3].statements.size(), 1u);
    EXPECT_EQ(r.sessions[3].statements[0].id, 300);
    EXPECT_TRUE(r.sessions[0].attachment.system);
    EXPECT_TRUE(r.sessions[4].attachment.own);

    // The program's own attachment is counted under its user, which is why SYSDBA appears. With
    // equal counts the names stand in alphabetical order.
    ASSERT_EQ(r.perUser.size(), 4u) << "system attachments not counted";
    const std::vector<std::pair<std::string, int>> expected = {{"ALICE", 1}, {"BOB", 1}, {"CAROL", 1}, {"SYSDBA", 1}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(r.perUser[i].user, expected[i].first);
        EXPECT_EQ(r.perUser[i].attachments, expected[i].second);
    }
    EXPECT_EQ(health::sessionsOf(before).perUser[0].attachments, 2) << "ALICE twice before";

    // A login sees other users' attachments if it is SYSDBA in any letter case, owns the database,
    // or has the role RDB$ADMIN. Each of the first four rows meets at least one of these; the last
    // meets none and is the only limited one.
    const struct {
        const char* user;
        const char* role;
        const char* owner;
        bool limited;
    } logins[] = {{"SYSDBA", "NONE", "SYSDBA", false}, {"sysdba", "NONE", "ALICE", false},
                  {"ALICE", "NONE", "ALICE", false},   {"BOB", "RDB$ADMIN", "ALICE", false},
                  {"BOB", "NONE", "ALICE", true}};
    for (const auto& l : logins) {
        SCOPED_TRACE(l.user);
        fb::MonitoringSnapshot s = before;
        s.loginUser = l.user;
        s.loginRole = l.role;
        s.databaseOwner = l.owner;
        EXPECT_EQ(health::sessionsOf(s).limitedToOwnAttachments, l.limited);
    }
}

TEST(Sessions, OwnAndSystemAttachmentsAreRefused)
{
    // An empty reason means the attachment may be ended, so callers can test the text itself. The
    // refusals are matched by a fragment, which leaves their wording free to change around it.
    // Looking up an unknown number such as 6 gives a null pointer that must be checked before use.
    const fb::MonitoringSnapshot s = snapshot();
    EXPECT_NE(fb::refusalReason(*s.attachment(9)).find("own connection"), std::string::npos);
    EXPECT_NE(fb::refusalReason(*s.attachment(2)).find("Garbage Collector"), std::string::npos);
    EXPECT_EQ(fb::refusalReason(*s.attachment(7)), "");
    EXPECT_EQ(s.attachment(6), nullptr);
}

// The table a sessions window shows: sorted by a delta column, the busiest attachment first.
TEST(SessionsModel, SortsByTheWorkOfTheLastInterval)
{
    fb::MonitoringSnapshot before = snapshot();
    fb::MonitoringSnapshot after = before;
    after.serverNow = Now + 10'000;
    // Each total is 1,000,000 divided by the attachment number, plus the new reads: 200,040 for 5,
    // 151,857 for 7 and 125,700 for 8. By total the order is 5, 7, 8; by new reads it is 7, 8, 5,
    // so sorting on the wrong figure shows.
    const std::pair<int64_t, int64_t> reads[] = {{5, 40}, {7, 9'000}, {8, 700}};   // attachment, page reads since
    for (const auto& [id, n] : reads)
        for (fb::MonAttachment& a : after.attachments)
            if (a.id == id)
                a.stats.pageReads = 1'000'000 / id + n;   // totals that sort the other way round
    // The same integer division as above, so its rounding cancels out: 151,857 - 142,857 leaves
    // exactly 9,000.
    for (fb::MonAttachment& a : before.attachments)
        a.stats.pageReads = 1'000'000 / a.id;
    // The copy was made before the base totals were set, so these attachments still stand at 0 in
    // the later snapshot. Without this step their deltas would be negative, for instance 0 -
    // 500,000 for attachment 2.
    for (fb::MonAttachment& a : after.attachments)
        if (a.system || a.own)
            a.stats.pageReads = before.attachment(a.id)->stats.pageReads;
    after.attachments[3].remotePid = 4711;

    // Counts and work in the locale's digits with its thousands separator, as the health
    // dialog writes them; a PID as the system writes it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    health::SessionsModel model;
    model.setSessions(health::sessionsOf(before));
    ASSERT_EQ(model.rowCount(), 6);
    using M = health::SessionsModel;
    EXPECT_EQ(model.index(0, M::ColPageReads).data().toString(), "") << "no deltas from one snapshot";
    model.setSessions(health::sessionsOf(after, &before));

    QSortFilterProxyModel sorted;
    sorted.setSourceModel(&model);
    // The proxy compares display text unless told otherwise. The sort role hands it the plain
    // number, free of the locale's separators.
    sorted.setSortRole(M::SortRole);
    sorted.sort(M::ColPageReads, Qt::DescendingOrder);
    QList<qlonglong> order;
    for (int row = 0; row < sorted.rowCount(); ++row)
        order << sorted.index(row, 0).data(M::AttachmentIdRole).toLongLong();
    ASSERT_EQ(order.size(), 6);
    // Only the first three places are checked: the other three attachments have a delta of 0, and
    // nothing here fixes the order among equals.
    EXPECT_EQ(order.mid(0, 3), (QList<qlonglong>{7, 8, 5})) << "the busiest first";
    EXPECT_EQ(sorted.index(0, M::ColPageReads).data().toString(), "9,000");

    // Rows of the model follow the snapshot, whatever the proxy shows: BOB stays at 3 here
    // although he is first in the sorted view.
    const int bob = model.rowOf(7);
    ASSERT_EQ(bob, 3);
    const struct {
        int column;
        QString text;
    } cells[] = {
        {M::ColId, "7"}, {M::ColUser, "BOB"}, {M::ColKind, ""}, {M::ColPid, "4711"}, {M::ColTransactions, "1"},
        {M::ColStatements, "1"}, {M::ColPageReads, "9,000"}, {M::ColSequentialReads, "0"},
    };
    for (const auto& c : cells)
        EXPECT_EQ(model.index(bob, c.column).data().toString(), c.text) << c.column;
    EXPECT_EQ(model.index(model.rowOf(2), M::ColKind).data().toString(), "system");
    EXPECT_EQ(model.index(model.rowOf(9), M::ColKind).data().toString(), "this program");
    EXPECT_EQ(model.index(bob, M::ColUser).data(Qt::ToolTipRole).toString(), "update t set x = x + 1");
    EXPECT_EQ(model.rowOf(99), -1);
    // The model is not filled again after the change of locale, so the new separator shows that
    // the text is made when a cell is read. The PID and the sort value must not change with it.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(model.index(bob, M::ColPageReads).data().toString(), "9.000");
    EXPECT_EQ(model.index(bob, M::ColPid).data().toString(), "4711");
    EXPECT_EQ(model.index(bob, M::ColPageReads).data(M::SortRole).toLongLong(), 9000);

    // Numbers sort as numbers, not as text ("10" after "9").
    sorted.sort(M::ColId, Qt::AscendingOrder);
    // With 1, 2, 5, 7, 8 and 9 the last row is 5. Once 10 is added it must be at row 6; compared
    // as text it would come right after "1". The sort is not asked for again, so this also checks
    // that the order holds when the model is refilled.
    EXPECT_EQ(sorted.index(5, M::ColId).data().toString(), "9");
    after.attachments.push_back(attachment(10, "DAVE"));
    model.setSessions(health::sessionsOf(after, &before));
    EXPECT_EQ(sorted.index(6, M::ColId).data().toString(), "10");
    // The default locale belongs to the whole process, so later tests would otherwise format in
    // German.
    QLocale::setDefault(QLocale::system());
}

// What Firebird 4 and 5 add is shown where the server has it: the wire, the timeouts and how
// long an idle attachment has left, the time zone and the workers; a Firebird 3 server's
// sessions have none of these columns.
TEST(SessionsModel, TheColumnsOfNewerServersWhereTheServerHasThem)
{
    using M = health::SessionsModel;
    // The order matters, since the table below gives only how many of the first columns are shown:
    // five that come with Firebird 4, then the time zone's neighbours cut off at that count, up to
    // seven.
    const int newer[] = {M::ColWireEncryption, M::ColWireCompression, M::ColIdleTimeout, M::ColIdleEndsIn,
                         M::ColStatementTimeout, M::ColTimeZone, M::ColParallelWorkers};
    // The version alone doesn't decide: Firebird 5 with a database of ODS 13.0 offers the same
    // five columns as Firebird 4, and the other two need ODS 13.1. Both the parsed version and the
    // two ODS numbers are therefore passed.
    const struct {
        const char* server;
        fb::MonitoringColumns columns;
        int shown;   // of the columns above, the first ones
    } servers[] = {
        {"3.0", fb::monitoringColumns(fb::parseServerVersion("LI-V3.0.11.33703 Firebird 3.0"), 12, 0), 0},
        {"4.0", fb::monitoringColumns(fb::parseServerVersion("LI-V4.0.7.3271 Firebird 4.0"), 13, 0), 5},
        {"5.0 on ODS 13.0", fb::monitoringColumns(fb::parseServerVersion("LI-V5.0.4.1812 Firebird 5.0"), 13, 0), 5},
        {"5.0", fb::monitoringColumns(fb::parseServerVersion("LI-V5.0.4.1812 Firebird 5.0"), 13, 1), 7},
    };
    for (const auto& server : servers) {
        fb::MonitoringSnapshot s = snapshot();
        s.columns = server.columns;
        health::SessionsModel model;
        model.setSessions(health::sessionsOf(s));
        for (int i = 0; i < static_cast<int>(std::size(newer)); ++i)
            EXPECT_EQ(model.hasColumn(newer[i]), i < server.shown) << server.server << ", column " << newer[i];
        // Relies on the basic columns being numbered without gaps from ColId to
        // ColBackVersionReads. These must exist for each server in the table, the oldest included.
        for (int c = M::ColId; c <= M::ColBackVersionReads; ++c)
            EXPECT_TRUE(model.hasColumn(c)) << server.server << ", column " << c;
    }

    fb::MonitoringSnapshot s = snapshot();
    s.columns = servers[3].columns;
    // System attachments are left without values, so their cells come out empty. A timeout of 0 is
    // a value too, but means none, and its cell is also empty.
    for (fb::MonAttachment& a : s.attachments) {
        if (a.system)
            continue;
        a.wireEncrypted = true;
        a.wireCompressed = false;
        a.wireCryptPlugin = "Arc4";
        a.idleTimeoutSeconds = 0;
        a.statementTimeoutMs = 0;
        a.sessionTimeZone = "Etc/UTC";
        a.parallelWorkers = 1;
    }
    // A reference into the vector: attachments must not be added while it or the next one is in
    // use.
    fb::MonAttachment& alice = s.attachments[2];   // 5: idle, with a timeout running down
    alice.idleTimeoutSeconds = 600;
    // 598,400 ms are 9 minutes and 58.4 seconds, shown as "9 min 58 s" with the fraction dropped.
    // The time left is measured from the server's clock in the snapshot, so the text doesn't
    // change while the test runs.
    alice.idleTimerEnds = Now + 598'400;
    alice.statementTimeoutMs = 1500;
    alice.sessionTimeZone = "Europe/Berlin";
    fb::MonAttachment& bob = s.attachments[3];     // 7: a plain wire
    bob.wireEncrypted = false;
    bob.wireCryptPlugin.clear();
    bob.statementTimeoutMs = 120'000;
    bob.parallelWorkers = 4;
    health::SessionsModel model;
    model.setSessions(health::sessionsOf(s));
    const struct {
        int64_t attachment;
        int column;
        QString text;
    } cells[] = {
        {5, M::ColWireEncryption, "Arc4"},   {5, M::ColWireCompression, "no"},  {5, M::ColIdleTimeout, "10 min 0 s"},
        {5, M::ColIdleEndsIn, "9 min 58 s"}, {5, M::ColStatementTimeout, "1500 ms"}, {5, M::ColTimeZone, "Europe/Berlin"},
        {7, M::ColWireEncryption, "none"},   {7, M::ColIdleTimeout, ""},        {7, M::ColIdleEndsIn, ""},
        {7, M::ColStatementTimeout, "2 min 0 s"}, {7, M::ColParallelWorkers, "4"},
        {2, M::ColWireEncryption, ""},       {2, M::ColParallelWorkers, ""},    // the server's own has no wire
    };
    for (const auto& c : cells)
        EXPECT_EQ(model.index(model.rowOf(c.attachment), c.column).data().toString(), c.text)
            << "attachment " << c.attachment << ", column " << c.column;

    // Timeouts sort by their length, an attachment without one last when the longest come first.
    QSortFilterProxyModel sorted;
    sorted.setSourceModel(&model);
    sorted.setSortRole(M::SortRole);
    // BOB's 120,000 ms must come before ALICE's 1,500 ms. The remaining attachments have a timeout
    // of 0 or none at all and belong below both.
    sorted.sort(M::ColStatementTimeout, Qt::DescendingOrder);
    EXPECT_EQ(sorted.index(0, M::ColId).data().toString(), "7");
    EXPECT_EQ(sorted.index(1, M::ColId).data().toString(), "5");
}

// Each test gets an empty settings directory of its own, so nothing is read from or written to the
// settings of the user who runs it. The old value is saved when the fixture is built, before SetUp
// replaces it, and the variable must be set before a KeyStore is opened.
class HealthSettings : public ::testing::Test {
protected:
    QTemporaryDir configHome;
    QByteArray oldConfigHome = qgetenv("XDG_CONFIG_HOME");
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
        platform::KeyStore registry;
        InitSettingsKeys(registry);
    }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", oldConfigHome); }
};

TEST_F(HealthSettings, ThresholdsRoundTripThroughTheKeyStore)
{
    EXPECT_EQ(health::loadThresholds(), health::Thresholds{}) << "nothing stored: the defaults";
    EXPECT_EQ(health::HealthKey(), "\\Ordwell\\Settings\\Health");

    // The values are in the order of the fields: both gap limits, the sweep switch, both age
    // limits. The 0 has to come back as 0, since for a critical limit it means off and must not be
    // taken for a missing value.
    const health::Thresholds changed{5'000, 0, false, 120, 7200};
    health::storeThresholds(changed);
    EXPECT_EQ(health::loadThresholds(), changed);
    {
        // The block closes this store before the next part writes through another one. The sweep
        // switch has no type of its own in the store and is kept as the integer 0 or 1.
        platform::KeyStore registry;
        ASSERT_TRUE(registry.openKey(health::HealthKey(), false));
        EXPECT_EQ(registry.valueNames(), (QStringList{"GapWarning", "GapCritical", "SweepGapWarning",
                                                      "AgeWarningSeconds", "AgeCriticalSeconds"}));
        EXPECT_EQ(registry.readInteger("SweepGapWarning"), 0);
        EXPECT_EQ(registry.readInteger("AgeCriticalSeconds"), 7200);
    }

    // Values beyond 32 bits are kept as the largest; a value below 0 or a missing one gives the default.
    health::storeThresholds({int64_t(1) << 40, 9, true, 60, 600});
    EXPECT_EQ(health::loadThresholds().gapWarning, 2'147'483'647);
    {
        platform::KeyStore registry;
        ASSERT_TRUE(registry.openKey(health::HealthKey(), false));
        registry.writeInteger("GapCritical", -1);
        registry.deleteValue("AgeWarningSeconds");
    }
    // Each value falls back by itself: the negative gap limit and the deleted age limit return to
    // 200,000 and 3600, while the stored 600 beside them is kept.
    const health::Thresholds loaded = health::loadThresholds();
    EXPECT_EQ(loaded.gapCritical, 200'000);
    EXPECT_EQ(loaded.ageWarningSeconds, 3600);
    EXPECT_EQ(loaded.ageCriticalSeconds, 600);

    {
        platform::KeyStore registry;
        ASSERT_TRUE(registry.openKey(health::HealthKey(), false));
        registry.writeString("AgeCriticalSeconds", "eight hours");
    }
    // Unlike a missing or negative number, text where a number belongs is not replaced by the
    // default. Callers of loadThresholds must be ready for the exception.
    EXPECT_THROW(health::loadThresholds(), platform::RegistryError) << "a damaged value is reported";
}
