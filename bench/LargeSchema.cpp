/*
 * Builds benchmark databases filled with interdependent DDL objects and returns their paths on the
 * server. A call first compares the marker stored as the database description with the one
 * expected for its size, and reuses the database when they match. Otherwise the old database is
 * dropped, a new one is created, and the statements are generated and run phase by phase, each
 * kind of object after the kinds it refers to. The marker is written in the last phase, so a build
 * that stops earlier is not taken for a finished one.
 */
#include "LargeSchema.h"

#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace bench {

namespace {

// How many objects of each kind a generated schema has.
struct Size {
    const char* file;
    const char* marker;   // the database's description: which generator made it
    // Tables, sequences and domains are used as divisors when names are picked, so each must be at
    // least 1. Views must not exceed half the tables, because view v joins tables 2v and 2v + 1.
    int tables, views, procedures, triggers, sequences, domains;
};

// A change to the generated DDL needs a new marker text here; with the old one, databases already
// on the server still count as current and are reused.
const Size Large{"bench_ddl_large.fdb", "vigilo bench_ddl schema 1", 2000, 500, 800, 1500, 300, 60};
// About 1,250 lines of DDL.
const Size Medium{"bench_ddl_medium.fdb", "vigilo bench_ddl medium schema 2", 32, 7, 12, 24, 8, 18};

// Pads with zeros to at least the given width: num(7, 4) gives "0007". A longer number is not cut,
// so names stay distinct.
std::string num(int i, int width)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*d", width, i);
    return buf;
}

// Runs the statements, committing every so often; DDL of one phase may not use objects of
// the same phase.
void runPhase(fb::Attachment& att, const std::vector<std::string>& statements, const char* what)
{
    auto start = Clock::now();
    size_t done = 0;
    while (done < statements.size()) {
        fb::Transaction tr(att);
        // The counter done runs on across transactions while n starts again, so 450 statements are
        // committed as 200, 200 and 50. An empty list opens no transaction.
        for (size_t n = 0; n < 200 && done < statements.size(); ++n, ++done) {
            try {
                fb::executeImmediate(tr, statements[done]);
            } catch (const fb::Error& e) {
                // Keeps the error code and adds the failing statement to the message. The throw
                // skips the commit of this batch, but batches committed before it stay in the
                // database.
                throw fb::Error(e.code(), std::string(e.what()) + "\nin: " + statements[done]);
            }
        }
        tr.commit();
    }
    std::cerr << "  " << what << ": " << statements.size() << " statements, " << seconds(start) << " s\n";
}

std::string table(int i) { return "T_" + num(i, 4); }

void buildSchema(fb::Attachment& att, const Size& size)
{
    const int Tables = size.tables, Views = size.views, Procedures = size.procedures, Triggers = size.triggers,
              Sequences = size.sequences, Domains = size.domains;
    std::vector<std::string> s;
    static const char* const types[] = {"INTEGER", "VARCHAR(40)", "NUMERIC(12, 2)", "TIMESTAMP", "BIGINT", "CHAR(8)"};
    for (int d = 0; d < Domains; ++d) {
        std::string type = types[d % 6];
        std::string sql = "CREATE DOMAIN D_" + num(d, 2) + " AS " + type;
        // The default has to suit the type: domain 0 is an INTEGER and gets 0, domain 3 is a
        // TIMESTAMP and gets CURRENT_TIMESTAMP.
        if (d % 3 == 0)
            sql += type == "VARCHAR(40)" || type == "CHAR(8)" ? " DEFAULT 'x'" : type == "TIMESTAMP" ? " DEFAULT CURRENT_TIMESTAMP" : " DEFAULT 0";
        // Appended after the default, the order CREATE DOMAIN expects. Domain 12 gets both
        // clauses, domain 4 only the check.
        if (d % 4 == 0 && (type == "INTEGER" || type == "BIGINT" || type == "NUMERIC(12, 2)"))
            sql += " CHECK (VALUE >= 0)";
        s.push_back(sql);
    }
    for (int q = 0; q < Sequences; ++q)
        s.push_back("CREATE SEQUENCE SEQ_" + num(q, 3));
    // The role and the exception come this early because the grants and trigger bodies refer to
    // them.
    s.push_back("CREATE ROLE BENCH_READER");
    s.push_back("CREATE EXCEPTION E_BENCH 'bench failure'");
    runPhase(att, s, "domains, sequences");

    s.clear();
    for (int i = 0; i < Tables; ++i) {
        // CODE and EXTRA take domains seven apart, wrapping at the end: with 60 domains, table 55
        // uses D_55 and D_02.
        int d = i % Domains;
        s.push_back("CREATE TABLE " + table(i) + " (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40) NOT NULL, "
                    "AMOUNT NUMERIC(12, 2) DEFAULT 0, CREATED TIMESTAMP DEFAULT CURRENT_TIMESTAMP, "
                    "NOTE VARCHAR(200), PARENT_ID INTEGER, CODE D_" + num(d, 2) + ", EXTRA D_" + num((d + 7) % Domains, 2)
                    + ", FLAG BOOLEAN DEFAULT FALSE, TOTAL COMPUTED BY (AMOUNT * 2)"
                    + (i % 4 == 0 ? ", CONSTRAINT UQ_" + table(i) + " UNIQUE (NAME)" : std::string())
                    + (i % 5 == 0 ? ", CONSTRAINT CK_" + table(i) + " CHECK (AMOUNT >= 0)" : std::string()) + ")");
    }
    runPhase(att, s, "tables");

    s.clear();
    for (int i = 0; i < Tables; ++i) {
        s.push_back("CREATE INDEX IX_" + table(i) + "_NAME ON " + table(i) + " (NAME, CREATED)");
        if (i % 3 == 0)
            s.push_back("CREATE DESCENDING INDEX IX_" + table(i) + "_AMOUNT ON " + table(i) + " (AMOUNT)");
        // Links the tables into one chain through the primary key of the table before, so table 0
        // has no foreign key. T_0001 refers to T_0000 with cascading deletes, T_0002 to T_0001
        // without.
        if (i > 0)
            s.push_back("ALTER TABLE " + table(i) + " ADD CONSTRAINT FK_" + table(i) + " FOREIGN KEY (PARENT_ID) "
                        "REFERENCES " + table(i - 1) + " (ID)" + (i % 2 ? " ON DELETE CASCADE" : ""));
    }
    runPhase(att, s, "indexes and foreign keys");

    s.clear();
    for (int v = 0; v < Views; ++v) {
        // From view 100 on, each fourth view selects from the view 100 places before it, as V_104
        // does from V_004. The others join two neighbouring tables along their foreign key: V_003
        // reads T_0006 and T_0007.
        if (v >= 100 && v % 4 == 0 && Views > 100)
            s.push_back("CREATE VIEW V_" + num(v, 3) + " (ID, NAME, TOTAL) AS SELECT ID, NAME, TOTAL FROM V_"
                        + num(v - 100, 3) + " WHERE TOTAL > 1");
        else
            s.push_back("CREATE VIEW V_" + num(v, 3) + " (ID, NAME, TOTAL) AS SELECT a.ID, a.NAME, a.AMOUNT + b.AMOUNT "
                        "FROM " + table(v * 2) + " a JOIN " + table(v * 2 + 1) + " b ON b.PARENT_ID = a.ID");
        if (v == std::min(99, Views - 1)) {   // the views on views need their bases committed
            runPhase(att, s, "views (first part)");
            s.clear();
        }
    }
    // With 100 views or fewer the first part has already run them all, and this call only reports
    // 0 statements.
    runPhase(att, s, "views");

    s.clear();
    for (int p = 0; p < Procedures; ++p) {
        std::string t = table(p % Tables);
        // GEN_ID with a step of 0 reads the sequence without advancing it. The row count is tested
        // before SUSPEND, so the default limit of 10 returns ten rows and exits on the eleventh.
        s.push_back("CREATE PROCEDURE P_" + num(p, 3) + " (FROM_ID INTEGER, LIMIT_ROWS INTEGER = 10)\n"
                    "RETURNS (ID INTEGER, NAME VARCHAR(40), TOTAL NUMERIC(18, 2))\nAS\n"
                    "DECLARE VARIABLE N INTEGER = 0;\nBEGIN\n"
                    "  FOR SELECT ID, NAME, AMOUNT FROM " + t + " WHERE ID >= :FROM_ID INTO :ID, :NAME, :TOTAL DO\n"
                    "  BEGIN\n    N = N + 1;\n    IF (N > LIMIT_ROWS) THEN EXIT;\n"
                    "    TOTAL = COALESCE(TOTAL, 0) + GEN_ID(SEQ_" + num(p % Sequences, 3) + ", 0);\n"
                    "    SUSPEND;\n  END\nEND");
    }
    runPhase(att, s, "procedures");

    s.clear();
    for (int g = 0; g < Triggers; ++g) {
        std::string t = table(g % Tables);
        bool before = g < Tables;
        // A BEFORE INSERT trigger draws a new ID, with a step of 1, only when the insert gave
        // none. Sequences are shared by wrapping: with 300 of them, triggers 0 and 300 both use
        // SEQ_000.
        s.push_back("CREATE TRIGGER TR_" + num(g, 4) + " FOR " + t + (before ? " ACTIVE BEFORE INSERT" : " ACTIVE AFTER UPDATE OR DELETE")
                    + " POSITION " + std::to_string(g % 7) + "\nAS\nBEGIN\n"
                    + (before ? "  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(SEQ_" + num(g % Sequences, 3) + ", 1);\n"
                                "  NEW.NAME = TRIM(NEW.NAME);\n"
                              : "  IF (OLD.AMOUNT < 0) THEN EXCEPTION E_BENCH;\n")
                    + "END");
    }
    runPhase(att, s, "triggers");

    s.clear();
    for (int i = 0; i < Tables; ++i) {
        s.push_back("GRANT SELECT ON " + table(i) + " TO BENCH_READER");
        if (i % 10 == 0)
            s.push_back("GRANT INSERT, UPDATE (NAME, NOTE) ON " + table(i) + " TO USER CLERK WITH GRANT OPTION");
    }
    for (int p = 0; p < Procedures; ++p)
        s.push_back("GRANT EXECUTE ON PROCEDURE P_" + num(p, 3) + " TO PUBLIC");
    // The table must be picked by the same remainder as in the procedures phase, so that the grant
    // names the table the procedure reads.
    for (int p = 0; p < Procedures; ++p)
        s.push_back("GRANT SELECT ON " + table(p % Tables) + " TO PROCEDURE P_" + num(p, 3));
    s.push_back("GRANT BENCH_READER TO CLERK");
    // Must stay the last statement, since it marks the schema as complete. The marker goes into
    // the SQL literal unescaped, so it may not contain a single quote.
    s.push_back(std::string("COMMENT ON DATABASE IS '") + size.marker + "'");
    runPhase(att, s, "grants");
}

bool schemaIsCurrent(const Server& server, const std::string& path, const Size& size)
{
    try {
        fb::Attachment att = fb::Attachment::open(server.host + ":" + path, server.login);
        fb::Transaction tr(att, fb::Transaction::Mode::ReadOnly);
        fb::Statement q(tr, "select rdb$description from rdb$database");
        return q.fetch() && q.text(0) == size.marker;
    } catch (const fb::Error&) {
        // An error from opening or querying counts as not current, which covers a database that
        // does not exist yet.
        return false;
    }
}

void makeDatabase(const Server& server, const std::string& path, const Size& size)
{
    std::string cs = server.host + ":" + path;
    // There may be nothing to drop, so errors here are ignored. Those from creating and filling
    // the new database below go on to the caller.
    try {
        fb::Attachment old = fb::Attachment::open(cs, server.login);
        old.drop();
    } catch (const fb::Error&) {
    }
    std::cerr << "generating a schema in " << path << " (once; it may take a while)\n";
    auto start = Clock::now();
    fb::Attachment att = fb::Attachment::create(cs, server.login);
    buildSchema(att, size);
    att.close();
    std::cerr << "schema ready after " << seconds(start) << " s\n";
}

} // namespace

Server serverFromEnvironment(const char* program)
{
    // An empty variable is treated like an unset one. The program ends with status 2 at the first
    // one missing, in the order of the list below.
    auto env = [program](const char* name) {
        const char* v = std::getenv(name);
        if (!v || !*v) {
            std::cerr << program << ": " << name << " is not set; run it with scripts/bench\n";
            std::exit(2);
        }
        return std::string(v);
    };
    return {env("VIGILO_TEST_SERVER"), {env("VIGILO_TEST_USER"), env("VIGILO_TEST_PASSWORD")}, env("VIGILO_TEST_DATA")};
}

namespace {

std::string schema(const Server& server, bool rebuild, const Size& size)
{
    std::string path = server.dataDir + "/" + size.file;
    // A forced rebuild skips the marker check. The returned path has no host part, so a caller
    // must put the server's host before it to connect.
    if (rebuild || !schemaIsCurrent(server, path, size))
        makeDatabase(server, path, size);
    return path;
}

} // namespace

std::string largeSchema(const Server& server, bool rebuild) { return schema(server, rebuild, Large); }

std::string mediumSchema(const Server& server, bool rebuild) { return schema(server, rebuild, Medium); }

} // namespace bench
