#pragma once

#include "analysis/Analysis.h"
#include "analysis/Comparison.h"

#include <string>
#include <vector>

namespace analysis {

// The analysis as text for people, as vigilo-cli analyze prints it: the summary, each
// finding with its figure, threshold, advice and statement, the notes on the report, and
// what changed since the earlier analysis when one is given.
std::string analysisText(const Analysis& analysis, const Comparison* comparison = nullptr);

// What changed, as text (part of analysisText).
std::string comparisonText(const Comparison& comparison);

// The analysis as a self-contained HTML page: summary, findings, what changed (when given),
// the chart of the largest tables as an SVG picture, the table of tables and the table of indexes.
std::string analysisHtml(const Analysis& analysis, const Comparison* comparison = nullptr);

// The chart of the largest tables as an SVG picture: a horizontal bar for each table, its
// length the data pages, split into records and back versions.
std::string chartSvg(const Analysis& analysis);

} // namespace analysis
