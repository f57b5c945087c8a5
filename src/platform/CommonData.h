#pragma once

#include <QString>

namespace platform {

// The machine's folder for program data shared by all users, ending in a path
// separator; an empty string when the system cannot supply it.
// Windows: the common application-data folder (CSIDL_COMMON_APPDATA).
// Elsewhere: $XDG_DATA_HOME/Ordwell/ (~/.local/share/Ordwell/ when unset), created
// when missing.
QString commonDataFolder();

// True when the Windows major version is 6 (Vista) or higher; always true elsewhere.
bool isVistaOrLater();

} // namespace platform
