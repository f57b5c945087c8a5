#pragma once

#include "fb/Client.h"
#include "fb/InfoReader.h"
#include "fb/Protocol.h"
#include "fb/ServerVersion.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Firebird { class IService; }

namespace fb {

// An attachment to a server's service manager. Move-only; detaches when it goes out of scope.
class Service {
public:
    Service() = default;
    ~Service();
    Service(Service&& other) noexcept;
    Service& operator=(Service&& other) noexcept;
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Attaches to the service manager named as ServiceManagerName() gives it.
    static Service attach(const std::string& serviceManagerName, const Login& login);
    static Service attach(TProtocol protocol, const std::string& serverName, const Login& login);

    // False also after a call failed because the server dropped the connection
    // (Error::connectionLost): the attachment is released then, and a new one is needed.
    bool isAttached() const { return m_svc != nullptr; }
    // Ends the attachment. One the server already dropped is released without an error;
    // a detach the server refuses throws, and the attachment is released all the same.
    void detach();

    // One query: the items to send (may be empty), the items to receive and the size of
    // the answer buffer. The caller parses the answer; queryParsed() retries with more room.
    std::vector<unsigned char> query(const std::vector<unsigned char>& send,
                                     const std::vector<unsigned char>& receive, size_t size = 1024);

    // Runs query() and hands the answer to parse(); when the parser meets the server's
    // truncation mark (fb::Truncated) the query runs again with a four times larger buffer.
    template <typename Parse>
    auto queryParsed(const std::vector<unsigned char>& send, const std::vector<unsigned char>& receive,
                     Parse parse, size_t size = 8192);

    // Starts a service with a start request built by ServiceStart.
    void start(const std::vector<unsigned char>& request);

    // What one read of a started service's output brought.
    struct Output {
        std::vector<std::string> lines;   // the lines completed by this read, without their line breaks
        bool endOfOutput = false;         // the service has ended and all of its output has been read
        bool full = false;                // the answer was full: more output was waiting
    };
    // Reads as much of the started service's output as the server has, up to the largest
    // answer, in one round trip (isc_info_svc_to_eof). The server waits at most waitSeconds
    // for output before it answers, perhaps with nothing (Firebird 3 answers when the answer
    // is full or the wait is over, also when some output came meanwhile; without a wait it
    // would answer only once the answer is full or the output has ended). A line the read
    // cut off waits for the next read; at the end of the output it comes as a line of its own.
    Output readOutput(int waitSeconds = 1);

    // Whether the started service still runs (isc_info_svc_running).
    bool isRunning();

    // The server's version, asked once (isc_info_svc_server_version) and kept with the
    // attachment; ask it before starting a service, whose output the server sends first.
    const ServerVersion& serverVersion();

    Firebird::IService* raw() const { return m_svc; }

private:
    explicit Service(Firebird::IService* s) : m_svc(s) {}
    void check(Status& status);   // throws; first releases a connection the server dropped
    void release();               // drops the handle without a round trip to the server
    Firebird::IService* m_svc = nullptr;
    std::string m_unfinishedLine;   // output after the last line break read so far
    std::optional<ServerVersion> m_version;
};

// The parts of one answer to an output read (isc_info_svc_to_eof).
struct OutputAnswer {
    std::string data;         // the output bytes it carried
    bool finished = false;    // no data and no mark that more may follow: the output has ended
    bool full = false;        // the answer was full (isc_info_truncated): more output waits
};
// Reads an answer to an output read; a damaged answer raises fb::Error. Exposed for tests.
OutputAnswer parseOutputAnswer(const std::vector<unsigned char>& answer);

// Splits service output into lines. A line ends at "\n" or "\r\n"; the break is not part of
// it. `unfinished` carries the text after the last break from one piece of output to the
// next: it is put in front of `bytes`, and on return holds what follows the last break.
// Any bytes are accepted; nothing is lost or added but the breaks.
std::vector<std::string> splitOutputLines(std::string& unfinished, std::string_view bytes);

// Builds a service start request: the action byte followed by its parameters.
class ServiceStart {
public:
    explicit ServiceStart(unsigned char action) { m_buf.push_back(action); }
    ServiceStart& string(unsigned char tag, const std::string& value);   // 2-byte length
    ServiceStart& integer(unsigned char tag, uint32_t value);            // 4 bytes
    ServiceStart& byte(unsigned char tag, unsigned char value);          // 1 byte
    ServiceStart& flag(unsigned char tag);                               // tag only
    const std::vector<unsigned char>& bytes() const { return m_buf; }

private:
    std::vector<unsigned char> m_buf;
};

template <typename Parse>
auto Service::queryParsed(const std::vector<unsigned char>& send, const std::vector<unsigned char>& receive,
                          Parse parse, size_t size)
{
    for (;;) {
        try {
            return parse(query(send, receive, size));
        } catch (const Truncated&) {
            if (size >= MaxAnswerSize)
                throw;
            size = std::min(size * 4, MaxAnswerSize);
        }
    }
}

} // namespace fb
