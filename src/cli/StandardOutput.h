#pragma once

// Standard output of vigilo-cli. A failed write (a full disk, a closed pipe whose signal the
// program does not get) ends the run with "vigilo-cli: write error: REASON" on standard
// error and exit code 1, whatever the command printed: --help and --version too. A reader
// that closed the pipe ends the program quietly by SIGPIPE (exit 141 in a shell), as ever.
namespace cli {

// From now on std::cout writes through a buffer of its own that keeps the reason of the
// first failed write. Call once at the start of main, before anything is printed.
void useCheckedStandardOutput();

// The errno of the first failed write to standard output; 0 when none failed.
int standardOutputError();

// Flushes standard output. When a write failed, says so on standard error and returns 1;
// else returns `code`. A code of 128 and above (a run a signal ended) is returned as it is.
int finishStandardOutput(int code);

} // namespace cli
