#pragma once

#include "analysis/Analysis.h"
#include "analysis/Comparison.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// The analysis arranged for showing: the summary, the table of tables and the table of
// indexes (which the window sorts and filters, and CSV exports), and the bars of the chart.
namespace analysis {

// A short name of a kind of finding for a table cell: "back versions", "low fill", ...
std::string findingKindTitle(FindingKind kind);

struct Cell {
    std::variant<std::monostate, int64_t, double, std::string> value;
    std::string text() const;   // as shown and exported; "" for a figure the report lacked
};
// Numbers by value, texts by their bytes, empty cells first.
bool lessThan(const Cell& a, const Cell& b);

struct Column {
    std::string title;
    bool numeric = false;
};

struct Grid {
    std::vector<Column> columns;
    std::vector<std::vector<Cell>> rows;
    // For each row, the most severe finding of its table or index, if any.
    std::vector<std::optional<Severity>> severities;
};

// One row per table: data pages, the table's size (when the report gives it: Firebird 5), fill,
// records, back versions, longest chain, fragments, and the findings of the table.
Grid tablesGrid(const Analysis& analysis);
// One row per index: its table, depth, nodes, duplicates, selectivity stored and actual,
// and the findings of the index.
Grid indexesGrid(const Analysis& analysis);

// One row per finding: severity, object, figure, threshold, what to do and the statement;
// each row's severity its own.
Grid findingsGrid(const std::vector<Finding>& findings);
// One row per table that changed since the earlier analysis: data pages and back versions
// before and after, and their growth (a figure a table lacked on one side is empty).
Grid changesGrid(const Comparison& comparison);
// One row per finding that is new since the earlier analysis ("new") or that it had and
// this one has not ("resolved"); a row's severity that of a new finding.
Grid findingChangesGrid(const Comparison& comparison);

// The grid as CSV (RFC 4180: a header line, fields quoted where needed, lines ended by CRLF).
std::string toCsv(const Grid& grid);

// The totals over the database.
struct Summary {
    int64_t tables = 0, indexes = 0, dataPages = 0, indexLeafPages = 0;
    std::optional<int64_t> records, versions;   // when the report has the record figures
    std::optional<int64_t> pageSize, bytes;     // bytes of the data and index leaf pages
    TransactionGaps gaps;
    FindingCounts counts;
};
Summary summaryOf(const Analysis& analysis);
// The summary as labelled lines for people, in the order they are shown.
std::vector<std::pair<std::string, std::string>> summaryLines(const Analysis& analysis);

// A bar of the chart: a table's data pages, split by its records and back versions.
struct ChartBar {
    std::string table;
    int64_t dataPages = 0;
    int64_t records = 0;
    int64_t versions = 0;
    // The part of the data pages that the back versions take, by their share of the entries.
    double versionPages() const;
};
// The `count` largest tables by data pages, largest first.
std::vector<ChartBar> largestTables(const Analysis& analysis, size_t count = 20);

} // namespace analysis
