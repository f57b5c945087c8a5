// vigilo-cli exporter: serves the server's metrics to Prometheus over HTTP.
#include "cli/Command.h"
#include "cli/MaintenanceCommon.h"

#include "metrics/Exporter.h"
#include "metrics/KeptAttachments.h"
#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <iostream>
#include <memory>

namespace {

QString addressText(const QHostAddress& address, quint16 port)
{
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                             : address.toString();
    return host + QLatin1Char(':') + QString::number(port);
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
    // Ends after the exporter, which waits for its reads: then it detaches what it keeps.
    std::shared_ptr<metrics::KeptAttachments> kept;
    if (cli::optionSwitch(call, "keep-attachments"))
        kept = std::make_shared<metrics::KeptAttachments>(
            metrics::exporterProcessName(QCoreApplication::applicationFilePath().toStdString()));
    // One write a line: the read threads log too.
    const auto log = [](const std::string& message) {
        std::cerr << "vigilo-cli exporter: " + message + "\n" << std::flush;
    };
    // What a login that is no administrator cannot read, told at the first read that meets it.
    auto limits = std::make_shared<metrics::LimitNotice>(c.login.user);
    settings.reader = [where, paths, kept = kept.get(), limits, log](metrics::ReadControl& control) {
        metrics::ServerReading reading = metrics::readServer(where, paths, &control, metrics::MetricsReaders, kept);
        if (const std::string line = limits->newLimits(reading); !line.empty())
            log(line);
        return reading;
    };
    settings.serverName = c.server.empty() ? "on this machine" : c.server;
    settings.log = log;

    QEventLoop loop;
    metrics::Exporter exporter(settings);
    if (!exporter.listen(&why)) {
        std::cerr << "vigilo-cli exporter: cannot listen on " << call.value("listen").toStdString() << ": " << why
                  << "\n";
        return 1;
    }
    // SIGTERM (systemctl stop), SIGINT and SIGHUP end it in order: the reads broken off, exit 0.
    platform::quitOnTerminationSignals(&loop, [&loop] { loop.quit(); });
    std::cerr << "vigilo-cli exporter: listening on http://"
              << addressText(exporter.address(), exporter.port()).toStdString() << "/metrics" << std::endl;
    loop.exec();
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
        "the server or a database can no longer be read and when it can again, and once what a login that is "
        "no administrator cannot read (firebird_exporter_limited says it too).\n\n"
        "For a service, the login comes from $ISC_USER and $ISC_PASSWORD or --password-file, never from an "
        "argument (the systemd unit vigilo-exporter.service reads them from /etc/default/vigilo-exporter). The "
        "exporter speaks plain HTTP without a login: keep it on 127.0.0.1, or open it only to the Prometheus "
        "server. It runs until SIGTERM, SIGINT or SIGHUP and then ends with exit status 0.",
    .run = &runExporter,
});

} // namespace
