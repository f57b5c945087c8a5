/*
 * Measures the figures of a parsed database statistics report against adjustable limits and turns
 * what passes them into findings with a kind, numbers, wording and advice. The way in is
 * findingsOf: it checks the header's transaction counters, then each table with its indexes, and
 * sorts what was collected. The limits come in a Thresholds value that can be filled from text,
 * through the same table that supplies their names and explanations. Figures in a report are
 * optional, so a check whose figures are absent yields nothing instead of an error. The lookup
 * tables are constant, and no state is kept between calls.
 */
#include "analysis/Findings.h"

#include "fb/SqlText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <tuple>

namespace analysis {

// The list drives both the setting of limits by name and the error text that names them, so an
// entry added here can be set without touching setThreshold. The vector is built on the first call
// and lives until the program ends, so callers may keep the reference.
const std::vector<ThresholdInfo>& thresholdInfos()
{
    // A member pointer in each entry lets one loop write whichever limit was asked for. The
    // numbers at the end are the accepted range, both ends included; where they are left out,
    // ThresholdInfo supplies 0 and 1e15. The selectivity factor starts at 1 because a larger value
    // divided by a smaller one cannot be below that, and versions-percent goes far over 100
    // because a table can hold several versions per record.
    static const std::vector<ThresholdInfo> infos = {
        {"versions-percent", &Thresholds::versionsPercent,
         "back versions, in percent of a table's records, above which the table is named",
         "Back versions are garbage that a sweep or the oldest active transaction holds back; a tenth more "
         "versions than records means every read walks through garbage.",
         0, 1e9},
        {"versions-min-records", &Thresholds::versionsMinRecords,
         "records a table must have for its back versions to count",
         "On small tables a few updates give a high share without any cost.", 0},
        {"version-chain", &Thresholds::versionChain,
         "the longest version chain of a record above which its table is named",
         "A reader of a record may walk its whole chain; more than 20 versions of one record point to a "
         "transaction that keeps them alive while the record is updated again and again.", 0},
        {"fill-percent", &Thresholds::fillPercent,
         "average fill of a table's data pages, in percent, under which the table is named",
         "Under half full pages mean twice the reads for the same rows: deleted rows leave room that only "
         "new rows of the same table reuse. A backup and restore packs the pages again.", 0, 100},
        {"fill-min-pages", &Thresholds::fillMinPages,
         "data pages a table must have for its fill to count",
         "A small table's last pages are never full; only large tables cost reads.", 0},
        {"index-depth", &Thresholds::indexDepth,
         "index depth above which an index is named",
         "Every lookup reads one page per level; a depth over 3 means a page size that is too small for the "
         "number of keys.", 0},
        {"duplicates-percent", &Thresholds::duplicatesPercent,
         "an index's largest run of one key, in percent of its nodes, above which the index is named",
         "When one key covers more than half of the rows, the index hardly narrows a search, and garbage "
         "collection of those rows walks long duplicate chains.", 0, 100},
        {"duplicates-min-records", &Thresholds::duplicatesMinRecords,
         "records a table must have for its indexes' duplicates to count",
         "On small tables a scan is as cheap as the index.", 0},
        {"selectivity-factor", &Thresholds::selectivityFactor,
         "factor by which stored and actual selectivity of an index may differ",
         "The optimizer plans with the stored selectivity, which the server computes only when an index is "
         "created, activated or recomputed; a factor of 10 changes plans.", 1},
        {"selectivity-min-records", &Thresholds::selectivityMinRecords,
         "records a table must have for its indexes' selectivity to count",
         "A table of fewer rows lies in a few dozen pages that the page cache holds: whatever plan the optimizer "
         "picks reads them in a moment, so its selectivity cannot make a query slow. From about a thousand rows "
         "on, an index taken or passed over because of an outdated selectivity changes the pages read many "
         "times over, and joins multiply it.", 0},
        {"transaction-gap", &Thresholds::transactionGap,
         "next transaction minus oldest active transaction above which a warning is given",
         "20,000 transactions behind is what a busy database reaches in minutes of an open transaction; "
         "garbage behind it is not collected.", 0},
        {"transaction-gap-critical", &Thresholds::transactionGapCritical,
         "next transaction minus oldest active transaction above which the finding is critical",
         "Ten times the warning: hours of garbage pile up behind one transaction and reads slow down.", 0},
    };
    return infos;
}

// Nothing is written until name, syntax and range have passed, so a throw leaves thresholds as
// they were. Names must match exactly, case included.
void setThreshold(Thresholds& thresholds, std::string_view name, std::string_view value)
{
    for (const ThresholdInfo& info : thresholdInfos()) {
        if (info.name != name)
            continue;
        double v = 0;
        // The fixed format takes no exponent: of "1e3" just the "1" is read, end stops short of
        // the text's end and the value is refused. The same comparison catches "12abc" and a blank
        // after the number, while isfinite catches "inf" and "nan", which from_chars accepts.
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v, std::chars_format::fixed);
        if (value.empty() || ec != std::errc() || end != value.data() + value.size() || !std::isfinite(v)
            || v < info.minimum || v > info.maximum)
            throw std::invalid_argument("the threshold " + std::string(name) + " takes a number from "
                                        + formatNumber(info.minimum) + " to " + formatNumber(info.maximum) + ", not '"
                                        + std::string(value) + "'");
        thresholds.*info.value = v;
        return;
    }
    std::string names;
    for (const ThresholdInfo& info : thresholdInfos())
        names += (names.empty() ? "" : ", ") + std::string(info.name);
    throw std::invalid_argument("no threshold is called '" + std::string(name) + "'; the thresholds are " + names);
}

// Cuts off one assignment per round and applies it at once, so with "index-depth=4,foo=1" the
// depth is already 4 when foo throws. An empty text sets nothing and a comma at the very end is
// accepted, but an empty piece between two commas throws. Blanks are not trimmed; they count as
// part of the name or value.
void setThresholds(Thresholds& thresholds, std::string_view assignments)
{
    while (!assignments.empty()) {
        const size_t comma = assignments.find(',');
        const std::string_view one = assignments.substr(0, comma);
        assignments = comma == std::string_view::npos ? std::string_view() : assignments.substr(comma + 1);
        // The first equals sign splits the pair; a second one lands in the value, which is then
        // refused as no number.
        const size_t equals = one.find('=');
        if (equals == std::string_view::npos)
            throw std::invalid_argument("a threshold is set as NAME=VALUE, not '" + std::string(one) + "'");
        setThreshold(thresholds, one.substr(0, equals), one.substr(equals + 1));
    }
}

std::string_view severityName(Severity severity)
{
    return severity == Severity::Critical ? "critical" : "warning";
}

namespace {

// Read in both directions, by findingKindName and findingKindNamed. A kind without an entry would
// come out as "unknown", also in Finding::key, where two such kinds could no longer be told apart.
constexpr std::pair<FindingKind, std::string_view> KindNames[] = {
    {FindingKind::BackVersions, "backVersions"},   {FindingKind::LowFill, "lowFill"},
    {FindingKind::IndexDepth, "indexDepth"},       {FindingKind::Duplicates, "duplicates"},
    {FindingKind::StaleSelectivity, "staleSelectivity"}, {FindingKind::OldestActiveGap, "oldestActiveGap"},
    {FindingKind::SweepGap, "sweepGap"},
};

// Takes a fraction, not a percentage: 3 gives "300%". Under 10 percent one decimal is kept, so
// 0.055 gives "5.5%", while 0.123 gives "12%".
std::string percent(double share) { return formatNumber(share * 100, share * 100 < 10 ? 1 : 0) + "%"; }

std::string n(double value) { return formatNumber(value); }

} // namespace

std::string_view findingKindName(FindingKind kind)
{
    for (const auto& [k, name] : KindNames)
        if (k == kind)
            return name;
    return "unknown";
}

// The comparison respects case. The fallback "unknown" is not in the table, so it gives nullopt
// here.
std::optional<FindingKind> findingKindNamed(std::string_view name)
{
    for (const auto& [k, kindName] : KindNames)
        if (kindName == name)
            return k;
    return std::nullopt;
}

FindingCounts countFindings(const std::vector<Finding>& findings)
{
    FindingCounts c;
    // The conditional yields a reference to one of the two counters, so the increment lands in c
    // itself.
    for (const Finding& f : findings)
        (f.severity == Severity::Critical ? c.critical : c.warnings) += 1;
    return c;
}

// The index is tested first because an index finding also carries its table's name; with the tests
// swapped it would be described as a table finding.
std::string Finding::object() const
{
    if (!index.empty())
        return "index " + index + " of table " + table;
    if (!table.empty())
        return "table " + table;
    return "database";
}

// Figures and severity stay out of the key, so it holds when the numbers change between two
// analyses. Without the length, table "A:B" with index "C" and table "A" with index "B:C" would
// both end in "A:B:C"; with it they end in "3:A:B:C" and "1:A:B:C".
std::string Finding::key() const
{
    // The names may hold any character; their lengths keep the parts apart.
    return std::string(findingKindName(kind)) + ":" + std::to_string(table.size()) + ":" + table + ":" + index;
}

std::string formatNumber(double value, int decimals)
{
    if (!std::isfinite(value))
        return value > 0 ? "infinity" : "not a number";
    // Below 9e15, which is under 2^53, a double holds whole numbers exactly and the cast to
    // int64_t cannot overflow.
    if (value == std::floor(value) && std::fabs(value) < 9e15)
        return std::to_string(static_cast<int64_t>(value));
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", std::clamp(decimals, 0, 12), value);
    std::string text(buffer);
    // Zeros are dropped only behind a decimal point. With 0 decimals 10.4 is printed as "10", and
    // without this test it would shrink to "1". With 2 decimals 12.5 goes from "12.50" to "12.5",
    // and 3.999 from "4.00" to "4", losing the point as well.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    return text;
}

// A distance needs both of its counters; one missing counter empties just the distances built on
// it. The differences are not clamped, so counters out of order give a negative distance, which
// does not exceed a limit of zero or more.
TransactionGaps transactionGaps(const Header& h)
{
    TransactionGaps g;
    if (h.nextTransaction && h.oldestActive)
        g.nextMinusOldestActive = *h.nextTransaction - *h.oldestActive;
    if (h.oldestActive && h.oldestTransaction)
        g.oldestActiveMinusOldest = *h.oldestActive - *h.oldestTransaction;
    if (h.oldestSnapshot && h.oldestTransaction)
        g.oldestSnapshotMinusOldest = *h.oldestSnapshot - *h.oldestTransaction;
    // The default replaces a missing interval, not a stored 0. That 0 is passed on and switches
    // off the sweep check in headerFindings.
    g.sweepInterval = h.sweepInterval.value_or(DefaultSweepInterval);
    return g;
}

std::string setStatisticsStatement(std::string_view indexName)
{
    return "SET STATISTICS INDEX " + fb::quoteIdentifier(indexName) + ";";
}

namespace {

// Appends the findings of one table, then those of its indexes. The counts are turned into double
// for the comparison because the limits may have decimals, and the comparisons are strict unless
// noted: a figure equal to its limit is no finding.
void tableFindings(const TableStats& t, const Thresholds& th, std::vector<Finding>& out)
{
    // Back versions and long version chains: one finding, naming what passed.
    if (t.versions && t.records) {
        // A table without records gets a share of 0, which avoids the division by zero. Such a
        // table can still be named for a long version chain.
        const double share = *t.records > 0 ? double(*t.versions) / double(*t.records) : 0;
        const bool many = *t.records > th.versionsMinRecords && share * 100 > th.versionsPercent;
        const bool longChain = t.maxVersions && double(*t.maxVersions) > th.versionChain;
        if (many || longChain) {
            Finding f;
            f.kind = FindingKind::BackVersions;
            f.table = t.name;
            // The share takes precedence when both limits are passed. With 6000 versions for 2000
            // records the share is 3, so the figure is 300 against the default limit of 10. When
            // the share did not pass, longChain must be true, which means maxVersions holds a
            // value and may be dereferenced.
            f.figure = many ? share * 100 : double(*t.maxVersions);
            f.threshold = many ? th.versionsPercent : th.versionChain;
            f.figureText = n(double(*t.versions)) + " back versions for " + n(double(*t.records)) + " records ("
                + percent(share) + "), longest chain " + n(double(t.maxVersions.value_or(0)));
            if (many)
                f.thresholdText = "more than " + n(th.versionsPercent) + "% of the records on a table of more than "
                    + n(th.versionsMinRecords) + " records";
            // Appends to the text above when both limits are passed, so the finding names both
            // although figure and threshold hold just the share.
            if (longChain)
                f.thresholdText += std::string(many ? "; " : "") + "a version chain longer than " + n(th.versionChain);
            f.advice = "Garbage that a sweep or the oldest active transaction holds back: end long-running "
                       "transactions, then sweep the database.";
            out.push_back(std::move(f));
        }
    }
    // The fill is already a percentage here, unlike the shares computed in this function, so it is
    // compared without the factor of 100.
    if (t.averageFill && t.dataPages && double(*t.dataPages) > th.fillMinPages && *t.averageFill < th.fillPercent) {
        Finding f;
        f.kind = FindingKind::LowFill;
        f.table = t.name;
        f.figure = *t.averageFill;
        f.threshold = th.fillPercent;
        f.figureText = "average fill " + n(*t.averageFill) + "% of " + n(double(*t.dataPages)) + " data pages";
        f.thresholdText = "under " + n(th.fillPercent) + "% on a table of more than " + n(th.fillMinPages) + " data pages";
        f.advice = "The table is fragmented and reads more pages than its rows need: a backup and restore packs it.";
        out.push_back(std::move(f));
    }
    for (const IndexStats& i : t.indexes) {
        if (i.depth && double(*i.depth) > th.indexDepth) {
            Finding f;
            f.kind = FindingKind::IndexDepth;
            f.table = t.name;
            f.index = i.name;
            f.figure = double(*i.depth);
            f.threshold = th.indexDepth;
            f.figureText = "depth " + n(double(*i.depth)) + " over " + n(double(i.nodes.value_or(0))) + " nodes";
            f.thresholdText = "a depth over " + n(th.indexDepth);
            f.advice = "Every lookup reads one page per level: consider a larger page size (a backup and restore "
                       "with the new size).";
            out.push_back(std::move(f));
        }
        // When the report has no record count for the table, the index's node count stands in as
        // the table's size. Both the duplicates and the selectivity check below rely on it.
        const std::optional<int64_t> rows = t.records ? t.records : i.nodes;
        if (i.maxDuplicates && i.nodes && *i.nodes > 0 && rows && double(*rows) > th.duplicatesMinRecords) {
            // The share is taken of the index's nodes, not of the table's records. A run of 15000
            // equal keys in 20000 nodes gives 0.75, or 75 percent, over the default limit of 50.
            const double share = double(*i.maxDuplicates) / double(*i.nodes);
            if (share * 100 > th.duplicatesPercent) {
                Finding f;
                f.kind = FindingKind::Duplicates;
                f.table = t.name;
                f.index = i.name;
                f.figure = share * 100;
                f.threshold = th.duplicatesPercent;
                f.figureText = "max duplicates " + n(double(*i.maxDuplicates)) + " of " + n(double(*i.nodes))
                    + " nodes (" + percent(share) + ") on a table of " + n(double(*rows)) + " records";
                f.thresholdText = "more than " + n(th.duplicatesPercent) + "% of the nodes on a table of more than "
                    + n(th.duplicatesMinRecords) + " records";
                f.advice = "The index hardly narrows a search and slows garbage collection: drop it, or add a column "
                           "that tells the rows apart (such as the primary key) behind its columns.";
                out.push_back(std::move(f));
            }
        }
        const std::optional<double> actual = i.selectivity();
        // The size limit is inclusive here, unlike in the checks above: a table of exactly
        // selectivityMinRecords rows counts, as the text "at least" says. A value in actual also
        // guarantees that nodes and totalDuplicates are set, which the figure text below
        // dereferences.
        if (actual && i.storedSelectivity && rows && double(*rows) >= th.selectivityMinRecords) {
            const double stored = *i.storedSelectivity;
            const double low = std::min(stored, *actual), high = std::max(stored, *actual);
            // Dividing the larger by the smaller makes the factor work in both directions. Stored
            // 0.01 against actual 0.0005 gives 20, and so does the reverse. A stored selectivity
            // of 0 would divide by zero; it counts as infinitely far apart and so passes any
            // finite limit.
            const double factor = low > 0 ? high / low : std::numeric_limits<double>::infinity();
            if (factor > th.selectivityFactor) {
                Finding f;
                f.kind = FindingKind::StaleSelectivity;
                f.table = t.name;
                f.index = i.name;
                f.figure = factor;
                f.threshold = th.selectivityFactor;
                f.figureText = "stored selectivity " + formatNumber(stored, 8) + ", actual " + formatNumber(*actual, 8)
                    + " (" + n(double(*i.nodes - *i.totalDuplicates)) + " distinct keys) on a table of "
                    + n(double(*rows)) + " records";
                f.thresholdText = "apart by more than a factor of " + n(th.selectivityFactor) + " on a table of at least "
                    + n(th.selectivityMinRecords) + " records";
                f.advice = "The optimizer plans with an outdated selectivity: recompute it.";
                f.statement = setStatisticsStatement(i.name);
                out.push_back(std::move(f));
            }
        }
    }
}

void headerFindings(const Header& h, const Thresholds& th, std::vector<Finding>& out)
{
    const TransactionGaps g = transactionGaps(h);
    if (g.nextMinusOldestActive && double(*g.nextMinusOldestActive) > th.transactionGap) {
        // The critical limit is looked at only once the warning limit has been passed. A critical
        // limit set below the warning limit therefore raises nothing earlier; it just makes the
        // finding critical from the start.
        const bool critical = double(*g.nextMinusOldestActive) > th.transactionGapCritical;
        Finding f;
        f.severity = critical ? Severity::Critical : Severity::Warning;
        f.kind = FindingKind::OldestActiveGap;
        f.figure = double(*g.nextMinusOldestActive);
        f.threshold = critical ? th.transactionGapCritical : th.transactionGap;
        // The wording reads figure and threshold back from the finding, so both must be assigned
        // before the texts are built.
        f.figureText = "next transaction " + n(double(*h.nextTransaction)) + " is " + n(f.figure)
            + " ahead of the oldest active " + n(double(*h.oldestActive));
        f.thresholdText = "more than " + n(f.threshold) + " transactions";
        f.advice = "A transaction that stays open holds back garbage collection: find the attachment that holds "
                   "the oldest active transaction and end it.";
        out.push_back(std::move(f));
    }
    // An interval of 0 means no automatic sweep in Firebird, so there is nothing to measure
    // against. A snapshot at 30000 and an oldest transaction at 5000 are 25000 apart, which would
    // pass an interval of 20000.
    if (g.oldestSnapshotMinusOldest && g.sweepInterval > 0 && *g.oldestSnapshotMinusOldest > g.sweepInterval) {
        Finding f;
        f.kind = FindingKind::SweepGap;
        f.figure = double(*g.oldestSnapshotMinusOldest);
        f.threshold = double(g.sweepInterval);
        f.figureText = "oldest snapshot " + n(double(*h.oldestSnapshot)) + " is " + n(f.figure)
            + " ahead of the oldest transaction " + n(double(*h.oldestTransaction));
        f.thresholdText = "the sweep interval " + n(f.threshold)
            + (h.sweepInterval ? std::string() : std::string(" (the default; the header stores none)"));
        f.advice = "The automatic sweep is due or cannot move the oldest transaction on: sweep the database at a "
                   "quiet time, and if the gap stays, look for transactions in limbo.";
        out.push_back(std::move(f));
    }
}

} // namespace

// Header findings are collected first, but the order of collection matters only for findings that
// compare equal in the sort.
std::vector<Finding> findingsOf(const Report& report, const Thresholds& thresholds)
{
    std::vector<Finding> out;
    headerFindings(report.header, thresholds, out);
    for (const TableStats& t : report.tables)
        tableFindings(t, thresholds, out);
    // Critical is declared after Warning, so the greater severity goes first. Kinds follow their
    // order in the enum, which makes that order visible in the output. Being stable, the sort
    // leaves findings with equal severity, kind and names in the order of the report.
    std::stable_sort(out.begin(), out.end(), [](const Finding& a, const Finding& b) {
        if (a.severity != b.severity)
            return a.severity > b.severity;
        return std::tie(a.kind, a.table, a.index) < std::tie(b.kind, b.table, b.index);
    });
    return out;
}

} // namespace analysis
