#pragma once

namespace fb { class Service; }

namespace cli {

// Writes a started service's output to standard output as the server sends it, each read
// flushed; the lines are the service's own. Ctrl-C (or another ending signal) ends the run
// in order: the connection is cut, which ends the read under way, the lines so far are
// written whole, the service let go,
// "vigilo-cli COMMAND: interrupted" on standard error, also when the reader of a pipeline
// ended with it. Returns the exit code: 0 at the end of the output, 128 + the signal when
// interrupted, 1 when standard output failed (main says "write error: REASON"); a reader that
// closed the pipe by itself ends the program by SIGPIPE as ever.
int printServiceOutput(const char* command, fb::Service& service);

// Says on standard error that a command was interrupted (with a note after it); returns
// the exit code for the signal.
int interrupted(const char* command, int signal, const char* note = "");

} // namespace cli
