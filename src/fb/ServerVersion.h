#pragma once

#include <string>
#include <string_view>

namespace fb {

// The version of a Firebird server, read from its version string, e.g.
// "LI-V5.0.4.1812 Firebird 5.0": platform (LI), kind of build (V a release, T a test build),
// major.minor.release and the build number. What the program does differently for a server
// is decided by this value, never by trying a statement and reading its failure.
//
// An attachment learns it once and keeps it (Attachment::serverVersion); the service
// manager reports it too (ServerProperties::version). A text that cannot be read gives
// major 0: atLeast() is then false for every version, so the caller keeps to what every
// server the program supports has (Firebird 3.0).
struct ServerVersion {
    int major = 0;
    int minor = 0;
    int release = 0;    // the third number (3.0.11: 11)
    int build = 0;      // 0 when the text gives none
    std::string text;   // the version string as the server sent it

    bool known() const { return major > 0; }
    // Whether the server is this version or a later one: atLeast(4) for what came with 4.0.
    bool atLeast(int wantedMajor, int wantedMinor = 0) const
    {
        return major > wantedMajor || (major == wantedMajor && minor >= wantedMinor);
    }

    bool operator==(const ServerVersion&) const = default;
};

// Reads a version string ("LI-V3.0.11.33703 Firebird 3.0", "WI-V4.0.7.3271 Firebird 4.0",
// "LI-T6.0.0.520 Firebird 6.0 Initial"). Where the product's name gives another major and
// minor than the numbers after the platform (the InterBase-compatible form that some
// information items give, "LI-V6.3.11.33703 Firebird 3.0"), the name's hold.
ServerVersion parseServerVersion(std::string_view text);

} // namespace fb
