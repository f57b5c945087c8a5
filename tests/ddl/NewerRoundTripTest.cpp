// The round trip (ddl/RoundTrip.h) on Firebird 4 and 5 servers, compared with the isql of that
// version: the fixtures of what those versions hold (tests/fixtures/schemas45; a script whose
// name starts with "fb5_" holds what only Firebird 5 has), the schema fixtures of every version
// and the version's own employee database. Then the table templates and vigilo-cli's DDL of a
// table with every new type. Each test runs against the server VIGILO_TEST_FB4 or VIGILO_TEST_FB5
// names, with the isql of VIGILO_TEST_FB4_ROOT / VIGILO_TEST_FB5_ROOT, and skips, saying which
// variable is missing, when no server is named (support/NewerServer.h).
#include "actions/TableSqlTemplates.h"
#include "ddl/RoundTrip.h"
#include "fb/Attachment.h"
#include "fb/Extract.h"
#include "support/NewerServer.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <tuple>

using namespace ddltest;
using testsupport::ScratchDatabase;
using testsupport::TestServer;

namespace {

struct Fixture {
    int major;
    std::string folder;   // "schemas", "schemas45", or empty for the employee database
    std::string name;
};

void PrintTo(const Fixture& f, std::ostream* os)
{
    *os << "Firebird " << f.major << ": " << (f.folder.empty() ? f.name : f.folder + "/" + f.name);
}

std::vector<Fixture> fixtures()
{
    std::vector<Fixture> all;
    for (int major : {5, 4}) {
        all.push_back({major, "", "employee"});
        for (const char* folder : {"schemas", "schemas45"})
            for (const std::string& name : scriptsIn(fixturesDir() + "/" + folder))
                if (major >= 5 || name.rfind("fb5_", 0) != 0)
                    all.push_back({major, folder, name});
    }
    return all;
}

// The server of the version, with its isql; skips the test when none is named.
class NewerServerTest {
protected:
    std::optional<RoundTripServer> where(int major)
    {
        std::optional<TestServer> server = testsupport::newerServer(major);
        if (!server)
            return std::nullopt;
        return RoundTripServer{*server, newerServerIsql(major, *server), "ddl_fb" + std::to_string(major) + "_"};
    }
};

class NewerRoundTrip : public ::testing::TestWithParam<Fixture>, protected NewerServerTest {};

} // namespace

TEST_P(NewerRoundTrip, ScriptRebuildsAnEquivalentDatabase)
{
    const Fixture& f = GetParam();
    std::optional<RoundTripServer> server = where(f.major);
    if (!server)
        GTEST_SKIP() << testsupport::newerServerMissing(f.major);
    if (!f.folder.empty()) {
        expectFixtureRoundTrip(*server, f.folder + "_" + f.name, fixturesDir() + "/" + f.folder + "/" + f.name + ".sql");
        return;
    }
    // The employee database that comes with the server (the Firebird 3 script that makes it
    // elsewhere does not load on 4 and 5), read where it is.
    const char* root = std::getenv(("VIGILO_TEST_FB" + std::to_string(f.major) + "_ROOT").c_str());
    const std::string employee = std::string(root ? root : "") + "/examples/empbuild/employee.fdb";
    if (!std::filesystem::exists(employee))
        GTEST_SKIP() << "no " << employee << " in the Firebird " << f.major << " installation";
    expectRoundTrip(*server, "employee", server->server.host + ":" + employee, employee);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NewerRoundTrip, ::testing::ValuesIn(fixtures()),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                             const Fixture& f = info.param;
                             return "Firebird" + std::to_string(f.major) + "_"
                                  + parameterName(f.folder.empty() ? f.name : f.folder + "_" + f.name);
                         });

namespace {

class NewerTables : public ::testing::TestWithParam<int>, protected NewerServerTest {};

} // namespace

// The table of every new type: its templates describe it (the types come as text), the identity
// column GENERATED ALWAYS stays out of the insert, and vigilo-cli prints its templates and the
// database's DDL, the script the round trip rebuilds the database from.
TEST_P(NewerTables, TemplatesAndTheCliOfTheNewTypes)
{
    const int major = GetParam();
    std::optional<RoundTripServer> server = where(major);
    if (!server)
        GTEST_SKIP() << testsupport::newerServerMissing(major);
    ScratchDatabase db(server->server, server->prefix + "templates.fdb");
    ProgramResult made = server->isql.apply(fixturesDir() + "/schemas45/types_and_objects.sql", db.connectionString());
    ASSERT_EQ(made.exitCode, 0) << made.err;

    fb::Attachment att = db.attach();
    const std::string text = actions::TableSqlTemplatesOrThrow(att, "LEDGER");
    EXPECT_NE(text.find("Insert into LEDGER (\r\nAMOUNT,\r\nBIG,\r\nSMALL_BIG,\r\nRATE,\r\nRATE34,\r\nAT_TZ,\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("HASH,\r\nPAYLOAD,\r\nKEYED,\r\nTOTAL)\r\nvalues (\r\n:AMOUNT,\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("select ID,\r\nAMOUNT,\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("DOUBLED,\r\nAS_TEXT,\r\nAS_UTC\r\n from LEDGER\r\norder by ID\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Set\r\nID =: ID,\r\nAMOUNT =: AMOUNT,\r\n"), std::string::npos) << text;
    const std::string temporary = actions::TableSqlTemplatesOrThrow(att, "GT_WORK");
    EXPECT_NE(temporary.find("Insert into GT_WORK (\r\nA,\r\nB,\r\nC)"), std::string::npos) << temporary;
    fb::Extract extract(att);
    extract.extractObject(fb::MetadataKind::Database);
    att.close();

    auto cli = [&](std::vector<std::string> args) {
        for (const std::string a : {"--server", server->server.host.c_str(), "--protocol", "TCP"})
            args.push_back(a);
        return testsupport::runWithLogin(server->server, VIGILO_CLI_PATH, args);
    };
    ProgramResult templates = cli({"templates", db.path(), "LEDGER"});
    EXPECT_EQ(templates.exitCode, 0) << templates.err;
    EXPECT_EQ(templates.out, text) << templates.err;
    ProgramResult ddl = cli({"ddl", db.path()});
    EXPECT_EQ(ddl.exitCode, 0) << ddl.err;
    EXPECT_EQ(ddl.out, joinLines(extract.items()));
    ProgramResult one = cli({"ddl", db.path(), "--table", "LEDGER"});
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_NE(one.out.find("CREATE TABLE LEDGER (\n    ID BIGINT GENERATED ALWAYS AS IDENTITY (START WITH 1000 INCREMENT BY 10),\n"
                           "    AMOUNT NUMERIC(38, 6),\n    BIG INT128 DEFAULT 170141183460469231731687303715884105727,\n"),
              std::string::npos)
        << one.out;
    EXPECT_NE(one.out.find("\n) SQL SECURITY INVOKER ENABLE PUBLICATION;\n"), std::string::npos) << one.out;
}

INSTANTIATE_TEST_SUITE_P(Versions, NewerTables, ::testing::Values(5, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Firebird" + std::to_string(info.param) + "_tables";
                         });
