#pragma once

#include "fb/Maintenance.h"
#include "maintenance/Server.h"

#include <cstdint>
#include <string>
#include <vector>

namespace maintenance {

struct ValidationResult {
    bool online = false;                       // an online validation
    std::vector<fb::ValidationCount> counts;   // the summary's counts (full validation), or per table (online)
    std::vector<std::string> errorLines;       // the report's error lines (online validation)
    int64_t errors = 0;
    double seconds = 0;
    // "no errors found", or "1 error found: data page errors 1".
    std::string verdict() const;
    // "Validation of employee.fdb: no errors found (0.3 s)".
    std::string summary;
};

// Validates a database. The full validation (the repair service) needs the database to
// itself: the server refuses it while others are attached, and the error then says to use
// the online validation or a single shutdown. The online validation checks tables and
// indexes while the database is in use and reports them line by line. The server answers
// a full validation only at its end and breaks off neither: a stop is not offered
// (observer.stoppable(false)). The server's log names each damaged page.
ValidationResult runValidation(const Server& server, const std::string& database,
                               const fb::ValidationOptions& options, bool online, Observer& observer);

// The counts of an online validation's report: "Relation 131 (EMPLOYEE) : 1 ERRORS found"
// gives {"EMPLOYEE", 1}; the report's "Error: ..." lines are collected in errorLines.
void readOnlineReport(const std::vector<std::string>& lines, ValidationResult& result);

} // namespace maintenance
