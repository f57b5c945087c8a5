#pragma once

#include "fb/ServiceRequests.h"

namespace actions {

// The statistics one can ask for, in the order the statistics dialog lists them: the
// dialog's text, vigilo-cli's name and the options the service gets. "All Options" leaves
// the choice to the server.
struct StatisticsChoice {
    const char* text;
    const char* cliName;
    fb::StatOptions options;
};

inline constexpr StatisticsChoice StatisticsChoices[] = {
    {"All Options", "all", 0},
    {"Data Pages", "data", fb::DataPages},
    {"Database Log", "dblog", fb::DbLog},
    {"Header Page", "header", fb::HeaderPages},
    {"Index Pages", "index", fb::IndexPages},
    {"System Relations", "system", fb::SystemRelations},
};

} // namespace actions
