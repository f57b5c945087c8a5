/*
 * Loads and stores the health thresholds and the refresh interval as 32-bit integers under one
 * key. Loading never creates the key and falls back to defaults value by value, while storing
 * creates it and forces numbers into range first.
 */
#include "health/HealthSettings.h"

#include "platform/KeyStore.h"
#include "settings/VigiloGlb.h"

#include <algorithm>
#include <limits>

namespace health {

namespace {

// Loading, storing and thresholdsKept() share these names; changing one makes values already
// stored under it unreachable.
const QString GapWarning = QStringLiteral("GapWarning");
const QString GapCritical = QStringLiteral("GapCritical");
const QString SweepGapWarning = QStringLiteral("SweepGapWarning");
const QString AgeWarning = QStringLiteral("AgeWarningSeconds");
const QString AgeCritical = QStringLiteral("AgeCriticalSeconds");
const QString RefreshSeconds = QStringLiteral("SessionsRefreshSeconds");

int64_t readOr(const platform::KeyStore& store, const QString& name, int64_t fallback)
{
    if (!store.valueExists(name))
        return fallback;
    const qint32 value = store.readInteger(name);
    return value < 0 ? fallback : value;
}

// Limits the value instead of letting the cast wrap: 3000000000 becomes 2147483647, and -5 becomes
// 0.
qint32 clamped(int64_t value)
{
    return static_cast<qint32>(std::clamp<int64_t>(value, 0, std::numeric_limits<qint32>::max()));
}

} // namespace

QString HealthKey() { return SettingsKey + QStringLiteral("\\Health"); }

Thresholds loadThresholds()
{
    Thresholds t;
    platform::KeyStore store;
    if (!store.openKey(HealthKey(), false))
        return t;
    t.gapWarning = readOr(store, GapWarning, t.gapWarning);
    t.gapCritical = readOr(store, GapCritical, t.gapCritical);
    // Any positive number counts as on; a negative one gives the default, as for the limits.
    t.sweepGapWarning = readOr(store, SweepGapWarning, t.sweepGapWarning ? 1 : 0) != 0;
    t.ageWarningSeconds = readOr(store, AgeWarning, t.ageWarningSeconds);
    t.ageCriticalSeconds = readOr(store, AgeCritical, t.ageCriticalSeconds);
    return t;
}

void storeThresholds(const Thresholds& t)
{
    platform::KeyStore store;
    store.openKey(HealthKey(), true);
    store.writeInteger(GapWarning, clamped(t.gapWarning));
    store.writeInteger(GapCritical, clamped(t.gapCritical));
    store.writeInteger(SweepGapWarning, t.sweepGapWarning ? 1 : 0);
    store.writeInteger(AgeWarning, clamped(t.ageWarningSeconds));
    store.writeInteger(AgeCritical, clamped(t.ageCriticalSeconds));
}

bool thresholdsKept()
{
    platform::KeyStore store;
    if (!store.openKey(HealthKey(), false))
        return false;
    // RefreshSeconds is left out, as it lies in the same key but is no threshold. Presence alone
    // counts, even of a negative value that loading would ignore.
    for (const QString& name : {GapWarning, GapCritical, SweepGapWarning, AgeWarning, AgeCritical})
        if (store.valueExists(name))
            return true;
    return false;
}

int loadSessionsRefreshSeconds()
{
    platform::KeyStore store;
    if (!store.openKey(HealthKey(), false) || !store.valueExists(RefreshSeconds))
        return DefaultRefreshSeconds;
    const qint32 seconds = store.readInteger(RefreshSeconds);
    // Out of range gives the default, not the nearest limit: 7200 loads as 5, whereas storing 7200
    // writes 3600.
    return seconds >= 1 && seconds <= MaxRefreshSeconds ? seconds : DefaultRefreshSeconds;
}

void storeSessionsRefreshSeconds(int seconds)
{
    platform::KeyStore store;
    store.openKey(HealthKey(), true);
    store.writeInteger(RefreshSeconds, std::clamp(seconds, 1, MaxRefreshSeconds));
}

} // namespace health
