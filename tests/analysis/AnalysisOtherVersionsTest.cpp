// The statistics analysis on Firebird 4 and 5 servers, when the test command is told of one
// (see support/NewerServer.h); skipped otherwise: the service's report is read whole
// (no line skipped), with the header's GUID, the blob totals and levels, records longer than a
// page, and on Firebird 5 each table's size.
#include "analysis/StatisticsRun.h"

#include "support/NewerServer.h"

#include <gtest/gtest.h>

using namespace analysis;

namespace {

class AnalysisOtherVersions : public ::testing::TestWithParam<int> {};

const TableStats& table(const Report& r, const std::string& name)
{
    for (const TableStats& t : r.tables)
        if (t.name == name)
            return t;
    throw std::runtime_error("no table " + name);
}

} // namespace

TEST_P(AnalysisOtherVersions, TheServicesReportIsReadWhole)
{
    const std::optional<testsupport::TestServer> s = testsupport::newerServer(GetParam());
    if (!s)
        GTEST_SKIP() << testsupport::newerServerMissing(GetParam());
    testsupport::ScratchDatabase db(*s, "vigilo_analysis_versions.fdb");
    // Blobs on a page of their own (level 0) and over pointer pages (level 1), and rows longer
    // than a page of incompressible text.
    db.execute("create table docs (id integer not null primary key, body blob sub_type text);\n"
               "create table wide (id integer, payload varchar(30000) character set none);\n"
               "execute block as declare i integer = 0; declare b blob sub_type text; declare j integer; begin "
               "while (i < 200) do begin b = 'short'; if (mod(i, 10) = 0) then begin b = ''; j = 0; "
               "while (j < 300) do begin b = b || uuid_to_char(gen_uuid()); j = j + 1; end end "
               "insert into docs values (:i, :b); i = i + 1; end end;\n"
               "execute block as declare i integer = 0; declare s varchar(30000) character set none; declare j integer; begin "
               "while (i < 20) do begin s = ''; j = 0; while (j < 600) do begin s = s || uuid_to_char(gen_uuid()); "
               "j = j + 1; end insert into wide values (:i, :s); i = i + 1; end end;\n");
    const Analysis a = runAnalysis({fb::TProtocol::TCP, s->host, db.path(), s->login}, {});
    const Report& r = a.report;
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.skippedLines, 0) << (r.notes.empty() ? "" : r.notes.front());
    EXPECT_EQ(r.header.odsVersion.substr(0, 3), "13.");
    EXPECT_EQ(r.header.databaseGuid.size(), 38u) << r.header.databaseGuid;
    EXPECT_TRUE(a.storedSelectivityRead);

    const TableStats& docs = table(r, "DOCS");
    EXPECT_EQ(docs.blobs, 200);
    ASSERT_FALSE(docs.blobLevels.empty());
    int64_t blobs = 0;
    for (const BlobLevel& level : docs.blobLevels)
        blobs += level.blobs.value_or(0);
    EXPECT_EQ(blobs, 200) << "the levels add up to the blobs";
    EXPECT_EQ(docs.blobsLength, 180 * 5 + 20 * 300 * 36) << "the table's total, not a level's";
    const TableStats& wide = table(r, "WIDE");
    EXPECT_GT(wide.bigRecordPages.value_or(0), 0);
    if (GetParam() >= 5) {
        EXPECT_EQ(docs.blobLevels.size(), 2u) << "Firebird 5 names the levels that hold blobs";
        for (const BlobLevel& level : docs.blobLevels)
            EXPECT_TRUE(level.length && level.pages);
        ASSERT_TRUE(docs.tableSize && docs.pointerPages && docs.dataPages && docs.blobPages && r.header.pageSize);
        EXPECT_EQ(*docs.tableSize, (*docs.pointerPages + *docs.dataPages + *docs.blobPages) * *r.header.pageSize);
    } else {
        EXPECT_EQ(docs.blobLevels.size(), 3u) << "Firebird 4 counts each level";
        EXPECT_EQ(docs.tableSize, std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, AnalysisOtherVersions, ::testing::Values(4, 5),
                         [](const ::testing::TestParamInfo<int>& info) { return "Firebird" + std::to_string(info.param); });
