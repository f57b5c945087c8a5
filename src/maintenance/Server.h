#pragma once

#include "fb/Client.h"
#include "fb/Error.h"
#include "fb/Monitoring.h"
#include "fb/Protocol.h"
#include "fb/Service.h"

#include <string>
#include <vector>

namespace fb {
class Attachment;
class BackupProgress;
}

// Maintenance of a database through the server's services. Every run here talks to the
// server and waits for it: call them off the window's thread. Failures leave as fb::Error
// with the server's words, or this program's own when it refuses before anything is changed.
namespace maintenance {

// A run refused before anything was changed because it would replace what is there (a backup
// file, a database), which the caller allows in a way of its own: the window asks or has a
// box, vigilo-cli has an option. The message says what is there, that nothing was changed and
// in general words what to do; `fact` is its first part, for a caller that names its own way.
struct ReplaceRefused : fb::Error {
    ReplaceRefused(const std::string& fact, const std::string& advice) : fb::Error(0, fact + ". " + advice), fact(fact) {}
    std::string fact;   // "The backup file /srv/x.fbk exists on the server: nothing was written"
};

// Where the server is and as whom to log in.
struct Server {
    fb::TProtocol protocol = fb::TProtocol::Local;
    std::string name;
    fb::Login login;

    fb::Service attachService() const;
    fb::Attachment attach(const std::string& database) const;
};

// What a run reports while it runs and what it asks. Called on the run's thread.
class Observer {
public:
    virtual ~Observer() = default;
    // The service's lines as the server sends them (the verbose lines of a backup or restore,
    // the report of an online validation).
    virtual void serviceLines(const std::vector<std::string>& lines) { (void)lines; }
    // What the program does on its own ("Checking the backup file by a restore into ...").
    virtual void step(const std::string& text) { (void)text; }
    // How far the run is: "3 of 10 tables, 12,345 records".
    virtual void progress(const std::string& text) { (void)text; }
    // Asked after every read of the service's output (at least once a second while the run
    // reads it): true asks the run to stop where the server allows it.
    virtual bool stopRequested() { return false; }
    // Whether a stop takes effect now; told whenever it changes (a run begins stoppable).
    virtual void stoppable(bool can) { (void)can; }
    // What becomes of the run should the program stop waiting for it now and let go of the
    // server (the server goes on on its own): "the server goes on with the backup and writes
    // the whole file F". Told whenever it changes; empty when nothing of it would go on.
    virtual void whatIfLeft(const std::string& text) { (void)text; }
};

enum class Outcome {
    Done,           // the run ended as asked
    Stopped,        // stopped on request; nothing of it stays
    LeftToServer,   // a stop could not be made safely: the run was let go and the server finishes it
};

// Reads the next block of a running backup's or restore's output (waiting up to a second),
// counts it into `progress` and hands it with the progress to the observer. True once the
// output has ended.
bool followOutput(fb::Service& service, fb::BackupProgress& progress, Observer& observer);

// Removes a database this program made (a restore that did not complete or was stopped):
// attached and dropped, first brought online when a broken-off restore left it shut down.
void removeDatabase(const Server& server, const std::string& path);

// The attachments of a database other than this program's own and the server's system
// attachments, from the monitoring tables (a login other than SYSDBA, the owner or RDB$ADMIN
// sees its own only).
int otherAttachments(const Server& server, const std::string& database);
// The same attachments themselves: who, with which program, from where.
std::vector<fb::MonAttachment> otherAttachmentList(const Server& server, const std::string& database);

// "employee.fdb" of "/data/employee.fdb" or "C:\data\employee.fdb"; the text itself when it has no folder.
std::string fileName(const std::string& path);

// Seconds as the summaries write them: "0.4 s", "12.3 s", "2 min 05 s".
std::string durationText(double seconds);

// A size in bytes as the summaries write it: "171,201,024 bytes (163.3 MB)".
std::string sizeText(int64_t bytes);

} // namespace maintenance
