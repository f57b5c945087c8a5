// The password prompt: the controlling terminal with echo off, put back as it was on
// every way out.
#include "cli/Command.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <termios.h>
#include <unistd.h>

namespace cli {

namespace {

// The signals that end the program at a prompt (Ctrl+C, Ctrl+\, kill, a closed terminal).
constexpr int EndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
constexpr size_t EndingSignalCount = std::size(EndingSignals);

// What the signal handler needs; set before echo is turned off.
int g_tty = -1;
termios g_saved{};
struct sigaction g_previous[EndingSignalCount]{};

// Puts the terminal back, then lets the program's own handling of the signal (which
// ends it) take over.
void restoreTerminal(int signal)
{
    const int savedErrno = errno;
    ::tcsetattr(g_tty, TCSANOW, &g_saved);
    ssize_t written = ::write(g_tty, "\n", 1);
    (void)written;
    for (size_t i = 0; i < EndingSignalCount; ++i)
        if (EndingSignals[i] == signal)
            ::sigaction(signal, &g_previous[i], nullptr);
    ::raise(signal);  // delivered when this handler returns
    errno = savedErrno;
}

// The terminal without echo for the life of the object; the signal handlers above meanwhile.
class EchoOff {
public:
    explicit EchoOff(int tty)
    {
        g_tty = tty;
        m_active = ::tcgetattr(tty, &g_saved) == 0;
        if (!m_active)
            return;
        struct sigaction sa{};
        sa.sa_handler = restoreTerminal;
        sigemptyset(&sa.sa_mask);
        for (int s : EndingSignals)
            sigaddset(&sa.sa_mask, s);
        for (size_t i = 0; i < EndingSignalCount; ++i)
            ::sigaction(EndingSignals[i], &sa, &g_previous[i]);
        termios quiet = g_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;  // the Enter key still moves to the next line
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    ~EchoOff()
    {
        if (!m_active)
            return;
        ::tcsetattr(g_tty, TCSANOW, &g_saved);
        for (size_t i = 0; i < EndingSignalCount; ++i)
            ::sigaction(EndingSignals[i], &g_previous[i], nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    bool m_active = false;
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

std::string askPassword(const std::string& prompt)
{
    FileDescriptor tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (tty.get() < 0)
        throw UsageError("no password: set $ISC_PASSWORD, or run vigilo-cli on a terminal to be asked for it");
    std::string password;
    {
        EchoOff quiet(tty.get());
        ssize_t written = ::write(tty.get(), prompt.data(), prompt.size());
        (void)written;
        for (char c;;) {
            const ssize_t n = ::read(tty.get(), &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw std::runtime_error("cannot read the password from the terminal");
            if (n == 0) {  // Ctrl+D
                ssize_t newline = ::write(tty.get(), "\n", 1);
                (void)newline;
                throw UsageError("no password given");
            }
            if (c == '\n')
                break;
            password += c;
        }
    }
    return password;
}

} // namespace cli
