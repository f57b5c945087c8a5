// What the window and the exports show of an analysis: the tables of tables and indexes with
// their findings and sort order, CSV, the summary, the chart's bars, and the HTML report with
// names that would otherwise be markup.
#include "analysis/AnalysisFile.h"
#include "analysis/AnalysisTables.h"
#include "analysis/AnalysisText.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace analysis;

namespace {

// Each call reads and analyses gstat-a-r.txt anew and returns the result by value, so a test can
// rename or add tables in its own copy without touching the others.
Analysis fixtureAnalysis()
{
    // getenv gives null when the variable is not set, and a std::string must not be built from
    // null, hence the empty string in its place.
    const char* dir = std::getenv("VIGILO_FIXTURES");
    return analyseReportFile(std::string(dir ? dir : "") + "/statistics/gstat-a-r.txt", "", {});
}

// Takes the cells in the grid's own row order, so comparing the result checks the order of the
// rows as well as their texts. The index c must exist in each row.
std::vector<std::string> column(const Grid& g, size_t c)
{
    std::vector<std::string> texts;
    for (const auto& row : g.rows)
        texts.push_back(row[c].text());
    return texts;
}

} // namespace

TEST(AnalysisTables, TablesAndIndexesWithTheirFindings)
{
    const Analysis a = fixtureAnalysis();
    const Grid tables = tablesGrid(a);
    ASSERT_EQ(tables.rows.size(), 5u);
    // The severities run parallel to the rows, one entry for each, and an entry is nullopt where
    // the table has no finding.
    ASSERT_EQ(tables.severities.size(), 5u);
    EXPECT_EQ(column(tables, 0), (std::vector<std::string>{"LONGROWS", "Mixed Case", "ONEVALUE", "STALE", "VERS"}));
    EXPECT_EQ(tables.columns[4].title, "Back versions");
    EXPECT_EQ(column(tables, 4), (std::vector<std::string>{"0", "0", "0", "0", "6000"}));
    EXPECT_EQ(column(tables, 2), (std::vector<std::string>{"36", "0", "53", "55", "71"}));
    // Only findings on the table itself appear here: LONGROWS has 1000 data pages filled to 36%,
    // under the 45% threshold, and VERS has 6000 versions for 2000 records. ONEVALUE stays empty
    // although its index has a finding.
    EXPECT_EQ(column(tables, tables.columns.size() - 1), (std::vector<std::string>{"low fill", "", "", "", "back versions"}));
    EXPECT_EQ(tables.severities[0], Severity::Warning);
    EXPECT_EQ(tables.severities[1], std::nullopt);

    const Grid indexes = indexesGrid(a);
    // The rows follow the order of the tables, not of the index names: RDB$PRIMARY2 comes first
    // because it belongs to LONGROWS.
    EXPECT_EQ(column(indexes, 0), (std::vector<std::string>{"RDB$PRIMARY2", "ONEVALUE_FLAG", "STALE_CODE", "RDB$PRIMARY1"}));
    EXPECT_EQ(column(indexes, 1), (std::vector<std::string>{"LONGROWS", "ONEVALUE", "STALE", "VERS"}));
    EXPECT_EQ(column(indexes, 7), (std::vector<std::string>{"", "", "", ""})) << "no stored selectivity from a file";
    // The actual selectivity is 1 divided by the distinct keys, which are the nodes less the
    // duplicates: 1/12000 gives 0.0000833333 for STALE_CODE, and the one distinct key of
    // ONEVALUE_FLAG gives 1.
    EXPECT_EQ(column(indexes, 8), (std::vector<std::string>{"0.001", "1", "0.0000833333", "0.0005"}));
    EXPECT_EQ(column(indexes, 9), (std::vector<std::string>{"", "duplicates", "", ""}));

    // Sorting: numbers by value (not as text), empty cells first.
    std::vector<Cell> cells = {Cell{int64_t(100)}, Cell{}, Cell{9.5}, Cell{int64_t(20)}, Cell{std::string("a")}};
    // Compared as text, "100" would come before "20" and "9.5". Integers and doubles must compare
    // with each other by value, and text comes after the numbers.
    std::sort(cells.begin(), cells.end(), lessThan);
    std::vector<std::string> sorted;
    for (const Cell& c : cells)
        sorted.push_back(c.text());
    EXPECT_EQ(sorted, (std::vector<std::string>{"", "9.5", "20", "100", "a"}));
}

// A Firebird 5 report gives each table's size: the grid has the column, next to the data pages
// (a Firebird 3 report has none and no empty column: the CSV header below); the summary names
// the database's GUID (4.0 and later).
TEST(AnalysisTables, TheSizesAndTheGuidOfAFirebird5Report)
{
    const char* dir = std::getenv("VIGILO_FIXTURES");
    const Analysis a = analyseReportFile(std::string(dir ? dir : "") + "/statistics/gstat-a-r-fb5.txt", "", {});
    const Grid tables = tablesGrid(a);
    // Eleven columns are the ten of the Firebird 3 header in the CSV test plus the table size.
    ASSERT_EQ(tables.columns.size(), 11u);
    EXPECT_EQ(tables.columns[2].title, "Table size (bytes)");
    EXPECT_TRUE(tables.columns[2].numeric);
    EXPECT_EQ(column(tables, 0), (std::vector<std::string>{"ORDERS", "BIGROWS", "EMPTY_ONE", "BIGBLOBS"}));
    EXPECT_EQ(column(tables, 2), (std::vector<std::string>{"2871296", "233472", "4096", "6111232"}));
    EXPECT_EQ(column(tables, 1), (std::vector<std::string>{"200", "56", "0", "2"}));
    // The size column is optional, so a row without its cell would show every later figure under
    // the wrong title.
    for (const auto& row : tables.rows)
        EXPECT_EQ(row.size(), tables.columns.size());
    const auto lines = summaryLines(a);
    // Searching for the whole pair makes sure that the title and the value stand on the same line
    // of the summary.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        std::pair<std::string, std::string>("Database GUID", "{E9F2CEB8-7987-4621-9A8E-39FDD06E61C5}")),
              lines.end());
    const auto fb3 = summaryLines(fixtureAnalysis());
    EXPECT_EQ(std::count_if(fb3.begin(), fb3.end(), [](const auto& l) { return l.first == "Database GUID"; }), 0);
}

TEST(AnalysisTables, CsvQuotesWhatNeedsIt)
{
    Analysis a = fixtureAnalysis();
    // The new name holds both a comma and quotes. The field must be enclosed in quotes and the
    // quotes within it doubled, or the row would split into more fields.
    a.report.tables[1].name = "Mixed, \"Case\"";
    const std::string csv = toCsv(tablesGrid(a));
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
              "Table,Data pages,Fill %,Records,Back versions,Max chain,Fragments,Average record length,Indexes,Findings");
    EXPECT_NE(csv.find("\r\n\"Mixed, \"\"Case\"\"\",0,0,0,0,0,0,0,0,\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\r\nVERS,40,71,2000,6000,3,544,9.55,1,back versions\r\n"), std::string::npos) << csv;
    // The header and five rows make six line ends, so the last row is ended too.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 6);
}

TEST(AnalysisTables, SummaryAndChart)
{
    Analysis a = fixtureAnalysis();
    const Summary s = summaryOf(a);
    EXPECT_EQ(s.tables, 5);
    EXPECT_EQ(s.indexes, 4);
    // The terms here and for the records stand in the order of the tables, from LONGROWS to VERS;
    // the zero is the empty "Mixed Case".
    EXPECT_EQ(s.dataPages, 1000 + 0 + 80 + 80 + 40);
    EXPECT_EQ(s.records, 1000 + 0 + 12000 + 12000 + 2000);
    EXPECT_EQ(s.versions, 6000);
    // The size counts data pages and index leaf pages at the report's page size of 8192 bytes.
    EXPECT_EQ(s.bytes, (s.dataPages + s.indexLeafPages) * 8192);
    // The three are the low fill of LONGROWS, the back versions of VERS and the duplicates in the
    // index of ONEVALUE.
    EXPECT_EQ(s.counts.warnings, 3);
    EXPECT_EQ(s.gaps.nextMinusOldestActive, 7);

    const std::vector<ChartBar> bars = largestTables(a);
    std::vector<std::string> names;
    for (const ChartBar& b : bars)
        names.push_back(b.table);
    // The bars run from the most data pages to the fewest. ONEVALUE and STALE both have 80 and
    // appear in the report's order.
    EXPECT_EQ(names, (std::vector<std::string>{"LONGROWS", "ONEVALUE", "STALE", "VERS", "Mixed Case"}));
    EXPECT_EQ(bars[3].versionPages(), 30.0) << "6000 of 8000 entries are back versions: three quarters of 40 pages";
    EXPECT_EQ(bars[0].versionPages(), 0.0);
    // With no records and no versions the share would be 0 divided by 0, and a NaN would fail this
    // comparison.
    EXPECT_EQ(bars[4].versionPages(), 0.0) << "an empty table";

    for (int i = 0; i < 30; ++i) {
        TableStats t;
        t.name = "T" + std::to_string(i);
        t.dataPages = i;
        a.report.tables.push_back(t);
    }
    const std::vector<ChartBar> top = largestTables(a);
    ASSERT_EQ(top.size(), 20u);
    EXPECT_EQ(top[0].table, "LONGROWS");
    // LONGROWS, ONEVALUE, STALE and VERS take four of the 20 places. The other 16 go to T29 down
    // to T14, so the last bar has 14 pages.
    EXPECT_EQ(top[19].dataPages, 14);
}

TEST(AnalysisTables, TheHtmlReportEscapesNamesAndCarriesEveryPart)
{
    Analysis a = fixtureAnalysis();
    a.report.tables[4].name = "<script>alert('x')</script>";
    // The findings were computed under the old name. Computing them again brings the new one into
    // the findings section too, since this table has a back versions finding.
    computeFindings(a);
    const std::string page = analysisHtml(a);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"), std::string::npos);
    for (const char* part : {"<h2>Findings</h2>", "<h2>Largest tables</h2>\n<svg", "<h2>Tables</h2>", "<h2>Indexes</h2>",
                             "<tr class=\"warning\">", "Threshold: under 45% on a table of more than 100 data pages"})
        EXPECT_NE(page.find(part), std::string::npos) << part;
    // The chart has a bar for each table and the back versions' part of the one that has them.
    const std::string svg = chartSvg(a);
    size_t bars = 0;
    // The main bars and the back versions' parts differ in fill colour, so counting one colour
    // counts the tables, including the one with 0 pages.
    for (size_t at = svg.find("fill=\"#4a7ab5\"/>"); at != std::string::npos; at = svg.find("fill=\"#4a7ab5\"/>", at + 1))
        ++bars;
    EXPECT_EQ(bars, 5u);
    EXPECT_NE(svg.find("fill=\"#d9822b\"/>"), std::string::npos);
}
