#pragma once

#include "fb/Error.h"
#include "fb/Maintenance.h"
#include "maintenance/Server.h"

#include <cstdint>
#include <optional>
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

// The server refused a full validation because others were attached to the database. Every
// version says so in words of its own ("bad parameters on attach or create database /
// secondary server attachments cannot validate databases", Firebird 5 adding "Secondary
// attachment - config data from DPB ignored"); the message says it plainly: "The server
// refused the full validation of shop.fdb: 2 other attachments are there, and the full
// validation needs the database to itself". Whoever shows it offers the online validation.
class ValidationRefused : public fb::Error {
public:
    ValidationRefused(long code, const std::string& database, std::optional<int> others);
    // The other attachments, counted after the refusal (none when they could not be told).
    std::optional<int> others;
};

// The plain message of a refused full validation.
std::string validationRefusedText(const std::string& database, std::optional<int> others);

// Validates a database. The full validation (the repair service) needs the database to
// itself: the server refuses it while others are attached (ValidationRefused). The online validation checks tables and
// indexes while the database is in use and reports them line by line. The server answers
// a full validation only at its end and breaks off neither: a stop is not offered
// (observer.stoppable(false)). The server's log names each damaged page.
ValidationResult runValidation(const Server& server, const std::string& database,
                               const fb::ValidationOptions& options, bool online, Observer& observer);

// The counts of an online validation's report: "Relation 131 (EMPLOYEE) : 1 ERRORS found"
// gives {"EMPLOYEE", 1}; the report's "Error: ..." lines are collected in errorLines.
void readOnlineReport(const std::vector<std::string>& lines, ValidationResult& result);

} // namespace maintenance
