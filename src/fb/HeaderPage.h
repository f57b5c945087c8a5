#pragma once

#include "fb/Maintenance.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fb {

class Service;

// A database's header page as the statistics service reports it (its header option): the
// server reads the file itself, so this works in every shutdown mode and needs no
// attachment, also for a database that could not be attached.
struct HeaderPage {
    std::string database;           // the file's full path on the server
    int64_t pageSize = 0;
    int64_t pageBuffers = 0;        // 0: the server's default
    int dialect = 0;
    std::optional<int64_t> sweepInterval;   // empty when the header stores none
    bool forcedWrites = false;
    bool readOnly = false;
    ShutdownMode shutdown = ShutdownMode::Normal;
    std::string attributes;         // as the report writes them: "force write, full shutdown"
};

// Reads the header lines of the statistics report; throws fb::Error when they hold no
// header page.
HeaderPage parseHeaderPage(const std::vector<std::string>& lines);

// The header page of a database: one run of the statistics service with the header option.
HeaderPage readHeaderPage(Service& service, const std::string& database);

// What is at a path on the server, as the statistics service finds it.
struct PathProbe {
    enum Kind {
        Missing,        // no file the server can open there
        Database,       // a database: header holds its header page
        OtherFile,      // a file that is no database (a backup file, say): message says why
    } kind = Missing;
    std::optional<HeaderPage> header;
    std::string message;   // the server's words
};
PathProbe probePath(Service& service, const std::string& path);

// "online", "multi-user maintenance", "single-user maintenance", "full shutdown": the words
// of the header page (and of Firebird's tools) for a mode.
const char* shutdownModeText(ShutdownMode mode);

} // namespace fb
