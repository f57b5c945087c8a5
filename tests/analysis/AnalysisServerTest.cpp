// The analysis of reports the real server makes: back versions under an open snapshot
// transaction, low fill after deleting half of long rows, an index over a single value and
// stale stored selectivities; the statement a finding gives makes that finding go away, and
// a sweep after the snapshot ends the back versions. The server's own gstat, reading the file,
// gives the same figures as the service.
#include "analysis/StatisticsParser.h"
#include "analysis/StatisticsRun.h"
#include "fb/Service.h"
#include "fb/ServiceRequests.h"
#include "fb/Statement.h"
#include "support/StatsDatabase.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

using namespace analysis;
using testsupport::TestServer;

namespace {

using Seen = std::set<std::tuple<FindingKind, std::string, std::string>>;

// Reduces the findings to kind, table and index, so that runs compare without regard to order or
// figures. Findings alike in all three become one.
Seen seen(const Analysis& a)
{
    Seen s;
    for (const Finding& f : a.findings)
        s.emplace(f.kind, f.table, f.index);
    return s;
}

// Looks for the kind and the index only, not the table. The reference points into the analysis,
// which has to outlive it.
const Finding& finding(const Analysis& a, FindingKind kind, const std::string& index)
{
    for (const Finding& f : a.findings)
        if (f.kind == kind && f.index == index)
            return f;
    throw std::runtime_error("no such finding");
}

// The reference points into the report, so the report must stay alive while it is used.
const TableStats& table(const Report& r, const std::string& name)
{
    for (const TableStats& t : r.tables)
        if (t.name == name)
            return t;
    throw std::runtime_error("no table " + name);
}

// Runs the analysis through the service on the scenario's database, and gathers the progress
// reports if the caller wants them. The callback returns true to let the run go on; false would
// stop it, as the last test does.
Analysis analyse(const testsupport::AnalysisScenario& scenario, std::vector<Progress>* progress = nullptr)
{
    const TestServer& s = TestServer::get();
    return runAnalysis({fb::TProtocol::TCP, s.host, scenario.database().path(), s.login}, {}, [&](const Progress& p) {
        if (progress)
            progress->push_back(p);
        return true;
    });
}

} // namespace

TEST(AnalysisServer, FindingsOfTheServersReportAndTheStatementThatResolvesOne)
{
    // The scenario keeps its snapshot open until endSnapshot is called, and the back versions
    // checked below depend on that.
    testsupport::AnalysisScenario scenario("analysis_scenario.fdb");
    std::vector<Progress> progress;
    const Analysis first = analyse(scenario, &progress);
    const Report& r = first.report;
    EXPECT_TRUE(r.complete);
    EXPECT_TRUE(r.hasRecordVersions);
    EXPECT_TRUE(r.notes.empty()) << r.notes.front();
    EXPECT_TRUE(first.storedSelectivityRead);
    EXPECT_EQ(first.database, scenario.database().path());
    EXPECT_EQ(r.tables.size(), 4u);
    ASSERT_FALSE(progress.empty());
    // The last progress report has to carry the final line count, so a caller showing progress
    // ends on the full figure.
    EXPECT_EQ(progress.back().lines, r.lines);
    EXPECT_EQ(progress.back().table, "VERS");

    EXPECT_EQ(table(r, "VERS").records, 2000);
    // Three back versions for each of the 2000 records.
    EXPECT_EQ(table(r, "VERS").versions, 6000);
    EXPECT_EQ(table(r, "LONGROWS").records, 1000);
    EXPECT_LT(*table(r, "LONGROWS").averageFill, 45);
    EXPECT_GT(*table(r, "LONGROWS").dataPages, 100);
    // The whole set is compared, so an unexpected finding fails the test just as a missing one
    // does. ONEVALUE_FLAG appears twice, once for its duplicates and once for its stale
    // selectivity.
    EXPECT_EQ(seen(first), (Seen{
                               {FindingKind::BackVersions, "VERS", ""},
                               {FindingKind::LowFill, "LONGROWS", ""},
                               {FindingKind::Duplicates, "ONEVALUE", "ONEVALUE_FLAG"},
                               {FindingKind::StaleSelectivity, "LONGROWS", "PK_LONGROWS"},
                               {FindingKind::StaleSelectivity, "ONEVALUE", "ONEVALUE_FLAG"},
                               {FindingKind::StaleSelectivity, "STALE", "STALE_CODE"},
                               {FindingKind::StaleSelectivity, "VERS", "PK_VERS"},
                           }));
    const Finding& stale = finding(first, FindingKind::StaleSelectivity, "STALE_CODE");
    EXPECT_EQ(stale.statement, "SET STATISTICS INDEX STALE_CODE;");
    // The actual selectivity is one divided by the distinct keys: 1 / 12000 = 0.00008333.
    EXPECT_EQ(stale.figureText, "stored selectivity 0, actual 0.00008333 (12000 distinct keys) on a table of 12000 records");

    // The statement as the finding gives it, run as it stands.
    {
        fb::Attachment att = scenario.database().attach();
        fb::Transaction tr(att);
        fb::executeImmediate(tr, stale.statement);
        // Committed before the next analysis, which could not see the new selectivity otherwise.
        tr.commit();
    }
    const Analysis second = analyse(scenario);
    Seen expected = seen(first);
    // The statement names one index, so just this finding may go; the other three stale
    // selectivities have to remain.
    expected.erase({FindingKind::StaleSelectivity, "STALE", "STALE_CODE"});
    EXPECT_EQ(seen(second), expected);
    // The server keeps the selectivity with the precision of a float.
    EXPECT_NEAR(*table(second.report, "STALE").indexes.at(0).storedSelectivity, 1.0 / 12000, 1e-11);

    // The file as gstat reads it: the same tables with the same figures.
    const testsupport::ProgramResult gstat = testsupport::runWithTestLogin("fbstat", {"-a", "-r", scenario.database().path()});
    ASSERT_EQ(gstat.exitCode, 0) << gstat.err;
    const Report file = parseReport(gstat.out);
    EXPECT_TRUE(file.complete);
    EXPECT_TRUE(file.notes.empty()) << file.notes.front();
    EXPECT_EQ(file.header.database, second.report.header.database);
    EXPECT_EQ(file.header.pageSize, second.report.header.pageSize);
    // The loop indexes both lists by the same number, so their sizes must agree first; the order
    // of the tables is compared along with the names.
    ASSERT_EQ(file.tables.size(), second.report.tables.size());
    for (size_t i = 0; i < file.tables.size(); ++i) {
        const TableStats& f = file.tables[i];
        const TableStats& s = second.report.tables[i];
        SCOPED_TRACE(s.name);
        // std::tie makes one comparison of all six figures, and missing values must be missing on
        // both sides.
        EXPECT_EQ(std::tie(f.name, f.dataPages, f.records, f.versions, f.maxVersions, f.averageFill),
                  std::tie(s.name, s.dataPages, s.records, s.versions, s.maxVersions, s.averageFill));
        ASSERT_EQ(f.indexes.size(), s.indexes.size());
        for (size_t j = 0; j < f.indexes.size(); ++j)
            EXPECT_EQ(std::tie(f.indexes[j].name, f.indexes[j].depth, f.indexes[j].nodes, f.indexes[j].maxDuplicates),
                      std::tie(s.indexes[j].name, s.indexes[j].depth, s.indexes[j].nodes, s.indexes[j].maxDuplicates));
    }

    // With the snapshot ended, a sweep removes the back versions: the advice holds.
    scenario.endSnapshot();
    {
        const TestServer& s = TestServer::get();
        fb::Service service = fb::Service::attach(fb::TProtocol::TCP, s.host, s.login);
        fb::startSweep(service, scenario.database().path());
        // The sweep runs in the server, and its output ends when it is done. Without waiting here,
        // the analysis below could still count versions not yet removed.
        while (!service.readOutput().endOfOutput) {
        }
    }
    const Analysis swept = analyse(scenario);
    EXPECT_EQ(table(swept.report, "VERS").versions, 0);
    EXPECT_EQ(seen(swept).count({FindingKind::BackVersions, "VERS", ""}), 0u);
}

TEST(AnalysisServer, AStoppedRunAndAMissingDatabase)
{
    const TestServer& s = TestServer::get();
    int calls = 0;
    // The first call raises the count to 1, and 1 < 1 is false, so the run is told to stop at its
    // first progress report.
    EXPECT_THROW(runAnalysis({fb::TProtocol::TCP, s.host, TestServer::get().localPath("employee.fdb"), s.login}, {},
                             [&](const Progress&) { return ++calls < 1; }),
                 Stopped);
    // After the callback has returned false it must not be called again.
    EXPECT_EQ(calls, 1);
    try {
        runAnalysis({fb::TProtocol::TCP, s.host, TestServer::get().localPath("no_such.fdb"), s.login}, {});
        // Reached only if nothing was thrown. The try block is used instead of EXPECT_THROW
        // because the message is checked too.
        ADD_FAILURE() << "a missing database was analysed";
    } catch (const fb::Error& e) {
        // The message has to name the file, so that the user can tell which database was not
        // found.
        EXPECT_NE(std::string(e.what()).find("no_such.fdb"), std::string::npos) << e.what();
    }
}
