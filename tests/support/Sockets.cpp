/*
 * Gives the tests plain blocking TCP sockets on the loopback: a listener that never answers, a
 * search for a free port, and two small HTTP clients. httpExchange() uses one connection per
 * request and reads until the server closes it, while HttpClient keeps its connection and cuts
 * answers out of a buffer by their Content-Length. Both hold reading to one deadline for the whole
 * answer by polling before each recv(). Broken connections and timeouts while reading an answer
 * are thrown as std::runtime_error with the text received so far.
 */
#include "support/Sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>

namespace testsupport {

// Nothing calls accept(): the kernel completes the handshake for connections in the listen queue,
// so a client connects and then waits for an answer in vain.
SilentListener::SilentListener()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The address is bound with port 0, which lets the kernel pick a free port; getsockname() then
    // tells which one.
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 8) != 0
        || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("no listening socket on 127.0.0.1");
    m_port = ntohs(a.sin_port);
    // IPv6 is optional. Without it, or when the same port is taken on ::1, m_fd6 stays at -1 and
    // only the IPv4 socket listens.
    m_fd6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int only6 = 1;
    ::setsockopt(m_fd6, IPPROTO_IPV6, IPV6_V6ONLY, &only6, sizeof only6);
    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    a6.sin6_addr = in6addr_loopback;
    a6.sin6_port = htons(static_cast<uint16_t>(m_port));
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

int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Binding to port 0 finds the port. It is not reserved once the socket is closed, so it should
    // be used soon.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("no free port on 127.0.0.1");
    ::close(fd);
    return ntohs(a.sin_port);
}

namespace {

std::string lower(std::string text)
{
    // tolower() is undefined for negative values, which a plain char above 127 can be, hence the
    // unsigned char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

namespace {

// The head of an answer at the start of `text` (ended by an empty line), parsed.
HttpAnswer parseHead(const std::string& text, size_t end)
{
    HttpAnswer answer;
    if (text.rfind("HTTP/1.", 0) != 0)
        throw std::runtime_error("no HTTP answer: " + text);
    // In "HTTP/1.1 200 OK" the version takes positions 0 to 7 and the space 8, so the status is
    // the three characters from 9.
    answer.status = std::stoi(text.substr(9, 3));
    size_t line = text.find("\r\n") + 2;
    // `end` is where the empty line's "\r\n\r\n" begins, so the last header's line break is found
    // at `end` itself and the next step goes past it. An answer without headers skips the loop.
    while (line < end) {
        const size_t next = text.find("\r\n", line);
        const std::string header = text.substr(line, next - line);
        const size_t colon = header.find(':');
        if (colon != std::string::npos)
            answer.headers[lower(header.substr(0, colon))] = header.substr(header.find_first_not_of(' ', colon + 1));
        line = next + 2;
    }
    return answer;
}

} // namespace

HttpClient::HttpClient(int port, const std::string& from)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // Binding before connecting sets the address the server sees as the client; the source port is
    // left at 0 for the kernel to choose.
    if (m_fd < 0 || ::inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1
        || ::bind(m_fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0
        || ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // The reason is kept before close(), which may change errno. The socket is closed here
        // because the destructor does not run when a constructor throws.
        const std::string why = std::strerror(errno);
        if (m_fd >= 0)
            ::close(m_fd);
        throw std::runtime_error("no connection from " + from + " to 127.0.0.1:" + std::to_string(port) + ": " + why);
    }
}

HttpClient::~HttpClient()
{
    ::close(m_fd);
}

bool HttpClient::send(const std::string& bytes)
{
    for (size_t sent = 0; sent < bytes.size();) {
        // send() may take only part of the bytes, so the loop goes on from there. MSG_NOSIGNAL
        // turns a connection closed by the other side into an error instead of a SIGPIPE that
        // would end the test program.
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Returns true both when all went out and when the connection stalled; the caller tells them apart
// by comparing `sent` with the size. The stall time starts anew with each wait, so it limits a
// pause and not the whole transfer.
bool HttpClient::send(const std::string& bytes, std::chrono::milliseconds stall, size_t& sent)
{
    sent = 0;
    while (sent < bytes.size()) {
        pollfd p{m_fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(stall.count())) <= 0)
            return true;   // nothing more is taken
        if (p.revents & (POLLERR | POLLHUP))
            return false;
        // The socket is a blocking one: without MSG_DONTWAIT a large rest could block here
        // although poll() reported room, and the stall limit would not hold.
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Starts from what is already in m_received, so a pipelined answer that came with the one before
// is returned without reading from the socket.
HttpAnswer HttpClient::readAnswer(bool toHead, std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = start + timeout;
    // Adds one read to m_received or throws. The time left is worked out afresh from the common
    // deadline, so a server that sends in small pieces cannot stretch it.
    auto more = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{m_fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
            throw std::runtime_error("no whole answer in time: " + m_received);
        char buffer[16384];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            throw std::runtime_error(std::string(n == 0 ? "the connection ended" : std::strerror(errno))
                                     + " before a whole answer: " + m_received);
        m_received.append(buffer, static_cast<size_t>(n));
    };
    size_t end;
    while ((end = m_received.find("\r\n\r\n")) == std::string::npos)
        more();
    HttpAnswer answer = parseHead(m_received, end);
    const auto length = answer.headers.find("content-length");
    // An answer to HEAD may give the Content-Length of a body that is not sent; waiting for it
    // would run into the timeout.
    const size_t bodySize = toHead || length == answer.headers.end() ? 0 : std::stoul(length->second);
    // With "HTTP/1.1 200 OK" and "Content-Length: 5" as the head, `end` is 34, the body starts at
    // 38 and 43 bytes are needed.
    while (m_received.size() < end + 4 + bodySize)
        more();
    answer.body = m_received.substr(end + 4, bodySize);
    // Only this answer is removed; bytes after it belong to the next one.
    m_received.erase(0, end + 4 + bodySize);
    // Counted from this call, not from when the connection was made.
    answer.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return answer;
}

HttpClient::End HttpClient::waitForEnd(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{m_fd, POLLIN, 0};
        // Running out of time is a normal result here, not an error: the connection is still open.
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
            return End::Open;
        char buffer[16384];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n == 0)
            return End::Closed;
        if (n < 0)
            return errno == ECONNRESET ? End::Reset : End::Closed;
    }
}

HttpClient::End HttpClient::poll()
{
    for (;;) {
        char buffer[16384];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            // Unlike waitForEnd(), this keeps the bytes for a later readAnswer(). Everything
            // waiting is read first, because the end of the connection shows only after the data
            // before it.
            m_received.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n == 0)
            return End::Closed;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return End::Open;
        return errno == ECONNRESET ? End::Reset : End::Closed;
    }
}

HttpAnswer httpExchange(int port, const std::string& request, std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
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
    // Closes the socket on every way out from here, the exceptions included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    for (size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;   // the server may answer and close before it has read everything
        sent += static_cast<size_t>(n);
    }
    std::string text;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
            throw std::runtime_error("no whole answer from 127.0.0.1:" + std::to_string(port) + " in time: " + text);
        char buffer[16384];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // An orderly end and a read error both finish the reading; whether it was an answer is
        // decided by its head below.
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    HttpAnswer answer;
    answer.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos || text.rfind("HTTP/1.", 0) != 0)
        throw std::runtime_error("no HTTP answer: " + text);
    answer.status = std::stoi(text.substr(9, 3));
    size_t line = text.find("\r\n") + 2;
    while (line < end) {
        const size_t next = text.find("\r\n", line);
        const std::string header = text.substr(line, next - line);
        const size_t colon = header.find(':');
        if (colon != std::string::npos)
            answer.headers[lower(header.substr(0, colon))] = header.substr(header.find_first_not_of(' ', colon + 1));
        line = next + 2;
    }
    // The body is everything up to the close, as it came over the wire.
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
    // The extra line break is the empty line that ends the head; no body follows it.
    return httpExchange(port, request + "\r\n", timeout);
}

} // namespace testsupport
