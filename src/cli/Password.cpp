// The password prompt: the controlling terminal with echo off, put back as it was on
// every way out and while the program is suspended.
#include "cli/Command.h"

#include "platform/Secrets.h"
#include "platform/TerminationSignals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <iterator>
#include <termios.h>
#include <unistd.h>

namespace cli {

namespace {

// The signals that end the program at a prompt (Ctrl+C, Ctrl+\, kill, a closed terminal).
constexpr int EndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
constexpr size_t EndingSignalCount = std::size(EndingSignals);

// What the signal handlers need; set before echo is turned off.
int g_tty = -1;
termios g_saved{};
termios g_quiet{};
struct sigaction g_previous[EndingSignalCount]{};
struct sigaction g_previousStop{};
const char* g_prompt = nullptr;
size_t g_promptLength = 0;

// The terminal as it was, the cursor on a line of its own.
void putTerminalBack()
{
    ::tcsetattr(g_tty, TCSANOW, &g_saved);
    ssize_t written = ::write(g_tty, "\n", 1);
    (void)written;
}

// Puts the terminal back, then lets the program's own handling of the signal (which
// ends it) take over. vigilo-cli's SIGINT, SIGTERM and SIGHUP never reach a handler: the
// thread that takes them puts the terminal back (platform::beforeLeaving); SIGQUIT does.
void restoreTerminal(int signal)
{
    const int savedErrno = errno;
    putTerminalBack();
    for (size_t i = 0; i < EndingSignalCount; ++i)
        if (EndingSignals[i] == signal)
            ::sigaction(signal, &g_previous[i], nullptr);
    ::raise(signal);  // delivered when this handler returns
    errno = savedErrno;
}

// Ctrl-Z: the terminal gets its echo back while the program is stopped, and loses it
// again when the program goes on (fg), the prompt shown anew.
void suspend(int)
{
    const int savedErrno = errno;
    ::tcsetattr(g_tty, TCSANOW, &g_saved);
    struct sigaction stop{};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours{};
    ::sigaction(SIGTSTP, &stop, &ours);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    ::raise(SIGTSTP);  // stops here until the program is continued
    ::sigaction(SIGTSTP, &ours, nullptr);
    ::tcsetattr(g_tty, TCSAFLUSH, &g_quiet);
    ssize_t written = ::write(g_tty, g_prompt, g_promptLength);
    (void)written;
    errno = savedErrno;
}

// The terminal without echo for the life of the object; the signal handlers above meanwhile.
class EchoOff {
public:
    EchoOff(int tty, const std::string& prompt)
    {
        g_tty = tty;
        g_prompt = prompt.data();
        g_promptLength = prompt.size();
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
        g_quiet = g_saved;
        g_quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        g_quiet.c_lflag |= ECHONL;  // the Enter key still moves to the next line
        struct sigaction stop{};
        stop.sa_handler = suspend;
        sigemptyset(&stop.sa_mask);
        ::sigaction(SIGTSTP, &stop, &g_previousStop);
        platform::beforeLeaving(&putTerminalBack);
        ::tcsetattr(tty, TCSAFLUSH, &g_quiet);
    }
    ~EchoOff()
    {
        if (!m_active)
            return;
        platform::beforeLeaving({});
        ::tcsetattr(g_tty, TCSANOW, &g_saved);
        ::sigaction(SIGTSTP, &g_previousStop, nullptr);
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
    // From the first key typed no core file is written: not on Ctrl-\ at the prompt, and
    // not later while the password is held.
    platform::keepSecretsOutOfCoreDumps();
    std::string password;
    password.reserve(256);  // no copies left behind in freed memory as the password grows
    struct Wipe {
        std::string& secret;
        char& key;
        bool keep = false;
        ~Wipe()
        {
            key = 0;
            if (!keep)
                platform::wipe(secret);
        }
    };
    char c = 0;
    Wipe wipe{password, c};
    {
        EchoOff quiet(tty.get(), prompt);
        ssize_t written = ::write(tty.get(), prompt.data(), prompt.size());
        (void)written;
        for (;;) {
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
    wipe.keep = true;
    return password;
}

} // namespace cli

namespace cli {

std::string readPasswordFile(const std::string& path)
{
    const std::string where = "--password-file " + path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw UsageError(where + ": " + std::strerror(errno));
    struct FileCloser {
        int fd;
        ~FileCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw UsageError(where + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw UsageError(where + ": not a regular file");
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        throw UsageError(where + ": others may read it (mode " + mode + "); allow its owner only: chmod 600 " + path);
    }
    // The first line; a password file of more than a few kilobytes is no password file.
    std::string content(4096, '\0');
    size_t length = 0;
    for (;;) {
        const ssize_t n = ::read(fd, content.data() + length, content.size() - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            platform::wipe(content);
            throw UsageError(where + ": " + std::strerror(errno));
        }
        if (n == 0 || (length += static_cast<size_t>(n)) == content.size())
            break;
    }
    std::string password = content.substr(0, std::min(length, content.find('\n')));
    platform::wipe(content);
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    if (password.empty())
        throw UsageError(where + ": the file holds no password in its first line");
    return password;
}

} // namespace cli
