#pragma once

#include "metrics/ServerReading.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The metrics of a Firebird server as Prometheus names them: the firebird_ prefix, _total
// for counters, _seconds and _bytes for units, the label "database" for a database's path.
namespace metrics {

enum class Type { Gauge, Counter, Info };

using Labels = std::vector<std::pair<std::string, std::string>>;

struct Sample {
    Labels labels;
    double value = 0;
};

// One metric family. `name` is the family's name: a counter's samples add "_total" to it,
// an info metric's "_info" (seriesName gives the name a sample is stored under).
struct Family {
    std::string name;
    Type type = Type::Gauge;
    std::string unit;   // "seconds", "bytes" or empty; the name ends with it
    std::string help;
    std::vector<Sample> samples;
};

// "firebird_page_reads_total" of the counter "firebird_page_reads".
std::string seriesName(const Family& family);
// "gauge", "counter", "info".
const char* typeName(Type type);

// The families of one read of the server, with the count of failed reads so far (the
// exporter's; 0 or 1 for a single scrape). A server that could not be read gives
// firebird_up 0 and the server-wide families only.
std::vector<Family> families(const ServerReading& reading, uint64_t failedReads);

} // namespace metrics
