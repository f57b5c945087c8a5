/*
 * Runs a program to its end and returns its exit code and both outputs. The outputs go to
 * temporary files instead of pipes, so a program that writes a lot does not block while the parent
 * waits. The wait has no time limit.
 */
#include "support/Program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

// A temporary file that is removed with the object.
struct TempFile {
    std::string path = "/tmp/vigilo-test-XXXXXX";
    // Must stay declared after path: members are initialized in this order, and mkstemp writes the
    // final name into path.
    int fd;
    TempFile() : fd(mkstemp(path.data())) {}
    ~TempFile()
    {
        if (fd >= 0)
            close(fd);
        unlink(path.c_str());
    }
    std::string text() const
    {
        // Opened by name for a read position of its own; the child's writing has moved the one
        // behind fd.
        std::ifstream f(path, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

} // namespace

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const ProgramEnvironment& environment)
{
    TempFile out, err;
    if (out.fd < 0 || err.fd < 0)
        throw std::runtime_error("no temporary file for a program's output");
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv)
        raw.push_back(a.data());
    raw.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        if (in < 0 || (environment.withoutTerminal && setsid() < 0))
            _exit(126);
        dup2(in, 0);
        dup2(out.fd, 1);
        dup2(err.fd, 2);
        // Removal comes first, so a name in both lists ends up set.
        for (const std::string& name : environment.unset)
            unsetenv(name.c_str());
        for (const auto& [name, value] : environment.set)
            setenv(name.c_str(), value.c_str(), 1);
        execvp(raw[0], raw.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ProgramResult r;
    // A program ended by a signal gives -1, which no normal exit can produce.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = out.text();
    r.err = err.text();
    // 127 counts as a failed start, even when the program itself returned it.
    if (r.exitCode == 127)
        throw std::runtime_error(program + " could not be started: " + r.err);
    return r;
}

} // namespace testsupport
