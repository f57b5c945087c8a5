// Writing out a view's stale "*": which ones, with what, and where the statement stays as it
// was written. A small catalogue stands in for the server's.
#include "fb/ExtractViewText.h"
#include "fb/SqlText.h"

#include <gtest/gtest.h>

using namespace fb::extract;

namespace {

// T gained NEW since the views were made; U and the procedure P did not change.
std::optional<SourceColumns> lookup(const std::string& package, const std::string& name)
{
    if (!package.empty())
        return std::nullopt;
    if (name == "T")
        return SourceColumns{{"ID", "A", "B", "NEW"}, std::set<std::string>{"ID", "A", "B"}, {0, 1, 2, 3}};
    if (name == "U")
        return SourceColumns{{"ID", "C", "D"}, std::set<std::string>{"ID", "C", "D"}, {0, 1, 2}};
    if (name == "W")   // gained NEW, but the catalogue does not tell which columns a view was made with
        return SourceColumns{{"ID", "A", "B", "NEW"}, std::nullopt, {0, 1, 2, 3}};
    if (name == "P")
        return SourceColumns{{"X", "Y"}, std::nullopt, {}};
    return std::nullopt;
}

std::string quote(const std::string& name) { return fb::quoteIdentifier(name, 3); }

ViewFacts columns(std::vector<std::string> names)
{
    ViewFacts f;
    f.columns = std::move(names);
    f.shows.resize(f.columns.size());
    return f;
}

} // namespace

TEST(ViewText, StaleStarsAreWrittenOutWhereTheirColumnsMatter)
{
    struct Case {
        const char* source;
        ViewFacts facts;
        const char* expected;
    } cases[] = {
        {"select * from T", columns({"ID", "A", "B"}), "select ID, A, B from T"},
        {"select * from U", columns({"ID", "C", "D"}), "select * from U"},
        {"select * from T union all select * from U", columns({"ID", "A", "B"}),
         "select ID, A, B from T union all select * from U"},
        {"with c as (select * from T) select * from c", columns({"ID", "A", "B"}),
         "with c as (select ID, A, B from T) select * from c"},
        // The innermost is written out; what passes its columns on stays.
        {"select d.* from (select x.*, 1 as one from (select * from T) x) d", columns({"ID", "A", "B", "ONE"}),
         "select d.* from (select x.*, 1 as one from (select ID, A, B from T) x) d"},
        // Only names are taken from it: it applies as written.
        {"select d.A from (select * from T) d", columns({"A"}), "select d.A from (select * from T) d"},
        // A column list fixes the count; without the catalogue's word, the columns added first.
        {"select a, b from (select * from W) r (a, b, c)", columns({"A", "B"}),
         "select a, b from (select ID, A, B from W) r (a, b, c)"},
        {"select * from T join U on U.ID = T.ID", columns({"ID", "A", "B", "ID1", "C", "D"}),
         "select T.ID, T.A, T.B, U.ID, U.C, U.D from T join U on U.ID = T.ID"},
        {"select \"x\".* from T \"x\"", columns({"ID", "A", "B"}), "select \"x\".ID, \"x\".A, \"x\".B from T \"x\""},
        {"select /* *, */ * from T where A <> '*,' -- *", columns({"ID", "A", "B"}),
         "select /* *, */ ID, A, B from T where A <> '*,' -- *"},
        {"select first 5 skip 1 distinct * from T order by 1", columns({"ID", "A", "B"}),
         "select first 5 skip 1 distinct ID, A, B from T order by 1"},
        {"select * from P(1) p union all select ID, A from T", columns({"X", "Y"}),
         "select * from P(1) p union all select ID, A from T"},
        // Where it cannot tell, the statement stays as it was written.
        {"select * from T join U using (ID)", columns({"ID", "A", "B", "C", "D"}),
         "select * from T join U using (ID)"},
        {"select * from T where (", columns({"ID", "A", "B"}), "select * from T where ("},
        {"select * from NOWHERE", columns({"ID"}), "select * from NOWHERE"},
        {"select * from T", columns({"ID", "A"}), "select * from T"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rewriteStaleStars(c.source, c.facts, lookup, quote), c.expected) << c.source;
}

// The view's own columns show the order in which a "*" gave the columns of a table that moved
// some since: by the columns they show, else by their names.
TEST(ViewText, TheViewsColumnsGiveTheOrderTheViewWasMadeWith)
{
    ViewFacts shown = columns({"FIRST", "SECOND", "THIRD"});
    shown.shows = {std::make_pair(std::string("T"), std::string("B")), std::make_pair(std::string("T"), std::string("ID")),
                   std::make_pair(std::string("T"), std::string("A"))};
    EXPECT_EQ(rewriteStaleStars("select * from T", shown, lookup, quote), "select B, ID, A from T");
    // Every "*" over the table gave that order, in each branch.
    EXPECT_EQ(rewriteStaleStars("select * from T union select * from T", columns({"B", "ID", "A"}), lookup, quote),
              "select B, ID, A from T union select B, ID, A from T");
}
