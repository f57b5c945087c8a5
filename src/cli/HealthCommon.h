#pragma once

#include "cli/Command.h"
#include "fb/Monitoring.h"
#include "health/TransactionHealth.h"

#include <QJsonObject>
#include <QJsonValue>

#include <cstdint>
#include <string>

// What the commands health, sessions, kill and cancel share: reading ids from the command
// line, and writing the monitoring data as text and as JSON.
namespace cli {

// A whole number of at least `minimum` from an argument or option; UsageError naming
// `what` otherwise.
int64_t wholeNumber(const QString& text, const std::string& what, int64_t minimum);

// A server time as the output writes it: ISO 8601 in UTC (for JSON a string, null never).
QJsonValue jsonTime(const fb::MonitoringSnapshot& snapshot, fb::ServerTime time);
std::string textTime(const fb::MonitoringSnapshot& snapshot, fb::ServerTime time);

// A span of seconds for people: "42 s", "5 min 3 s", "2 h 7 min".
std::string textDuration(int64_t seconds);

// The objects of the JSON output; "stats" only with withStats (a snapshot taken with statistics).
QJsonObject jsonStats(const fb::ActivityStats& stats);
QJsonObject jsonAttachment(const fb::MonitoringSnapshot& snapshot, const fb::MonAttachment& attachment,
                           bool withStats = true);
QJsonObject jsonTransaction(const fb::MonitoringSnapshot& snapshot, const fb::MonTransaction& transaction,
                            bool withStats = true);
QJsonObject jsonStatement(const fb::MonitoringSnapshot& snapshot, const fb::MonStatement& statement,
                          bool withStats = true);

// "TCPv4 127.0.0.1/45678, host h, OS user u", leaving out what the server left empty;
// "local" for an attachment without a remote protocol.
std::string textRemote(const fb::MonAttachment& attachment);
// "/usr/bin/isql-fb, PID 4711", or what of it is known.
std::string textProcess(const fb::MonAttachment& attachment);
// "Transaction 90: started ..., 12 s ago, concurrency, read-write"
std::string textTransaction(const fb::MonitoringSnapshot& snapshot, const fb::MonTransaction& transaction);
// "Statement 33, running since ...:" and the SQL text below it, each line indented by `indent`.
std::string textStatement(const fb::MonitoringSnapshot& snapshot, const fb::MonStatement& statement,
                          const std::string& indent);

} // namespace cli
