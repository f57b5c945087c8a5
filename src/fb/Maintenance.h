#pragma once

#include "fb/ShutdownMode.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fb {

class Service;

// The maintenance services of the server: backup and restore (the server's gbak), validation
// and the database properties (the server's gfix). Each start*() starts one service on an
// attached service manager; what it reports comes from reading its output to the end
// (Service::readOutput), where a failure is thrown as fb::Error. Paths are paths on the
// server (or aliases it knows).

// Backup (isc_action_svc_backup) to a file on the server, always with the verbose lines.
// An existing file of that name is overwritten by the server.
struct BackupOptions {
    bool noGarbageCollection = false;   // leave outdated record versions where they are
    bool ignoreChecksums = false;
    bool metadataOnly = false;
    bool nonTransportable = false;      // the data in this machine's format, not XDR
    // The server's backup attaches without running the database's triggers
    // (isc_spb_bkp_no_triggers); the server refuses it for a login that may not ask for that
    // (see fb::Attachment).
    bool noDatabaseTriggers = false;
};
void startBackup(Service& service, const std::string& database, const std::string& file, const BackupOptions& options);

// Restore (isc_action_svc_restore) from a backup file on the server, always with the
// verbose lines. Create refuses an existing database; Replace overwrites it, and drops it
// before the backup file has been read through: see maintenance::runRestore.
struct RestoreOptions {
    int pageSize = 0;           // 0: the backup's page size; else 4096, 8192 or 16384
    int pageBuffers = 0;        // 0: the backup's value; else at least MinPageBuffers
    bool deactivateIndexes = false;
    bool noValidityChecks = false;
    bool oneAtATime = false;    // commit after each table
    bool useAllSpace = false;   // fill data pages completely
};
enum class RestoreMode { Create, Replace };
void startRestore(Service& service, const std::string& file, const std::string& database,
                  const RestoreOptions& options, RestoreMode mode);

// The page sizes a restore takes (besides 0).
bool isRestorePageSize(int64_t pageSize);
// The fewest page buffers the server takes for a database (0 means the server's default).
inline constexpr int64_t MinPageBuffers = 50;
inline constexpr int64_t MaxPageBuffers = 2147483646;

// Validation (isc_action_svc_repair with the validation options). It needs the database to
// itself: the server refuses it while other attachments are there. Firebird 3 answers the
// start only when the validation has ended; the verdict comes as the start's failure (the
// summary, ValidationSummaryCode) or as its success. The mend and kill-shadows options,
// which throw data away, are not offered.
struct ValidationOptions {
    bool full = false;              // records and their fragments too
    bool readOnly = false;          // report only: release nothing
    bool ignoreChecksums = false;
};
void startValidation(Service& service, const std::string& database, const ValidationOptions& options);
// The error code of the validation's summary ("Summary of validation errors" and a line
// "Number of ... errors : N" for each kind found).
inline constexpr long ValidationSummaryCode = 335740952L;
// The server's refusal of a validation while other attachments are there.
inline constexpr long ValidationNeedsDatabaseCode = 335544325L;   // isc_bad_dpb_content

// Online validation (isc_action_svc_validate): tables and indexes checked while the
// database is in use, a report line by line ("Relation 131 (EMPLOYEE) : 1 ERRORS found").
void startOnlineValidation(Service& service, const std::string& database);

// One count of the validation's summary: "data page errors", 1.
struct ValidationCount {
    std::string what;
    int64_t count = 0;
    bool operator==(const ValidationCount&) const = default;
};
// The counts of a summary message; none when the text has no count lines.
std::vector<ValidationCount> parseValidationSummary(const std::string& message);

// Shutdown and online (isc_action_svc_properties). The modes from the least to the most
// restrictive: normal (online), multi (SYSDBA and the owner), single (one of them), full
// (nobody). A shutdown goes to a more restrictive mode, online to a less restrictive one.
// How the shutdown treats those attached: Force ends them after the time; DenyAttachments
// and DenyTransactions wait that long for them to leave (refusing new attachments, or new
// transactions) and fail when they have not.
enum class ShutdownWay { Force, DenyAttachments, DenyTransactions };
void startShutdown(Service& service, const std::string& database, ShutdownMode mode, ShutdownWay way,
                   uint32_t seconds);
void startOnline(Service& service, const std::string& database, ShutdownMode mode);

// The properties, one per request: the server refuses a request with two of them.
void startSetSweepInterval(Service& service, const std::string& database, uint32_t transactions);
void startSetPageBuffers(Service& service, const std::string& database, uint32_t pages);
void startSetForcedWrites(Service& service, const std::string& database, bool forced);
void startSetReadOnly(Service& service, const std::string& database, bool readOnly);
void startSetSqlDialect(Service& service, const std::string& database, int dialect);

// Reads a started service's output to its end; returns its lines. Failures leave as fb::Error.
std::vector<std::string> readToEnd(Service& service);

} // namespace fb
