#pragma once

#include "analysis/Findings.h"

#include <string>
#include <vector>

namespace platform { class KeyStore; }

namespace analysis {

// Where the window keeps the thresholds it measures against: string values named as
// thresholdInfos() names them ("versions-percent"="10") in this key of the key store.
inline constexpr const char* ThresholdsKey = "\\Ordwell\\Settings\\Statistics analysis";

// The thresholds in the key store, the defaults where a value is missing. A value that is
// no valid threshold keeps the default, with a sentence in problems.
Thresholds loadThresholds(platform::KeyStore& store, std::vector<std::string>& problems);
// Writes every threshold.
void saveThresholds(platform::KeyStore& store, const Thresholds& thresholds);

} // namespace analysis
