/*
 * Runs a statistics analysis of one database and opens its result in a window. The thresholds are
 * loaded first, then the work given to waitForServer runs the analysis and compares it with the
 * history, and the finished view moves into the window.
 */
#include "actions/StatisticsAnalysis.h"

#include "actions/ActionContext.h"
#include "actions/AnalysisView.h"
#include "actions/AnalysisWindow.h"
#include "actions/DatabaseWork.h"
#include "analysis/AnalysisHistory.h"
#include "analysis/AnalysisSettings.h"
#include "analysis/StatisticsRun.h"
#include "platform/KeyStore.h"

#include <QLocale>

namespace actions {

AnalysisWindow* ShowStatisticsAnalysis(const ActionContext& context, const QString& databasePath)
{
    std::vector<std::string> problems;
    analysis::Thresholds thresholds;
    {
        // The block closes the key store before the long run starts.
        platform::KeyStore store;
        thresholds = analysis::loadThresholds(store, problems);
    }
    const analysis::Target target{context.protocol, context.serverName, databasePath.toStdString(), context.login};
    AnalysisView view = waitForServer(
        context, QStringLiteral("Statistics analysis of %1\u2026").arg(databaseDisplayName(databasePath)),
        [target, thresholds, root = analysis::AnalysisHistory::defaultRoot()](platform::WorkControl& control) {
            // The callback reports the progress and also carries the cancel: returning false asks
            // the run to stop.
            analysis::Analysis a = analysis::runAnalysis(target, thresholds, [&control](const analysis::Progress& p) {
                const QString lines = QLocale().toString(qlonglong(p.lines));
                control.setProgress(p.table.empty() ? QStringLiteral("%1 lines").arg(lines)
                                                    : QStringLiteral("%1 lines, table %2").arg(lines, QString::fromStdString(p.table)));
                return !control.cancelRequested();
            });
            // Has to come before the history step, so that a cancelled analysis is neither
            // compared nor kept.
            control.throwIfCancelled();
            control.setProgress(QStringLiteral("Comparing with the history"));
            return analyseAgainstHistory(std::move(a), analysis::AnalysisHistory(root));
        });
    // Problems met while loading the thresholds do not stop the analysis; they appear as notes in
    // its window.
    for (const std::string& problem : problems)
        view.notes << QString::fromStdString(problem);
    auto* window = new AnalysisWindow(std::move(view), context.owner);
    window->show();
    return window;
}

} // namespace actions
