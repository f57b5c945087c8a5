// The template text from field definitions and key: the worked example byte for byte and the
// corner cases, without a server.
#include "actions/TableSqlTemplates.h"

#include <gtest/gtest.h>

using actions::FieldDefs;

namespace {

// Each entry gets its own CR LF, the last one too. An "" entry therefore stands for a bare line
// break and a " " entry for a line holding one blank, and the expected texts depend on that
// difference.
std::string crlf(std::initializer_list<const char*> lines)
{
    std::string out;
    for (const char* l : lines)
        out += std::string(l) + "\r\n";
    return out;
}

} // namespace

TEST(TableSqlTemplates, WorkedExampleComesOutByteForByte)
{
    // The second member marks a computed column. FULLNAME has it set, so it is missing from the
    // insert and from the Set list but stays in the select.
    FieldDefs fields = {{"ID", false}, {"FULLNAME", true}, {"CITY", false}};
    // The where clause for a key ends in a line break of its own, and the line end written after
    // it gives the "" entry that follows each " ID =: OLD_ID".
    std::string expected = crlf({
        " ",
        "/* ---- Insert SQL---- */",
        "Insert into CUSTOMER (",
        "ID,",
        "CITY)",
        "values (",
        ":ID,",
        ":CITY)",
        " ",
        "/* ---- Select SQL---- */",
        "select ID,",
        "FULLNAME,",
        "CITY",
        " from CUSTOMER",
        "order by ID",
        " ",
        "/* ---- Update SQL---- */",
        "update CUSTOMER",
        "Set",
        "ID =: ID,",
        "CITY =: CITY",
        "where",
        " ID =: OLD_ID",
        "",
        " ",
        "/* ---- Delete SQL---- */",
        "Delete from CUSTOMER where",
        " ID =: OLD_ID",
        "",
        " ",
    });
    EXPECT_EQ(actions::TableSqlTemplatesText(fields, "CUSTOMER", "ID"), expected);
}

TEST(TableSqlTemplates, LastColumnComputed)
{
    // Commas and the closing parenthesis have to follow the last writable column, not the last
    // column. With C computed the insert ends in "B)" and the Set list in "B =: B" without a
    // comma, while the select goes on to C.
    std::string text = actions::TableSqlTemplatesText({{"A", false}, {"B", false}, {"C", true}}, "T", "A");
    EXPECT_NE(text.find("Insert into T (\r\nA,\r\nB)\r\nvalues (\r\n:A,\r\n:B)\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Set\r\nA =: A,\r\nB =: B\r\nwhere\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("select A,\r\nB,\r\nC\r\n from T\r\n"), std::string::npos) << text;
}

// An identity column GENERATED ALWAYS (Firebird 4 and later) takes no value in an insert, which
// the server refuses without OVERRIDING; the other statements keep it.
TEST(TableSqlTemplates, IdentityGeneratedAlwaysIsLeftOutOfTheInsert)
{
    // The third member marks the identity column. It works apart from the computed flag: ID leaves
    // the insert but stays in Set, while the computed C is in neither.
    std::string text = actions::TableSqlTemplatesText({{"ID", false, true}, {"NAME", false}, {"C", true}}, "T", "ID");
    EXPECT_NE(text.find("Insert into T (\r\nNAME)\r\nvalues (\r\n:NAME)\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("select ID,\r\nNAME,\r\nC\r\n from T\r\norder by ID\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Set\r\nID =: ID,\r\nNAME =: NAME\r\nwhere\r\n ID =: OLD_ID\r\n"), std::string::npos) << text;
}

TEST(TableSqlTemplates, AllColumnsComputed)
{
    // No column is writable here, so both insert lists and the Set list print no names; the
    // closing parenthesis comes with the last writable column and is absent as well.
    std::string text = actions::TableSqlTemplatesText({{"X", true}, {"Y", true}}, "T", "");
    EXPECT_NE(text.find("Insert into T (\r\nvalues (\r\n \r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Set\r\nwhere [No Prim or Unique Index]\r\n \r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("select X,\r\nY\r\n from T\r\n"), std::string::npos) << text;
}

TEST(TableSqlTemplates, OneColumnWithoutKey)
{
    // A single column is first and last at once, so it takes the closing parenthesis and no comma.
    // The empty key leaves "order by " with its trailing blank, and the bracketed note brings no
    // line break, so no "" entry follows it.
    std::string expected = crlf({
        " ",
        "/* ---- Insert SQL---- */",
        "Insert into T (",
        "X)",
        "values (",
        ":X)",
        " ",
        "/* ---- Select SQL---- */",
        "select X",
        " from T",
        "order by ",
        " ",
        "/* ---- Update SQL---- */",
        "update T",
        "Set",
        "X =: X",
        "where [No Prim or Unique Index]",
        " ",
        "/* ---- Delete SQL---- */",
        "Delete from T where [No Prim or Unique Index]",
        " ",
    });
    EXPECT_EQ(actions::TableSqlTemplatesText({{"X", false}}, "T", ""), expected);
}

TEST(TableSqlTemplates, TwoFieldKey)
{
    // Key fields arrive joined by semicolons. The order by turns these into commas, and the where
    // clause gives each field a line, with " and " from the second on.
    std::string text = actions::TableSqlTemplatesText({{"A", false}, {"B", false}, {"C", false}}, "T", "A;B");
    EXPECT_NE(text.find("order by A,B\r\n"), std::string::npos) << text;
    // The searched part begins with the last Set item, which ties this where clause to the update
    // and not to the delete.
    EXPECT_NE(text.find("C =: C\r\nwhere\r\n A =: OLD_A\r\n and B =: OLD_B\r\n\r\n \r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Delete from T where\r\n A =: OLD_A\r\n and B =: OLD_B\r\n\r\n \r\n"), std::string::npos)
        << text;
}

TEST(TableSqlTemplates, WhereClauseAndHelpers)
{
    EXPECT_EQ(actions::BuildWhereClause(""), "where [No Prim or Unique Index]");
    EXPECT_EQ(actions::BuildWhereClause("ID"), "where\r\n ID =: OLD_ID\r\n");
    // Comma and semicolon both separate fields, and blanks around a name are trimmed.
    EXPECT_EQ(actions::BuildWhereClause(" A , B;C "), "where\r\n A =: OLD_A\r\n and B =: OLD_B\r\n and C =: OLD_C\r\n");
    EXPECT_EQ(actions::ReplaceChar("A;B;C", ';', ','), "A,B,C");
    EXPECT_EQ(actions::ReplaceChar("", ';', ','), "");
    FieldDefs fields = {{"A", false}, {"B", true}};
    EXPECT_FALSE(actions::IsReadOnlyField(fields, 0));
    EXPECT_TRUE(actions::IsReadOnlyField(fields, 1));
    // Index 2 lies past the two fields and counts as not read-only.
    EXPECT_FALSE(actions::IsReadOnlyField(fields, 2));
}

TEST(TableSqlTemplates, TableQueryQuotesTheName)
{
    EXPECT_EQ(actions::TableQuerySql("CUSTOMER"), "select * from CUSTOMER");
    EXPECT_EQ(actions::TableQuerySql("Order Lines"), "select * from \"Order Lines\"");
    EXPECT_EQ(actions::TableQuerySql("X; delete from T"), "select * from \"X; delete from T\"");
    // A quote inside the name is doubled, so the identifier ends only at the final quote and the
    // "--" stays part of the name.
    EXPECT_EQ(actions::TableQuerySql("A\" union select 1 from rdb$database --"),
              "select * from \"A\"\" union select 1 from rdb$database --\"");
    // ORDER has only characters allowed in a bare name; it is quoted because it is a reserved
    // word, so looking at the characters alone would not do.
    EXPECT_EQ(actions::TableQuerySql("ORDER"), "select * from \"ORDER\"");
    EXPECT_EQ(actions::TableQuerySql("WINDOW"), "select * from \"WINDOW\"");   // a keyword since Firebird 4
}
