#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A program that runs beside the test (a server, an exporter) until the test stops it:
// started with an environment of its own, its standard output and error kept in a
// temporary file. The destructor stops it (SIGTERM, SIGKILL after 10 s) and removes the file.
class BackgroundProgram {
public:
    // The environment is the test's own with these set and these removed.
    BackgroundProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& set = {},
                      const std::vector<std::string>& unset = {});
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    pid_t pid() const { return m_pid; }
    // Everything it wrote so far.
    std::string output() const;
    // Waits until its output holds the text; returns the output, or throws std::runtime_error
    // (with the output) when the program ended or the time ran out first.
    std::string waitForOutput(const std::string& text, std::chrono::milliseconds limit);
    // Sends the signal and waits for the end (SIGKILL after `limit`); the exit code, or
    // 128 + the signal that ended it. A second call gives the same.
    int stop(int signal, std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool running();

private:
    pid_t m_pid = -1;
    std::string m_outputPath;
    int m_status = -1;
};

} // namespace testsupport
