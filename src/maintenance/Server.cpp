/*
 * Shared groundwork for the maintenance runs: connecting to the server, following a service's
 * output, removing a database, listing its attachments and wording the summaries. Connections are
 * opened from the protocol, name and login in Server for each task and closed by the function that
 * opened them, or handed to the caller.
 */
#include "maintenance/Server.h"

#include "fb/Attachment.h"
#include "fb/BackupProgress.h"
#include "fb/Error.h"
#include "fb/Maintenance.h"
#include "fb/Monitoring.h"

#include <ibase.h>

#include <cmath>
#include <cstdio>

namespace maintenance {

fb::Service Server::attachService() const { return fb::Service::attach(protocol, name, login); }

fb::Attachment Server::attach(const std::string& database) const
{
    return fb::Attachment::open(fb::DatabaseConnectionString(protocol, name, database), login);
}

// Call it in a loop until it returns true. An empty block only means that nothing came within the
// second; the observer then hears nothing, but the caller gets its turn to ask about a stop.
bool followOutput(fb::Service& service, fb::BackupProgress& progress, Observer& observer)
{
    fb::Service::Output out = service.readOutput(1);
    for (const std::string& line : out.lines)
        progress.add(line);
    if (!out.lines.empty()) {
        observer.serviceLines(out.lines);
        observer.progress(progress.text());
    }
    return out.endOfOutput;
}

void removeDatabase(const Server& server, const std::string& path)
{
    fb::Attachment att;
    try {
        att = server.attach(path);
    } catch (const fb::Error& e) {
        // Only the shutdown error is cured here; any other goes to the caller with the database
        // untouched.
        if (e.code() != isc_shutdown)
            throw;
        // A restore that did not reach its end leaves the database shut down.
        fb::Service service = server.attachService();
        fb::startOnline(service, path, fb::ShutdownMode::Normal);
        // Waits for the online request to finish, since attaching before that could meet the
        // shutdown again.
        fb::readToEnd(service);
        service.detach();
        att = server.attach(path);
    }
    att.drop();
}

// Reading the monitoring tables takes an attachment of its own, which the own flag keeps out of
// the list.
std::vector<fb::MonAttachment> otherAttachmentList(const Server& server, const std::string& database)
{
    fb::Attachment att = server.attach(database);
    fb::MonitoringSnapshot snapshot = fb::readMonitoringSnapshot(att, fb::SnapshotDetail::Essentials);
    att.close();
    std::vector<fb::MonAttachment> others;
    for (fb::MonAttachment& a : snapshot.attachments)
        if (!a.own && !a.system)
            others.push_back(std::move(a));
    return others;
}

int otherAttachments(const Server& server, const std::string& database)
{
    return static_cast<int>(otherAttachmentList(server, database).size());
}

std::string fileName(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    // A path that ends in a separator, such as "/data/", leaves no name and is returned whole.
    return name.empty() ? path : name;
}

std::string durationText(double seconds)
{
    char text[32];
    if (seconds < 60) {
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    } else {
        // Rounds to whole seconds before splitting, so 125.4 becomes 125 and then "2 min 05 s".
        const long whole = std::lround(seconds);
        std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
    }
    return text;
}

std::string sizeText(int64_t bytes)
{
    char unit[32];
    const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
    // The unit changes at 1024 MB and at 0.1 MB: 51,200 bytes are about 0.05 MB and so read "50.0
    // KB".
    if (mb >= 1024)
        std::snprintf(unit, sizeof unit, "%.1f GB", mb / 1024.0);
    else if (mb >= 0.1)
        std::snprintf(unit, sizeof unit, "%.1f MB", mb);
    else
        std::snprintf(unit, sizeof unit, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    return fb::groupedNumber(bytes) + " bytes (" + unit + ")";
}

} // namespace maintenance
