#include "platform/Work.h"

#include "fb/Client.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

struct WorkControl::State {
    std::mutex mutex;
    Work* owner = nullptr;             // null once the owner let go; guarded by mutex
    bool cancelled = false;            // guarded by mutex
    bool finished = false;             // guarded by mutex
    bool deliveryDue = false;          // a call of deliver() is queued; guarded by mutex
    std::exception_ptr failure;        // guarded by mutex
    QString progress;                  // guarded by mutex
    std::map<int, std::function<void()>> hooks;   // guarded by mutex
    std::function<void()> onFinish;    // guarded by mutex
    int nextHookId = 1;
    std::mutex hookRun;                // held while a hook runs, so that release waits for it
    std::condition_variable ended;     // told when finished turns true
    std::thread thread;
    WorkControl control{*this};

    // Queues a call of the owner's deliver(); the caller holds mutex, so the owner cannot
    // be destroyed meanwhile.
    void queueDelivery()
    {
        if (!owner || deliveryDue)
            return;
        deliveryDue = true;
        QMetaObject::invokeMethod(owner, &Work::deliver, Qt::QueuedConnection);
    }
};

namespace {

// Threads of Works let go while running: joined when they have ended, or at the end.
struct Abandoned {
    std::mutex mutex;
    std::vector<std::shared_ptr<WorkControl::State>> states;
    // Told whenever a Work's function has ended. A mutex of its own: the list's is held while
    // threads are joined, and a thread tells this at its very end.
    std::mutex endedMutex;
    std::condition_variable threadEnded;
    uint64_t threadsEnded = 0;   // guarded by endedMutex

    // A program that did not call finishAbandonedWork still waits for them at its end.
    ~Abandoned()
    {
        for (auto& state : states)
            state->thread.join();
    }

    void add(std::shared_ptr<WorkControl::State> state)
    {
        std::lock_guard lock(mutex);
        reapFinished();
        states.push_back(std::move(state));
    }
    // Joins the threads that have ended; the caller holds mutex.
    void reapFinished()
    {
        for (auto it = states.begin(); it != states.end();) {
            bool finished;
            {
                std::lock_guard stateLock((*it)->mutex);
                finished = (*it)->finished;
            }
            if (finished) {
                (*it)->thread.join();
                it = states.erase(it);
            } else {
                ++it;
            }
        }
    }
};

Abandoned& abandoned()
{
    static Abandoned list;
    return list;
}

} // namespace

bool WorkControl::cancelRequested() const
{
    std::lock_guard lock(m_state.mutex);
    return m_state.cancelled;
}

void WorkControl::throwIfCancelled() const
{
    if (cancelRequested())
        throw Cancelled();
}

WorkControl::CancelHook WorkControl::onCancel(std::function<void()> cancel)
{
    std::unique_lock lock(m_state.mutex);
    if (m_state.cancelled) {
        lock.unlock();
        cancel();
        return {};
    }
    const int id = m_state.nextHookId++;
    m_state.hooks.emplace(id, std::move(cancel));
    return CancelHook(this, id);
}

WorkControl::CancelHook::~CancelHook() { release(); }

WorkControl::CancelHook::CancelHook(CancelHook&& other) noexcept : m_control(other.m_control), m_id(other.m_id)
{
    other.m_control = nullptr;
}

WorkControl::CancelHook& WorkControl::CancelHook::operator=(CancelHook&& other) noexcept
{
    if (this != &other) {
        release();
        m_control = other.m_control;
        m_id = other.m_id;
        other.m_control = nullptr;
    }
    return *this;
}

void WorkControl::CancelHook::release()
{
    if (!m_control)
        return;
    State& state = m_control->m_state;
    {
        std::lock_guard lock(state.mutex);
        state.hooks.erase(m_id);
    }
    // A hook that a cancel is running right now ends before what it uses may go.
    std::lock_guard wait(state.hookRun);
    m_control = nullptr;
}

void WorkControl::setProgress(const QString& note)
{
    std::lock_guard lock(m_state.mutex);
    if (m_state.progress == note)
        return;
    m_state.progress = note;
    m_state.queueDelivery();
}

void WorkControl::notify()
{
    std::lock_guard lock(m_state.mutex);
    m_state.queueDelivery();
}

Work::Work(std::function<void(WorkControl&)> run, QObject* parent, Start)
    : QObject(parent), m_state(std::make_shared<WorkControl::State>())
{
    m_state->owner = this;
    // The thread keeps the state alive; it touches the owner only under the state's mutex,
    // and only while the owner is there.
    m_state->thread = std::thread([state = m_state, run = std::move(run)]() mutable {
        fb::leaveTerminationSignalsToOtherThreads();
        std::exception_ptr failure;
        try {
            run(state->control);
        } catch (...) {
            failure = std::current_exception();
        }
        // What the function owned goes before the end is announced.
        run = nullptr;
        std::function<void()> notify;
        {
            std::lock_guard lock(state->mutex);
            state->failure = failure;
            state->finished = true;
            state->hooks.clear();
            notify = std::move(state->onFinish);
            state->queueDelivery();
        }
        state->ended.notify_all();
        if (notify)
            notify();
        // One who waits for the Works that were let go may be waiting for this one.
        Abandoned& list = abandoned();
        {
            std::lock_guard lock(list.endedMutex);
            ++list.threadsEnded;
        }
        list.threadEnded.notify_all();
    });
}

Work::~Work()
{
    cancel();
    bool finished;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->owner = nullptr;
        finished = m_state->finished;
    }
    if (finished) {
        if (m_state->thread.joinable())
            m_state->thread.join();   // the function has returned: the thread is ending
    } else
        abandoned().add(m_state);
}

void Work::cancel()
{
    std::map<int, std::function<void()>> hooks;
    std::lock_guard running(m_state->hookRun);
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled || m_state->finished)
            return;
        m_state->cancelled = true;
        hooks.swap(m_state->hooks);
    }
    for (auto& [id, hook] : hooks)
        hook();
}

bool Work::cancelRequested() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

bool Work::isFinished() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->finished;
}

std::exception_ptr Work::failure() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->failure;
}

QString Work::progress() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->progress;
}

void Work::notifyOnFinish(std::function<void()> notify)
{
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->finished) {
            m_state->onFinish = std::move(notify);
            return;
        }
    }
    if (notify)
        notify();
}

void Work::waitFinished() const
{
    std::unique_lock lock(m_state->mutex);
    m_state->ended.wait(lock, [this] { return m_state->finished; });
}

bool Work::waitFinished(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_state->mutex);
    return m_state->ended.wait_for(lock, limit, [this] { return m_state->finished; });
}

void Work::deliver()
{
    bool finished;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->deliveryDue = false;
        finished = m_state->finished;
    }
    emit progressed();
    if (finished && m_state->thread.joinable()) {
        m_state->thread.join();
        emit this->finished();
    }
}

int abandonedWorkCount()
{
    Abandoned& list = abandoned();
    std::lock_guard lock(list.mutex);
    list.reapFinished();
    return static_cast<int>(list.states.size());
}

void finishAbandonedWork()
{
    Abandoned& list = abandoned();
    std::vector<std::shared_ptr<WorkControl::State>> states;
    {
        std::lock_guard lock(list.mutex);
        states.swap(list.states);
    }
    for (auto& state : states)
        state->thread.join();
}

bool waitForAbandonedWork(std::chrono::milliseconds limit)
{
    Abandoned& list = abandoned();
    const auto end = std::chrono::steady_clock::now() + limit;
    auto noneLeft = [&list] {
        std::lock_guard lock(list.mutex);
        list.reapFinished();
        return list.states.empty();
    };
    for (;;) {
        uint64_t ended;
        {
            std::lock_guard lock(list.endedMutex);
            ended = list.threadsEnded;
        }
        if (noneLeft())
            return true;
        std::unique_lock lock(list.endedMutex);
        if (!list.threadEnded.wait_until(lock, end, [&] { return list.threadsEnded != ended; })) {
            lock.unlock();
            return noneLeft();
        }
    }
}

} // namespace platform
