#include "platform/TerminationSignals.h"

#include "fb/Client.h"

#include <QObject>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace platform {

namespace {

int g_pipe[2] = {-1, -1};

void forwardToLoop(int signal)
{
    // Nothing but async-signal-safe calls here, and errno left as the interrupted code had it.
    const int savedErrno = errno;
    unsigned char s = static_cast<unsigned char>(signal);
    ssize_t written = ::write(g_pipe[1], &s, 1);
    (void)written;
    errno = savedErrno;
}

// The pipe that wakes DeferredTermination::waitForSignal: written by wake(), from any thread
// or a signal handler; made once, before anything writes it.
int g_wake[2] = {-1, -1};

void makeWakePipe()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (::pipe(g_wake) != 0) {
            g_wake[0] = g_wake[1] = -1;
            return;
        }
        for (int fd : g_wake) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
        }
    });
}

sigset_t terminationSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : fb::terminationSignals())
        sigaddset(&set, s);
    return set;
}

void install(void (*handler)(int))
{
    struct sigaction sa{};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : fb::terminationSignals())
        sigaction(s, &sa, nullptr);
}

// What the thread that takes the signals goes by. Made once and never destroyed: a signal
// may come while the program's statics are destroyed at its end.
struct Taking {
    std::mutex mutex;
    std::condition_variable noted;              // a first signal was noted
    int deferring = 0;                          // DeferredTermination objects alive
    int deferred = 0;                           // the first signal while deferring
    std::function<void()> onFirstSignal;        // of the innermost DeferredTermination
    std::function<void(int)> receiver;          // TerminationSignalReceiver
    std::function<void()> undo;                 // beforeLeaving
    std::string leavingNote;
};

Taking& taking()
{
    static Taking* state = new Taking;
    return *state;
}

[[noreturn]] void leaveNow(Taking& t, int signal)
{
    if (t.undo)
        t.undo();
    size_t written = 0;
    while (written < t.leavingNote.size()) {
        const ssize_t n = ::write(STDERR_FILENO, t.leavingNote.data() + written, t.leavingNote.size() - written);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    ::_exit(128 + signal);
}

void take(int signal)
{
    Taking& t = taking();
    std::lock_guard lock(t.mutex);
    if (t.receiver) {
        t.receiver(signal);
        return;
    }
    if (t.deferring == 0 || t.deferred)
        leaveNow(t, signal);
    t.deferred = signal;
    t.noted.notify_all();
    // Noted first: a call that fails because its connection was cut finds the signal.
    if (t.onFirstSignal)
        t.onFirstSignal();
    DeferredTermination::wake();
}

} // namespace

void quitOnTerminationSignals(QObject* context, std::function<void()> onSignal)
{
    if (::pipe(g_pipe) != 0)
        return;
    for (int fd : g_pipe)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [onSignal = std::move(onSignal)] {
        unsigned char s;
        if (::read(g_pipe[0], &s, 1) == 1)
            onSignal();
    });
    install(forwardToLoop);
}

void exitOnTerminationSignals()
{
    static std::once_flag once;
    std::call_once(once, [] {
        makeWakePipe();
        taking();
        const sigset_t set = terminationSignalSet();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        // Runs until the process ends; nothing joins it.
        std::thread([set] {
            for (;;) {
                const int signal = sigwaitinfo(&set, nullptr);
                if (signal > 0)
                    take(signal);
            }
        }).detach();
    });
}

DeferredTermination::DeferredTermination(std::function<void()> onFirstSignal)
{
    makeWakePipe();
    Taking& t = taking();
    std::lock_guard lock(t.mutex);
    m_outer = t.deferring > 0;
    if (!m_outer)
        t.deferred = 0;
    ++t.deferring;
    m_outerFirstSignal = std::move(t.onFirstSignal);
    t.onFirstSignal = std::move(onFirstSignal);
}

DeferredTermination::~DeferredTermination()
{
    Taking& t = taking();
    std::lock_guard lock(t.mutex);
    --t.deferring;
    t.onFirstSignal = std::move(m_outerFirstSignal);
}

int DeferredTermination::signal()
{
    Taking& t = taking();
    std::lock_guard lock(t.mutex);
    return t.deferred;
}

int DeferredTermination::signalWithin(std::chrono::milliseconds time)
{
    Taking& t = taking();
    std::unique_lock lock(t.mutex);
    t.noted.wait_for(lock, time, [&t] { return t.deferred != 0; });
    return t.deferred;
}

int DeferredTermination::waitForSignal(std::optional<std::chrono::steady_clock::time_point> until)
{
    pollfd wakeUp{g_wake[0], POLLIN, 0};
    int timeout = -1;
    if (until) {
        const auto left = *until - std::chrono::steady_clock::now();
        // Rounded up, so that the sleep never ends before the time.
        timeout = left <= std::chrono::steady_clock::duration::zero()
                      ? 0
                      : static_cast<int>(std::min<int64_t>(
                            std::chrono::ceil<std::chrono::milliseconds>(left).count(), 24 * 3600 * 1000));
    }
    if (::poll(&wakeUp, 1, timeout) > 0 && (wakeUp.revents & POLLIN)) {
        char drain[64];
        while (::read(g_wake[0], drain, sizeof drain) > 0) {
        }
    }
    return signal();
}

void DeferredTermination::wake()
{
    const int savedErrno = errno;
    const char byte = 1;
    ssize_t written = ::write(g_wake[1], &byte, 1);
    (void)written;
    errno = savedErrno;
}

void DeferredTermination::setLeavingNote(const std::string& line)
{
    Taking& t = taking();
    std::lock_guard lock(t.mutex);
    t.leavingNote = line.substr(0, 1023);
    if (!t.leavingNote.empty())
        t.leavingNote += '\n';
}

TerminationSignalReceiver::TerminationSignalReceiver(std::function<void(int)> receive)
{
    Taking& t = taking();
    std::lock_guard lock(t.mutex);
    t.receiver = std::move(receive);
}

TerminationSignalReceiver::~TerminationSignalReceiver()
{
    Taking& t = taking();
    std::lock_guard lock(t.mutex);
    t.receiver = nullptr;
}

void beforeLeaving(std::function<void()> undo)
{
    Taking& t = taking();
    std::lock_guard lock(t.mutex);
    t.undo = std::move(undo);
}

} // namespace platform
