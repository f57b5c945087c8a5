#pragma once

#include "analysis/Analysis.h"
#include "analysis/Comparison.h"

#include <QJsonObject>

#include <stdexcept>

// An analysis as JSON: the history's files and vigilo-cli analyze --format json. Field names
// are lower camel case and stable; numbers are JSON numbers (a figure the report did not
// carry is null); times are ISO 8601 in UTC.
namespace analysis {

// A JSON document that is no analysis of ours, or a damaged one; the message says what is wrong.
struct AnalysisFormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

QJsonObject toJson(const Analysis& analysis);
// Throws AnalysisFormatError.
Analysis analysisFromJson(const QJsonObject& document);

QJsonObject toJson(const Comparison& comparison);

// A time in seconds since 1970 as ISO 8601 UTC ("2026-12-16T17:02:03Z").
QString isoUtc(int64_t secondsSinceEpoch);

} // namespace analysis
