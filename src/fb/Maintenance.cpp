/*
 * Turns maintenance options into service requests and reads back what a service reports. Each
 * start function builds a ServiceStart for one action, adds the paths, then option bits or
 * property items, and hands the bytes to Service::start. None of them reads output: the caller
 * follows with readToEnd or its own reading loop. The property functions share one helper that
 * begins the request, and each adds its own items. parseValidationSummary works on text alone and
 * needs no service.
 */
#include "fb/Maintenance.h"

#include "fb/Error.h"
#include "fb/Service.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <cctype>
#include <sstream>

namespace fb {

// The header spells this code as a bare number and does not include ibase.h, so this check stops
// the build if the two ever differ.
static_assert(ValidationNeedsDatabaseCode == isc_bad_dpb_content);
// startShutdown and startOnline cast a ShutdownMode straight to the byte they send, so the
// enumerators must keep the values of the service constants.
static_assert(static_cast<int>(ShutdownMode::Multi) == isc_spb_prp_sm_multi
              && static_cast<int>(ShutdownMode::Single) == isc_spb_prp_sm_single
              && static_cast<int>(ShutdownMode::Full) == isc_spb_prp_sm_full
              && static_cast<int>(ShutdownMode::Normal) == isc_spb_prp_sm_normal);

void startBackup(Service& service, const std::string& database, const std::string& file, const BackupOptions& options)
{
    uint32_t bits = 0;
    if (options.ignoreChecksums)
        bits |= isc_spb_bkp_ignore_checksums;
    if (options.metadataOnly)
        bits |= isc_spb_bkp_metadata_only;
    if (options.noGarbageCollection)
        bits |= isc_spb_bkp_no_garbage_collect;
    if (options.nonTransportable)
        bits |= isc_spb_bkp_non_transportable;
    if (options.noDatabaseTriggers)
        bits |= isc_spb_bkp_no_triggers;
    ServiceStart request(isc_action_svc_backup);
    request.string(isc_spb_dbname, database).string(isc_spb_bkp_file, file);
    // With no option chosen the options item is left out of the request altogether.
    if (bits)
        request.integer(isc_spb_options, bits);
    request.flag(isc_spb_verbose);
    service.start(request.bytes());
}

bool isRestorePageSize(int64_t pageSize)
{
    return pageSize == 4096 || pageSize == 8192 || pageSize == 16384;
}

void startRestore(Service& service, const std::string& file, const std::string& database,
                  const RestoreOptions& options, RestoreMode mode)
{
    // Exactly one of the two mode bits is always set, so unlike in a backup the options item is
    // never empty and is always sent. The option bits below are added to it.
    uint32_t bits = mode == RestoreMode::Replace ? isc_spb_res_replace : isc_spb_res_create;
    if (options.deactivateIndexes)
        bits |= isc_spb_res_deactivate_idx;
    if (options.noValidityChecks)
        bits |= isc_spb_res_no_validity;
    if (options.oneAtATime)
        bits |= isc_spb_res_one_at_a_time;
    if (options.useAllSpace)
        bits |= isc_spb_res_use_all_space;
    ServiceStart request(isc_action_svc_restore);
    request.string(isc_spb_bkp_file, file).string(isc_spb_dbname, database).integer(isc_spb_options, bits);
    // Zero, or a negative number, sends no item, which leaves the backup's own value in force.
    // Testing for a positive value also keeps a negative int from turning into a huge unsigned
    // number in the cast.
    if (options.pageSize > 0)
        request.integer(isc_spb_res_page_size, static_cast<uint32_t>(options.pageSize));
    if (options.pageBuffers > 0)
        request.integer(isc_spb_res_buffers, static_cast<uint32_t>(options.pageBuffers));
    request.flag(isc_spb_verbose);
    service.start(request.bytes());
}

void startValidation(Service& service, const std::string& database, const ValidationOptions& options)
{
    // The validate bit is the base of every request here; the options only add bits that refine
    // it.
    uint32_t bits = isc_spb_rpr_validate_db;
    if (options.full)
        bits |= isc_spb_rpr_full;
    if (options.readOnly)
        bits |= isc_spb_rpr_check_db;
    if (options.ignoreChecksums)
        bits |= isc_spb_rpr_ignore_checksum;
    service.start(ServiceStart(isc_action_svc_repair)
                      .string(isc_spb_dbname, database)
                      .integer(isc_spb_options, bits)
                      .bytes());
}

void startOnlineValidation(Service& service, const std::string& database)
{
    service.start(ServiceStart(isc_action_svc_validate).string(isc_spb_dbname, database).bytes());
}

// Takes the message line by line and keeps those of the form "Number of <kind> : <digits>"; other
// lines, such as the heading, are passed over without an error. Counts come back in the order of
// the message, and a kind that appears twice gives two entries.
std::vector<ValidationCount> parseValidationSummary(const std::string& message)
{
    // "Summary of validation errors\n-\tNumber of data page errors\t: 1"
    std::vector<ValidationCount> counts;
    std::istringstream lines(message);
    for (std::string line; std::getline(lines, line);) {
        const size_t number = line.find("Number of ");
        const size_t colon = line.rfind(':');
        // "Number of " holds no colon, so a colon that is not before it lies at least 10
        // characters further on, and the length computed below cannot wrap below zero.
        if (number == std::string::npos || colon == std::string::npos || colon < number)
            continue;
        // For "-\tNumber of data page errors\t: 1" number is 2 and colon is 29, so 17 characters
        // are taken from position 12: "data page errors" and the tab, which the loop below trims
        // off.
        std::string what = line.substr(number + 10, colon - number - 10);
        while (!what.empty() && std::isspace(static_cast<unsigned char>(what.back())))
            what.pop_back();
        std::string digits;
        // Spaces before the first digit are skipped; after it, anything but a digit ends the
        // number. A sign or a letter in front leaves digits empty, and the line is dropped.
        for (size_t i = colon + 1; i < line.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            if (std::isdigit(c))
                digits += static_cast<char>(c);
            else if (!std::isspace(c) || !digits.empty())
                break;
        }
        // Any number of up to 18 digits fits into 64 bits, so std::stoll cannot throw for a value
        // out of range.
        if (what.empty() || digits.empty() || digits.size() > 18)
            continue;
        counts.push_back({what, std::stoll(digits)});
    }
    return counts;
}

namespace {

// Begins a properties request with just the action and the database; the caller chains the items
// of its one change onto the returned object.
ServiceStart properties(const std::string& database)
{
    ServiceStart request(isc_action_svc_properties);
    request.string(isc_spb_dbname, database);
    return request;
}

} // namespace

void startShutdown(Service& service, const std::string& database, ShutdownMode mode, ShutdownWay way,
                   uint32_t seconds)
{
    // The way picks the tag, and the waiting time travels as that tag's value, so one item carries
    // both.
    const unsigned char wayTag = way == ShutdownWay::Force             ? isc_spb_prp_force_shutdown
                                 : way == ShutdownWay::DenyAttachments ? isc_spb_prp_attachments_shutdown
                                                                       : isc_spb_prp_transactions_shutdown;
    service.start(properties(database)
                      .byte(isc_spb_prp_shutdown_mode, static_cast<unsigned char>(mode))
                      .integer(wayTag, seconds)
                      .bytes());
}

void startOnline(Service& service, const std::string& database, ShutdownMode mode)
{
    service.start(properties(database).byte(isc_spb_prp_online_mode, static_cast<unsigned char>(mode)).bytes());
}

void startSetSweepInterval(Service& service, const std::string& database, uint32_t transactions)
{
    service.start(properties(database).integer(isc_spb_prp_sweep_interval, transactions).bytes());
}

void startSetPageBuffers(Service& service, const std::string& database, uint32_t pages)
{
    service.start(properties(database).integer(isc_spb_prp_page_buffers, pages).bytes());
}

void startSetForcedWrites(Service& service, const std::string& database, bool forced)
{
    // Properties that choose between fixed values go out as a single byte, while counts such as
    // the sweep interval go out as an integer; the item's form has to fit its tag.
    service.start(properties(database)
                      .byte(isc_spb_prp_write_mode, forced ? isc_spb_prp_wm_sync : isc_spb_prp_wm_async)
                      .bytes());
}

void startSetReadOnly(Service& service, const std::string& database, bool readOnly)
{
    service.start(properties(database)
                      .byte(isc_spb_prp_access_mode, readOnly ? isc_spb_prp_am_readonly : isc_spb_prp_am_readwrite)
                      .bytes());
}

void startSetSqlDialect(Service& service, const std::string& database, int dialect)
{
    service.start(properties(database).integer(isc_spb_prp_set_sql_dialect, static_cast<uint32_t>(dialect)).bytes());
}

// Call it after a start function has returned. It blocks until the service has no more to say, and
// if a read throws, the lines gathered so far are lost with the exception.
std::vector<std::string> readToEnd(Service& service)
{
    std::vector<std::string> lines;
    for (;;) {
        Service::Output out = service.readOutput(1);
        // The lines are taken over before the end is tested, because the answer that reports the
        // end may itself carry lines.
        lines.insert(lines.end(), std::make_move_iterator(out.lines.begin()), std::make_move_iterator(out.lines.end()));
        if (out.endOfOutput)
            return lines;
    }
}

} // namespace fb
