/*
 * Runs the statistics service for a database's header page and turns its text report into a
 * HeaderPage. readHeaderPage starts the service, reads the output to its end and hands the lines
 * to parseHeaderPage, which takes the fields it knows and derives the flags and shutdown mode from
 * the attribute list. probePath wraps that call and sorts failures by error code, so the code
 * parseHeaderPage throws matters to it.
 */
#include "fb/HeaderPage.h"

#include "fb/Error.h"
#include "fb/Service.h"
#include "fb/SqlText.h"

#include <ibase.h>
#include <iberror.h>

#include <cctype>

namespace fb {

namespace {

// A header line "\tName\t\tvalue" (in the variable part "\tName:\t\tvalue"): the name and the
// value, both trimmed; false for other lines.
bool field(const std::string& line, std::string& name, std::string& value)
{
    // Trimming first drops the leading tab, so the first tab left ends the name: "\tPage
    // size\t\t8192" gives "Page size" and "8192".
    const std::string text = trimmedText(line);
    const size_t tab = text.find('\t');
    if (tab == std::string::npos)
        return false;
    name = trimmedText(text.substr(0, tab));
    if (!name.empty() && name.back() == ':')
        name.pop_back();
    value = trimmedText(text.substr(tab));
    return !name.empty();
}

std::optional<int64_t> number(const std::string& value)
{
    // Eighteen digits always fit in an int64_t, so stoll cannot throw for range. Signs and blanks
    // are refused too.
    if (value.empty() || value.size() > 18)
        return std::nullopt;
    for (char c : value)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    return std::stoll(value);
}

// Compares whole comma-separated entries, so a word inside a longer entry does not match.
bool hasAttribute(const std::string& attributes, const std::string& word)
{
    size_t from = 0;
    while (from <= attributes.size()) {
        size_t comma = attributes.find(',', from);
        // The last entry has no comma; ending it at the text's end puts from past the size and
        // stops the loop.
        if (comma == std::string::npos)
            comma = attributes.size();
        if (trimmedText(attributes.substr(from, comma - from)) == word)
            return true;
        from = comma + 1;
    }
    return false;
}

} // namespace

// These words also serve to find the mode in the report's attributes, so rewording one for display
// breaks parsing.
const char* shutdownModeText(ShutdownMode mode)
{
    switch (mode) {
    case ShutdownMode::Normal: return "online";
    case ShutdownMode::Multi: return "multi-user maintenance";
    case ShutdownMode::Single: return "single-user maintenance";
    case ShutdownMode::Full: return "full shutdown";
    }
    return "online";
}

HeaderPage parseHeaderPage(const std::vector<std::string>& lines)
{
    HeaderPage h;
    bool sawHeader = false;
    bool sawAttributes = false;
    for (const std::string& line : lines) {
        const std::string text = trimmedText(line);
        if (text.rfind("Database \"", 0) == 0 && text.size() > 11 && text.back() == '"') {
            // The prefix with its quote is 10 characters and the closing quote one more: 17
            // characters in all leave a path of 6.
            h.database = text.substr(10, text.size() - 11);
            continue;
        }
        if (text == "Database header page information:") {
            sawHeader = true;
            continue;
        }
        if (sawHeader && text == "Attributes") {   // none: the line ends after its name
            sawAttributes = true;
            continue;
        }
        std::string name, value;
        if (!sawHeader || !field(line, name, value))
            continue;
        if (name == "Page size")
            h.pageSize = number(value).value_or(0);
        else if (name == "Page buffers")
            h.pageBuffers = number(value).value_or(0);
        else if (name == "Database dialect")
            h.dialect = static_cast<int>(number(value).value_or(0));
        else if (name == "Sweep interval")
            h.sweepInterval = number(value);
        else if (name == "Attributes") {
            sawAttributes = true;
            h.attributes = value;
        }
    }
    // A page size that is absent or no number is 0 here. Code 0 makes probePath report OtherFile.
    if (!sawHeader || h.pageSize == 0 || !sawAttributes)
        throw Error(0, "The statistics service reported no header page");
    h.forcedWrites = hasAttribute(h.attributes, "force write");
    h.readOnly = hasAttribute(h.attributes, "read only");
    // With none of these words the mode stays Normal.
    for (ShutdownMode mode : {ShutdownMode::Multi, ShutdownMode::Single, ShutdownMode::Full})
        if (hasAttribute(h.attributes, shutdownModeText(mode)))
            h.shutdown = mode;
    return h;
}

HeaderPage readHeaderPage(Service& service, const std::string& database)
{
    service.start(ServiceStart(isc_action_svc_db_stats)
                      .string(isc_spb_dbname, database)
                      .integer(isc_spb_options, isc_spb_sts_hdr_pages)
                      .bytes());
    return parseHeaderPage(readToEnd(service));
}

PathProbe probePath(Service& service, const std::string& path)
{
    PathProbe probe;
    try {
        probe.header = readHeaderPage(service, path);
        probe.kind = PathProbe::Database;
    } catch (const Error& e) {
        // The service's own words: it could not open the file, or what it found there is
        // no database.
        probe.message = e.what();
        // Other codes say nothing certain about the path, so they go on to the caller.
        if (e.code() == isc_gstat_open_err)
            probe.kind = PathProbe::Missing;
        else if (e.code() == isc_gstat_wrong_ods || e.code() == isc_gstat_unexpected_eof || e.code() == 0)
            probe.kind = PathProbe::OtherFile;
        else
            throw;
    }
    return probe;
}

} // namespace fb
