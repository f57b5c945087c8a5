#pragma once

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Sockets of the tests, on the loopback only.
namespace testsupport {

// A TCP port on 127.0.0.1 (and [::1] when it can) that takes connections and never
// answers them, as a server that hangs would.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_fd6 = -1;
    int m_port = 0;
};

// A port of 127.0.0.1 that nothing listens on at the moment of the call.
int freeLoopbackPort();

struct HttpAnswer {
    int status = 0;
    std::map<std::string, std::string> headers;   // names in lower case
    std::string body;
    double seconds = 0;                           // from the connection to the end of the answer
};

// Sends `request` as it is to 127.0.0.1:port and reads the answer until the server closes
// the connection. Throws std::runtime_error when there is no connection, or no whole
// answer within the timeout.
HttpAnswer httpExchange(int port, const std::string& request,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30));

// One connection to 127.0.0.1:port for a conversation: requests sent as they are, answers read
// one at a time by their Content-Length (keep-alive and pipelining). From `from`, an address
// of 127.0.0.0/8 (all of it is loopback on Linux), so that a test can be two clients at once.
class HttpClient {
public:
    explicit HttpClient(int port, const std::string& from = "127.0.0.1");
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends all of the bytes; false when the connection ends first. With a timeout, stops
    // when the connection takes nothing more for that long (the other side reads no more)
    // and gives how much went out in `sent`.
    bool send(const std::string& bytes);
    bool send(const std::string& bytes, std::chrono::milliseconds stall, size_t& sent);
    // Reads the next answer: its head and, unless it answers a HEAD request, its body.
    // Throws std::runtime_error when the connection ends or the time runs out first.
    HttpAnswer readAnswer(bool toHead = false, std::chrono::milliseconds timeout = std::chrono::seconds(30));

    enum class End { Open, Closed, Reset };
    // Waits for the server to end the connection (dropping what else comes): Closed for an
    // orderly end, Reset for a reset, Open when it is still open after the time.
    End waitForEnd(std::chrono::milliseconds timeout);
    // Reads what has come (at once, without waiting); the connection's end as waitForEnd says.
    End poll();

private:
    int m_fd = -1;
    std::string m_received;   // bytes after the last answer read
};

// An HTTP/1.1 request with the given method, target and headers (Host is added).
HttpAnswer httpRequest(int port, const std::string& method, const std::string& target,
                       const std::vector<std::pair<std::string, std::string>>& headers = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace testsupport
