/*
 * Fills Firebird databases with content that gives statistics reports and sweeps something to
 * show. Each builder works in phases that are committed separately, because a table must be
 * committed before other statements can use it and because record versions depend on where
 * transactions end. Bulk rows come from execute block loops that run inside the server, which
 * saves a round trip per row. The scenario class also keeps a second attachment with an open
 * transaction, which holds old record versions in place.
 */
#include "support/StatsDatabase.h"

#include "fb/Attachment.h"
#include "fb/Service.h"
#include "fb/ServiceRequests.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <firebird/Interface.h>

#include <cstdio>
#include <functional>

namespace testsupport {

namespace {

// Pads to five digits, so 7 gives T_00007 and names sort in numeric order up to 99999. Even the
// longest int fits the 16 bytes.
std::string tableName(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "T_%05d", i);
    return name;
}

// Calls `sql` with each table name and runs the result, committing once at the end. One commit for
// all tables is what keeps thousands of them quick.
void inOneTransaction(fb::Attachment& att, int tables, const std::function<std::string(const std::string&)>& sql)
{
    fb::Transaction tr(att);
    for (int i = 0; i < tables; ++i)
        fb::executeImmediate(tr, sql(tableName(i)));
    tr.commit();
}

} // namespace

void createStatisticsDatabase(const std::string& host, const std::string& path, const fb::Login& login, int tables,
                              int rowsPerTable)
{
    // Closed at once, so that this function holds no attachment while the service changes the
    // database's write mode.
    fb::Attachment::create(host + ":" + path, login).close();
    fb::Service properties = fb::Service::attach(host + ":service_mgr", login);
    // The service runs on the server and therefore gets the bare path, without the host.
    // Asynchronous write mode turns forced writes off.
    properties.start(fb::ServiceStart(isc_action_svc_properties)
                         .string(isc_spb_dbname, path)
                         .byte(isc_spb_prp_write_mode, isc_spb_prp_wm_async)
                         .bytes());
    // Reading to the end of the output waits for the action to finish before the database is
    // opened again.
    while (!properties.readOutput().endOfOutput) {
    }
    properties.detach();
    fb::Attachment att = fb::Attachment::open(host + ":" + path, login);
    inOneTransaction(att, tables, [](const std::string& t) {
        return "create table " + t + " (ID integer not null primary key, NAME varchar(40), "
               "AMOUNT numeric(12, 2), CREATED timestamp)";
    });
    // The indexes are made while the tables are still empty; the rows come last.
    inOneTransaction(att, tables, [](const std::string& t) {
        return "create index IX_" + t + "_NAME on " + t + " (NAME)";
    });
    inOneTransaction(att, tables, [](const std::string& t) {
        return "create descending index IX_" + t + "_AMOUNT on " + t + " (AMOUNT)";
    });
    inOneTransaction(att, tables, [](const std::string& t) {
        return "create index IX_" + t + "_CREATED on " + t + " (CREATED, NAME)";
    });
    // Rows count from 0: i = 3 inserts (3, 'name 3', 4.5, now). With rowsPerTable 0 the loop ends
    // at once and the tables stay empty.
    inOneTransaction(att, tables, [rowsPerTable](const std::string& t) {
        return "execute block as declare i integer = 0; begin while (i < " + std::to_string(rowsPerTable)
               + ") do begin insert into " + t
               + " values (:i, 'name ' || :i, :i * 1.5, current_timestamp); i = i + 1; end end";
    });
    att.close();
}

// Needs a database that has no table G yet. The rows are committed before another transaction
// deletes them, because only then does the delete leave old record versions for a sweep to
// collect.
void leaveGarbage(fb::Attachment& att)
{
    fb::Transaction ddl(att);
    fb::executeImmediate(ddl, "create table G (ID integer not null primary key, PAD varchar(100))");
    ddl.commit();
    fb::Transaction fill(att);
    fb::executeImmediate(fill, "execute block as declare i integer = 0; begin while (i < 100000) do begin "
                               "insert into G values (:i, lpad('', 100, 'x')); i = i + 1; end end");
    fill.commit();
    fb::Transaction drop(att);
    fb::executeImmediate(drop, "delete from G");
    drop.commit();
}

namespace {

// Commits after each single statement, unlike inOneTransaction(), so the next statement sees the
// finished table and each update leaves a version of its own.
void inItsOwnTransaction(fb::Attachment& att, const std::string& sql)
{
    fb::Transaction tr(att);
    fb::executeImmediate(tr, sql);
    tr.commit();
}

} // namespace

// The order matters: tables and indexes, rows, deletes, sweep, snapshot, updates. Each LONGROWS
// text grows by 36-character UUIDs until it has at least 2,900 characters: 80 of them make 2,880,
// so the 81st ends it at 2,916, within the column's 3,000.
AnalysisScenario::AnalysisScenario(const std::string& fileName) : m_database(fileName)
{
    fb::Attachment att = m_database.attach();
    for (const char* ddl : {"create table VERS (ID integer not null constraint PK_VERS primary key, V integer)",
                            "create table LONGROWS (ID integer not null constraint PK_LONGROWS primary key, S varchar(3000))",
                            "create table ONEVALUE (ID integer not null, FLAG integer)",
                            "create index ONEVALUE_FLAG on ONEVALUE (FLAG)",
                            "create table STALE (ID integer not null, CODE integer)",
                            "create index STALE_CODE on STALE (CODE)"})
        inItsOwnTransaction(att, ddl);
    // Random text, so that record compression cannot shrink the long rows.
    inItsOwnTransaction(att, "execute block as declare i integer = 0; declare s varchar(3000); begin "
                             "while (i < 2000) do begin insert into VERS values (:i, 0); "
                             "s = ''; while (char_length(s) < 2900) do s = s || uuid_to_char(gen_uuid()); "
                             "insert into LONGROWS values (:i, :s); i = i + 1; end "
                             "i = 0; while (i < 12000) do begin insert into ONEVALUE values (:i, 1); "
                             "insert into STALE values (:i, :i); i = i + 1; end end");
    // Removes the even IDs 0 to 1998, which leaves 1,000 rows spread over all the pages.
    inItsOwnTransaction(att, "delete from LONGROWS where mod(ID, 2) = 0");
    {
        // A sweep collects the deleted rows' garbage before anything holds it.
        const TestServer& server = TestServer::get();
        fb::Service sweep = fb::Service::attach(fb::TProtocol::TCP, server.host, server.login);
        fb::startSweep(sweep, m_database.path());
        // Waits for the sweep to end, so that the snapshot below cannot start while it is still
        // running.
        while (!sweep.readOutput().endOfOutput) {
        }
    }
    // A separate attachment, since `att` is closed below while the snapshot must live on. Members
    // are destroyed in reverse order: snapshot, attachment, then the database, which can be
    // dropped because nothing here holds it any more.
    m_holder = m_database.attach();
    m_snapshot = fb::Transaction(m_holder);
    // V goes from 0 to 3 in three commits. A single transaction would leave only one back version
    // per row, however often it updated.
    for (int i = 0; i < 3; ++i)
        inItsOwnTransaction(att, "update VERS set V = V + 1");
    att.close();
}

// Once this has committed, the old versions of VERS are no longer held by it and can be collected.
// The second attachment stays open.
void AnalysisScenario::endSnapshot()
{
    m_snapshot.commit();
}

} // namespace testsupport

