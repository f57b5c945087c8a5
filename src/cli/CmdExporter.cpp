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

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace {

QString addressText(const QHostAddress& address, quint16 port)
{
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                             : address.toString();
    return host + QLatin1Char(':') + QString::number(port);
}

void logLine(const std::string& message)
{
    std::cerr << "vigilo-cli exporter: " << message << std::endl;
}

// SIGHUP, which service managers and terminals send to ask for a reload or on a hangup: the
// exporter has nothing to reload, so it says so in one line and goes on serving.
int g_hangupPipe[2] = {-1, -1};

void noteHangup(int)
{
    const int savedErrno = errno;
    const unsigned char s = SIGHUP;
    ssize_t written = ::write(g_hangupPipe[1], &s, 1);
    (void)written;
    errno = savedErrno;
}

void ignoreHangups(QObject* context)
{
    if (::pipe(g_hangupPipe) != 0)
        return;
    for (int fd : g_hangupPipe)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(g_hangupPipe[1], F_SETFL, O_NONBLOCK);
    auto* notifier = new QSocketNotifier(g_hangupPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [] {
        unsigned char s;
        if (::read(g_hangupPipe[0], &s, 1) == 1)
            logLine("SIGHUP ignored: there is nothing to reload (SIGTERM or SIGINT ends the exporter)");
    });
    struct sigaction sa{};
    sa.sa_handler = noteHangup;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &sa, nullptr);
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
    settings.reader = [where, paths, kept](metrics::ReadControl& control) {
        return metrics::readServer(where, paths, &control, metrics::MetricsReaders, kept.get());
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
        platform::quitOnTerminationSignals(&loop, [&loop] { loop.quit(); });
        ignoreHangups(&loop);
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
    .notes =
        "GET /metrics answers with the metrics that 'vigilo-cli metrics' prints, in OpenMetrics when the "
        "request accepts it (as Prometheus does) and else in the text format; GET / with a page that links to "
        "them. Scrapes that come while a read of the server is under way share it. The exporter keeps a "
        "database's attachment from one scrape to the next while the database has other users, so that a scrape "
        "logs in only to the service manager; once a second it asks each kept attachment whether it is the "
        "database's last and then lets it go, so it never keeps a database open. Its attachments show the "
        "process name 'PROGRAM exporter' and are counted nowhere; it detaches them as it stops. A scrape is "
        "answered within "
        "its time limit (Prometheus's X-Prometheus-Scrape-Timeout-Seconds, else 10 s), a little before it: a "
        "server that cannot be read or does not answer in time gives firebird_up 0 and one more "
        "firebird_scrape_errors_total, and the next scrape reads it anew. The log (standard error) tells when "
        "the server or a database can no longer be read and when it can again.\n\n"
        "For a service, the login comes from $ISC_USER and $ISC_PASSWORD or --password-file, never from an "
        "argument (the systemd unit vigilo-exporter.service reads them from /etc/default/vigilo-exporter). The "
        "exporter speaks plain HTTP without a login: keep it on 127.0.0.1, or open it only to the Prometheus "
        "server. It runs until SIGTERM, SIGINT or SIGHUP and then ends with exit status 0.",
    .run = &runExporter,
});

} // namespace
