#pragma once

#include "fb/ServerVersion.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fb {

class Attachment;

// The transaction counters of a database's header. The gaps between them tell how much
// garbage the oldest transactions keep: Next - OAT grows while a transaction stays open,
// and the automatic sweep starts once OST - OIT passes the sweep interval.
struct TransactionCounters {
    int64_t oldestInteresting = 0;   // OIT
    int64_t oldestActive = 0;        // OAT
    int64_t oldestSnapshot = 0;      // OST
    int64_t next = 0;                // the number the next transaction gets

    int64_t nextMinusOldestActive() const { return next - oldestActive; }
    int64_t oldestActiveMinusInteresting() const { return oldestActive - oldestInteresting; }
    int64_t oldestSnapshotMinusInteresting() const { return oldestSnapshot - oldestInteresting; }
};

// A database's part in replication (Firebird 4.0 and later): none, or a replica that takes
// the changes of its primary and is read-only or read-write to everybody else.
enum class ReplicaMode { None = 0, ReadOnly = 1, ReadWrite = 2 };

// "none", "read-only", "read-write".
const char* replicaModeName(ReplicaMode mode);

// Header data of a database, read with database information items.
struct DatabaseHeader {
    int odsMajor = 0;
    int odsMinor = 0;
    int64_t allocatedPages = 0;
    int64_t pageSize = 0;
    int64_t pageBuffers = 0;
    int sqlDialect = 1;          // 1 when the server does not answer the item
    int64_t sweepInterval = 0;
    bool forcedWrites = false;
    // Set when the server gave all four counters (it gives them from the header page,
    // without a transaction). The count of open transactions (isc_info_active_tran_count)
    // is not asked for: Firebird 3 starts a transaction of its own to answer it.
    std::optional<TransactionCounters> transactions;
    // Firebird 4.0 and later, asked for only of such a server: the database's GUID
    // ("{B6C30927-5455-4193-A84C-11B7856C2E22}") and its replica mode.
    std::optional<std::string> guid;
    std::optional<ReplicaMode> replicaMode;

    // Allocated pages times the page size, in whole kilobytes (64-bit arithmetic).
    int64_t sizeKB() const { return allocatedPages * pageSize / 1024; }
};

// Reads the header items of an attached database (one request). With the version of its
// server (as the service manager gave it), also what that version adds; without it, what
// every server has.
DatabaseHeader readDatabaseHeader(Attachment& att, const ServerVersion& server = {});

// Parses the answer to the header request; exposed so that damaged answers can be tested.
DatabaseHeader parseDatabaseHeader(const std::vector<unsigned char>& answer);

// The items readDatabaseHeader asks for, of every server and of one of this version.
const std::vector<unsigned char>& databaseHeaderItems();
std::vector<unsigned char> databaseHeaderItems(const ServerVersion& server);

// The engine's version string in the answer to isc_info_firebird_version: the first of the
// strings the item lists (the network layers on the way add their own after it, e.g.
// "LI-V3.0.11.33703 Firebird 3.0/tcp (host)/P15:C"); empty when the answer has none.
std::string parseEngineVersion(const std::vector<unsigned char>& answer);

// The user names of the attachments to the database, one entry per attachment,
// in the server's order (a user attached twice appears twice).
std::vector<std::string> readUserNames(Attachment& att);
std::vector<std::string> parseUserNames(const std::vector<unsigned char>& answer);

} // namespace fb
