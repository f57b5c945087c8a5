/*
 * Turns a gstat report file into an Analysis: it parses the text, refuses one without a report,
 * fills in origin and time, and computes the findings last, since they need the report and the
 * thresholds.
 */
#include "analysis/AnalysisFile.h"

#include "analysis/StatisticsParser.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

#include <stdexcept>

namespace analysis {

int64_t reportTime(const std::string& executionTime)
{
    // Collapses the padding of one-digit days, so "Dec  6" fits the single-space format; the C
    // locale reads English names on any machine.
    const QString text = QString::fromStdString(executionTime).simplified();
    const QDateTime time = QLocale::c().toDateTime(text, QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
    return time.isValid() ? time.toSecsSinceEpoch() : 0;
}

Analysis analyseReportFile(const std::string& path, const std::string& server, const Thresholds& thresholds)
{
    Analysis a;
    a.report = readReportFile(path);
    if (!a.report.holdsReport)
        throw std::runtime_error(path + " holds no statistics report: give a file that gstat -a -r wrote");
    a.server = server;
    a.source = path;
    a.database = a.report.header.database.empty() ? path : a.report.header.database;
    a.takenAt = reportTime(a.report.header.executionTime);
    if (a.takenAt == 0)
        a.takenAt = QFileInfo(QString::fromStdString(path)).lastModified().toSecsSinceEpoch();
    a.thresholds = thresholds;
    computeFindings(a);
    return a;
}

} // namespace analysis
