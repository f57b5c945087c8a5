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
// ISO 8601 in UTC ("2026-12-16T17:02:03Z"); texts are UTF-8.
namespace cli {

// The option "--format text|json" (default text).
const Option& formatOption();
// True when the invocation asks for JSON.
bool wantsJson(const Invocation& call);

// A time as the JSON output writes it: ISO 8601 in UTC, seconds precision; null when
// the time is not valid.
QJsonValue isoUtc(const QDateTime& time);

// Writes the document, indented, with a final line break, to standard output.
// Returns 0, or 1 when standard output could not be written.
int printJson(const QJsonObject& document);
int printJson(const QJsonArray& document);

} // namespace cli
