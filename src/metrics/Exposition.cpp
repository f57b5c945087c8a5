/*
 * Turns metric families into the text a scrape receives and picks one of two formats from the
 * request's Accept header. negotiate weighs the q values of the two media types it knows and
 * yields a Format; that same value should go to both contentType and exposition, so that the
 * header and the body agree. exposition walks the families in the order given and writes their
 * metadata lines before their samples, passing help texts, label values and numbers through the
 * helpers of the unnamed namespace. No state is kept between calls.
 */
#include "metrics/Exposition.h"

#include "fb/SqlText.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <charconv>
#include <sstream>

namespace metrics {

const char* contentType(Format format)
{
    return format == Format::OpenMetrics ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
                                         : "text/plain; version=0.0.4; charset=utf-8";
}

namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The q of one media range of an Accept header ("type/sub;version=1.0.0;q=0.5"): 1 without one.
double qualityOf(const std::string& range)
{
    std::istringstream parameters(range);
    std::string parameter;
    std::getline(parameters, parameter, ';');   // the media type
    double q = 1;
    while (std::getline(parameters, parameter, ';')) {
        parameter = fb::trimmedText(parameter);
        if (parameter.rfind("q=", 0) == 0) {
            try {
                q = std::stod(parameter.substr(2));
            } catch (const std::exception&) {
                // A q that does not parse as a number counts as 0, as if the client refused the
                // type, and the exception does not reach the caller.
                q = 0;
            }
        }
    }
    return q;
}

// Valid UTF-8, invalid bytes replaced.
std::string utf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

std::string escapedLabelValue(const std::string& value)
{
    std::string out;
    for (char c : utf8(value)) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Quotes are escaped for OpenMetrics only: in help texts the text format knows just the escapes
// for backslash and line feed.
std::string escapedHelp(const std::string& help, Format format)
{
    std::string out;
    for (char c : utf8(help)) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '"' && format == Format::OpenMetrics)
            out += "\\\"";
        else
            out += c;
    }
    return out;
}

std::string number(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "+Inf" : "-Inf";
    // Whole numbers are written out in full, as the shortest form of 100000 would be 1e+05. Below
    // 1e15 a double holds integers exactly and the cast cannot overflow; larger ones take the path
    // below.
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return std::to_string(static_cast<long long>(value));
    // The shortest text that reads back as the same number.
    char text[32];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminating zero, so the end of the text comes from r.ptr.
    return std::string(text, r.ptr);
}

} // namespace

Format negotiate(const std::string& accept)
{
    double openMetrics = 0, text = 0;
    std::istringstream ranges(accept);
    for (std::string range; std::getline(ranges, range, ',');) {
        range = lower(fb::trimmedText(range));
        const std::string type = fb::trimmedText(range.substr(0, range.find(';')));
        if (type == "application/openmetrics-text")
            openMetrics = std::max(openMetrics, qualityOf(range));
        else if (type == "text/plain")
            text = std::max(text, qualityOf(range));
    }
    // With 0.5 for OpenMetrics and 0.4 for text/plain OpenMetrics wins, as it does on a tie; an
    // empty header leaves both at 0 and gives the text format.
    return openMetrics > 0 && openMetrics >= text ? Format::OpenMetrics : Format::Prometheus;
}

std::string exposition(const std::vector<Family>& families, Format format)
{
    std::string out;
    for (const Family& f : families) {
        // Samples carry the suffixed name in both formats. For the counter firebird_page_reads
        // they read firebird_page_reads_total, while the TYPE line names firebird_page_reads in
        // OpenMetrics and firebird_page_reads_total in the text format.
        const std::string series = seriesName(f);
        // The text format knows neither info metrics nor family names apart from their samples'.
        const std::string name = format == Format::OpenMetrics ? f.name : series;
        const char* type = format == Format::OpenMetrics ? typeName(f.type) : f.type == Type::Counter ? "counter" : "gauge";
        out += "# HELP " + name + " " + escapedHelp(f.help, format) + "\n";
        out += "# TYPE " + name + " " + type + "\n";
        if (format == Format::OpenMetrics && !f.unit.empty())
            out += "# UNIT " + name + " " + f.unit + "\n";
        for (const Sample& s : f.samples) {
            out += series;
            if (!s.labels.empty()) {
                out += '{';
                for (size_t i = 0; i < s.labels.size(); ++i)
                    out += (i ? "," : "") + s.labels[i].first + "=\"" + escapedLabelValue(s.labels[i].second) + "\"";
                out += '}';
            }
            out += " " + number(s.value) + "\n";
        }
    }
    if (format == Format::OpenMetrics)
        out += "# EOF\n";
    return out;
}

} // namespace metrics
