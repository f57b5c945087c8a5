// vigilo-cli metrics: one scrape of the server's metrics for Prometheus, on standard output.
#include "cli/Command.h"
#include "cli/JsonOutput.h"
#include "cli/Messages.h"

#include "metrics/Exposition.h"
#include "metrics/Metrics.h"

#include <QJsonArray>
#include <QJsonObject>

#include <iostream>

namespace {

// Reads the server and its databases once, turns the reading into metric families and prints them
// as JSON or in one of two Prometheus formats. runMetrics drives this and sends failures and
// reading limits to standard error, so standard output holds nothing but the metrics. A failure
// sets the exit code to 1 but does not stop the output. jsonDocument serves the JSON format only,
// while the other two are written by metrics::exposition from the same families.
QString q(const std::string& text) { return QString::fromStdString(text); }

// The error comes in as its own parameter because runMetrics has already reduced it to one line;
// reading.error still holds the unshortened form. An empty server name becomes null.
QJsonObject jsonDocument(const std::string& server, const metrics::ServerReading& reading,
                         const std::optional<std::string>& error, const std::vector<metrics::Family>& families)
{
    QJsonArray list;
    for (const metrics::Family& f : families) {
        QJsonArray samples;
        for (const metrics::Sample& s : f.samples) {
            // Built anew for each sample; a sample without labels still gets an empty object, as
            // firebird_up does in the example below.
            QJsonObject labels;
            // An empty label is Prometheus's "no such label" (a holder without a process name):
            // unknown, so null.
            for (const auto& [name, value] : s.labels)
                labels.insert(q(name), cli::textOrNull(value));
            samples.append(QJsonObject{{"labels", labels}, {"value", s.value}});
        }
        // Uses the series name from metrics::seriesName, and null for a family without a unit, so
        // that the key is present in every entry.
        list.append(QJsonObject{{"name", q(metrics::seriesName(f))},
                                {"type", metrics::typeName(f.type)},
                                {"unit", f.unit.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(q(f.unit))},
                                {"help", q(f.help)},
                                {"samples", samples}});
    }
    // The time is taken here, after the reading is finished, so it marks the end of the scrape and
    // not its start.
    return QJsonObject{
        {"server", server.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(q(server))},
        {"scrapeTime", cli::isoUtc(QDateTime::currentDateTimeUtc())},
        {"up", reading.up},
        {"error", error ? QJsonValue(q(*error)) : QJsonValue(QJsonValue::Null)},
        {"metrics", list},
    };
}

int runMetrics(const cli::Invocation& call)
{
    const cli::Connection c = call.connection();
    std::vector<std::string> paths;
    for (const QString& a : call.arguments())
        paths.push_back(a.toStdString());
    const metrics::ServerReading reading = metrics::readServer({c.protocol, c.server, c.login}, paths);
    // Passes 1 when the server could not be read and 0 otherwise; a failure of a single database
    // does not raise this number, though it does change the exit code below.
    const std::vector<metrics::Family> families = metrics::families(reading, reading.up ? 0 : 1);
    int code = 0;
    // The server's failure as one line naming the server and its port, here and in the JSON.
    std::optional<std::string> error;
    // Filled from reading.error alone, while the exit code follows reading.up, so the two are
    // tested separately.
    if (reading.error)
        error = cli::failureLine(*reading.error, call.connectedTo());
    if (!reading.up) {
        // The fallback text covers a reading that is not up but carries no error, so the line
        // never ends without a reason.
        std::cerr << "vigilo-cli metrics: " << error.value_or("the server cannot be read") << "\n";
        code = 1;
    }
    // Goes through all databases without stopping at a failure: with two unreadable ones out of
    // five there are two lines on standard error, and the code is 1.
    for (const metrics::DatabaseReading& d : reading.databases) {
        if (d.error) {
            std::cerr << "vigilo-cli metrics: " << d.path << ": " << cli::failureLine(*d.error, call.connectedTo()) << "\n";
            code = 1;
        }
    }
    // A login that may not see everything gets a line on standard error but keeps its exit code,
    // since what it may read was read.
    if (const std::vector<metrics::ReadingLimit> limits = metrics::readingLimits(reading); !limits.empty())
        std::cerr << "vigilo-cli metrics: " << metrics::limitsText(limits, c.login.user) << "\n";
    const QString format = call.value("format");
    // A failed print gives 1 whatever the reading gave; otherwise the code collected above stands,
    // so a document may come with code 1.
    if (format == QLatin1String("json"))
        return cli::printJson(jsonDocument(c.server, reading, error, families)) != 0 ? 1 : code;
    // Only "openmetrics" is tested for; the remaining choice, prometheus, is the fallback. A
    // format added to the choices needs its own branch here, or it would silently print as
    // prometheus.
    const metrics::Format exposition =
        format == QLatin1String("openmetrics") ? metrics::Format::OpenMetrics : metrics::Format::Prometheus;
    std::cout << metrics::exposition(families, exposition) << std::flush;
    return code;
}

// Declares its own format option instead of cli::formatOption(), which the health command uses,
// because it offers three outputs. The choices must stay the same strings that runMetrics compares
// with.
const cli::Registration registration({
    .name = "metrics",
    .summary = "Print one scrape of the server's metrics for Prometheus",
    .arguments = {{"DATABASE", "A database's path or alias on the server; without one, every database attached "
                               "to the server",
                   true, true}},
    .options = {{.name = "format",
                 .valueName = "FORMAT",
                 .description = "The output: prometheus (the text format that promtool checks, for a node exporter's "
                                "text file), openmetrics, or json for scripts",
                 .choices = {"prometheus", "openmetrics", "json"},
                 .defaultValue = "prometheus"}},
    .connects = true,
    .notes =
        "The same metrics as the exporter's: per server firebird_up, firebird_version_info, "
        "firebird_attached_databases, firebird_server_attachments, firebird_scrape_duration_seconds and "
        "firebird_scrape_errors_total; per database (label database) its header, the transaction counters and "
        "their gaps, the age and holder of the oldest active transaction, attachments, transactions and "
        "statements by state, the longest running statement, page and record counters and memory; the shutdown "
        "mode (firebird_database_shutdown_mode) also of a database that is shut down and cannot be read. A login "
        "that is no administrator gets firebird_exporter_limited for what it cannot read (reason server_databases: "
        "no attached databases are listed, name them; other_attachments: a database shows only the login's own "
        "attachments), and a line on standard error that says so. Each database "
        "costs one attachment, one information request for its header and transaction counters, and one "
        "monitoring snapshot (a read-only transaction, committed at once); the databases are read at the same "
        "time.\n\n"
        "Exit status: 0 when the server and every database were read; 1 when one could not be (the metrics that "
        "were read are printed all the same, with firebird_up or firebird_database_up 0).",
    .jsonExample = R"json({
  "server": "db1",
  "scrapeTime": "2026-12-16T17:42:10Z",
  "up": true,
  "error": null,
  "metrics": [
    {"name": "firebird_up", "type": "gauge", "unit": null,
     "help": "1 when the server's service manager answered the scrape.",
     "samples": [{"labels": {}, "value": 1}]},
    {"name": "firebird_page_reads_total", "type": "counter", "unit": null,
     "help": "Pages read from disk since the server opened the database.",
     "samples": [{"labels": {"database": "/srv/db/sales.fdb"}, "value": 53210}]}
  ]
})json",
    .run = &runMetrics,
});

} // namespace
