#pragma once

#include <QString>

namespace actions {

struct ActionContext;
class AnalysisWindow;

// "Statistics analysis…" of a database: runs the statistics the analysis needs, reads the
// stored index selectivities and measures the findings against the thresholds kept in the
// key store, all off the window's thread with a progress dialog (lines read, the table being
// read) that can cancel it; compares the analysis with the one before it in the history,
// keeps it there, and opens the analysis window (modeless, owned by the context's owner),
// which it returns. A cancel opens nothing and throws platform::Cancelled.
AnalysisWindow* ShowStatisticsAnalysis(const ActionContext& context, const QString& databasePath);

} // namespace actions
