/*
 * Turns one reading of the server into metric families, each with its name, type, help and
 * labelled samples. families() writes the server-wide samples first, then goes through the
 * databases, passing header and snapshot to their own helpers, and ends with what the login could
 * not read. The helpers add to one shared Builder, which gathers samples of the same name from
 * different databases into one family. Optional parts of the reading that are absent produce no
 * samples, so a missing value is not mistaken for zero. Nothing here talks to the server.
 */
#include "metrics/Metrics.h"

#include "metrics/KeptAttachments.h"

#include <algorithm>
#include <map>
#include <set>

namespace metrics {

// Family names are stored without the type's suffix, which is added here: a counter
// "firebird_page_reads" becomes "firebird_page_reads_total", and the info family
// "firebird_version" becomes "firebird_version_info". A name passed to the Builder with the suffix
// already on it would get it twice.
std::string seriesName(const Family& family)
{
    switch (family.type) {
    case Type::Counter: return family.name + "_total";
    case Type::Info: return family.name + "_info";
    case Type::Gauge: break;
    }
    return family.name;
}

const char* typeName(Type type)
{
    switch (type) {
    case Type::Gauge: return "gauge";
    case Type::Counter: return "counter";
    case Type::Info: return "info";
    }
    // Reached only for a value outside the enumeration. The switch has no default, so that
    // compilers can warn when a new type is not handled.
    return "gauge";
}

namespace {

// The families in the order they are printed, filled database by database.
class Builder {
public:
    // Finds the family or creates it at the end. The first call for a name fixes its type, help
    // and unit; later calls with other values for these change nothing. The returned reference
    // holds only until the next new family, which may make the vector reallocate.
    Family& family(const std::string& name, Type type, const std::string& help, const std::string& unit = {})
    {
        auto it = m_index.find(name);
        if (it != m_index.end())
            return m_families[it->second];
        // The index stores positions, not pointers, because growth of the vector moves the
        // families. The size is taken before push_back, so it is the position of the new entry.
        m_index[name] = m_families.size();
        m_families.push_back(Family{name, type, unit, help, {}});
        return m_families.back();
    }
    void add(const std::string& name, Type type, const std::string& help, Labels labels, double value,
             const std::string& unit = {})
    {
        // Samples of several databases end up together under one family, as the Prometheus text
        // format expects, although the databases are handled one after another.
        family(name, type, help, unit).samples.push_back(Sample{std::move(labels), value});
    }
    // Moves the families out but leaves the index as it is, so the Builder must not be used
    // afterwards.
    std::vector<Family> take() { return std::move(m_families); }

private:
    std::vector<Family> m_families;
    std::map<std::string, size_t> m_index;
};

double flag(bool value) { return value ? 1 : 0; }

void addHeader(Builder& b, const Labels& db, const fb::DatabaseHeader& h)
{
    b.add("firebird_database_ods_major", Type::Gauge, "Major version of the database's on-disk structure.", db,
          h.odsMajor);
    b.add("firebird_database_ods_minor", Type::Gauge, "Minor version of the database's on-disk structure.", db,
          h.odsMinor);
    // The unit goes into the family beside the name. OpenMetrics wants a family with a unit to
    // have a name ending in that unit, so the two must be changed together.
    b.add("firebird_database_page_size_bytes", Type::Gauge, "Size of a database page.", db,
          static_cast<double>(h.pageSize), "bytes");
    b.add("firebird_database_pages", Type::Gauge, "Pages allocated to the database.", db,
          static_cast<double>(h.allocatedPages));
    b.add("firebird_database_page_buffers", Type::Gauge, "Pages the server caches for the database.", db,
          static_cast<double>(h.pageBuffers));
    b.add("firebird_database_sql_dialect", Type::Gauge, "SQL dialect of the database.", db, h.sqlDialect);
    b.add("firebird_database_sweep_interval", Type::Gauge,
          "Transactions OST - OIT may reach before the server sweeps on its own (0: never).", db,
          static_cast<double>(h.sweepInterval));
    b.add("firebird_database_forced_writes", Type::Gauge, "1 when the database writes its pages synchronously.", db,
          flag(h.forcedWrites));
    // A header without transaction counters ends here: the series below are then absent, not zero.
    if (!h.transactions)
        return;
    const fb::TransactionCounters& t = *h.transactions;
    b.add("firebird_oldest_interesting_transaction", Type::Gauge,
          "Oldest interesting transaction (OIT) of the database header.", db, static_cast<double>(t.oldestInteresting));
    b.add("firebird_oldest_active_transaction", Type::Gauge, "Oldest active transaction (OAT) of the database header.",
          db, static_cast<double>(t.oldestActive));
    b.add("firebird_oldest_snapshot_transaction", Type::Gauge,
          "Oldest snapshot transaction (OST) of the database header.", db, static_cast<double>(t.oldestSnapshot));
    b.add("firebird_next_transaction", Type::Gauge, "Number the next transaction of the database gets.", db,
          static_cast<double>(t.next));
    // With next at 1500 and OAT at 1200 this gives 300. A value that keeps growing points to a
    // transaction left open.
    b.add("firebird_next_minus_oldest_active_transactions", Type::Gauge,
          "Next - OAT: transactions started since the oldest one still open.", db,
          static_cast<double>(t.nextMinusOldestActive()));
    b.add("firebird_oldest_active_minus_oldest_interesting_transactions", Type::Gauge, "OAT - OIT.", db,
          static_cast<double>(t.oldestActiveMinusInteresting()));
    // Meant to be read beside firebird_database_sweep_interval, which is the limit for this
    // difference.
    b.add("firebird_oldest_snapshot_minus_oldest_interesting_transactions", Type::Gauge,
          "OST - OIT: the server sweeps on its own once this passes the sweep interval.", db,
          static_cast<double>(t.oldestSnapshotMinusInteresting()));
}

// Shared by the two sources of the mode, the snapshot and the reading itself. The enumerator's
// number is published as it is, so the order of fb::ShutdownMode must keep matching the numbers in
// the help text.
void addShutdownMode(Builder& b, const Labels& db, fb::ShutdownMode mode)
{
    b.add("firebird_database_shutdown_mode", Type::Gauge,
          "Shutdown mode of the database: 0 online, 1 multi-user, 2 single-user, 3 full (also of a database that "
          "is shut down and cannot be read).",
          db, static_cast<int>(mode));
}

// Works on a copy, so the caller's labels stay as they were for the next sample. The new label
// goes to the end, which leaves the database label in front.
Labels with(Labels labels, const std::string& name, const std::string& value)
{
    labels.emplace_back(name, value);
    return labels;
}

void addSnapshot(Builder& b, const Labels& db, const fb::MonitoringSnapshot& s)
{
    b.add("firebird_database_read_only", Type::Gauge, "1 when the database is read-only.", db, flag(s.readOnly));
    addShutdownMode(b, db, s.shutdownMode);
    b.add("firebird_database_backup_state", Type::Gauge,
          "Physical backup state of the database: 0 normal, 1 stalled, 2 merge.", db, static_cast<int>(s.backupState));

    // Counted without the snapshot's own attachment and exporters' (this one's kept ones,
    // another exporter's), and the server's own attachments apart.
    std::set<int64_t> exporters = {s.ownAttachmentId};
    // The ids are gathered in a pass of their own because transactions and statements carry only
    // an attachment id, not the process name that tells an exporter. The snapshot's own id is in
    // the set from the start.
    for (const fb::MonAttachment& a : s.attachments)
        if (!a.system && isExporterAttachment(a))
            exporters.insert(a.id);
    int64_t activeAttachments = 0, idleAttachments = 0, systemAttachments = 0;
    // For example, a snapshot with its own attachment, one kept by an exporter, a garbage
    // collector and two users, one of them running a request, gives active 1, idle 1 and system 1.
    for (const fb::MonAttachment& a : s.attachments) {
        if (a.own || exporters.count(a.id))
            continue;
        if (a.system)
            ++systemAttachments;
        else
            ++(a.active ? activeAttachments : idleAttachments);
    }
    const char* attachmentsHelp = "Attachments to the database by state (active: running a request), the "
                                  "server's own and exporters' not counted.";
    // Both states are written even at 0, so that neither series disappears when the last such
    // attachment goes.
    b.add("firebird_attachments", Type::Gauge, attachmentsHelp, with(db, "state", "active"),
          static_cast<double>(activeAttachments));
    b.add("firebird_attachments", Type::Gauge, attachmentsHelp, with(db, "state", "idle"),
          static_cast<double>(idleAttachments));
    b.add("firebird_system_attachments", Type::Gauge,
          "The server's own attachments to the database (garbage collector, cache writer).", db,
          static_cast<double>(systemAttachments));

    int64_t activeTransactions = 0, idleTransactions = 0;
    // The conditional picks the counter itself, not its value, so the increment applies to the
    // chosen variable.
    for (const fb::MonTransaction& t : s.transactions)
        if (!exporters.count(t.attachmentId))
            ++(t.active ? activeTransactions : idleTransactions);
    const char* transactionsHelp = "Open transactions of the database by state (active: running a request).";
    b.add("firebird_transactions", Type::Gauge, transactionsHelp, with(db, "state", "active"),
          static_cast<double>(activeTransactions));
    b.add("firebird_transactions", Type::Gauge, transactionsHelp, with(db, "state", "idle"),
          static_cast<double>(idleTransactions));

    int64_t running = 0, stalled = 0;
    double longest = 0;
    // The list is split into running and stalled only: whatever is not running counts as stalled.
    // Idle statements come from the totals further down.
    for (const fb::MonStatement& st : s.statements) {
        if (exporters.count(st.attachmentId))
            continue;
        if (st.running) {
            ++running;
            // Both times are in milliseconds and come with the snapshot, so the exporter's own
            // clock plays no part: 5000 - 2500 gives 2.5 seconds. A running statement without a
            // start time is counted but cannot affect the maximum.
            if (st.startedAt)
                longest = std::max(longest, static_cast<double>(s.serverNow - *st.startedAt) / 1000.0);
        } else {
            ++stalled;
        }
    }
    const char* statementsHelp = "Statements of the database by state (running; stalled: a cursor open between "
                                 "fetches; idle: prepared).";
    b.add("firebird_statements", Type::Gauge, statementsHelp, with(db, "state", "running"), static_cast<double>(running));
    b.add("firebird_statements", Type::Gauge, statementsHelp, with(db, "state", "stalled"), static_cast<double>(stalled));
    // Without totals the idle series is left out, since a 0 would claim that no statement is
    // prepared.
    if (s.totals)
        b.add("firebird_statements", Type::Gauge, statementsHelp, with(db, "state", "idle"),
              static_cast<double>(s.totals->idleStatements));
    b.add("firebird_longest_running_statement_seconds", Type::Gauge,
          "How long the longest running statement of the database has run (0: none runs).", db, longest, "seconds");

    const std::optional<health::Holder> holder = health::findHolder(s);
    // A start time later than the snapshot's server time would give a negative age, which is
    // raised to 0. The same 0 stands for no holder; the holder family below tells the two apart,
    // as it has a sample only when there is one.
    b.add("firebird_oldest_active_transaction_age_seconds", Type::Gauge,
          "How long the oldest transaction that holds back garbage collection has been open (0: none is open).", db,
          holder ? std::max(0.0, static_cast<double>(s.serverNow - holder->transaction.startedAt) / 1000.0) : 0.0,
          "seconds");
    const char* holderHelp = "The attachment that holds the oldest transaction open, as labels.";
    if (holder) {
        const fb::MonAttachment& a = holder->attachment;
        // The value is always 1 and the facts are in the labels, so a new holding transaction
        // makes a new series. db.front() is the database label, so db must not be empty here.
        b.add("firebird_oldest_active_transaction_holder", Type::Info, holderHelp,
              {db.front(),
               {"attachment_id", std::to_string(a.id)},
               {"transaction_id", std::to_string(holder->transaction.id)},
               {"user", a.user},
               {"remote_address", a.remoteAddress},
               {"remote_process", a.remoteProcess}},
              1);
    }

    if (!s.totals)
        return;
    const fb::DatabaseTotals& t = *s.totals;
    // One row per counter, so a new one needs only a line here. The names go without "_total",
    // which seriesName() adds.
    const struct {
        const char* name;
        int64_t value;
        const char* help;
    } counters[] = {
        {"firebird_page_reads", t.stats.pageReads, "Pages read from disk since the server opened the database."},
        {"firebird_page_writes", t.stats.pageWrites, "Pages written to disk since the server opened the database."},
        {"firebird_page_fetches", t.stats.pageFetches, "Pages fetched from the cache since the server opened the database."},
        {"firebird_page_marks", t.stats.pageMarks, "Pages marked as changed since the server opened the database."},
        {"firebird_record_sequential_reads", t.stats.sequentialReads, "Records read in natural order (table scans)."},
        {"firebird_record_indexed_reads", t.stats.indexedReads, "Records read through an index."},
        {"firebird_record_inserts", t.stats.inserts, "Records inserted."},
        {"firebird_record_updates", t.stats.updates, "Records updated."},
        {"firebird_record_deletes", t.stats.deletes, "Records deleted."},
        {"firebird_record_backversion_reads", t.stats.backVersionReads,
         "Back versions of records read (walks through garbage and older versions)."},
        {"firebird_record_purges", t.stats.purges, "Back versions of records removed by garbage collection."},
    };
    // The server counts from the moment it opens the database, so these fall back when it closes
    // and reopens it. Prometheus takes such a drop in a counter as a reset. The conversion to
    // double is exact up to 2^53.
    for (const auto& c : counters)
        b.add(c.name, Type::Counter, c.help, db, static_cast<double>(c.value));
    b.add("firebird_memory_used_bytes", Type::Gauge, "Memory the database uses on the server.", db,
          static_cast<double>(t.memoryUsed), "bytes");
    b.add("firebird_memory_allocated_bytes", Type::Gauge, "Memory the server allocated for the database.", db,
          static_cast<double>(t.memoryAllocated), "bytes");
}

} // namespace

// Builds the families for one reading. failedReads comes from the caller because it is a running
// count over many reads, which a single reading cannot hold.
std::vector<Family> families(const ServerReading& r, uint64_t failedReads)
{
    Builder b;
    b.add("firebird_up", Type::Gauge, "1 when the server's service manager answered the scrape.", {}, flag(r.up));
    b.add("firebird_scrape_errors", Type::Counter, "Reads of the server that failed or did not end in time.", {},
          static_cast<double>(failedReads));
    b.add("firebird_scrape_duration_seconds", Type::Gauge, "How long the read of the server took.", {}, r.seconds,
          "seconds");
    // A server that is down gives just the three families above, with firebird_up at 0; series of
    // its databases are absent from this scrape.
    if (!r.up)
        return b.take();
    const fb::ServerProperties& p = r.properties;
    b.add("firebird_version", Type::Info, "The server's version.",
          {{"version", p.serverVersion}, {"implementation", p.implementation}}, 1);
    // With versionOnly set, the counts are left out and not reported as 0.
    if (!p.versionOnly) {
        b.add("firebird_attached_databases", Type::Gauge, "Databases the server has open.", {},
              static_cast<double>(p.databaseCount));
        b.add("firebird_server_attachments", Type::Gauge, "Attachments to all databases of the server.", {},
              static_cast<double>(p.attachmentCount));
    }
    for (const DatabaseReading& d : r.databases) {
        const Labels db = {{"database", d.path}};
        // A database with a header but no snapshot shows 0 here and still gets its header gauges
        // below: parts that were read are published even when the whole was not.
        b.add("firebird_database_up", Type::Gauge, "1 when the database was read whole.", db,
              flag(!d.error && d.header && d.snapshot));
        if (d.header)
            addHeader(b, db, *d.header);
        // The snapshot's mode is preferred, and the separate one is used only without a snapshot,
        // so a database gets at most one shutdown mode sample from each reading.
        if (d.snapshot)
            addSnapshot(b, db, *d.snapshot);
        else if (d.shutdownMode)
            addShutdownMode(b, db, *d.shutdownMode);
    }
    // A limit with an empty database name concerns the whole server and gets only the reason
    // label; the others name their database first.
    for (const ReadingLimit& l : readingLimits(r)) {
        b.add("firebird_exporter_limited", Type::Gauge,
              "1 for what the login cannot read, being no administrator: server_databases (the service manager "
              "lists no attached databases and counts no attachments; only the databases named are read), "
              "other_attachments (the database's monitoring tables show the login's own attachments only).",
              l.database.empty() ? Labels{{"reason", l.reason}}
                                 : Labels{{"database", l.database}, {"reason", l.reason}},
              1);
    }
    return b.take();
}

} // namespace metrics
