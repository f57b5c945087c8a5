#pragma once

#include "fb/DatabaseInfo.h"
#include "fb/Monitoring.h"
#include "fb/ServerProperties.h"
#include "health/TransactionHealth.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fb {
class Attachment;
class ConnectionCutter;
struct MonAttachment;
}

// One read of a server for its metrics: the service manager's properties, and for every
// database the header (database information items, no transaction) and one monitoring
// snapshot with the database's totals, the databases read at the same time.
namespace metrics {

// What one database gave.
struct DatabaseReading {
    std::string path;                              // as the server lists it (or as the caller named it)
    std::optional<std::string> error;              // the message when something could not be read
    std::optional<fb::DatabaseHeader> header;
    std::optional<fb::MonitoringSnapshot> snapshot;   // taken with its totals
    // A database that refused the attachment because it is shut down: the mode its header
    // page gives (the statistics service reads it in every mode), when the login may read it.
    // A database that was read has its mode in the snapshot.
    std::optional<fb::ShutdownMode> shutdownMode = {};
};

struct ServerReading {
    bool up = false;                               // the service manager answered
    std::optional<std::string> error;              // why not
    fb::ServerProperties properties;
    std::vector<DatabaseReading> databases;        // in the server's order
    double seconds = 0;                            // how long the read took
};

// Lets another thread break off a read: the attachments the read has open are closed on
// this side at once (fb::Attachment::abortConnection), and no further one is opened.
// Nothing here reaches a read that waits for the service manager or for an attachment's
// connection to be made: that ends with the connect timeout, or when the program cuts every
// connection as it ends (fb::cutEveryConnection, which the exporter's stop does).
class ReadControl {
public:
    void abort();
    bool aborted() const;

    // While an object of this exists, abort() reaches the attachment; throws fb::Error when
    // the read was aborted before.
    class Registration {
    public:
        Registration(ReadControl* control, fb::Attachment& attachment);
        ~Registration();
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        ReadControl* m_control;
        std::unique_ptr<fb::ConnectionCutter> m_cutter;   // valid also while the attachment detaches
    };

private:
    mutable std::mutex m_mutex;
    bool m_aborted = false;
    std::vector<fb::ConnectionCutter*> m_open;
};

// How many databases one read reads at once. Each waits mostly for the network, as the
// health check's readers do.
inline constexpr int MetricsReaders = health::HealthReaders;

class KeptAttachments;

// Reads the server: its properties through the service manager, then each database (the
// ones given, else every database the server lists) on an attachment of its own, up to
// `readers` at once. A server that cannot be read gives up = false and its error; a
// database that cannot be read gives its error beside what was read of it. Never throws
// fb::Error.
//
// With `kept`, a database is read on the attachment kept from the read before when there is
// one, and its attachment is kept for the next read while the database has users (see
// KeptAttachments). Exporters' attachments count nowhere: not in firebird_server_attachments
// (this exporter's kept ones, and the idle ones of others that the snapshots show), and a
// database that only exporters keep open is not among the attached databases (without named
// databases it is not read either: the server would not list it without them).
ServerReading readServer(const health::ServerLogin& where, const std::vector<std::string>& databases = {},
                         ReadControl* control = nullptr, int readers = MetricsReaders,
                         KeptAttachments* kept = nullptr);

// What a login that is no administrator cannot read, as firebird_exporter_limited names it.
struct ReadingLimit {
    // "server_databases": the service manager gives the login the server's version only, no
    // attached databases and no counts, so that only databases named by the caller are read.
    // "other_attachments": the database's monitoring tables show the login its own
    // attachments only (it is not SYSDBA, the database's owner or RDB$ADMIN).
    std::string reason;
    std::string database;   // the database it concerns; empty: the server
};

// The limits a reading shows, the server's first, then the databases' in the reading's order.
std::vector<ReadingLimit> readingLimits(const ServerReading& reading);

// One line that says what `user` cannot read and what follows from it.
std::string limitsText(const std::vector<ReadingLimit>& limits, const std::string& user);

// Tells each limit once: for the exporter's log, which should say it at the first scrape
// that meets it and not at every scrape. May be called from any thread.
class LimitNotice {
public:
    explicit LimitNotice(std::string user) : m_user(std::move(user)) {}
    // The line for the limits of the reading that were not told before; empty when there
    // are none.
    std::string newLimits(const ServerReading& reading);

private:
    std::string m_user;
    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_told;   // reason, database
};

} // namespace metrics
