/*
 * Turns termination signals into a callback in the Qt event loop, an immediate exit, or a request
 * that running code picks up when it is ready. The handlers only set flags, write to descriptors
 * or call _exit, since they may interrupt any code. quitOnTerminationSignals and
 * exitOnTerminationSignals install handlers for the same signals, so the later call wins. While a
 * DeferredTermination lives, the first signal is kept in g_deferred for its methods to return, and
 * a second one seen by exitNow or waitForSignal ends the process.
 */
#include "platform/TerminationSignals.h"

#include "fb/Client.h"

#include <QObject>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform {

namespace {

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_deferring = 0;
volatile sig_atomic_t g_deferred = 0;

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
// or a signal handler; made once, before the first handler that writes it is installed.
int g_wake[2] = {-1, -1};

void makeWakePipe()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (::pipe(g_wake) != 0) {
            // With -1 in both places a later write just fails and poll skips the entry, so waiting
            // still works through the signal descriptor.
            g_wake[0] = g_wake[1] = -1;
            return;
        }
        for (int fd : g_wake) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
        }
    });
}

// The leaving note: two buffers, the one in use named by g_noteIndex, so that a handler never
// reads one that is being written.
constexpr size_t NoteSize = 1024;
char g_notes[2][NoteSize];
std::atomic<size_t> g_noteLength[2] = {0, 0};
std::atomic<int> g_noteIndex{0};
// A lock inside these atomics could deadlock a handler that interrupted its holder.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<size_t>::is_always_lock_free);

void writeLeavingNote()
{
    const int index = g_noteIndex.load();
    const size_t length = g_noteLength[index].load();
    size_t written = 0;
    // write may take only part of the note, so the rest is tried again; an error drops it and the
    // exit goes on.
    while (written < length) {
        const ssize_t n = ::write(STDERR_FILENO, g_notes[index] + written, length - written);
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
}

[[noreturn]] void leaveNow(int signal)
{
    writeLeavingNote();
    ::_exit(128 + signal);
}

// The first signal during a deferral is stored and wakes the waiter; otherwise the process leaves
// with 128 plus the signal number, so SIGTERM (15) gives 143.
void exitNow(int signal)
{
    if (g_deferring && !g_deferred) {
        g_deferred = signal;
        DeferredTermination::wake();
        return;
    }
    leaveNow(signal);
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

} // namespace

void quitOnTerminationSignals(QObject* context, std::function<void()> onSignal)
{
    // Without a pipe no handler is installed, and the signals keep the effect they had.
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
    makeWakePipe();
    install(exitNow);
}

DeferredTermination::DeferredTermination()
{
    makeWakePipe();
    // Cleared before g_deferring is set, so that a signal arriving between the two lines is not
    // wiped out.
    g_deferred = 0;
    g_deferring = 1;
    const sigset_t set = terminationSignalSet();
    // This blocks the signals in the calling thread and in threads it starts later; a thread
    // already running can still enter exitNow, which is why the flags and the wake pipe are needed
    // too.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

DeferredTermination::~DeferredTermination()
{
    // Must come before the unblocking: a signal still pending is delivered there, and exitNow then
    // leaves instead of deferring it.
    g_deferring = 0;
    const sigset_t set = terminationSignalSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int DeferredTermination::signalWithin(std::chrono::milliseconds time)
{
    if (g_deferred)
        return g_deferred;
    // timespec wants whole seconds and the remainder: 1500 ms becomes 1 s and 500000000 ns.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time);
    const timespec wait{static_cast<time_t>(seconds.count()),
                        static_cast<long>(std::chrono::nanoseconds(time - seconds).count())};
    const sigset_t set = terminationSignalSet();
    const int taken = sigtimedwait(&set, nullptr, &wait);
    if (taken > 0)
        g_deferred = taken;
    // One that another thread's handler took meanwhile.
    return g_deferred;
}

// Returns the deferred signal, or 0 when the time ran out, wake() was called or poll was
// interrupted, so callers check their own condition again.
int DeferredTermination::waitForSignal(std::optional<std::chrono::steady_clock::time_point> until)
{
    const sigset_t set = terminationSignalSet();
    // A signal held back from every thread waits for the process; the descriptor takes it.
    const int signalFd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    pollfd fds[2] = {{signalFd, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
    // -1 sleeps without limit; with a deadline, 0.4 ms left becomes 1 ms, and one sleep lasts a
    // day at most.
    int timeout = -1;
    if (until) {
        const auto left = *until - std::chrono::steady_clock::now();
        // Rounded up, so that the sleep never ends before the time.
        timeout = left <= std::chrono::steady_clock::duration::zero()
                      ? 0
                      : static_cast<int>(std::min<int64_t>(
                            std::chrono::ceil<std::chrono::milliseconds>(left).count(), 24 * 3600 * 1000));
    }
    if (::poll(fds, 2, timeout) > 0) {
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            while (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                const int taken = static_cast<int>(info.ssi_signo);
                if (g_deferred)
                    leaveNow(taken);
                g_deferred = taken;
            }
        }
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (::read(g_wake[0], drain, sizeof drain) > 0) {
            }
        }
    }
    if (signalFd >= 0)
        ::close(signalFd);
    return g_deferred;
}

// The pipe does not block: when it is full the byte is lost, but the waiter wakes anyway from
// those already there.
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
    static std::mutex writers;
    std::lock_guard lock(writers);
    const int next = 1 - g_noteIndex.load();
    // One byte is kept for the line break: a line of 2000 characters is cut to 1023. An empty line
    // leaves no note.
    size_t length = std::min(line.size(), NoteSize - 1);
    std::memcpy(g_notes[next], line.data(), length);
    if (length > 0)
        g_notes[next][length++] = '\n';
    g_noteLength[next].store(length);
    // Switched last, once text and length are complete, so a handler finds either the old note or
    // the new one.
    g_noteIndex.store(next);
}

int DeferredTermination::signal()
{
    if (g_deferred)
        return g_deferred;
    // With every thread holding the signals back, one stays waiting for the process.
    const sigset_t set = terminationSignalSet();
    // A zero time makes sigtimedwait take a pending signal or return at once.
    const timespec now{};
    const int taken = sigtimedwait(&set, nullptr, &now);
    if (taken > 0)
        g_deferred = taken;
    return g_deferred;
}

} // namespace platform
