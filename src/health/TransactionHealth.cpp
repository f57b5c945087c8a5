/*
 * Measures how far a database's transaction counters lie apart and how long its oldest holding
 * transaction has been open, and rates the figures against limits. checkDatabase reads the header,
 * decides from its counters whether a monitoring snapshot is needed, and passes both to assess,
 * which picks the counters, looks for the holder and calls judge. checkDatabases runs this over
 * many databases and turns an fb::Error from one of them into an error in its own result.
 */
#include "health/TransactionHealth.h"

#include "fb/Attachment.h"
#include "fb/Error.h"
#include "monitor/MonitorTree.h"

#include <algorithm>

namespace health {

namespace {

// A threshold of 0 or less means no limit: the check is still listed, but cannot reach that level.
std::optional<int64_t> limit(int64_t value)
{
    return value > 0 ? std::optional<int64_t>(value) : std::nullopt;
}

CheckResult judged(Check check, int64_t value, std::optional<int64_t> warningAbove, std::optional<int64_t> criticalAbove)
{
    CheckResult r{check, value, warningAbove, criticalAbove, Level::Healthy};
    // A value must lie above a limit, not on it: with limits 1000 and 5000, 1000 is healthy, 1001
    // a warning and 5001 critical. Critical is tested first, so it also wins where its limit is
    // set below the warning's.
    if (criticalAbove && value > *criticalAbove)
        r.level = Level::Critical;
    else if (warningAbove && value > *warningAbove)
        r.level = Level::Warning;
    return r;
}

Level worstOf(const std::vector<CheckResult>& checks)
{
    Level worst = Level::Healthy;
    // std::max compares the enumerators, so this relies on Level rising from Healthy to Critical.
    for (const CheckResult& c : checks)
        worst = std::max(worst, c.level);
    return worst;
}

} // namespace

const char* levelName(Level level)
{
    // Without a default case a compiler can warn when a Level is added but not named here.
    switch (level) {
    case Level::Healthy: return "healthy";
    case Level::Warning: return "warning";
    case Level::Critical: return "critical";
    }
    return "healthy";
}

const char* checkName(Check check)
{
    switch (check) {
    case Check::NextMinusOldestActive: return "nextMinusOldestActive";
    case Check::OldestSnapshotMinusInteresting: return "oldestSnapshotMinusOldestInteresting";
    case Check::OldestActiveMinusInteresting: return "oldestActiveMinusOldestInteresting";
    case Check::OldestTransactionAge: return "oldestTransactionAgeSeconds";
    }
    return "";
}

// Shows two units at most and cuts the rest: 59 gives "59 s", 3599 gives "59 min 59 s", 7325 gives
// "2 h 2 min".
std::string durationText(int64_t seconds)
{
    if (seconds < 60)
        return std::to_string(seconds) + " s";
    if (seconds < 3600)
        return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
    return std::to_string(seconds / 3600) + " h " + std::to_string(seconds % 3600 / 60) + " min";
}

const char* isolationName(fb::Isolation isolation)
{
    switch (isolation) {
    case fb::Isolation::Consistency: return "consistency";
    case fb::Isolation::Concurrency: return "concurrency";
    case fb::Isolation::ReadCommittedRecordVersion: return "read committed record version";
    case fb::Isolation::ReadCommittedNoRecordVersion: return "read committed no record version";
    }
    return "";
}

CheckResult gapCheck(Check check, int64_t later, int64_t earlier, std::optional<int64_t> warningAbove,
                     std::optional<int64_t> criticalAbove)
{
    // Counters in the reverse order give no negative value: later 90 and earlier 100 are judged as
    // 0, and the missing 10 go into below for gapNote.
    const int64_t gap = later - earlier;
    CheckResult r = judged(check, std::max<int64_t>(gap, 0), warningAbove, criticalAbove);
    r.below = std::max<int64_t>(-gap, 0);
    return r;
}

std::string gapNote(const CheckResult& r, const fb::TransactionCounters& c)
{
    if (r.below == 0)
        return "";
    if (r.check == Check::OldestSnapshotMinusInteresting)
        return "OST " + std::to_string(c.oldestSnapshot) + " is " + std::to_string(r.below) + " below OIT "
               + std::to_string(c.oldestInteresting) + ": the oldest active transaction began while transaction "
               + std::to_string(c.oldestSnapshot) + " was open, and the server keeps the record versions it may "
               "read. No automatic sweep is due; the gap counts as 0.";
    // The age check is not built by gapCheck, which sets below, so only the two other gaps are
    // left to tell apart.
    const char* label = r.check == Check::NextMinusOldestActive ? "Next - OAT" : "OAT - OIT";
    return std::string(label) + " came out " + std::to_string(r.below) + " below 0; the gap counts as 0.";
}

std::vector<CheckResult> checkCounters(const fb::TransactionCounters& c, int64_t sweepInterval, const Thresholds& t)
{
    // The sweep interval itself is the second gap's warning limit: at 20000, a gap of 20001 warns,
    // and an interval of 0 switches the limit off. The third gap has no limits, so it is reported
    // but stays healthy.
    return {
        gapCheck(Check::NextMinusOldestActive, c.next, c.oldestActive, limit(t.gapWarning), limit(t.gapCritical)),
        gapCheck(Check::OldestSnapshotMinusInteresting, c.oldestSnapshot, c.oldestInteresting,
                 t.sweepGapWarning ? limit(sweepInterval) : std::nullopt, std::nullopt),
        gapCheck(Check::OldestActiveMinusInteresting, c.oldestActive, c.oldestInteresting, std::nullopt,
                 std::nullopt),
    };
}

std::optional<Holder> findHolder(const fb::MonitoringSnapshot& s)
{
    for (const fb::MonTransaction& t : s.transactions) {   // by number, the oldest first
        const fb::MonAttachment* a = s.attachment(t.attachmentId);
        // Passes over transactions of system attachments, of this program and of attachments the
        // snapshot does not hold, and precommitted ones; the first that remains is the holder.
        if (!a || a->system || a->own || t.precommitted())
            continue;
        Holder h;
        h.attachment = *a;
        h.transaction = t;
        h.transactionAgeSeconds = std::max<int64_t>(0, s.ageSeconds(t.startedAt));
        // May be false: a transaction passed over above can be the oldest active one.
        h.holdsOldestActive = t.id == s.counters.oldestActive;
        for (const fb::MonStatement& st : s.statements)
            if (st.attachmentId == a->id)
                h.statements.push_back(st);
        return h;
    }
    return std::nullopt;
}

DatabaseHealth assess(std::string database, const fb::DatabaseHeader& header,
                      std::optional<fb::MonitoringSnapshot> snapshot, const Thresholds& t)
{
    DatabaseHealth r;
    r.database = std::move(database);
    r.sweepInterval = header.sweepInterval;
    // Returns before judge, so a database without counters carries an error and no checks.
    if (!header.transactions) {
        r.error = "The server gives no transaction counters for this database";
        return r;
    }
    // The snapshot's counters are the newer ones: its transaction made the server work out
    // the oldest transactions anew, while the header keeps them from the last transaction
    // start (a holder that committed since is still shown there).
    r.counters = snapshot ? snapshot->counters : *header.transactions;
    if (snapshot) {
        r.openTransactions = std::count_if(snapshot->transactions.begin(), snapshot->transactions.end(),
                                           [&](const fb::MonTransaction& tr) {
                                               return !tr.precommitted() && tr.attachmentId != snapshot->ownAttachmentId;
                                           });
        r.holder = findHolder(*snapshot);
        // Moved only after the count and findHolder have read it; the Holder has its own copies
        // and does not point into the snapshot.
        r.snapshot = std::move(snapshot);
    }
    judge(r, t);
    return r;
}

void judge(DatabaseHealth& d, const Thresholds& t)
{
    if (d.error)
        return;
    // Assigned and not appended to, so judging again with other thresholds replaces the earlier
    // checks. Nothing is read from the server for that.
    d.checks = checkCounters(d.counters, d.sweepInterval, t);
    if (d.holder)
        d.checks.push_back(judged(Check::OldestTransactionAge, d.holder->transactionAgeSeconds,
                                  limit(t.ageWarningSeconds), limit(t.ageCriticalSeconds)));
    d.level = worstOf(d.checks);
}

DatabaseHealth checkDatabase(fb::Attachment& att, std::string database, const Thresholds& t, Snapshot when)
{
    const fb::DatabaseHeader header = fb::readDatabaseHeader(att);
    if (!header.transactions)
        return assess(std::move(database), header, std::nullopt, t);
    // A first judgement on the header's counters alone. If it is healthy and the caller did not
    // ask for Always, no snapshot is read; there is then no holder, and the age of the oldest
    // transaction is not judged.
    const bool needed = worstOf(checkCounters(*header.transactions, header.sweepInterval, t)) != Level::Healthy;
    std::optional<fb::MonitoringSnapshot> snapshot;
    if (needed || when == Snapshot::Always)
        snapshot = fb::readMonitoringSnapshot(att, fb::SnapshotDetail::Essentials);
    return assess(std::move(database), header, std::move(snapshot), t);
}

DatabaseHealth checkDatabase(const ServerLogin& where, const std::string& database, const Thresholds& t,
                             Snapshot when)
{
    fb::Attachment att =
        fb::Attachment::open(fb::DatabaseConnectionString(where.protocol, where.server, database), where.login);
    DatabaseHealth d = checkDatabase(att, database, t, when);
    att.close();
    return d;
}

void endAttachment(const ServerLogin& where, const std::string& database, const fb::MonAttachment& target)
{
    // Tested before attaching, so a refused target costs no connection. It goes by the record
    // passed in, which may be older than the attachment's present state.
    if (std::string reason = fb::refusalReason(target); !reason.empty())
        throw fb::Error(0, reason);
    fb::Attachment att =
        fb::Attachment::open(fb::DatabaseConnectionString(where.protocol, where.server, database), where.login);
    fb::endAttachment(att, target.id);
    att.close();
}

std::vector<DatabaseHealth> checkDatabases(const ServerLogin& where, const std::vector<std::string>& paths,
                                           const Thresholds& t, Snapshot when, int readers)
{
    // One slot per path, made before the readers start. Each call writes only slot i, so the
    // results need no lock and keep the order of paths whichever finishes first.
    std::vector<DatabaseHealth> results(paths.size());
    monitor::forEachConcurrently(paths.size(), readers, [&](size_t i) {
        try {
            results[i] = checkDatabase(where, paths[i], t, when);
        } catch (const fb::Error& e) {
            // The failed database keeps its slot, with its path and the message, and the others go
            // on. Only fb::Error is turned into a result this way.
            results[i] = DatabaseHealth{};
            results[i].database = paths[i];
            results[i].error = e.what();
        }
    });
    return results;
}

Level worstLevel(const std::vector<DatabaseHealth>& databases)
{
    Level worst = Level::Healthy;
    // A database with an error has no judged level and is passed over. If all of them failed the
    // answer is Healthy, so a caller has to look at the errors as well.
    for (const DatabaseHealth& d : databases)
        if (!d.error)
            worst = std::max(worst, d.level);
    return worst;
}

} // namespace health
