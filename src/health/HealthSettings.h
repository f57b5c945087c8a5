#pragma once

#include "health/TransactionHealth.h"

#include <QString>

// The window's thresholds of the transaction health, kept in the key store below
// SettingsKey, in the key "Health" (HealthKey): the 32-bit integers "GapWarning",
// "GapCritical", "SweepGapWarning" (1 on, 0 off), "AgeWarningSeconds" and
// "AgeCriticalSeconds". A missing value, or one below 0, gives the default. The sessions
// window's refresh interval is "SessionsRefreshSeconds" in the same key.
namespace health {

// SettingsKey + "\Health".
QString HealthKey();

// The thresholds in the store; the defaults for what is missing. Store errors leave as
// platform::RegistryError.
Thresholds loadThresholds();

// Writes all five values (creating the key when missing); limits beyond 32 bits are stored
// as the largest 32-bit number. Store errors leave as platform::RegistryError or
// platform::FileError.
void storeThresholds(const Thresholds& thresholds);

// True when the store holds any of the thresholds (else they are all the defaults).
bool thresholdsKept();

// The sessions window's refresh interval in seconds, 1 to MaxRefreshSeconds;
// DefaultRefreshSeconds when none is kept or the value is out of range.
inline constexpr int DefaultRefreshSeconds = 5;
inline constexpr int MaxRefreshSeconds = 3600;
int loadSessionsRefreshSeconds();
void storeSessionsRefreshSeconds(int seconds);

} // namespace health
