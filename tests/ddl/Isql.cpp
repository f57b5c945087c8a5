#include "ddl/Isql.h"

#include "support/TestServer.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ddltest {

namespace {

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

} // namespace

ProgramResult runIsql(const std::vector<std::string>& args)
{
    const testsupport::TestServer& server = testsupport::TestServer::get();
    TempDir dir;
    std::string outFile = dir.file("out"), errFile = dir.file("err");
    std::vector<std::string> argv = {"isql-fb"};
    argv.insert(argv.end(), args.begin(), args.end());

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        setenv("ISC_USER", server.login.user.c_str(), 1);
        setenv("ISC_PASSWORD", server.login.password.c_str(), 1);
        std::vector<char*> raw;
        for (std::string& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        execvp(raw[0], raw.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    ProgramResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(outFile);
    r.err = readFile(errFile);
    if (r.exitCode == 127)
        throw std::runtime_error("isql-fb could not be started: " + r.err);
    return r;
}

ProgramResult applyScript(const std::string& scriptFile, const std::string& database)
{
    return runIsql({"-q", "-b", "-ch", "UTF8", "-i", scriptFile, database});
}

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
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir()
{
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
    size_t from = i >= 3 ? i - 3 : 0;
    for (size_t k = from; k < i + 4; ++k) {
        out += "  expected: " + (k < a.size() ? a[k] : std::string("<end>")) + "\n";
        out += "  actual:   " + (k < b.size() ? b[k] : std::string("<end>")) + "\n";
    }
    return out;
}

} // namespace ddltest
