#pragma once

// The fuzz targets: each reads one input from outside the program with a parser of ours.
// A parser may refuse an input with its own error; anything else (a crash, a read out
// of bounds, undefined behaviour, another exception, a broken round trip) is a fault.
// scripts/fuzz runs them under libFuzzer; test_fuzz_corpus replays the kept inputs.

#include <cstddef>
#include <cstdint>

namespace fuzz {

int databaseInfo(const uint8_t* data, size_t size);    // database information answers
int serviceInfo(const uint8_t* data, size_t size);     // service manager answers, user list
int serviceOutput(const uint8_t* data, size_t size);   // a started service's output
int keyStore(const uint8_t* data, size_t size);        // the key store file
int serverHistory(const uint8_t* data, size_t size);   // the server-name history file
int statisticsReport(const uint8_t* data, size_t size);    // a statistics report (gstat's or the service's)
int statisticsHistory(const uint8_t* data, size_t size);   // a kept statistics analysis
int traceOutput(const uint8_t* data, size_t size);         // a user trace session's output
int traceSessions(const uint8_t* data, size_t size);       // the list of trace sessions

// Stops the run when a property of the parser does not hold (a fault of ours).
[[noreturn]] void fault(const char* what);

} // namespace fuzz
