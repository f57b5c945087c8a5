// (A table of computed columns only cannot exist in Firebird; the text test covers that case.)
// Templates and table names read from real tables: field definitions in column order with
// computed columns read-only, the key from the primary else the first unique index, quoted
// table names, and the failure rule.
#include "actions/TableNames.h"
#include "actions/TableSqlTemplates.h"
#include "actions/TableSqlTemplatesAction.h"
#include "fb/Attachment.h"
#include "support/ActionTests.h"
#include "support/ScriptedDialogs.h"
#include "support/TestServer.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

using testsupport::ScratchDatabase;

namespace {

// The tests of this suite share one scratch database, so none of them may change its tables. A
// test that needs another dialect or an empty database makes its own.
class TableTemplates : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps referring to argc and argv as long as it lives, which is longer than
        // this call, so they have to be static.
        static int argc = 1;
        static char name[] = "test_actions_templates";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object per process, and templates() needs it before it can
        // make a QWidget.
        if (!QApplication::instance())
            new QApplication(argc, argv);
        s_db = new ScratchDatabase("table_templates.fdb");
        // Some tables are shaped to tell right from nearly right. TWOKEY declares its key as (B,
        // A) against the column order (A, B), so a key read in column order would show. SEVERAL
        // has no primary key but two unique indexes, the one on B made before the constraint on A.
        // The doubled quotes in the odd name stand for single ones: the table is called Odd
        // "Name"; drop.
        s_db->execute(
            "create table CUSTOMER (ID integer not null primary key, FULLNAME computed by ('#' || ID), "
            "CITY varchar(20));\n"
            "create table LASTCOMP (A integer not null primary key, B integer, C computed by (A + B));\n"
            "create table ONECOL (X integer);\n"
            "create table UNIQONLY (A integer not null, B integer, constraint UQ_A unique (A));\n"
            "create table TWOKEY (A integer not null, B integer not null, C integer, primary key (B, A));\n"
            "create table SEVERAL (A integer not null, B integer not null, C integer);\n"
            "create unique index IX_SEVERAL_B on SEVERAL (B);\n"
            "alter table SEVERAL add constraint UQ_SEVERAL_A unique (A);\n"
            "create table \"Odd \"\"Name\"\"; drop\" (\"v a l\" integer, \"select\" integer);\n"
            "create view V_CUSTOMER as select ID from CUSTOMER;\n");
    }
    static void TearDownTestSuite()
    {
        delete s_db;
        s_db = nullptr;
    }

    // The templates as the table action reads them: over an attachment of their own, off
    // the window's thread, within a polling pause.
    static std::string templates(const std::string& table, const ScratchDatabase* db = s_db)
    {
        QWidget owner;
        testsupport::CountingPolling polling;
        const testsupport::TestServer& server = testsupport::TestServer::get();
        const actions::ActionContext context{&owner, &polling, fb::TProtocol::TCP, server.host, server.login};
        std::string text = actions::BuildTableSqlTemplates(context, db->path(), table);
        // Checked on every call, including those that fail to read the table: polling was paused
        // at least once, and each pause was ended again, or the depth would not be back at 0.
        EXPECT_GE(polling.pauses, 1);
        EXPECT_EQ(polling.depth, 0);
        return text;
    }

    static ScratchDatabase* s_db;
};

ScratchDatabase* TableTemplates::s_db = nullptr;

} // namespace

TEST_F(TableTemplates, WorkedExampleFromARealTable)
{
    testsupport::ScriptedDialogs dialogs;
    // This is the same text that the test without a server expects from definitions written by
    // hand. If only this test fails, look at how the fields and the key are read, not at how the
    // text is built.
    std::string expected =
        " \r\n/* ---- Insert SQL---- */\r\nInsert into CUSTOMER (\r\nID,\r\nCITY)\r\nvalues (\r\n:ID,\r\n:CITY)\r\n"
        " \r\n/* ---- Select SQL---- */\r\nselect ID,\r\nFULLNAME,\r\nCITY\r\n from CUSTOMER\r\norder by ID\r\n"
        " \r\n/* ---- Update SQL---- */\r\nupdate CUSTOMER\r\nSet\r\nID =: ID,\r\nCITY =: CITY\r\nwhere\r\n"
        " ID =: OLD_ID\r\n\r\n \r\n/* ---- Delete SQL---- */\r\nDelete from CUSTOMER where\r\n ID =: OLD_ID\r\n\r\n \r\n";
    EXPECT_EQ(templates("CUSTOMER"), expected);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(TableTemplates, FieldDefinitionsAndKeysOfTheCases)
{
    testsupport::ScriptedDialogs dialogs;
    // Each row gives a fragment that the table's text must contain. The last row shows that the
    // templates print names bare, even those that must be quoted when the table is queried.
    struct Case {
        const char* table;
        const char* part;
    } cases[] = {
        {"LASTCOMP", "Insert into LASTCOMP (\r\nA,\r\nB)\r\nvalues (\r\n:A,\r\n:B)\r\n"},
        {"LASTCOMP", "Set\r\nA =: A,\r\nB =: B\r\nwhere\r\n A =: OLD_A\r\n\r\n"},
        {"ONECOL", "select X\r\n from ONECOL\r\norder by \r\n"},
        {"ONECOL", "Delete from ONECOL where [No Prim or Unique Index]\r\n \r\n"},
        {"UNIQONLY", "order by A\r\n"},
        {"UNIQONLY", "where\r\n A =: OLD_A\r\n\r\n"},
        {"TWOKEY", "order by B,A\r\n"},
        {"TWOKEY", "Delete from TWOKEY where\r\n B =: OLD_B\r\n and A =: OLD_A\r\n\r\n"},
        {"SEVERAL", "order by B\r\n"},
        {"Odd \"Name\"; drop", "Insert into Odd \"Name\"; drop (\r\nv a l,\r\nselect)\r\n"},
    };
    for (const Case& c : cases) {
        std::string text = templates(c.table);
        EXPECT_NE(text.find(c.part), std::string::npos) << c.table << " lacks " << c.part << " in\n" << text;
    }
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
}

TEST_F(TableTemplates, KeyLookups)
{
    fb::Attachment att = s_db->attach();
    using actions::TIndexOption;
    // Fields come in the order of the index, not of the table, joined by the semicolon that
    // BuildWhereClause splits at.
    EXPECT_EQ(actions::IndexFieldsWithOption(att, "TWOKEY", TIndexOption::ixPrimary), "B;A");
    // Each lookup sees only the kind of index asked for: UNIQONLY has no primary key, so its field
    // A turns up only under ixUnique.
    EXPECT_EQ(actions::IndexFieldsWithOption(att, "UNIQONLY", TIndexOption::ixPrimary), "");
    EXPECT_EQ(actions::IndexFieldsWithOption(att, "UNIQONLY", TIndexOption::ixUnique), "A");
    // Two unique indexes qualify here, and only the first one's field is given, not both joined.
    EXPECT_EQ(actions::IndexFieldsWithOption(att, "SEVERAL", TIndexOption::ixUnique), "B");
    // An empty table name gives an empty key and no exception.
    EXPECT_EQ(actions::IndexFieldsWithOption(att, "", TIndexOption::ixUnique), "");
    // With neither a primary key nor a unique index the key is empty, which the templates turn
    // into the bracketed note after "where".
    EXPECT_EQ(actions::KeyFieldsOfTable(att, "ONECOL"), "");
    EXPECT_EQ(actions::KeyFieldsOfTable(att, "CUSTOMER"), "ID");
}

TEST_F(TableTemplates, FailureShowsMessageWithTheStatementAndGivesNothing)
{
    testsupport::ScriptedDialogs dialogs;
    EXPECT_EQ(templates("NO_SUCH_TABLE"), "");
    // Fatal on purpose, because front() on an empty list is undefined.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    const auto& shown = dialogs.messages.front();
    EXPECT_EQ(shown.kind, platform::MsgKind::AppError);
    EXPECT_TRUE(shown.text.contains(QStringLiteral("NO_SUCH_TABLE")));
    // The failed statement follows the server's message after a bare carriage return. The name is
    // plain, so it appears without quotes, and the full stop is added after it.
    EXPECT_TRUE(shown.text.endsWith(QStringLiteral("\rselect * from NO_SUCH_TABLE."))) << shown.text.toStdString();

    // A name that would change the statement unquoted stays a name.
    dialogs.messages.clear();
    EXPECT_EQ(templates("CUSTOMER; drop table CUSTOMER"), "");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    // (A closing quote sorts before ".", so the error display appends nothing.)
    EXPECT_TRUE(dialogs.messages.front().text.endsWith(QStringLiteral("\rselect * from \"CUSTOMER; drop table CUSTOMER\"")))
        << dialogs.messages.front().text.toStdString();
    // The table still gives its templates, so the "drop table" inside the name was never run as a
    // statement.
    EXPECT_NE(templates("CUSTOMER"), "");
}

TEST_F(TableTemplates, NamesThatNeedQuotesWorkInADialect1Database)
{
    // Tables made in dialect 3 keep their names when the database is set to dialect 1,
    // which knows no quoted names.
    ScratchDatabase old("table_templates_dialect1.fdb");
    // A blank in one name and a reserved word as the other mean that neither table can be written
    // without quotes. PLAIN is there to compare with.
    old.execute("create table \"Odd name\" (ID integer not null primary key, \"v a l\" integer);\n"
                "create table \"select\" (X integer);\n"
                "create table PLAIN (Y integer);\n");
    const auto gfix = testsupport::runWithTestLogin("gfix", {"-sql_dialect", "1", old.connectionString()});
    ASSERT_EQ(gfix.exitCode, 0) << gfix.err;
    fb::Attachment check = old.attach();
    // Without this check the cases below could pass in dialect 3 and prove nothing. The attachment
    // is opened after gfix has run, so it reports the changed dialect.
    ASSERT_EQ(check.databaseDialect(), 1);
    check.close();

    testsupport::ScriptedDialogs dialogs;
    struct Case {
        const char* table;
        const char* part;
    } cases[] = {
        {"Odd name", "select ID,\r\nv a l\r\n from Odd name\r\norder by ID\r\n"},
        {"select", "select X\r\n from select\r\n"},
        {"PLAIN", "select Y\r\n from PLAIN\r\n"},
    };
    for (const Case& c : cases) {
        // Passing &old replaces the default, the shared database of the suite.
        const std::string text = templates(c.table, &old);
        EXPECT_NE(text.find(c.part), std::string::npos) << c.table << " lacks " << c.part << " in\n" << text;
    }
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.texts().join('\n').toStdString();
}

TEST_F(TableTemplates, TableNamesAreTheUserTablesSorted)
{
    fb::Attachment att = s_db->attach();
    // Sorting goes by character code, so ONECOL comes before Odd, "N" being smaller than "d";
    // ignoring case would swap them. The view V_CUSTOMER and the system tables are not listed.
    std::vector<std::string> expected = {"CUSTOMER", "LASTCOMP", "ONECOL", "Odd \"Name\"; drop",
                                         "SEVERAL", "TWOKEY", "UNIQONLY"};
    EXPECT_EQ(actions::ReadTableNames(att), expected);
    // A new database holds system tables only, so the list has to be empty.
    ScratchDatabase empty("table_names_empty.fdb");
    fb::Attachment none = empty.attach();
    EXPECT_TRUE(actions::ReadTableNames(none).empty());
}
