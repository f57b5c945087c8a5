/*
 * Serves HTTP scrapes from reads of a Firebird server that run on Works, with the bookkeeping kept
 * on the exporter's own event loop. An accepted socket becomes an HttpConnection, which hands its
 * request to serve(); a scrape then joins the read in flight or starts one and waits in that
 * read's list. Whichever of readEnded() and timedOut() comes first answers it, and both check the
 * request number so that a connection that has moved on is left alone. Reads are looked up by id,
 * since one may be gone when its timer or signal arrives. m_failedReads and m_serverDown carry the
 * outcome from read to read.
 */
#include "metrics/Exporter.h"

#include "platform/Work.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cmath>
#include <optional>

namespace metrics {

namespace {

// Works byte by byte, so UTF-8 sequences pass unchanged. The single quote is not escaped: use the
// result only as text or in double-quoted attributes.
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

// Prometheus's time limit for the scrape (at most `most`), less a margin so that the answer
// is there before Prometheus gives up; the default without the header.
double scrapeTimeout(const std::map<std::string, std::string>& headers, double fallback, double most)
{
    // A header of 10 gives 10 - 0.5 = 9.5 s, one of 1 gives 1 - 0.3 = 0.7 s. One of 0.2 would fall
    // below zero and ends at the floor of 0.1 s.
    double seconds = fallback;
    if (auto it = headers.find("x-prometheus-scrape-timeout-seconds"); it != headers.end()) {
        try {
            seconds = std::stod(it->second);
        } catch (const std::exception&) {
        }
    }
    // std::stod also accepts "nan" and "inf", and a header may say 0 or less. Text that it cannot
    // parse throws and leaves the fallback in place.
    if (!std::isfinite(seconds) || seconds <= 0)
        seconds = fallback;
    // Capped before the margin comes off: a header of 600 with a cap of 120 gives 119.5 s.
    seconds = std::min(seconds, most);
    seconds -= std::min(0.5, 0.2 + seconds * 0.1);
    return std::max(seconds, 0.1);
}

// HttpConnection has already turned an IPv4-mapped peer into plain IPv4, so a client has the same
// key in either form.
QString addressKey(const HttpConnection* c)
{
    return c->peer().toString();
}

} // namespace

// Writes address and port only on success, so the caller's values survive a failure; why may be
// null.
bool parseListenAddress(const std::string& text, QHostAddress& address, quint16& port, std::string* why)
{
    auto fail = [&](const std::string& what) {
        if (why)
            *why = what;
        return false;
    };
    // The last colon separates the port: "[::1]:9399" splits into "[::1]" and "9399". A bare
    // "::1:9399" gives the host "::1", which is turned away below for want of brackets.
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
    if (host == "localhost" && !bracketed)
        host = "127.0.0.1";
    const QHostAddress parsed(QString::fromStdString(host));
    if (host.empty() || parsed.isNull() || (parsed.protocol() == QAbstractSocket::IPv6Protocol) != bracketed)
        return fail("'" + host + "' is no IPv4 address, IPv6 address in brackets or localhost");
    // At most five digits reach std::stoul, so it can neither throw nor overflow; 99999 gets that
    // far and fails the range check.
    if (portText.empty() || portText.size() > 5
        || portText.find_first_not_of("0123456789") != std::string::npos || std::stoul(portText) > 65535)
        return fail("'" + portText + "' is no port from 0 to 65535");
    address = parsed;
    port = static_cast<quint16>(std::stoul(portText));
    return true;
}

// One read of the server with the scrapes that wait for it. It stays in m_reads until its Work has
// finished, even when abandoned, and counts against limits.reads until then.
struct Exporter::Read {
    struct Waiter {
        QPointer<HttpConnection> connection;
        uint64_t request = 0;   // the connection's request that waits
        Format format = Format::Prometheus;
    };
    // Real ids start at 1: answerScrape() takes 0 to mean that no finished read stands behind the
    // answer.
    uint64_t id = 0;
    // Shared with the Work's function, as is the result, because that function may still run after
    // this Read has been destroyed.
    std::shared_ptr<ReadControl> control = std::make_shared<ReadControl>();
    // Written by the read's Work, read here once it has finished.
    std::shared_ptr<std::optional<ServerReading>> result = std::make_shared<std::optional<ServerReading>>();
    std::unique_ptr<platform::Work> work;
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

Exporter::~Exporter()
{
    m_server->close();
    for (HttpConnection* c : m_connections) {
        // Disconnected first: the destroyed handler set in accept() would otherwise remove the
        // connection from m_connections in the middle of this loop.
        disconnect(c, nullptr, this, nullptr);
        delete c;
    }
    m_connections.clear();
    // Broken off and let go: a read that still waits for the server ends on its own.
    for (auto& read : m_reads)
        read->work.reset();
}

bool Exporter::listen(std::string* error)
{
    m_server->setMaxPendingConnections(64);
    if (m_server->listen(m_settings.address, m_settings.port))
        return true;
    if (error)
        *error = m_server->errorString().toStdString();
    return false;
}

// A waiter can outlast its client, or its connection may have gone on to another request; such
// entries are still in the lists but are not counted.
size_t Exporter::scrapesWaiting() const
{
    size_t waiting = 0;
    for (const auto& read : m_reads)
        for (const Read::Waiter& w : read->waiters)
            waiting += w.connection && w.connection->busy() && w.connection->requestNumber() == w.request ? 1 : 0;
    return waiting;
}

QHostAddress Exporter::address() const { return m_server->serverAddress(); }
quint16 Exporter::port() const { return m_server->serverPort(); }

void Exporter::accept()
{
    const ExporterLimits& limits = m_settings.limits;
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // The connection reads its first bytes from the event loop, so it is registered or refused
        // below before serve() can be called for it.
        auto* c = new HttpConnection(socket, limits.http, [this](HttpConnection* connection) { serve(connection); },
                                     this);
        const QString key = addressKey(c);
        const auto known = m_perAddress.find(key);
        const size_t fromAddress = known == m_perAddress.end() ? 0 : known->second;
        const bool addressFull = fromAddress >= limits.connectionsPerAddress;
        const bool allFull = m_connections.size() >= limits.connections;
        bool room = true;
        // An address at its own limit has to give up one of its own connections, so that one
        // client cannot push out the others.
        if (addressFull) {
            room = makeRoom(key);
        } else if (allFull) {
            // The address with the most connections gives one up, else any other.
            const auto most = std::max_element(m_perAddress.begin(), m_perAddress.end(),
                                               [](const auto& a, const auto& b) { return a.second < b.second; });
            room = (most != m_perAddress.end() && makeRoom(most->first)) || makeRoom({});
        }
        // Refused connections count until they have closed, so the counts can pass the limits.
        // With 64 per address and no idle one to close, a client's connections 65 to 128 get the
        // 503 and the next is cut without an answer.
        if (!room && (fromAddress >= 2 * limits.connectionsPerAddress || m_connections.size() >= 2 * limits.connections)) {
            // Far beyond the limits (those refused are still closing): no more is spent on it.
            socket->abort();
            // Takes the socket, its child, along. The connection is in no list yet, so there is
            // nothing to undo.
            delete c;
            ++m_refused;
            continue;
        }
        m_connections.push_back(c);
        ++m_perAddress[key];
        // The counts drop when the object is destroyed, not at close(), so a connection that is
        // still sending or lingering keeps its place. The key is captured because the peer can no
        // longer be asked by then.
        connect(c, &QObject::destroyed, this, [this, c, key] {
            m_connections.remove(c);
            if (auto it = m_perAddress.find(key); it != m_perAddress.end() && --it->second == 0)
                m_perAddress.erase(it);
        });
        if (!room) {
            ++m_refused;
            c->refuse(503, "Service Unavailable",
                      addressFull ? "Too many connections from " + key.toStdString() + "\n" : "Too many connections\n",
                      "Retry-After: 1\r\n");
        }
    }
}

// The list is in order of arrival, so the first match is the oldest. m_connections does not shrink
// here but once the closed connection is destroyed.
bool Exporter::makeRoom(const QString& address)
{
    for (HttpConnection* c : m_connections) {
        if (c->idle() && (address.isEmpty() || addressKey(c) == address)) {
            ++m_closedIdle;
            c->close();
            return true;
        }
    }
    return false;
}

// The connection stays busy until answer() is called. HEAD takes the same path as GET, even
// starting a read for /metrics, and the connection leaves out the body.
void Exporter::serve(HttpConnection* c)
{
    const HttpRequest& request = c->request();
    const bool head = request.method == "HEAD";
    if (request.method != "GET" && !head)
        return c->answer(405, "Method Not Allowed", "text/plain; charset=utf-8", "Only GET and HEAD are served\n",
                         "Allow: GET, HEAD\r\n");
    if (request.path == "/metrics") {
        const auto accept = request.headers.find("accept");
        serveMetrics(c, negotiate(accept == request.headers.end() ? std::string() : accept->second),
                     scrapeTimeout(request.headers, m_settings.defaultTimeoutSeconds,
                                   m_settings.limits.maxScrapeTimeoutSeconds));
        return;
    }
    if (request.path == "/") {
        const std::string server = m_settings.serverName.empty() ? "on this machine" : m_settings.serverName;
        const std::string page =
            "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\">"
            "<title>Vigilo: Firebird exporter</title></head>\n<body>\n<h1>Vigilo: Firebird exporter</h1>\n"
            "<p>Metrics of the Firebird server " + htmlEscaped(server) + " for Prometheus: "
            "<a href=\"metrics\">/metrics</a></p>\n</body>\n</html>\n";
        return c->answer(200, "OK", "text/html; charset=utf-8", QByteArray::fromStdString(page));
    }
    c->answer(404, "Not Found", "text/plain; charset=utf-8", "Not found: the metrics are at /metrics\n");
}

void Exporter::serveMetrics(HttpConnection* c, Format format, double timeoutSeconds)
{
    // At most one read is not abandoned, because a new one is started only when this search finds
    // none.
    Read* read = nullptr;
    for (auto& r : m_reads)
        if (!r->abandoned)
            read = r.get();
    if (!read) {
        // The reads in the list are all broken off here but have not ended. Failing at once keeps
        // a hanging server from tying up one more Work with each scrape; it counts as a failure
        // though no read was started.
        if (m_reads.size() >= m_settings.limits.reads) {
            ++m_failedReads;
            if (m_settings.log && !m_serverDown)
                m_settings.log("the server cannot be read: earlier reads have not ended yet");
            m_serverDown = true;
            ServerReading none;
            none.error = "earlier reads have not ended yet";
            return answerScrape(c, none, 0, format);
        }
        read = startRead();
    }
    const uint64_t request = c->requestNumber();
    read->waiters.push_back(Read::Waiter{c, request, format});
    const uint64_t id = read->id;
    // The timer belongs to the connection, so the callback cannot meet a deleted c. The read may
    // be gone by then, hence its id instead of the pointer.
    c->answerBy(std::chrono::milliseconds(std::llround(timeoutSeconds * 1000)),
                [this, id, c, request] { timedOut(id, c, request); });
}

Exporter::Read* Exporter::startRead()
{
    auto read = std::make_unique<Read>();
    read->id = ++m_readsStarted;
    Read* r = read.get();
    m_reads.push_back(std::move(read));
    // The Work owns what it uses: it may be let go (the exporter stopping) and end later.
    // A child of the exporter: one that has ended and waits for its deleteLater goes with it.
    r->work = std::make_unique<platform::Work>(
        [reader = m_settings.reader, control = r->control, result = r->result](platform::WorkControl& work) {
            // While this hook lives, cancelling the Work calls control->abort(); timedOut() breaks
            // a read off this way.
            const platform::WorkControl::CancelHook cut = work.onCancel([control] { control->abort(); });
            ServerReading reading;
            try {
                reading = reader(*control);
            } catch (const std::exception& e) {
                // A reader that throws becomes a failed reading with the exception's text, so
                // readEnded() handles both kinds of failure alike.
                reading.up = false;
                reading.error = e.what();
            }
            *result = std::move(reading);
        },
        this);
    connect(r->work.get(), &platform::Work::finished, this, [this, id = r->id] { readEnded(id); });
    return r;
}

// If three scrapes time out on a read and it then ends with an error, m_failedReads still grows by
// 1. A line is logged only when the server was not already held to be down.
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

void Exporter::readEnded(uint64_t id)
{
    auto it = std::find_if(m_reads.begin(), m_reads.end(), [id](const auto& r) { return r->id == id; });
    if (it == m_reads.end())
        return;
    Read& read = **it;
    ServerReading reading;
    if (*read.result)
        reading = std::move(**read.result);
    else
        reading.error = "the read ended without a result";
    // Settled before the waiters are answered, so that their answers already carry the new failure
    // count.
    if (!reading.up) {
        countFailure(read, reading.error.value_or("no answer"));
    } else if (!read.abandoned) {
        // Skipped for an abandoned read that succeeds after all: a newer read may have reported a
        // later state already.
        if (m_serverDown && m_settings.log)
            m_settings.log("the server answers again");
        m_serverDown = false;
        noteDatabases(reading);
    }
    for (const Read::Waiter& w : read.waiters)
        if (w.connection && w.connection->busy() && w.connection->requestNumber() == w.request)
            answerScrape(w.connection, reading, read.id, w.format);
    // Its thread has ended; the Work goes once its signal is over.
    read.work.release()->deleteLater();
    // Destroys the Read that `read` refers to, so nothing may use it after this.
    m_reads.erase(it);
}

// The deadline of one scrape, not of the read: scrapes that joined later may go on waiting. The
// checks return quietly when this request has been answered already.
void Exporter::timedOut(uint64_t readId, HttpConnection* c, uint64_t request)
{
    if (!c->busy() || c->requestNumber() != request)
        return;
    auto it = std::find_if(m_reads.begin(), m_reads.end(), [readId](const auto& r) { return r->id == readId; });
    if (it == m_reads.end())
        return;
    Read& read = **it;
    auto waiter = std::find_if(read.waiters.begin(), read.waiters.end(),
                               [&](const Read::Waiter& w) { return w.connection == c && w.request == request; });
    if (waiter == read.waiters.end())
        return;
    // Copied now, because the erase below invalidates the iterator.
    const Format format = waiter->format;
    // Measured from the read's start: a scrape that joins 3 s into it and waits 9.5 s gives 12.5,
    // logged as 13 s.
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - read.started).count();
    countFailure(read, "no read within " + std::to_string(static_cast<int>(std::lround(waited))) + " s");
    read.waiters.erase(waiter);
    // Waiters whose client has gone are dropped too, or they would keep a read going that nobody
    // waits for.
    read.waiters.erase(std::remove_if(read.waiters.begin(), read.waiters.end(),
                                      [](const Read::Waiter& w) {
                                          return !w.connection || !w.connection->busy()
                                                 || w.connection->requestNumber() != w.request;
                                      }),
                       read.waiters.end());
    // No scrape waits for it any more: its result would come too late for all of them.
    if (read.waiters.empty() && !read.abandoned) {
        // From here serveMetrics() passes this read over, while readEnded() still removes it when
        // its Work finishes.
        read.abandoned = true;
        read.work->cancel();
    }
    ServerReading late;
    late.error = "the read did not end in time";
    late.seconds = waited;
    answerScrape(c, late, 0, format);
}

void Exporter::answerScrape(HttpConnection* c, const ServerReading& reading, uint64_t readId, Format format)
{
    // One body for every scrape that shares a read, while the count of failures is the same.
    Rendered& slot = m_rendered[format == Format::OpenMetrics ? 1 : 0];
    // The failure count is part of the key because it is written into the body. An id of 0 is
    // rendered anew each time, since such readings differ though they share the id.
    if (readId == 0 || slot.readId != readId || slot.failedReads != m_failedReads || slot.format != format) {
        slot.body = QByteArray::fromStdString(exposition(families(reading, m_failedReads), format));
        slot.readId = readId;
        slot.failedReads = m_failedReads;
        slot.format = format;
    }
    // A failed read is sent with status 200 too, so that Prometheus takes in firebird_up 0 instead
    // of discarding the body.
    c->answer(200, "OK", contentType(format), slot.body);
}

// Only changes are logged. A database not seen before starts from an empty text, so a first good
// reading stays silent and a first error is logged.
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
