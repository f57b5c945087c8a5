/*
 * Streams the server's statistics output into a parser, adds the selectivities stored in the
 * database, and computes findings on the combined report. runAnalysis fixes the order: the
 * service, then an attachment, then computeFindings, which thus sees both sources. An exception on
 * the way leaves before the Analysis is returned, so a caller never gets a half-filled one.
 */
#include "analysis/StatisticsRun.h"

#include "analysis/StatisticsParser.h"
#include "fb/Attachment.h"
#include "fb/Service.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <chrono>
#include <map>

namespace analysis {

Report readStatistics(fb::Service& service, const std::string& database, const ProgressCallback& progress)
{
    fb::startDatabaseStatistics(service, database, AnalysisStatOptions);
    StatisticsParser parser;
    for (;;) {
        const fb::Service::Output out = service.readOutput();
        for (const std::string& line : out.lines)
            parser.addLine(line);
        // Asked after the lines of a read are parsed but before the end test, so a false on the
        // last read still throws Stopped and drops the report.
        if (progress && !progress(Progress{parser.lines(), parser.currentTable()}))
            throw Stopped();
        if (out.endOfOutput)
            return parser.finish();
    }
}

void readStoredSelectivity(fb::Attachment& attachment, Report& report)
{
    std::map<std::string, double> stored;
    fb::Transaction tr(attachment, fb::Transaction::Mode::ReadOnly);
    fb::Statement q(tr, "select rdb$index_name, rdb$statistics from rdb$indices where rdb$statistics is not null");
    for (q.execute(); q.fetch();)
        stored[q.trimmed(0)] = q.number(1);
    q.closeCursor();
    tr.commit();
    // An index without a row here, or with null statistics, keeps an empty storedSelectivity
    // instead of a misleading 0.
    for (TableStats& t : report.tables)
        for (IndexStats& i : t.indexes)
            if (auto it = stored.find(i.name); it != stored.end())
                i.storedSelectivity = it->second;
}

Analysis runAnalysis(const Target& target, const Thresholds& thresholds, const ProgressCallback& progress)
{
    Analysis a;
    a.server = target.server;
    a.source = "service";
    a.thresholds = thresholds;
    a.takenAt = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    {
        fb::Service service = fb::Service::attach(target.protocol, target.server, target.login);
        a.report = readStatistics(service, target.database, progress);
        service.detach();
    }
    fb::Attachment attachment = fb::Attachment::open(
        fb::DatabaseConnectionString(target.protocol, target.server, target.database), target.login);
    readStoredSelectivity(attachment, a.report);
    attachment.close();
    a.storedSelectivityRead = true;
    // The target's path or alias stands in when the report carried no database name.
    a.database = a.report.header.database.empty() ? target.database : a.report.header.database;
    computeFindings(a);
    return a;
}

} // namespace analysis
