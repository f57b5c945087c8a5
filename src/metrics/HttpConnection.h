#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

class QTcpSocket;
class QTimer;

// One HTTP/1.x connection of the exporter: reads request heads one after another, hands each
// to its owner and writes the owner's answer, in the order the requests came (keep-alive and
// pipelined requests alike). What it holds is bounded whatever the client sends:
// - nothing is read after a request head while its answer is under way, and never more than
//   one head's size ahead (the socket's buffer holds no more, so a client that streams a
//   body is held back by TCP itself); a request that announces a body is answered and the
//   connection closed, the body unread;
// - a whole head must come within the head time of the connection or of the last answer,
//   however slowly its bytes trickle in: else the connection is closed (408 when part of a
//   head had come);
// - the client must take an answer within the answer time, else the connection is cut;
// - a close is polite: the answer goes out, the sending side is shut, and what the client
//   still sends is read and dropped for a moment (a little of it at most), so that the
//   client reads the answer before the connection ends instead of a reset.
namespace metrics {

struct HttpRequest {
    std::string method;
    std::string path;      // the target without its query
    std::string version;   // "HTTP/1.1"
    std::map<std::string, std::string> headers;   // names in lower case
    bool keepAlive = false;   // the client wants the connection kept after the answer
    bool hasBody = false;     // Content-Length above 0, or Transfer-Encoding
};

enum class HeadParse { Incomplete, Complete, Malformed, TooLarge };

// Reads the request head at the start of `data` when it is whole (ended by an empty line):
// its size with that line goes to `headSize`.
HeadParse parseRequestHead(const QByteArray& data, qsizetype maxHeadBytes, HttpRequest& request, qsizetype& headSize);

struct HttpLimits {
    qsizetype headBytes = 8192;
    std::chrono::milliseconds headTime{10000};
    std::chrono::milliseconds answerTime{30000};
    // A polite close reads and drops at most this much, for at most this long, then cuts.
    qsizetype lingerBytes = 65536;
    std::chrono::milliseconds lingerTime{2000};
};

class HttpConnection : public QObject {
public:
    // Takes the socket. `onRequest` is called for each whole, well-formed request; the
    // owner answers it with answer(), at once or later.
    HttpConnection(QTcpSocket* socket, const HttpLimits& limits, std::function<void(HttpConnection*)> onRequest,
                   QObject* parent);
    ~HttpConnection() override;

    // The client's address (an IPv4 address also when it came as IPv4-mapped IPv6).
    const QHostAddress& peer() const { return m_peer; }
    // The request under way (valid from onRequest until its answer).
    const HttpRequest& request() const { return m_request; }
    // Counts the requests of this connection: tells a later request from an earlier one.
    uint64_t requestNumber() const { return m_requests; }
    // True while the owner has a request to answer.
    bool busy() const { return m_state == State::Busy; }
    // True while no request is under way: waiting for a head (nothing or part of it came).
    bool idle() const { return m_state == State::Head; }
    bool closing() const { return m_state == State::Closing; }

    // Answers the request under way (once). HEAD gets the headers without the body.
    void answer(int status, const char* reason, const std::string& contentType, const QByteArray& body,
                const std::string& extraHeaders = {});
    // Calls `late` (once) when the request under way is still without an answer after `time`.
    void answerBy(std::chrono::milliseconds time, std::function<void()> late);
    // Ends the connection politely: an idle one at once, one with an answer when it is out.
    void close();
    // Answers at once without reading a request (a refusal) and closes.
    void refuse(int status, const char* reason, const std::string& body, const std::string& extraHeaders = {});

private:
    enum class State { Head, Busy, Writing, Closing };

    void readHeads();
    void respond(int status, const char* reason, const std::string& contentType, const QByteArray& body,
                 const std::string& extraHeaders, bool withBody, bool keepAlive);
    void written();
    void startLinger();
    void drain();
    void armTimer(std::chrono::milliseconds time);
    void timedOut();

    QTcpSocket* m_socket;
    QHostAddress m_peer;
    HttpLimits m_limits;
    std::function<void(HttpConnection*)> m_onRequest;
    QTimer* m_timer;
    QTimer* m_deadline;           // of the owner's answer
    std::function<void()> m_late;
    State m_state = State::Head;
    QByteArray m_buffer;          // what came of the next request (a head at most)
    HttpRequest m_request;
    uint64_t m_requests = 0;
    bool m_keepAfterAnswer = false;
    qsizetype m_drained = 0;
};

} // namespace metrics
