#pragma once

#include "analysis/StatisticsReport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace analysis {

// The limits the findings are measured against; each can be changed (vigilo-cli analyze
// --threshold, the key store for the window). ThresholdInfos() names and explains them.
struct Thresholds {
    double versionsPercent = 10;          // back versions above this share of a table's records ...
    double versionsMinRecords = 1000;     // ... of a table with more records than this
    double versionChain = 20;             // a record's version chain longer than this
    double fillPercent = 45;              // average data-page fill under this ...
    double fillMinPages = 100;            // ... of a table with more data pages than this
    double indexDepth = 3;                // an index deeper than this
    double duplicatesPercent = 50;        // an index's max duplicates above this share of its nodes ...
    double duplicatesMinRecords = 10000;  // ... on a table with more records than this
    double selectivityFactor = 10;        // stored and actual selectivity apart by more than this factor ...
    double selectivityMinRecords = 1000;  // ... on a table with at least this many records
    double transactionGap = 20000;        // next - oldest active above this: warning
    double transactionGapCritical = 200000;   // ... above this: critical
};

// One threshold as vigilo-cli, the key store and the README name and explain it.
struct ThresholdInfo {
    std::string_view name;          // "versions-percent"
    double Thresholds::*value;
    std::string_view description;   // what it limits, one line
    std::string_view why;           // why the default, one or two sentences
    double minimum = 0;
    double maximum = 1e15;
};
const std::vector<ThresholdInfo>& thresholdInfos();

// Sets the threshold named name from its text. Throws std::invalid_argument with a message
// for people when the name is unknown or the value no number in the threshold's range.
void setThreshold(Thresholds& thresholds, std::string_view name, std::string_view value);
// "name=value,name=value": each set as setThreshold does.
void setThresholds(Thresholds& thresholds, std::string_view assignments);

enum class Severity { Warning, Critical };
std::string_view severityName(Severity severity);   // "warning", "critical"

enum class FindingKind {
    BackVersions,       // many back versions or a long version chain in a table
    LowFill,            // data pages little filled
    IndexDepth,         // a deep index
    Duplicates,         // an index of many duplicates
    StaleSelectivity,   // the optimizer's selectivity of an index is out of date
    OldestActiveGap,    // next - oldest active: a transaction that stays open
    SweepGap,           // oldest snapshot - oldest transaction above the sweep interval
};
// Stable names for JSON and the history: "backVersions", "lowFill", ...
std::string_view findingKindName(FindingKind kind);
std::optional<FindingKind> findingKindNamed(std::string_view name);

struct Finding {
    Severity severity = Severity::Warning;
    FindingKind kind = FindingKind::BackVersions;
    std::string table;        // the table concerned; "" for the whole database
    std::string index;        // the index concerned; "" for a table or the database
    double figure = 0;        // the value measured against the threshold
    double threshold = 0;     // the threshold it passed
    std::string figureText;   // the figure for people: "6000 back versions for 2000 records (300%)"
    std::string thresholdText;   // "more than 10% of the records on a table of more than 1000 records"
    std::string advice;       // one sentence on what to do
    std::string statement;    // SQL that deals with it, when there is such ("SET STATISTICS INDEX X;")

    // How the texts name the object: "table VERS", "index STALE_CODE of table STALE", "database".
    std::string object() const;
    // The same finding in another analysis has the same key.
    std::string key() const;
};

// The number of findings of each severity.
struct FindingCounts {
    int warnings = 0;
    int critical = 0;
};
FindingCounts countFindings(const std::vector<Finding>& findings);

// The transaction counters' distances, from the header page. Empty where a counter is missing.
struct TransactionGaps {
    std::optional<int64_t> nextMinusOldestActive;       // how far the oldest active transaction lags
    std::optional<int64_t> oldestActiveMinusOldest;
    std::optional<int64_t> oldestSnapshotMinusOldest;   // the automatic sweep starts above the interval
    int64_t sweepInterval = DefaultSweepInterval;       // the header's, or the default when it stores none
};
TransactionGaps transactionGaps(const Header& header);

// The findings of a report, the most severe first, then by kind and object. The stale
// selectivity finding needs the stored selectivities (IndexStats::storedSelectivity).
std::vector<Finding> findingsOf(const Report& report, const Thresholds& thresholds);

// The statement that recomputes an index's selectivity, the name quoted as the server
// needs it. Always quoted as in dialect 3: a name from a report file must never be able to
// change the statement, and in a dialect 1 database a quoted name fails instead.
std::string setStatisticsStatement(std::string_view indexName);

// A number as the texts write it: whole numbers without decimals, others with up to
// `decimals` (trailing zeros dropped).
std::string formatNumber(double value, int decimals = 2);

} // namespace analysis
