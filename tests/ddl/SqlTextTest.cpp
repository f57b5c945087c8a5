// Quoting of names and texts in generated DDL, and the kinds' names.
#include "fb/Error.h"
#include "fb/Extract.h"
#include "fb/SqlText.h"

#include <gtest/gtest.h>

// A name stays bare when it starts with an upper-case ASCII letter, goes on with such letters,
// digits, "_" or "$", and is no keyword, reserved or not. SELECTED shows that the whole word is
// compared, not its beginning.
TEST(SqlText, NamesAreQuotedExactlyWhereDialect3NeedsIt)
{
    struct Case {
        const char* name;
        const char* dialect3;
    } cases[] = {
        {"CUSTOMER", "CUSTOMER"},
        {"RDB$PRIMARY1", "RDB$PRIMARY1"},
        {"A1_$", "A1_$"},
        {"mixed Case", "\"mixed Case\""},
        {"lower", "\"lower\""},
        {"WITH SPACE", "\"WITH SPACE\""},
        {"Quote\"d", "\"Quote\"\"d\""},
        {"\"", "\"\"\"\""},
        {"1ST", "\"1ST\""},
        {"_X", "\"_X\""},
        {"SELECT", "\"SELECT\""},          // reserved
        {"TYPE", "\"TYPE\""},              // non-reserved keyword
        {"FIRSTNAME", "\"FIRSTNAME\""},
        {"CHAR_LENGTH", "\"CHAR_LENGTH\""},
        {"RETURNING_VALUES", "\"RETURNING_VALUES\""},
        {"YEARDAY", "\"YEARDAY\""},        // the last keyword
        {"ABS", "\"ABS\""},                // the first keyword
        {"SELECTED", "SELECTED"},
        {"Größe", "\"Größe\""},
        {"GRÖSSE", "\"GRÖSSE\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fb::quoteIdentifier(c.name), c.dialect3) << c.name;
        // The second argument is the dialect; with 1 even "mixed Case" and the empty name come
        // back unchanged.
        EXPECT_EQ(fb::quoteIdentifier(c.name, 1), c.name) << "dialect 1 knows no quoted names";
    }
}

TEST(SqlText, LiteralsDoubleTheirQuotes)
{
    EXPECT_EQ(fb::quoteLiteral("plain"), "'plain'");
    EXPECT_EQ(fb::quoteLiteral("it's"), "'it''s'");
    // Two quotes double to four, and the enclosing pair makes six.
    EXPECT_EQ(fb::quoteLiteral("''"), "''''''");
    EXPECT_EQ(fb::quoteLiteral("say \"hi\""), "'say \"hi\"'");
    EXPECT_EQ(fb::quoteLiteral(""), "''");
}

// "\r\n" and "\n" both end a line. An empty line in the middle is kept, a break at the very end
// adds none, and blanks within a line survive.
TEST(SqlText, SourcesSplitIntoLines)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(fb::splitLines(""), V{});
    EXPECT_EQ(fb::splitLines("one"), V{"one"});
    EXPECT_EQ(fb::splitLines("a\r\nb\nc"), (V{"a", "b", "c"}));
    EXPECT_EQ(fb::splitLines("a\n\nb\n"), (V{"a", "", "b"}));
    EXPECT_EQ(fb::splitLines("  keep  \n"), V{"  keep  "});
}

// The span is given as byte offsets with the end exclusive, and leaves out comments and blanks at
// both edges. In "DEFAULT 1 -- one" it is 0 to 9. In the third case "-- lead\n" and two blanks
// take 10 bytes and the CHECK takes 17, so it is 10 to 27. A text that is all comment gives an
// empty span at its end, 17 to 17.
TEST(SqlText, LineCommentsAtTheEndAreFoundOutsideLiteralsAndNames)
{
    struct Case {
        const char* text;
        bool endsInComment;
        size_t wordsBegin, wordsEnd;
    } cases[] = {
        {"DEFAULT 1 -- one", true, 0, 9},
        {"DEFAULT 1 -- one\n", false, 0, 9},
        {"-- lead\n  CHECK (VALUE > 0) -- tail", true, 10, 27},
        {"DEFAULT '--not a comment'", false, 0, 25},
        {"DEFAULT \"--name\"", false, 0, 16},
        {"DEFAULT q'{-- kept}'", false, 0, 20},
        {"DEFAULT 'it''s' -- x", true, 0, 15},
        {"(A /* -- inside a block */)", false, 0, 27},
        {"(A) /* unclosed -- ", false, 0, 3},
        {"", false, 0, 0},
        {"-- only a comment", true, 17, 17},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fb::endsInLineComment(c.text), c.endsInComment) << c.text;
        fb::WordSpan span = fb::wordSpan(c.text);
        EXPECT_EQ(span.begin, c.wordsBegin) << c.text;
        EXPECT_EQ(span.end, c.wordsEnd) << c.text;
    }
}

TEST(SqlText, KindNamesRoundTrip)
{
    // Walks the kinds by value from 0 to Indexes, so a kind placed after Indexes would not be
    // covered here.
    for (int k = 0; k <= static_cast<int>(fb::MetadataKind::Indexes); ++k) {
        auto kind = static_cast<fb::MetadataKind>(k);
        EXPECT_EQ(fb::parseMetadataKind(fb::metadataKindName(kind)), kind);
    }
    EXPECT_THROW(fb::parseMetadataKind("tables"), fb::Error);
}
