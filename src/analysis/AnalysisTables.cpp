/*
 * Turns an analysis into rows, totals and bars that a view or an export can print without knowing
 * the report's structure. The grid builders fill rows of typed cells and, in step with them, one
 * optional severity per row. Those cells keep their number type so that lessThan can order them by
 * value, and become text only in Cell::text, which toCsv calls. The totals start in summaryOf,
 * which summaryLines words as labelled lines, while largestTables picks the bars for a chart. A
 * figure the report lacks stays an empty cell in the grids but counts as 0 in sums and bars.
 */
#include "analysis/AnalysisTables.h"

#include <algorithm>
#include <map>
#include <set>

namespace analysis {

std::string findingKindTitle(FindingKind kind)
{
    switch (kind) {
    case FindingKind::BackVersions: return "back versions";
    case FindingKind::LowFill: return "low fill";
    case FindingKind::IndexDepth: return "deep index";
    case FindingKind::Duplicates: return "duplicates";
    case FindingKind::StaleSelectivity: return "stale selectivity";
    case FindingKind::OldestActiveGap: return "transaction gap";
    case FindingKind::SweepGap: return "sweep gap";
    }
    // Reached only by a value outside the listed kinds; without a default label the compiler can
    // still warn when a new kind has no case.
    return "finding";
}

std::string Cell::text() const
{
    if (const auto* i = std::get_if<int64_t>(&value))
        return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&value))
        return formatNumber(*d, 10);
    if (const auto* s = std::get_if<std::string>(&value))
        return *s;
    // Only the empty alternative is left here, so a missing figure prints as nothing rather than
    // as 0.
    return {};
}

namespace {

// The cell must hold a number: std::get throws std::bad_variant_access for an empty or text cell,
// so callers check isNumber first.
double numeric(const Cell& c)
{
    if (const auto* i = std::get_if<int64_t>(&c.value))
        return double(*i);
    return std::get<double>(c.value);
}

bool isNumber(const Cell& c) { return std::holds_alternative<int64_t>(c.value) || std::holds_alternative<double>(c.value); }

// These overloads carry a missing figure over as an empty cell, which keeps "not in the report"
// apart from a real 0.
Cell cell(const std::optional<int64_t>& v) { return v ? Cell{*v} : Cell{}; }
Cell cell(const std::optional<double>& v) { return v ? Cell{*v} : Cell{}; }
Cell cell(const std::string& s) { return Cell{s}; }

// The findings of each object, by the key "table" or "table\nindex".
struct ObjectFindings {
    // Points into the vector given to the constructor, so that vector must outlive this object and
    // stay unchanged. A finding on a table itself has an empty index name in its key; one that
    // names no table is left out and shows in no row.
    std::map<std::pair<std::string, std::string>, std::vector<const Finding*>> byObject;
    explicit ObjectFindings(const std::vector<Finding>& findings)
    {
        for (const Finding& f : findings)
            if (!f.table.empty())
                byObject[{f.table, f.index}].push_back(&f);
    }
    // Appends exactly one cell and one severity. Call it once for each row, after the other cells,
    // because the findings column is last and severities are matched to rows by position.
    void addTo(const std::string& table, const std::string& index, std::vector<Cell>& row,
               std::vector<std::optional<Severity>>& severities) const
    {
        std::string titles;
        std::optional<Severity> worst;
        if (auto it = byObject.find({table, index}); it != byObject.end()) {
            for (const Finding* f : it->second) {
                titles += (titles.empty() ? "" : ", ") + findingKindTitle(f->kind);
                // Relies on the Severity enumerators rising with gravity. The first finding is
                // compared with itself, so worst is set from then on; with no findings it stays
                // empty.
                worst = std::max(worst.value_or(f->severity), f->severity);
            }
        }
        row.push_back(cell(titles));
        severities.push_back(worst);
    }
};

} // namespace

// A strict ordering, as a sort needs: empty cells come first, then numbers, then texts. Integers
// and doubles are compared with each other as doubles.
bool lessThan(const Cell& a, const Cell& b)
{
    const bool aEmpty = std::holds_alternative<std::monostate>(a.value);
    const bool bEmpty = std::holds_alternative<std::monostate>(b.value);
    // Two empty cells are equal, so neither is less than the other.
    if (aEmpty || bEmpty)
        return aEmpty && !bEmpty;
    if (isNumber(a) && isNumber(b))
        return numeric(a) < numeric(b);
    if (isNumber(a) != isNumber(b))
        return isNumber(a);
    return std::get<std::string>(a.value) < std::get<std::string>(b.value);
}

Grid tablesGrid(const Analysis& a)
{
    Grid g;
    g.columns = {{"Table"},         {"Data pages", true}, {"Fill %", true},   {"Records", true},
                 {"Back versions", true}, {"Max chain", true}, {"Fragments", true}, {"Average record length", true},
                 {"Indexes", true}, {"Findings"}};
    // Firebird 5 reports give each table's size; the column is left out for reports without it.
    const bool sizes = std::any_of(a.report.tables.begin(), a.report.tables.end(),
                                   [](const TableStats& t) { return t.tableSize.has_value(); });
    // The size goes in as the third column, after the data pages. The rows below insert their cell
    // at the same offset and under the same condition; changing one without the other would shift
    // every later cell under a wrong title.
    if (sizes)
        g.columns.insert(g.columns.begin() + 2, {"Table size (bytes)", true});
    const ObjectFindings findings(a.findings);
    for (const TableStats& t : a.report.tables) {
        std::vector<Cell> row = {cell(t.name),         cell(t.dataPages), cell(t.averageFill),
                                 cell(t.records),      cell(t.versions),  cell(t.maxVersions),
                                 cell(t.fragments),    cell(t.averageRecordLength),
                                 Cell{int64_t(t.indexes.size())}};
        if (sizes)
            row.insert(row.begin() + 2, cell(t.tableSize));
        // The empty index name selects the findings on the table itself; those on its indexes
        // appear in indexesGrid instead.
        findings.addTo(t.name, {}, row, g.severities);
        g.rows.push_back(std::move(row));
    }
    return g;
}

Grid indexesGrid(const Analysis& a)
{
    Grid g;
    g.columns = {{"Index"},          {"Table"},           {"Depth", true},      {"Leaf buckets", true},
                 {"Nodes", true},    {"Total duplicates", true}, {"Max duplicates", true},
                 {"Stored selectivity", true}, {"Actual selectivity", true}, {"Findings"}};
    const ObjectFindings findings(a.findings);
    for (const TableStats& t : a.report.tables) {
        for (const IndexStats& i : t.indexes) {
            std::vector<Cell> row = {cell(i.name),          cell(t.name),        cell(i.depth),
                                     cell(i.leafBuckets),   cell(i.nodes),       cell(i.totalDuplicates),
                                     cell(i.maxDuplicates), cell(i.storedSelectivity), cell(i.selectivity())};
            // Looked up by table and index name together, so indexes of the same name under two
            // tables would not share findings.
            findings.addTo(t.name, i.name, row, g.severities);
            g.rows.push_back(std::move(row));
        }
    }
    return g;
}

Grid findingsGrid(const std::vector<Finding>& findings)
{
    Grid g;
    g.columns = {{"Severity"}, {"Finding"}, {"Object"}, {"Figure"}, {"Threshold"}, {"What to do"}, {"Statement"}};
    for (const Finding& f : findings) {
        g.rows.push_back({cell(std::string(severityName(f.severity))), cell(findingKindTitle(f.kind)), cell(f.object()),
                          cell(f.figureText), cell(f.thresholdText), cell(f.advice), cell(f.statement)});
        g.severities.push_back(f.severity);
    }
    return g;
}

Grid changesGrid(const Comparison& c)
{
    Grid g;
    g.columns = {{"Table"},
                 {"Data pages before", true},
                 {"Data pages now", true},
                 {"Data pages growth", true},
                 {"Back versions before", true},
                 {"Back versions now", true},
                 {"Back versions growth", true}};
    // The growth cells always hold a number, since a missing side counts as 0: a new table with 40
    // data pages shows an empty cell, 40 and 40.
    for (const TableChange& t : c.tables) {
        g.rows.push_back({cell(t.table), cell(t.dataPagesBefore), cell(t.dataPagesAfter), Cell{t.dataPagesGrowth()},
                          cell(t.versionsBefore), cell(t.versionsAfter), Cell{t.versionsGrowth()}});
        // Changed tables carry no severity, but the entry is still needed to keep severities as
        // long as rows.
        g.severities.push_back(std::nullopt);
    }
    return g;
}

Grid findingChangesGrid(const Comparison& c)
{
    Grid g;
    g.columns = {{"Change"}, {"Severity"}, {"Finding"}, {"Object"}, {"Figure"}};
    // Pairs each label with a pointer to its list, so neither list is copied and the pointer can
    // tell below which list a row came from.
    for (const auto& [change, list] : {std::pair{"new", &c.newFindings}, std::pair{"resolved", &c.resolvedFindings}}) {
        for (const Finding& f : *list) {
            g.rows.push_back({cell(std::string(change)), cell(std::string(severityName(f.severity))),
                              cell(findingKindTitle(f.kind)), cell(f.object()), cell(f.figureText)});
            // A resolved finding still names its severity in its cell, but the row itself gets
            // none and is not marked as a current problem.
            g.severities.push_back(list == &c.newFindings ? std::optional(f.severity) : std::nullopt);
        }
    }
    return g;
}

namespace {

std::string csvField(const std::string& text)
{
    // Only a comma, a quote or a line break makes quoting necessary. Quotes inside are doubled, so
    // 5" disk becomes "5"" disk".
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

std::string toCsv(const Grid& g)
{
    std::string out;
    for (size_t i = 0; i < g.columns.size(); ++i)
        out += (i ? "," : "") + csvField(g.columns[i].title);
    out += "\r\n";
    // The rows are written as they stand in the grid, so the export follows whatever order and
    // selection the caller has put them in.
    for (const std::vector<Cell>& row : g.rows) {
        for (size_t i = 0; i < row.size(); ++i)
            out += (i ? "," : "") + csvField(row[i].text());
        out += "\r\n";
    }
    return out;
}

Summary summaryOf(const Analysis& a)
{
    Summary s;
    s.tables = int64_t(a.report.tables.size());
    for (const TableStats& t : a.report.tables) {
        s.dataPages += t.dataPages.value_or(0);
        s.indexes += int64_t(t.indexes.size());
        for (const IndexStats& i : t.indexes)
            s.indexLeafPages += i.leafBuckets.value_or(0);
        // Records and versions stay unset until some table has the figure, so a report without
        // them gives "unknown" rather than a total of 0.
        if (t.records)
            s.records = s.records.value_or(0) + *t.records;
        if (t.versions)
            s.versions = s.versions.value_or(0) + *t.versions;
    }
    s.pageSize = a.report.header.pageSize;
    // Counts data pages and index leaf pages only. With 100 data pages, 20 leaf pages and a page
    // size of 8192 this is 120 * 8192 = 983040 bytes.
    if (s.pageSize)
        s.bytes = (s.dataPages + s.indexLeafPages) * *s.pageSize;
    s.gaps = transactionGaps(a.report.header);
    s.counts = countFindings(a.findings);
    return s;
}

namespace {

std::string bytesText(int64_t bytes)
{
    const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
    double v = double(bytes);
    int u = 0;
    // Divides by 1024 until the value is below 1024: 983040 is divided once, giving 960 and KB.
    // The limit on u keeps it inside units, so larger values stay in TB.
    while (v >= 1024 && u < 4) {
        v /= 1024;
        ++u;
    }
    return formatNumber(v, u == 0 ? 0 : 1) + " " + units[u];
}

std::string optText(const std::optional<int64_t>& v) { return v ? std::to_string(*v) : "unknown"; }

} // namespace

// analysisText skips the lines labelled "Database" and "Server" by comparing these labels, so a
// change to either must be made there too.
std::vector<std::pair<std::string, std::string>> summaryLines(const Analysis& a)
{
    const Summary s = summaryOf(a);
    const Header& h = a.report.header;
    std::vector<std::pair<std::string, std::string>> lines;
    lines.emplace_back("Database", a.database);
    if (!a.server.empty())
        lines.emplace_back("Server", a.server);
    if (!h.executionTime.empty())
        lines.emplace_back("Report taken", h.executionTime);
    if (!h.databaseGuid.empty())
        lines.emplace_back("Database GUID", h.databaseGuid);
    lines.emplace_back("Page size", optText(s.pageSize));
    std::string tables = std::to_string(s.tables) + " tables, " + std::to_string(s.dataPages) + " data pages";
    if (s.records)
        tables += ", " + std::to_string(*s.records) + " records, " + std::to_string(s.versions.value_or(0)) + " back versions";
    lines.emplace_back("Tables", tables);
    lines.emplace_back("Indexes", std::to_string(s.indexes) + " indexes, " + std::to_string(s.indexLeafPages) + " leaf pages");
    if (s.bytes)
        lines.emplace_back("Size of these pages", bytesText(*s.bytes));
    lines.emplace_back("Transactions", "oldest " + optText(h.oldestTransaction) + ", oldest active " + optText(h.oldestActive)
                                           + ", oldest snapshot " + optText(h.oldestSnapshot) + ", next "
                                           + optText(h.nextTransaction));
    lines.emplace_back("Transaction gaps", "next - oldest active " + optText(s.gaps.nextMinusOldestActive)
                                               + ", oldest active - oldest " + optText(s.gaps.oldestActiveMinusOldest)
                                               + ", oldest snapshot - oldest " + optText(s.gaps.oldestSnapshotMinusOldest));
    // The interval in gaps is printed in either case; the header's own optional only decides
    // whether it is marked as the default.
    lines.emplace_back("Sweep interval", std::to_string(s.gaps.sweepInterval)
                                             + (h.sweepInterval ? "" : " (the default; the header stores none)"));
    lines.emplace_back("Findings", std::to_string(s.counts.critical) + " critical, " + std::to_string(s.counts.warnings)
                                       + " warnings");
    return lines;
}

double ChartBar::versionPages() const
{
    const double entries = double(records) + double(versions);
    // A table of 100 data pages with 300 records and 100 back versions gives 100 * 100 / 400 = 25
    // pages. A table without entries gives 0 instead of dividing by zero.
    return entries > 0 ? double(dataPages) * double(versions) / entries : 0;
}

std::vector<ChartBar> largestTables(const Analysis& a, size_t count)
{
    std::vector<ChartBar> bars;
    for (const TableStats& t : a.report.tables)
        bars.push_back({t.name, t.dataPages.value_or(0), t.records.value_or(0), t.versions.value_or(0)});
    // The stable sort keeps tables with equal data pages in the order of the report, so the same
    // analysis gives the same chart.
    std::stable_sort(bars.begin(), bars.end(), [](const ChartBar& x, const ChartBar& y) { return x.dataPages > y.dataPages; });
    // Only ever shortens the list; resizing without this check would pad a short one with
    // nameless, empty bars.
    if (bars.size() > count)
        bars.resize(count);
    return bars;
}

} // namespace analysis
