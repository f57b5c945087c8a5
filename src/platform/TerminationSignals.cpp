#include "platform/TerminationSignals.h"

#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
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

void exitNow(int signal)
{
    ::_exit(128 + signal);
}

void install(void (*handler)(int))
{
    struct sigaction sa{};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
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

} // namespace platform
