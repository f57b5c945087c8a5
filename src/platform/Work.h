#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

// Work for the server runs off the window's thread, always through a Work: the window
// never waits inside a call to the server, and every wait can be cancelled.
//
// The rules a Work owns:
// - What may cross threads: the function owns all it uses (captured by value or moved
//   in), since a cancelled Work is let go at once and its thread may run on for a while
//   (until the server answers) with nobody waiting for it. A result goes back as a value
//   (see platform::wait); progress goes through WorkControl; nothing else is shared.
// - Termination signals stay with the window's thread, which turns them into an orderly
//   end; the Work's thread would only have its call into the client library broken off.
// - Exceptions: what the function throws is kept and thrown again on the owner's thread.
// - The program ending: threads of Works that were let go before they ended are joined by
//   finishAbandonedWork() at the end of main, after the client library has closed its
//   connections (which ends any call still waiting for the server). No thread is detached
//   and none outlives main.
// - Every thread of the program is a Work's: work that is spread over several threads at
//   once (monitor::forEachConcurrently) runs on Works too, and waits for them with
//   waitFinished(), so that these rules hold for each.
namespace platform {

// Thrown out of a wait that was cancelled: by the user (Cancel, Escape, closing a window)
// or because the program is ending. The error display shows nothing for it: a cancelled
// action shows nothing as done.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// What a Work's function sees of its owner. Used on the Work's thread, except cancel
// hooks, which run on the thread that cancels.
class WorkControl {
public:
    WorkControl(const WorkControl&) = delete;
    WorkControl& operator=(const WorkControl&) = delete;

    bool cancelRequested() const;
    // Throws Cancelled once a cancel was requested: call it between steps.
    void throwIfCancelled() const;

    // While the returned hook lives, a cancel runs `cancel` (once) to break off a call
    // that waits for the server, e.g. fb::Attachment::cancelOperation. It runs on the
    // thread that cancels, never after the hook is gone: release the hook before what it
    // uses. A cancel that came before the hook runs it at once.
    class CancelHook {
    public:
        CancelHook() = default;
        ~CancelHook();
        CancelHook(CancelHook&& other) noexcept;
        CancelHook& operator=(CancelHook&& other) noexcept;
        void release();

    private:
        friend class WorkControl;
        CancelHook(WorkControl* control, int id) : m_control(control), m_id(id) {}
        WorkControl* m_control = nullptr;
        int m_id = 0;
    };
    [[nodiscard]] CancelHook onCancel(std::function<void()> cancel);

    // A short note of how far the work is ("1,234 lines", "12 of 50 databases") that the
    // wait shows.
    void setProgress(const QString& note);
    // Tells the owner that there is something new for it to take (lines of a stream); the
    // Work's progressed() follows soon on the owner's thread, once for any number of calls.
    void notify();

    struct State;   // shared by a Work, its thread and this control
    explicit WorkControl(State& state) : m_state(state) {}

private:
    State& m_state;
};

// One piece of work on a thread of its own, started at construction.
class Work : public QObject {
    Q_OBJECT
public:
    // run: any callable taking WorkControl&, also one that owns what cannot be copied
    // (an attachment moved in).
    template <class Run>
    explicit Work(Run run, QObject* parent = nullptr)
        : Work(std::function<void(WorkControl&)>(
                   [owned = std::make_shared<Run>(std::move(run))](WorkControl& control) { (*owned)(control); }),
               parent, Start{})
    {
    }
    // Cancels the work unless it has ended; a thread still running is handed to
    // finishAbandonedWork(), so destroying a Work never waits.
    ~Work() override;
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;

    // Asks the work to stop: cancelRequested() turns true and the cancel hooks run.
    void cancel();
    bool cancelRequested() const;
    // True once the function has returned or thrown (and finished() was emitted or is due).
    bool isFinished() const;
    // After the end: what the function threw, or nullptr.
    std::exception_ptr failure() const;
    // The last note the work gave with setProgress.
    QString progress() const;
    // Calls `notify` once the function has ended (on the Work's thread, right after the end,
    // before finished() is queued), or at once on this thread when it has ended already: for
    // an owner that waits on something other than the event loop (vigilo-cli's runner). It
    // must not touch the Work; a later call replaces an earlier one.
    void notifyOnFinish(std::function<void()> notify);

    // Waits on this thread until the function has returned or thrown (at most `limit`; true
    // when it has). For threads that are no window's, such as a read that waits for the
    // helpers it started; the window waits with platform::wait, which keeps it painting.
    void waitFinished() const;
    bool waitFinished(std::chrono::milliseconds limit) const;

signals:
    // Emitted on the owner's thread.
    void progressed();
    void finished();

private:
    friend struct WorkControl::State;
    struct Start {};
    Work(std::function<void(WorkControl&)> run, QObject* parent, Start);
    void deliver();

    std::shared_ptr<WorkControl::State> m_state;
};

// Runs `run` on a Work that nobody waits for, e.g. to detach an attachment that is no
// longer needed without a round trip on the window's thread. What it throws is dropped.
template <class Run>
void letGo(Run run)
{
    Work work([run = std::move(run)](WorkControl&) mutable { run(); });
}

// The number of threads of Works that were let go while running and are not yet joined.
int abandonedWorkCount();

// Waits for the threads of Works that were let go while still running. Call it at the end
// of main, after the client library's shutdown, which breaks off their calls to the server.
void finishAbandonedWork();

// Waits at most `limit` for the threads of Works that were let go while running to end
// (joining those that did); true when none is left. For a program's end that must not wait
// for a server without limit: it breaks off what waits and then asks again.
bool waitForAbandonedWork(std::chrono::milliseconds limit);

} // namespace platform
