#pragma once

#include "analysis/Analysis.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace analysis {

// How one table changed between two analyses. A table only in the newer one has no figures
// before; one only in the older one none after.
struct TableChange {
    std::string table;
    std::optional<int64_t> dataPagesBefore, dataPagesAfter;
    std::optional<int64_t> versionsBefore, versionsAfter;

    int64_t dataPagesGrowth() const { return dataPagesAfter.value_or(0) - dataPagesBefore.value_or(0); }
    int64_t versionsGrowth() const { return versionsAfter.value_or(0) - versionsBefore.value_or(0); }
};

// What changed since an earlier analysis of the same database.
struct Comparison {
    int64_t previousTakenAt = 0;
    // The tables whose data pages or back versions changed, new and dropped tables included,
    // the largest growth of data pages first.
    std::vector<TableChange> tables;
    std::vector<Finding> newFindings;        // in the newer analysis only
    std::vector<Finding> resolvedFindings;   // in the earlier analysis only
};

Comparison compare(const Analysis& previous, const Analysis& current);

} // namespace analysis
