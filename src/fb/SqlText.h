#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fb {

// True for the words the parser of Firebird 3 takes as keywords, reserved or not, and for a
// later major version also those that 4 and 5 added (one list for both: quoting a name that only
// 5 takes as a keyword is never wrong on 4). The comparison is exact: keywords are upper case.
bool isKeyword(std::string_view word, int engineMajor = 3);

// Writes a metadata name so that the server reads back exactly that name.
// In dialect 3 a name is put in double quotes (with inner quotes doubled) unless it
// consists of upper-case letters, digits, "_" and "$" only, starts with a letter and
// is no keyword of that server's parser. Dialects 1 and 2 know no quoted names; the name is
// written as it is.
std::string quoteIdentifier(std::string_view name, int dialect = 3, int engineMajor = 3);

// A text literal: the text in single quotes, inner single quotes doubled.
std::string quoteLiteral(std::string_view text);

// Splits a text into lines at "\n"; a "\r" before the line break is dropped.
// An empty text gives no lines; a text ending in a line break gives no empty last line.
std::vector<std::string> splitLines(std::string_view text);

// Removes blanks, tabs and line breaks at both ends.
std::string trimmedText(std::string_view text);

// Cuts a UTF-8 text after `chars` characters, never inside one; true when something was cut.
bool cutUtf8(std::string& text, size_t chars);

// Where the words of a piece of SQL begin and end, passing over blanks, line breaks and
// comments the way the server's parser does; literals (also q'{...}'), quoted names and
// comments are never cut. A text without words gives {size, size}.
struct WordSpan {
    size_t begin = 0;   // the first word
    size_t end = 0;     // just after the last word
};
WordSpan wordSpan(std::string_view text);

// Whether the text ends inside a "--" comment, so that whatever followed it on the same line
// would belong to the comment.
bool endsInLineComment(std::string_view text);

// The length of the literal, quoted name or comment that starts at text[pos], or 0 when none
// starts there. An unclosed one runs to the end of the text.
size_t quotedOrCommentLength(std::string_view text, size_t pos);

} // namespace fb
