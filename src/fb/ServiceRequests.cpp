/*
 * Builds the start requests for the server log, the database statistics and the sweep, and passes
 * each to Service::start, which throws if the Service is not attached.
 */
#include "fb/ServiceRequests.h"

#include "fb/Error.h"
#include "fb/Service.h"

#include <firebird/Interface.h>
#include <ibase.h>

namespace fb {

// These values are sent to the server as they stand, so a difference from the client library's
// constants has to stop the build.
static_assert(DataPages == isc_spb_sts_data_pages && DbLog == isc_spb_sts_db_log
              && HeaderPages == isc_spb_sts_hdr_pages && IndexPages == isc_spb_sts_idx_pages
              && SystemRelations == isc_spb_sts_sys_relations && RecordVersions == isc_spb_sts_record_versions);

void startServerLog(Service& service)
{
    // bytes() refers into the temporary ServiceStart, which lives until start() has returned.
    service.start(ServiceStart(isc_action_svc_get_fb_log).bytes());
}

const char* const DatabaseLogRefused =
    "This server does not offer the database log in its statistics (Firebird 3 and later)";

void startDatabaseStatistics(Service& service, const std::string& databaseName, StatOptions options)
{
    ServiceStart request(isc_action_svc_db_stats);
    request.string(isc_spb_dbname, databaseName);
    // With no options the item is left out, not sent as 0.
    if (options != 0)
        request.integer(isc_spb_options, options);
    // The error code alone does not name the cause, so it is reworded only if DbLog was asked for;
    // the code itself is kept.
    try {
        service.start(request.bytes());
    } catch (const Error& e) {
        // Firebird 3 dropped the database log from the statistics and calls the request
        // malformed; what it means is that the server has no such report.
        if ((options & DbLog) != 0 && e.code() == isc_bad_spb_form)
            throw Error(e.code(), DatabaseLogRefused);
        throw;
    }
}

void startSweep(Service& service, const std::string& databaseName)
{
    service.start(ServiceStart(isc_action_svc_repair)
                      .string(isc_spb_dbname, databaseName)
                      .integer(isc_spb_options, isc_spb_rpr_sweep_db)
                      .bytes());
}

} // namespace fb
