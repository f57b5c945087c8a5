/*
 * Gives tests loopback sockets: a listener that never answers, a port number to use, and a small
 * blocking HTTP client. The client has two layers: httpRequest() composes the request text and
 * httpExchange() sends it, reads until the server closes and splits the answer into status,
 * headers and body. Failures to set up, connect or get an answer in time are reported as
 * std::runtime_error.
 */
#include "support/Sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace testsupport {

// Calls listen() but never accept(): the kernel completes the handshake for queued connections, so
// clients connect and then wait for bytes that do not come.
SilentListener::SilentListener()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 from the zeroed address lets the kernel choose a port; getsockname() then reads back
    // which one it was.
    socklen_t len = sizeof a;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 8) != 0
        || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("no listening socket on 127.0.0.1");
    m_port = ntohs(a.sin_port);
    // The IPv6 side is optional: it reuses the number chosen for IPv4, so a client that resolves
    // localhost to either address reaches a silent port.
    m_fd6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int only6 = 1;
    ::setsockopt(m_fd6, IPPROTO_IPV6, IPV6_V6ONLY, &only6, sizeof only6);
    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    a6.sin6_addr = in6addr_loopback;
    a6.sin6_port = htons(static_cast<uint16_t>(m_port));
    // A failure here only drops the IPv6 side. The -1 also tells the destructor that there is
    // nothing to close.
    if (m_fd6 >= 0 && (::bind(m_fd6, reinterpret_cast<sockaddr*>(&a6), sizeof a6) != 0 || ::listen(m_fd6, 8) != 0)) {
        ::close(m_fd6);
        m_fd6 = -1;
    }
}

SilentListener::~SilentListener()
{
    ::close(m_fd);
    if (m_fd6 >= 0)
        ::close(m_fd6);
}

// Binds to port 0, reads the number and closes the socket again. Nothing reserves the port
// afterwards, so use it soon.
int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("no free port on 127.0.0.1");
    ::close(fd);
    return ntohs(a.sin_port);
}

namespace {

std::string lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

HttpAnswer httpExchange(int port, const std::string& request, std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // One deadline covers the whole exchange, so a server that sends a few bytes at a time cannot
    // extend it with each piece.
    const auto deadline = start + timeout;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("no connection to 127.0.0.1:" + std::to_string(port));
    }
    // Closes the socket on every way out from here on, including the throws below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // send() may accept only part of the data, so the loop continues from the first unsent byte.
    // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that would end the
    // test program.
    for (size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;   // the server may answer and close before it has read everything
        sent += static_cast<size_t>(n);
    }
    std::string text;
    for (;;) {
        // Recomputed in each round, so poll() waits only for what remains of the timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
            throw std::runtime_error("no whole answer from 127.0.0.1:" + std::to_string(port) + " in time: " + text);
        char buffer[16384];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    HttpAnswer answer;
    answer.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The first blank line ends the headers. It is searched for after the connection has ended, so
    // a body may contain further blank lines.
    const size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos || text.rfind("HTTP/1.", 0) != 0)
        throw std::runtime_error("no HTTP answer: " + text);
    // In "HTTP/1.1 200 OK" the version takes characters 0 to 7 and a space is at 8, so the code is
    // the three characters from 9.
    answer.status = std::stoi(text.substr(9, 3));
    size_t line = text.find("\r\n") + 2;
    // The last header's line break is the one at `end`, so `line` becomes end + 2 and the loop
    // stops. An answer without headers starts at end + 2 and skips the loop.
    while (line < end) {
        const size_t next = text.find("\r\n", line);
        const std::string header = text.substr(line, next - line);
        const size_t colon = header.find(':');
        if (colon != std::string::npos)
            answer.headers[lower(header.substr(0, colon))] = header.substr(header.find_first_not_of(' ', colon + 1));
        line = next + 2;
    }
    answer.body = text.substr(end + 4);
    return answer;
}

HttpAnswer httpRequest(int port, const std::string& method, const std::string& target,
                       const std::vector<std::pair<std::string, std::string>>& headers,
                       std::chrono::milliseconds timeout)
{
    // Connection: close, so that the answer ends where the server closes (an HTTP/1.1 server
    // such as Prometheus keeps the connection open otherwise).
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
                          + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : headers)
        request += name + ": " + value + "\r\n";
    return httpExchange(port, request + "\r\n", timeout);
}

} // namespace testsupport
