#pragma once

// The statistics report of a database (what the server's statistics service and its gstat
// tool print) as plain data. Figures the report did not carry are empty optionals: a report
// taken without the record-versions option has no record or version figures, one cut short
// lacks whatever came after the cut.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace analysis {

// Pages by fill: 0-19%, 20-39%, 40-59%, 60-79%, 80-99%.
using FillDistribution = std::array<int64_t, 5>;

struct IndexStats {
    std::string name;
    int64_t id = 0;   // the index's number within its table
    std::optional<int64_t> rootPage, depth, leafBuckets, nodes;
    std::optional<double> averageNodeLength;
    std::optional<int64_t> totalDuplicates, maxDuplicates;
    std::optional<double> averageKeyLength, keyCompressionRatio, averagePrefixLength, averageDataLength;
    std::optional<int64_t> clusteringFactor;
    std::optional<double> clusteringRatio;
    std::optional<FillDistribution> fill;
    // The selectivity the database keeps for the optimizer (RDB$INDICES.RDB$STATISTICS), when
    // it was read through an attachment; the report does not carry it.
    std::optional<double> storedSelectivity;

    // 1 / the number of distinct keys, as the server computes it for SET STATISTICS: from the
    // nodes and the duplicates. Empty for an index without nodes or without those figures.
    std::optional<double> selectivity() const;
};

struct TableStats {
    std::string name;
    int64_t id = 0;   // RDB$RELATION_ID
    std::optional<int64_t> primaryPointerPage, indexRootPage;
    std::optional<int64_t> totalFormats, usedFormats;
    // With the record-versions option:
    std::optional<double> averageRecordLength;
    std::optional<int64_t> records;
    std::optional<double> averageVersionLength;
    std::optional<int64_t> versions, maxVersions;
    std::optional<double> averageFragmentLength;
    std::optional<int64_t> fragments, maxFragments;
    std::optional<double> averageUnpackedLength, compressionRatio;
    // Data pages:
    std::optional<int64_t> pointerPages, dataPageSlots, dataPages;
    std::optional<double> averageFill;   // percent
    std::optional<int64_t> primaryPages, secondaryPages, sweptPages, emptyPages, fullPages;
    std::optional<int64_t> blobs, blobsLength, blobPages;
    std::optional<FillDistribution> fill;
    std::vector<IndexStats> indexes;
};

// The header page and the lines before it.
struct Header {
    std::string database;        // the file as the report names it
    std::string executionTime;   // "Gstat execution time", as written (the server's local time)
    std::optional<int64_t> pageSize;
    std::string odsVersion;
    std::optional<int64_t> oldestTransaction, oldestActive, oldestSnapshot, nextTransaction;
    std::optional<int64_t> nextAttachmentId, pageBuffers, dialect;
    // The sweep interval: empty when the header does not store one, which means the server's
    // default (DefaultSweepInterval).
    std::optional<int64_t> sweepInterval;
    std::string creationDate;
    std::string attributes;
    // Every "name value" line of the header, in the report's order, the ones above included.
    std::vector<std::pair<std::string, std::string>> fields;
};

// The sweep interval of a database whose header stores none.
inline constexpr int64_t DefaultSweepInterval = 20000;

struct Report {
    Header header;
    std::vector<TableStats> tables;
    int64_t lines = 0;            // lines read
    bool complete = false;        // the report's completion line was read
    // The text held a statistics report at all: a database line, a header page or a table with
    // its figures (also a table's section on its own). False for any other text (an empty
    // file, a log, random bytes): no tables then, and one note that says so.
    bool holdsReport = false;
    bool hasRecordVersions = false;   // the tables carry record and version figures
    // What could not be read, one sentence each: lines not understood, a report cut short.
    std::vector<std::string> notes;
    int64_t skippedLines = 0;     // lines not understood (the notes name the first of them)
};

} // namespace analysis
