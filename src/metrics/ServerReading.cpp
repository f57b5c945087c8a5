/*
 * Reads a server for its metrics: the properties through the service manager first, then the
 * databases side by side, each on its own attachment. An fb::Error becomes text in the reading it
 * belongs to, so one unreadable database leaves the others intact. The reading threads may share a
 * ReadControl, which lists the open attachments under a mutex; abort() sets a flag and closes what
 * is listed.
 */
#include "metrics/ServerReading.h"

#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/Service.h"
#include "monitor/MonitorTree.h"

#include <algorithm>
#include <chrono>

namespace metrics {

// The lock is held through the loop, so a Registration being destroyed on a reading thread waits
// and its attachment stays alive until abortConnection has returned.
void ReadControl::abort()
{
    std::lock_guard lock(m_mutex);
    m_aborted = true;
    for (fb::Attachment* a : m_open)
        a->abortConnection();
}

bool ReadControl::aborted() const
{
    std::lock_guard lock(m_mutex);
    return m_aborted;
}

ReadControl::Registration::Registration(ReadControl* control, fb::Attachment& attachment)
    : m_control(control), m_attachment(&attachment)
{
    if (!m_control)
        return;
    // Check and entry share one lock: abort() comes either before, and this throws, or after, and
    // it finds the attachment in the list.
    std::lock_guard lock(m_control->m_mutex);
    if (m_control->m_aborted)
        throw fb::Error(0, "The read was broken off");
    m_control->m_open.push_back(m_attachment);
}

ReadControl::Registration::~Registration()
{
    if (!m_control)
        return;
    std::lock_guard lock(m_control->m_mutex);
    m_control->m_open.erase(std::remove(m_control->m_open.begin(), m_control->m_open.end(), m_attachment),
                            m_control->m_open.end());
}

namespace {

void checkNotAborted(const ReadControl* control)
{
    if (control && control->aborted())
        throw fb::Error(0, "The read was broken off");
}

DatabaseReading readDatabase(const health::ServerLogin& where, const std::string& path, ReadControl* control)
{
    DatabaseReading r;
    r.path = path;
    try {
        checkNotAborted(control);
        fb::Attachment att =
            fb::Attachment::open(fb::DatabaseConnectionString(where.protocol, where.server, path), where.login);
        {
            // This scope ends before att.close(), so abort() does not reach an attachment that is
            // being closed.
            ReadControl::Registration registered(control, att);
            // The header's counters come from information items: no transaction, no snapshot.
            r.header = fb::readDatabaseHeader(att);
            r.snapshot = fb::readMonitoringSnapshot(att, fb::SnapshotDetail::WithDatabaseTotals);
        }
        att.close();
    } catch (const fb::Error& e) {
        r.error = e.what();
    }
    return r;
}

} // namespace

ServerReading readServer(const health::ServerLogin& where, const std::vector<std::string>& databases,
                         ReadControl* control, int readers)
{
    const auto start = std::chrono::steady_clock::now();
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
    if (reading.up) {
        const std::vector<std::string>& paths = databases.empty() ? reading.properties.databasePaths : databases;
        // Sized before the threads start; each call then writes its own element, which needs no
        // lock.
        reading.databases.resize(paths.size());
        monitor::forEachConcurrently(paths.size(), readers,
                                     [&](size_t i) { reading.databases[i] = readDatabase(where, paths[i], control); });
    }
    reading.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return reading;
}

} // namespace metrics
