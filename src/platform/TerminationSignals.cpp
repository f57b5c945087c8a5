#include "platform/TerminationSignals.h"

#include "fb/Client.h"

#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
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

void exitNow(int signal)
{
    if (g_deferring && !g_deferred) {
        g_deferred = signal;
        return;
    }
    ::_exit(128 + signal);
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
    install(exitNow);
}

DeferredTermination::DeferredTermination()
{
    g_deferred = 0;
    g_deferring = 1;
    const sigset_t set = terminationSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

DeferredTermination::~DeferredTermination()
{
    g_deferring = 0;
    const sigset_t set = terminationSignalSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int DeferredTermination::signalWithin(std::chrono::milliseconds time)
{
    if (g_deferred)
        return g_deferred;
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

void DeferredTermination::exitOnAnotherSignal()
{
    if (!g_deferred)
        return;
    const sigset_t set = terminationSignalSet();
    const timespec now{};
    if (const int again = sigtimedwait(&set, nullptr, &now); again > 0)
        ::_exit(128 + again);
}

int DeferredTermination::signal()
{
    if (g_deferred)
        return g_deferred;
    // With every thread holding the signals back, one stays waiting for the process.
    const sigset_t set = terminationSignalSet();
    const timespec now{};
    const int taken = sigtimedwait(&set, nullptr, &now);
    if (taken > 0)
        g_deferred = taken;
    return g_deferred;
}

} // namespace platform
