#pragma once

#include "metrics/Exposition.h"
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
class QTcpSocket;

// The Prometheus exporter: an HTTP server on one address that answers GET /metrics with
// one read of the Firebird server and GET / with a short page that links to it.
namespace metrics {

// Reads "ADDRESS:PORT" as --listen takes it: an IPv4 address, an IPv6 address in brackets
// ("[::1]:9399") or "localhost" (127.0.0.1), and a port from 0 (a free one) to 65535.
// False, with what is wrong, for anything else (host names are not looked up).
bool parseListenAddress(const std::string& text, QHostAddress& address, quint16& port, std::string* why);

// One read of the server for a scrape, on a thread of its own; `control` breaks it off.
using Reader = std::function<ServerReading(ReadControl& control)>;

struct ExporterSettings {
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 9399;                 // 0: a free port
    Reader reader;
    // The scrape's time limit when the request does not bring Prometheus's
    // X-Prometheus-Scrape-Timeout-Seconds header.
    double defaultTimeoutSeconds = 10;
    std::string serverName;              // for the page at /
    std::function<void(const std::string&)> log = {};   // changes of the server's state, for the log
};

// Rules of the reads:
// - concurrent scrapes share the read in flight; a scrape after it ends starts a new one;
// - a scrape is answered by its time limit (a little before Prometheus's own): without a
//   read by then, with firebird_up 0 and one more failed read counted; a read that no
//   scrape waits for any longer is broken off, and the next scrape starts a new one;
// - a server that cannot be read is answered at once with firebird_up 0, its error
//   counted in firebird_scrape_errors_total, and read anew at the next scrape.
// Lives on the thread of its event loop; reads run on threads of their own, which the
// destructor breaks off and waits for.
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
    // Reads whose threads have not ended, and scrapes that wait for a read.
    size_t readsRunning() const { return m_reads.size(); }
    size_t scrapesWaiting() const;

    // How many reads may run at once (the one scrapes share and those broken off that have
    // not ended yet); a scrape beyond that is answered at once as a failed one.
    static constexpr size_t MaxReads = 4;

private:
    struct Waiter;
    struct Read;
    class Connection;

    void accept();
    void serve(Connection* connection);
    void serveMetrics(Connection* connection, bool head, Format format, double timeoutSeconds);
    Read* startRead();
    void readEnded(uint64_t id, ServerReading reading);
    void timedOut(uint64_t readId, Connection* connection);
    void countFailure(Read& read, const std::string& why);
    void answerScrape(Connection* connection, const ServerReading& reading);
    void noteDatabases(const ServerReading& reading);

    ExporterSettings m_settings;
    QTcpServer* m_server = nullptr;
    std::list<std::unique_ptr<Read>> m_reads;
    uint64_t m_readsStarted = 0;
    uint64_t m_failedReads = 0;
    size_t m_connections = 0;
    bool m_serverDown = false;
    std::map<std::string, std::string> m_databaseErrors;   // what was logged last per database
};

} // namespace metrics
