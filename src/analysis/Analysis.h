#pragma once

#include "analysis/Findings.h"
#include "analysis/StatisticsReport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace analysis {

// One analysis of a database: its statistics report, the thresholds it was measured
// against and the findings. What the window shows, vigilo-cli analyze prints and the
// history keeps.
struct Analysis {
    std::string server;     // the server as the user named it; "" for the local one
    std::string database;   // the database as the report names it, else as it was asked for
    int64_t takenAt = 0;    // when the report was taken: seconds since 1970-01-01 UTC
    std::string source;     // "service", or the path of the report file it was read from
    bool storedSelectivityRead = false;   // the indexes carry their stored selectivity
    Thresholds thresholds;
    Report report;
    std::vector<Finding> findings;
};

// The findings of the analysis's report under its thresholds, into its findings.
inline void computeFindings(Analysis& a) { a.findings = findingsOf(a.report, a.thresholds); }

} // namespace analysis
