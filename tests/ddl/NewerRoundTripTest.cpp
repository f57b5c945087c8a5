// The round trip (ddl/RoundTrip.h) on Firebird 4 and 5 servers, compared with the isql of that
// version: the fixtures of what those versions hold (tests/fixtures/schemas45; a script whose
// name starts with "fb5_" holds what only Firebird 5 has), the schema fixtures of every version
// and the version's own employee database. Then the table templates of a table with every new
// type, run with values at the types' limits, and vigilo-cli's DDL of that table. Each test runs against the server VIGILO_TEST_FB4 or VIGILO_TEST_FB5
// names, with the isql of VIGILO_TEST_FB4_ROOT / VIGILO_TEST_FB5_ROOT, and skips, saying which
// variable is missing, when no server is named (support/NewerServer.h).
#include "actions/TableSqlTemplates.h"
#include "ddl/RoundTrip.h"
#include "fb/Attachment.h"
#include "fb/Extract.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "support/NewerServer.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <tuple>

using namespace ddltest;
using testsupport::ScratchDatabase;
using testsupport::TestServer;

namespace {

struct Fixture {
    int major;
    std::string folder;   // "schemas", "schemas45", or empty for the employee database
    std::string name;
};

void PrintTo(const Fixture& f, std::ostream* os)
{
    *os << "Firebird " << f.major << ": " << (f.folder.empty() ? f.name : f.folder + "/" + f.name);
}

std::vector<Fixture> fixtures()
{
    std::vector<Fixture> all;
    for (int major : {5, 4}) {
        all.push_back({major, "", "employee"});
        for (const char* folder : {"schemas", "schemas45"})
            for (const std::string& name : scriptsIn(fixturesDir() + "/" + folder))
                if (major >= 5 || name.rfind("fb5_", 0) != 0)
                    all.push_back({major, folder, name});
    }
    return all;
}

// The server of the version, with its isql; skips the test when none is named.
class NewerServerTest {
protected:
    std::optional<RoundTripServer> where(int major)
    {
        std::optional<TestServer> server = testsupport::newerServer(major);
        if (!server)
            return std::nullopt;
        return RoundTripServer{*server, newerServerIsql(major, *server), "ddl_fb" + std::to_string(major) + "_"};
    }
};

class NewerRoundTrip : public ::testing::TestWithParam<Fixture>, protected NewerServerTest {};

} // namespace

TEST_P(NewerRoundTrip, ScriptRebuildsAnEquivalentDatabase)
{
    const Fixture& f = GetParam();
    std::optional<RoundTripServer> server = where(f.major);
    if (!server)
        GTEST_SKIP() << testsupport::newerServerMissing(f.major);
    if (!f.folder.empty()) {
        expectFixtureRoundTrip(*server, f.folder + "_" + f.name, fixturesDir() + "/" + f.folder + "/" + f.name + ".sql");
        return;
    }
    // The employee database that comes with the server (the Firebird 3 script that makes it
    // elsewhere does not load on 4 and 5), read where it is.
    const char* root = std::getenv(("VIGILO_TEST_FB" + std::to_string(f.major) + "_ROOT").c_str());
    const std::string employee = std::string(root ? root : "") + "/examples/empbuild/employee.fdb";
    if (!std::filesystem::exists(employee))
        GTEST_SKIP() << "no " << employee << " in the Firebird " << f.major << " installation";
    expectRoundTrip(*server, "employee", server->server.host + ":" + employee, employee);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NewerRoundTrip, ::testing::ValuesIn(fixtures()),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                             const Fixture& f = info.param;
                             return "Firebird" + std::to_string(f.major) + "_"
                                  + parameterName(f.folder.empty() ? f.name : f.folder + "_" + f.name);
                         });

namespace {

class NewerTables : public ::testing::TestWithParam<int>, protected NewerServerTest {};

} // namespace

// The table of every new type: its templates describe it (the types come as text), the identity
// column GENERATED ALWAYS stays out of the insert, and vigilo-cli prints its templates and the
// database's DDL, the script the round trip rebuilds the database from.
TEST_P(NewerTables, TemplatesAndTheCliOfTheNewTypes)
{
    const int major = GetParam();
    std::optional<RoundTripServer> server = where(major);
    if (!server)
        GTEST_SKIP() << testsupport::newerServerMissing(major);
    ScratchDatabase db(server->server, server->prefix + "templates.fdb");
    ProgramResult made = server->isql.apply(fixturesDir() + "/schemas45/types_and_objects.sql", db.connectionString());
    ASSERT_EQ(made.exitCode, 0) << made.err;

    fb::Attachment att = db.attach();
    const std::string text = actions::TableSqlTemplatesOrThrow(att, "LEDGER");
    EXPECT_NE(text.find("Insert into LEDGER (\r\nAMOUNT,\r\nBIG,\r\nSMALL_BIG,\r\nRATE,\r\nRATE34,\r\nAT_TZ,\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("HASH,\r\nPAYLOAD,\r\nKEYED,\r\nTOTAL)\r\nvalues (\r\n:AMOUNT,\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("select ID,\r\nAMOUNT,\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("DOUBLED,\r\nAS_TEXT,\r\nAS_UTC\r\n from LEDGER\r\norder by ID\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Set\r\nID =: ID,\r\nAMOUNT =: AMOUNT,\r\n"), std::string::npos) << text;
    const std::string temporary = actions::TableSqlTemplatesOrThrow(att, "GT_WORK");
    EXPECT_NE(temporary.find("Insert into GT_WORK (\r\nA,\r\nB,\r\nC)"), std::string::npos) << temporary;
    fb::Extract extract(att);
    extract.extractObject(fb::MetadataKind::Database);
    att.close();

    auto cli = [&](std::vector<std::string> args) {
        for (const std::string a : {"--server", server->server.host.c_str(), "--protocol", "TCP"})
            args.push_back(a);
        return testsupport::runWithLogin(server->server, VIGILO_CLI_PATH, args);
    };
    ProgramResult templates = cli({"templates", db.path(), "LEDGER"});
    EXPECT_EQ(templates.exitCode, 0) << templates.err;
    EXPECT_EQ(templates.out, text) << templates.err;
    ProgramResult ddl = cli({"ddl", db.path()});
    EXPECT_EQ(ddl.exitCode, 0) << ddl.err;
    EXPECT_EQ(ddl.out, joinLines(extract.items()));
    ProgramResult one = cli({"ddl", db.path(), "--table", "LEDGER"});
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_NE(one.out.find("CREATE TABLE LEDGER (\n    ID BIGINT GENERATED ALWAYS AS IDENTITY (START WITH 1000 INCREMENT BY 10),\n"
                           "    AMOUNT NUMERIC(38, 6),\n    BIG INT128 DEFAULT 170141183460469231731687303715884105727,\n"),
              std::string::npos)
        << one.out;
    EXPECT_NE(one.out.find("\n) SQL SECURITY INVOKER ENABLE PUBLICATION;\n"), std::string::npos) << one.out;
}

namespace {

// One section of a table's templates ("Insert", "Select", "Update", "Delete") as a statement to
// run: its ":NAME" parameters become "?", their names in their order.
struct Runnable {
    std::string sql;
    std::vector<std::string> parameters;
};

Runnable runnable(const std::string& templates, const std::string& section)
{
    const std::string head = "/* ---- " + section + " SQL---- */\r\n";
    size_t from = templates.find(head);
    if (from == std::string::npos)
        return {};
    from += head.size();
    const std::string text = templates.substr(from, templates.find("\r\n \r\n", from) - from);
    Runnable r;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ':') {
            r.sql += text[i];
            continue;
        }
        size_t at = i + 1;
        while (at < text.size() && text[at] == ' ')
            ++at;
        size_t end = at;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
            ++end;
        r.parameters.push_back(text.substr(at, end - at));
        r.sql += " ?";
        i = end - 1;
    }
    return r;
}

} // namespace

// The templates of the table of every new type run as they are written, and what they insert
// and update reads back to the last digit and with its time zone: INT128 and NUMERIC of 38
// digits at their limits, DECFLOAT(16) and (34) at full precision and the edge of their range,
// the time-zone types with region and offset zones, BINARY and VARBINARY byte for byte. The
// identity column GENERATED ALWAYS takes its value from the server.
TEST_P(NewerTables, TheTemplatesRunWithExactValues)
{
    const int major = GetParam();
    std::optional<RoundTripServer> server = where(major);
    if (!server)
        GTEST_SKIP() << testsupport::newerServerMissing(major);
    ScratchDatabase db(server->server, server->prefix + "template_values.fdb");
    ProgramResult made = server->isql.apply(fixturesDir() + "/schemas45/types_and_objects.sql", db.connectionString());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    fb::Attachment att = db.attach();
    const std::string templates = actions::TableSqlTemplatesOrThrow(att, "LEDGER");

    // Each written column: what the insert gives it, then the update.
    struct Value {
        std::string column, inserted, updated;
    };
    const std::vector<Value> values = {
        {"AMOUNT", "-12345678901234567890123456789012.123456", "99999999999999999999.999999"},
        {"BIG", "-170141183460469231731687303715884105728", "170141183460469231731687303715884105727"},
        {"SMALL_BIG", "99999999999999999999", "-12345678901234567891"},
        {"RATE", "1.234567890123456E+299", "-9.999999999999999E-383"},
        {"RATE34", "-9.999999999999999999999999999999999E+6144", "1234567890123456789012345678901234"},
        {"AT_TZ", "2024-02-29 13:14:15.5678 Europe/Berlin", "1999-12-31 23:59:59.9999 -03:30"},
        {"AT_LOCAL", "2024-02-29 13:14:15.1234", "0001-01-01 00:00:00.0001"},
        {"AT_TIME", "23:59:59.9999 +05:30", "00:00:00.0001 America/Sao_Paulo"},
        {"OPENS", "09:30:00.0001 America/Sao_Paulo", "12:00:00.0000 -14:00"},
        {"FIXED_AT", "2038-01-19 03:14:08.0001 Asia/Kolkata", "9999-12-31 23:59:59.9999 UTC"},
        {"HASH", "0123456789abcdef0123456789ABCDEF", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
        {"PAYLOAD", "payload", "longer payload"},
        {"KEYED", "k", "key"},
        {"TOTAL", "9999999999999999999999999999999999.9999", "0.0001"},
    };
    auto valueOf = [&](const std::string& column, bool updated) -> std::optional<std::string> {
        for (const Value& v : values)
            if (v.column == column)
                return updated ? v.updated : v.inserted;
        return std::nullopt;
    };
    // The row as the select template reads it, column by column.
    auto selected = [&] {
        fb::Transaction tr(att);
        fb::Statement q(tr, runnable(templates, "Select").sql);
        std::vector<std::vector<std::string>> rows;
        for (q.execute(); q.fetch();) {
            rows.emplace_back();
            for (unsigned i = 0; i < q.columnCount(); ++i)
                rows.back().push_back(q.columnName(i) + "=" + q.text(i));
        }
        q.closeCursor();
        tr.commit();
        return rows;
    };
    auto expected = [&](const std::string& id, bool updated, const std::string& doubled, const std::string& asUtc) {
        std::vector<std::string> row{"ID=" + id};
        for (const Value& v : values)
            row.push_back(v.column + "=" + (updated ? v.updated : v.inserted));
        row.push_back("DOUBLED=" + doubled);
        row.push_back("AS_TEXT=" + *valueOf("BIG", updated));
        row.push_back("AS_UTC=" + asUtc);
        return std::vector<std::vector<std::string>>{row};
    };
    // Runs a template with the values of the insert or the update; OLD_ID is the row's key.
    auto run = [&](const std::string& section, bool updated, const std::string& oldId) {
        const Runnable r = runnable(templates, section);
        ASSERT_FALSE(r.sql.empty()) << section << " is not in\n" << templates;
        fb::Transaction tr(att);
        fb::Statement q(tr, r.sql);
        ASSERT_EQ(q.parameterCount(), r.parameters.size()) << r.sql;
        for (size_t i = 0; i < r.parameters.size(); ++i) {
            const std::string& name = r.parameters[i];
            if (name == "OLD_ID" || name == "ID")
                q.bind(i, oldId);
            else if (std::optional<std::string> v = valueOf(name, updated))
                q.bind(i, *v);
            else
                ADD_FAILURE() << section << " has a parameter the test gives no value: " << name;
        }
        q.execute();
        tr.commit();
    };

    // The fixture gave the identity 1000, 1010 and 1020.
    run("Insert", false, "");
    EXPECT_EQ(selected(), expected("1030", false, "-24691357802469135780246913578024.246912",
                                   "2024-02-29 12:14:15.5678 UTC"));
    run("Update", true, "1030");
    EXPECT_EQ(selected(), expected("1030", true, "199999999999999999999.999998", "2000-01-01 03:29:59.9999 UTC"));
    run("Delete", true, "1030");
    EXPECT_TRUE(selected().empty());
}

INSTANTIATE_TEST_SUITE_P(Versions, NewerTables, ::testing::Values(5, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Firebird" + std::to_string(info.param) + "_tables";
                         });
