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

// An HTTP/1.1 request with the given method, target and headers (Host is added).
HttpAnswer httpRequest(int port, const std::string& method, const std::string& target,
                       const std::vector<std::pair<std::string, std::string>>& headers = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace testsupport
