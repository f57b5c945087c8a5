/*
 * Joins the flat lists of a monitoring snapshot into one record per attachment, and keeps the last
 * snapshot so that the next one can be read as work done in between. SessionMonitor::refresh reads
 * a snapshot, hands it to sessionsOf with the one kept from the refresh before, then keeps the new
 * one. The kept snapshot also lets the end and cancel calls refuse a target before they reach the
 * server; before the first refresh they have nothing to refuse by.
 */
#include "health/Sessions.h"

#include "fb/Error.h"

#include <algorithm>
#include <map>

namespace health {

Sessions sessionsOf(fb::MonitoringSnapshot snapshot, const fb::MonitoringSnapshot* previous)
{
    Sessions r;
    r.hasDeltas = previous != nullptr;
    r.deltaMs = previous ? snapshot.serverNow - previous->serverNow : 0;
    r.limitedToOwnAttachments = !snapshot.seesAllAttachments();
    // Holds indexes and not pointers, since push_back may move the sessions to new memory.
    std::map<int64_t, size_t> at;   // attachment id -> index in r.sessions
    std::map<std::string, int> users;
    for (const fb::MonAttachment& a : snapshot.attachments) {
        Session s;
        s.attachment = a;
        if (previous) {
            const fb::MonAttachment* before = previous->attachment(a.id);
            // With 500 page reads before and 620 now the delta is 120; an attachment that is new
            // with 620 keeps all 620.
            s.delta = before ? a.stats - before->stats : a.stats;
        }
        at[a.id] = r.sessions.size();
        r.sessions.push_back(std::move(s));
        if (!a.system)
            ++users[a.user];
    }
    // Transactions and statements whose attachment is not in the snapshot are dropped.
    for (const fb::MonTransaction& t : snapshot.transactions)
        if (auto it = at.find(t.attachmentId); it != at.end())
            r.sessions[it->second].transactions.push_back(t);
    for (const fb::MonStatement& st : snapshot.statements)
        if (auto it = at.find(st.attachmentId); it != at.end())
            r.sessions[it->second].statements.push_back(st);
    for (const auto& [user, count] : users)
        r.perUser.push_back({user, count});
    // Moved last, because the loops above still read from it.
    r.snapshot = std::move(snapshot);
    return r;
}

std::string timeoutText(const std::optional<int64_t>& ms)
{
    if (!ms || *ms <= 0)
        return {};
    // Milliseconds stay only where whole seconds would lose something: 1500 gives "1500 ms",
    // 120000 gives "2 min 0 s".
    if (*ms % 1000 != 0)
        return std::to_string(*ms) + " ms";
    return durationText(*ms / 1000);
}

std::string wireEncryptionText(const fb::MonAttachment& a)
{
    if (!a.wireEncrypted)
        return {};
    if (!*a.wireEncrypted)
        return "none";
    return a.wireCryptPlugin.empty() ? "encrypted" : a.wireCryptPlugin;
}

int64_t secondsUntil(const fb::MonitoringSnapshot& s, fb::ServerTime t)
{
    // The division drops the fraction: 1999 ms left gives 1, and 5000 ms past gives -5, raised to
    // 0.
    return std::max<int64_t>(0, (t - s.serverNow) / 1000);
}

std::string psqlObjectText(const fb::PsqlCall& c)
{
    return (c.objectType.empty() ? std::string("routine") : c.objectType) + " "
           + (c.packageName.empty() ? std::string() : c.packageName + ".") + c.objectName;
}

std::string psqlCallText(const fb::PsqlCall& c)
{
    std::string text = psqlObjectText(c);
    if (c.line)
        text += " (line " + std::to_string(*c.line) + (c.column ? ", column " + std::to_string(*c.column) : "")
                + ")";
    return text;
}

SessionMonitor::SessionMonitor(fb::Attachment attachment) : m_attachment(std::move(attachment)) {}

namespace {

fb::Attachment attach(const ServerLogin& where, const std::string& database)
{
    return fb::Attachment::open(fb::DatabaseConnectionString(where.protocol, where.server, database), where.login);
}

} // namespace

SessionMonitor SessionMonitor::open(const ServerLogin& where, const std::string& database)
{
    SessionMonitor monitor(attach(where, database));
    // Set only here: a monitor built from a ready attachment rethrows a lost connection out of
    // refresh().
    monitor.m_reattach.emplace(where, database);
    return monitor;
}

Sessions SessionMonitor::refresh()
{
    fb::MonitoringSnapshot now;
    try {
        now = fb::readMonitoringSnapshot(m_attachment);
    } catch (const fb::Error& e) {
        if (!e.connectionLost() || !m_reattach)
            throw;
        // The old attachment is gone: its handle is released, a new one taken.
        fb::Attachment gone;
        {
            // The lock covers just the move, so cancelOperation on another thread does not wait
            // for the release or the new attach.
            std::lock_guard lock(*m_handleLock);
            gone = std::move(m_attachment);
        }
        gone = fb::Attachment();
        m_previous.reset();
        fb::Attachment fresh = attach(m_reattach->first, m_reattach->second);
        {
            std::lock_guard lock(*m_handleLock);
            m_attachment = std::move(fresh);
        }
        now = fb::readMonitoringSnapshot(m_attachment);
    }
    // Passes a copy, as now is kept below; m_previous may be replaced only after the deltas were
    // taken from it.
    Sessions r = sessionsOf(now, m_previous ? &*m_previous : nullptr);
    m_previous = std::move(now);
    return r;
}

void SessionMonitor::cancelOperation() noexcept
{
    std::lock_guard lock(*m_handleLock);
    m_attachment.cancelOperation();
}

int64_t SessionMonitor::ownAttachmentId() const { return m_previous ? m_previous->ownAttachmentId : 0; }

void SessionMonitor::refuseKnown(int64_t attachmentId) const
{
    if (!m_previous)
        return;
    if (const fb::MonAttachment* a = m_previous->attachment(attachmentId))
        if (std::string reason = fb::refusalReason(*a); !reason.empty())
            throw fb::Error(0, reason);
}

void SessionMonitor::endAttachment(int64_t attachmentId)
{
    refuseKnown(attachmentId);
    fb::endAttachment(m_attachment, attachmentId);
}

void SessionMonitor::cancelStatement(int64_t statementId)
{
    if (m_previous) {
        const auto& list = m_previous->statements;
        auto it = std::find_if(list.begin(), list.end(), [&](const fb::MonStatement& s) { return s.id == statementId; });
        // A statement the kept snapshot does not list has no known attachment here, so it goes on
        // to the server unchecked.
        if (it != list.end())
            refuseKnown(it->attachmentId);
    }
    fb::cancelStatement(m_attachment, statementId);
}

} // namespace health
