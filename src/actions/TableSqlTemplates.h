#pragma once

// Ready-to-edit insert, select, update and delete statements for a table, keyed on its
// primary key, else on a unique key. The text goes below the table's DDL in the metadata
// window and vigilo-cli prints it; every line ends with carriage return and line feed. No
// display: the table action that reads them for the window is actions/TableSqlTemplatesAction.h.

#include <cstddef>
#include <string>
#include <vector>

namespace fb {
class Attachment;
}

namespace actions {

// Index options a key can be looked for by.
enum class TIndexOption { ixPrimary, ixUnique };

// A field definition of the table's query: the field's name, whether it is read-only
// (computed columns are), and whether it is an identity column GENERATED ALWAYS (Firebird 4
// and later), to which an insert gives no value: the server refuses one.
struct FieldDef {
    std::string name;
    bool readOnly = false;
    bool generatedAlways = false;
};
using FieldDefs = std::vector<FieldDef>;

// A copy of the text with every `from` replaced by `to`.
std::string ReplaceChar(const std::string& text, char from, char to);

// The where block for a key field list (names separated by ";" or ","): "where" and one
// line per key field, each comparing the field with its OLD_ parameter, the block ended by
// a line break; "where [No Prim or Unique Index]" without a line break for an empty list.
std::string BuildWhereClause(const std::string& keyFields);

// Whether the field definition at the position is read-only; false past the end.
bool IsReadOnlyField(const FieldDefs& fields, std::size_t position);

// The template text for the field definitions (in column order), the table name as given and
// the key field list (names separated by ";", empty without key).
std::string TableSqlTemplatesText(const FieldDefs& fields, const std::string& table, const std::string& keyFields);

// The statement whose field definitions the templates use: "select * from " and the table's
// name, quoted where it needs quotes (also where only Firebird 4 or 5 reads it as a keyword),
// so that no table name changes what it does. It is
// prepared in dialect 3 in every database: dialects 1 and 2 know no quoted names, and a
// table made in dialect 3 keeps its name when the database is set to dialect 1.
inline constexpr unsigned TableQueryDialect = 3;
inline constexpr int NewestEngine = 5;   // the newest Firebird whose keywords the quoting knows
std::string TableQuerySql(const std::string& table);

// Field definitions of "select * from " + table on an open database, in column order. The
// types of Firebird 4 and later (INT128, DECFLOAT, the time-zone types) come described as text,
// which every attachment asks such a server for.
FieldDefs ReadFieldDefs(fb::Attachment& database, const std::string& table);

// The field list ("A;B", in key order) of the first index of the table that has the option:
// the primary-key index for ixPrimary, an index with the unique flag for ixUnique. Indexes are
// taken in the server's order (the order of their index ids). Empty for an empty table name
// or when no index matches. The database must be open.
std::string IndexFieldsWithOption(fb::Attachment& database, const std::string& table, TIndexOption option);

// The key field list: the primary key's fields, else the first unique index's.
std::string KeyFieldsOfTable(fb::Attachment& database, const std::string& table);

// The templates of a table on an open database. A failure while reading the field or index
// definitions throws fb::Error whose message is the server's, a carriage return and the
// statement's text.
std::string TableSqlTemplatesOrThrow(fb::Attachment& database, const std::string& table);

} // namespace actions
