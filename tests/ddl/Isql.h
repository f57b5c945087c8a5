#pragma once

// Runs Firebird's isql as an external program for the tests. The login goes to it through
// its environment (ISC_USER, ISC_PASSWORD), never on its command line.

#include "support/TestServer.h"

#include <string>
#include <vector>

namespace ddltest {

using testsupport::ProgramResult;

// The folder of the schema fixtures (tests/fixtures/schemas): $VIGILO_FIXTURES/schemas when
// set (ctest sets it), else the one in the source tree this test was built from.
std::string schemaFixturesDir();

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
