#include "actions/TraceRun.h"

#include "platform/Work.h"
#include "trace/RecentEvents.h"

#include <atomic>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <unordered_set>

namespace actions {

namespace {

// How often at most the window's thread is told of new events: each batch costs the views a
// layout, and ten a second keep the list live.
constexpr int BatchMs = 100;

} // namespace

struct TraceRun::Shared {
    std::mutex mutex;
    trace::Aggregate aggregate;              // every event of the session
    std::unordered_set<std::string> changed;   // the groups with runs not yet taken, by text
    std::deque<trace::TraceEvent> pending;   // not yet taken, oldest first, at most cap
    uint64_t dropped = 0;                    // older than the pending ones, never taken
    size_t cap = trace::RecentEventsCap;
    std::vector<std::string> notices;        // not yet taken
    bool started = false;
    int64_t sessionId = 0;
    bool seesAll = true;
    std::optional<trace::TraceEnd> end;      // set once the run returned
    std::string failure;                     // what it threw
    std::atomic<bool> stop{false};
};

namespace {

// The run's observer, on the Work's thread: what the session brings goes into the buffer,
// and the window's thread is told.
class BufferObserver : public trace::TraceObserver {
public:
    BufferObserver(TraceRun::Shared& shared, platform::WorkControl& control) : m_shared(shared), m_control(control) {}

    void started(const trace::TraceSession& session) override
    {
        {
            std::lock_guard lock(m_shared.mutex);
            m_shared.started = true;
            m_shared.sessionId = session.id();
            m_shared.seesAll = session.seesAllAttachments();
        }
        m_control.notify();
    }
    void events(std::vector<trace::TraceEvent>& events) override
    {
        {
            std::lock_guard lock(m_shared.mutex);
            for (trace::TraceEvent& e : events) {
                m_shared.changed.insert(m_shared.aggregate.add(e));
                m_shared.pending.push_back(std::move(e));
            }
            // The list keeps no more than its cap: what the window has not taken beyond it
            // would be dropped there at once.
            while (m_shared.pending.size() > m_shared.cap) {
                m_shared.pending.pop_front();
                ++m_shared.dropped;
            }
        }
        m_control.notify();
    }
    void notices(const std::vector<std::string>& notices) override
    {
        {
            std::lock_guard lock(m_shared.mutex);
            m_shared.notices.insert(m_shared.notices.end(), notices.begin(), notices.end());
        }
        m_control.notify();
    }
    bool stopRequested() override { return m_shared.stop || m_control.cancelRequested(); }

private:
    TraceRun::Shared& m_shared;
    platform::WorkControl& m_control;
};

} // namespace

TraceRun::TraceRun(const maintenance::Server& server, const std::string& database, const trace::TraceOptions& options,
                   PollingControl* polling, QObject* parent)
    : QObject(parent), m_shared(std::make_shared<Shared>())
{
    if (polling)
        m_pause.emplace(*polling);
    m_batchTimer.setSingleShot(true);
    m_batchTimer.setInterval(BatchMs);
    connect(&m_batchTimer, &QTimer::timeout, this, &TraceRun::eventsArrived);

    m_work = std::make_unique<platform::Work>(
        [shared = m_shared, server, database, options = trace::TraceOptions(options)](platform::WorkControl& control) mutable {
            BufferObserver observer(*shared, control);
            try {
                // The session matches the database's name exactly as the server writes it;
                // reading it also tells a database the server does not know, or one the
                // login may not attach to, before a session is started.
                options.database = trace::databaseFileName(server, database);
                trace::TraceEnd end;
                if (observer.stopRequested())
                    end.stopped = true;   // stopped before the session started: none to stop
                else
                    end = trace::runTrace(server, options, observer);
                std::lock_guard lock(shared->mutex);
                shared->end = end;
            } catch (const std::exception& e) {
                std::lock_guard lock(shared->mutex);
                shared->failure = e.what();
            }
        });
    connect(m_work.get(), &platform::Work::progressed, this, &TraceRun::take);
    connect(m_work.get(), &platform::Work::finished, this, &TraceRun::finish);
}

TraceRun::~TraceRun()
{
    // Let go, the Work is cancelled, which its observer takes as a stop: the session is
    // stopped in order on the Work's thread, which nobody waits for.
    m_shared->stop = true;
}

void TraceRun::stop()
{
    if (hasEnded())
        return;
    m_stopAsked = true;
    m_shared->stop = true;
}

void TraceRun::take()
{
    bool running;
    bool toTake;
    {
        std::lock_guard lock(m_shared->mutex);
        running = m_shared->started;
        toTake = !m_shared->pending.empty() || m_shared->dropped > 0 || !m_shared->notices.empty();
        m_sessionId = m_shared->sessionId;
        m_seesAll = m_shared->seesAll;
    }
    if (running && !m_started) {
        m_started = true;
        m_pause.reset();
        emit started();
    }
    if (toTake && !m_batchTimer.isActive())
        m_batchTimer.start();
}

void TraceRun::finish()
{
    take();
    m_batchTimer.stop();
    m_pause.reset();
    Outcome outcome;
    {
        std::lock_guard lock(m_shared->mutex);
        outcome.started = m_shared->started;
        if (m_shared->end)
            outcome.end = *m_shared->end;
        outcome.failure = QString::fromStdString(m_shared->failure);
    }
    m_outcome = std::move(outcome);
    emit ended();
}

TraceRun::Batch TraceRun::takeEvents()
{
    Batch batch;
    std::lock_guard lock(m_shared->mutex);
    batch.events.assign(std::make_move_iterator(m_shared->pending.begin()),
                        std::make_move_iterator(m_shared->pending.end()));
    m_shared->pending.clear();
    batch.dropped = std::exchange(m_shared->dropped, 0);
    return batch;
}

std::vector<trace::StatementGroup> TraceRun::takeChangedGroups()
{
    std::unordered_set<std::string> changed;
    {
        std::lock_guard lock(m_shared->mutex);
        changed.swap(m_shared->changed);
    }
    // Each group is read under the lock on its own, so that the reader never waits long.
    std::vector<trace::StatementGroup> groups;
    groups.reserve(changed.size());
    for (const std::string& text : changed) {
        std::lock_guard lock(m_shared->mutex);
        if (std::optional<trace::StatementGroup> g = m_shared->aggregate.group(text))
            groups.push_back(std::move(*g));
    }
    return groups;
}

uint64_t TraceRun::eventCount() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->aggregate.events();
}

std::vector<std::string> TraceRun::takeNotices()
{
    std::lock_guard lock(m_shared->mutex);
    return std::exchange(m_shared->notices, {});
}

} // namespace actions
