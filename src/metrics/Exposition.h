#pragma once

#include "metrics/Metrics.h"

#include <string>
#include <vector>

// The metrics as text for Prometheus, in its two exposition formats.
namespace metrics {

enum class Format {
    Prometheus,    // the text format 0.0.4, which every Prometheus reads and promtool checks
    OpenMetrics,   // OpenMetrics 1.0.0: counters and info metrics typed as such, "# EOF" at the end
};

// The Content-Type of an answer in the format.
const char* contentType(Format format);

// The format an HTTP Accept header asks for: OpenMetrics when it names
// application/openmetrics-text with a q above 0 that is not below text/plain's, else the
// text format.
Format negotiate(const std::string& accept);

// The families as the format writes them, each family's samples together. Label values
// and help texts are escaped; a text that is no valid UTF-8 gets U+FFFD in its place.
std::string exposition(const std::vector<Family>& families, Format format);

} // namespace metrics
