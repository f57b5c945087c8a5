#pragma once

// The names of a database's user tables, as the "Tables" node of a database lists them.

#include <string>
#include <vector>

namespace fb {
class Attachment;
}

namespace actions {

// Relations that are not views and whose system flag is 0, sorted by name.
extern const char* const TableNamesSql;

// The table names of an open database, in the order read, trailing blanks removed.
std::vector<std::string> ReadTableNames(fb::Attachment& database);

} // namespace actions
