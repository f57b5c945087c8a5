/*
 * Loads and saves analysis thresholds in a key store, with thresholdInfos() giving both the value
 * names and the members they fill. Loading starts from the defaults and replaces them one by one,
 * so a missing key or value leaves its default standing. Text goes through setThreshold on the way
 * in and formatNumber on the way out.
 */
#include "analysis/AnalysisSettings.h"

#include "platform/KeyStore.h"

#include <stdexcept>

namespace analysis {

namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

} // namespace

Thresholds loadThresholds(platform::KeyStore& store, std::vector<std::string>& problems)
{
    Thresholds thresholds;
    if (!store.openKey(QLatin1String(ThresholdsKey), false))
        return thresholds;
    for (const ThresholdInfo& info : thresholdInfos()) {
        if (!store.valueExists(q(info.name)))
            continue;
        // Caught per value, so one bad entry adds a problem and the loop continues.
        try {
            setThreshold(thresholds, info.name, store.readString(q(info.name)).trimmed().toStdString());
        } catch (const std::invalid_argument& e) {
            problems.push_back(std::string("The key store's value for ") + e.what() + "; the default is used.");
        } catch (const platform::RegistryError& e) {
            problems.push_back(std::string(e.what()) + "; the default is used.");
        }
    }
    store.closeKey();
    return thresholds;
}

void saveThresholds(platform::KeyStore& store, const Thresholds& thresholds)
{
    store.openKey(QLatin1String(ThresholdsKey), true);
    for (const ThresholdInfo& info : thresholdInfos())
        store.writeString(q(info.name), q(formatNumber(thresholds.*info.value, 6)));
    store.closeKey();
}

} // namespace analysis
