#include "maintenance/Backup.h"

#include "fb/Attachment.h"
#include "fb/BackupProgress.h"
#include "fb/Error.h"
#include "fb/HeaderPage.h"
#include "fb/Monitoring.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <vector>
#include <thread>

namespace maintenance {

namespace {

using Clock = std::chrono::steady_clock;

bool sameUser(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y)); });
}

// The attachments to the database now, by id; and whether this login attaches to it without
// the database's triggers (so that the backup may ask for that too).
std::set<int64_t> attachmentIds(const Server& server, const std::string& database, bool& skipsTriggers)
{
    fb::Attachment att = server.attach(database);
    skipsTriggers = !att.runsDatabaseTriggers();
    const fb::MonitoringSnapshot snapshot = fb::readMonitoringSnapshot(att, fb::SnapshotDetail::Essentials);
    att.close();
    std::set<int64_t> ids;
    for (const fb::MonAttachment& a : snapshot.attachments)
        ids.insert(a.id);
    return ids;
}

// The attachments that could be the server's backup's own: made after the backup began, by
// the same user, by the server itself (no client process, no client version). Another
// backup, sweep or validation the same login started meanwhile looks the same.
std::vector<int64_t> backupCandidates(const fb::MonitoringSnapshot& snapshot, const std::set<int64_t>& before,
                                      const std::string& user)
{
    std::vector<int64_t> ids;
    for (const fb::MonAttachment& a : snapshot.attachments)
        if (!a.own && !a.system && !before.count(a.id) && a.remoteProcess.empty() && a.clientVersion.empty()
            && sameUser(a.user, user))
            ids.push_back(a.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

enum class Ending { Ended, NoneYet, Ambiguous };

// Ends the attachment the server's backup made to the database, when exactly one attachment
// could be it; with more than one, none is ended (`candidates` names them): ending the wrong
// one would break someone else's work. NoneYet when there is none (any more).
Ending endBackupAttachment(const Server& server, const std::string& database, const std::set<int64_t>& before,
                           std::vector<int64_t>& candidates)
{
    fb::Attachment att = server.attach(database);
    const fb::MonitoringSnapshot snapshot = fb::readMonitoringSnapshot(att, fb::SnapshotDetail::Essentials);
    candidates = backupCandidates(snapshot, before, server.login.user);
    if (candidates.size() != 1) {
        att.close();
        return candidates.empty() ? Ending::NoneYet : Ending::Ambiguous;
    }
    fb::endAttachment(att, candidates.front());
    att.close();
    return Ending::Ended;
}

std::string idList(const std::vector<int64_t>& ids)
{
    std::string text;
    for (size_t i = 0; i < ids.size(); ++i)
        text += (i == 0 ? "" : i + 1 == ids.size() ? " and " : ", ") + std::to_string(ids[i]);
    return text;
}

} // namespace

BackupTarget checkBackupFile(const Server& server, const std::string& database, const std::string& file)
{
    if (file.empty())
        throw fb::Error(0, "No backup file is named");
    if (file == database)
        throw fb::Error(0, "The backup file " + file + " is the database itself: a backup would overwrite it");
    fb::Service service = server.attachService();
    const fb::PathProbe probe = fb::probePath(service, file);
    service.detach();
    if (probe.kind == fb::PathProbe::Database)
        throw fb::Error(0, "The backup file " + file + " is a database (" + probe.header->database
                               + "): a backup would overwrite it. Choose another file name");
    return probe.kind == fb::PathProbe::Missing ? BackupTarget::New : BackupTarget::ExistingFile;
}

BackupResult runBackup(const Server& server, const std::string& database, const std::string& file,
                       const fb::BackupOptions& options, bool overwrite, Observer& observer)
{
    const Clock::time_point start = Clock::now();
    observer.whatIfLeft({});
    if (checkBackupFile(server, database, file) == BackupTarget::ExistingFile && !overwrite)
        throw ReplaceRefused("The backup file " + file + " exists on the server: nothing was written",
                             "Replace it only when you mean to, or choose another name");
    // The attachments before the backup, to tell the backup's own from them if it is stopped.
    bool skipsTriggers = false;
    const std::set<int64_t> before = attachmentIds(server, database, skipsTriggers);

    fb::Service service = server.attachService();
    fb::BackupOptions asked = options;
    asked.noDatabaseTriggers = asked.noDatabaseTriggers || skipsTriggers;
    fb::startBackup(service, database, file, asked);
    const std::string goesOn = "the server goes on with the backup and writes the whole file " + file;
    observer.whatIfLeft(goesOn);
    fb::BackupProgress progress;
    bool stopping = false;
    bool stoppedByUs = false;
    std::vector<int64_t> candidates;
    bool ambiguous = false;
    try {
        while (!followOutput(service, progress, observer)) {
            const bool asked = observer.stopRequested();   // asked after every read
            if (stoppedByUs || progress.finished() || !(stopping || asked))
                continue;
            if (!stopping)
                observer.step("Stopping the backup: ending its attachment to the database");
            stopping = true;
            // Until the backup has attached (its first line says so) there is nothing to end,
            // and an attachment found then could be another's; once it has let go there is
            // nothing either: asked again after the next read. Meanwhile its output waits for
            // this reader.
            if (progress.lines() == 0)
                continue;
            observer.whatIfLeft("the backup's attachment is being ended: the server then removes the unfinished file "
                                + file + " (should the end not take, it writes the whole file)");
            const Ending ending = endBackupAttachment(server, database, before, candidates);
            if (ending == Ending::Ended) {
                stoppedByUs = true;
                observer.whatIfLeft("the server ends the backup and removes the unfinished file " + file);
            } else if (ending == Ending::Ambiguous) {
                ambiguous = true;
                observer.whatIfLeft(goesOn);
                break;
            } else {
                observer.whatIfLeft(goesOn);
            }
        }
    } catch (const fb::Error&) {
        if (!stoppedByUs)
            throw;
    }
    service.detach();

    if (ambiguous) {
        BackupResult result;
        result.outcome = Outcome::LeftToServer;
        result.file = file;
        result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const std::string explanation =
            "attachments " + idList(candidates) + " could each be its own (another backup, sweep or validation by "
            + server.login.user + " runs on the database), and ending the wrong one would break that work. It was "
            "let go instead: the server goes on with it and writes the whole file " + file
            + "; remove the file there if it is not wanted";
        observer.step("The backup cannot be stopped safely: " + explanation);
        result.summary = "Backup of " + fileName(database) + " not stopped after " + durationText(result.seconds) + ": "
                         + explanation;
        return result;
    }

    BackupResult result;
    result.file = file;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (stoppedByUs && !progress.finished()) {
        result.outcome = Outcome::Stopped;
        // The server's backup removes its file as it ends, which may come a moment after its
        // output has: looked for a few seconds.
        bool removed = false;
        for (int look = 0; look < 25 && !removed; ++look) {
            if (look > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            fb::Service check = server.attachService();
            removed = fb::probePath(check, file).kind == fb::PathProbe::Missing;
            check.detach();
        }
        result.summary = "Backup of " + fileName(database) + " stopped after " + durationText(result.seconds) + ": "
                         + (removed ? "the server removed the unfinished file " + file
                                    : "the unfinished file " + file + " is still there; remove it on the server");
        return result;
    }
    result.bytes = progress.bytesWritten();
    result.summary = "Backup of " + fileName(database) + " finished: " + file
                     + (result.bytes ? ", " + sizeText(*result.bytes) : std::string()) + " in "
                     + durationText(result.seconds);
    if (stopping)
        result.summary += " (it had ended before it could be stopped)";
    return result;
}

} // namespace maintenance
