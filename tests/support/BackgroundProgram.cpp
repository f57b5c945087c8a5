/*
 * Starts a child process with a composed environment and follows it through two things: a
 * temporary file that collects its output, and m_status, which stays -1 until the child has been
 * reaped. The constructor forks; running() polls without blocking and records the end.
 * waitForOutput() and stop() both loop on running(), so an end noticed by one of them is known to
 * all later calls.
 */
#include "support/BackgroundProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {

BackgroundProgram::BackgroundProgram(const std::string& program, const std::vector<std::string>& args,
                                     const std::vector<std::pair<std::string, std::string>>& set,
                                     const std::vector<std::string>& unset)
{
    char path[] = "/tmp/vigilo-background-XXXXXX";
    const int out = ::mkstemp(path);
    if (out < 0)
        throw std::runtime_error("no temporary file for the program's output");
    m_outputPath = path;
    // Everything the child needs is made before fork.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name is the part before the first equals sign; a value may contain more of them.
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const std::string& u : unset)
            drop = drop || u == name;
        // An inherited variable that is also in `set` is left out, so the child sees one entry for
        // that name, the new one.
        for (const auto& [n, v] : set)
            drop = drop || n == name;
        if (!drop)
            env.push_back(entry);
    }
    for (const auto& [n, v] : set)
        env.push_back(n + "=" + v);
    // These pointers refer into the strings of `env`, which must not grow or change from here
    // until the exec.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(devNull, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execvpe(argv[0], argv.data(), envp.data());
        // _exit skips the exit handlers and stdio buffers copied from the test process. A program
        // that cannot be started therefore raises nothing here; it shows up later as exit code
        // 127.
        _exit(127);
    }
    ::close(out);
    ::close(devNull);
    if (m_pid < 0)
        throw std::runtime_error("fork failed");
}

BackgroundProgram::~BackgroundProgram()
{
    stop(SIGTERM);
    std::remove(m_outputPath.c_str());
}

std::string BackgroundProgram::output() const
{
    // Opened anew on each call, so reading starts at the beginning and leaves the child's write
    // position alone.
    std::ifstream f(m_outputPath, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool BackgroundProgram::running()
{
    // Once reaped, the process id may be given to another process, so it is not asked about again.
    if (m_status >= 0)
        return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        // An exit with code 3 gives 3; an end by SIGTERM (15) gives 143. Neither is negative, so
        // -1 can mean "not ended yet".
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

std::string BackgroundProgram::waitForOutput(const std::string& text, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::string now = output();
        if (now.find(text) != std::string::npos)
            return now;
        if (!running())
            throw std::runtime_error("the program ended (" + std::to_string(m_status) + ") before it wrote \"" + text
                                     + "\": " + now);
        if (std::chrono::steady_clock::now() > end)
            throw std::runtime_error("the program did not write \"" + text + "\" in time: " + now);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int BackgroundProgram::stop(int signal, std::chrono::milliseconds limit)
{
    if (!running())
        return m_status;
    ::kill(m_pid, signal);
    const auto end = std::chrono::steady_clock::now() + limit;
    while (running()) {
        // SIGKILL cannot be caught or ignored, so the wait after it may block without a limit.
        if (std::chrono::steady_clock::now() > end) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_status = 128 + SIGKILL;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m_status;
}

} // namespace testsupport
