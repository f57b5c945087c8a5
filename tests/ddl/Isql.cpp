/*
 * Starts isql-fb for the tests and supplies the file and text helpers used around it. applyScript
 * and isqlExtract choose the switches and go through runIsql, which leaves the login to
 * runWithTestLogin. isqlExtract and firstDifference cut texts with the same local line splitter,
 * so both see the same line boundaries.
 */
#include "ddl/Isql.h"

#include "support/TestServer.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ddltest {

namespace {

// A final "\n" adds no empty line: "a\nb" and "a\nb\n" both give two lines. A "\r" stays part of
// its line.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

} // namespace

std::string schemaFixturesDir()
{
    const char* dir = std::getenv("VIGILO_FIXTURES");
    return std::string(dir && *dir ? dir : VIGILO_SOURCE_FIXTURES) + "/schemas";
}

ProgramResult runIsql(const std::vector<std::string>& args)
{
    return testsupport::runWithTestLogin("isql-fb", args);
}

ProgramResult applyScript(const std::string& scriptFile, const std::string& database)
{
    return runIsql({"-q", "-b", "-ch", "UTF8", "-i", scriptFile, database});
}

// Drops every line that holds fileName anywhere in it; an empty fileName is found in every line,
// so nothing would be kept.
std::string isqlExtract(const std::string& database, const std::string& fileName)
{
    ProgramResult r = runIsql({"-x", "-ch", "UTF8", database});
    if (r.exitCode != 0)
        throw std::runtime_error("isql-fb -x failed: " + r.err);
    std::string kept;
    for (const std::string& l : lines(r.out))
        if (l.find(fileName) == std::string::npos)
            kept += l + "\n";
    return kept;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vigilo-ddl-XXXXXX").string();
    // mkdtemp replaces the X's in pattern itself, so the real name can be taken from it only after
    // the call.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The overload with an error code reports failure there, since an exception leaving a
    // destructor would end the program.
    std::filesystem::remove_all(m_path, ec);
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
    if (!f)
        throw std::runtime_error("cannot write " + path);
}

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
    if (i == a.size() && i == b.size())
        return "no difference";
    std::string out = "first difference at line " + std::to_string(i + 1) + ":\n";
    // Shows up to three lines before the difference and three after: i = 5 gives indexes 2 to 8.
    // The test on i keeps the unsigned subtraction from wrapping near the start.
    size_t from = i >= 3 ? i - 3 : 0;
    for (size_t k = from; k < i + 4; ++k) {
        out += "  expected: " + (k < a.size() ? a[k] : std::string("<end>")) + "\n";
        out += "  actual:   " + (k < b.size() ? b[k] : std::string("<end>")) + "\n";
    }
    return out;
}

} // namespace ddltest
