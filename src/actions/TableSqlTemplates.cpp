/*
 * Writes sample Insert, Select, Update and Delete statements for a table, built from its columns
 * and key. TableSqlTemplatesOrThrow reads the columns with ReadFieldDefs and the key with
 * KeyFieldsOfTable, and TableSqlTemplatesText turns both into text without touching the database.
 * Key fields travel between these steps as one string separated by semicolons. Each reading
 * function opens a read-only transaction of its own, so the columns and the key are not one common
 * snapshot.
 */
#include "actions/TableSqlTemplates.h"

#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/SqlText.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <set>
#include <utility>

namespace actions {

namespace {

const char* const Eol = "\r\n";

// The writable fields, in column order; for an insert without those the server fills in
// (identity columns GENERATED ALWAYS).
std::vector<std::string> writableFields(const FieldDefs& fields, bool forInsert = false)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (!IsReadOnlyField(fields, i) && !(forInsert && fields[i].generatedAlways))
            names.push_back(fields[i].name);
    return names;
}

// Removes blanks only, not tabs or line ends; a string of nothing but blanks becomes empty.
std::string trimBlanks(const std::string& s)
{
    std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    std::size_t last = s.find_last_not_of(' ');
    return s.substr(first, last - first + 1);
}

} // namespace

std::string ReplaceChar(const std::string& text, char from, char to)
{
    std::string out = text;
    for (char& c : out)
        if (c == from)
            c = to;
    return out;
}

// Takes the key fields separated by semicolons or commas, with or without blanks around them. "A;
// B" gives the line "where", then " A =: OLD_A", then " and B =: OLD_B", each closed by a line
// end.
std::string BuildWhereClause(const std::string& keyFields)
{
    // Without a key the template carries a readable remark in place of a condition. This text has
    // no line end of its own, unlike the one built below.
    if (keyFields.empty())
        return "where [No Prim or Unique Index]";
    std::string list = ReplaceChar(keyFields, ',', ';');
    std::vector<std::string> names;
    std::size_t pos = 0;
    for (;;) {
        std::size_t end = list.find(';', pos);
        // The last name has no separator after it, so it takes the rest of the string and the loop
        // ends behind it.
        names.push_back(trimBlanks(list.substr(pos, end == std::string::npos ? std::string::npos : end - pos)));
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    std::string out = std::string("where") + Eol;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            out += " and";
        out += " " + names[i] + " =: OLD_" + names[i] + Eol;
    }
    return out;
}

// A position past the end counts as writable and is not an error.
bool IsReadOnlyField(const FieldDefs& fields, std::size_t position)
{
    return position < fields.size() && fields[position].readOnly;
}

// Inserts and updates use different column lists: a GENERATED ALWAYS column is left out of the
// insert but stays in the update, while computed columns are missing from both. The select names
// every column.
std::string TableSqlTemplatesText(const FieldDefs& fields, const std::string& table, const std::string& keyFields)
{
    std::vector<std::string> writable = writableFields(fields);
    std::vector<std::string> inserted = writableFields(fields, true);
    std::string out;
    auto line = [&out](const std::string& text) { out += text + Eol; };

    line(" ");
    line("/* ---- Insert SQL---- */");
    line("Insert into " + table + " (");
    // The last column closes the parenthesis in place of a comma: A and B give "A," and "B)". The
    // values below must run over the same list to stay in step with the names.
    for (std::size_t i = 0; i < inserted.size(); ++i)
        line(inserted[i] + (i + 1 == inserted.size() ? ")" : ","));
    line("values (");
    for (std::size_t i = 0; i < inserted.size(); ++i)
        line(":" + inserted[i] + (i + 1 == inserted.size() ? ")" : ","));
    line(" ");
    line("/* ---- Select SQL---- */");
    for (std::size_t i = 0; i < fields.size(); ++i)
        line((i == 0 ? "select " : "") + fields[i].name + (i + 1 == fields.size() ? "" : ","));
    line(" from " + table);
    // The key fields arrive with semicolons, while the SQL list needs commas.
    line("order by " + ReplaceChar(keyFields, ';', ','));
    line(" ");
    line("/* ---- Update SQL---- */");
    line("update " + table);
    line("Set");
    for (std::size_t i = 0; i < writable.size(); ++i)
        line(writable[i] + " =: " + writable[i] + (i + 1 == writable.size() ? "" : ","));
    line(BuildWhereClause(keyFields));
    line(" ");
    line("/* ---- Delete SQL---- */");
    line("Delete from " + table + " " + BuildWhereClause(keyFields));
    line(" ");
    return out;
}

std::string TableQuerySql(const std::string& table)
{
    // Quoted where the parser of any version reads the name as a keyword: quotes are never wrong.
    return "select * from " + fb::quoteIdentifier(table, TableQueryDialect, NewestEngine);
}

// Column names and their order come from the description of a prepared "select *", which is never
// fetched from; the catalogue query before it only supplies which of them are computed or always
// generated.
FieldDefs ReadFieldDefs(fb::Attachment& database, const std::string& table)
{
    fb::Transaction tr(database, fb::Transaction::Mode::ReadOnly);
    // Computed columns cannot be written; an identity column GENERATED ALWAYS (type 0, which
    // Firebird 3 does not make) takes no value in an insert.
    std::set<std::string> computed, always;
    {
        // Returns only the columns that need a mark, so an ordinary column appears in neither set.
        // A computed column goes into the first set whatever its identity type.
        fb::Statement q(tr, "select rf.rdb$field_name, case when f.rdb$computed_blr is not null then 1 else 0 end "
                            "from rdb$relation_fields rf "
                            "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
                            "where rf.rdb$relation_name = ? and (f.rdb$computed_blr is not null "
                            "or rf.rdb$identity_type = 0)");
        q.bind(0, table);
        while (q.fetch())
            (q.integer(1) ? computed : always).insert(q.trimmed(0));
    }
    fb::Statement query(tr, TableQuerySql(table), TableQueryDialect);
    FieldDefs fields;
    for (unsigned i = 0; i < query.columnCount(); ++i) {
        FieldDef f;
        f.name = query.columnName(i);
        // The sets hold names of this table's columns, so a mark counts only if the server reports
        // the column as coming from this very table.
        f.readOnly = query.columnRelation(i) == table && computed.count(f.name) != 0;
        f.generatedAlways = query.columnRelation(i) == table && always.count(f.name) != 0;
        fields.push_back(std::move(f));
    }
    tr.commit();
    return fields;
}

// Gives the fields of the first index that fits, joined by semicolons, or an empty string if none
// does. The query returns one row per index segment, ordered by index and then by position, so a
// primary key on A and B arrives as two rows and becomes "A;B".
std::string IndexFieldsWithOption(fb::Attachment& database, const std::string& table, TIndexOption option)
{
    if (table.empty())
        return {};
    fb::Transaction tr(database, fb::Transaction::Mode::ReadOnly);
    fb::Statement q(tr, "select i.rdb$index_name, i.rdb$unique_flag, "
                        "(select count(*) from rdb$relation_constraints rc "
                        "where rc.rdb$index_name = i.rdb$index_name and rc.rdb$constraint_type = 'PRIMARY KEY'), "
                        "s.rdb$field_name "
                        "from rdb$indices i "
                        "left join rdb$index_segments s on s.rdb$index_name = i.rdb$index_name "
                        "where i.rdb$relation_name = ? "
                        "order by i.rdb$index_id, s.rdb$field_position");
    q.bind(0, table);
    std::string found;       // the index that matched
    std::string fields;
    while (q.fetch()) {
        std::string index = q.trimmed(0);
        // The rows of one index stand together, so a new name after a match means that the index
        // is complete. Without this stop the fields of a second unique index would be added to the
        // first.
        if (!found.empty() && index != found)
            break;
        // The third column counts the primary key constraints resting on the index. The unique
        // flag alone does not tell a primary key from another unique index.
        bool matches = option == TIndexOption::ixPrimary ? q.integer(2) > 0 : q.integer(1) != 0;
        if (!matches)
            continue;
        found = index;
        // The outer join yields a null field for an index without segments, such as one on an
        // expression. It still counts as the match but adds no field.
        if (!q.isNull(3))
            fields += (fields.empty() ? "" : ";") + q.trimmed(3);
    }
    // The loop may have stopped with rows left, so the cursor is closed before the commit.
    q.closeCursor();
    tr.commit();
    return fields;
}

// A unique index stands in only when the primary key gives no fields. If both give none, the empty
// result leads to the remark in BuildWhereClause.
std::string KeyFieldsOfTable(fb::Attachment& database, const std::string& table)
{
    std::string key = IndexFieldsWithOption(database, table, TIndexOption::ixPrimary);
    if (key.empty())
        key = IndexFieldsWithOption(database, table, TIndexOption::ixUnique);
    return key;
}

std::string TableSqlTemplatesOrThrow(fb::Attachment& database, const std::string& table)
{
    // Built outside the try block so that the handler can use it.
    const std::string sql = TableQuerySql(table);
    try {
        FieldDefs fields = ReadFieldDefs(database, table);
        std::string key = KeyFieldsOfTable(database, table);
        return TableSqlTemplatesText(fields, table, key);
    } catch (const fb::Error& e) {
        // Keeps the error code and adds the table query after a carriage return. The query is
        // added even if the failure came from reading the key. Exceptions of other types pass
        // through unchanged.
        throw fb::Error(e.code(), std::string(e.what()) + "\r" + sql);
    }
}

} // namespace actions
