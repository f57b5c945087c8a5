#pragma once

#include "fb/Attachment.h"
#include "health/TransactionHealth.h"
#include "metrics/ServerReading.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace platform {
class Work;
}

// The database attachments the exporter keeps from one read of the server to the next, so
// that a scrape needs no login per database (each login costs the exporter and the server
// the key exchange of the password and the wire encryption, four round trips, and the client
// library some memory it never gives back).
//
// Rules:
// - a read keeps a database's attachment only while the database has other attachments than
//   the server's own and exporters' (a login that sees every attachment: SYSDBA, the owner,
//   RDB$ADMIN; any other login keeps nothing), and lets go of it once a read finds none;
// - between reads a watcher asks each kept attachment, with one information request (no
//   transaction, no snapshot), for the database's attachments, and lets go of one that is the
//   database's last: the database drops out of the server's list within about a second, as
//   it would without the exporter. That request counts attachments and cannot tell another
//   exporter's from a user's: where two exporters keep the same database, each keeps it for
//   the other, and the database stays open until the next read of either (which lets go);
// - a kept attachment that fails (the server restarted, the attachment was ended) is cut
//   without a word to the server, and the read attaches anew;
// - the exporter's attachments carry a process name of their own (exporterProcessName), so
//   that reads tell them from users' attachments and do not count them;
// - stop() (or the destructor) ends the watcher and detaches all, within ReleaseSeconds, then
//   cuts what is left; a read that ends after it keeps nothing. The watcher and the detaches
//   run on Works (platform/Work.h) that this object waits for; their calls to the server are
//   cut when it stops, so that the wait is short also on a server that does not answer.
namespace metrics {

class KeptAttachments {
public:
    explicit KeptAttachments(std::string processName,
                             std::chrono::milliseconds watchInterval = std::chrono::milliseconds(1000));
    ~KeptAttachments();
    KeptAttachments(const KeptAttachments&) = delete;
    KeptAttachments& operator=(const KeptAttachments&) = delete;

    // The process name the exporter's attachments show (MON$REMOTE_PROCESS).
    const std::string& processName() const { return m_processName; }

    // The attachment kept for the database, if there is one: the caller has it alone until it
    // gives it back with keep(), or lets it end.
    std::optional<fb::Attachment> take(const std::string& path);
    // Keeps the attachment for the next read; a second one for the same database is detached.
    void keep(const std::string& path, fb::Attachment attachment);
    // Detaches the kept attachments of databases that are not among `paths`.
    void releaseAllBut(const std::set<std::string>& paths);
    // Cuts every kept attachment without a round trip: for a server that does not answer.
    void cutAll();
    // How many are kept now (not counting those a read has taken).
    size_t size() const;

    // A read of the server runs from readStarted() to readEnded(); the watcher waits meanwhile.
    void readStarted();
    void readEnded();

    // Ends the watcher and detaches every kept attachment (within ReleaseSeconds, then cuts
    // them); from then on nothing is kept. On the thread that created this object.
    void stop();

    // How long the destructor waits for the server to take the detaches.
    static constexpr int ReleaseSeconds = 3;

private:
    void watch();
    void watchRound();

    const std::string m_processName;
    const std::chrono::milliseconds m_watchInterval;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<std::string, fb::Attachment> m_kept;
    int m_readsRunning = 0;
    bool m_stopping = false;
    ReadControl m_watchControl;   // cut by stop(): a watcher waiting for a silent server
    std::unique_ptr<platform::Work> m_watcher;
};

// The process name of the exporter's attachments: the program's path and " exporter".
std::string exporterProcessName(const std::string& programPath);
// Whether a monitoring snapshot's attachment is an exporter's (this one's or another's).
bool isExporterAttachment(const fb::MonAttachment& attachment);

} // namespace metrics
