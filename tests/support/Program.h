#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// What a program started by runProgram did.
struct ProgramResult {
    int exitCode = -1;  // -1 when it did not end normally
    std::string out;
    std::string err;
};

// The environment a program runs in: the test's own, changed by these.
struct ProgramEnvironment {
    std::vector<std::pair<std::string, std::string>> set = {};
    std::vector<std::string> unset = {};
    // A session of its own, without a controlling terminal (as from cron or a pipeline).
    bool withoutTerminal = false;
};

// Runs a program (looked up in PATH when it has no "/") with empty standard input and
// waits for it. Throws when the program cannot be started.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const ProgramEnvironment& environment = {});

} // namespace testsupport
