#include "cli/StandardOutput.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <streambuf>

namespace cli {

namespace {

// Writes to file descriptor 1 with write(2), keeping the errno of the first failure; after
// it, everything else is dropped (the run has failed).
class CheckedOutput : public std::streambuf {
public:
    CheckedOutput() { setp(m_buffer, m_buffer + sizeof m_buffer); }
    int error() const { return m_error; }

protected:
    int_type overflow(int_type c) override
    {
        if (!drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        if (count <= epptr() - pptr()) {
            std::memcpy(pptr(), text, static_cast<size_t>(count));
            pbump(static_cast<int>(count));
            return count;
        }
        if (!drain() || !writeAll(text, static_cast<size_t>(count)))
            return 0;
        return count;
    }

private:
    bool drain()
    {
        const size_t pending = static_cast<size_t>(pptr() - pbase());
        setp(m_buffer, m_buffer + sizeof m_buffer);
        return writeAll(m_buffer, pending);
    }
    bool writeAll(const char* text, size_t count)
    {
        if (m_error)
            return false;
        while (count > 0) {
            const ssize_t n = ::write(STDOUT_FILENO, text, count);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_error = n < 0 ? errno : EIO;
                if (m_error == EPIPE)
                    endByPipeSignal();
                return false;
            }
            text += n;
            count -= static_cast<size_t>(n);
        }
        return true;
    }
    // The reader closed the pipe and the program got no SIGPIPE for it (the signal was
    // ignored): it ends as it would have ended by the signal. A thread that holds the
    // signal back on purpose decides for itself.
    static void endByPipeSignal()
    {
        sigset_t blocked;
        if (pthread_sigmask(SIG_SETMASK, nullptr, &blocked) == 0 && sigismember(&blocked, SIGPIPE))
            return;
        ::signal(SIGPIPE, SIG_DFL);
        ::raise(SIGPIPE);
    }

    char m_buffer[8192];
    int m_error = 0;
};

CheckedOutput* g_output = nullptr;

} // namespace

void useCheckedStandardOutput()
{
    static CheckedOutput output;
    g_output = &output;
    std::cout.rdbuf(&output);
}

int standardOutputError() { return g_output ? g_output->error() : 0; }

int finishStandardOutput(int code)
{
    std::cout.flush();
    // A run that a signal ended says so itself; its output was cut short by the same cause.
    if (code >= 128)
        return code;
    if (const int error = standardOutputError()) {
        std::cerr << "vigilo-cli: write error: " << std::strerror(error) << "\n";
        return 1;
    }
    return code;
}

} // namespace cli
