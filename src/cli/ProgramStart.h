#pragma once

// The start that vigilo-cli and its print helper vigilo-print share, at the top of main before
// anything is printed and before the first call into the client library: standard output
// checked for failed writes (cli/StandardOutput.h), only real failures of the toolkit on
// standard error (its notes about the environment, runtime folders and the like, would mix
// with the command's own messages), and termination signals that end the program at once,
// held back in every thread and taken by a thread of the program's own
// (platform::exitOnTerminationSignals): it comes before any thread starts.
namespace cli {

void startProgram();

} // namespace cli
