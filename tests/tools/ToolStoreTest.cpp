/*
 * Checks the stored tool list by its effects: after adding, editing or deleting, the values of the
 * key and the global ToolTitleList are compared with exact expectations. The fixture starts a test
 * with an empty store, and LoadToolTitles rebuilds the title list from the key. A deletion takes
 * two steps here: DeleteTool gets the number of tools before it, then WriteToolCount gets the
 * number after it. Order matters in the comparisons, because values() returns the pairs as the key
 * lists them.
 */
#include "platform/KeyStore.h"
#include "settings/VigiloGlb.h"
#include "tools/ToolStore.h"

#include "tools/ToolTestSupport.h"

#include <gtest/gtest.h>

using tooltest::StoreTest;

namespace {

TEST_F(StoreTest, FirstAddCreatesTheKeysAndWritesTheValuesInOrder)
{
    LoadToolTitles();
    EXPECT_TRUE(ToolTitleList.isEmpty());
    AddTool({"isql", "/usr/bin/isql-fb", "/tmp", "-q"});
    EXPECT_EQ(values(), (Values{{"Title0", "isql"}, {"Path0", "/usr/bin/isql-fb"}, {"WorkingDir0", "/tmp"},
                               {"Params0", "-q"}, {"Count", "1"}}));
    EXPECT_EQ(ToolTitleList, QStringList({"isql"}));
    platform::KeyStore registry;
    EXPECT_TRUE(registry.openKey("\\Ordwell\\Settings", false));
}

TEST_F(StoreTest, EmptyFieldsAreStoredAsEmptyStrings)
{
    // A skipped write would shorten the list, since values() returns just the names that exist.
    AddTool({"", "", "", ""});
    EXPECT_EQ(values(), (Values{{"Title0", ""}, {"Path0", ""}, {"WorkingDir0", ""}, {"Params0", ""}, {"Count", "1"}}));
}

// Deleting renumbers the later tools by renaming their values; the table lists the
// key's values afterwards, in the key's order.
TEST_F(StoreTest, DeleteRenumbersTheLaterTools)
{
    struct Case {
        int tools;
        int deleted;
        Values after;
        QStringList titles;
    };
    // Renamed values keep their place in the key. Count was created after tool 0's values, so it
    // stands fifth; deleting tool 0 removes the four before it and Count moves to the front.
    const Case cases[] = {
        {3, 1,
         {{"Title0", "T0"}, {"Path0", "P0"}, {"WorkingDir0", "W0"}, {"Params0", "A0"}, {"Count", "2"},
          {"Title1", "T2"}, {"Path1", "P2"}, {"WorkingDir1", "W2"}, {"Params1", "A2"}},
         {"T0", "T2"}},
        {3, 0,
         {{"Count", "2"}, {"Title0", "T1"}, {"Path0", "P1"}, {"WorkingDir0", "W1"}, {"Params0", "A1"},
          {"Title1", "T2"}, {"Path1", "P2"}, {"WorkingDir1", "W2"}, {"Params1", "A2"}},
         {"T1", "T2"}},
        {3, 2,
         {{"Title0", "T0"}, {"Path0", "P0"}, {"WorkingDir0", "W0"}, {"Params0", "A0"}, {"Count", "2"},
          {"Title1", "T1"}, {"Path1", "P1"}, {"WorkingDir1", "W1"}, {"Params1", "A1"}},
         {"T0", "T1"}},
        {1, 0, {{"Count", "0"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tools << " tools, deleting " << c.deleted);
        reset();
        addTools(c.tools);
        DeleteTool(c.deleted, c.tools);
        WriteToolCount(c.tools - 1);
        EXPECT_EQ(ToolTitleList, c.titles);
        EXPECT_EQ(values(), c.after);
        // Reloading from the key must give the same titles that DeleteTool left in memory.
        LoadToolTitles();
        EXPECT_EQ(ToolTitleList, c.titles);
    }
}

TEST_F(StoreTest, AddAfterDeletionsKeepsGroupsOfFourSoLaterDeletionsStillWork)
{
    addTools(4);                     // T0..T3
    DeleteTool(1, 4);
    WriteToolCount(3);               // T0 T2 T3
    // With three tools left the new one takes index 3, whose names the renumbering has to have
    // freed.
    AddTool({"T4", "P4", "W4", "A4"});   // T0 T2 T3 T4
    DeleteTool(0, 4);
    WriteToolCount(3);               // T2 T3 T4
    EXPECT_EQ(ToolTitleList, QStringList({"T2", "T3", "T4"}));
    for (int i = 0; i < 3; ++i) {
        const ToolEntry t = ReadToolEntry(i);
        // "T2" gives "2", so P2, W2 and A2 must have moved together with their title.
        const QString n = t.Title.mid(1);
        EXPECT_EQ(t.Path, "P" + n);
        EXPECT_EQ(t.WorkingDir, "W" + n);
        EXPECT_EQ(t.Params, "A" + n);
    }
    EXPECT_FALSE(valueNames().contains("Title3"));
    // Three tools with four values each, plus Count.
    EXPECT_EQ(valueNames().size(), 13);
}

TEST_F(StoreTest, EditKeepsCountAndTheOrderOfTheValues)
{
    addTools(3);
    const Values before = values();
    EditTool(1, {"new", "np", "nw", "na"});
    EXPECT_EQ(ToolTitleList, QStringList({"T0", "new", "T2"}));
    // Changing a copy in place also checks that an edit does not move values to the end of the
    // key.
    Values expected = before;
    for (auto& [name, value] : expected) {
        if (name == "Title1") value = "new";
        if (name == "Path1") value = "np";
        if (name == "WorkingDir1") value = "nw";
        if (name == "Params1") value = "na";
    }
    EXPECT_EQ(values(), expected);
}

TEST_F(StoreTest, MissingValuesReadAsEmptyAndAWronglyTypedCountIsAnError)
{
    addTools(2);
    platform::KeyStore registry;
    ASSERT_TRUE(registry.openKey(ToolsKey, false));
    // Count stays 2, so the gap keeps its row as an empty title and later indexes do not shift.
    registry.deleteValue("Title1");
    LoadToolTitles();
    EXPECT_EQ(ToolTitleList, QStringList({"T0", ""}));
    EXPECT_EQ(ReadToolEntry(7).Path, "");

    registry.writeString("Count", "2");
    EXPECT_THROW(LoadToolTitles(), platform::RegistryError);
    EXPECT_THROW(AddTool({"x", "", "", ""}), platform::RegistryError);

    registry.writeInteger("Count", 2000000000);
    LoadToolTitles();   // not two thousand million empty titles
    // Eight is also the number of values in the key if the refused AddTool wrote nothing: four of
    // T0, three of T1 and Count.
    EXPECT_EQ(ToolTitleList.size(), 8);
}

TEST_F(StoreTest, NoKeyMeansNoTools)
{
    ToolTitleList = {"stale"};
    LoadToolTitles();
    EXPECT_TRUE(ToolTitleList.isEmpty());
    EXPECT_EQ(ReadToolEntry(0).Title, "");
    // The blank between program and parameters stays even when the parameters are empty.
    EXPECT_EQ(ToolCommandLine({"t", "C:\\Tools\\run.exe", "", ""}), "C:\\Tools\\run.exe ");
    EXPECT_EQ(ToolCommandLine({"t", "run", "", "-a b"}), "run -a b");
}

} // namespace
