#pragma once

// Runs Firebird's isql as an external program for the tests. The login goes to it through
// its environment (ISC_USER, ISC_PASSWORD), never on its command line.

#include "support/TestServer.h"

#include <string>
#include <utility>
#include <vector>

namespace ddltest {

using testsupport::ProgramResult;

// The folder of the schema fixtures (tests/fixtures/schemas): $VIGILO_FIXTURES/schemas when
// set (ctest sets it), else the one in the source tree this test was built from.
std::string schemaFixturesDir();

// The folder of all fixtures ($VIGILO_FIXTURES, else the source tree's tests/fixtures).
std::string fixturesDir();

// An isql program with the login it runs as (through its environment) and what else it needs
// there: Debian's isql-fb for the test server, or the isql of a Firebird 4 or 5 installation,
// which extracts as that version does.
struct IsqlProgram {
    std::string program;
    testsupport::TestServer server;   // the login
    std::vector<std::pair<std::string, std::string>> environment;

    ProgramResult run(const std::vector<std::string>& args) const;
    // Runs a script file on a database (host:path); isql stops at the first error.
    ProgramResult apply(const std::string& scriptFile, const std::string& database) const;
    // isql's own extraction (isql -x) of a database, without the lines that name its file.
    std::string extract(const std::string& database, const std::string& fileName) const;
};

// isql-fb with the test server's login.
IsqlProgram testServerIsql();

// The isql of the Firebird installation that VIGILO_TEST_FB<major>_ROOT names (its bin/isql,
// with its own lib and root), logging in to `server`; throws std::runtime_error when the
// variable is not set or names no such program.
IsqlProgram newerServerIsql(int major, const testsupport::TestServer& server);

// Runs isql-fb with the arguments and the test server's login.
ProgramResult runIsql(const std::vector<std::string>& args);

// Runs an isql script file on a database (host:path); isql stops at the first error.
ProgramResult applyScript(const std::string& scriptFile, const std::string& database);

// isql's own extraction (isql-fb -x) of a database, without the lines that name its file.
std::string isqlExtract(const std::string& database, const std::string& fileName);

// A folder for the test's files, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);
std::string joinLines(const std::vector<std::string>& lines);

// The first line where two texts differ, with a few lines around it, for failure messages.
std::string firstDifference(const std::string& expected, const std::string& actual);

} // namespace ddltest
