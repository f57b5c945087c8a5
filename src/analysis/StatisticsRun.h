#pragma once

#include "analysis/Analysis.h"
#include "fb/Client.h"
#include "fb/Protocol.h"
#include "fb/ServiceRequests.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace fb {
class Attachment;
class Service;
}

namespace analysis {

// The statistics the analysis reads: data pages, index pages and the record and version
// figures; the header page comes with them.
inline constexpr fb::StatOptions AnalysisStatOptions = fb::DataPages | fb::IndexPages | fb::RecordVersions;

// How far a run has come: the report's lines read, the table being read.
struct Progress {
    int64_t lines = 0;
    std::string table;
};
// Called after every read of the service's output; returning false stops the run.
using ProgressCallback = std::function<bool(const Progress&)>;

// A run stopped because its progress callback asked for it.
struct Stopped : std::runtime_error {
    Stopped() : std::runtime_error("the statistics analysis was stopped") {}
};

// Starts the statistics on an attached service manager and parses the output as it comes.
// Throws fb::Error as the service does, Stopped when progress returned false.
Report readStatistics(fb::Service& service, const std::string& database, const ProgressCallback& progress = {});

// Reads the stored selectivity of every index (RDB$INDICES.RDB$STATISTICS) into the
// report's indexes, matched by name, in a read-only transaction of its own.
void readStoredSelectivity(fb::Attachment& attachment, Report& report);

// Where an analysis runs.
struct Target {
    fb::TProtocol protocol = fb::TProtocol::Local;
    std::string server;
    std::string database;   // path or alias on the server
    fb::Login login;
};

// The whole analysis: the statistics through the server's service manager, then the stored
// selectivities through an attachment to the database, and the findings. Throws fb::Error,
// Stopped.
Analysis runAnalysis(const Target& target, const Thresholds& thresholds, const ProgressCallback& progress = {});

} // namespace analysis
