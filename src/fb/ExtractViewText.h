#pragma once

// The statement of a view read as far as its "*" items need it: which sources each one
// covers, in UNION branches, common table expressions and derived tables at any depth, and
// what it gives now and gave when the view was made. Only the extraction uses it.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fb::extract {

// The columns of a table, view or selectable procedure that a view reads: those it has now,
// in order, and those of them the catalogue shows the view was made with (nullopt where it
// does not tell; the source counts as unchanged then).
struct SourceColumns {
    std::vector<std::string> now;
    std::optional<std::set<std::string>> then;
    // RDB$FIELD_ID of each column of `now` (tables and views): the order they were added in.
    // Where the catalogue does not tell which columns the view was made with but a column list
    // fixes how many, those are the first ones added.
    std::vector<int> ids;
};

// Finds a source of the view by name (and package, for packaged procedures).
using SourceLookup = std::function<std::optional<SourceColumns>(const std::string& package, const std::string& name)>;

// What the catalogue says of the view itself: its columns in order and, for each, the column
// of a table or view it shows as it is, where the catalogue names one.
struct ViewFacts {
    std::vector<std::string> columns;
    std::vector<std::optional<std::pair<std::string, std::string>>> shows;   // (relation, column)
};

// The view's statement with every "*" written out whose sources gained or moved columns since
// the view was made, where the number or order of its columns matters: in what makes the
// view's own columns, in UNION branches, and in derived tables and common table expressions
// that have a column list or whose columns pass on through another "*". Everything else stays
// as written, and so does the whole statement where it cannot be read or a "*" not resolved.
// `quote` writes a name as the database's dialect needs it.
std::string rewriteStaleStars(const std::string& source, const ViewFacts& facts, const SourceLookup& lookup,
                              const std::function<std::string(const std::string&)>& quote);

} // namespace fb::extract
