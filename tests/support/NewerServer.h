#pragma once

#include "support/Program.h"
#include "support/TestServer.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A Firebird 4 or 5 server to run the tests of those versions against. The test command
// installs and starts Firebird 3 only; such a server is built by hand (README) and named to
// the tests through the environment:
//   VIGILO_TEST_FB5           HOST/PORT of a Firebird 5 server, e.g. localhost/3055
//   VIGILO_TEST_FB5_PASSWORD  its SYSDBA's password
//   VIGILO_TEST_FB5_DATA      a folder that server can create databases in
// and the same with FB4. A test that needs one skips when it is not named:
//
//   const std::optional<TestServer> fb5 = newerServer(5);
//   if (!fb5)
//       GTEST_SKIP() << newerServerMissing(5);
//
// A server that is named only in part (no password, no folder) throws std::runtime_error.
std::optional<TestServer> newerServer(int major);

// Why a test of that version skipped: "VIGILO_TEST_FB5 is not set: no Firebird 5 server to
// test against".
std::string newerServerMissing(int major);

// Runs a program with the server's login in its environment only (ISC_USER, ISC_PASSWORD), as
// runWithTestLogin does for the test server.
ProgramResult runWithLogin(const TestServer& server, const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::pair<std::string, std::string>>& environment = {});

} // namespace testsupport
