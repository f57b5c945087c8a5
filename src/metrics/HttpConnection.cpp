/*
 * Runs one client connection as a state machine: Head while a request is read, Busy while its
 * answer is worked out, Writing while that is sent, then Head again or Closing. Requests are taken
 * one after another; bytes that arrive in between wait. Every answer goes through respond(), and
 * written() then chooses between the next request and the end. m_timer catches slow heads, answers
 * and lingering, while m_deadline limits Busy, and only after answerBy(). The object deletes
 * itself once its socket is disconnected.
 */
#include "metrics/HttpConnection.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <utility>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace metrics {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 are where char is signed.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The carriage return is in the set because heads are split at "\n" alone, which leaves "\r" at
// the end of each line.
std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Whether a comma-separated header value such as "keep-alive, Upgrade" holds the token.
bool hasToken(const std::map<std::string, std::string>& headers, const std::string& name, const std::string& token)
{
    // The value is lowered but the token is not, so callers pass it in lower case. Whole items are
    // compared: "keep-alive, Upgrade" holds "upgrade" but not "keep".
    const auto it = headers.find(name);
    if (it == headers.end())
        return false;
    const std::string value = lower(it->second);
    size_t start = 0;
    while (start <= value.size()) {
        const size_t comma = std::min(value.find(',', start), value.size());
        if (trimmed(value.substr(start, comma - start)) == token)
            return true;
        start = comma + 1;
    }
    return false;
}

// Shuts the sending side of the socket: the client reads the answer and then the end.
void shutSending(QTcpSocket* socket)
{
    // The descriptor is -1 once the socket is closed. The system call is used because only the
    // sending half may end here, while disconnectFromHost() would close both.
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0)
        return;
#ifdef _WIN32
    ::shutdown(static_cast<SOCKET>(fd), SD_SEND);
#else
    ::shutdown(static_cast<int>(fd), SHUT_WR);
#endif
}

} // namespace

// Sets headSize as soon as the end of the head is found, even if the head then proves malformed.
// The request is to be used only after Complete, since a later error leaves it half filled.
HeadParse parseRequestHead(const QByteArray& data, qsizetype maxHeadBytes, HttpRequest& request, qsizetype& headSize)
{
    qsizetype end = data.indexOf("\r\n\r\n");
    qsizetype terminator = 4;
    const qsizetype bare = data.indexOf("\n\n");
    // Whichever blank line comes first ends the head, so clients that send bare "\n" are served
    // too: "GET / HTTP/1.1\n\n" ends with a terminator of 2 bytes.
    if (bare >= 0 && (end < 0 || bare < end)) {
        end = bare;
        terminator = 2;
    }
    // readHeads() never buffers more than the limit, so a full buffer without an end could not be
    // completed by waiting.
    if (end < 0)
        return data.size() >= maxHeadBytes ? HeadParse::TooLarge : HeadParse::Incomplete;
    if (end + terminator > maxHeadBytes)
        return HeadParse::TooLarge;
    headSize = end + terminator;
    const std::string head = data.left(end).toStdString();
    size_t lineEnd = head.find('\n');
    const std::string requestLine = trimmed(head.substr(0, lineEnd));
    // "GET /metrics?x=1 HTTP/1.1" gives the method "GET", the path "/metrics" and the version
    // "HTTP/1.1". A doubled blank after the method puts the target into the version, which is then
    // rejected.
    const size_t firstBlank = requestLine.find(' ');
    const size_t secondBlank = requestLine.find(' ', firstBlank + 1);
    if (firstBlank == std::string::npos || secondBlank == std::string::npos)
        return HeadParse::Malformed;
    request = HttpRequest{};
    request.method = requestLine.substr(0, firstBlank);
    const std::string target = requestLine.substr(firstBlank + 1, secondBlank - firstBlank - 1);
    request.path = target.substr(0, target.find('?'));
    request.version = requestLine.substr(secondBlank + 1);
    if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0")
        return HeadParse::Malformed;
    while (lineEnd != std::string::npos) {
        const size_t start = lineEnd + 1;
        lineEnd = head.find('\n', start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const size_t colon = line.find(':');
        // A line of nothing but blanks is skipped; other text without a colon, or with an empty
        // name, spoils the whole head.
        if (colon == std::string::npos || colon == 0) {
            if (!trimmed(line).empty())
                return HeadParse::Malformed;
            continue;
        }
        // Names are stored in lower case, so lookups must use that. Of a repeated header the last
        // value stays.
        request.headers[lower(trimmed(line.substr(0, colon)))] = trimmed(line.substr(colon + 1));
    }
    if (const auto length = request.headers.find("content-length"); length != request.headers.end()) {
        // The length is checked as text and never converted, so a huge number cannot overflow.
        // "000" means no body.
        if (length->second.empty() || length->second.find_first_not_of("0123456789") != std::string::npos)
            return HeadParse::Malformed;
        request.hasBody = length->second.find_first_not_of('0') != std::string::npos;
    }
    request.hasBody = request.hasBody || request.headers.count("transfer-encoding") > 0;
    // HTTP/1.1 stays open unless told to close, HTTP/1.0 closes unless told to stay open.
    request.keepAlive = request.version == "HTTP/1.1" ? !hasToken(request.headers, "connection", "close")
                                                      : hasToken(request.headers, "connection", "keep-alive");
    return HeadParse::Complete;
}

// Takes over the socket as its child. The first read is queued, so onRequest is not called before
// the creator has finished setting up.
HttpConnection::HttpConnection(QTcpSocket* socket, const HttpLimits& limits,
                               std::function<void(HttpConnection*)> onRequest, QObject* parent)
    : QObject(parent), m_socket(socket), m_limits(limits), m_onRequest(std::move(onRequest)), m_timer(new QTimer(this)),
      m_deadline(new QTimer(this))
{
    m_socket->setParent(this);
    // Qt reads no more from the system than this ahead of us: the rest waits in the client.
    m_socket->setReadBufferSize(m_limits.headBytes);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_peer = m_socket->peerAddress();
    bool isIPv4 = false;
    if (const quint32 v4 = m_peer.toIPv4Address(&isIPv4); isIPv4)
        m_peer = QHostAddress(v4);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { timedOut(); });
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        // m_late is emptied before the call: the callback usually answers, and respond() clears
        // m_late, which would destroy the function while it runs.
        if (m_state == State::Busy && m_late)
            std::exchange(m_late, nullptr)();
    });
    // Bytes that arrive in Busy or Writing are left in the socket; written() calls readHeads() for
    // them later.
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        if (m_state == State::Head)
            readHeads();
        else if (m_state == State::Closing)
            drain();
    });
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_state == State::Writing && m_socket->bytesToWrite() == 0)
            written();
    });
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    armTimer(m_limits.headTime);
    // What came with the connection already.
    QMetaObject::invokeMethod(this, [this] { readHeads(); }, Qt::QueuedConnection);
}

HttpConnection::~HttpConnection() = default;

// One timer serves several states, so starting it replaces the limit of the state before.
void HttpConnection::armTimer(std::chrono::milliseconds time)
{
    m_timer->start(time);
}

// A partial head does not restart the timer: the whole head has to arrive within headTime, however
// steadily single bytes trickle in.
void HttpConnection::readHeads()
{
    if (m_state != State::Head)
        return;
    // One head at most: what comes after it stays with the socket until its turn.
    const qsizetype room = m_limits.headBytes - m_buffer.size();
    if (room > 0 && m_socket->bytesAvailable() > 0)
        m_buffer.append(m_socket->read(room));
    if (m_buffer.isEmpty())
        return;
    HttpRequest request;
    qsizetype size = 0;
    switch (parseRequestHead(m_buffer, m_limits.headBytes, request, size)) {
    case HeadParse::Incomplete:
        return;
    case HeadParse::TooLarge:
        m_state = State::Busy;
        m_request = HttpRequest{};
        return respond(431, "Request Header Fields Too Large", "text/plain; charset=utf-8", "Request too large\n", {},
                       true, false);
    case HeadParse::Malformed:
        m_state = State::Busy;
        m_request = HttpRequest{};
        return respond(400, "Bad Request", "text/plain; charset=utf-8", "Bad request\n", {}, true, false);
    case HeadParse::Complete:
        break;
    }
    // What remains is the start of a pipelined request and is parsed after this answer.
    m_buffer.remove(0, size);
    m_request = std::move(request);
    // Lets a holder of an older number see that the connection has moved on to another request.
    ++m_requests;
    // Set before the callback, which may answer at once; answer() does nothing in another state.
    m_state = State::Busy;
    m_timer->stop();
    m_onRequest(this);
}

// Outside Busy the call is ignored, so a second answer to the same request cannot reach the
// client.
void HttpConnection::answer(int status, const char* reason, const std::string& contentType, const QByteArray& body,
                            const std::string& extraHeaders)
{
    if (m_state != State::Busy)
        return;
    // A body that was announced is not read: the connection ends after the answer.
    respond(status, reason, contentType, body, extraHeaders, m_request.method != "HEAD",
            m_request.keepAlive && !m_request.hasBody);
}

// The callback runs at most once and not at all if an answer comes first. A second call replaces
// the earlier one.
void HttpConnection::answerBy(std::chrono::milliseconds time, std::function<void()> late)
{
    if (m_state != State::Busy)
        return;
    m_late = std::move(late);
    m_deadline->start(time);
}

// Works only before a request has been taken up, and does not wait for one. The connection ends
// after the answer.
void HttpConnection::refuse(int status, const char* reason, const std::string& body, const std::string& extraHeaders)
{
    if (m_state != State::Head)
        return;
    m_timer->stop();
    m_state = State::Busy;
    m_request = HttpRequest{};
    respond(status, reason, "text/plain; charset=utf-8", QByteArray::fromStdString(body), extraHeaders, true, false);
}

// extraHeaders must be empty or whole lines, each ending in "\r\n", as they go into the head
// unchanged. Callers set Busy first and fill or reset m_request, whose version is read here.
void HttpConnection::respond(int status, const char* reason, const std::string& contentType, const QByteArray& body,
                             const std::string& extraHeaders, bool withBody, bool keepAlive)
{
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    // The full size is given even when the body is left out, as HEAD requires.
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    head += extraHeaders;
    if (keepAlive) {
        if (m_request.version == "HTTP/1.0")
            head += "Connection: keep-alive\r\n";
        // The cast drops fractions: a headTime of 1500 ms is announced as 1 s.
        head += "Keep-Alive: timeout="
                + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(m_limits.headTime).count()) + "\r\n";
    } else {
        head += "Connection: close\r\n";
    }
    head += "\r\n";
    m_keepAfterAnswer = keepAlive;
    // Disarmed together with m_late, so the deadline of this request cannot fire into the next
    // one.
    m_deadline->stop();
    m_late = nullptr;
    m_state = State::Writing;
    armTimer(m_limits.answerTime);
    // One write, sent at once: a head and a body in two small segments would wait for the
    // client's delayed acknowledgement of the first (Nagle's algorithm).
    QByteArray answer = QByteArray::fromStdString(head);
    if (withBody)
        answer += body;
    m_socket->write(answer);
    if (m_socket->bytesToWrite() == 0)
        written();
}

void HttpConnection::written()
{
    if (!m_keepAfterAnswer)
        return startLinger();
    m_state = State::Head;
    // A fresh headTime, which also limits how long a kept connection may sit idle.
    armTimer(m_limits.headTime);
    // A pipelined request may be here already.
    readHeads();
}

// Lets a request in progress finish: in Busy the flag makes answer() close afterwards, in Writing
// it makes written() do so.
void HttpConnection::close()
{
    switch (m_state) {
    case State::Head:
        if (m_buffer.isEmpty() && m_socket->bytesAvailable() == 0) {
            // Nothing is left to read: the end goes out at once.
            m_state = State::Closing;
            m_timer->stop();
            m_socket->disconnectFromHost();
            return;
        }
        return startLinger();
    case State::Busy:
        m_request.keepAlive = false;
        return;
    case State::Writing:
        m_keepAfterAnswer = false;
        return;
    case State::Closing:
        return;
    }
}

// Closing a socket with unread input can make the system send a reset, and the client may then
// lose the answer. So only the sending side ends, and input is thrown away until the client closes
// or a limit is reached.
void HttpConnection::startLinger()
{
    m_state = State::Closing;
    m_buffer.clear();
    m_drained = 0;
    shutSending(m_socket);
    armTimer(m_limits.lingerTime);
    // Bytes already buffered would not raise readyRead again, so they are dropped now.
    drain();
}

void HttpConnection::drain()
{
    while (m_socket->bytesAvailable() > 0) {
        m_drained += m_socket->skip(16384);
        // The total runs over all calls since lingering began, so a client that keeps sending is
        // cut off even before the timer.
        if (m_drained > m_limits.lingerBytes) {
            m_socket->abort();
            return;
        }
    }
}

void HttpConnection::timedOut()
{
    switch (m_state) {
    case State::Head:
        // An idle connection ends without an answer, since no request was begun that a 408 could
        // belong to.
        if (m_buffer.isEmpty() && m_socket->bytesAvailable() == 0)
            return close();
        // Part of a head came, too slowly: say so.
        m_state = State::Busy;
        m_request = HttpRequest{};
        return respond(408, "Request Timeout", "text/plain; charset=utf-8", "Request timeout\n", {}, true, false);
    case State::Busy:
        return;
    case State::Writing:   // the client does not take its answer
    case State::Closing:
        // The abort leads to disconnected, which deletes this object later from the event loop.
        m_socket->abort();
        return;
    }
}

} // namespace metrics
