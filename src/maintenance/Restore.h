#pragma once

#include "fb/Maintenance.h"
#include "maintenance/Server.h"

#include <cstdint>
#include <optional>
#include <string>

namespace maintenance {

struct RestoreResult {
    Outcome outcome = Outcome::Done;
    std::string database;
    std::optional<int64_t> bytes;   // the restored database's size
    double seconds = 0;
    // The summary line: "Restore of employee.fbk finished: /data/new.fdb, 2,670,592 bytes (2.5 MB) in 1.2 s".
    std::string summary;
};

// Checks a restore's options before anything goes to the server; throws fb::Error with
// what is wrong (a page size other than 4096, 8192 or 16384; page buffers other than 0 or
// from 50).
void checkRestoreOptions(const fb::RestoreOptions& options);

// What a restore would do to its target, found before it begins (for the question the
// window asks before a replace).
struct RestoreTarget {
    bool exists = false;      // a database is there (else the restore creates one)
    std::string file;         // its file on the server, as the server names it
    int attachments = 0;      // others attached to it now
};
// Checks the backup file and the target; throws fb::Error when the restore cannot go on:
// the backup file is missing or is a database; the target is a file that is no database;
// the target exists and replace was not asked for; it exists and others are attached.
RestoreTarget checkRestore(const Server& server, const std::string& file, const std::string& database, bool replace);

// Restores a backup file into a database, streaming the verbose lines to the observer.
//
// Without replace the database must not exist; it is created. With replace an existing
// database is replaced, and never lost by a failure: the server's restore drops the old
// database before it has read the backup through, so the backup is first restored into a
// new database beside it (its name followed by ".restoring"), and only once that has
// completed is the old one replaced (from the same backup file) and the new one removed.
// Should the replacement fail after the server dropped the database, the completed copy
// is kept and the error names it.
//
// A restore that ends without an error but leaves the database shut down (the server does
// that with a backup file cut short) has not completed: the database is removed and
// fb::Error says so. A database this run created is removed after any failure.
//
// A stop: the server cannot break off a restore once it runs; it goes on to its end (the
// lines keep coming), and then the database it made is removed: the result is Stopped and
// nothing of it stays. The replacement itself is not stoppable (observer.stoppable(false)).
RestoreResult runRestore(const Server& server, const std::string& file, const std::string& database,
                         const fb::RestoreOptions& options, bool replace, Observer& observer);

} // namespace maintenance
