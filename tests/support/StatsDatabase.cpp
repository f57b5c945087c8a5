#include "support/StatsDatabase.h"

#include "fb/Attachment.h"
#include "fb/Service.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <firebird/Interface.h>

#include <cstdio>
#include <functional>

namespace testsupport {

namespace {

std::string tableName(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "T_%05d", i);
    return name;
}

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
    fb::Attachment::create(host + ":" + path, login).close();
    fb::Service properties = fb::Service::attach(host + ":service_mgr", login);
    properties.start(fb::ServiceStart(isc_action_svc_properties)
                         .string(isc_spb_dbname, path)
                         .byte(isc_spb_prp_write_mode, isc_spb_prp_wm_async)
                         .bytes());
    while (!properties.readOutput().endOfOutput) {
    }
    properties.detach();
    fb::Attachment att = fb::Attachment::open(host + ":" + path, login);
    inOneTransaction(att, tables, [](const std::string& t) {
        return "create table " + t + " (ID integer not null primary key, NAME varchar(40), "
               "AMOUNT numeric(12, 2), CREATED timestamp)";
    });
    inOneTransaction(att, tables, [](const std::string& t) {
        return "create index IX_" + t + "_NAME on " + t + " (NAME)";
    });
    inOneTransaction(att, tables, [](const std::string& t) {
        return "create descending index IX_" + t + "_AMOUNT on " + t + " (AMOUNT)";
    });
    inOneTransaction(att, tables, [](const std::string& t) {
        return "create index IX_" + t + "_CREATED on " + t + " (CREATED, NAME)";
    });
    inOneTransaction(att, tables, [rowsPerTable](const std::string& t) {
        return "execute block as declare i integer = 0; begin while (i < " + std::to_string(rowsPerTable)
               + ") do begin insert into " + t
               + " values (:i, 'name ' || :i, :i * 1.5, current_timestamp); i = i + 1; end end";
    });
    att.close();
}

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

} // namespace testsupport
