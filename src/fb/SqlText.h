#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fb {

// True for the words the Firebird 3 parser knows as keywords, reserved or not.
// The comparison is exact: keywords are upper case.
bool isKeyword(std::string_view word);

// Writes a metadata name so that the server reads back exactly that name.
// In dialect 3 a name is put in double quotes (with inner quotes doubled) unless it
// consists of upper-case letters, digits, "_" and "$" only, starts with a letter and
// is no keyword. Dialects 1 and 2 know no quoted names; the name is written as it is.
std::string quoteIdentifier(std::string_view name, int dialect = 3);

// A text literal: the text in single quotes, inner single quotes doubled.
std::string quoteLiteral(std::string_view text);

// Splits a text into lines at "\n"; a "\r" before the line break is dropped.
// An empty text gives no lines; a text ending in a line break gives no empty last line.
std::vector<std::string> splitLines(std::string_view text);

// Removes blanks, tabs and line breaks at both ends.
std::string trimmedText(std::string_view text);

} // namespace fb
