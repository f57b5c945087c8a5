// The findings against their thresholds: each rule just under, at and over its threshold,
// thresholds changed by name, the header's transaction gaps, and the statement that
// recomputes a stale selectivity.
#include "analysis/AnalysisSettings.h"
#include "analysis/Findings.h"
#include "platform/KeyStore.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <limits>

using namespace analysis;

namespace {

// Whatever the setter leaves alone keeps its default, and a table without figures gives no
// finding, so a case sets just the figures its rule looks at.
TableStats tableWith(const std::function<void(TableStats&)>& set)
{
    TableStats t;
    t.name = "T";
    set(t);
    return t;
}

// Works as tableWith does, for an index; the result is put into a table's indexes, because the
// rules reach an index through its table.
IndexStats indexWith(const std::function<void(IndexStats&)>& set)
{
    IndexStats i;
    i.name = "IX";
    set(i);
    return i;
}

// The report's header stays at its defaults, which give no transaction gap findings, so the result
// comes from the table and its indexes alone.
std::vector<Finding> findingsOfTable(const TableStats& t, const Thresholds& th = {})
{
    Report r;
    r.tables = {t};
    return findingsOf(r, th);
}

// Keeps the order of the findings, so a comparison also checks which one comes first.
std::vector<FindingKind> kinds(const std::vector<Finding>& findings)
{
    std::vector<FindingKind> k;
    for (const Finding& f : findings)
        k.push_back(f.kind);
    return k;
}

using Kinds = std::vector<FindingKind>;

} // namespace

TEST(Findings, EachRuleAtItsThreshold)
{
    // Two conditions can raise this finding: more than 10% back versions on more than 1000
    // records, or a chain longer than 20 on a table of any size. The cases hold one still while
    // moving the other.
    auto versions = [](int64_t records, int64_t versions, int64_t chain) {
        return tableWith([=](TableStats& t) {
            t.records = records;
            t.versions = versions;
            t.maxVersions = chain;
        });
    };
    auto fill = [](double percent, int64_t pages) {
        return tableWith([=](TableStats& t) {
            t.averageFill = percent;
            t.dataPages = pages;
        });
    };
    // The records are optional here: where they are nullopt, the index rules must take the number
    // of nodes as the size of the table. Capturing by reference is enough because tableWith runs
    // the setter before it returns.
    auto indexed = [](std::optional<int64_t> records, IndexStats i) {
        return tableWith([&](TableStats& t) {
            t.records = records;
            t.indexes = {i};
        });
    };
    auto depth = [](int64_t d) { return indexWith([=](IndexStats& i) { i.depth = d; }); };
    // Total and maximum are equal, which means that all the duplicates belong to a single key.
    auto dups = [](int64_t nodes, int64_t maxDup) {
        return indexWith([=](IndexStats& i) {
            i.nodes = nodes;
            i.maxDuplicates = maxDup;
            i.totalDuplicates = maxDup;
        });
    };
    // The maximum of 0 duplicates keeps the duplicates rule quiet. The actual selectivity follows
    // from the nodes and totalDup: 1000 nodes without duplicates give 0.001, so a stored 0.01 is
    // exactly 10 times that and 0.011 is 11 times.
    auto stale = [](int64_t nodes, int64_t totalDup, std::optional<double> stored) {
        return indexWith([=](IndexStats& i) {
            i.nodes = nodes;
            i.totalDuplicates = totalDup;
            i.maxDuplicates = 0;
            i.storedSelectivity = stored;
        });
    };
    // The limits are exclusive: 200 versions on 2000 records are exactly 10% and give nothing, 201
    // are 10.05% and give a finding. The exception is the table size for a stale selectivity,
    // where 1000 records are already enough. An empty index has no distinct key to compare with,
    // so even a stored 0 gives nothing there.
    const struct {
        const char* what;
        TableStats table;
        Kinds expected;
    } cases[] = {
        {"back versions 10% of 2000 records: not more than 10%", versions(2000, 200, 1), {}},
        {"back versions 10.05% of 2000 records", versions(2000, 201, 1), {FindingKind::BackVersions}},
        {"many back versions on 1000 records: not more than 1000", versions(1000, 5000, 5), {}},
        {"a chain of 20: not longer than 20", versions(10, 100, 20), {}},
        {"a chain of 21 on a small table", versions(10, 100, 21), {FindingKind::BackVersions}},
        {"fill 45% of 1000 pages: not under 45%", fill(45, 1000), {}},
        {"fill 44% of 101 pages", fill(44, 101), {FindingKind::LowFill}},
        {"fill 10% of 100 pages: not more than 100 pages", fill(10, 100), {}},
        {"depth 3", indexed(0, depth(3)), {}},
        {"depth 4", indexed(0, depth(4)), {FindingKind::IndexDepth}},
        {"max duplicates 50% of the nodes", indexed(20000, dups(20000, 10000)), {}},
        {"max duplicates just over 50%", indexed(20000, dups(20000, 10001)), {FindingKind::Duplicates}},
        {"duplicates on 10000 records: not more than 10000", indexed(10000, dups(10000, 9999)), {}},
        {"duplicates, records unknown: the nodes count them", indexed(std::nullopt, dups(20000, 19999)),
         {FindingKind::Duplicates}},
        {"stored selectivity 10 times the actual", indexed(1000, stale(1000, 0, 0.01)), {}},
        {"stored selectivity 11 times the actual", indexed(1000, stale(1000, 0, 0.011)), {FindingKind::StaleSelectivity}},
        {"stored selectivity a tenth of the actual", indexed(1000, stale(10, 0, 0.01)), {}},
        {"stored selectivity 0, never computed", indexed(1000, stale(10, 0, 0.0)), {FindingKind::StaleSelectivity}},
        {"stored selectivity not read", indexed(1000, stale(10, 0, std::nullopt)), {}},
        {"an empty index", indexed(1000, stale(0, 0, 0.0)), {}},
        {"stale selectivity on 999 records: fewer than 1000", indexed(999, stale(999, 0, 0.0)), {}},
        {"stale selectivity, records unknown: the nodes count them", indexed(std::nullopt, stale(1000, 0, 0.0)),
         {FindingKind::StaleSelectivity}},
        {"stale selectivity, records unknown, 999 nodes", indexed(std::nullopt, stale(999, 0, 0.0)), {}},
        {"no figures at all", tableWith([](TableStats&) {}), {}},
    };
    for (const auto& c : cases) {
        // The description appears with a failure, which would otherwise not tell which case of the
        // table it came from.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kinds(findingsOfTable(c.table)), c.expected);
    }
}

TEST(Findings, AFindingNamesTheObjectFigureThresholdAdviceAndStatement)
{
    // Both conditions for back versions hold here, 300% of the records and a chain of 25, yet they
    // must give one finding that names both figures.
    TableStats t = tableWith([](TableStats& t) {
        t.name = "ORDERS";
        t.records = 2000;
        t.versions = 6000;
        t.maxVersions = 25;
    });
    // A stored selectivity of 0 against 12000 distinct keys makes the index stale by any factor.
    t.indexes = {indexWith([](IndexStats& i) {
        i.name = "Order date";
        i.nodes = 12000;
        i.totalDuplicates = 0;
        i.storedSelectivity = 0;
    })};
    const std::vector<Finding> f = findingsOfTable(t);
    // The table's own finding comes before that of its index. The assertion also guards the f[0]
    // and f[1] below.
    ASSERT_EQ(kinds(f), (Kinds{FindingKind::BackVersions, FindingKind::StaleSelectivity}));
    EXPECT_EQ(f[0].object(), "table ORDERS");
    EXPECT_EQ(f[0].figureText, "6000 back versions for 2000 records (300%), longest chain 25");
    EXPECT_EQ(f[0].thresholdText,
              "more than 10% of the records on a table of more than 1000 records; a version chain longer than 20");
    // The numeric figure and threshold are those of the percentage, although the chain is over its
    // limit as well.
    EXPECT_EQ(f[0].figure, 300);
    EXPECT_EQ(f[0].threshold, 10);
    EXPECT_FALSE(f[0].advice.empty());
    // Not every finding comes with a statement: back versions have advice only, and the statement
    // is then empty.
    EXPECT_EQ(f[0].statement, "");
    EXPECT_EQ(f[1].object(), "index Order date of table ORDERS");
    // The size quoted is the table's 2000 records, which are known, and not the 12000 nodes of the
    // index.
    EXPECT_EQ(f[1].figureText, "stored selectivity 0, actual 0.00008333 (12000 distinct keys) on a table of 2000 records");
    EXPECT_EQ(f[1].thresholdText, "apart by more than a factor of 10 on a table of at least 1000 records");
    // The figure is the factor between the stored and the actual value. No finite factor leads
    // from 0 to the actual selectivity, so it is infinity.
    EXPECT_EQ(f[1].figure, std::numeric_limits<double>::infinity());
    EXPECT_EQ(f[1].statement, "SET STATISTICS INDEX \"Order date\";");
    EXPECT_NE(f[0].key(), f[1].key());
}

TEST(Findings, SetStatisticsQuotesTheIndexName)
{
    // Only names that SQL reads back unchanged may stand bare. An unquoted lower-case name would
    // be folded to upper case, ORDER is a reserved word, and a quote within a name must be
    // doubled, or the name would end there and the rest would run as SQL.
    const std::pair<const char*, const char*> cases[] = {
        {"IDX_ORDERS", "SET STATISTICS INDEX IDX_ORDERS;"},
        {"RDB$PRIMARY1", "SET STATISTICS INDEX RDB$PRIMARY1;"},
        {"idx", "SET STATISTICS INDEX \"idx\";"},
        {"ORDER", "SET STATISTICS INDEX \"ORDER\";"},
        {"a\"; DROP TABLE X; --", "SET STATISTICS INDEX \"a\"\"; DROP TABLE X; --\";"},
    };
    for (const auto& [name, statement] : cases)
        EXPECT_EQ(setStatisticsStatement(name), statement);
}

TEST(Findings, TransactionGapsFromTheHeader)
{
    // For the sweep interval nullopt and 0 differ: nullopt means the header stores none and the
    // default applies, while 0 means that the automatic sweep is off and no sweep gap is reported.
    auto header = [](int64_t oit, int64_t oat, int64_t ost, int64_t next, std::optional<int64_t> sweep) {
        Header h;
        h.oldestTransaction = oit;
        h.oldestActive = oat;
        h.oldestSnapshot = ost;
        h.nextTransaction = next;
        h.sweepInterval = sweep;
        return h;
    };
    // Each gap is moved on its own. With the oldest active at 100 and next at 20100 the gap is
    // exactly 20000 and gives nothing; one more is a warning, and 200001 is critical. The sweep
    // cases keep next within 5 of the oldest active, so that only the distance from the oldest to
    // the snapshot counts: 20101 - 100 = 20001.
    const struct {
        const char* what;
        Header header;
        std::vector<std::pair<FindingKind, Severity>> expected;
    } cases[] = {
        {"all close", header(100, 101, 101, 105, std::nullopt), {}},
        {"next 20000 ahead of the oldest active", header(100, 100, 100, 20100, std::nullopt), {}},
        {"20001 ahead", header(100, 100, 100, 20101, std::nullopt), {{FindingKind::OldestActiveGap, Severity::Warning}}},
        {"200001 ahead", header(100, 100, 100, 200101, 0), {{FindingKind::OldestActiveGap, Severity::Critical}}},
        {"snapshot 20001 past the oldest, the default interval", header(100, 20101, 20101, 20105, std::nullopt),
         {{FindingKind::SweepGap, Severity::Warning}}},
        {"snapshot 5000 past the oldest, interval 5000", header(100, 5100, 5100, 5105, 5000), {}},
        {"snapshot 5001 past the oldest, interval 5000", header(100, 5101, 5101, 5105, 5000),
         {{FindingKind::SweepGap, Severity::Warning}}},
        {"automatic sweep off", header(100, 90100, 90100, 90105, 0), {}},
        {"both, the critical first", header(100, 30000, 30000, 300000, std::nullopt),
         {{FindingKind::OldestActiveGap, Severity::Critical}, {FindingKind::SweepGap, Severity::Warning}}},
        {"no header", Header{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Report r;
        r.header = c.header;
        // The order is compared too: in the case with both gaps the critical one must come first.
        std::vector<std::pair<FindingKind, Severity>> got;
        for (const Finding& f : findingsOf(r, {}))
            got.emplace_back(f.kind, f.severity);
        EXPECT_EQ(got, c.expected);
    }
    // The four numbers give three different gaps, 100 - 20, 20 - 10 and 25 - 10, so a mix-up of
    // two header fields would show.
    const TransactionGaps g = transactionGaps(header(10, 20, 25, 100, std::nullopt));
    EXPECT_EQ(g.nextMinusOldestActive, 80);
    EXPECT_EQ(g.oldestActiveMinusOldest, 10);
    EXPECT_EQ(g.oldestSnapshotMinusOldest, 15);
    EXPECT_EQ(g.sweepInterval, DefaultSweepInterval);
}

TEST(Findings, ThresholdsAreChangedByName)
{
    Thresholds th;
    // One text sets several thresholds, separated by commas. Fractions are taken, and 0 is a valid
    // value for the gap.
    setThresholds(th, "index-depth=1,fill-percent=80.5,transaction-gap=0");
    EXPECT_EQ(th.indexDepth, 1);
    EXPECT_EQ(th.fillPercent, 80.5);
    EXPECT_EQ(th.transactionGap, 0);
    // A threshold that the text does not name keeps its value.
    EXPECT_EQ(th.versionsPercent, Thresholds{}.versionsPercent);
    // A depth of 2 is over the changed limit of 1 but within the default, so the two checks below
    // show that the thresholds passed in are the ones used.
    TableStats t = tableWith([](TableStats& t) { t.indexes = {indexWith([](IndexStats& i) { i.depth = 2; })}; });
    EXPECT_EQ(kinds(findingsOfTable(t, th)), Kinds{FindingKind::IndexDepth});
    EXPECT_EQ(kinds(findingsOfTable(t)), Kinds{});

    // Each wrong text is paired with a part of its message. The value "nan" needs a case of its
    // own because every ordered comparison with NaN is false, so a check for being below the
    // minimum or above the maximum would let it pass.
    const std::pair<const char*, const char*> wrong[] = {
        {"depth=1", "no threshold is called 'depth'; the thresholds are versions-percent, "},
        {"index-depth", "a threshold is set as NAME=VALUE, not 'index-depth'"},
        {"index-depth=", "the threshold index-depth takes a number from 0 to "},
        {"index-depth=three", "not 'three'"},
        {"index-depth=-1", "not '-1'"},
        {"fill-percent=101", "the threshold fill-percent takes a number from 0 to 100, not '101'"},
        {"selectivity-factor=0.5", "takes a number from 1 to"},
        {"index-depth=nan", "not 'nan'"},
    };
    for (const auto& [text, message] : wrong) {
        SCOPED_TRACE(text);
        Thresholds unchanged;
        try {
            setThresholds(unchanged, text);
            // Reached only when the wrong text was accepted without an exception.
            ADD_FAILURE() << "taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
    // Every threshold has a name, a description and a reason, and its default is in its range.
    const Thresholds defaults;
    for (const ThresholdInfo& info : thresholdInfos()) {
        SCOPED_TRACE(std::string(info.name));
        EXPECT_FALSE(info.description.empty());
        EXPECT_FALSE(info.why.empty());
        // The member pointer picks the field that belongs to the description; info.value is
        // evaluated before the .* operator, so no parentheses are needed.
        EXPECT_GE(defaults.*info.value, info.minimum);
        EXPECT_LE(defaults.*info.value, info.maximum);
    }
}

TEST(Findings, ThresholdsKeptInTheKeyStore)
{
    // The folder is declared before the store that keeps its file there, so it is destroyed after
    // the store, and its contents go with it.
    QTemporaryDir dir;
    platform::KeyStore store(dir.filePath(QStringLiteral("keystore.txt")));
    // The same list is passed to each load. It must stay empty until the damaged value is read, so
    // that the single entry at the end comes from that load.
    std::vector<std::string> problems;
    EXPECT_EQ(loadThresholds(store, problems).indexDepth, Thresholds{}.indexDepth) << "no key: the defaults";
    EXPECT_TRUE(problems.empty());

    Thresholds changed;
    changed.indexDepth = 4;
    changed.versionsPercent = 12.5;
    saveThresholds(store, changed);
    const Thresholds read = loadThresholds(store, problems);
    EXPECT_TRUE(problems.empty());
    // Goes through all the thresholds, so those left at their defaults must survive saving and
    // loading as well as the two changed ones.
    for (const ThresholdInfo& info : thresholdInfos())
        EXPECT_EQ(read.*info.value, changed.*info.value) << info.name;

    store.openKey(QLatin1String(ThresholdsKey), false);
    // Spoils one of the values that saveThresholds wrote and leaves the others in place.
    store.writeString(QStringLiteral("fill-percent"), QStringLiteral("lots"));
    store.closeKey();
    const Thresholds damaged = loadThresholds(store, problems);
    EXPECT_EQ(damaged.fillPercent, Thresholds{}.fillPercent);
    // A value that cannot be read costs only itself: the depth of 4 saved earlier still applies.
    EXPECT_EQ(damaged.indexDepth, 4);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "The key store's value for the threshold fill-percent takes a number from 0 to 100, not 'lots'; "
                           "the default is used.");
}
