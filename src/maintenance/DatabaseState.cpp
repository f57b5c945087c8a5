/*
 * Reads and changes a database's mode and header properties through service attachments, attaching
 * to the database itself only for what the header cannot tell. Changes are checked against a
 * header before anything is requested: shutDown and bringOnline read it themselves and read it
 * again afterwards, while applyProperties relies on the one its caller passes in. Each change
 * request then runs through runProperty on a service attachment of its own. The note and text
 * functions turn stored values into display text, which applyProperties also uses for the before
 * and after values it reports.
 */
#include "maintenance/DatabaseState.h"

#include "fb/Attachment.h"
#include "fb/DatabaseInfo.h"
#include "fb/Error.h"

#include <functional>

namespace maintenance {

fb::HeaderPage readHeader(const Server& server, const std::string& database)
{
    if (database.empty())
        throw fb::Error(0, "No database is named");
    fb::Service service = server.attachService();
    fb::HeaderPage header = fb::readHeaderPage(service, database);
    service.detach();
    return header;
}

DatabaseProperties readProperties(const Server& server, const std::string& database)
{
    // buffersInUse stays empty without an attempt to attach when the header stores its own number
    // of buffers, which already answers the question, or when a full shutdown admits no
    // attachment.
    DatabaseProperties p{readHeader(server, database), std::nullopt};
    if (p.header.pageBuffers != 0 || p.header.shutdown == fb::ShutdownMode::Full)
        return p;
    // The number is a help, not the answer: a database that takes no attachment now (in
    // single-user maintenance with its one attachment taken, or gone since) shows without it.
    try {
        fb::Attachment att = server.attach(database);
        p.buffersInUse = fb::readDatabaseHeader(att).pageBuffers;
        att.close();
    } catch (const fb::Error&) {
        // The number may already be set when close() throws, so it is dropped here: a failure
        // anywhere in the block gives the same result, no number.
        p.buffersInUse.reset();
    }
    return p;
}

// An empty result means the count cannot be had, which differs from 0, no other attachments. The
// shutdown state comes from the caller's header, so it is as old as that header.
std::optional<int> attachmentsNow(const Server& server, const std::string& database, const fb::HeaderPage& header)
{
    if (header.shutdown == fb::ShutdownMode::Full)
        return std::nullopt;
    return otherAttachments(server, database);
}

std::optional<std::vector<fb::MonAttachment>> attachmentListNow(const Server& server, const std::string& database,
                                                                const fb::HeaderPage& header)
{
    if (header.shutdown == fb::ShutdownMode::Full)
        return std::nullopt;
    return otherAttachmentList(server, database);
}

namespace {

// Runs one properties request to its end.
void runProperty(const Server& server, const std::function<void(fb::Service&)>& start)
{
    fb::Service service = server.attachService();
    start(service);
    // The start call only begins the request; reading its output to the end waits for the server
    // to finish, so that a header read afterwards shows the new state.
    fb::readToEnd(service);
    service.detach();
}

} // namespace

ModeChange shutDown(const Server& server, const std::string& database, fb::ShutdownMode mode, fb::ShutdownWay way,
                    int64_t seconds)
{
    if (mode == fb::ShutdownMode::Normal)
        throw fb::Error(0, "A shutdown goes to multi, single or full");
    // This has to come before the cast to uint32_t below, where -1 would turn into a wait of
    // 4294967295 seconds.
    if (seconds < 0 || seconds > MaxShutdownSeconds)
        throw fb::Error(0, "The shutdown waits from 0 to " + std::to_string(MaxShutdownSeconds) + " seconds, not "
                               + std::to_string(seconds));
    const fb::HeaderPage before = readHeader(server, database);
    // Already in that mode: no request is sent, and the true tells the caller that nothing
    // changed.
    if (mode == before.shutdown)
        return {before, true};
    // Relies on the enumerators being numbered from the mildest mode to the strictest. From
    // single, full passes and multi is refused.
    if (static_cast<int>(mode) < static_cast<int>(before.shutdown))
        throw fb::Error(0, database + " is in " + fb::shutdownModeText(before.shutdown) + " already: a shutdown goes to "
                               "a stricter mode, and online to a milder one");
    runProperty(server, [&](fb::Service& s) {
        fb::startShutdown(s, database, mode, way, static_cast<uint32_t>(seconds));
    });
    return {readHeader(server, database), false};
}

ModeChange bringOnline(const Server& server, const std::string& database, fb::ShutdownMode mode)
{
    if (mode == fb::ShutdownMode::Full)
        throw fb::Error(0, "Online goes to normal, multi or single");
    const fb::HeaderPage before = readHeader(server, database);
    if (mode == before.shutdown)
        return {before, true};
    // The mirror of the test in shutDown: from full, single passes; from multi, single is refused.
    // Equal modes have already returned.
    if (static_cast<int>(mode) > static_cast<int>(before.shutdown))
        throw fb::Error(0, database + " is in " + fb::shutdownModeText(before.shutdown) + ": online goes to a milder "
                               "mode, and a shutdown to a stricter one");
    runProperty(server, [&](fb::Service& s) { fb::startOnline(s, database, mode); });
    return {readHeader(server, database), false};
}

void checkPropertyChanges(const PropertyChanges& c, const fb::HeaderPage& current)
{
    // An absent field means "leave as it is" and is not checked. Refusing negatives here also
    // keeps the later cast to uint32_t from wrapping.
    if (c.sweepInterval && (*c.sweepInterval < 0 || *c.sweepInterval > MaxSweepInterval))
        throw fb::Error(0, "The sweep interval is a number of transactions from 0 (no automatic sweep) to "
                               + std::to_string(MaxSweepInterval) + ", not " + std::to_string(*c.sweepInterval));
    if (c.pageBuffers && *c.pageBuffers != 0
        && (*c.pageBuffers < fb::MinPageBuffers || *c.pageBuffers > fb::MaxPageBuffers))
        throw fb::Error(0, "Page buffers are 0 (the server's default) or from " + std::to_string(fb::MinPageBuffers)
                               + " to " + std::to_string(fb::MaxPageBuffers) + ", not "
                               + std::to_string(*c.pageBuffers));
    if (c.dialect) {
        if (*c.dialect != 1 && *c.dialect != 3)
            throw fb::Error(0, "A database's SQL dialect is 1 or 3, not " + std::to_string(*c.dialect));
        // An equal dialect passes, and applyProperties then makes no step for it; 3 to 1 is
        // refused.
        if (*c.dialect < current.dialect)
            throw fb::Error(0, "The SQL dialect goes up only: the database has dialect "
                                   + std::to_string(current.dialect));
    }
}

std::string sweepIntervalNote(const fb::HeaderPage& header)
{
    if (!header.sweepInterval)
        return "the server's default: the header stores none";
    return *header.sweepInterval == 0 ? "no automatic sweep" : "";
}

std::string sweepIntervalText(const fb::HeaderPage& header)
{
    // A header without an interval shows the default number plus the note, while a stored 0 shows
    // as "0 (no automatic sweep)".
    const std::string value = std::to_string(header.sweepInterval.value_or(DefaultSweepInterval));
    const std::string note = sweepIntervalNote(header);
    return note.empty() ? value : value + " (" + note + ")";
}

std::string pageBuffersNote(int64_t pages, std::optional<int64_t> inUse)
{
    if (pages != 0)
        return "";
    std::string note = "the server's default, DefaultDbCachePages in its configuration";
    if (inUse)
        note += ": " + std::to_string(*inUse) + " in use";
    return note;
}

// With 0 pages and 2048 in use this gives "0 (the server's default, DefaultDbCachePages in its
// configuration: 2048 in use)"; with a stored number, inUse is ignored.
std::string pageBuffersText(int64_t pages, std::optional<int64_t> inUse)
{
    const std::string note = pageBuffersNote(pages, inUse);
    return note.empty() ? std::to_string(pages) : std::to_string(pages) + " (" + note + ")";
}

const char* onOff(bool value) { return value ? "on" : "off"; }

std::vector<PropertyResult> applyProperties(const Server& server, const std::string& database,
                                            const PropertyChanges& c, const fb::HeaderPage& current)
{
    // Checks all values before the first request, so a bad dialect cannot surface after the sweep
    // interval has already been changed.
    checkPropertyChanges(c, current);
    struct Step {
        PropertyResult result;
        std::function<void(fb::Service&)> start;
    };
    // The order matters: a read-only database refuses the other changes, so read-only is switched
    // off first and on last. The lambdas capture by reference, which holds because they run before
    // this function returns.
    std::vector<Step> steps;
    if (c.readOnly && !*c.readOnly && current.readOnly)
        steps.push_back({{"Read-only", "on", "off"}, [&](fb::Service& s) { fb::startSetReadOnly(s, database, false); }});
    // With no interval stored, any requested number counts as a change, even one equal to the
    // default, since it then becomes a stored value.
    if (c.sweepInterval && (!current.sweepInterval || *c.sweepInterval != *current.sweepInterval))
        steps.push_back({{"Sweep interval", sweepIntervalText(current), std::to_string(*c.sweepInterval)},
                         [&](fb::Service& s) {
                             fb::startSetSweepInterval(s, database, static_cast<uint32_t>(*c.sweepInterval));
                         }});
    if (c.forcedWrites && *c.forcedWrites != current.forcedWrites)
        steps.push_back({{"Forced writes", onOff(current.forcedWrites), onOff(*c.forcedWrites)},
                         [&](fb::Service& s) { fb::startSetForcedWrites(s, database, *c.forcedWrites); }});
    if (c.pageBuffers && *c.pageBuffers != current.pageBuffers)
        steps.push_back({{"Page buffers", pageBuffersText(current.pageBuffers), pageBuffersText(*c.pageBuffers)},
                         [&](fb::Service& s) {
                             fb::startSetPageBuffers(s, database, static_cast<uint32_t>(*c.pageBuffers));
                         }});
    if (c.dialect && *c.dialect != current.dialect)
        steps.push_back({{"SQL dialect", std::to_string(current.dialect), std::to_string(*c.dialect)},
                         [&](fb::Service& s) { fb::startSetSqlDialect(s, database, *c.dialect); }});
    if (c.readOnly && *c.readOnly && !current.readOnly)
        steps.push_back({{"Read-only", "off", "on"}, [&](fb::Service& s) { fb::startSetReadOnly(s, database, true); }});

    std::vector<PropertyResult> results;
    for (Step& step : steps) {
        try {
            runProperty(server, step.start);
            step.result.done = true;
        } catch (const fb::Error& e) {
            // A server error becomes the step's message instead of leaving the function, so the
            // caller still learns which earlier steps took effect; those are not undone.
            step.result.message = e.what();
        }
        results.push_back(step.result);
        // The first failure ends the run, with the failed step last in the results. If the sweep
        // interval succeeds and forced writes fails, two results come back and page buffers is
        // neither tried nor listed.
        if (!step.result.done)
            break;
    }
    return results;
}

} // namespace maintenance
