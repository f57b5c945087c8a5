#pragma once

#include "fb/Maintenance.h"
#include "maintenance/Server.h"

#include <cstdint>
#include <optional>
#include <string>

namespace maintenance {

struct BackupResult {
    Outcome outcome = Outcome::Done;
    std::string file;
    std::optional<int64_t> bytes;   // the size of the finished backup, as the server wrote it
    double seconds = 0;
    // The summary line: "Backup of employee.fdb finished: 78,336 bytes (76.5 KB) in 0.4 s".
    std::string summary;
};

// What is at the backup file's place, checked before a backup: an existing backup file is
// replaced only when asked (overwrite), a database never.
enum class BackupTarget { New, ExistingFile };
// Throws fb::Error when the file names the database itself or another database; returns
// whether a file is there.
BackupTarget checkBackupFile(const Server& server, const std::string& database, const std::string& file);

// Backs up a database to a file on the server, streaming the verbose lines to the observer
// with the progress. An existing file is replaced only with overwrite (else fb::Error and
// nothing is written). A stop ends the backup's attachment to the database (the server
// goes on with a backup whose service attachment was detached, so that alone would not
// stop it): the backup fails there and the server removes its half-written file; the
// result says Stopped. A backup that ended before the stop took effect is kept (Done).
// The backup's attachment is told from the others as the one made by the server itself,
// by the same user, after the backup began, once the backup's first line has come (it has
// attached then). When more than one could be it (another backup, sweep or validation of
// the same login meanwhile), none is ended: the service is detached and the server
// finishes the backup and writes the whole file (LeftToServer, the summary says so).
BackupResult runBackup(const Server& server, const std::string& database, const std::string& file,
                       const fb::BackupOptions& options, bool overwrite, Observer& observer);

} // namespace maintenance
