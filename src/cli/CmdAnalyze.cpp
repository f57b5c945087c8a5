// vigilo-cli analyze: the statistics of a database read into findings, compared with the
// analysis before and kept in the history.
#include "cli/Command.h"
#include "cli/JsonOutput.h"
#include "cli/ServiceOutput.h"

#include "analysis/AnalysisFile.h"
#include "analysis/AnalysisHistory.h"
#include "analysis/AnalysisJson.h"
#include "analysis/AnalysisText.h"
#include "analysis/StatisticsRun.h"
#include "fb/Error.h"
#include "platform/TerminationSignals.h"

#include <QDir>
#include <QJsonArray>

#include <iostream>
#include <optional>

namespace {

// Turns one command line into an analysis, taken from a live server or from a saved report file,
// then compares, saves, prints and rates it. The registration at the end hands runAnalyze to the
// command table, and runAnalyze reads the thresholds first, so a bad value ends the run before a
// password is asked for or a server is contacted. Both sources fill the same Analysis, and
// everything after that point works alike for them. The previous analysis is looked up before the
// new one is saved, so an analysis cannot be compared with its own fresh entry.
analysis::Thresholds thresholdsOf(const cli::Invocation& call)
{
    analysis::Thresholds thresholds;
    if (call.isSet("threshold")) {
        try {
            analysis::setThresholds(thresholds, call.value("threshold").toStdString());
        } catch (const std::invalid_argument& e) {
            throw cli::UsageError(std::string("--threshold: ") + e.what());
        }
    }
    return thresholds;
}

int runAnalyze(const cli::Invocation& call)
{
    const bool fromFile = call.isSet("from");
    // DATABASE may be left out because --from can take its place, so that exactly one of the two
    // is given is checked here.
    if (fromFile && !call.arguments().isEmpty())
        throw cli::UsageError("DATABASE and --from exclude each other");
    if (!fromFile && call.arguments().isEmpty())
        throw cli::UsageError("missing DATABASE (or --from FILE)");
    const analysis::Thresholds thresholds = thresholdsOf(call);

    analysis::Analysis a;
    if (fromFile) {
        a = analysis::analyseReportFile(call.value("from").toStdString(), call.value("server").toStdString(), thresholds);
    } else {
        const cli::Connection c = call.connection();
        // From here a signal is only noted: the progress callback returns false once there is one,
        // which asks the run to stop. The password question in call.connection() comes before this
        // and is not covered.
        platform::DeferredTermination deferred;
        try {
            a = analysis::runAnalysis({c.protocol, c.server, call.argument(0), c.login}, thresholds,
                                      [&](const analysis::Progress&) { return deferred.signal() == 0; });
        } catch (const analysis::Stopped&) {
            return cli::interrupted("analyze", deferred.signal());
        } catch (const fb::Error&) {
            // The client library closes every connection itself on Ctrl-C: that is no failure.
            if (const int signal = deferred.signal())
                return cli::interrupted("analyze", signal);
            // With no signal noted the error is a real failure and goes on to the caller
            // unchanged.
            throw;
        }
    }

    const analysis::AnalysisHistory history;
    // Filled only by the lookup for --compare; without that option it stays empty.
    std::vector<std::string> problems;
    std::optional<analysis::Comparison> comparison;
    // Tells "asked for, but nothing earlier found" from "not asked for". Only the text output
    // makes the difference; in JSON both give a null comparison.
    bool comparedWithNothing = false;
    if (call.isSet("compare")) {
        if (const std::optional<analysis::Analysis> previous = history.previous(a.server, a.database, a.takenAt, problems))
            comparison = analysis::compare(*previous, a);
        else
            comparedWithNothing = true;
    }
    // Goes to standard error, so the JSON on standard output stays parseable.
    for (const std::string& problem : problems)
        std::cerr << "vigilo-cli analyze: " << problem << "\n";
    QString savedAs;
    if (call.isSet("save"))
        savedAs = history.save(a);

    int written = 0;
    if (cli::wantsJson(call)) {
        QJsonObject document = analysis::toJson(a);
        // Null rather than a missing key, so a reader finds the same keys whichever options were
        // given.
        document.insert(QStringLiteral("comparison"), comparison ? QJsonValue(analysis::toJson(*comparison)) : QJsonValue());
        QJsonArray problemList;
        for (const std::string& problem : problems)
            problemList.append(QString::fromStdString(problem));
        document.insert(QStringLiteral("historyProblems"), problemList);
        document.insert(QStringLiteral("savedAs"), savedAs.isEmpty() ? QJsonValue() : QJsonValue(savedAs));
        written = cli::printJson(document);
    } else {
        std::cout << analysis::analysisText(a, comparison ? &*comparison : nullptr);
        if (comparedWithNothing)
            std::cout << "\nNo earlier analysis of this database is kept to compare with.\n";
        if (!savedAs.isEmpty())
            std::cout << "\nSaved as " << QDir::toNativeSeparators(savedAs).toStdString() << "\n";
        // Flushed before the stream is tested, because a write that fails, on a full disk for
        // instance, may show only when the buffer is emptied.
        std::cout.flush();
        written = std::cout ? 0 : 1;
    }
    // Failed output outranks the findings' exit codes. An analysis saved above stays in the
    // history all the same.
    if (written != 0)
        return written;
    const analysis::FindingCounts counts = analysis::countFindings(a.findings);
    // The worst finding decides: 1 critical and 5 warnings give 4, no critical and 5 warnings give
    // 3, neither gives 0.
    return counts.critical ? 4 : counts.warnings ? 3 : 0;
}

// Builds the help text from the threshold table and a default Thresholds object, so names and
// defaults follow the code. Each info.value is a pointer to member that picks its field out of the
// defaults. Every entry ends in a semicolon, and the last one is turned into the closing full
// stop.
std::string thresholdNotes()
{
    std::string text = "Thresholds (--threshold NAME=VALUE, several separated by commas):";
    const analysis::Thresholds defaults;
    for (const analysis::ThresholdInfo& info : analysis::thresholdInfos())
        text += " " + std::string(info.name) + ", " + std::string(info.description) + " (default "
            + analysis::formatNumber(defaults.*info.value) + ");";
    text.back() = '.';
    return text;
}

// Built during static initialisation, whichever subcommand is run, so thresholdInfos() and
// formatNumber() must be usable before main starts.
const cli::Registration registration({
    .name = "analyze",
    .summary = "Read the statistics of a database into findings",
    .arguments = {{"DATABASE", "The database's path or alias on the server", true}},
    .options = {cli::formatOption(),
                {.name = "from", .valueName = "FILE", .description = "Analyse a report file that gstat -a -r wrote, without a server"},
                {.name = "compare", .description = "Show what changed since the previous analysis of the database in the history"},
                {.name = "save", .description = "Keep this analysis in the history"},
                {.name = "threshold", .valueName = "NAME=VALUE", .description = "Change thresholds of the findings"}},
    .connects = true,
    .notes = "Runs the statistics (data pages, index pages, record versions) through the service manager, reads the "
             "stored index selectivities through an attachment, and prints each finding with its figure, its "
             "threshold and what to do; --format json prints the whole analysis. With --from, --server only names "
             "the server for the history.\n\n"
             + thresholdNotes()
             + "\n\nThe history is kept in $XDG_DATA_HOME/Ordwell/statistics/, a folder per server and database, a "
               "JSON file per analysis; a damaged file is reported and skipped, never overwritten.\n\n"
               "Exit codes: 0 no findings, 3 warnings, 4 a critical finding, 1 a failure (also a --from file that "
               "holds no statistics report), 2 wrong usage. Ctrl-C ends the run in order (exit code 130).",
    .run = &runAnalyze,
});

} // namespace
