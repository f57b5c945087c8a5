// The kinds of the extraction, each on the corners fixture: what each one covers, and only that.
#include "ddl/Isql.h"

#include "fb/Attachment.h"
#include "fb/Extract.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace ddltest;
using testsupport::ScratchDatabase;
using testsupport::TestServer;
using Lines = std::vector<std::string>;

namespace {

// One scratch database serves all the tests of this suite. They only read it, so they may run in
// any order; a test that changed the schema would break the exact lists the others expect.
class ExtractKinds : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // s_db is set before the script runs, so TearDownTestSuite has it to delete even when the
        // script fails and the ASSERT leaves this function early.
        s_db = new ScratchDatabase("extract_kinds.fdb");
        ProgramResult r = applyScript(schemaFixturesDir() + "/corners.sql", s_db->connectionString());
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    static void TearDownTestSuite()
    {
        // Held by pointer so that the database goes when the suite ends and not during static
        // destruction, when other statics may already be gone.
        delete s_db;
        s_db = nullptr;
    }

    // Each call opens its own attachment and Extract, so nothing carries over from one extraction
    // to the next. The lines are returned by value because both objects end with the call. An
    // empty name takes in the objects of the whole kind.
    Lines extract(fb::MetadataKind kind, const std::string& name = {}, fb::ExtractOptions options = {})
    {
        fb::Attachment att = s_db->attach();
        fb::Extract e(att);
        e.extractObject(kind, name, options);
        return e.items();
    }

    static ScratchDatabase* s_db;
};

ScratchDatabase* ExtractKinds::s_db = nullptr;

// Matches a whole line, with its indentation and its closing comma or semicolon. A missing line
// gives npos, the largest size_t: callers check for it before they compare positions, and before
// they add 1, which would wrap to 0 and point at the first line.
size_t indexOf(const Lines& lines, const std::string& line)
{
    auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? std::string::npos : static_cast<size_t>(it - lines.begin());
}

// Finds the text anywhere inside a line, unlike indexOf. It suits checks that something is absent,
// but a name that merely includes the text counts as well.
bool contains(const Lines& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

} // namespace

TEST_F(ExtractKinds, ShortKindsGiveExactlyTheirStatements)
{
    struct Case {
        fb::MetadataKind kind;
        // The complete result, heading line included, so that one statement too many, one missing
        // or a changed order fails. The order goes by character code: ORDERS comes before "Order
        // Lines" and SEQ_STEPPED before "Seq Mixed", because capitals sort ahead of small letters.
        // Some objects take two statements: a generator's value is set after all the generators
        // are created, and an inactive index is created first and then altered.
        Lines expected;
    } cases[] = {
        {fb::MetadataKind::Domains,
         {"/* Domains */",
          "CREATE DOMAIN D_AMOUNT AS NUMERIC(12, 3) DEFAULT 0 NOT NULL CHECK (VALUE >= 0);",
          "CREATE DOMAIN D_BIG AS BIGINT;",
          "CREATE DOMAIN D_CODE AS CHAR(4) CHARACTER SET OCTETS;",
          "CREATE DOMAIN D_CUSTOM_BLOB AS BLOB SUB_TYPE -7 SEGMENT SIZE 80;",
          "CREATE DOMAIN D_FLAG AS BOOLEAN DEFAULT FALSE;",
          "CREATE DOMAIN D_IMAGE AS BLOB SUB_TYPE BINARY SEGMENT SIZE 4096;",
          "CREATE DOMAIN D_MATRIX AS INTEGER[-5:5, 3];",
          "CREATE DOMAIN D_NAME AS VARCHAR(40) CHARACTER SET UTF8 DEFAULT 'nobody''s' COLLATE UNICODE_CI;",
          "CREATE DOMAIN D_NOTES AS BLOB SUB_TYPE TEXT SEGMENT SIZE 100 CHARACTER SET UTF8;",
          "CREATE DOMAIN D_POSITIVE AS INTEGER CHECK /* kept */ (VALUE > 0);",
          "CREATE DOMAIN D_REAL AS DOUBLE PRECISION;",
          "CREATE DOMAIN D_SMALLDEC AS DECIMAL(4, 2);",
          "CREATE DOMAIN D_SORTED AS VARCHAR(20) CHARACTER SET UTF8 COLLATE UNICODE_NUMERIC;",
          "CREATE DOMAIN D_WHEN AS TIMESTAMP DEFAULT CURRENT_TIMESTAMP;"}},
        {fb::MetadataKind::Generators,
         {"/* Generators */", "CREATE GENERATOR SEQ_PLAIN;", "CREATE GENERATOR SEQ_STEPPED START WITH 100 INCREMENT BY 5;",
          "CREATE GENERATOR \"Seq Mixed\";", "SET GENERATOR SEQ_PLAIN TO 7;", "SET GENERATOR SEQ_STEPPED TO 115;"}},
        {fb::MetadataKind::Exceptions,
         {"/* Exceptions */", "CREATE EXCEPTION E_PLAIN 'Plain message';",
          "CREATE EXCEPTION E_QUOTES 'It''s \"wrong\": 100%';"}},
        {fb::MetadataKind::BlobFilters,
         {"/* Blob filters */", "DECLARE FILTER F_TEXT INPUT_TYPE -7 OUTPUT_TYPE TEXT ENTRY_POINT 'desc_filter' "
                                "MODULE_NAME 'filterlib';"}},
        {fb::MetadataKind::Roles, {"/* Roles */", "CREATE ROLE R_READER;", "CREATE ROLE \"Role Mixed\";"}},
        {fb::MetadataKind::ExternalFunctions,
         {"/* External functions */", "", "DECLARE EXTERNAL FUNCTION UDF_ABS", "    DOUBLE PRECISION",
          "RETURNS DOUBLE PRECISION BY VALUE", "ENTRY_POINT 'IB_UDF_abs' MODULE_NAME 'ib_udf';", "",
          "DECLARE EXTERNAL FUNCTION UDF_LOWER", "    CSTRING(255) NULL", "RETURNS CSTRING(255) FREE_IT",
          "ENTRY_POINT 'IB_UDF_lower' MODULE_NAME 'ib_udf';"}},
        {fb::MetadataKind::ForeignKeys,
         {"/* Foreign keys */",
          "ALTER TABLE ORDERS ADD CONSTRAINT FK_ORDERS_ITEM FOREIGN KEY (ITEM_ID) REFERENCES ITEMS (ID) "
          "ON UPDATE SET NULL ON DELETE CASCADE;",
          // Names the server made (INTEG_8, RDB$FOREIGN3) are left out; a name given to the index stays.
          "ALTER TABLE ORDERS ADD FOREIGN KEY (CODE) REFERENCES LOOKUP (CODE) ON DELETE SET DEFAULT;",
          "ALTER TABLE \"Order Lines\" ADD FOREIGN KEY (ORDER_NO) REFERENCES ORDERS (ORDER_NO) "
          "USING DESC INDEX IX_LINES_ORDER;"}},
        {fb::MetadataKind::Indexes,
         {"/* Indexes */", "CREATE INDEX IX_ITEMS_AMOUNT ON ITEMS (AMOUNT, PRICE);",
          "CREATE DESCENDING INDEX IX_ITEMS_CREATED ON ITEMS (CREATED);",
          "CREATE INDEX IX_ITEMS_UPPER ON ITEMS COMPUTED BY (UPPER(NAME));",
          "CREATE UNIQUE INDEX IX_ORDERS_ITEM ON ORDERS (ITEM_ID, ORDER_NO);",
          "CREATE INDEX IX_ORDERS_QTY ON ORDERS (QTY);", "ALTER INDEX IX_ORDERS_QTY INACTIVE;"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extract(c.kind), c.expected) << fb::metadataKindName(c.kind);
}

TEST_F(ExtractKinds, OneTableIsItsCreateTableFollowedByItsGrants)
{
    // The table has a foreign key to ORDERS, which the ForeignKeys kind above expects, and it must
    // not show up here. The column names cover what needs quotes: a blank, a reserved word, small
    // letters, and a quote inside the name, which is written doubled. The comment on a column
    // follows the grants.
    Lines lines = extract(fb::MetadataKind::Table, "Order Lines", {.grants = true});
    Lines expected = {
        "CREATE TABLE \"Order Lines\" (",
        "    \"Line No\" INTEGER NOT NULL,",
        "    \"select\" INTEGER,",
        "    \"Quote\"\"d\" VARCHAR(10),",
        "    \"lower\" INTEGER,",
        "    ORDER_NO INTEGER,",
        "    PRIMARY KEY (\"Line No\")",
        ");",
        "GRANT SELECT ON \"Order Lines\" TO PROCEDURE P_NUMBERS;",
        "COMMENT ON COLUMN \"Order Lines\".\"Quote\"\"d\" IS 'quoted column';",
    };
    EXPECT_EQ(lines, expected);

    // Without the grants option no GRANT; and nothing of other tables, no foreign keys,
    // indexes, checks or triggers of its own.
    Lines items = extract(fb::MetadataKind::Table, "ITEMS");
    // Fatal, because front() on an empty list is undefined.
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front(), "CREATE TABLE ITEMS (");
    EXPECT_NE(indexOf(items, "    ID BIGINT GENERATED BY DEFAULT AS IDENTITY (START WITH 10),"), std::string::npos);
    // A scaled integer of sub-type 0 is a type no declaration gives: the expression gives it.
    EXPECT_NE(indexOf(items, "    DOUBLED COMPUTED BY /* twice */ (AMOUNT * 2),"), std::string::npos);
    EXPECT_NE(indexOf(items, "    GRID INTEGER[-2:2, 0:1],"), std::string::npos);
    // A constraint keeps its own index name and direction inside CREATE TABLE, which is why this
    // index is not in the list of the Indexes kind.
    EXPECT_NE(indexOf(items, "    CONSTRAINT UQ_ITEMS_NAME UNIQUE (\"NAME\") USING DESC INDEX IX_ITEMS_NAME_DESC"),
              std::string::npos);
    // These are searched as parts of lines, so a column of ITEMS whose name held one of them, such
    // as CHECKED, would fail here without any wrong statement.
    for (const char* absent : {"GRANT", "ORDERS", "CHECK", "TRIGGER", "CREATE INDEX", "FOREIGN"})
        EXPECT_FALSE(contains(items, absent)) << absent;

    // The same table once more with grants: privileges on single columns name their columns, and a
    // privilege on the whole table stands without a list.
    Lines withGrants = extract(fb::MetadataKind::Table, "ITEMS", {.grants = true});
    EXPECT_NE(indexOf(withGrants, "GRANT UPDATE (AMOUNT, \"NAME\"), REFERENCES (ID) ON ITEMS TO USER CLERK;"),
              std::string::npos);
    EXPECT_NE(indexOf(withGrants, "GRANT SELECT, INSERT ON ITEMS TO ROLE R_READER WITH GRANT OPTION;"),
              std::string::npos);

    // A table that is not found gives no lines at all, neither a heading nor grants, and raises no
    // error.
    EXPECT_TRUE(extract(fb::MetadataKind::Table, "NO_SUCH_TABLE", {.grants = true}).empty());
    EXPECT_TRUE(extract(fb::MetadataKind::Table, "items").empty()) << "names are exact";
    EXPECT_TRUE(extract(fb::MetadataKind::Table, "A_TOP").empty()) << "a view is no table";
}

TEST_F(ExtractKinds, ViewsComeAfterTheViewsTheyUse)
{
    Lines lines = extract(fb::MetadataKind::Views);
    size_t base = indexOf(lines, "CREATE VIEW Z_BASE (ID, AMOUNT, \"NAME\") AS");
    size_t top = indexOf(lines, "CREATE VIEW A_TOP (ITEM, TWICE) AS");
    ASSERT_NE(base, std::string::npos);
    // Both positions must be real before they are compared: a missing A_TOP would leave npos in
    // top, and base < top would hold for the wrong reason.
    ASSERT_NE(top, std::string::npos);
    // Sorted by name, A_TOP would come before Z_BASE, so this order cannot come from the alphabet.
    EXPECT_LT(base, top);
    // The column list writes "NAME" in quotes while the select below it has the name plain, and
    // WITH CHECK OPTION stays part of the statement.
    EXPECT_EQ(lines[base + 1], "SELECT ID, AMOUNT, NAME FROM ITEMS WHERE AMOUNT > 0 WITH CHECK OPTION;");
    // A source ending in a line comment gets its terminator on a line of its own.
    size_t tail = indexOf(lines, "SELECT 1 AS X FROM RDB$DATABASE -- tail comment");
    ASSERT_NE(tail, std::string::npos);
    // On the same line the semicolon would be part of the comment and the statement would never
    // end. at() throws if the tail is the last line, so the test fails and does not read past the
    // end.
    EXPECT_EQ(lines.at(tail + 1), ";");
}

TEST_F(ExtractKinds, ProceduresAreDeclaredEmptyFirstAndGetTheirBodiesAfter)
{
    Lines lines = extract(fb::MetadataKind::StoredProcedures);
    // Guards lines[1] and back(): the heading, the change of terminator and the change back make
    // at least three lines.
    ASSERT_GE(lines.size(), 3u);
    // The bodies hold semicolons of their own, so the statements between these two lines end with
    // ^. The last line is itself ended by ^, the terminator still in force there.
    EXPECT_EQ(lines[1], "SET TERM ^ ;");
    EXPECT_EQ(lines.back(), "SET TERM ; ^");
    // The start values let the comparison below pass when there are no procedures at all (0 <
    // size); the checks by name after it catch that case.
    size_t lastCreate = 0, firstAlter = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        // rfind with position 0 can only match at the start of the line, so this asks whether the
        // line begins with the words.
        if (lines[i].rfind("CREATE PROCEDURE", 0) == 0)
            lastCreate = i;
        if (lines[i].rfind("ALTER PROCEDURE", 0) == 0)
            firstAlter = std::min(firstAlter, i);
    }
    // With the last declaration ahead of the first body, a body may call any procedure of the
    // script, including two that call each other, whatever their order.
    EXPECT_LT(lastCreate, firstAlter);
    for (const char* name : {"P_PING", "P_PONG", "P_NUMBERS", "P_FROM_VIEW"}) {
        EXPECT_NE(indexOf(lines, std::string("CREATE PROCEDURE ") + name + " ("), std::string::npos) << name;
        EXPECT_NE(indexOf(lines, std::string("ALTER PROCEDURE ") + name + " ("), std::string::npos) << name;
    }
    // The empty declaration types a parameter taken from a view's column by its type, since the
    // views may not exist yet; the body keeps TYPE OF COLUMN.
    EXPECT_NE(indexOf(lines, "    ITEM BIGINT,"), std::string::npos);
    EXPECT_NE(indexOf(lines, "    ITEM TYPE OF COLUMN A_TOP.ITEM,"), std::string::npos);
    // NOT NULL and the default value of a parameter have to survive as well.
    EXPECT_NE(indexOf(lines, "    UPTO INTEGER NOT NULL = 3)"), std::string::npos);
    EXPECT_FALSE(contains(lines, "SHOUT")) << "packaged procedures belong to their package";
}

TEST_F(ExtractKinds, TriggersKeepEventsPositionsAndActivity)
{
    Lines lines = extract(fb::MetadataKind::Triggers);
    // A trigger's head and the line straight after it. Triggers on a table name it with FOR; those
    // on database events and on DDL have no such part, and since the whole line is compared, a FOR
    // added to TR_CONNECT would fail.
    struct Case {
        const char* head;
        const char* status;
    } cases[] = {
        {"CREATE TRIGGER TR_ITEMS_BI FOR ITEMS", "ACTIVE BEFORE INSERT POSITION 5"},
        {"CREATE TRIGGER TR_ITEMS_BIU FOR ITEMS", "ACTIVE BEFORE INSERT OR UPDATE POSITION 1"},
        {"CREATE TRIGGER TR_ORDERS_AUD FOR ORDERS", "INACTIVE AFTER UPDATE OR DELETE POSITION 0"},
        {"CREATE TRIGGER TR_CONNECT", "ACTIVE ON CONNECT POSITION 3"},
        {"CREATE TRIGGER TR_COMMIT", "ACTIVE ON TRANSACTION COMMIT POSITION 0"},
        {"CREATE TRIGGER TR_DDL_SOME", "INACTIVE BEFORE CREATE TABLE OR ALTER PROCEDURE OR DROP SEQUENCE POSITION 2"},
        {"CREATE TRIGGER TR_DDL_ANY", "ACTIVE AFTER ANY DDL STATEMENT POSITION 0"},
    };
    for (const Case& c : cases) {
        size_t at = indexOf(lines, c.head);
        // Fatal, since npos + 1 is 0 and the next check would compare the status with the first
        // line of the script.
        ASSERT_NE(at, std::string::npos) << c.head;
        EXPECT_EQ(lines.at(at + 1), c.status) << c.head;
    }
    EXPECT_FALSE(contains(lines, "CHECK_")) << "the triggers of check constraints are no user triggers";
}

TEST_F(ExtractKinds, ResultIsClearedAtEachExtraction)
{
    // One Extract for all three extractions, unlike extract(), which makes a new one each time and
    // could not show lines left over.
    fb::Attachment att = s_db->attach();
    fb::Extract e(att);
    e.extractObject(fb::MetadataKind::Roles);
    ASSERT_FALSE(e.items().empty());
    e.extractObject(fb::MetadataKind::Exceptions);
    EXPECT_FALSE(contains(e.items(), "ROLE"));
    // An extraction that finds nothing must also drop the earlier lines, or the exceptions would
    // pass for the table's script.
    e.extractObject(fb::MetadataKind::Table, "NO_SUCH_TABLE");
    EXPECT_TRUE(e.items().empty());
}

TEST_F(ExtractKinds, ReadsInTheGivenTransactionAndLeavesItOpen)
{
    fb::Attachment att = s_db->attach();
    fb::Transaction tr(att, fb::Transaction::Mode::ReadOnly);
    fb::Extract e(att);
    // The Extract is handed the address of tr, so tr has to outlive its use; declared before e, it
    // is destroyed after it.
    e.setTransaction(&tr);
    e.extractObject(fb::MetadataKind::Generators);
    EXPECT_FALSE(e.items().empty());
    // Still active means that the extraction neither committed nor rolled back: ending the
    // transaction is left to whoever started it.
    EXPECT_TRUE(tr.isActive());
    tr.commit();
    // Without an active one it starts and commits its own.
    e.extractObject(fb::MetadataKind::Roles);
    // No setTransaction call came in between: e was given tr, which is committed by now, and the
    // extraction still succeeds.
    EXPECT_FALSE(e.items().empty());
}

TEST(ExtractEmptyDatabase, EveryKindButTheWholeDatabaseIsEmpty)
{
    ScratchDatabase db("extract_empty.fdb");
    fb::Attachment att = db.attach();
    fb::Extract e(att);
    // Walks the kinds by number up to Indexes, so a kind added after Indexes would be left out
    // until this bound moves.
    for (int k = 0; k <= static_cast<int>(fb::MetadataKind::Indexes); ++k) {
        auto kind = static_cast<fb::MetadataKind>(k);
        // A table is asked for by name, here one that a new database does not have; the other
        // kinds are taken whole.
        e.extractObject(kind, kind == fb::MetadataKind::Table ? "ANY" : "");
        if (kind == fb::MetadataKind::Database)
            EXPECT_EQ(e.items().front(), "SET SQL DIALECT 3;");
        else
            EXPECT_EQ(e.items(), Lines{}) << fb::metadataKindName(kind);
    }
}

// A view declared with "*" is written as it was declared while "*" still gives its columns,
// and with the columns it had written out once its sources gained or moved columns, in the
// order they had when the view was made.
TEST(ExtractViewsWithStar, AreRewrittenOnlyWhenTheirSourcesChanged)
{
    ScratchDatabase db("extract_star_views.fdb");
    // The views are made in this first step, while A has the columns ID, X. Only then does the
    // second step change A, so the views keep the columns of the earlier shape.
    db.execute("create table A (ID integer, X integer);\n"
               "create table B (ID integer, Y integer);\n"
               "create view V_ALL as select * from A;\n"
               "create view V_QUALIFIED (ID, X, ONE) as select a.*, 1 from A a;\n"
               "create view V_JOIN (A_ID, X, B_ID, Y) as select * from A join B on B.ID = A.ID;\n"
               "create view V_KEPT as select * from B where Y > 0;\n"
               "create view V_UNION as select * from A union all select * from A;\n");
    // A now reads X, ID, Z. A "*" run again would give V_ALL the columns X, ID, Z in place of ID,
    // X: one too many and the first two swapped. B stays as it was.
    db.execute("alter table A add Z integer;\n"
               "alter table A alter column X position 1;\n");
    fb::Attachment att = db.attach();
    fb::Extract e(att);
    e.extractObject(fb::MetadataKind::Views);
    // V_KEPT reads only B and keeps its "*", though its column list is written out. V_JOIN is
    // rewritten because A changed, and then B's columns are spelled out too, with the table in
    // front since both tables have an ID. V_QUALIFIED keeps its alias a and its literal 1, and in
    // V_UNION both halves are rewritten.
    const Lines expected = {
        "/* Views */",
        "",
        "CREATE VIEW V_ALL (ID, X) AS",
        "select ID, X from A;",
        "",
        "CREATE VIEW V_QUALIFIED (ID, X, ONE) AS",
        "select a.ID, a.X, 1 from A a;",
        "",
        "CREATE VIEW V_JOIN (A_ID, X, B_ID, Y) AS",
        "select A.ID, A.X, B.ID, B.Y from A join B on B.ID = A.ID;",
        "",
        "CREATE VIEW V_KEPT (ID, Y) AS",
        "select * from B where Y > 0;",
        "",
        "CREATE VIEW V_UNION (ID, X) AS",
        "select ID, X from A union all select ID, X from A;",
    };
    EXPECT_EQ(e.items(), expected);
}

// One table whose computed columns use columns after them: placeholders in the CREATE TABLE,
// their expressions right after it, so that the table's script runs on its own.
TEST(ExtractOneTable, ComputedColumnsUsingLaterOnesGetTheirExpressionsAfterTheTable)
{
    ScratchDatabase db("extract_one_table.fdb");
    ProgramResult made = applyScript(schemaFixturesDir() + "/computed_order.sql", db.connectionString());
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // Declared outside the block so that the lines outlast the attachment and the Extract; they
    // are needed again for the copy and for the last comparison.
    Lines lines;
    {
        fb::Attachment att = db.attach();
        fb::Extract e(att);
        e.extractObject(fb::MetadataKind::Table, "BOXES");
        lines = e.items();
    }
    ASSERT_FALSE(lines.empty());
    // The types of these come from their expressions: the placeholders cast to them.
    EXPECT_NE(indexOf(lines, "    VOLUME COMPUTED BY (CAST(NULL AS NUMERIC(18, 6))),"), std::string::npos);
    const size_t volume = indexOf(lines, "ALTER TABLE BOXES ALTER VOLUME COMPUTED BY (FACE * D);");
    const size_t face = indexOf(lines, "ALTER TABLE BOXES ALTER FACE COMPUTED BY (W * H);");
    // Checked before the order: if the line for VOLUME were missing, its npos would be greater
    // than any position and the comparison would pass.
    ASSERT_NE(volume, std::string::npos);
    ASSERT_NE(face, std::string::npos);
    // VOLUME is FACE * D and FACE is W * H. While FACE is still a placeholder it casts NULL, so
    // its real expression is set first and VOLUME is then built on the finished column.
    EXPECT_LT(face, volume) << "an expression comes after those of the placeholders it uses";

    // The round trip: the script runs alone in an empty database, and extracting the table from
    // there must give the same lines. That also catches a script that runs without error but loses
    // or changes something.
    TempDir dir;
    writeFile(dir.file("boxes.sql"), joinLines(lines));
    ScratchDatabase copy("extract_one_table_copy.fdb");
    ProgramResult applied = applyScript(dir.file("boxes.sql"), copy.connectionString());
    EXPECT_EQ(applied.exitCode, 0) << applied.err;
    fb::Attachment att = copy.attach();
    fb::Extract e(att);
    e.extractObject(fb::MetadataKind::Table, "BOXES");
    EXPECT_EQ(e.items(), lines);
}

// Secondary files and shadows belong to the database's own files: the whole-database script
// carries them as comments, or as statements when asked, each saying where it applies; the
// statements make them again on a new database once the original's files are gone.
TEST(ExtractDatabaseFiles, SecondaryFilesAndShadowsComeAsCommentsOrStatements)
{
    const std::string base = TestServer::get().dataDir + "/extract_files";
    const std::string folder = TestServer::get().dataDir + "/";
    // Outlives the block below, because the statements are applied only after the first database,
    // whose file paths they reuse, is gone.
    std::vector<std::string> asStatements;
    {
        ScratchDatabase db("extract_files.fdb");
        // The second file starts at page 2000 and is 500 pages long, so the third, given no start
        // of its own, begins at 2000 + 500 = 2500. That is the number the script is expected to
        // write for .fd3.
        db.execute("alter database add file '" + base + ".fd2' starting at 2000 length 500 add file '" + base + ".fd3';\n"
                   "create shadow 1 manual '" + base + ".sh1' file '" + base + ".sh1b' starting at 3000;\n"
                   "create shadow 2 auto conditional '" + base + ".sh2' length 1000;\n");
        fb::Attachment att = db.attach();
        fb::Extract e(att);
        e.extractObject(fb::MetadataKind::Database);
        const Lines& lines = e.items();
        const std::string where = "-- only where " + folder + " exists on the server:";
        ASSERT_NE(std::find_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.rfind("/* Secondary files and shadows", 0) == 0; }),
                  lines.end());
        // The line before the first note. If no note is found, npos - 1 is stored and at + 1 is
        // npos again, which the ASSERT below rejects.
        const size_t at = indexOf(lines, where) - 1;
        ASSERT_LT(at + 1, lines.size());
        // Four statements, each with its own note in front, make the eight lines from at + 1 up to
        // but not including at + 9.
        const Lines expected = {
            where, "-- ALTER DATABASE ADD FILE '" + base + ".fd2' STARTING AT 2000 LENGTH 500;",
            where, "-- ALTER DATABASE ADD FILE '" + base + ".fd3' STARTING AT 2500;",
            where, "-- CREATE SHADOW 1 MANUAL '" + base + ".sh1' FILE '" + base + ".sh1b' STARTING AT 3000;",
            where, "-- CREATE SHADOW 2 AUTO CONDITIONAL '" + base + ".sh2' LENGTH 1000;",
        };
        EXPECT_EQ(Lines(lines.begin() + static_cast<long>(at) + 1, lines.begin() + static_cast<long>(at) + 9), expected);
        // The database's own statements stay as they were.
        EXPECT_NE(indexOf(lines, "ALTER DATABASE SET DEFAULT CHARACTER SET NONE;"), std::string::npos);

        // The same database with the option on: the statements must now stand without the leading
        // dashes, while the note before each one stays a comment.
        e.extractObject(fb::MetadataKind::Database, {}, {.databaseFiles = true});
        asStatements = e.items();
        for (const std::string& statement : {"ALTER DATABASE ADD FILE '" + base + ".fd3' STARTING AT 2500;",
                                             "CREATE SHADOW 2 AUTO CONDITIONAL '" + base + ".sh2' LENGTH 1000;"}) {
            size_t line = indexOf(asStatements, statement);
            ASSERT_NE(line, std::string::npos) << statement;
            EXPECT_EQ(asStatements[line - 1], where);
        }
        att.close();
        // Dropping a shadow also deletes its files, which clears the paths for the copy that
        // creates the same shadows again.
        db.execute("drop shadow 1;\ndrop shadow 2;\n");
    }
    // The original and its files are gone: the statements make them for a new database.
    TempDir dir;
    writeFile(dir.file("files.sql"), joinLines(asStatements));
    ScratchDatabase copy("extract_files_copy.fdb");
    ProgramResult applied = applyScript(dir.file("files.sql"), copy.connectionString());
    EXPECT_EQ(applied.exitCode, 0) << applied.err;
    fb::Attachment att = copy.attach();
    fb::Transaction tr(att, fb::Transaction::Mode::ReadOnly);
    // coalesce turns a missing shadow number into 0, so the database's own secondary files read as
    // 0 and the shadows by their number. The two files of shadow 1 share the number 1 and are
    // ordered by their sequence.
    fb::Statement q(tr, "select trim(rdb$file_name), coalesce(rdb$shadow_number, 0) from rdb$files "
                        "order by rdb$shadow_number, rdb$file_sequence");
    Lines files;
    while (q.fetch())
        files.push_back(q.text(0) + " " + q.text(1));
    EXPECT_EQ(files, (Lines{base + ".fd2 0", base + ".fd3 0", base + ".sh1 1", base + ".sh1b 1", base + ".sh2 2"}));
    tr.commit();
    att.close();
    // The copy made real shadow files at the shared paths, so they are dropped here as well, after
    // the transaction and the attachment are closed.
    copy.execute("drop shadow 1;\ndrop shadow 2;\n");
}

// Names given to blob subtypes are made first in the whole-database script and used by the
// types; a part on its own, which another database may not know the names in, keeps numbers.
TEST(ExtractBlobSubtypes, NamedSubtypesAreUsedWhereTheScriptMakesTheirNames)
{
    ScratchDatabase db("extract_subtypes.fdb");
    // Two names for two subtypes: PICTURE_JPEG can stand as a single word in a declaration, while
    // 'not a word' holds blanks and cannot.
    db.execute("insert into rdb$types (rdb$field_name, rdb$type, rdb$type_name) "
               "values ('RDB$FIELD_SUB_TYPE', -30, 'PICTURE_JPEG');\n"
               "insert into rdb$types (rdb$field_name, rdb$type, rdb$type_name) "
               "values ('RDB$FIELD_SUB_TYPE', -31, 'not a word');\n"
               "create domain D_JPEG as blob sub_type -30;\n"
               "create domain D_ODD as blob sub_type -31;\n");
    fb::Attachment att = db.attach();
    fb::Extract e(att);
    e.extractObject(fb::MetadataKind::Database);
    const Lines& lines = e.items();
    size_t names = indexOf(lines, "INSERT INTO RDB$TYPES (RDB$FIELD_NAME, RDB$TYPE, RDB$TYPE_NAME, RDB$DESCRIPTION) "
                                  "VALUES ('RDB$FIELD_SUB_TYPE', -30, 'PICTURE_JPEG', NULL);");
    size_t domain = indexOf(lines, "CREATE DOMAIN D_JPEG AS BLOB SUB_TYPE PICTURE_JPEG SEGMENT SIZE 80;");
    ASSERT_NE(names, std::string::npos);
    ASSERT_NE(domain, std::string::npos);
    // CREATE DOMAIN uses the name, so the row that defines it has to be inserted earlier in the
    // same script.
    EXPECT_LT(names, domain);
    // A name the parser would not take as a word stays a number.
    EXPECT_NE(indexOf(lines, "CREATE DOMAIN D_ODD AS BLOB SUB_TYPE -31 SEGMENT SIZE 80;"), std::string::npos);

    e.extractObject(fb::MetadataKind::Domains);
    // The same domain, now from a script without the INSERT, so the number -30 stands in place of
    // the name. The segment size of 80 is written although the domain was declared without one.
    EXPECT_NE(indexOf(e.items(), "CREATE DOMAIN D_JPEG AS BLOB SUB_TYPE -30 SEGMENT SIZE 80;"), std::string::npos);
}

// The progress hears of every step with the lines written so far, and stops the extraction
// by throwing; the attachment stays usable and a later extraction runs in full.
TEST(ExtractProgress, ReportsLinesAndStopsWhenTheCallbackThrows)
{
    ScratchDatabase db("extract_progress.fdb");
    ProgramResult r = applyScript(schemaFixturesDir() + "/corners.sql", db.connectionString());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    fb::Attachment att = db.attach();
    fb::Extract e(att);

    // Holds the line count given at each call. Its length, the number of calls in a full run, also
    // sets the stopping points further down.
    std::vector<size_t> seen;
    e.setProgress([&](size_t lines) { seen.push_back(lines); });
    e.extractObject(fb::MetadataKind::Database);
    const size_t total = e.items().size();
    // Fatal, because front(), back() and size() - 1 below need a list that is not empty.
    ASSERT_GT(seen.size(), 20u) << "each query and each family of objects reports";
    // The count may stay the same between two calls but never falls.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.front(), 0u) << "reading the catalogue writes no lines";
    EXPECT_GT(seen.back(), total / 2) << "the lines counted before the last blank lines were trimmed";

    // A type of its own, so that EXPECT_THROW accepts only the exception of this callback and not
    // an error from the database.
    struct Stop {};
    // Stops at the first call, halfway and one call before the end. With 40 calls in the full run
    // these would be calls 1, 20 and 39.
    for (size_t after : {size_t(1), seen.size() / 2, seen.size() - 1}) {
        size_t calls = 0;
        e.setProgress([&](size_t) {
            if (++calls == after)
                throw Stop{};
        });
        EXPECT_THROW(e.extractObject(fb::MetadataKind::Database), Stop) << after;
        // Even when stopped near the end, the extraction leaves no partial script that could be
        // taken for a complete one.
        EXPECT_TRUE(e.items().empty()) << after;
        // The attachment goes on: its own transaction and statements were given back.
        fb::Transaction tr(att, fb::Transaction::Mode::ReadOnly);
        fb::Statement q(tr, "select count(*) from rdb$relations");
        ASSERT_TRUE(q.fetch());
        EXPECT_GT(q.integer(0), 0);
        tr.commit();
    }
    // The last callback refers to calls and after, which ended with the loop, so it has to be
    // replaced before another extraction runs.
    e.setProgress({});
    e.extractObject(fb::MetadataKind::Database);
    // The same number of lines as in the first full run, so the three stopped extractions left
    // nothing behind in e that adds or drops lines.
    EXPECT_EQ(e.items().size(), total);
}
