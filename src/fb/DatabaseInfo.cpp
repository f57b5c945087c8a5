/*
 * Reads facts about a database through information requests, without SQL. Each reader sends a list
 * of item codes with Attachment::info and hands the raw answer to a parser that needs no
 * connection. The parsers walk the answer item by item, matching on tags rather than positions,
 * and stop at isc_info_end. What the server leaves out keeps its default or stays unset.
 */
#include "fb/DatabaseInfo.h"

#include "fb/Attachment.h"
#include "fb/InfoReader.h"

#include <firebird/Interface.h>

namespace fb {

namespace {

// Information items of Firebird 4's headers, which the 3.0 client library passes on as they are.
constexpr unsigned char InfoDbGuid = 144;        // fb_info_db_guid: the GUID as text
// These two are spelled out as numbers, and databaseHeaderItems adds them only for a server of
// version 4 or later.
constexpr unsigned char InfoReplicaMode = 146;   // fb_info_replica_mode: one byte

} // namespace

const char* replicaModeName(ReplicaMode mode)
{
    switch (mode) {
    case ReplicaMode::None: return "none";
    case ReplicaMode::ReadOnly: return "read-only";
    case ReplicaMode::ReadWrite: return "read-write";
    }
    // Reached only by a value outside the enumerators, which a cast could produce.
    return "none";
}

const std::vector<unsigned char>& databaseHeaderItems()
{
    // The list closes with isc_info_end, and the overload for a server version relies on that
    // being the last element.
    static const std::vector<unsigned char> items = {
        isc_info_ods_version, isc_info_ods_minor_version, isc_info_allocation, isc_info_page_size,
        isc_info_num_buffers, isc_info_db_sql_dialect, isc_info_sweep_interval, isc_info_forced_writes,
        isc_info_oldest_transaction, isc_info_oldest_active, isc_info_oldest_snapshot, isc_info_next_transaction,
        isc_info_end};
    return items;
}

std::vector<unsigned char> databaseHeaderItems(const ServerVersion& server)
{
    std::vector<unsigned char> items = databaseHeaderItems();
    if (server.atLeast(4))
        items.insert(items.end() - 1, {InfoDbGuid, InfoReplicaMode});
    return items;
}

DatabaseHeader parseDatabaseHeader(const std::vector<unsigned char>& answer)
{
    DatabaseHeader h;
    TransactionCounters t;
    // Bits rather than a tally, so a counter that came twice cannot stand in for one that is
    // missing.
    unsigned counters = 0;   // one bit for each of the four counters the answer had
    InfoReader r(answer);
    while (!r.atEnd()) {
        InfoReader::Item it = r.item();
        // Whatever follows the end mark in the buffer is not part of the answer.
        if (it.tag == isc_info_end)
            break;
        switch (it.tag) {
        case isc_info_ods_version: h.odsMajor = static_cast<int>(it.number()); break;
        case isc_info_ods_minor_version: h.odsMinor = static_cast<int>(it.number()); break;
        case isc_info_allocation: h.allocatedPages = it.number(); break;
        case isc_info_page_size: h.pageSize = it.number(); break;
        case isc_info_num_buffers: h.pageBuffers = it.number(); break;
        case isc_info_db_sql_dialect: h.sqlDialect = static_cast<int>(it.number()); break;
        case isc_info_sweep_interval: h.sweepInterval = it.number(); break;
        case isc_info_forced_writes: h.forcedWrites = it.number() != 0; break;
        case isc_info_oldest_transaction: t.oldestInteresting = it.number(); counters |= 1; break;
        case isc_info_oldest_active: t.oldestActive = it.number(); counters |= 2; break;
        case isc_info_oldest_snapshot: t.oldestSnapshot = it.number(); counters |= 4; break;
        case isc_info_next_transaction: t.next = it.number(); counters |= 8; break;
        // The value is a length and bytes without a terminating zero, hence the explicit length.
        case InfoDbGuid: h.guid = std::string(reinterpret_cast<const char*>(it.value), it.length); break;
        case InfoReplicaMode:
            // Checked before the cast, so a mode this code has no name for leaves replicaMode
            // unset instead of holding an invalid enumerator.
            if (const int64_t mode = it.number(); mode >= 0 && mode <= 2)
                h.replicaMode = static_cast<ReplicaMode>(mode);
            break;
        default: break; // isc_info_error for an item the server does not know: keep the default
        }
    }
    // 1 + 2 + 4 + 8 = 15 means all four arrived. With one missing, say 11 without the oldest
    // snapshot, the whole set is dropped, because the gaps computed from a zero would mislead.
    if (counters == 15)
        h.transactions = t;
    return h;
}

DatabaseHeader readDatabaseHeader(Attachment& att, const ServerVersion& server)
{
    // 256 is only the first buffer size; info enlarges it when the answer does not fit.
    return parseDatabaseHeader(att.info(databaseHeaderItems(server), 256));
}

std::string parseEngineVersion(const std::vector<unsigned char>& answer)
{
    InfoReader r(answer);
    while (!r.atEnd()) {
        InfoReader::Item it = r.item();
        if (it.tag == isc_info_end)
            break;
        if (it.tag != isc_info_firebird_version)
            continue;
        // A count, then each string with a length byte before it.
        InfoReader v(it.value, it.length);
        // A count of zero means no strings follow, so there is no length byte to read. Otherwise a
        // value of 2, 5, five characters and a second string yields just those five characters.
        if (v.byte() == 0)
            return {};
        const size_t n = v.byte();
        return v.string(n);
    }
    return {};
}

// Collects names from repeated items, one for each attachment, and keeps duplicates and order.
// Other tags are passed over, and an answer without names gives an empty list.
std::vector<std::string> parseUserNames(const std::vector<unsigned char>& answer)
{
    std::vector<std::string> names;
    InfoReader r(answer);
    while (!r.atEnd()) {
        InfoReader::Item it = r.item();
        if (it.tag == isc_info_end)
            break;
        if (it.tag != isc_info_user_names)
            continue;
        // Each item holds one name: a length byte followed by the name.
        InfoReader v(it.value, it.length);
        // The length byte has to be taken first, as it moves the reader on to the name itself.
        size_t n = v.byte();
        names.push_back(v.string(n));
    }
    return names;
}

std::vector<std::string> readUserNames(Attachment& att)
{
    return parseUserNames(att.info({isc_info_user_names, isc_info_end}, 1024));
}

} // namespace fb
