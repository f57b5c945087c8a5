// The whole-database script rebuilds the database: for each schema fixture and for the
// employee example database, extract the script, apply it with isql to an empty database
// and compare isql's own extraction of both databases, a fingerprint of both catalogues
// read from the system tables, and then our own extraction of both (ddl/RoundTrip.h).
#include "ddl/RoundTrip.h"

#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ddltest;
using testsupport::TestServer;

namespace {

// "employee" (the example database the fixture script made) and every schema script.
std::vector<std::string> fixtureNames()
{
    std::vector<std::string> names = scriptsIn(schemaFixturesDir());
    names.insert(names.begin(), "employee");
    return names;
}

class RoundTrip : public ::testing::TestWithParam<std::string> {};

} // namespace

TEST_P(RoundTrip, ScriptRebuildsAnEquivalentDatabase)
{
    const TestServer& server = TestServer::get();
    const RoundTripServer where{server, testServerIsql(), "roundtrip_"};
    const std::string name = GetParam();
    if (name == "employee")
        expectRoundTrip(where, name, server.tcpPath("employee.fdb"), server.localPath("employee.fdb"));
    else
        expectFixtureRoundTrip(where, name, schemaFixturesDir() + "/" + name + ".sql");
}

// Without its fixtures the round trips of the schemas would silently not run.
TEST(RoundTripFixtures, TheSchemaScriptsAreThere)
{
    const std::vector<std::string> found = scriptsIn(schemaFixturesDir());
    EXPECT_NE(std::find(found.begin(), found.end(), "corners"), found.end())
        << "no schema fixtures in " << schemaFixturesDir();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RoundTrip, ::testing::ValuesIn(fixtureNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return parameterName(info.param); });
