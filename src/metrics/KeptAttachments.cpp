/*
 * Holds database attachments between reads in a map keyed by path and guarded by one mutex, while
 * a watcher closes those that prove to be a database's last. An attachment is moved out of the map
 * before it is used to talk to the server, so the mutex is not held across a network call and no
 * two threads share an attachment. Reads count themselves in and out, and the watcher starts no
 * new check while one runs. stop() ends the watcher first and only then empties the map.
 */
#include "metrics/KeptAttachments.h"

#include "fb/DatabaseInfo.h"
#include "fb/Error.h"
#include "fb/Monitoring.h"
#include "monitor/MonitorTree.h"
#include "platform/Work.h"

#include <vector>

namespace metrics {

namespace {

constexpr const char* ExporterSuffix = " exporter";
// MON$REMOTE_PROCESS holds 255 characters.
constexpr size_t MaxProcessName = 255;

// Cuts the connection without a round trip; the attachment then ends without waiting.
void cut(fb::Attachment& attachment)
{
    attachment.abortConnection();
    attachment = fb::Attachment();
}

// Detaches the attachments, several at once, within `seconds`; then cuts those left.
void release(std::vector<fb::Attachment> attachments, int seconds)
{
    if (attachments.empty())
        return;
    ReadControl control;
    // Waited for below on every way: it may use what this frame holds.
    platform::Work detaching([&](platform::WorkControl&) {
        monitor::forEachConcurrently(attachments.size(), 16, [&](size_t i) {
            try {
                ReadControl::Registration registered(&control, attachments[i]);
                attachments[i].close();
            } catch (const fb::Error&) {
                // Refused, lost or cut: nothing is left to do on the server.
                cut(attachments[i]);
            }
        });
    });
    // A detach that fails because of the abort lands in the catch above and is cut. The second
    // wait is still needed: the Work refers to this frame's vector and control until it is done.
    if (!detaching.waitFinished(std::chrono::seconds(seconds)))
        control.abort();
    detaching.waitFinished();
}

} // namespace

std::string exporterProcessName(const std::string& programPath)
{
    // The suffix takes 9 characters, so a path of up to 246 is kept whole and one of 247 gives way
    // to the short name. Both forms keep the suffix that isExporterAttachment() looks for.
    std::string path = programPath.empty() ? std::string("vigilo-cli") : programPath;
    if (path.size() + std::char_traits<char>::length(ExporterSuffix) > MaxProcessName)
        path = "vigilo-cli";
    return path + ExporterSuffix;
}

bool isExporterAttachment(const fb::MonAttachment& a)
{
    const std::string& p = a.remoteProcess;
    if (!p.ends_with(ExporterSuffix))
        return false;
    // For "/usr/bin/vigilo-cli exporter" this leaves "/usr/bin/vigilo-cli"; the last slash is at
    // 8, so the comparison starts at 9 and matches. Without a slash it starts at 0.
    const std::string program = p.substr(0, p.size() - std::char_traits<char>::length(ExporterSuffix));
    const size_t slash = program.find_last_of("/\\");
    return program.compare(slash == std::string::npos ? 0 : slash + 1, 6, "vigilo") == 0;
}

KeptAttachments::KeptAttachments(std::string processName, std::chrono::milliseconds watchInterval)
    : m_processName(std::move(processName)), m_watchInterval(watchInterval)
{
    // The watcher uses this object, which waits for it in stop().
    m_watcher = std::make_unique<platform::Work>([this](platform::WorkControl&) { watch(); });
}

KeptAttachments::~KeptAttachments()
{
    stop();
}

void KeptAttachments::stop()
{
    {
        // Setting the flag under the mutex keeps the watcher from testing it, missing the
        // notification and sleeping out its interval. From here on keep() stores nothing more.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_watchControl.abort();
    // A second call, such as the destructor's after an explicit stop(), finds no watcher and an
    // empty map, and release() returns at once.
    if (m_watcher) {
        m_watcher->waitFinished();
        m_watcher.reset();
    }
    std::vector<fb::Attachment> all;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [path, attachment] : m_kept)
            all.push_back(std::move(attachment));
        m_kept.clear();
    }
    release(std::move(all), ReleaseSeconds);
}

std::optional<fb::Attachment> KeptAttachments::take(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    auto it = m_kept.find(path);
    if (it == m_kept.end())
        return std::nullopt;
    std::optional<fb::Attachment> taken(std::move(it->second));
    m_kept.erase(it);
    return taken;
}

void KeptAttachments::keep(const std::string& path, fb::Attachment attachment)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopping && !m_kept.count(path)) {
            m_kept.emplace(path, std::move(attachment));
            return;
        }
    }
    // Reached when stopping or when the path already has an attachment. The lock is gone by now,
    // since close() may wait for the server.
    try {
        attachment.close();
    } catch (const fb::Error&) {
    }
}

void KeptAttachments::releaseAllBut(const std::set<std::string>& paths)
{
    std::vector<fb::Attachment> gone;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_kept.begin(); it != m_kept.end();) {
            if (paths.count(it->first)) {
                ++it;
                continue;
            }
            gone.push_back(std::move(it->second));
            it = m_kept.erase(it);
        }
    }
    release(std::move(gone), ReleaseSeconds);
}

void KeptAttachments::cutAll()
{
    std::map<std::string, fb::Attachment> all;
    {
        std::lock_guard lock(m_mutex);
        all.swap(m_kept);
    }
    for (auto& [path, attachment] : all)
        cut(attachment);
}

size_t KeptAttachments::size() const
{
    std::lock_guard lock(m_mutex);
    return m_kept.size();
}

void KeptAttachments::readStarted()
{
    std::lock_guard lock(m_mutex);
    // A count, not a flag, so that overlapping reads hold the watcher back until the last one
    // ends.
    ++m_readsRunning;
}

void KeptAttachments::readEnded()
{
    std::lock_guard lock(m_mutex);
    --m_readsRunning;
}

void KeptAttachments::watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        m_wake.wait_for(lock, m_watchInterval, [this] { return m_stopping; });
        if (m_stopping || m_readsRunning > 0 || m_kept.empty())
            continue;
        // watchRound() locks the same mutex, which is not recursive.
        lock.unlock();
        watchRound();
        lock.lock();
    }
}

void KeptAttachments::watchRound()
{
    // The paths are copied because the map changes during the round, through take() and keep()
    // here and through reads on other threads.
    std::vector<std::string> paths;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [path, attachment] : m_kept)
            paths.push_back(path);
    }
    for (const std::string& path : paths) {
        {
            std::lock_guard lock(m_mutex);
            // Tested again before each path, so a read that starts in mid-round finds the
            // remaining attachments in the map.
            if (m_stopping || m_readsRunning > 0)
                return;
        }
        std::optional<fb::Attachment> attachment = take(path);
        if (!attachment)
            continue;
        size_t attachments = 0;
        try {
            ReadControl::Registration registered(&m_watchControl, *attachment);
            // One name per attachment, the server's own left out; this one among them.
            attachments = fb::readUserNames(*attachment).size();
        } catch (const fb::Error&) {
            // Lost, or cut because the exporter stops: the next read attaches anew.
            cut(*attachment);
            continue;
        }
        // A count of 2 means someone besides this attachment is connected, so it goes back; a
        // count of 1 is this one alone.
        if (attachments > 1) {
            keep(path, std::move(*attachment));
            continue;
        }
        // The database's last attachment: let it go, so that the server closes the database.
        try {
            ReadControl::Registration registered(&m_watchControl, *attachment);
            attachment->close();
        } catch (const fb::Error&) {
            cut(*attachment);
        }
    }
}

} // namespace metrics
