#pragma once

#include "analysis/Analysis.h"

#include <string>

namespace analysis {

// The analysis of a report file as the server's gstat tool wrote it, without a server: the
// database as the report names it (else the file's path), the time the report was taken (its
// "Gstat execution time" read in this machine's time zone, else the file's modification
// time) and the findings. The stored selectivities are not known. Throws std::runtime_error
// when the file cannot be read or holds no statistics report (an empty file, any other text).
Analysis analyseReportFile(const std::string& path, const std::string& server, const Thresholds& thresholds);

// "Wed Dec 16 17:10:58 2026" as the report writes it, in this machine's time zone: seconds
// since 1970 UTC; 0 when the text is no such time.
int64_t reportTime(const std::string& executionTime);

} // namespace analysis
