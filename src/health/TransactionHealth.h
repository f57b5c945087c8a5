#pragma once

#include "fb/Client.h"
#include "fb/DatabaseInfo.h"
#include "fb/Monitoring.h"
#include "fb/Protocol.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fb { class Attachment; }

// Transaction health of a database: the counters of its header, the gaps between them
// against thresholds, and, when a gap is too large or the caller asks, the attachment
// that holds the oldest active transaction, from one monitoring snapshot.
namespace health {

enum class Level { Healthy = 0, Warning = 1, Critical = 2 };

// "healthy", "warning", "critical".
const char* levelName(Level level);

// When a check raises a warning or is critical. A limit of 0 switches that limit off.
struct Thresholds {
    int64_t gapWarning = 20'000;            // Next - OAT above this: warning
    int64_t gapCritical = 200'000;          // Next - OAT above this: critical
    bool sweepGapWarning = true;            // OST - OIT above the sweep interval (when not 0): warning
    int64_t ageWarningSeconds = 60 * 60;    // an open transaction older than this: warning
    int64_t ageCriticalSeconds = 8 * 60 * 60;

    bool operator==(const Thresholds&) const = default;
};

enum class Check {
    NextMinusOldestActive,            // Next - OAT: transactions started since the oldest open one
    OldestSnapshotMinusInteresting,   // OST - OIT: the automatic sweep starts above the sweep interval
    OldestActiveMinusInteresting,     // OAT - OIT: shown, no limit
    OldestTransactionAge,             // seconds the holder's transaction is open (needs a snapshot)
};

// Stable names for output: "nextMinusOldestActive", ...
const char* checkName(Check check);

struct CheckResult {
    Check check;
    int64_t value = 0;                     // never negative
    std::optional<int64_t> warningAbove;   // none: no such limit
    std::optional<int64_t> criticalAbove;
    Level level = Level::Healthy;
    // A gap whose later counter is below the earlier one (OST below OIT: see gapNote) has
    // the value 0; this says by how much it is below. 0 otherwise.
    int64_t below = 0;
};

// The check of a gap between two counters of one read, later - earlier, judged against
// the limits; 0 (with `below`) when the later one is below the earlier one.
CheckResult gapCheck(Check check, int64_t later, int64_t earlier, std::optional<int64_t> warningAbove,
                     std::optional<int64_t> criticalAbove);

// Why a gap check shows 0 for a negative difference; "" for a check that needs no note.
// OST below OIT is a state of the server, not a misreading: a snapshot transaction that
// began while an older one was open keeps the OST at that one, while the older one's end
// (with no changes to undo, its rollback counts as a commit) moves the OIT past it.
std::string gapNote(const CheckResult& check, const fb::TransactionCounters& counters);

// The attachment behind the oldest open transaction and what it runs now.
struct Holder {
    fb::MonAttachment attachment;
    fb::MonTransaction transaction;
    std::vector<fb::MonStatement> statements;   // running, or with a cursor open
    int64_t transactionAgeSeconds = 0;
    bool holdsOldestActive = false;              // its transaction is the OAT the snapshot shows
};

struct DatabaseHealth {
    std::string database;                        // as the caller named it
    std::optional<std::string> error;            // the database could not be read: the message
    // From one read, so that they belong together: the snapshot's row of MON$DATABASE when
    // one was taken (taken with its transactions), else the header's information request.
    fb::TransactionCounters counters;
    int64_t sweepInterval = 0;
    // Open transactions that hold back the OAT (read-only read-committed ones and the
    // snapshot's own left out); known from a snapshot only.
    std::optional<int64_t> openTransactions;
    std::vector<CheckResult> checks;             // in the order of Check
    Level level = Level::Healthy;
    std::optional<fb::MonitoringSnapshot> snapshot;   // when one was taken
    std::optional<Holder> holder;                // needs a snapshot; none when only system
                                                 // attachments, this program or no one holds a transaction
};

// The gap checks of the counters alone (no age check).
std::vector<CheckResult> checkCounters(const fb::TransactionCounters& counters, int64_t sweepInterval,
                                       const Thresholds& thresholds);

// The holder in a snapshot: of the transactions that hold back the OAT (not the server's
// system attachments, not the snapshot's own attachment, not read-only read-committed
// ones), the one with the lowest number. None when there is none.
std::optional<Holder> findHolder(const fb::MonitoringSnapshot& snapshot);

// Everything from data already read: the gap checks, and with a snapshot the holder and the
// age check. With a snapshot the gaps are those of its counters, which are newer than the
// header's. The level is the worst of the checks.
DatabaseHealth assess(std::string database, const fb::DatabaseHeader& header,
                      std::optional<fb::MonitoringSnapshot> snapshot, const Thresholds& thresholds);

// Judges a health already read against other thresholds: the gap checks of its counters,
// the age of its holder's transaction, and the level. Nothing is read; a health with an
// error stays as it is.
void judge(DatabaseHealth& health, const Thresholds& thresholds);

enum class Snapshot {
    WhenNeeded,   // only when a gap passes a limit
    Always,       // also while healthy: names the holder and checks its age
};

// Reads the counters of an attached database (one information request, no transaction) and,
// when needed or asked, one monitoring snapshot. Errors of the server leave as fb::Error.
DatabaseHealth checkDatabase(fb::Attachment& att, std::string database, const Thresholds& thresholds,
                             Snapshot snapshot = Snapshot::WhenNeeded);

// Where the databases live and how to log in.
struct ServerLogin {
    fb::TProtocol protocol = fb::TProtocol::Local;
    std::string server;
    fb::Login login;
};

// Attaches to one database, checks it and detaches. Errors of the server leave as fb::Error.
DatabaseHealth checkDatabase(const ServerLogin& where, const std::string& database, const Thresholds& thresholds,
                             Snapshot snapshot = Snapshot::WhenNeeded);

// Ends an attachment that a check or a snapshot showed (the holder, say), on an attachment
// of its own. This program's own and the server's system attachments are refused with
// fb::Error before anything goes to the server; the server-side lookup checks again.
void endAttachment(const ServerLogin& where, const std::string& database, const fb::MonAttachment& target);

// How many databases checkDatabases reads at once, as many as the tree refresh reads. A check
// is a handful of round trips and mostly waits for the network: 50 databases through a 20 ms
// round trip take one check's time instead of four.
inline constexpr int HealthReaders = 64;

// Checks databases on a server, each on an attachment of its own, up to `readers` at once
// (the pool the tree refresh reads with). A database that cannot be read gets its error (the
// server's message) and no checks; the others are checked all the same. Same order as paths.
std::vector<DatabaseHealth> checkDatabases(const ServerLogin& where, const std::vector<std::string>& paths,
                                           const Thresholds& thresholds, Snapshot snapshot = Snapshot::WhenNeeded,
                                           int readers = HealthReaders);

// The worst level of several databases (errors do not count).
Level worstLevel(const std::vector<DatabaseHealth>& databases);

// A span of seconds for people: "42 s", "5 min 3 s", "2 h 7 min".
std::string durationText(int64_t seconds);

// Text of a transaction's isolation: "consistency", "concurrency", "read committed record
// version", "read committed no record version".
const char* isolationName(fb::Isolation isolation);

} // namespace health
