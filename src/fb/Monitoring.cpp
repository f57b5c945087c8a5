/*
 * Reads the server's MON$ tables into a MonitoringSnapshot, and ends attachments or cancels
 * statements by deleting rows from those tables. readMonitoringSnapshot runs its queries in one
 * transaction, so the parts agree with each other; the database row comes first because it sets
 * the column choices and the own attachment id that the later readers use. Statistics are read
 * separately and matched to rows by statistics id. The two deleting functions look their target up
 * first and refuse protected ones through refusalReason. The only state shared between calls is
 * the atomic count of snapshots.
 */
#include "fb/Monitoring.h"

#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/SqlText.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <iterator>
#include <unordered_map>

namespace fb {

namespace {

// Counts for the whole process, over all attachments; it is atomic so that threads working on
// different attachments can raise it without a lock.
std::atomic<uint64_t> snapshotsTaken{0};

// A MON$ query in a fresh transaction builds the snapshot that the transaction then keeps.
void countSnapshot() { ++snapshotsTaken; }

// Server times as whole milliseconds since 1970 on the server's clock.
#define SERVER_TIME(column) "cast(datediff(millisecond from timestamp '1970-01-01 00:00' to " column ") as bigint)"

// The statistics of every attachment, transaction and statement (groups 1 to 3) in one
// query: the I/O rows and the record rows one after the other, each with its statistics id.
// Joined here rather than on the server, where a join of monitoring tables compares every
// row with every row (200 attachments: 55 ms for one such join, 20 ms for this query).
using StatsById = std::unordered_map<int64_t, ActivityStats>;

// Returns one entry per statistics id, whichever of attachment, transaction or statement it
// belongs to; readMonitoringSnapshot then hands them out by statId.
StatsById readStatistics(Transaction& tr)
{
    // Both halves must have the same 19 columns: the kind of row (0 for I/O, 1 for records), the
    // id, four I/O counters at 2 to 5 and thirteen record counters at 6 to 18. Each half fills the
    // other's columns with zeros.
    Statement q(tr, "select 0, mon$stat_id, mon$page_reads, mon$page_writes, mon$page_fetches, mon$page_marks, "
                    "0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 from mon$io_stats where mon$stat_group between 1 and 3 "
                    "union all "
                    "select 1, mon$stat_id, 0, 0, 0, 0, mon$record_seq_reads, mon$record_idx_reads, "
                    "mon$record_inserts, mon$record_updates, mon$record_deletes, mon$record_backouts, "
                    "mon$record_purges, mon$record_expunges, mon$backversion_reads, mon$fragment_reads, "
                    "mon$record_locks, mon$record_waits, mon$record_conflicts from mon$record_stats "
                    "where mon$stat_group between 1 and 3");
    StatsById byId;
    for (q.execute(); q.fetch();) {
        // The first row seen for an id creates its entry and the other kind completes it, in
        // whichever order they arrive. Each branch writes only its own counters, so the padding
        // zeros never overwrite real values.
        ActivityStats& st = byId[q.integer(1)];
        if (q.integer(0) == 0) {
            int64_t* io[] = {&st.pageReads, &st.pageWrites, &st.pageFetches, &st.pageMarks};
            for (unsigned i = 0; i < 4; ++i)
                *io[i] = q.integer(2 + i);
        } else {
            // The order of these pointers is the order of the columns from 6 on. A counter added
            // to the query has to be added at the same place here, and the loop bound raised with
            // it.
            int64_t* records[] = {&st.sequentialReads, &st.indexedReads, &st.inserts,  &st.updates,
                                  &st.deletes,         &st.backouts,     &st.purges,   &st.expunges,
                                  &st.backVersionReads, &st.fragmentReads, &st.locks,  &st.waits,
                                  &st.conflicts};
            for (unsigned i = 0; i < 13; ++i)
                *records[i] = q.integer(6 + i);
        }
    }
    return byId;
}

// The row of MON$DATABASE; with totals also the database's own statistics, memory and idle
// statements, joined to its one row (which costs a pass over each statistics table).
// Firebird 4.0 and later also give the database's ODS, which decides what Firebird 5's tables
// hold (the last two columns).
void readDatabaseRow(Transaction& tr, MonitoringSnapshot& s, bool withTotals, const ServerVersion& version)
{
    const bool withOds = version.atLeast(4);
    // Columns 0 to 11 are the same for each server version. The ODS pair follows if asked for,
    // then the totals, so the positions of the totals depend on the version.
    std::string sql = "select " SERVER_TIME("current_timestamp") ", d.mon$oldest_transaction, d.mon$oldest_active, "
                      "d.mon$oldest_snapshot, d.mon$next_transaction, current_connection, current_user, "
                      "current_role, d.mon$owner, d.mon$shutdown_mode, d.mon$backup_state, d.mon$read_only";
    if (withOds)
        sql += ", d.mon$ods_major, d.mon$ods_minor";
    // Left joins keep the database's row even where one of the statistics tables has no row for
    // it. With inner joins such a gap would look like a missing database row and end in the error
    // below.
    if (withTotals)
        sql += ", io.mon$page_reads, io.mon$page_writes, io.mon$page_fetches, io.mon$page_marks, "
               "r.mon$record_seq_reads, r.mon$record_idx_reads, r.mon$record_inserts, r.mon$record_updates, "
               "r.mon$record_deletes, r.mon$record_backouts, r.mon$record_purges, r.mon$record_expunges, "
               "r.mon$backversion_reads, r.mon$fragment_reads, r.mon$record_locks, r.mon$record_waits, "
               "r.mon$record_conflicts, m.mon$memory_used, m.mon$memory_allocated, "
               "(select count(*) from mon$statements s where s.mon$state = 0 "
               "and s.mon$attachment_id <> current_connection) "
               "from mon$database d "
               "left join mon$io_stats io on io.mon$stat_id = d.mon$stat_id "
               "left join mon$record_stats r on r.mon$stat_id = d.mon$stat_id "
               "left join mon$memory_usage m on m.mon$stat_id = d.mon$stat_id";
    else
        sql += " from mon$database d";
    Statement q(tr, sql);
    if (!q.fetch())
        throw Error(0, "The server gave no monitoring data for the database");
    // The local clock is read right after the row arrives, so that it pairs closely with the
    // server's time in column 0; serverUtcOffsetMs works from the difference between the two.
    s.takenAtUtcMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    s.serverNow = q.integer(0);
    s.counters.oldestInteresting = q.integer(1);
    s.counters.oldestActive = q.integer(2);
    s.counters.oldestSnapshot = q.integer(3);
    s.counters.next = q.integer(4);
    s.ownAttachmentId = q.integer(5);
    s.loginUser = q.trimmed(6);
    s.loginRole = q.trimmed(7);
    s.databaseOwner = q.trimmed(8);
    const int64_t shutdown = q.integer(9);
    // A number outside the known range becomes Normal instead of being cast to a mode that does
    // not exist; the backup state below is treated the same way.
    s.shutdownMode = shutdown >= 0 && shutdown <= 3 ? static_cast<ShutdownMode>(shutdown) : ShutdownMode::Normal;
    const int64_t backup = q.integer(10);
    s.backupState = backup >= 0 && backup <= 2 ? static_cast<BackupState>(backup) : BackupState::Normal;
    s.readOnly = q.integer(11) != 0;
    unsigned next = 12;
    if (withOds) {
        // This has to be settled before readAttachments and readStatements run, since they build
        // their column lists from it. For a server before 4.0 the columns stay as the snapshot was
        // constructed with them.
        s.columns = monitoringColumns(version, static_cast<int>(q.integer(12)), static_cast<int>(q.integer(13)));
        next = 14;
    }
    if (!withTotals)
        return;
    DatabaseTotals t;
    // These 20 pointers follow the order of the totals in the query. With the ODS columns they
    // read positions 14 to 33, without them 12 to 31.
    int64_t* fields[] = {&t.stats.pageReads,     &t.stats.pageWrites,      &t.stats.pageFetches,
                         &t.stats.pageMarks,     &t.stats.sequentialReads, &t.stats.indexedReads,
                         &t.stats.inserts,       &t.stats.updates,         &t.stats.deletes,
                         &t.stats.backouts,      &t.stats.purges,          &t.stats.expunges,
                         &t.stats.backVersionReads, &t.stats.fragmentReads, &t.stats.locks,
                         &t.stats.waits,         &t.stats.conflicts,       &t.memoryUsed,
                         &t.memoryAllocated,     &t.idleStatements};
    for (unsigned i = 0; i < std::size(fields); ++i)
        *fields[i] = q.integer(next + i);
    s.totals = t;
}

// Needs s.columns and s.ownAttachmentId, so readDatabaseRow must have run on the same snapshot
// before.
void readAttachments(Transaction& tr, MonitoringSnapshot& s)
{
    std::string sql = "select a.mon$attachment_id, a.mon$server_pid, a.mon$state, a.mon$attachment_name, "
                      "a.mon$user, a.mon$role, a.mon$remote_protocol, a.mon$remote_address, "
                      "a.mon$remote_host, a.mon$remote_os_user, a.mon$remote_process, a.mon$remote_pid, "
                      "a.mon$auth_method, a.mon$client_version, " SERVER_TIME("a.mon$timestamp") ", "
                      "a.mon$system_flag, a.mon$stat_id";
    // The idle timer is a TIMESTAMP WITH TIME ZONE: made a server time on the server, as the
    // other times are, whatever zone the server gives it.
    if (s.columns.timeoutsAndWire)
        sql += ", a.mon$idle_timeout, " SERVER_TIME("a.mon$idle_timer") ", a.mon$statement_timeout, "
               "a.mon$wire_encrypted, a.mon$wire_compressed, a.mon$wire_crypt_plugin";
    if (s.columns.sessionZoneAndWorkers)
        sql += ", a.mon$session_timezone, a.mon$parallel_workers";
    // The order by id is more than cosmetic: MonitoringSnapshot::attachment finds rows by binary
    // search and would miss some in an unsorted list.
    Statement q(tr, sql + " from mon$attachments a order by a.mon$attachment_id");
    for (q.execute(); q.fetch();) {
        MonAttachment a;
        a.id = q.integer(0);
        a.serverPid = q.integer(1);
        a.active = q.integer(2) == 1;
        a.databaseName = q.trimmed(3);
        a.user = q.trimmed(4);
        a.role = q.trimmed(5);
        a.remoteProtocol = q.trimmed(6);
        a.remoteAddress = q.trimmed(7);
        a.remoteHost = q.trimmed(8);
        a.remoteOsUser = q.trimmed(9);
        a.remoteProcess = q.trimmed(10);
        a.remotePid = q.optInteger(11);
        a.authMethod = q.trimmed(12);
        a.clientVersion = q.trimmed(13);
        a.attachedAt = q.integer(14);
        a.system = q.integer(15) != 0;
        a.own = a.id == s.ownAttachmentId;
        a.statId = q.integer(16);
        if (s.columns.timeoutsAndWire) {
            a.idleTimeoutSeconds = q.optInteger(17);
            a.idleTimerEnds = q.optInteger(18);
            a.statementTimeoutMs = q.optInteger(19);
            // A null leaves the field as it was constructed, so it is not recorded as an
            // unencrypted connection. Compression is handled alike.
            if (!q.isNull(20))
                a.wireEncrypted = q.integer(20) != 0;
            if (!q.isNull(21))
                a.wireCompressed = q.integer(21) != 0;
            a.wireCryptPlugin = q.trimmed(22);
        }
        // The fixed positions 23 and 24 hold only if the six columns of the block above were
        // selected too. monitoringColumns sees to that: it sets this flag only for servers from 5
        // on, which also have timeoutsAndWire.
        if (s.columns.sessionZoneAndWorkers) {
            a.sessionTimeZone = q.trimmed(23);
            a.parallelWorkers = q.optInteger(24);
        }
        s.attachments.push_back(std::move(a));
    }
}

// Uses the same columns for each server version, so it does not look at s.columns.
void readTransactions(Transaction& tr, MonitoringSnapshot& s)
{
    Statement q(tr, std::string("select t.mon$transaction_id, t.mon$attachment_id, t.mon$state, "
                                SERVER_TIME("t.mon$timestamp") ", t.mon$isolation_mode, t.mon$read_only, "
                                "t.mon$auto_commit, t.mon$lock_timeout, t.mon$stat_id from mon$transactions t "
                                "order by t.mon$transaction_id"));
    for (q.execute(); q.fetch();) {
        MonTransaction t;
        t.id = q.integer(0);
        t.attachmentId = q.integer(1);
        t.active = q.integer(2) == 1;
        t.startedAt = q.integer(3);
        const int64_t isolation = q.integer(4);
        t.isolation = isolation >= 0 && isolation <= 3 ? static_cast<Isolation>(isolation) : Isolation::Concurrency;
        t.readOnly = q.integer(5) != 0;
        t.autoCommit = q.integer(6) != 0;
        t.lockTimeout = q.integer(7);
        t.statId = q.integer(8);
        s.transactions.push_back(std::move(t));
    }
}

void readStatements(Transaction& tr, MonitoringSnapshot& s)
{
    // The text comes cut on the server, as a string in the row: a blob per statement would
    // cost round trips of its own.
    const std::string limit = std::to_string(MaxSqlTextChars);
    std::string sql = "select s.mon$statement_id, s.mon$attachment_id, s.mon$transaction_id, s.mon$state, "
                      "iif(s.mon$timestamp is null, null, " SERVER_TIME("s.mon$timestamp") "), "
                      "cast(substring(s.mon$sql_text from 1 for " + limit + ") as varchar(" + limit + ")), "
                      "iif(char_length(s.mon$sql_text) > " + limit + ", 1, 0), s.mon$stat_id";
    if (s.columns.timeoutsAndWire)
        sql += ", s.mon$statement_timeout, " SERVER_TIME("s.mon$statement_timer");
    if (s.columns.compiledStatements)
        sql += ", s.mon$compiled_statement_id";
    // Idle statements (state 0) are left out of the list; the totals of the database row only
    // count them. What remains is running (state 1) or in some other non-idle state, and then
    // running is false.
    Statement q(tr, sql + " from mon$statements s where s.mon$state <> 0 order by s.mon$statement_id");
    for (q.execute(); q.fetch();) {
        MonStatement st;
        st.id = q.integer(0);
        st.attachmentId = q.integer(1);
        st.transactionId = q.optInteger(2);
        st.running = q.integer(3) == 1;
        st.startedAt = q.optInteger(4);
        st.sqlText = q.text(5);
        // The server's own length test comes first; cutUtf8 is called only when that test reported
        // no cut.
        st.sqlTextCut = q.integer(6) != 0 || cutUtf8(st.sqlText, MaxSqlTextChars);
        st.statId = q.integer(7);
        if (s.columns.timeoutsAndWire) {
            st.timeoutMs = q.optInteger(8);
            st.timerEnds = q.optInteger(9);
        }
        // Position 10 relies on the two timeout columns being there, which holds because
        // compiledStatements is set only together with timeoutsAndWire.
        if (s.columns.compiledStatements)
            st.compiledStatementId = q.optInteger(10);
        s.statements.push_back(std::move(st));
    }
}

// MON$OBJECT_TYPE of a routine or trigger.
std::string objectTypeName(const std::optional<int64_t>& type)
{
    // An empty type becomes -1, matches no case and gives an empty string. A number without a name
    // here is kept in the text: 3 gives "object of type 3".
    switch (type.value_or(-1)) {
    case 2: return "trigger";
    case 5: return "procedure";
    case 15: return "function";
    default: return type ? "object of type " + std::to_string(*type) : std::string();
    }
}

// The plan of a compiled statement.
struct Compiled {
    std::string plan;
    bool planCut = false;
};

// Firebird 5: what the statements of the snapshot run. Each statement's innermost call (the
// routine or trigger it is in now) from MON$CALL_STACK, and the plans of the compiled
// statements of the statements and of those calls from MON$COMPILED_STATEMENTS. The compiled
// statements are asked for by their ids: the cache holds many more than run now, and a
// plan is cut on the server only for the rows asked for.
void readWhatRuns(Transaction& tr, MonitoringSnapshot& s)
{
    if (s.statements.empty())
        return;
    // Indexes into s.statements; they stay valid because nothing in this function adds, removes or
    // reorders statements.
    std::unordered_map<int64_t, size_t> statementAt;   // statement id -> index
    for (size_t i = 0; i < s.statements.size(); ++i)
        statementAt[s.statements[i].id] = i;

    // The calls of each statement; the innermost is the one no other call names as caller.
    std::unordered_map<int64_t, std::vector<PsqlCall>> calls;   // statement id -> calls
    std::unordered_map<int64_t, std::vector<int64_t>> callers;  // statement id -> caller ids
    {
        Statement q(tr, "select k.mon$statement_id, k.mon$call_id, k.mon$caller_id, k.mon$object_name, "
                        "k.mon$package_name, k.mon$object_type, k.mon$source_line, k.mon$source_column, "
                        "k.mon$compiled_statement_id from mon$call_stack k");
        for (q.execute(); q.fetch();) {
            const int64_t statement = q.integer(0);
            // The call stack can name statements that the snapshot does not list. Dropping them
            // here means that each key of calls is also in statementAt, so the lookup by []
            // further down never inserts a false index 0.
            if (!statementAt.count(statement))
                continue;
            PsqlCall c;
            c.callId = q.integer(1);
            if (const std::optional<int64_t> caller = q.optInteger(2))
                callers[statement].push_back(*caller);
            c.objectName = q.trimmed(3);
            c.packageName = q.trimmed(4);
            c.objectType = objectTypeName(q.optInteger(5));
            c.line = q.optInteger(6);
            c.column = q.optInteger(7);
            c.compiledStatementId = q.optInteger(8);
            calls[statement].push_back(std::move(c));
        }
    }
    // With calls 10, 11 (called by 10) and 12 (called by 11), the callers are 10 and 11, so 12 is
    // the one nobody names and becomes runningIn. A single call without a caller has an empty list
    // to be compared with and is chosen at once.
    for (auto& [statement, list] : calls) {
        const std::vector<int64_t>& named = callers[statement];
        for (PsqlCall& c : list)
            if (std::find(named.begin(), named.end(), c.callId) == named.end()) {
                // The call is moved out of the list, which is fine because the loop ends here and
                // the list is not read again.
                s.statements[statementAt[statement]].runningIn = std::move(c);
                break;
            }
    }

    std::vector<int64_t> ids;
    for (const MonStatement& st : s.statements) {
        if (st.compiledStatementId)
            ids.push_back(*st.compiledStatementId);
        if (st.runningIn && st.runningIn->compiledStatementId)
            ids.push_back(*st.runningIn->compiledStatementId);
    }
    // Several statements can share one compiled statement, so duplicates are removed to ask for
    // each plan once; std::unique only finds neighbours, hence the sort.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::unordered_map<int64_t, Compiled> compiled;
    const std::string limit = std::to_string(MaxSqlTextChars);
    // The ids are numbers the server gave; a few hundred to a query keep it short.
    constexpr size_t PerQuery = 200;
    // 450 ids make three queries, of 200, 200 and 50. With no ids the loop does not run, which
    // also avoids an empty "in ()" that would be a syntax error.
    for (size_t from = 0; from < ids.size(); from += PerQuery) {
        std::string list;
        for (size_t i = from; i < std::min(ids.size(), from + PerQuery); ++i)
            list += (list.empty() ? "" : ", ") + std::to_string(ids[i]);
        Statement q(tr, "select c.mon$compiled_statement_id, "
                        "cast(substring(c.mon$explained_plan from 1 for " + limit + ") as varchar(" + limit + ")), "
                        "iif(char_length(c.mon$explained_plan) > " + limit + ", 1, 0) "
                        "from mon$compiled_statements c where c.mon$compiled_statement_id in (" + list + ")");
        for (q.execute(); q.fetch();) {
            Compiled& c = compiled[q.integer(0)];
            c.plan = q.text(1);
            c.planCut = q.integer(2) != 0 || cutUtf8(c.plan, MaxSqlTextChars);
        }
    }
    // An id that is empty, or for which the query gave no row, leaves the plan and its cut mark as
    // they were.
    auto fill = [&](const std::optional<int64_t>& id, std::string& plan, bool& cut) {
        if (!id)
            return;
        if (auto it = compiled.find(*id); it != compiled.end()) {
            plan = it->second.plan;
            cut = it->second.planCut;
        }
    };
    for (MonStatement& st : s.statements) {
        fill(st.compiledStatementId, st.plan, st.planCut);
        if (st.runningIn)
            fill(st.runningIn->compiledStatementId, st.runningIn->plan, st.runningIn->planCut);
    }
}

// Compares names without regard to ASCII case. Names of different length are unequal, and the
// unsigned char parameters keep bytes above 127 from reaching std::toupper as negative numbers,
// which it does not allow.
bool sameName(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::toupper(x) == std::toupper(y);
    });
}

// What the lookup before an end or a cancel found of the attachment.
struct Target {
    bool found = false;
    bool system = false;
    bool own = false;
    std::string user;
};

// Builds the message for an id the lookup did not find. It cannot tell a missing id from one
// hidden from this login, so for users other than SYSDBA it adds the second explanation.
std::string notVisible(const std::string& what, int64_t id, const std::string& loginUser)
{
    std::string text = "There is no " + what + " " + std::to_string(id) + " in this database that " + loginUser
                       + " can see";
    if (!sameName(loginUser, "SYSDBA"))
        text += " (a user other than SYSDBA, the owner or RDB$ADMIN sees only their own)";
    return text;
}

// Fills in just the fields that refusalReason reads, so that the refusal follows the same rule and
// wording as for a row of a snapshot.
void refuseIfProtected(const Target& t, int64_t attachmentId)
{
    MonAttachment a;
    a.id = attachmentId;
    a.system = t.system;
    a.own = t.own;
    a.user = t.user;
    if (std::string reason = refusalReason(a); !reason.empty())
        throw Error(0, reason);
}

} // namespace

// The server version alone is not enough for the Firebird 5 columns: a version 5 server on a
// database of ODS 13.0 does not get them, while with 13.1 or 14.0 it does. Each later flag implies
// timeoutsAndWire, and the readers' fixed column positions depend on that.
MonitoringColumns monitoringColumns(const ServerVersion& server, int odsMajor, int odsMinor)
{
    MonitoringColumns c;
    c.timeoutsAndWire = server.atLeast(4);
    c.sessionZoneAndWorkers = server.atLeast(5) && (odsMajor > 13 || (odsMajor == 13 && odsMinor >= 1));
    c.compiledStatements = c.sessionZoneAndWorkers;
    return c;
}

// Subtracts field by field and does not clamp: a counter that is lower in the later reading gives
// a negative difference. A new field of ActivityStats needs its own line here, or the result keeps
// that field's initial value.
ActivityStats operator-(const ActivityStats& after, const ActivityStats& before)
{
    ActivityStats d;
    d.pageReads = after.pageReads - before.pageReads;
    d.pageWrites = after.pageWrites - before.pageWrites;
    d.pageFetches = after.pageFetches - before.pageFetches;
    d.pageMarks = after.pageMarks - before.pageMarks;
    d.sequentialReads = after.sequentialReads - before.sequentialReads;
    d.indexedReads = after.indexedReads - before.indexedReads;
    d.inserts = after.inserts - before.inserts;
    d.updates = after.updates - before.updates;
    d.deletes = after.deletes - before.deletes;
    d.backouts = after.backouts - before.backouts;
    d.purges = after.purges - before.purges;
    d.expunges = after.expunges - before.expunges;
    d.backVersionReads = after.backVersionReads - before.backVersionReads;
    d.fragmentReads = after.fragmentReads - before.fragmentReads;
    d.locks = after.locks - before.locks;
    d.waits = after.waits - before.waits;
    d.conflicts = after.conflicts - before.conflicts;
    return d;
}

// Rounds the clock difference to the nearest quarter of an hour, which removes clock errors and
// query time of less than seven and a half minutes. A difference of 7201300 ms plus 450000 is
// 7651300; divided by 900000 that is 8, giving 7200000, or two hours.
int64_t MonitoringSnapshot::serverUtcOffsetMs() const
{
    constexpr int64_t quarterHour = 15 * 60 * 1000;
    const int64_t difference = serverNow - takenAtUtcMs;
    // Integer division cuts towards zero, so the half must carry the sign of the difference:
    // -3600800 becomes -4050800, then -4 quarters, or minus one hour.
    const int64_t half = difference >= 0 ? quarterHour / 2 : -quarterHour / 2;
    return (difference + half) / quarterHour * quarterHour;
}

bool MonitoringSnapshot::seesAllAttachments() const
{
    return sameName(loginUser, "SYSDBA") || sameName(loginUser, databaseOwner) || sameName(loginRole, "RDB$ADMIN");
}

// Binary search by id, relying on the order readAttachments gives. Returns null for an unknown id;
// otherwise the pointer leads into the attachments vector and lasts only until that vector changes
// or the snapshot goes away.
const MonAttachment* MonitoringSnapshot::attachment(int64_t id) const
{
    auto it = std::lower_bound(attachments.begin(), attachments.end(), id,
                               [](const MonAttachment& a, int64_t v) { return a.id < v; });
    return it != attachments.end() && it->id == id ? &*it : nullptr;
}

MonitoringSnapshot readMonitoringSnapshot(Attachment& att, SnapshotDetail detail)
{
    MonitoringSnapshot s;
    const ServerVersion& version = att.serverVersion();
    Transaction tr(att, Transaction::Mode::ReadOnlyCommitted);
    countSnapshot();
    readDatabaseRow(tr, s, detail == SnapshotDetail::WithDatabaseTotals, version);
    readAttachments(tr, s);
    readTransactions(tr, s);
    readStatements(tr, s);
    // The call stack and plans need the compiled statement columns, so this step is skipped on
    // servers or databases without them. It must come after readStatements, whose rows it
    // completes.
    if (detail == SnapshotDetail::WithStatistics && s.columns.compiledStatements)
        readWhatRuns(tr, s);
    if (detail == SnapshotDetail::WithStatistics) {
        const StatsById stats = readStatistics(tr);
        // Generic over the three row types, which have statId and stats in common. A row without
        // an entry keeps the statistics it was constructed with.
        auto fill = [&](auto& rows) {
            for (auto& row : rows)
                if (auto it = stats.find(row.statId); it != stats.end())
                    row.stats = it->second;
        };
        fill(s.attachments);
        fill(s.transactions);
        fill(s.statements);
    }
    tr.commit();
    return s;
}

uint64_t monitoringSnapshotsTaken() { return snapshotsTaken.load(); }

// An empty string means that the attachment may be acted on. The own connection is tested first,
// so its message wins should both flags be set.
std::string refusalReason(const MonAttachment& a)
{
    if (a.own)
        return "Attachment " + std::to_string(a.id) + " is this program's own connection; it is left alone";
    if (a.system)
        return "Attachment " + std::to_string(a.id) + " is the server's own (" + a.user
               + "); system attachments are left alone";
    return {};
}

// Looks up, checks and deletes in one transaction, which unlike that of a snapshot is not
// read-only. Throws before the delete if the id is not visible or is protected.
void endAttachment(Attachment& att, int64_t attachmentId)
{
    Transaction tr(att, Transaction::Mode::ReadCommitted);
    countSnapshot();
    Target target;
    std::string loginUser;
    {
        // Starting from the one row of rdb$database with a left join gives a row even when the
        // attachment does not exist. That way current_user still arrives for the error message,
        // and a null system flag shows that nothing was found.
        Statement q(tr, "select a.mon$system_flag, iif(a.mon$attachment_id = current_connection, 1, 0), a.mon$user, "
                        "current_user from rdb$database left join mon$attachments a on a.mon$attachment_id = ?");
        q.bind(0, attachmentId);
        if (q.fetch()) {
            target.found = !q.isNull(0);
            target.system = q.integer(0) != 0;
            target.own = q.integer(1) != 0;
            target.user = q.trimmed(2);
            loginUser = q.trimmed(3);
        }
    }
    if (!target.found)
        throw Error(0, notVisible("attachment", attachmentId, loginUser));
    refuseIfProtected(target, attachmentId);
    // In Firebird, deleting a row of mon$attachments is the request to disconnect that attachment.
    Statement del(tr, "delete from mon$attachments where mon$attachment_id = ?");
    del.bind(0, attachmentId);
    del.execute();
    tr.commit();
}

// Follows the same steps as endAttachment, but the protection is judged by the attachment that
// owns the statement, so statements of this program's own connection are refused too.
void cancelStatement(Attachment& att, int64_t statementId)
{
    Transaction tr(att, Transaction::Mode::ReadCommitted);
    countSnapshot();
    Target target;
    int64_t attachmentId = 0;
    int64_t state = 0;
    std::string loginUser;
    {
        Statement q(tr, "select a.mon$system_flag, iif(a.mon$attachment_id = current_connection, 1, 0), a.mon$user, "
                        "s.mon$attachment_id, s.mon$state, current_user from rdb$database "
                        "left join mon$statements s on s.mon$statement_id = ? "
                        "left join mon$attachments a on a.mon$attachment_id = s.mon$attachment_id");
        q.bind(0, statementId);
        if (q.fetch()) {
            // Here the statement's own attachment column decides whether it was found, since the
            // system flag comes from the second join and would also be null if only the
            // attachment's row were missing.
            target.found = !q.isNull(3);
            target.system = q.integer(0) != 0;
            target.own = q.integer(1) != 0;
            target.user = q.trimmed(2);
            attachmentId = q.integer(3);
            state = q.integer(4);
            loginUser = q.trimmed(5);
        }
    }
    if (!target.found)
        throw Error(0, notVisible("statement", statementId, loginUser));
    refuseIfProtected(target, attachmentId);
    // Checked after the protection, so a protected attachment is reported as such whatever its
    // statement is doing. States other than 1, idle among them, have no execution to stop.
    if (state != 1)
        throw Error(0, "Statement " + std::to_string(statementId) + " of attachment " + std::to_string(attachmentId)
                           + " is not running; there is nothing to cancel");
    Statement del(tr, "delete from mon$statements where mon$statement_id = ?");
    del.bind(0, statementId);
    del.execute();
    tr.commit();
}

} // namespace fb
