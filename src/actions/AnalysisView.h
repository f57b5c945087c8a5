#pragma once

#include "analysis/Analysis.h"
#include "analysis/AnalysisTables.h"
#include "analysis/Comparison.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace analysis { class AnalysisHistory; }

// What the statistics analysis window shows, prepared without widgets and off the window's
// thread: the analysis, what changed since the analysis before it, and the grids, chart bars
// and summary the window puts on the screen.
namespace actions {

// A grid with what the window needs of it beyond the cells: each row's shown texts folded to
// lower case, for the filter, and each column's longest shown text, for its width. Made
// with the grid, off the window's thread; the window's models share it without a copy.
struct ShownGrid {
    analysis::Grid grid;
    std::vector<QString> rowTexts;
    std::vector<QString> longestTexts;
};
using SharedGrid = std::shared_ptr<const ShownGrid>;
SharedGrid shownGrid(analysis::Grid grid);

struct AnalysisView {
    analysis::Analysis analysis;
    // The analysis before it in the history, its findings measured against this one's
    // thresholds, and what changed since then; empty when no earlier analysis is kept.
    std::optional<analysis::Analysis> previous;
    std::optional<analysis::Comparison> comparison;
    QString savedAs;                                  // the history file; "" when it was not kept
    // Sentences for the user beside the figures: the report's notes, history files that could
    // not be read, thresholds that could not be read, a failed save.
    QStringList notes;

    SharedGrid tables, indexes, findings, changes, findingChanges;
    std::vector<analysis::ChartBar> bars;
    std::vector<std::pair<std::string, std::string>> summary;
};

// The view of an analysis, compared with the one before it when given: grids, bars and
// summary, and the notes on the report. The earlier analysis's findings are measured again
// against the thresholds of this one, so that what changed is the database's change, not
// the thresholds'.
AnalysisView makeView(analysis::Analysis analysis, std::optional<analysis::Analysis> previous = std::nullopt);

// The view of a new analysis, compared with the newest analysis of the same server and
// database kept in the history, and then kept there itself. Files of the history that cannot
// be read, and a save that fails, become notes: the analysis is shown all the same.
AnalysisView analyseAgainstHistory(analysis::Analysis analysis, const analysis::AnalysisHistory& history);

// The same view with the findings measured against other thresholds (the history keeps
// the analysis as it was taken).
AnalysisView remeasured(const AnalysisView& view, const analysis::Thresholds& thresholds);

// The one-line account of the comparison the summary shows: "Since the analysis of …: …",
// or that no earlier analysis is kept.
QString comparisonLine(const AnalysisView& view);

// A finding's whole texts as rich text: severity and object, the figure, the threshold, what
// to do and the statement to run.
QString findingDetailsHtml(const analysis::Finding& finding);

// Finds rows of a grid by what they show. Each word of the filter text must appear in the
// row's cells (in any column, letter case ignored); with onlyFindings, rows without a
// finding are left out.
class GridSearch {
public:
    explicit GridSearch(SharedGrid grid) : m_grid(std::move(grid)) {}
    void setText(const QString& text);
    void setOnlyFindings(bool only) { m_onlyFindings = only; }
    bool matches(size_t row) const;

private:
    SharedGrid m_grid;
    QStringList m_words;
    bool m_onlyFindings = false;
};

// A figure as the window shows it: whole numbers with the locale's thousands separator,
// fractions with two decimals, or with four significant digits below 1.
QString cellDisplayText(const analysis::Cell& cell);

// The background of a row by its most severe finding; invalid (the view's own) without one.
QColor severityBackground(std::optional<analysis::Severity> severity);

} // namespace actions
