#pragma once

#include "fb/DatabaseInfo.h"
#include "fb/ServerVersion.h"
#include "fb/ShutdownMode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fb {

class Attachment;

// The work an attachment, transaction or statement has done since it began
// (MON$IO_STATS and MON$RECORD_STATS joined by MON$STAT_ID).
struct ActivityStats {
    int64_t pageReads = 0;
    int64_t pageWrites = 0;
    int64_t pageFetches = 0;
    int64_t pageMarks = 0;
    int64_t sequentialReads = 0;
    int64_t indexedReads = 0;
    int64_t inserts = 0;
    int64_t updates = 0;
    int64_t deletes = 0;
    int64_t backouts = 0;
    int64_t purges = 0;
    int64_t expunges = 0;
    int64_t backVersionReads = 0;
    int64_t fragmentReads = 0;
    int64_t locks = 0;
    int64_t waits = 0;
    int64_t conflicts = 0;

    bool operator==(const ActivityStats&) const = default;
};

// after - before, field by field.
ActivityStats operator-(const ActivityStats& after, const ActivityStats& before);

// A time as the server wrote it: milliseconds since 1970-01-01 00:00 on the server's own
// clock, in its local time (Firebird 3 has no time zones). MonitoringSnapshot::toUtc gives
// the moment it means. Firebird 4 and later keep the monitoring times, the timers included,
// as TIMESTAMP WITH TIME ZONE: the server works out the milliseconds itself, from 1970-01-01
// 00:00 in the session's zone, so that every time of a snapshot has the same offset from UTC
// (the timers' text, whose zone is the one the reading attachment began in, is never parsed).
using ServerTime = int64_t;

// What the monitoring tables hold beyond Firebird 3's, decided by the server's version and
// the database's on-disk structure, never by trying a query. Firebird 4.0 adds the timeouts
// and the wire's encryption and compression; Firebird 5.0 adds the session's time zone, the
// parallel workers and the compiled statements, but only to a database of ODS 13.1: one made
// by Firebird 4 (ODS 13.0) and not upgraded shows Firebird 4's tables on a 5.0 server too.
struct MonitoringColumns {
    bool timeoutsAndWire = false;         // 4.0 and later
    bool sessionZoneAndWorkers = false;   // 5.0 on ODS 13.1
    bool compiledStatements = false;      // 5.0 on ODS 13.1

    bool operator==(const MonitoringColumns&) const = default;
};

// The columns of a server's monitoring tables; the ODS is that of the database (it matters
// for Firebird 5 only, since Firebird 4 opens ODS 13.0 databases alone).
MonitoringColumns monitoringColumns(const ServerVersion& server, int odsMajor, int odsMinor);

struct MonAttachment {
    int64_t id = 0;
    int64_t serverPid = 0;
    bool active = false;               // MON$STATE 1: it runs a request right now
    std::string databaseName;          // the database file as the server opened it
    std::string user;
    std::string role;
    std::string remoteProtocol;        // e.g. TCPv4; empty for an embedded attachment
    std::string remoteAddress;
    std::string remoteHost;
    std::string remoteOsUser;
    std::string remoteProcess;
    std::optional<int64_t> remotePid;
    std::string authMethod;
    std::string clientVersion;
    ServerTime attachedAt = 0;
    bool system = false;               // the server's own: garbage collector, cache writer
    bool own = false;                  // the attachment that took the snapshot
    int64_t statId = 0;                // MON$STAT_ID
    ActivityStats stats;               // zero unless the snapshot was taken with statistics

    // Firebird 4.0 and later (MonitoringColumns::timeoutsAndWire); unset where the server has
    // no such column or left it empty.
    std::optional<int64_t> idleTimeoutSeconds;   // MON$IDLE_TIMEOUT; 0: none set
    std::optional<ServerTime> idleTimerEnds;     // MON$IDLE_TIMER: when the idle timeout ends the attachment
                                                 // (only while it is idle and has a timeout)
    std::optional<int64_t> statementTimeoutMs;   // MON$STATEMENT_TIMEOUT of the attachment; 0: none set
    // MON$WIRE_ENCRYPTED, MON$WIRE_COMPRESSED: unset for an attachment without a wire (the
    // server's own, an embedded one).
    std::optional<bool> wireEncrypted;
    std::optional<bool> wireCompressed;
    std::string wireCryptPlugin;                 // MON$WIRE_CRYPT_PLUGIN, e.g. "Arc4"; empty: none
    // Firebird 5.0 (MonitoringColumns::sessionZoneAndWorkers).
    std::string sessionTimeZone;                 // MON$SESSION_TIMEZONE, e.g. "Europe/Berlin" or "+02:00"
    std::optional<int64_t> parallelWorkers;      // MON$PARALLEL_WORKERS: the workers a task of it may use

    // Whether the attachment talks to the server over a network connection without wire
    // encryption: known on Firebird 4.0 and later only; false for the server's own and for
    // embedded attachments, which have no wire.
    bool unencryptedWire() const { return !system && wireEncrypted.has_value() && !*wireEncrypted; }
};

// A PSQL routine or trigger that a statement runs in (MON$CALL_STACK), with the plan of its
// compiled statement (Firebird 5.0).
struct PsqlCall {
    int64_t callId = 0;
    std::string objectType;              // "procedure", "function", "trigger", or the number the server gave
    std::string objectName;
    std::string packageName;             // empty outside a package
    std::optional<int64_t> line;         // where in its source it is now
    std::optional<int64_t> column;
    std::optional<int64_t> compiledStatementId;
    std::string plan;                    // of the compiled statement, at most MaxSqlTextChars characters
    bool planCut = false;
};

// MON$TRANSACTIONS.MON$ISOLATION_MODE.
enum class Isolation { Consistency = 0, Concurrency = 1, ReadCommittedRecordVersion = 2, ReadCommittedNoRecordVersion = 3 };

struct MonTransaction {
    int64_t id = 0;
    int64_t attachmentId = 0;
    bool active = false;               // MON$STATE 1: it runs a request right now (0: idle, yet open)
    ServerTime startedAt = 0;
    Isolation isolation = Isolation::Concurrency;
    bool readOnly = false;
    bool autoCommit = false;
    int64_t lockTimeout = -1;          // seconds; -1 wait for ever, 0 no wait
    int64_t statId = 0;                // MON$STAT_ID
    ActivityStats stats;               // zero unless the snapshot was taken with statistics

    // Read-only read-committed transactions begin committed to the server: they hold back
    // neither the OAT nor the garbage collection.
    bool precommitted() const
    {
        return readOnly
               && (isolation == Isolation::ReadCommittedRecordVersion
                   || isolation == Isolation::ReadCommittedNoRecordVersion);
    }
};

struct MonStatement {
    int64_t id = 0;
    int64_t attachmentId = 0;
    std::optional<int64_t> transactionId;
    bool running = false;              // MON$STATE 1; else 2: stalled, a cursor open between fetches
    std::optional<ServerTime> startedAt;
    std::string sqlText;               // at most MaxSqlTextChars characters
    bool sqlTextCut = false;           // the text was longer
    int64_t statId = 0;                // MON$STAT_ID
    ActivityStats stats;               // zero unless the snapshot was taken with statistics

    // Firebird 4.0 and later (MonitoringColumns::timeoutsAndWire).
    std::optional<int64_t> timeoutMs;     // MON$STATEMENT_TIMEOUT: the statement's own; 0: none (the
                                          // attachment's or the server's may apply all the same)
    std::optional<ServerTime> timerEnds;  // MON$STATEMENT_TIMER: when the timeout in force ends it
    // Firebird 5.0 (MonitoringColumns::compiledStatements): the compiled statement it runs and,
    // in a snapshot taken with statistics, the compiled statement's plan and the innermost
    // routine or trigger the statement runs in now.
    std::optional<int64_t> compiledStatementId;
    std::string plan;                     // at most MaxSqlTextChars characters
    bool planCut = false;
    std::optional<PsqlCall> runningIn;
};

// What the database as a whole has done and holds since the server opened it (its
// MON$STAT_ID rows), and its prepared statements that wait to be run.
struct DatabaseTotals {
    ActivityStats stats;               // page I/O and record work of every attachment
    int64_t memoryUsed = 0;            // bytes, MON$MEMORY_USAGE of the database
    int64_t memoryAllocated = 0;
    int64_t idleStatements = 0;        // MON$STATE 0, the snapshot's own attachment left out
};

// MON$DATABASE.MON$BACKUP_STATE; its MON$SHUTDOWN_MODE is a ShutdownMode.
enum class BackupState { Normal = 0, Stalled = 1, Merge = 2 };

// The monitoring tables of one database at one moment: one read-only read-committed
// transaction that reads them and commits at once. Statements are those that run or
// have a cursor open (idle prepared statements are left out).
struct MonitoringSnapshot {
    ServerTime serverNow = 0;          // the server's clock when the snapshot was made
    int64_t takenAtUtcMs = 0;          // this machine's clock (UTC) right after it
    TransactionCounters counters;      // from MON$DATABASE, as of the snapshot
    ShutdownMode shutdownMode = ShutdownMode::Normal;
    BackupState backupState = BackupState::Normal;
    bool readOnly = false;             // the database is read-only
    MonitoringColumns columns;         // what the server's monitoring tables hold beyond Firebird 3's
    std::optional<DatabaseTotals> totals;   // with SnapshotDetail::WithDatabaseTotals
    int64_t ownAttachmentId = 0;       // CURRENT_CONNECTION
    std::string loginUser;             // CURRENT_USER
    std::string loginRole;             // CURRENT_ROLE
    std::string databaseOwner;
    std::vector<MonAttachment> attachments;     // by id
    std::vector<MonTransaction> transactions;   // by id
    std::vector<MonStatement> statements;       // by id

    // The server's UTC offset: its clock minus this machine's, to the nearest quarter hour
    // (clocks a few minutes apart still give the zone's offset).
    int64_t serverUtcOffsetMs() const;
    // A server time as milliseconds since the epoch in UTC.
    int64_t toUtcMs(ServerTime t) const { return t - serverUtcOffsetMs(); }
    // Whole seconds from t to the snapshot, on the server's clock.
    int64_t ageSeconds(ServerTime t) const { return (serverNow - t) / 1000; }
    // True when the server shows this login every attachment: SYSDBA, the database's owner
    // or the role RDB$ADMIN; other logins see their own attachments only.
    bool seesAllAttachments() const;

    const MonAttachment* attachment(int64_t id) const;
};

inline constexpr size_t MaxSqlTextChars = 2000;

enum class SnapshotDetail {
    Essentials,           // attachments, transactions and statements
    WithStatistics,       // and the I/O and record statistics of each (one query more); on
                          // Firebird 5 also the plans and the routines running statements are in
                          // (two queries more while statements run)
    WithDatabaseTotals,   // the essentials and the database's totals (in the same query)
};

// Takes one snapshot of the monitoring tables (its own transaction, committed at once).
MonitoringSnapshot readMonitoringSnapshot(Attachment& att, SnapshotDetail detail = SnapshotDetail::WithStatistics);

// How many monitoring snapshots this process has taken (reading a snapshot, ending an
// attachment and cancelling a statement each take one); for tests and diagnostics.
uint64_t monitoringSnapshotsTaken();

// Why an attachment may not be ended or have its statement cancelled: this program's own
// attachment and the server's system attachments are refused. Empty when it may.
std::string refusalReason(const MonAttachment& attachment);

// Ends an attachment (DELETE FROM MON$ATTACHMENTS with a bound parameter). Looks the
// attachment up first and throws fb::Error, sending no DELETE, when it is the caller's own,
// a system attachment, or not among the attachments this login can see.
void endAttachment(Attachment& att, int64_t attachmentId);

// Cancels a running statement (DELETE FROM MON$STATEMENTS with a bound parameter), with the
// same refusals for the attachment the statement belongs to.
void cancelStatement(Attachment& att, int64_t statementId);

} // namespace fb
