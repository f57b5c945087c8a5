#pragma once

#include "fb/Attachment.h"
#include "fb/Monitoring.h"
#include "health/TransactionHealth.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The attachments of a database with their transactions and statements, from monitoring
// snapshots, and the work each attachment did between two snapshots.
namespace health {

struct Session {
    fb::MonAttachment attachment;
    std::vector<fb::MonTransaction> transactions;   // by number
    std::vector<fb::MonStatement> statements;       // running or with a cursor open, by id
    // The work since the previous snapshot; for an attachment that came after it, all its
    // work. Zero when there is no previous snapshot.
    fb::ActivityStats delta;
};

struct UserCount {
    std::string user;
    int attachments = 0;
};

struct Sessions {
    fb::MonitoringSnapshot snapshot;   // the data the sessions were built from
    std::vector<Session> sessions;     // by attachment id; system ones and this program's own included, marked
    std::vector<UserCount> perUser;    // the attachments of each user, system ones not counted, by name
    bool hasDeltas = false;            // a previous snapshot was there
    int64_t deltaMs = 0;               // the time between the two snapshots, on the server's clock
    // The server shows this login only its own attachments (it is not SYSDBA, the owner or
    // RDB$ADMIN): the list is what the server lets it see.
    bool limitedToOwnAttachments = false;
};

// Builds the sessions of a snapshot; with the previous snapshot of the same database the deltas too.
Sessions sessionsOf(fb::MonitoringSnapshot snapshot, const fb::MonitoringSnapshot* previous = nullptr);

// How the window and vigilo-cli word what Firebird 4 and 5 add to attachments and statements.
// A timeout in milliseconds: "2 min 0 s", "1500 ms"; "" for none (0, or unknown).
std::string timeoutText(const std::optional<int64_t>& milliseconds);
// An attachment's wire encryption: its plugin ("Arc4", "ChaCha64"), "encrypted" when the server
// names none, "none" when the wire is not encrypted, "" for an attachment without a wire or a
// server that does not say.
std::string wireEncryptionText(const fb::MonAttachment& attachment);
// Whole seconds from the snapshot to a time after it on the server's clock, 0 when it passed.
int64_t secondsUntil(const fb::MonitoringSnapshot& snapshot, fb::ServerTime time);
// "procedure P", "function PKG.F", "trigger T".
std::string psqlObjectText(const fb::PsqlCall& call);
// The same with where it is now: "procedure P (line 12, column 5)".
std::string psqlCallText(const fb::PsqlCall& call);

// The sessions of one database, watched over time on one attachment of its own, so that
// "this program's own attachment" stays the same one from snapshot to snapshot. Each
// refresh is one snapshot in its own committed transaction. Not thread-safe: one call at
// a time, from any one thread.
class SessionMonitor {
public:
    explicit SessionMonitor(fb::Attachment attachment);
    // Attaches to the database. A monitor opened this way attaches again when the server
    // dropped its attachment (a restart, or someone ended it): the refresh after that has
    // no deltas, and its own attachment is the new one.
    static SessionMonitor open(const ServerLogin& where, const std::string& database);

    // Takes a snapshot; the deltas are against the previous refresh.
    Sessions refresh();

    // End an attachment / cancel a statement. An id that the last snapshot shows as this
    // program's own or as a system attachment (or a statement of one) is refused with
    // fb::Error before anything goes to the server; the server side checks again.
    void endAttachment(int64_t attachmentId);
    void cancelStatement(int64_t statementId);

    // The attachment the refreshes run on (0 before the first refresh).
    int64_t ownAttachmentId() const;

    // Breaks off a refresh, kill or cancel that another thread runs now (it fails with the
    // server's cancel error); an attach again in progress ends within its connect time.
    // The one call that may come from another thread.
    void cancelOperation() noexcept;

private:
    void refuseKnown(int64_t attachmentId) const;

    // Guards m_attachment's handle against cancelOperation while it is replaced.
    std::unique_ptr<std::mutex> m_handleLock = std::make_unique<std::mutex>();
    fb::Attachment m_attachment;
    std::optional<fb::MonitoringSnapshot> m_previous;
    std::optional<std::pair<ServerLogin, std::string>> m_reattach;   // where open() attached
};

} // namespace health
