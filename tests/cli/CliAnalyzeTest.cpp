// vigilo-cli analyze against the real server: the findings as text and JSON with their exit
// codes, changed thresholds, a report file without a server, the history's growth between two
// analyses, a damaged history file reported and kept, and wrong usage.
#include "analysis/AnalysisHistory.h"
#include "platform/AtomicFile.h"
#include "support/StatsDatabase.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <fstream>
#include <random>

using testsupport::ProgramResult;
using testsupport::TestServer;

namespace {

// Runs the program against the shared test server with the test login. The connection options go
// after the caller's arguments, so a case passes only the command and what it is about. Tests that
// must work without a server call runProgram directly instead.
ProgramResult runCli(std::vector<std::string> args)
{
    // The braced list is deduced as a list of const char*, so every element must have that one
    // type; this is why the host is passed through c_str().
    for (std::string a : {"--server", TestServer::get().host.c_str(), "--protocol", "TCP"})
        args.push_back(a);
    return testsupport::runWithTestLogin(VIGILO_CLI_PATH, args, {{"QT_QPA_PLATFORM", "offscreen"}});
}

// Parses the whole of standard output as one JSON document. Output that does not parse is recorded
// as a failure but does not stop the test: the caller then gets an empty object, and its lookups
// fail one by one.
QJsonObject jsonOf(const ProgramResult& r)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out;
    return doc.object();
}

// Without VIGILO_FIXTURES the path begins at "/statistics/", so a test fails on a file that cannot
// be read. The null check is needed because building a std::string from a null pointer is
// undefined.
std::string fixture(const std::string& name)
{
    const char* dir = std::getenv("VIGILO_FIXTURES");
    return std::string(dir ? dir : "") + "/statistics/" + name;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

TEST(CliAnalyze, FindingsAsTextAndJsonWithTheirExitCode)
{
    testsupport::AnalysisScenario scenario("cli_analyze_scenario.fdb");
    const std::string path = scenario.database().path();

    const ProgramResult text = runCli({"analyze", path});
    // Code 3 stands for an analysis that worked and has findings, hence the empty standard error.
    // The history test below expects 0 from an analysis of a database that gives none.
    EXPECT_EQ(text.exitCode, 3) << text.err;
    EXPECT_EQ(text.err, "");
    EXPECT_TRUE(contains(text.out, "Statistics analysis of " + path + " on " + TestServer::get().host)) << text.out;
    // The leading "\n" pins a part to the beginning of a line. VERS has 6000 versions for 2000
    // records, 6000 / 2000 = 300%, which is over the 10% limit, and 2000 records are over the 1000
    // from which the limit counts. The average fill is left without its number, so the exact value
    // is not pinned.
    for (const char* part : {"\nWARNING  table VERS\n  6000 back versions for 2000 records (300%), longest chain 3\n"
                             "  Threshold: more than 10% of the records on a table of more than 1000 records\n",
                             "\nWARNING  table LONGROWS\n  average fill ",
                             "\nWARNING  index ONEVALUE_FLAG of table ONEVALUE\n  max duplicates 11999 of 12000 nodes",
                             "\n  SET STATISTICS INDEX STALE_CODE;\n", "  Findings: 0 critical, 7 warnings\n"})
        EXPECT_TRUE(contains(text.out, part)) << part << "\n---\n" << text.out;

    // A depth limit of 1 adds one finding for each of the four indexes to the 7 warnings of the
    // text run, so 7 + 4 = 11 are expected below. The option spells the threshold index-depth, the
    // JSON indexDepth.
    const ProgramResult json = runCli({"analyze", path, "--format", "json", "--threshold", "index-depth=1"});
    EXPECT_EQ(json.exitCode, 3) << json.err;
    const QJsonObject doc = jsonOf(json);
    EXPECT_EQ(doc.value(QStringLiteral("database")).toString().toStdString(), path);
    EXPECT_EQ(doc.value(QStringLiteral("tables")).toArray().size(), 4);
    EXPECT_EQ(doc.value(QStringLiteral("thresholds")).toObject().value(QStringLiteral("indexDepth")).toDouble(), 1);
    int depthFindings = 0;
    // Each comparison adds 1 or 0, so the sum is the number of findings of this kind.
    for (const QJsonValue& f : doc.value(QStringLiteral("findings")).toArray())
        depthFindings += f.toObject().value(QStringLiteral("kind")).toString() == QLatin1String("indexDepth");
    EXPECT_EQ(depthFindings, 4) << "every index is deeper than 1";
    EXPECT_EQ(doc.value(QStringLiteral("warnings")).toInt(), 11);
    // Neither --compare nor --save was given. Qt tells a null value from a missing key, and
    // isNull() is false for the latter, so both keys must be present and hold null.
    EXPECT_TRUE(doc.value(QStringLiteral("comparison")).isNull());
    EXPECT_TRUE(doc.value(QStringLiteral("savedAs")).isNull());
    // Only the type is checked, because the number depends on the transactions the database has
    // seen.
    EXPECT_TRUE(doc.value(QStringLiteral("transactionGaps")).toObject().value(QStringLiteral("nextMinusOldestActive")).isDouble());
}

TEST(CliAnalyze, AReportFileWithoutAServer)
{
    // No password and no terminal: a command that needed the server would stop with code 2.
    const ProgramResult r = testsupport::runProgram(VIGILO_CLI_PATH, {"analyze", "--from", fixture("gstat-a-r.txt")},
                                                    {.unset = {"ISC_PASSWORD"}, .withoutTerminal = true});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    // The heading names the database that was analysed, not the file given with --from, and it
    // names no server.
    EXPECT_TRUE(contains(r.out, "Statistics analysis of /var/tmp/vigilo-0/explore-14154/data/scen.fdb, taken ")) << r.out;
    EXPECT_TRUE(contains(r.out, "\nWARNING  table VERS\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "The stored selectivities were not read")) << r.out;

    // A file that holds no report at all is a failure, not an analysis without findings: one
    // line on standard error, exit code 1, and no analysis (the JSON of the failure only).
    const QTemporaryDir folder;
    const std::string log = folder.filePath(QStringLiteral("passwd")).toStdString();
    const std::string bytes = folder.filePath(QStringLiteral("random.bin")).toStdString();
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the program reads it.
    std::ofstream(log) << "root:x:0:0:root:/root:/bin/bash\nfirebird:x:106:112::/var/lib/firebird:/bin/false\n";
    std::string noise;
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(29);
    for (int i = 0; i < 20000; ++i)
        noise += static_cast<char>(random() & 0xFF);
    std::ofstream(bytes, std::ios::binary) << noise;
    // Three ways to hold no report: an empty input, readable text of another kind, and binary
    // bytes.
    for (const std::string& file : {std::string("/dev/null"), log, bytes}) {
        for (const char* format : {"text", "json"}) {
            SCOPED_TRACE(file + " " + format);
            const ProgramResult none =
                testsupport::runProgram(VIGILO_CLI_PATH, {"analyze", "--from", file, "--format", format});
            // Both formats must carry this same text: standard error gets it as one line either
            // way, and JSON adds it to standard output as well.
            const std::string message = file + " holds no statistics report: give a file that gstat -a -r wrote";
            EXPECT_EQ(none.exitCode, 1) << none.out;
            EXPECT_EQ(none.err, "vigilo-cli analyze: " + message + "\n");
            if (std::string(format) == "text") {
                EXPECT_EQ(none.out, "");
            } else {
                // Whole objects are compared, so a further key, such as the beginnings of an
                // analysis, would fail the case too.
                EXPECT_EQ(jsonOf(none), (QJsonObject{{"error", QString::fromStdString(message)}, {"exitCode", 1}}));
            }
        }
    }
    // A report cut short after its first lines is still a report: what could be read, exit 0.
    std::string head;
    {
        std::ifstream whole(fixture("gstat-a-r.txt"));
        std::string line;
        // The count is tested before getline, so a fourth line is never read. getline drops the
        // line end, which is why it is put back.
        for (int i = 0; i < 3 && std::getline(whole, line); ++i)
            head += line + "\n";
    }
    const std::string cut = folder.filePath(QStringLiteral("cut.txt")).toStdString();
    std::ofstream(cut) << head;
    const ProgramResult shortened = testsupport::runProgram(VIGILO_CLI_PATH, {"analyze", "--from", cut});
    EXPECT_EQ(shortened.exitCode, 0) << shortened.err;
    EXPECT_TRUE(contains(shortened.out, "cut short")) << shortened.out;
}

TEST(CliAnalyze, TheHistoryShowsGrowthAndReportsADamagedFileWithoutTouchingIt)
{
    testsupport::ScratchDatabase db("cli_analyze_history.fdb");
    // Analyses kept by an earlier run of this test in the same build folder are not this run's.
    QDir(analysis::AnalysisHistory().folder(TestServer::get().host, db.path())).removeRecursively();
    // Each PAD is 200 characters made of a repeated random UUID. Firebird's record compression
    // shortens runs of equal bytes, so a padding of blanks would take up far fewer pages and show
    // little growth.
    db.execute("create table GROWING (ID integer, PAD varchar(200));\n"
               "execute block as declare i integer = 0; begin while (i < 1000) do begin "
               "insert into GROWING values (:i, lpad('', 200, uuid_to_char(gen_uuid()))); i = i + 1; end end;\n");
    // With both options on the first run, the analysis being saved must not count as an earlier
    // one to compare with.
    const ProgramResult first = runCli({"analyze", db.path(), "--save", "--compare"});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_TRUE(contains(first.out, "\nNo earlier analysis of this database is kept to compare with.\n")) << first.out;
    EXPECT_TRUE(contains(first.out, "\nSaved as ")) << first.out;

    const analysis::AnalysisHistory history;
    const QStringList files = history.files(TestServer::get().host, db.path());
    // This has to be an ASSERT, because files[0] is used next to find the folder.
    ASSERT_EQ(files.size(), 1);
    // A damaged file, newer by its name than the one kept.
    const QString damaged = QFileInfo(files[0]).path() + QStringLiteral("/29991231T235959Z.json");
    // The text begins like a kept analysis and breaks off inside a key, as a half-written file
    // would.
    const QByteArray damage = "{\"format\": \"vigilo-statistics-analysis\", \"version\": 1, \"tab";
    platform::writeFileAtomically(damaged, damage);

    db.execute("execute block as declare i integer = 0; begin while (i < 5000) do begin "
               "insert into GROWING values (:i, lpad('', 200, uuid_to_char(gen_uuid()))); i = i + 1; end end;\n");
    // The damaged file sorts as the newest, so a comparison is possible only if it is skipped and
    // the first analysis is used. The damage is reported on standard error and in the JSON, and
    // the exit code stays 0.
    const ProgramResult second = runCli({"analyze", db.path(), "--save", "--compare", "--format", "json"});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_TRUE(contains(second.err, "29991231T235959Z.json\" is damaged and was skipped: it is no JSON document"))
        << second.err;
    const QJsonObject doc = jsonOf(second);
    EXPECT_EQ(doc.value(QStringLiteral("historyProblems")).toArray().size(), 1);
    const QJsonObject comparison = doc.value(QStringLiteral("comparison")).toObject();
    const QJsonArray tables = comparison.value(QStringLiteral("tables")).toArray();
    ASSERT_EQ(tables.size(), 1) << second.out;
    const QJsonObject growing = tables[0].toObject();
    EXPECT_EQ(growing.value(QStringLiteral("table")).toString(), QStringLiteral("GROWING"));
    const double before = growing.value(QStringLiteral("dataPagesBefore")).toDouble();
    const double after = growing.value(QStringLiteral("dataPagesAfter")).toDouble();
    EXPECT_GT(before, 0);
    // The table grew from 1000 to 6000 rows of the same size, so about six times the pages are
    // expected. Asking for more than five leaves room for partly filled pages: 30 pages would
    // become about 180, with the limit at 150.
    EXPECT_GT(after, before * 5);
    EXPECT_EQ(growing.value(QStringLiteral("dataPagesGrowth")).toDouble(), after - before);
    // The rows were only inserted, never updated or deleted, so no back versions can have
    // appeared.
    EXPECT_EQ(growing.value(QStringLiteral("versionsGrowth")).toDouble(), 0);
    EXPECT_FALSE(doc.value(QStringLiteral("savedAs")).toString().isEmpty());

    // The two saved analyses and the damaged file: files() lists it too, and the second save did
    // not replace it.
    EXPECT_EQ(history.files(TestServer::get().host, db.path()).size(), 3);
    EXPECT_EQ(platform::readWholeFile(damaged, 1 << 20), damage) << "the damaged file stays as it was";
}

TEST(CliAnalyze, WrongUsage)
{
    // Wrong arguments end with code 2, an input that cannot be read with code 1. The report.txt in
    // these cases is never created: the options are checked before the file is opened, or the
    // missing file would give code 1 instead.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } cases[] = {
        {{"analyze"}, 2, "missing DATABASE (or --from FILE)"},
        {{"analyze", "db.fdb", "--from", "report.txt"}, 2, "DATABASE and --from exclude each other"},
        {{"analyze", "--from", "report.txt", "--threshold", "depth=1"}, 2, "--threshold: no threshold is called 'depth'"},
        {{"analyze", "--from", "report.txt", "--threshold", "fill-percent=200"}, 2, "takes a number from 0 to 100"},
        {{"analyze", "--from", "report.txt", "--format", "xml"}, 2, "--format takes text, json, not 'xml'"},
        {{"analyze", "--from", "/no/such/report.txt"}, 1, "cannot read \"/no/such/report.txt\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // With no password and no terminal to ask on, a case cannot wait for input.
        const ProgramResult r = testsupport::runProgram(VIGILO_CLI_PATH, c.args, {.unset = {"ISC_PASSWORD"}, .withoutTerminal = true});
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
    }
}
