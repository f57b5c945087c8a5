#include "metrics/ServerReading.h"

#include "metrics/KeptAttachments.h"

#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/HeaderPage.h"
#include "fb/Service.h"
#include "monitor/MonitorTree.h"

#include <ibase.h>

#include <algorithm>
#include <chrono>
#include <set>

namespace metrics {

void ReadControl::abort()
{
    std::lock_guard lock(m_mutex);
    m_aborted = true;
    for (fb::ConnectionCutter* c : m_open)
        c->cut();
}

bool ReadControl::aborted() const
{
    std::lock_guard lock(m_mutex);
    return m_aborted;
}

ReadControl::Registration::Registration(ReadControl* control, fb::Attachment& attachment) : m_control(control)
{
    if (!m_control)
        return;
    std::lock_guard lock(m_control->m_mutex);
    if (m_control->m_aborted)
        throw fb::Error(0, "The read was broken off");
    m_cutter = std::make_unique<fb::ConnectionCutter>(attachment);
    m_control->m_open.push_back(m_cutter.get());
}

ReadControl::Registration::~Registration()
{
    if (!m_control || !m_cutter)
        return;
    std::lock_guard lock(m_control->m_mutex);
    m_control->m_open.erase(std::remove(m_control->m_open.begin(), m_control->m_open.end(), m_cutter.get()),
                            m_control->m_open.end());
}

namespace {

void checkNotAborted(const ReadControl* control)
{
    if (control && control->aborted())
        throw fb::Error(0, "The read was broken off");
}

// What a database's read leaves beside its reading.
struct Outcome {
    bool keptAlive = false;            // read on the attachment kept from the read before
    bool onlyExporters = false;        // the database has no attachments but exporters' (and the server's)
    int64_t otherExportersIdle = 0;    // idle attachments of other exporters that the snapshot shows
    std::optional<fb::Attachment> keep;   // the attachment to keep for the next read
};

// Ends an attachment: detached as usual, or cut without a round trip when its connection is
// gone or the read was broken off.
void end(std::optional<fb::Attachment>& attachment, ReadControl* control, bool cutIt)
{
    if (attachment && !cutIt) {
        try {
            ReadControl::Registration registered(control, *attachment);
            attachment->close();
        } catch (const fb::Error&) {
        }
    }
    if (attachment)
        attachment->abortConnection();
    attachment.reset();
}

// The shutdown mode of a database that refused the attachment because it is shut down, from
// its header page as the statistics service reads it (in every mode, also full shutdown).
// Nothing when the login may not run the service or the read was broken off.
std::optional<fb::ShutdownMode> readShutdownMode(const health::ServerLogin& where, const std::string& path,
                                                 const ReadControl* control)
{
    try {
        checkNotAborted(control);
        fb::Service service = fb::Service::attach(where.protocol, where.server, where.login);
        const fb::HeaderPage header = fb::readHeaderPage(service, path);
        service.detach();
        return header.shutdown;
    } catch (const fb::Error&) {
        return std::nullopt;
    }
}

DatabaseReading readDatabase(const health::ServerLogin& where, const std::string& path, ReadControl* control,
                             KeptAttachments* kept, Outcome& out)
{
    DatabaseReading r;
    r.path = path;
    std::optional<fb::Attachment> att;
    if (kept)
        att = kept->take(path);
    bool onKept = att.has_value();
    for (;;) {
        try {
            checkNotAborted(control);
            if (!att)
                att = fb::Attachment::open(fb::DatabaseConnectionString(where.protocol, where.server, path),
                                           where.login, kept ? kept->processName() : std::string());
            ReadControl::Registration registered(control, *att);
            // The header's counters come from information items: no transaction, no snapshot.
            r.header = fb::readDatabaseHeader(*att);
            r.snapshot = fb::readMonitoringSnapshot(*att, fb::SnapshotDetail::WithDatabaseTotals);
            break;
        } catch (const fb::Error& e) {
            const bool aborted = control && control->aborted();
            end(att, control, aborted || e.connectionLost());
            r.header.reset();
            r.snapshot.reset();
            if (onKept && !aborted) {
                // Lost since the read before (the server restarted, the attachment was ended):
                // once more on a new attachment.
                onKept = false;
                continue;
            }
            r.error = e.what();
            if (!aborted && e.code() == isc_shutdown)
                r.shutdownMode = readShutdownMode(where, path, control);
            return r;
        }
    }
    out.keptAlive = onKept;

    const fb::MonitoringSnapshot& s = *r.snapshot;
    bool users = false, otherExporters = false;
    for (const fb::MonAttachment& a : s.attachments) {
        if (a.own || a.system)
            continue;
        if (!isExporterAttachment(a)) {
            users = true;
            continue;
        }
        otherExporters = true;
        const bool idle = std::none_of(s.transactions.begin(), s.transactions.end(),
                                       [&](const fb::MonTransaction& t) { return t.attachmentId == a.id; });
        out.otherExportersIdle += idle ? 1 : 0;
    }
    // Only a login that sees every attachment can tell that nobody else is attached.
    const bool seesAll = s.seesAllAttachments();
    out.onlyExporters = seesAll && !users && (onKept || otherExporters);
    if (!seesAll)
        out.otherExportersIdle = 0;
    if (kept && seesAll && users) {
        out.keep = std::move(att);
        return r;
    }
    end(att, control, false);
    return r;
}

// Marks the read of the server for the kept attachments' watcher.
class ReadRunning {
public:
    explicit ReadRunning(KeptAttachments* kept) : m_kept(kept)
    {
        if (m_kept)
            m_kept->readStarted();
    }
    ~ReadRunning()
    {
        if (m_kept)
            m_kept->readEnded();
    }
    ReadRunning(const ReadRunning&) = delete;
    ReadRunning& operator=(const ReadRunning&) = delete;

private:
    KeptAttachments* m_kept;
};

} // namespace

ServerReading readServer(const health::ServerLogin& where, const std::vector<std::string>& databases,
                         ReadControl* control, int readers, KeptAttachments* kept)
{
    const auto start = std::chrono::steady_clock::now();
    const ReadRunning running(kept);
    ServerReading reading;
    try {
        checkNotAborted(control);
        fb::Service service = fb::Service::attach(where.protocol, where.server, where.login);
        reading.properties = fb::fetchServerProperties(service);
        service.detach();
        reading.up = true;
    } catch (const fb::Error& e) {
        reading.error = e.what();
    }
    if (!reading.up) {
        // Whatever is kept went with the server, or waits on one that does not answer.
        if (kept)
            kept->cutAll();
    } else {
        const std::vector<std::string>& paths = databases.empty() ? reading.properties.databasePaths : databases;
        reading.databases.resize(paths.size());
        std::vector<Outcome> outcomes(paths.size());
        monitor::forEachConcurrently(paths.size(), readers, [&](size_t i) {
            reading.databases[i] = readDatabase(where, paths[i], control, kept, outcomes[i]);
        });

        // What the server counted when it listed its databases, less what only exporters hold.
        int64_t exportersAttachments = 0, exportersDatabases = 0;
        std::vector<DatabaseReading> read;
        for (size_t i = 0; i < paths.size(); ++i) {
            Outcome& o = outcomes[i];
            exportersAttachments += (o.keptAlive ? 1 : 0) + o.otherExportersIdle;
            exportersDatabases += o.onlyExporters ? 1 : 0;
            if (kept && o.keep)
                kept->keep(paths[i], std::move(*o.keep));
            if (!(o.onlyExporters && databases.empty()))
                read.push_back(std::move(reading.databases[i]));
        }
        reading.databases = std::move(read);
        fb::ServerProperties& p = reading.properties;
        p.attachmentCount = std::max<int64_t>(0, p.attachmentCount - exportersAttachments);
        p.databaseCount = std::max<int64_t>(0, p.databaseCount - exportersDatabases);
        if (kept)
            kept->releaseAllBut(std::set<std::string>(paths.begin(), paths.end()));
    }
    reading.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return reading;
}

std::vector<ReadingLimit> readingLimits(const ServerReading& reading)
{
    std::vector<ReadingLimit> limits;
    if (!reading.up)
        return limits;
    if (reading.properties.versionOnly)
        limits.push_back({"server_databases", {}});
    for (const DatabaseReading& d : reading.databases)
        if (d.snapshot && !d.snapshot->seesAllAttachments())
            limits.push_back({"other_attachments", d.path});
    return limits;
}

std::string limitsText(const std::vector<ReadingLimit>& limits, const std::string& user)
{
    std::vector<std::string> parts;
    std::string databases;
    for (const ReadingLimit& l : limits) {
        if (l.database.empty())
            parts.push_back("the service manager gives it nothing but the server's version (no attached databases, "
                            "no count of attachments: that needs SYSDBA or RDB$ADMIN), so that only the databases "
                            "named on the command line are read");
        else
            databases += (databases.empty() ? "" : ", ") + l.database;
    }
    if (!databases.empty())
        parts.push_back("the monitoring tables of " + databases
                        + " show it its own attachments only (all of them need SYSDBA, the database's owner or "
                          "RDB$ADMIN), so that other users' attachments, transactions, statements and the holder "
                          "of the oldest transaction are not seen");
    std::string text = user + " is no administrator and cannot read everything: ";
    for (size_t i = 0; i < parts.size(); ++i)
        text += (i ? "; " : "") + parts[i];
    return text + " (firebird_exporter_limited names what is missing)";
}

std::string LimitNotice::newLimits(const ServerReading& reading)
{
    std::vector<ReadingLimit> fresh;
    {
        std::lock_guard lock(m_mutex);
        for (ReadingLimit& l : readingLimits(reading)) {
            const std::pair<std::string, std::string> key{l.reason, l.database};
            if (std::find(m_told.begin(), m_told.end(), key) != m_told.end())
                continue;
            m_told.push_back(key);
            fresh.push_back(std::move(l));
        }
    }
    return fresh.empty() ? std::string() : limitsText(fresh, m_user);
}

} // namespace metrics
