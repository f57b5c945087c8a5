/*
 * Runs isql-fb as a child that reads statements from a pipe and writes to a temporary file. The
 * constructor forks, send() feeds the pipe, and finish() closes it, which isql sees as the end of
 * its input, then waits and reads the file. finish() does its work once, so the destructor can
 * call it after a test already has. Nothing can be sent after that.
 */
#include "support/IsqlSession.h"

#include "support/Program.h"
#include "support/TestServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

IsqlSession::IsqlSession(const std::string& database)
{
    char path[] = "/tmp/vigilo-isql-XXXXXX";
    const int out = mkstemp(path);
    if (out < 0)
        throw std::runtime_error("no temporary file for isql's output");
    m_outputPath = path;
    int pipeFds[2];
    // Close-on-exec keeps the write end out of isql itself: if isql held a copy, it would never
    // see the end of its input.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        ::close(out);
        throw std::runtime_error("no pipe to isql");
    }
    // Everything the child needs is made before fork: it only calls async-signal-safe functions.
    const fb::Login& login = TestServer::get().login;
    std::vector<std::string> env = {"ISC_USER=" + login.user, "ISC_PASSWORD=" + login.password};
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Inherited login variables are skipped, so the two entries put in first are the ones isql
        // finds.
        if (entry.rfind("ISC_USER=", 0) != 0 && entry.rfind("ISC_PASSWORD=", 0) != 0)
            env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = "isql-fb", quiet = "-q", db = database;
    char* argv[] = {program.data(), quiet.data(), db.data(), nullptr};

    m_pid = fork();
    if (m_pid == 0) {
        // The copy made by dup2 does not carry the close-on-exec flag, so standard input survives
        // the exec.
        dup2(pipeFds[0], 0);
        dup2(out, 1);
        dup2(out, 2);
        execvpe(argv[0], argv, envp.data());
        _exit(127);
    }
    ::close(pipeFds[0]);
    ::close(out);
    if (m_pid < 0) {
        ::close(pipeFds[1]);
        throw std::runtime_error("fork failed");
    }
    m_input = pipeFds[1];
}

IsqlSession::~IsqlSession()
{
    finish(std::chrono::seconds(10));
    unlink(m_outputPath.c_str());
}

void IsqlSession::send(const std::string& text)
{
    const std::string line = text + "\n";
    size_t done = 0;
    // write may take just a part: after 10 of 25 bytes the next round continues at offset 10.
    while (done < line.size()) {
        const ssize_t n = ::write(m_input, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error("isql took no more input");
        done += static_cast<size_t>(n);
    }
}

std::string IsqlSession::finish(std::chrono::seconds timeout)
{
    if (m_finished)
        return m_output;
    m_finished = true;
    ::close(m_input);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(m_pid, &status, WNOHANG);
        // A result of 0 means isql is still running. An error other than an interruption ends the
        // loop too, since waiting again would not help.
        if (r == m_pid || (r < 0 && errno != EINTR))
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            m_output = "(isql did not end and was killed)\n";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Read after the end, when the file is complete; the note about a kill, if there is one, comes
    // first.
    m_output += fileText(m_outputPath);
    return m_output;
}

} // namespace testsupport
