// The statements of what Firebird 4 and 5 databases hold, written from catalogues made here
// without a server: the names of the new types, how each version counts with sequences and
// identity columns, and the clauses of SQL SECURITY, publications, partial indexes, system
// privileges and role grants. The same catalogue read as Firebird 3's gives Firebird 3's text.
#include "fb/Error.h"
#include "fb/ExtractWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace fb::extract;

namespace {

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

Structure structureOf(int engineMajor)
{
    Structure s;
    s.engineMajor = engineMajor;
    s.odsMajor = engineMajor >= 4 ? 13 : 12;
    s.odsMinor = engineMajor >= 5 ? 1 : 0;
    return s;
}

// A catalogue of the server's version with the character sets NONE and OCTETS.
Catalog catalogOf(int engineMajor)
{
    Catalog c;
    c.database.structure = structureOf(engineMajor);
    c.database.defaultCharset = "NONE";
    c.charsets[0] = {0, "NONE", 1, "NONE", std::nullopt};
    c.charsets[1] = {1, "OCTETS", 1, "OCTETS", std::nullopt};
    return c;
}

FieldType type(int code, int subType = 0, int length = 0, int scale = 0, int precision = 0)
{
    FieldType t;
    t.type = code;
    t.subType = subType;
    t.length = length;
    t.scale = scale;
    t.precision = precision;
    return t;
}

FieldType octets(int code, int subType, int length)
{
    FieldType t = type(code, subType, length);
    t.charLength = length;
    t.charsetId = OctetsCharset;
    t.collationId = 0;
    return t;
}

// The CREATE DOMAIN statement of a domain of that type.
std::string domainStatement(int engineMajor, const FieldType& t)
{
    Catalog c = catalogOf(engineMajor);
    Domain d;
    d.name = "D";
    d.type = t;
    c.domains["D"] = d;
    std::vector<std::string> lines;
    Writer(c, lines).domains(true, false);
    return lines.empty() ? std::string() : lines.back();
}

Relation table(const std::string& name, std::vector<std::pair<std::string, std::string>> columns)
{
    Relation r;
    r.name = name;
    int position = 0;
    for (auto& [column, domain] : columns) {
        Column col;
        col.name = column;
        col.domain = domain;
        col.position = position++;
        r.columns.push_back(std::move(col));
    }
    return r;
}

void addIntegerDomain(Catalog& c, const std::string& name)
{
    Domain d;
    d.name = name;
    d.type = type(TypeInteger, 0, 4);
    c.domains[name] = d;
}

Generator generator(const std::string& name, int64_t start, int64_t increment, int64_t current)
{
    Generator g;
    g.name = name;
    g.initialValue = start;
    g.increment = increment;
    g.currentValue = current;
    return g;
}

} // namespace

TEST(ExtractWriter, TheNewTypesHaveTheirNames)
{
    struct Case {
        int engine;
        FieldType type;
        const char* text;
    } cases[] = {
        {5, type(TypeInt128, 0, 16), "INT128"},
        {5, type(TypeInt128, 1, 16, -4, 38), "NUMERIC(38, 4)"},
        {5, type(TypeInt128, 2, 16, -2, 25), "DECIMAL(25, 2)"},
        {4, type(TypeInt128, 1, 16, 0, 19), "NUMERIC(19, 0)"},
        {4, type(TypeInt128, 0, 16, -3, 0), "NUMERIC(38, 3)"},   // a scale without sub-type
        {5, type(TypeBigint, 1, 8, -3, 18), "NUMERIC(18, 3)"},
        {5, type(TypeDecfloat16, 0, 8), "DECFLOAT(16)"},
        {4, type(TypeDecfloat34, 0, 16), "DECFLOAT(34)"},
        {5, type(TypeTimeTz, 0, 8), "TIME WITH TIME ZONE"},
        {5, type(TypeTimestampTz, 0, 12), "TIMESTAMP WITH TIME ZONE"},
        {5, type(TypeTimestamp, 0, 8), "TIMESTAMP"},
        // Strings of bytes: BINARY and VARBINARY from Firebird 4 on, of sub-type 1 only.
        {5, octets(TypeChar, 1, 16), "BINARY(16)"},
        {4, octets(TypeVarchar, 1, 100), "VARBINARY(100)"},
        {5, octets(TypeChar, 0, 4), "CHAR(4) CHARACTER SET OCTETS"},
        {3, octets(TypeChar, 1, 16), "CHAR(16) CHARACTER SET OCTETS"},
        {3, octets(TypeVarchar, 1, 100), "VARCHAR(100) CHARACTER SET OCTETS"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(domainStatement(c.engine, c.type), std::string("CREATE DOMAIN D AS ") + c.text + ";")
            << "type " << c.type.type << " on Firebird " << c.engine;
    EXPECT_THROW(domainStatement(5, type(30, 0, 8)), fb::Error);   // still none that it does not know
}

// Firebird 3: a new sequence stands at START WITH, gives the next value first, and RESTART WITH n
// leaves it at n. Firebird 4 and 5: it stands one step before START WITH, gives that first, and
// RESTART WITH n makes n the next value.
TEST(ExtractWriter, SequencesCountAsTheServersVersionDoes)
{
    constexpr int64_t Max = std::numeric_limits<int64_t>::max();
    struct Case {
        int engine;
        int64_t start, increment, current;
        bool fresh;
        std::optional<int64_t> restart;
    } cases[] = {
        {3, 500, 1, 500, true, 500},
        {3, 500, 1, 501, false, 501},
        {3, 0, 1, 0, true, 0},
        {4, 500, 1, 499, true, 500},
        {5, 500, 1, 500, false, 501},      // one value given: it stands at 500, the next is 501
        {5, 1000, 10, 990, true, 1000},
        {4, 1000, 10, 1020, false, 1030},
        {5, -1, -1, 0, true, -1},
        {5, -1, -1, -2, false, -3},
        {5, 1, 1, Max, false, std::nullopt},   // the last value: no RESTART WITH sets it
        {3, 1, 1, Max, false, Max},
    };
    for (const Case& c : cases) {
        SequenceRules rules(c.engine);
        EXPECT_EQ(rules.isFresh(c.start, c.increment, c.current), c.fresh)
            << "Firebird " << c.engine << ": start " << c.start << " by " << c.increment << " at " << c.current;
        EXPECT_EQ(rules.restartWith(c.current, c.increment), c.restart)
            << "Firebird " << c.engine << ": at " << c.current << " by " << c.increment;
    }
    EXPECT_EQ(SequenceRules(3).defaultStart(), 0);
    EXPECT_EQ(SequenceRules(4).defaultStart(), 1);
    EXPECT_EQ(SequenceRules(5).defaultStart(), 1);
}

// The same identity column and sequences, one value given since they were made, written for
// each version: only what a script of that version needs to set them where they stand.
TEST(ExtractWriter, IdentityColumnsAndSequencesComeBackWhereTheyStand)
{
    auto script = [](int engine, int64_t identityCurrent, const std::vector<Generator>& sequences) {
        Catalog c = catalogOf(engine);
        addIntegerDomain(c, "RDB$1");
        Relation r = table("ACCOUNTS", {{"ID", "RDB$1"}});
        r.columns[0].identity = true;
        r.columns[0].identityGenerator = "RDB$2";
        c.relations.push_back(r);
        c.identityGenerators["RDB$2"] = generator("RDB$2", 500, 1, identityCurrent);
        c.generators = sequences;
        std::vector<std::string> lines;
        Writer w(c, lines, true);
        w.generators();
        w.tables();
        w.identityRestarts();
        return joined(lines);
    };
    // Firebird 3: START WITH 500, the first value 501.
    const std::string three = script(3, 501, {generator("S_PLAIN", 0, 1, 0), generator("S_STEP", 100, 7, 107)});
    EXPECT_NE(three.find("CREATE GENERATOR S_PLAIN;\n"), std::string::npos) << three;
    EXPECT_NE(three.find("CREATE GENERATOR S_STEP START WITH 100 INCREMENT BY 7;\n"), std::string::npos) << three;
    EXPECT_NE(three.find("SET GENERATOR S_STEP TO 107;\n"), std::string::npos) << three;
    EXPECT_EQ(three.find("SET GENERATOR S_PLAIN"), std::string::npos) << three;
    EXPECT_NE(three.find("    ID INTEGER GENERATED BY DEFAULT AS IDENTITY (START WITH 500)\n"), std::string::npos) << three;
    EXPECT_NE(three.find("ALTER TABLE ACCOUNTS ALTER COLUMN ID RESTART WITH 501;\n"), std::string::npos) << three;

    // Firebird 5: START WITH 500 is the first value; a sequence made without START WITH starts at
    // 1, one that starts at 0 says so, and each is set where it stands.
    const std::string five = script(5, 500, {generator("S_PLAIN", 1, 1, 0), generator("S_STEP", 100, 7, 107),
                                             generator("S_ZERO", 0, 1, 0)});
    EXPECT_NE(five.find("CREATE GENERATOR S_PLAIN;\n"), std::string::npos) << five;
    EXPECT_EQ(five.find("SET GENERATOR S_PLAIN"), std::string::npos) << five;
    EXPECT_NE(five.find("SET GENERATOR S_STEP TO 107;\n"), std::string::npos) << five;
    EXPECT_NE(five.find("CREATE GENERATOR S_ZERO START WITH 0;\n"), std::string::npos) << five;
    EXPECT_NE(five.find("SET GENERATOR S_ZERO TO 0;\n"), std::string::npos) << five;
    EXPECT_NE(five.find("ALTER TABLE ACCOUNTS ALTER COLUMN ID RESTART WITH 501;\n"), std::string::npos) << five;

    // Untouched on Firebird 5: no restart.
    const std::string fresh = script(5, 499, {});
    EXPECT_EQ(fresh.find("RESTART"), std::string::npos) << fresh;
}

TEST(ExtractWriter, IdentityOptionsAndSqlSecurityOfTables)
{
    Catalog c = catalogOf(5);
    addIntegerDomain(c, "RDB$1");
    addIntegerDomain(c, "RDB$2");
    Relation ledger = table("LEDGER", {{"ID", "RDB$1"}, {"N", "RDB$2"}});
    ledger.columns[0].identity = ledger.columns[0].identityAlways = true;
    ledger.columns[0].identityGenerator = "RDB$9";
    ledger.sqlSecurity = false;
    ledger.published = true;
    c.relations.push_back(ledger);
    c.identityGenerators["RDB$9"] = generator("RDB$9", 7, 3, 4);
    Relation work = table("WORK", {{"A", "RDB$2"}});
    work.relationType = 4;   // global temporary, ON COMMIT PRESERVE ROWS
    work.sqlSecurity = true;
    c.relations.push_back(work);
    Relation plain = table("PLAIN", {{"A", "RDB$2"}});
    c.relations.push_back(plain);
    std::vector<std::string> lines;
    Writer w(c, lines, true);
    w.tables();
    const std::string text = joined(lines);
    EXPECT_NE(text.find("CREATE TABLE LEDGER (\n    ID INTEGER GENERATED ALWAYS AS IDENTITY (START WITH 7 INCREMENT BY 3),\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n) SQL SECURITY INVOKER ENABLE PUBLICATION;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n) ON COMMIT PRESERVE ROWS, SQL SECURITY DEFINER;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CREATE TABLE PLAIN (\n    A INTEGER\n);\n"), std::string::npos) << text;
}

// With the publication taking every new table, the script says so before any table, and a
// table that is not in it says DISABLE; the database's default SQL SECURITY comes first too.
TEST(ExtractWriter, ThePublicationAndTheDatabasesDefaults)
{
    Catalog c = catalogOf(4);
    c.database.sqlSecurity = true;
    c.database.publicationActive = true;
    c.database.publicationAutoEnable = true;
    addIntegerDomain(c, "RDB$1");
    Relation in = table("IN_IT", {{"A", "RDB$1"}});
    in.published = true;
    Relation out = table("OUT_OF_IT", {{"A", "RDB$1"}});
    Relation temporary = table("TEMPORARY_ONE", {{"A", "RDB$1"}});
    temporary.relationType = 5;
    c.relations = {in, out, temporary};
    std::vector<std::string> lines;
    Writer w(c, lines, true);
    w.database(false);
    w.tables();
    const std::string text = joined(lines);
    const size_t security = text.find("ALTER DATABASE SET DEFAULT SQL SECURITY DEFINER;\n");
    const size_t enable = text.find("ALTER DATABASE ENABLE PUBLICATION;\n");
    const size_t all = text.find("ALTER DATABASE INCLUDE ALL TO PUBLICATION;\n");
    const size_t firstTable = text.find("CREATE TABLE");
    ASSERT_NE(security, std::string::npos) << text;
    ASSERT_NE(enable, std::string::npos) << text;
    ASSERT_NE(all, std::string::npos) << text;
    EXPECT_LT(all, firstTable) << text;
    EXPECT_NE(text.find("CREATE TABLE IN_IT (\n    A INTEGER\n);\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CREATE TABLE OUT_OF_IT (\n    A INTEGER\n) DISABLE PUBLICATION;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CREATE GLOBAL TEMPORARY TABLE TEMPORARY_ONE (\n    A INTEGER\n) ON COMMIT DELETE ROWS;\n"),
              std::string::npos)
        << text;

    // A Firebird 3 catalogue has none of it.
    Catalog three = catalogOf(3);
    three.relations = {table("IN_IT", {{"A", "RDB$1"}})};
    three.domains = c.domains;
    std::vector<std::string> threeLines;
    Writer w3(three, threeLines, true);
    w3.database(false);
    w3.tables();
    EXPECT_EQ(joined(threeLines).find("PUBLICATION"), std::string::npos) << joined(threeLines);
    EXPECT_EQ(joined(threeLines).find("SQL SECURITY"), std::string::npos) << joined(threeLines);
}

TEST(ExtractWriter, SqlSecurityOfRoutinesPackagesAndTriggers)
{
    Catalog c = catalogOf(5);
    addIntegerDomain(c, "RDB$1");
    Procedure p;
    p.name = "P_DEFINER";
    p.source = "BEGIN END";
    p.sqlSecurity = true;
    c.procedures.push_back(p);
    Procedure external;
    external.name = "P_EXTERNAL";
    external.engine = "UDR";
    external.entryPoint = "lib!entry";
    external.sqlSecurity = true;   // not written: an external routine takes none
    c.procedures.push_back(external);
    Function f;
    f.name = "F_INVOKER";
    f.source = "BEGIN RETURN 1; END";
    f.deterministic = true;
    f.sqlSecurity = false;
    f.returnArgument = 0;
    Parameter result;
    result.number = 0;
    result.domain = "RDB$1";
    f.arguments.push_back(result);
    c.functions.push_back(f);
    Package pk;
    pk.name = "PK";
    pk.headerSource = "BEGIN END";
    pk.sqlSecurity = true;
    c.packages.push_back(pk);
    Trigger t;
    t.name = "T_BI";
    t.relation = "T";
    t.type = 1;   // before insert
    t.source = "AS BEGIN END";
    t.sqlSecurity = false;
    c.triggers.push_back(t);
    std::vector<std::string> lines;
    Writer w(c, lines, true);
    w.routineShells();
    w.routineBodies();
    w.packageHeaders();
    w.triggers();
    const std::string text = joined(lines);
    // The empty shells and the bodies alike, since ALTER replaces the whole definition.
    EXPECT_NE(text.find("CREATE PROCEDURE P_DEFINER\nSQL SECURITY DEFINER\nAS\nBEGIN END^"), std::string::npos) << text;
    EXPECT_NE(text.find("ALTER PROCEDURE P_DEFINER\nSQL SECURITY DEFINER\nAS\nBEGIN END^"), std::string::npos) << text;
    EXPECT_NE(text.find("CREATE PROCEDURE P_EXTERNAL\nEXTERNAL NAME 'lib!entry' ENGINE UDR^"), std::string::npos)
        << text;
    EXPECT_NE(text.find("CREATE FUNCTION F_INVOKER\nRETURNS INTEGER DETERMINISTIC SQL SECURITY INVOKER\nAS\nBEGIN END^"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ALTER FUNCTION F_INVOKER\nRETURNS INTEGER DETERMINISTIC SQL SECURITY INVOKER\nAS\n"
                        "BEGIN RETURN 1; END^"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("CREATE PACKAGE PK SQL SECURITY DEFINER\nAS\nBEGIN END^"), std::string::npos) << text;
    EXPECT_NE(text.find("CREATE TRIGGER T_BI FOR T\nACTIVE BEFORE INSERT POSITION 0\nSQL SECURITY INVOKER\nAS BEGIN END^"),
              std::string::npos)
        << text;
}

TEST(ExtractWriter, PartialIndexesRolesAndTheirGrants)
{
    Catalog c = catalogOf(5);
    Index ix;
    ix.name = "IX_OPEN";
    ix.relation = "TASKS";
    ix.fields = {"DUE"};
    ix.conditionSource = "where STATE = 0";
    Index computed;
    computed.name = "IX_LOWER";
    computed.relation = "TASKS";
    computed.expressionSource = "(LOWER(NAME))";
    computed.conditionSource = "WHERE NAME IS NOT NULL -- named ones";
    c.indexes = {computed, ix};
    Role monitor{"R_MONITOR", "SYSDBA", std::nullopt, {"MONITOR_ANY_ATTACHMENT", "TRACE_ANY_ATTACHMENT"}};
    Role plain{"R_PLAIN", "SYSDBA", std::nullopt, {}};
    c.roles = {monitor, plain};
    c.database.owner = "SYSDBA";
    auto membership = [](const std::string& role, const std::string& user, int userType, const std::string& field,
                         int option) {
        Privilege p;
        p.user = user;
        p.grantor = "SYSDBA";
        p.privilege = 'M';
        p.grantOption = option;
        p.object = role;
        p.field = field;
        p.userType = userType;
        p.objectType = ObjRole;
        return p;
    };
    c.privileges = {membership("R_MONITOR", "ALICE", ObjUser, "", 0), membership("R_PLAIN", "BOB", ObjUser, "D", 0),
                    membership("R_PLAIN", "R_MONITOR", ObjRole, "", 0),
                    membership("R_MONITOR", "CAROL", ObjUser, "D", 2)};
    std::vector<std::string> lines;
    Writer w(c, lines, true);
    w.indexes();
    w.roles();
    w.grants();
    const std::string text = joined(lines);
    EXPECT_NE(text.find("CREATE INDEX IX_OPEN ON TASKS (DUE)\nwhere STATE = 0;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CREATE INDEX IX_LOWER ON TASKS COMPUTED BY (LOWER(NAME))\nWHERE NAME IS NOT NULL -- named ones\n;\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("CREATE ROLE R_MONITOR SET SYSTEM PRIVILEGES TO MONITOR_ANY_ATTACHMENT, TRACE_ANY_ATTACHMENT;\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("CREATE ROLE R_PLAIN;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("GRANT R_MONITOR TO ALICE;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("GRANT DEFAULT R_PLAIN TO BOB;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("GRANT R_PLAIN TO ROLE R_MONITOR;\n"), std::string::npos) << text;
    EXPECT_NE(text.find("GRANT DEFAULT R_MONITOR TO CAROL WITH ADMIN OPTION;\n"), std::string::npos) << text;
}

// Names that Firebird 4 and 5 read as keywords are quoted for them, and only for them.
TEST(ExtractWriter, NewKeywordsAreQuotedForTheServersThatHaveThem)
{
    for (int engine : {3, 4, 5}) {
        Catalog c = catalogOf(engine);
        addIntegerDomain(c, "RDB$1");
        c.relations = {table("WINDOW", {{"ZONE", "RDB$1"}, {"TARGET", "RDB$1"}})};
        std::vector<std::string> lines;
        Writer(c, lines, true).tables();
        const std::string text = joined(lines);
        // WINDOW and ZONE came with 4, TARGET with 5; quoting one for 4 too is never wrong.
        if (engine == 3)
            EXPECT_NE(text.find("CREATE TABLE WINDOW (\n    ZONE INTEGER,\n    TARGET INTEGER\n)"), std::string::npos) << text;
        else
            EXPECT_NE(text.find("CREATE TABLE \"WINDOW\" (\n    \"ZONE\" INTEGER,\n    \"TARGET\" INTEGER\n)"),
                      std::string::npos)
                << "Firebird " << engine << ":\n" << text;
    }
}
