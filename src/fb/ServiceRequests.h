#pragma once

#include <cstdint>
#include <string>

namespace fb {

class Service;

// The options of the database statistics service (isc_spb_sts_*), combined as a bit set.
enum StatOption : uint32_t {
    DataPages = 0x01,
    DbLog = 0x02,            // Firebird 3 refuses it
    HeaderPages = 0x04,
    IndexPages = 0x08,
    SystemRelations = 0x10,
    RecordVersions = 0x20,   // record and version figures of each table
};
using StatOptions = uint32_t;

// Each starts one service on an attached service manager; its output is then read with
// Service::readOutput, its end seen with Service::isRunning.

// The server's log file (isc_action_svc_get_fb_log).
void startServerLog(Service& service);

// The statistics of a database (isc_action_svc_db_stats); with no options the server
// chooses what to report. A server that has no database log (Firebird 3 and later)
// refuses DbLog with the message DatabaseLogRefused.
extern const char* const DatabaseLogRefused;
void startDatabaseStatistics(Service& service, const std::string& databaseName, StatOptions options);

// A sweep of a database: the validation service with the sweep option only
// (isc_action_svc_repair, isc_spb_rpr_sweep_db).
void startSweep(Service& service, const std::string& databaseName);

} // namespace fb
