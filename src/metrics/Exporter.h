#pragma once

#include "metrics/Exposition.h"
#include "metrics/HttpConnection.h"
#include "metrics/ServerReading.h"

#include <QHostAddress>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

class QTcpServer;

// The Prometheus exporter: an HTTP server on one address that answers GET /metrics with
// one read of the Firebird server and GET / with a short page that links to it.
namespace metrics {

// Reads "ADDRESS:PORT" as --listen takes it: an IPv4 address, an IPv6 address in brackets
// ("[::1]:9399") or "localhost" (127.0.0.1), and a port from 0 (a free one) to 65535.
// False, with what is wrong, for anything else (host names are not looked up).
bool parseListenAddress(const std::string& text, QHostAddress& address, quint16& port, std::string* why);

// One read of the server for a scrape, on a Work of its own; `control` breaks it off. The
// function is copied to each read and must own what it uses: a read that was broken off may
// still run after the exporter has gone.
using Reader = std::function<ServerReading(ReadControl& control)>;

// What the exporter allows; the README names each.
struct ExporterLimits {
    // Connections open at once, of all clients together and of one client address. A new
    // connection beyond either makes room by closing the oldest idle one (of that address, or
    // of the address with the most), else it is answered 503 and closed.
    size_t connections = 256;
    size_t connectionsPerAddress = 64;
    HttpLimits http;                     // head size and time, answer time, polite close
    // The most a scrape may ask for with X-Prometheus-Scrape-Timeout-Seconds.
    double maxScrapeTimeoutSeconds = 120;
    // Reads at once: the one scrapes share and those broken off that have not ended yet. A
    // scrape beyond that is answered at once as a failed one.
    size_t reads = 4;
};

struct ExporterSettings {
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 9399;                 // 0: a free port
    Reader reader;
    // The scrape's time limit when the request does not bring Prometheus's
    // X-Prometheus-Scrape-Timeout-Seconds header.
    double defaultTimeoutSeconds = 10;
    ExporterLimits limits;
    std::string serverName;              // for the page at /
    std::function<void(const std::string&)> log = {};   // changes of the server's state, for the log
};

// Rules of the reads:
// - concurrent scrapes share the read in flight; a scrape after it ends starts a new one. No
//   answer carries a reading older than the scrape's own time limit: the read it gets began
//   at most that long before its answer;
// - a scrape is answered by its time limit (a little before Prometheus's own, at most
//   maxScrapeTimeoutSeconds), however many wait: without a read by then, with firebird_up 0
//   and one more failed read counted; a read that no scrape waits for any longer is broken
//   off (its attachments cut), and the next scrape starts a new one;
// - a server that cannot be read is answered at once with firebird_up 0, its error
//   counted in firebird_scrape_errors_total, and read anew at the next scrape.
// Lives on the thread of its event loop; reads run on Works (platform/Work.h). The destructor
// breaks them off and lets them go without waiting: a read that waits for a server that
// does not answer ends with the connection cut (fb::cutEveryConnection) or its connect
// timeout, and the program's end waits for it (platform::finishAbandonedWork).
class Exporter : public QObject {
public:
    explicit Exporter(ExporterSettings settings, QObject* parent = nullptr);
    ~Exporter() override;
    Exporter(const Exporter&) = delete;
    Exporter& operator=(const Exporter&) = delete;

    // Listens on the address; false with the system's reason.
    bool listen(std::string* error);
    QHostAddress address() const;
    quint16 port() const;

    uint64_t readsStarted() const { return m_readsStarted; }
    uint64_t failedReads() const { return m_failedReads; }
    // Reads that have not ended (also those broken off), and scrapes that wait for a read.
    size_t readsRunning() const { return m_reads.size(); }
    size_t scrapesWaiting() const;
    // Connections open now (those closing politely too); connections refused with 503 and
    // idle ones closed to make room, so far.
    size_t connections() const { return m_connections.size(); }
    uint64_t refusedConnections() const { return m_refused; }
    uint64_t closedIdleConnections() const { return m_closedIdle; }

private:
    struct Read;

    void accept();
    // Closes the oldest idle connection of the address (of any, when empty); false without one.
    bool makeRoom(const QString& address);
    void serve(HttpConnection* connection);
    void serveMetrics(HttpConnection* connection, Format format, double timeoutSeconds);
    Read* startRead();
    void readEnded(uint64_t id);
    void timedOut(uint64_t readId, HttpConnection* connection, uint64_t request);
    void countFailure(Read& read, const std::string& why);
    void answerScrape(HttpConnection* connection, const ServerReading& reading, uint64_t readId, Format format);
    void noteDatabases(const ServerReading& reading);

    ExporterSettings m_settings;
    QTcpServer* m_server = nullptr;
    std::list<std::unique_ptr<Read>> m_reads;
    uint64_t m_readsStarted = 0;
    uint64_t m_failedReads = 0;
    std::list<HttpConnection*> m_connections;          // oldest first
    std::map<QString, size_t> m_perAddress;            // open connections by client address
    uint64_t m_refused = 0;
    uint64_t m_closedIdle = 0;
    bool m_serverDown = false;
    std::map<std::string, std::string> m_databaseErrors;   // what was logged last per database
    // The last answer's body, for the other scrapes that share its read.
    struct Rendered {
        uint64_t readId = 0;
        uint64_t failedReads = 0;
        Format format = Format::Prometheus;
        QByteArray body;
    };
    Rendered m_rendered[2];
};

} // namespace metrics
