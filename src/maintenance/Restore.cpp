/*
 * Restores a backup file on the server into a database through the server's services, and checks
 * the outcome before calling it done. runRestore checks the options and both paths, then takes one
 * of two ways: create restores straight into the target, while replace restores into a copy beside
 * it and touches the target once that copy is complete. Both follow the output to its end in
 * restoreInto and then probe the database, since output ending without an error does not prove a
 * complete restore. The observer hears what would remain if the program let go before each stage
 * begins, so those calls must stay ahead of the work.
 */
#include "maintenance/Restore.h"

#include "fb/Attachment.h"
#include "fb/BackupProgress.h"
#include "fb/DatabaseInfo.h"
#include "fb/Error.h"
#include "fb/HeaderPage.h"

#include <ibase.h>

#include <chrono>
#include <random>

namespace maintenance {

namespace {

using Clock = std::chrono::steady_clock;

// Asks the server what lies at a path, over a service connection of its own, because the paths
// belong to the server's machine and not to this program's. Look at the kind before touching the
// header: it is there to read for a Database.
fb::PathProbe probe(const Server& server, const std::string& path)
{
    fb::Service service = server.attachService();
    fb::PathProbe result = fb::probePath(service, path);
    service.detach();
    return result;
}

// How one restore into one database ended.
enum class Pass { Completed, Stopped };

// Runs one restore into `target` and follows it to its end. A stop asked meanwhile lets the
// restore finish (the server cannot break it off) and is reported as Stopped.
Pass restoreInto(const Server& server, const std::string& file, const std::string& target,
                 const fb::RestoreOptions& options, fb::RestoreMode mode, bool stoppable, Observer& observer)
{
    fb::Service service = server.attachService();
    fb::startRestore(service, file, target, options, mode);
    fb::BackupProgress progress;
    bool stopAsked = false;
    // The loop ends only with the output, never with a stop, so the database is not removed while
    // the server is still writing it.
    while (!followOutput(service, progress, observer)) {
        const bool asked = observer.stopRequested();   // asked after every read
        // stopAsked makes the announcement come once, however often the observer repeats the
        // request. When stoppable is false the request is still polled but changes nothing.
        if (stoppable && !stopAsked && asked) {
            stopAsked = true;
            observer.stoppable(false);
            observer.step("The server cannot break off a restore once it runs: it goes on to its end, and then "
                          + target + " is removed");
        }
    }
    service.detach();
    // A stop counts even when the restore then completed: the caller removes the database in both
    // cases. A request made after the last read is not seen, and the result is Completed.
    return stopAsked ? Pass::Stopped : Pass::Completed;
}

// True when the database is there and online: the server puts a restored database online
// as its very last step.
bool completeAndOnline(const Server& server, const std::string& path)
{
    const fb::PathProbe p = probe(server, path);
    // The kind is tested first so that the header is not read for a missing path or another file.
    // Any shutdown mode but Normal means that the restore did not reach its last step.
    return p.kind == fb::PathProbe::Database && p.header->shutdown == fb::ShutdownMode::Normal;
}

// Removes a database this run made, after a failure: what removing it says is added to
// the failure's message, never thrown instead of it.
std::string removedAfterFailure(const Server& server, const std::string& path)
{
    try {
        // A restore that failed before it made the file leaves nothing to remove, and the empty
        // text then leaves the failure's message as it was.
        if (probe(server, path).kind == fb::PathProbe::Missing)
            return {};
        removeDatabase(server, path);
        return "\nThe unfinished database " + path + " was removed.";
    } catch (const fb::Error& e) {
        return "\nThe unfinished database " + path + " could not be removed: " + e.what();
    }
}

// Used when the service reported no error and yet the probe did not find the database online.
const char* const NotCompleted = "The restore ended without completing the database (it stayed shut down): "
                                 "the backup file may be cut short or damaged";

// Size from the header: allocated pages times page size, so 326 pages of 8192 bytes give
// 2,670,592. It attaches to the database, so it is called only after completeAndOnline has said
// yes.
int64_t databaseBytes(const Server& server, const std::string& path)
{
    fb::Attachment att = server.attach(path);
    const fb::DatabaseHeader h = fb::readDatabaseHeader(att);
    att.close();
    return h.allocatedPages * h.pageSize;
}

// A name beside the target that nothing uses yet.
std::string copyNameBeside(const Server& server, const std::string& targetFile)
{
    std::string name = targetFile + ".restoring";
    std::mt19937 random(static_cast<unsigned>(Clock::now().time_since_epoch().count()));
    // Tries the plain name and then up to five random ones, so the sixth name found taken ends in
    // the error. Anything but Missing counts as taken, including a file that is no database.
    for (int attempt = 0; probe(server, name).kind != fb::PathProbe::Missing; ++attempt) {
        if (attempt == 5)
            throw fb::Error(0, "No free name for the copy beside " + targetFile);
        name = targetFile + ".restoring-" + std::to_string(random() % 1000000);
    }
    return name;
}

// Builds the result for both endings. The seconds run from the start of runRestore, so they
// include the checks and, for a replace, both restores; bytes is empty for a stopped run, whose
// database is gone.
RestoreResult finished(const std::string& file, const std::string& database, Clock::time_point start,
                       Outcome outcome, std::optional<int64_t> bytes, const std::string& what)
{
    RestoreResult r;
    r.outcome = outcome;
    r.database = database;
    r.bytes = bytes;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.summary = outcome == Outcome::Stopped
                    ? "Restore of " + fileName(file) + " stopped after " + durationText(r.seconds) + ": " + what
                    : "Restore of " + fileName(file) + " finished: " + what + " in " + durationText(r.seconds);
    return r;
}

// Restores into a database that was not there at the check. From here on a failure, a stop or an
// incomplete end removes what the run made, except where the error says that the database already
// exists.
RestoreResult create(const Server& server, const std::string& file, const std::string& database,
                     const fb::RestoreOptions& options, Clock::time_point start, Observer& observer)
{
    observer.whatIfLeft("the server goes on with the restore on its own, and " + database
                        + " stays as it leaves it: complete when the restore succeeds; nothing removes it then");
    Pass pass;
    try {
        pass = restoreInto(server, file, database, options, fb::RestoreMode::Create, true, observer);
    } catch (const fb::Error& e) {
        // A database that came there after the check is someone else's: it stays.
        if (e.code() == isc_gbak_db_exists || std::string(e.what()).find(" already exists.") != std::string::npos)
            throw;
        // The new error keeps the server's code, so callers can still tell the cause, and only its
        // text grows.
        throw fb::Error(e.code(), e.what() + removedAfterFailure(server, database));
    }
    observer.whatIfLeft("the restored " + database + " stays as the server left it");
    // The stop is handled before the completeness check, because the database goes whether it is
    // complete or not. removeDatabase copes with one left shut down.
    if (pass == Pass::Stopped) {
        removeDatabase(server, database);
        return finished(file, database, start, Outcome::Stopped, std::nullopt, database + " was removed again");
    }
    if (!completeAndOnline(server, database))
        throw fb::Error(0, NotCompleted + removedAfterFailure(server, database));
    const int64_t bytes = databaseBytes(server, database);
    return finished(file, database, start, Outcome::Done, bytes, database + ", " + sizeText(bytes));
}

// Restores the same backup twice: first into the copy, as proof that it can be read to its end,
// then over the target. Until the second restore starts, every way out leaves the target
// untouched.
RestoreResult replace(const Server& server, const std::string& file, const std::string& database,
                      const RestoreTarget& target, const fb::RestoreOptions& options, Clock::time_point start,
                      Observer& observer)
{
    // The copy's name is built on the file as the server names it, because the database may have
    // been given by an alias, which is no path to add an ending to.
    const std::string copy = copyNameBeside(server, target.file);
    observer.step("Restoring into " + copy + " first: " + database + " is replaced only once that has completed");
    observer.whatIfLeft(database + " stays unchanged; the server goes on restoring into the copy " + copy
                        + ", which stays beside it: remove it on the server");
    Pass pass;
    try {
        // Create mode and a stop are both fine here, since this restore writes only to the copy.
        pass = restoreInto(server, file, copy, options, fb::RestoreMode::Create, true, observer);
    } catch (const fb::Error& e) {
        throw fb::Error(e.code(), e.what() + removedAfterFailure(server, copy) + "\n" + database + " is unchanged.");
    }
    if (pass == Pass::Stopped) {
        removeDatabase(server, copy);
        return finished(file, database, start, Outcome::Stopped, std::nullopt,
                        database + " is unchanged, the copy " + copy + " was removed");
    }
    if (!completeAndOnline(server, copy))
        throw fb::Error(0, NotCompleted + removedAfterFailure(server, copy) + "\n" + database + " is unchanged.");

    observer.step("The backup restored completely. Replacing " + database);
    // From here the old database may already be dropped, so a stop that removed the result would
    // lose the data.
    observer.stoppable(false);
    observer.whatIfLeft("the server goes on replacing " + database + " from the backup on its own; the completed copy "
                        + copy + " stays beside it in case the replacement fails");
    try {
        // The returned Pass is not needed: with stoppable false it can only be Completed. The
        // error thrown below for an incomplete target lands in the same catch as the server's own
        // failures.
        restoreInto(server, file, database, options, fb::RestoreMode::Replace, false, observer);
        if (!completeAndOnline(server, database))
            throw fb::Error(0, NotCompleted);
    } catch (const fb::Error& e) {
        // Whether the server dropped the old database before it failed decides what to keep.
        if (completeAndOnline(server, database)) {
            // The target is online, either still the old database or a completed new one, so the
            // copy is not needed. Otherwise the copy may be the only whole database left, and it
            // is kept and named in the error.
            removeDatabase(server, copy);
            throw fb::Error(e.code(), e.what() + std::string("\n") + database + " is in place; the copy " + copy
                                          + " was removed.");
        }
        throw fb::Error(e.code(), e.what() + std::string("\nThe restored copy is kept as ") + copy + ".");
    }
    observer.whatIfLeft(database + " is replaced; the copy " + copy + " stays beside it: remove it on the server");
    // The copy goes only after the replaced database was found online; removing it earlier would
    // give up the fallback.
    removeDatabase(server, copy);
    const int64_t bytes = databaseBytes(server, database);
    return finished(file, database, start, Outcome::Done, bytes,
                    database + " replaced, " + sizeText(bytes));
}

} // namespace

// Zero passes both checks. For page buffers it has to be tested apart, because it lies below the
// minimum: 0 is accepted while 49 is refused.
void checkRestoreOptions(const fb::RestoreOptions& options)
{
    if (options.pageSize != 0 && !fb::isRestorePageSize(options.pageSize))
        throw fb::Error(0, "The page size " + std::to_string(options.pageSize)
                               + " is none the server takes: 4096, 8192 or 16384");
    if (options.pageBuffers != 0
        && (options.pageBuffers < fb::MinPageBuffers || options.pageBuffers > fb::MaxPageBuffers))
        throw fb::Error(0, "Page buffers " + std::to_string(options.pageBuffers) + " are out of range: 0 (the "
                               "server's default) or from " + std::to_string(fb::MinPageBuffers));
}

RestoreTarget checkRestore(const Server& server, const std::string& file, const std::string& database, bool replace)
{
    if (file.empty())
        throw fb::Error(0, "No backup file is named");
    if (database.empty())
        throw fb::Error(0, "No database is named");
    if (file == database)
        throw fb::Error(0, "The backup file and the database are the same file: " + file);
    // A backup file is expected to probe as OtherFile, the kind that remains once Missing and
    // Database are refused.
    const fb::PathProbe backup = probe(server, file);
    if (backup.kind == fb::PathProbe::Missing)
        throw fb::Error(0, "The backup file " + file + " is not there on the server (" + backup.message + ")");
    if (backup.kind == fb::PathProbe::Database)
        throw fb::Error(0, file + " is a database, not a backup file: nothing was restored");

    // Stays at its defaults when nothing is at the target path, and exists == false is what sends
    // runRestore to create.
    RestoreTarget target;
    const fb::PathProbe existing = probe(server, database);
    if (existing.kind == fb::PathProbe::OtherFile)
        throw fb::Error(0, database + " is there but is no database (" + existing.message + "): nothing was changed");
    if (existing.kind == fb::PathProbe::Missing)
        return target;
    target.exists = true;
    // Falls back to the name as given when the header carries none, so file is filled whenever
    // exists is true.
    target.file = existing.header->database.empty() ? database : existing.header->database;
    if (!replace)
        throw ReplaceRefused("The database " + database + " exists: nothing was changed",
                             "Replace it only when you mean to, or name a new database");
    // The replacement needs the database to itself; found now, not after the first restore.
    if (existing.header->shutdown != fb::ShutdownMode::Full)
        target.attachments = otherAttachments(server, database);
    // In full shutdown the attachments are not counted and the number stays 0: nobody can be
    // attached, and counting would itself need an attachment.
    if (target.attachments > 0)
        throw fb::Error(0, "The database " + database + " has " + std::to_string(target.attachments)
                               + (target.attachments == 1 ? " attachment" : " attachments")
                               + ": nothing was changed. Replacing it needs it to itself: shut it down first");
    return target;
}

RestoreResult runRestore(const Server& server, const std::string& file, const std::string& database,
                         const fb::RestoreOptions& options, bool replaceExisting, Observer& observer)
{
    const Clock::time_point start = Clock::now();
    // Nothing runs on the server during the checks, so the text starts out empty.
    observer.whatIfLeft({});
    checkRestoreOptions(options);
    const RestoreTarget target = checkRestore(server, file, database, replaceExisting);
    // An existing target gets past checkRestore only when replaceExisting is true, so the flag
    // needs no second test here.
    if (!target.exists)
        return create(server, file, database, options, start, observer);
    return replace(server, file, database, target, options, start, observer);
}

} // namespace maintenance
