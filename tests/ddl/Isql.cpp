/*
 * Starts isql as a child process and supplies the file and text helpers used around it. The free
 * functions delegate to an IsqlProgram, whose apply and extract build an argument list and pass it
 * to run, where the login and extra environment are added. A non-zero exit code comes back in the
 * result from run and apply, so their callers must check it, while extract turns it into an
 * exception.
 */
#include "ddl/Isql.h"

#include "support/NewerServer.h"
#include "support/TestServer.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ddltest {

namespace {

// Splits at "\n" only, so a "\r" stays in its line. A final newline adds no empty line: "a\n" and
// "a" both give one line.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

} // namespace

std::string fixturesDir()
{
    // A variable set to an empty string counts as unset.
    const char* dir = std::getenv("VIGILO_FIXTURES");
    return std::string(dir && *dir ? dir : VIGILO_SOURCE_FIXTURES);
}

std::string schemaFixturesDir() { return fixturesDir() + "/schemas"; }

ProgramResult IsqlProgram::run(const std::vector<std::string>& args) const
{
    return testsupport::runWithLogin(server, program, args, environment);
}

ProgramResult IsqlProgram::apply(const std::string& scriptFile, const std::string& database) const
{
    return run({"-q", "-b", "-ch", "UTF8", "-i", scriptFile, database});
}

std::string IsqlProgram::extract(const std::string& database, const std::string& fileName) const
{
    ProgramResult r = run({"-x", "-ch", "UTF8", database});
    if (r.exitCode != 0)
        throw std::runtime_error(program + " -x failed: " + r.err);
    std::string kept;
    // Drops a line when fileName occurs anywhere in it, so the name must be distinctive; an empty
    // one matches every line and leaves nothing.
    for (const std::string& l : lines(r.out))
        if (l.find(fileName) == std::string::npos)
            kept += l + "\n";
    return kept;
}

IsqlProgram testServerIsql() { return {"isql-fb", testsupport::TestServer::get(), {}}; }

IsqlProgram newerServerIsql(int major, const testsupport::TestServer& server)
{
    // For major 5 this is VIGILO_TEST_FB5_ROOT.
    const std::string variable = "VIGILO_TEST_FB" + std::to_string(major) + "_ROOT";
    const char* root = std::getenv(variable.c_str());
    if (!root || !*root)
        throw std::runtime_error(variable + " is not set: it names the Firebird " + std::to_string(major)
                                 + " installation whose isql the DDL is compared with");
    const std::string program = std::string(root) + "/bin/isql";
    if (access(program.c_str(), X_OK) != 0)
        throw std::runtime_error(variable + " names no installation with " + program);
    // Its own messages, configuration and client library, not Debian's.
    return {program, server, {{"FIREBIRD", root}, {"LD_LIBRARY_PATH", std::string(root) + "/lib"}}};
}

ProgramResult runIsql(const std::vector<std::string>& args) { return testServerIsql().run(args); }

ProgramResult applyScript(const std::string& scriptFile, const std::string& database)
{
    return testServerIsql().apply(scriptFile, database);
}

std::string isqlExtract(const std::string& database, const std::string& fileName)
{
    return testServerIsql().extract(database, fileName);
}

TempDir::TempDir()
{
    // mkdtemp replaces the X characters in place, so pattern must be a writable string and holds
    // the real folder name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "vigilo-ddl-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

// Binary mode keeps "\r\n" as stored. A file that cannot be opened reads as "", just like an empty
// one.
std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

std::string firstDifference(const std::string& expected, const std::string& actual)
{
    std::vector<std::string> a = lines(expected), b = lines(actual);
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    // Both texts ended together, so they match line by line; a missing final newline alone is not
    // reported.
    if (i == a.size() && i == b.size())
        return "no difference";
    std::string out = "first difference at line " + std::to_string(i + 1) + ":\n";
    size_t from = i >= 3 ? i - 3 : 0;
    for (size_t k = from; k < i + 4; ++k) {
        out += "  expected: " + (k < a.size() ? a[k] : std::string("<end>")) + "\n";
        out += "  actual:   " + (k < b.size() ? b[k] : std::string("<end>")) + "\n";
    }
    return out;
}

} // namespace ddltest
