#pragma once

#include "cli/Command.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// Output for scripts: every command that offers --format json writes through here, so
// that all of them follow the same rules. One document per run; field names are stable
// (lower camel case); numbers are JSON numbers, never locale-formatted text; times are
// ISO 8601 in UTC ("2026-12-16T17:02:03Z"); texts are UTF-8. A value that is not known (the
// server gave none, the report does not carry it, it does not apply) is null, never "" or 0;
// "" is a text the server holds empty.
namespace cli {

// The option "--format text|json" (default text).
const Option& formatOption();
// True when the invocation asks for JSON.
bool wantsJson(const Invocation& call);

// A time as the JSON output writes it: ISO 8601 in UTC, seconds precision; null when
// the time is not valid.
QJsonValue isoUtc(const QDateTime& time);

// A text that is empty only when it is not known (a name, an address, a process, a
// statement's text: the server gives none rather than an empty one): null then.
QJsonValue textOrNull(const std::string& text);
// An id or a process id that is 0 only when it is not known: null then.
QJsonValue idOrNull(int64_t id);

// Writes the document, indented, with a final line break, to standard output.
// Returns 0, or 1 when standard output could not be written.
int printJson(const QJsonObject& document);
int printJson(const QJsonArray& document);
// Whether this run has written its document.
bool jsonWritten();

// For a run with --format json that fails before it wrote its document: the document of the
// failure, {"error": "the message", "exitCode": 1}, so that a script reads one all the same.
void printFailureDocument(const Invocation& call, const std::string& message);

} // namespace cli
