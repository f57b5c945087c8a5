#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace testsupport {

// An isql-fb session on a database of the test server that stays open while the test
// feeds it statements: a client of its own, as a DBA's users would have. The login goes
// to it through its environment, never its command line. Its output (standard output and
// error together) is read once it has ended.
class IsqlSession {
public:
    explicit IsqlSession(const std::string& database);   // host:path
    ~IsqlSession();                                        // ends it, killing it when it does not end
    IsqlSession(const IsqlSession&) = delete;
    IsqlSession& operator=(const IsqlSession&) = delete;

    pid_t pid() const { return m_pid; }

    // Writes statements to isql's input (a line end is added).
    void send(const std::string& text);

    // Closes isql's input and waits for it to end (killing it after `timeout`); returns
    // everything it wrote. A second call returns the same text.
    std::string finish(std::chrono::seconds timeout = std::chrono::seconds(60));

private:
    pid_t m_pid = -1;
    int m_input = -1;
    std::string m_outputPath;
    bool m_finished = false;
    std::string m_output;
};

} // namespace testsupport
