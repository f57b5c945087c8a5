/*
 * Serves a Firebird server's metrics over HTTP in the formats Prometheus scrapes. The sockets,
 * timers and bookkeeping live on the Exporter's own thread; only the reading of the server runs in
 * a thread per Read, which posts its result back as a queued call, so the shared lists and
 * counters need no lock. A scrape joins the read in progress or starts one, and is answered by
 * whichever comes first, readEnded or timedOut. A read that no scrape waits for after a timeout is
 * abandoned and told to abort, but stays in m_reads until its thread has ended.
 */
#include "metrics/Exporter.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <thread>

namespace metrics {

namespace {

// Limits the request head, both while it is still arriving and once its end is found.
constexpr qsizetype MaxRequestBytes = 8192;
// The time a client has to send a whole request, not the time a scrape may take.
constexpr int RequestTimeoutMs = 10000;
// Connections beyond this are aborted in accept without an answer.
constexpr size_t MaxConnections = 64;

struct Request {
    std::string method;
    std::string path;   // the target without its query
    std::map<std::string, std::string> headers;   // names in lower case
};

// Incomplete means wait for more bytes; the other three each lead to an answer in serve.
enum class Parsed { Incomplete, Complete, Malformed, TooLarge };

std::string lower(std::string text)
{
    // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
    // char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string trimmed(const std::string& text)
{
    // The carriage return is among the blanks, so lines ending in CRLF and in a bare line feed
    // parse alike.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The request line and headers, once they are whole.
Parsed parseRequest(const QByteArray& data, Request& request)
{
    qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0)
        end = data.indexOf("\n\n");
    if (end < 0)
        return data.size() > MaxRequestBytes ? Parsed::TooLarge : Parsed::Incomplete;
    // A large head can arrive whole in one go, so the limit is tested here as well.
    if (end > MaxRequestBytes)
        return Parsed::TooLarge;
    const std::string head = data.left(end).toStdString();
    size_t lineEnd = head.find('\n');
    const std::string requestLine = trimmed(head.substr(0, lineEnd));
    const size_t firstBlank = requestLine.find(' ');
    const size_t secondBlank = requestLine.find(' ', firstBlank + 1);
    // "GET /metrics?x=1 HTTP/1.1" has its blanks at 3 and 16, which gives the method "GET" and the
    // path "/metrics". With no blank at all both searches fail and the line is malformed.
    if (firstBlank == std::string::npos || secondBlank == std::string::npos
        || requestLine.compare(secondBlank + 1, 5, "HTTP/") != 0)
        return Parsed::Malformed;
    request.method = requestLine.substr(0, firstBlank);
    const std::string target = requestLine.substr(firstBlank + 1, secondBlank - firstBlank - 1);
    request.path = target.substr(0, target.find('?'));
    while (lineEnd != std::string::npos) {
        const size_t start = lineEnd + 1;
        lineEnd = head.find('\n', start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const size_t colon = line.find(':');
        // A line without a name before a colon is accepted only when blank, and then ends the
        // headers.
        if (colon == std::string::npos || colon == 0)
            return trimmed(line).empty() ? Parsed::Complete : Parsed::Malformed;
        // A header sent twice keeps its last value.
        request.headers[lower(trimmed(line.substr(0, colon)))] = trimmed(line.substr(colon + 1));
    }
    return Parsed::Complete;
}

// Needed for the server name, which comes from the settings and is put into the HTML page.
std::string htmlEscaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Prometheus's time limit for the scrape, less a margin so that the answer is there before
// Prometheus gives up; the default without the header.
double scrapeTimeout(const std::map<std::string, std::string>& headers, double fallback)
{
    double seconds = fallback;
    // A value that stod cannot read throws, and `seconds` keeps the fallback.
    if (auto it = headers.find("x-prometheus-scrape-timeout-seconds"); it != headers.end()) {
        try {
            seconds = std::stod(it->second);
        } catch (const std::exception&) {
        }
    }
    // stod also accepts "nan" and "inf", so the number is tested as well as the syntax.
    if (!std::isfinite(seconds) || seconds <= 0)
        seconds = fallback;
    // The margin is a tenth, at most half a second: 10 s become 9.5 and 2 s become 1.8. The upper
    // limit of 3600 also keeps the milliseconds in serveMetrics well within an int.
    seconds -= std::min(0.5, seconds * 0.1);
    return std::clamp(seconds, 0.1, 3600.0);
}

} // namespace

// Writes address and port only on success; on failure they stay as they were and `why`, if given,
// gets the reason.
bool parseListenAddress(const std::string& text, QHostAddress& address, quint16& port, std::string* why)
{
    auto fail = [&](const std::string& what) {
        if (why)
            *why = what;
        return false;
    };
    // The last colon separates the port, since an IPv6 address has colons of its own: "[::1]:9399"
    // splits into "[::1]" and "9399".
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return fail("'" + text + "' names no port: use ADDRESS:PORT, e.g. 127.0.0.1:9399");
    std::string host = text.substr(0, colon);
    const std::string portText = text.substr(colon + 1);
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed)
        host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string::npos)
        return fail("'" + text + "': write an IPv6 address in brackets, e.g. [::1]:9399");
    // QHostAddress parses written addresses only and looks up no names, so this one is translated
    // by hand.
    if (host == "localhost" && !bracketed)
        host = "127.0.0.1";
    const QHostAddress parsed(QString::fromStdString(host));
    if (host.empty() || parsed.isNull() || (parsed.protocol() == QAbstractSocket::IPv6Protocol) != bracketed)
        return fail("'" + host + "' is no IPv4 address, IPv6 address in brackets or localhost");
    // The length and digit tests run before stoul, so it cannot throw or overflow here.
    if (portText.empty() || portText.size() > 5
        || portText.find_first_not_of("0123456789") != std::string::npos || std::stoul(portText) > 65535)
        return fail("'" + portText + "' is no port from 0 to 65535");
    address = parsed;
    port = static_cast<quint16>(std::stoul(portText));
    return true;
}

// One HTTP connection: reads one request, gets one answer, and closes.
class Exporter::Connection : public QObject {
public:
    Connection(QTcpSocket* socket, QObject* parent) : QObject(parent), m_socket(socket)
    {
        // Makes the socket a child, so deleting the connection deletes it too.
        m_socket->setParent(this);
    }
    QTcpSocket* socket() const { return m_socket; }
    QByteArray& buffer() { return m_buffer; }
    bool answered() const { return m_answered; }
    // An empty method means that no whole request has been taken yet; the read handler and the
    // request timer both go by it.
    Request request;
    // A HEAD answer keeps the Content-Length of the body it leaves out.
    bool head = false;
    Format format = Format::Prometheus;

    // The first answer wins and later calls do nothing, so a timeout and a finished read may both
    // try. Extra headers must each end with CRLF, as they are inserted as they are.
    void answer(int status, const char* reason, const std::string& contentType, const std::string& body,
                const std::string& extraHeaders = {})
    {
        if (m_answered)
            return;
        m_answered = true;
        std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
        text += "Content-Type: " + contentType + "\r\n";
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        text += extraHeaders;
        text += "Connection: close\r\n\r\n";
        if (!head)
            text += body;
        m_socket->write(text.data(), static_cast<qint64>(text.size()));
        // Qt closes the socket only after the written bytes have gone out; its disconnected signal
        // then deletes the connection.
        m_socket->disconnectFromHost();
    }

private:
    QTcpSocket* m_socket;
    QByteArray m_buffer;
    bool m_answered = false;
};

struct Exporter::Waiter {
    // Turns null when the client leaves and its connection is deleted, so a waiting entry never
    // dangles.
    QPointer<Connection> connection;
};

// One reading of the server and the scrapes that share it. Its thread uses this object by pointer,
// so it must stay in place until the thread is joined.
struct Exporter::Read {
    uint64_t id = 0;
    ReadControl control;
    std::thread thread;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    bool abandoned = false;   // broken off: new scrapes do not wait for it
    bool counted = false;     // counted as failed
    std::vector<Waiter> waiters;
};

Exporter::Exporter(ExporterSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
}

// All reads are told to abort before the first join, so they wind down together instead of one
// after another. The joins must be done before the members go, because the threads use m_settings
// and their Read.
Exporter::~Exporter()
{
    m_server->close();
    for (auto& read : m_reads)
        read->control.abort();
    for (auto& read : m_reads)
        if (read->thread.joinable())
            read->thread.join();
}

bool Exporter::listen(std::string* error)
{
    if (m_server->listen(m_settings.address, m_settings.port))
        return true;
    if (error)
        *error = m_server->errorString().toStdString();
    return false;
}

// Skips clients that have left and those already answered, which may still be in the list.
size_t Exporter::scrapesWaiting() const
{
    size_t waiting = 0;
    for (const auto& read : m_reads)
        for (const Waiter& w : read->waiters)
            waiting += w.connection && !w.connection->answered() ? 1 : 0;
    return waiting;
}

QHostAddress Exporter::address() const { return m_server->serverAddress(); }
// After listening on port 0 this is the port the system picked.
quint16 Exporter::port() const { return m_server->serverPort(); }

void Exporter::accept()
{
    // One newConnection signal can stand for several pending connections, so the queue is emptied.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (m_connections >= MaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_connections;
        auto* connection = new Connection(socket, this);
        // Counted down when the object is destroyed, whatever ended it, so the count matches the
        // increment above.
        connect(connection, &QObject::destroyed, this, [this] { --m_connections; });
        connect(socket, &QTcpSocket::disconnected, connection, &QObject::deleteLater);
        // The connection is the context object, so the handler goes away with it and the captured
        // pointer stays valid.
        connect(socket, &QTcpSocket::readyRead, connection, [this, connection] {
            connection->buffer().append(connection->socket()->readAll());
            if (!connection->answered() && connection->request.method.empty())
                serve(connection);
        });
        // A client that does not finish its request in time is let go.
        QTimer::singleShot(RequestTimeoutMs, connection, [connection] {
            if (connection->request.method.empty())
                connection->socket()->abort();
        });
        // Bytes that came before readyRead was connected would raise no signal, so they are
        // fetched here.
        connection->buffer().append(socket->readAll());
        if (!connection->buffer().isEmpty())
            serve(connection);
    }
}

// Called again with the whole buffer as bytes arrive, until the head is complete. The request is
// stored before any answer, which keeps later bytes and the request timer from acting on this
// connection.
void Exporter::serve(Connection* c)
{
    Request request;
    const Parsed parsed = parseRequest(c->buffer(), request);
    if (parsed == Parsed::Incomplete)
        return;
    c->request = request;
    if (c->request.method.empty())
        c->request.method = "?";   // answered; later bytes are not read as a request
    if (parsed == Parsed::TooLarge)
        return c->answer(431, "Request Header Fields Too Large", "text/plain; charset=utf-8", "Request too large\n");
    if (parsed == Parsed::Malformed)
        return c->answer(400, "Bad Request", "text/plain; charset=utf-8", "Bad request\n");
    c->head = request.method == "HEAD";
    if (request.method != "GET" && !c->head)
        return c->answer(405, "Method Not Allowed", "text/plain; charset=utf-8", "Only GET and HEAD are served\n",
                         "Allow: GET, HEAD\r\n");
    // The one path that may be answered later; the others are answered before serve returns.
    if (request.path == "/metrics") {
        const auto accept = request.headers.find("accept");
        serveMetrics(c, c->head, negotiate(accept == request.headers.end() ? std::string() : accept->second),
                     scrapeTimeout(request.headers, m_settings.defaultTimeoutSeconds));
        return;
    }
    if (request.path == "/") {
        const std::string server = m_settings.serverName.empty() ? "on this machine" : m_settings.serverName;
        const std::string page =
            "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\">"
            "<title>Vigilo: Firebird exporter</title></head>\n<body>\n<h1>Vigilo: Firebird exporter</h1>\n"
            "<p>Metrics of the Firebird server " + htmlEscaped(server) + " for Prometheus: "
            "<a href=\"metrics\">/metrics</a></p>\n</body>\n</html>\n";
        return c->answer(200, "OK", "text/html; charset=utf-8", page);
    }
    c->answer(404, "Not Found", "text/plain; charset=utf-8", "Not found: the metrics are at /metrics\n");
}

void Exporter::serveMetrics(Connection* c, bool head, Format format, double timeoutSeconds)
{
    c->head = head;
    c->format = format;
    Read* read = nullptr;
    // At most one read is not abandoned, since a new one starts only when none is found here.
    for (auto& r : m_reads)
        if (!r->abandoned)
            read = r.get();
    if (!read) {
        // Abandoned reads count until their threads end, so a server that hangs cannot pile up
        // threads without limit. The scrape is then answered at once with the error.
        if (m_reads.size() >= MaxReads) {
            ++m_failedReads;
            if (m_settings.log && !m_serverDown)
                m_settings.log("the server cannot be read: earlier reads have not ended yet");
            m_serverDown = true;
            ServerReading none;
            none.error = "earlier reads have not ended yet";
            return answerScrape(c, none);
        }
        read = startRead();
    }
    read->waiters.push_back(Waiter{c});
    const uint64_t id = read->id;
    // With the connection as context the timer dies with it, so timedOut gets a live pointer.
    QTimer::singleShot(static_cast<int>(timeoutSeconds * 1000), c, [this, id, c] { timedOut(id, c); });
}

Exporter::Read* Exporter::startRead()
{
    auto read = std::make_unique<Read>();
    read->id = ++m_readsStarted;
    Read* r = read.get();
    m_reads.push_back(std::move(read));
    // The raw pointer stays good when m_reads grows, because the vector moves the unique_ptr and
    // not the Read.
    r->thread = std::thread([this, r] {
        ServerReading reading;
        try {
            // An exception leaving a thread function would end the program, so it is turned into a
            // failed reading.
            reading = m_settings.reader(r->control);
        } catch (const std::exception& e) {
            reading.up = false;
            reading.error = e.what();
        }
        // Queued, so readEnded runs on the Exporter's thread. It finds the read by id, not by
        // pointer.
        QMetaObject::invokeMethod(
            this, [this, id = r->id, reading = std::move(reading)]() mutable { readEnded(id, std::move(reading)); },
            Qt::QueuedConnection);
    });
    return r;
}

// Counts a read once, though several scrapes may time out on it and it may fail afterwards too.
// The log gets one line for an outage, as m_serverDown stays set until a read succeeds.
void Exporter::countFailure(Read& read, const std::string& why)
{
    if (read.counted)
        return;
    read.counted = true;
    ++m_failedReads;
    if (m_settings.log && !m_serverDown)
        m_settings.log("the server cannot be read: " + why);
    m_serverDown = true;
}

void Exporter::readEnded(uint64_t id, ServerReading reading)
{
    auto it = std::find_if(m_reads.begin(), m_reads.end(), [id](const auto& r) { return r->id == id; });
    if (it == m_reads.end())
        return;
    Read& read = **it;
    if (!reading.up) {
        countFailure(read, reading.error.value_or("no answer"));
    } else if (!read.abandoned) {
        if (m_serverDown && m_settings.log)
            m_settings.log("the server answers again");
        m_serverDown = false;
        noteDatabases(reading);
    }
    for (const Waiter& w : read.waiters)
        if (w.connection)
            answerScrape(w.connection, reading);
    // Posting the result was the thread's last act, so this wait is short. A Read must not be
    // erased with its thread still joinable, which would terminate the program.
    read.thread.join();
    m_reads.erase(it);
}

void Exporter::timedOut(uint64_t readId, Connection* c)
{
    auto it = std::find_if(m_reads.begin(), m_reads.end(), [readId](const auto& r) { return r->id == readId; });
    // The read may have ended and answered first; the timer then has nothing to do.
    if (it == m_reads.end() || c->answered())
        return;
    Read& read = **it;
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - read.started).count();
    // Counted before the answer is written, so that this scrape already shows the failure.
    countFailure(read, "no read within " + std::to_string(static_cast<int>(std::lround(waited))) + " s");
    ServerReading late;
    late.error = "the read did not end in time";
    late.seconds = waited;
    answerScrape(c, late);
    // Takes out this scrape and clients that have left; others with a longer limit go on waiting
    // for the same read.
    read.waiters.erase(std::remove_if(read.waiters.begin(), read.waiters.end(),
                                      [c](const Waiter& w) { return !w.connection || w.connection == c; }),
                       read.waiters.end());
    // No scrape waits for it any more: its result would come too late for all of them.
    if (read.waiters.empty()) {
        read.abandoned = true;
        // Only asks the read to end. The entry stays until readEnded joins the thread, and the
        // next scrape starts a new read.
        read.control.abort();
    }
}

// The status is 200 for a failed reading too: the failure is carried by the metrics themselves,
// along with the count of failed reads.
void Exporter::answerScrape(Connection* c, const ServerReading& reading)
{
    c->answer(200, "OK", contentType(c->format), exposition(families(reading, m_failedReads), c->format));
}

// Logs changes only. A first reading without error matches the empty entry just made and stays
// silent; an error is logged once, not at each scrape, and its end gives "read again".
void Exporter::noteDatabases(const ServerReading& reading)
{
    if (!m_settings.log)
        return;
    for (const DatabaseReading& d : reading.databases) {
        const std::string now = d.error.value_or("");
        std::string& before = m_databaseErrors[d.path];
        if (now != before)
            m_settings.log(now.empty() ? d.path + ": read again" : d.path + ": " + now);
        before = now;
    }
}

} // namespace metrics
