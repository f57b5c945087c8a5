#pragma once

#include "fb/HeaderPage.h"
#include "fb/Maintenance.h"
#include "maintenance/Server.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace maintenance {

// The header page of a database, read by the statistics service (works in every shutdown
// mode). A database that is not there fails with the server's words.
fb::HeaderPage readHeader(const Server& server, const std::string& database);

// The attachments of a database other than this program's own and the server's, or none
// when the database is in full shutdown (nobody can be attached then).
std::optional<int> attachmentsNow(const Server& server, const std::string& database, const fb::HeaderPage& header);
// The same attachments themselves (user, process, address), or none in full shutdown.
std::optional<std::vector<fb::MonAttachment>> attachmentListNow(const Server& server, const std::string& database,
                                                                const fb::HeaderPage& header);

// What a shutdown or online request did: the header afterwards; alreadyThere when the
// database was in the mode asked for, so that nothing was sent (the header is the one read
// before).
struct ModeChange {
    fb::HeaderPage header;
    bool alreadyThere = false;
};

// Takes a database to a shutdown mode (multi, single or full) that is stricter than the one
// it is in. Force ends the attachments after the seconds; DenyAttachments and DenyTransactions
// wait that long and fail when some are still there. A database in that mode already is left
// as it is; one in a stricter mode is refused (online goes there).
ModeChange shutDown(const Server& server, const std::string& database, fb::ShutdownMode mode, fb::ShutdownWay way,
                    int64_t seconds);
// Brings a database back: fully online (Normal), or to a milder shutdown mode than it is in.
// A database in that mode already is left as it is; one in a milder mode is refused.
ModeChange bringOnline(const Server& server, const std::string& database, fb::ShutdownMode mode);

// The most seconds a shutdown waits.
inline constexpr int64_t MaxShutdownSeconds = 32767;

// Changes of a database's properties; what is empty stays as it is.
struct PropertyChanges {
    std::optional<int64_t> sweepInterval = {};   // 0 switches the automatic sweep off
    std::optional<bool> forcedWrites = {};
    std::optional<int64_t> pageBuffers = {};     // 0: the server's default
    std::optional<bool> readOnly = {};
    std::optional<int> dialect = {};             // 1 or 3, never lower than now
    bool empty() const { return !sweepInterval && !forcedWrites && !pageBuffers && !readOnly && !dialect; }
};

// The largest sweep interval the server takes.
inline constexpr int64_t MaxSweepInterval = 2147483647;
// The sweep interval the server uses for a database whose header stores none (a database
// created by Firebird 3 or later keeps none until one is set).
inline constexpr int64_t DefaultSweepInterval = 20000;

// A database's properties as the properties dialog and vigilo-cli set show them: the header
// page, and what the server uses where the header leaves the choice to it.
struct DatabaseProperties {
    fb::HeaderPage header;
    // The page buffers the server gives the database now (what the tree shows) when the
    // header asks for the server's default; none when the database could not be attached
    // (a full shutdown, say) or the header names its own.
    std::optional<int64_t> buffersInUse;

    // The sweep interval in effect: the stored one, or the server's default.
    int64_t sweepInterval() const { return header.sweepInterval.value_or(DefaultSweepInterval); }
};

// The header page (readHeader), and when it stores page buffers 0 the buffers in use, from
// one information request on an attachment of its own; a database that cannot be attached
// now (shut down) goes without them.
DatabaseProperties readProperties(const Server& server, const std::string& database);

// Checks changes against the database as it is; throws fb::Error saying what is wrong
// before anything goes to the server.
void checkPropertyChanges(const PropertyChanges& changes, const fb::HeaderPage& current);

// What one change did.
struct PropertyResult {
    std::string property;   // "Sweep interval"
    std::string from, to;   // "20000", "5000"
    bool done = false;
    std::string message = {};   // the server's words when it refused
};

// Applies the changes that differ from the database as it is, one request each (the server
// takes one property a request): read-write first, read-only last, so that a read-only
// database takes the others. Stops at the first refusal; the results say what was done.
std::vector<PropertyResult> applyProperties(const Server& server, const std::string& database,
                                            const PropertyChanges& changes, const fb::HeaderPage& current);

// The values as the properties dialog and vigilo-cli set show them: the value in effect,
// and what it means when the header leaves it to the server or 0 switches something off.
// "20000 (the server's default: the header stores none)", "0 (no automatic sweep)", "5000".
std::string sweepIntervalText(const fb::HeaderPage& header);
std::string sweepIntervalNote(const fb::HeaderPage& header);   // the words in brackets, or ""
// "0 (the server's default, DefaultDbCachePages in its configuration: 2048 in use)", "4096".
std::string pageBuffersText(int64_t pages, std::optional<int64_t> inUse = std::nullopt);
std::string pageBuffersNote(int64_t pages, std::optional<int64_t> inUse = std::nullopt);
const char* onOff(bool value);

} // namespace maintenance
