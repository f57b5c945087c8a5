// The header page as the statistics service writes it: the values the properties and the
// shutdown are read back from.
#include "fb/Error.h"
#include "fb/HeaderPage.h"

#include <gtest/gtest.h>

namespace {

// Builds the report as the lines the parser takes, with fixed values around the two parts a test
// varies: the text after the attributes label and one line of variable data. The tests rely on the
// fixed values (page size 8192, 2048 buffers, dialect 1) and on the position of the attributes
// line.
std::vector<std::string> report(const std::string& attributes, const std::string& variable)
{
    std::vector<std::string> lines = {"",
                                      "Database \"/data/employee.fdb\"",
                                      "Gstat execution time Wed Dec 16 20:35:33 2026",
                                      "",
                                      "Database header page information:",
                                      "\tFlags\t\t\t0",
                                      "\tPage size\t\t8192",
                                      "\tPage buffers\t\t2048",
                                      "\tDatabase dialect\t1",
                                      "\tAttributes\t\t" + attributes,
                                      "",
                                      "    Variable header data:"};
    // With an empty argument the line is left out altogether, not added blank, so the variable
    // part goes straight from its heading to the end mark.
    if (!variable.empty())
        lines.push_back(variable);
    lines.push_back("\t*END*");
    return lines;
}

} // namespace

TEST(HeaderPage, ReadsTheValuesAndEachAttribute)
{
    const struct {
        std::string attributes;
        bool forcedWrites, readOnly;
        fb::ShutdownMode shutdown;
    } cases[] = {
        {"", false, false, fb::ShutdownMode::Normal},   // no attribute: the line ends after its name
        {"force write", true, false, fb::ShutdownMode::Normal},
        {"force write, read only", true, true, fb::ShutdownMode::Normal},
        {"multi-user maintenance", false, false, fb::ShutdownMode::Multi},
        {"force write, single-user maintenance", true, false, fb::ShutdownMode::Single},
        {"read only, full shutdown", false, true, fb::ShutdownMode::Full},
    };
    // The values outside the attributes are compared again for each case, so that reading the
    // attribute text cannot disturb them unnoticed.
    for (const auto& c : cases) {
        const fb::HeaderPage h = fb::parseHeaderPage(report(c.attributes, "\tSweep interval:\t\t20000"));
        EXPECT_EQ(h.forcedWrites, c.forcedWrites) << c.attributes;
        EXPECT_EQ(h.readOnly, c.readOnly) << c.attributes;
        EXPECT_EQ(h.shutdown, c.shutdown) << c.attributes;
        EXPECT_EQ(h.database, "/data/employee.fdb");
        EXPECT_EQ(h.pageSize, 8192);
        EXPECT_EQ(h.pageBuffers, 2048);
        EXPECT_EQ(h.dialect, 1);
        EXPECT_EQ(h.sweepInterval, 20000);
    }
}

TEST(HeaderPage, ASweepIntervalNotStoredIsEmptyAndAReportWithoutHeaderIsRefused)
{
    EXPECT_EQ(fb::parseHeaderPage(report("force write", "")).sweepInterval, std::nullopt);
    // A stored interval of 0 is a value of its own and must stay apart from the empty result
    // above.
    EXPECT_EQ(fb::parseHeaderPage(report("force write", "\tSweep interval:\t\t0")).sweepInterval, 0);
    EXPECT_THROW(fb::parseHeaderPage({"", "Database \"/data/x.fdb\"", "Gstat completion time"}), fb::Error);
    std::vector<std::string> withoutAttributes = report("force write", "");
    // Index 9 is the attributes line, counting the empty first line as 0; a line added above it in
    // report() would make this erase a different one.
    withoutAttributes.erase(withoutAttributes.begin() + 9);
    EXPECT_THROW(fb::parseHeaderPage(withoutAttributes), fb::Error);
}
