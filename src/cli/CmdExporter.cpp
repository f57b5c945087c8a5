// vigilo-cli exporter: serves the server's metrics to Prometheus over HTTP.
#include "cli/Command.h"
#include "cli/MaintenanceCommon.h"

#include "fb/CutConnections.h"
#include "metrics/Exporter.h"
#include "metrics/KeptAttachments.h"
#include "platform/TerminationSignals.h"
#include "platform/Work.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

QString addressText(const QHostAddress& address, quint16 port)
{
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                             : address.toString();
    return host + QLatin1Char(':') + QString::number(port);
}

// One write a line: the read threads log too.
void logLine(const std::string& message)
{
    std::cerr << "vigilo-cli exporter: " + message + "\n" << std::flush;
}

// The signals the exporter answers: SIGTERM (systemctl stop) and SIGINT end it in order;
// SIGHUP, which service managers and terminals send for a reload or a hangup, is noted in one
// line and changes nothing, as there is nothing to reload. They are held back in every thread
// (the Works started later inherit that) and taken from a descriptor on the event loop, so
// that no handler runs: the client library's own, which it puts before the program's when it
// starts, would begin closing every connection from a thread of its own while the exporter
// still detaches what it keeps, and the two together can crash it.
sigset_t exporterSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&set, s);
    return set;
}

void holdSignals()
{
    const sigset_t set = exporterSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Calls `end` on the first SIGTERM or SIGINT; false when the system gives no descriptor.
bool takeSignals(QObject* context, std::function<void()> end)
{
    const sigset_t set = exporterSignals();
    const int fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0)
        return false;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context);
    QObject::connect(notifier, &QObject::destroyed, [fd] { ::close(fd); });
    QObject::connect(notifier, &QSocketNotifier::activated, context, [fd, end = std::move(end)] {
        signalfd_siginfo info;
        while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            if (info.ssi_signo == SIGHUP)
                logLine("SIGHUP ignored: there is nothing to reload (SIGTERM or SIGINT ends the exporter)");
            else
                end();
        }
    });
    return true;
}

// After the exporter has closed its HTTP connections and broken off its reads: waits for the
// reads that were let go, cutting every connection that still waits for the server (a frozen
// one answers nothing, and an attach under way stops for nothing else), so that the stop
// takes a few seconds at most.
void finishReads()
{
    using namespace std::chrono_literals;
    for (int round = 0; round < 25; ++round) {
        if (platform::waitForAbandonedWork(round == 0 ? 0ms : 200ms))
            return;
        fb::cutEveryConnection();
    }
    if (platform::waitForAbandonedWork(0ms))
        return;
    // Never seen: a read that cutting its connections does not end (a connection still being
    // made to a host that does not answer). The process ends without it rather than hang.
    logLine("a read still waits for the server; ending without it");
    std::_Exit(0);
}

int runExporter(const cli::Invocation& call)
{
    // Before any thread starts, so that each holds them back too.
    holdSignals();
    metrics::ExporterSettings settings;
    std::string why;
    if (!metrics::parseListenAddress(call.value("listen").toStdString(), settings.address, settings.port, &why))
        throw cli::UsageError("--listen " + why);
    const cli::Connection c = call.connection();
    std::vector<std::string> paths;
    for (const QString& a : call.arguments())
        paths.push_back(a.toStdString());
    const health::ServerLogin where{c.protocol, c.server, c.login};
    // Shared with the reads: one that was broken off may still run after the exporter has gone.
    std::shared_ptr<metrics::KeptAttachments> kept;
    if (cli::optionSwitch(call, "keep-attachments"))
        kept = std::make_shared<metrics::KeptAttachments>(
            metrics::exporterProcessName(QCoreApplication::applicationFilePath().toStdString()));
    // What a login that is no administrator cannot read, told at the first read that meets it.
    auto limits = std::make_shared<metrics::LimitNotice>(c.login.user);
    settings.reader = [where, paths, kept, limits](metrics::ReadControl& control) {
        metrics::ServerReading reading = metrics::readServer(where, paths, &control, metrics::MetricsReaders, kept.get());
        if (const std::string line = limits->newLimits(reading); !line.empty())
            logLine(line);
        return reading;
    };
    settings.serverName = c.server.empty() ? "on this machine" : c.server;
    settings.log = logLine;

    QEventLoop loop;
    {
        metrics::Exporter exporter(settings);
        if (!exporter.listen(&why)) {
            std::cerr << "vigilo-cli exporter: cannot listen on " << call.value("listen").toStdString() << ": "
                      << why << "\n";
            return 1;
        }
        // SIGTERM (systemctl stop) and SIGINT end it in order, with exit status 0.
        if (!takeSignals(&loop, [&loop] { loop.quit(); })) {
            const sigset_t set = exporterSignals();
            pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
            platform::quitOnTerminationSignals(&loop, [&loop] { loop.quit(); });
        }
        std::cerr << "vigilo-cli exporter: listening on http://"
                  << addressText(exporter.address(), exporter.port()).toStdString() << "/metrics" << std::endl;
        loop.exec();
        // The exporter goes first: its connections close, its reads are broken off.
    }
    // What is kept is detached (within KeptAttachments::ReleaseSeconds, then cut); then what
    // still waits for the server is cut. The client library's shutdown follows in main.
    if (kept)
        kept->stop();
    finishReads();
    return 0;
}

// The notes of --help and the manual page, with the exporter's limits as it has them.
std::string notes()
{
    const metrics::ExporterLimits l;
    auto n = [](auto value) { return std::to_string(value); };
    auto seconds = [](std::chrono::milliseconds t) { return std::to_string(t.count() / 1000) + " s"; };
    return "GET /metrics answers with the metrics that 'vigilo-cli metrics' prints, in OpenMetrics when the "
           "request accepts it (as Prometheus does) and else in the text format; GET / with a page that links "
           "to them; HEAD with the headers alone. Scrapes that come while a read of the server is under way "
           "share it. A scrape is answered within its time limit (Prometheus's "
           "X-Prometheus-Scrape-Timeout-Seconds, at most " + n(static_cast<int>(l.maxScrapeTimeoutSeconds))
           + " s, else 10 s), a little before it: a server that cannot be read or does not answer in time gives "
             "firebird_up 0 and one more firebird_scrape_errors_total, and the next scrape reads it anew. At most "
           + n(l.reads) + " reads run at once (the one shared and those broken off that have not ended yet); a "
             "scrape beyond that is answered at once the same way. The log (standard error) tells when the "
             "server or a database can no longer be read and when it can again, and once what a login that is "
             "no administrator cannot read (firebird_exporter_limited says it too).\n\n"
             "HTTP: each request of a connection is answered in turn (keep-alive and pipelined requests; "
             "HTTP/1.0 keeps the connection only when asked). The exporter takes at most "
           + n(l.connections) + " connections at once and " + n(l.connectionsPerAddress)
           + " from one client address; beyond that it closes the oldest idle connection (of that address, or "
             "of the address with the most), else it answers 503 and closes. A request head has at most "
           + n(l.http.headBytes / 1024) + " KiB (else 431) and must be whole within " + seconds(l.http.headTime)
           + " of the connection or the last answer, however slowly it comes (else 408, or an idle connection "
             "is closed). Nothing is read after a request head while it is answered; a request with a body is "
             "answered and the connection closed, the body unread. A client that does not take its answer "
             "within " + seconds(l.http.answerTime) + " is cut off.\n\n"
             "The exporter keeps a database's attachment from one scrape to the next while the database has "
             "other users, so that a scrape logs in only to the service manager; once a second it asks each kept "
             "attachment whether it is the database's last and then lets it go (that count cannot tell another "
             "exporter's attachment from a user's: where two exporters keep one database, each keeps it for the "
             "other until the next scrape of either). Its attachments show the process name 'PROGRAM exporter' "
             "and are counted nowhere; it detaches them as it stops.\n\n"
             "For a service, the login comes from $ISC_USER and $ISC_PASSWORD or --password-file, never from an "
             "argument (the systemd unit vigilo-exporter.service reads them from /etc/default/vigilo-exporter). "
             "The exporter speaks plain HTTP without a login: keep it on 127.0.0.1, or open it only to the "
             "Prometheus server. It runs until SIGTERM or SIGINT and then ends with exit status 0 within a few "
             "seconds, also when the server does not answer: it detaches what it keeps (within "
           + n(metrics::KeptAttachments::ReleaseSeconds)
           + " s) and cuts every connection that still waits. SIGHUP is noted in the log and changes nothing.";
}

const cli::Registration registration({
    .name = "exporter",
    .summary = "Serve the server's metrics to Prometheus over HTTP",
    .arguments = {{"DATABASE", "A database's path or alias on the server; without one, every database attached "
                               "to the server",
                   true, true}},
    .options = {{.name = "listen",
                 .valueName = "ADDRESS:PORT",
                 .description = "Listen on this address only: an IPv4 address, [IPv6] or localhost, and a port (0: "
                                "a free one, which the log names)",
                 .defaultValue = "127.0.0.1:9399"},
                {.name = "keep-attachments",
                 .valueName = "on|off",
                 .description = "Keep a database's attachment from one scrape to the next while the database has "
                                "other users (on), or log in to each database at every scrape (off: a DROP "
                                "DATABASE never meets the exporter's attachment, but each scrape costs a login "
                                "per database, and the client library's memory grows a little with every login)",
                 .defaultValue = "on"}},
    .connects = true,
    .notes = notes(),
    .run = &runExporter,
});

} // namespace
