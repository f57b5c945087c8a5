/*
 * Reads the system tables of a Firebird database and turns them into a map of text keys and text
 * values, so that two databases can be compared object by object. A Reader runs one query after
 * another in a single read-only transaction, each section adding its entries to a shared store
 * that read() finally sorts and joins. The version flags come first because they decide which
 * columns later queries may name, and the array bounds and index maps are filled before the
 * sections that look things up in them. Numbers in names the server made up are cut out on the
 * way, since they depend on the order in which objects were created. The comparison at the end
 * lists what is missing, different or extra.
 */
#include "ddl/Fingerprint.h"

#include "fb/Attachment.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace ddltest {

namespace {

// At least one digit must follow position from, so a bare prefix gives false. The size test also
// comes first so that begin() + from never points past the end. The cast matters because isdigit
// is undefined for negative char values.
bool allDigits(const std::string& s, size_t from)
{
    return s.size() > from && std::all_of(s.begin() + static_cast<long>(from), s.end(),
                                          [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// A text on one line: backslash, carriage return and line feed written as escapes.
std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // The backslash is doubled so that the result stays unambiguous: a real line feed becomes
        // \n, while a source that already holds a backslash and an n becomes \\n.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Brackets keep NULL apart from text: NULL gives <null>, an empty string gives [], and a text that
// reads <null> gives [<null>].
std::string opt(const fb::Statement& q, unsigned i)
{
    return q.isNull(i) ? std::string("<null>") : "[" + escaped(q.text(i)) + "]";
}

// For names that go into a key: RDB$12 in one database and RDB$15 in another both give RDB$# and
// so meet under the same key.
std::string name(const fb::Statement& q, unsigned i) { return generatedNameKind(q.trimmed(i)); }

// The fields of RDB$FIELDS that make a type, and what else a field source holds. Flags that
// the server leaves NULL or sets to 0 for the same meaning are read as 0.
const char* const FieldColumns =
    "f.rdb$field_type, f.rdb$field_sub_type, f.rdb$field_length, f.rdb$field_scale, f.rdb$field_precision, "
    "f.rdb$character_length, f.rdb$character_set_id, f.rdb$collation_id, f.rdb$segment_length, f.rdb$dimensions, "
    "coalesce(f.rdb$null_flag, 0), f.rdb$default_source, f.rdb$validation_source, f.rdb$computed_source";
// Must equal the number of expressions in FieldColumns and of labels in fieldText(). Queries that
// select more after these columns compute the position from it: the description in domains() is
// column 1 + 14 = 15, the identity sequence in columns() starts at 11 + 14 = 25.
constexpr unsigned FieldColumnCount = 14;

// The argument first is the position of f.rdb$field_type in the caller's query: 1 in domains(), 11
// in columns(), 19 in parameters(). A column put in front of FieldColumns in one of those queries
// shifts this number too.
std::string fieldText(const fb::Statement& q, unsigned first)
{
    static const char* const labels[] = {"type", "sub", "len", "scale", "prec", "chars", "cs", "coll", "seg", "dims",
                                         "null", "default", "check", "computed"};
    std::string out;
    for (unsigned i = 0; i < FieldColumnCount; ++i)
        out += std::string(i ? " " : "") + labels[i] + "=" + opt(q, first + i);
    return out;
}

// Bytes as hexadecimal digits.
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned char so that both halves stay within 0 to 15; a negative
    // char would index before the table. Byte 0xA5 gives 10 and 5, written A5.
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Made for one call of read(): the sections add to m_values without clearing it, and read() ends
// by committing the transaction they all use.
class Reader {
public:
    explicit Reader(fb::Attachment& att) : m_tr(att, fb::Transaction::Mode::ReadOnly) {}

    // The order of the calls is part of the logic. structure() must precede every section that
    // asks for version-dependent columns, domains() must precede columns(), which needs the array
    // bounds, and indexes() must precede constraints(), which names indexes by their table and
    // fields.
    Fingerprint read()
    {
        structure();
        database();
        domains();
        relations();
        columns();
        indexes();
        constraints();
        routines();
        triggers();
        smallObjects();
        privileges();
        // The statements are local to the section methods, so all of them are gone before the
        // transaction ends here.
        m_tr.commit();
        Fingerprint out;
        for (auto& [key, values] : m_values) {
            // Several objects may share a key (two checks alike on one table); their order is the server's.
            std::sort(values.begin(), values.end());
            // Equal values are kept, not merged: two identical checks on a table leave "v | v", so
            // a database that has only one of them still shows a difference.
            std::string& slot = out[key];
            for (const std::string& v : values)
                slot += (slot.empty() ? "" : " | ") + v;
        }
        return out;
    }

private:
    // Appends and never overwrites, because keys built from shortened names can coincide for
    // different objects.
    void add(const std::string& key, const std::string& value) { m_values[key].push_back(value); }

    // The columns a catalogue has depend on its ODS: 13.0 (Firebird 4) adds SQL SECURITY,
    // publications and system privileges, 13.1 (Firebird 5) the conditions of partial indexes.
    void structure()
    {
        fb::Statement q(m_tr, "select mon$ods_major, mon$ods_minor from mon$database");
        if (q.fetch()) {
            m_ods13 = q.integer(0) >= 13;
            // The minor number counts only within 13: 13.0 gives false, 13.1 true, and 14.0 is
            // true by its major number alone. If no row comes back, both flags stay false and the
            // queries use only the older columns.
            m_ods131 = q.integer(0) > 13 || (q.integer(0) == 13 && q.integer(1) >= 1);
        }
    }
    // The SQL SECURITY column of a table of the catalogue, where it has one.
    std::string security(const std::string& column = "rdb$sql_security") const
    {
        // The typed NULL stands in the place of the column, so the positions of the select list
        // are the same for each version and the value reads security=<null> on an older one. The
        // parameter lets a query with a table alias pass the qualified name.
        return m_ods13 ? column : "cast(null as boolean)";
    }
    // The current value of a sequence, which only GEN_ID tells.
    std::string currentValue(const std::string& generator)
    {
        std::string quoted;
        // The name becomes a quoted identifier inside the statement text, so a double quote in it
        // must be doubled: A"B is sent as "A""B". Quoting also keeps lower case and special
        // characters as they are.
        for (char c : generator)
            quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        // A step of 0 returns the value without moving the sequence, so reading the fingerprint
        // does not change what it describes.
        fb::Statement q(m_tr, "select gen_id(\"" + quoted + "\", 0) from rdb$database");
        return q.fetch() ? q.text(0) : std::string("?");
    }

    void database()
    {
        fb::Statement q(m_tr, "select rdb$character_set_name, rdb$description, rdb$linger, " + security()
                                  + " from rdb$database");
        while (q.fetch())
            add("database", "charset=" + q.trimmed(0) + " descr=" + opt(q, 1) + " linger=" + opt(q, 2)
                                + " security=" + opt(q, 3));
        // The publication tables do not exist before ODS 13, and preparing a query on them there
        // would fail, so they are skipped rather than replaced by NULL.
        if (m_ods13) {
            fb::Statement p(m_tr, "select rdb$publication_name, rdb$owner_name, rdb$system_flag, rdb$active_flag, "
                                  "rdb$auto_enable from rdb$publications");
            while (p.fetch())
                add("publication " + p.trimmed(0), "system=" + opt(p, 2) + " active=" + opt(p, 3) + " auto=" + opt(p, 4));
            fb::Statement t(m_tr, "select rdb$publication_name, rdb$table_name from rdb$publication_tables");
            while (t.fetch())
                add("publication table " + t.trimmed(0) + " " + t.trimmed(1), "in");
        }
        fb::Statement t(m_tr, "select rdb$field_name, rdb$type, rdb$type_name, rdb$description from rdb$types "
                              "where coalesce(rdb$system_flag, 0) = 0");
        while (t.fetch())
            add("type " + t.trimmed(0) + " " + t.text(1), t.trimmed(2) + " descr=" + opt(t, 3));
        // There is no filter on the system flag here, unlike in most other queries: the default
        // collation of a built-in character set can be changed with ALTER CHARACTER SET, and that
        // has to show.
        fb::Statement cs(m_tr, "select rdb$character_set_name, rdb$default_collate_name, rdb$description "
                               "from rdb$character_sets");
        while (cs.fetch())
            add("charset " + cs.trimmed(0), "default=" + cs.trimmed(1) + " descr=" + opt(cs, 2));
        fb::Statement co(m_tr, "select c.rdb$collation_name, s.rdb$character_set_name, c.rdb$base_collation_name, "
                               "c.rdb$collation_attributes, c.rdb$specific_attributes, c.rdb$description "
                               "from rdb$collations c join rdb$character_sets s "
                               "on s.rdb$character_set_id = c.rdb$character_set_id "
                               "where coalesce(c.rdb$system_flag, 0) = 0");
        while (co.fetch())
            add("collation " + co.trimmed(0), co.trimmed(1) + " base=" + co.trimmed(2) + " attrs=" + co.text(3)
                                                  + " specific=" + opt(co, 4) + " descr=" + opt(co, 5));
    }

    void domains()
    {
        fb::Statement q(m_tr, std::string("select f.rdb$field_name, ") + FieldColumns
                                  + ", f.rdb$description from rdb$fields f where coalesce(f.rdb$system_flag, 0) = 0");
        while (q.fetch()) {
            const std::string n = q.trimmed(0);
            // A name that changes when shortened was given by the server: RDB$12 becomes RDB$# and
            // is skipped, a domain D_MONEY stays the same and is recorded.
            if (generatedNameKind(n) != n)
                continue;   // the own types of columns and parameters come with them
            add("domain " + n, fieldText(q, 1) + " descr=" + opt(q, 1 + FieldColumnCount));
        }
        fb::Statement d(m_tr, "select d.rdb$field_name, d.rdb$dimension, d.rdb$lower_bound, d.rdb$upper_bound "
                              "from rdb$field_dimensions d join rdb$fields f on f.rdb$field_name = d.rdb$field_name "
                              "where coalesce(f.rdb$system_flag, 0) = 0");
        // Bounds are collected under the real name for generated field sources too, since
        // columns() looks them up there. Dimension 0 running from 1 to 10 gives [0:1..10], and
        // further dimensions are appended to the same text.
        while (d.fetch())
            m_dimensions[d.trimmed(0)] += "[" + d.text(1) + ":" + d.text(2) + ".." + d.text(3) + "]";
        for (const auto& [field, text] : m_dimensions)
            if (generatedNameKind(field) == field)
                add("domain " + field, "bounds=" + text);
    }

    void relations()
    {
        fb::Statement q(m_tr, "select rdb$relation_name, rdb$relation_type, rdb$view_source, rdb$external_file, "
                              "rdb$description, " + security() + " from rdb$relations where coalesce(rdb$system_flag, 0) = 0");
        while (q.fetch()) {
            const std::string n = q.trimmed(0);
            // Only a view has a source, so a view gets two entries: its text under "view" and its
            // other properties under "relation", as a table does.
            if (!q.isNull(2))
                add("view " + n, opt(q, 2));
            add("relation " + n, "type=" + q.text(1) + " file=" + opt(q, 3) + " descr=" + opt(q, 4)
                                     + " security=" + opt(q, 5));
        }
        fb::Statement v(m_tr, "select rdb$view_name, rdb$view_context, rdb$context_name, rdb$relation_name, "
                              "rdb$context_type, rdb$package_name from rdb$view_relations");
        while (v.fetch())
            add("view context " + v.trimmed(0) + " " + v.text(1),
                v.trimmed(2) + " " + v.trimmed(3) + " " + v.text(4) + " " + v.trimmed(5));
    }

    void columns()
    {
        fb::Statement q(m_tr, "select rf.rdb$relation_name, rf.rdb$field_name, rf.rdb$field_source, "
                              "rf.rdb$field_position, rf.rdb$default_source, coalesce(rf.rdb$null_flag, 0), rf.rdb$collation_id, "
                              "rf.rdb$description, rf.rdb$identity_type, rf.rdb$base_field, rf.rdb$view_context, "
                              + std::string(FieldColumns)
                              + ", g.rdb$generator_name, g.rdb$initial_value, g.rdb$generator_increment"
                                " from rdb$relation_fields rf "
                                "join rdb$relations r on r.rdb$relation_name = rf.rdb$relation_name "
                                "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
                                "left join rdb$generators g on g.rdb$generator_name = rf.rdb$generator_name "
                                "where coalesce(r.rdb$system_flag, 0) = 0");
        while (q.fetch()) {
            const std::string source = q.trimmed(2);
            // A named domain is recorded by name alone, its details being compared under its own
            // key. A generated source such as RDB$12 is spelled out field by field instead,
            // because its number says nothing about the type and may differ between equal
            // databases.
            std::string type = generatedNameKind(source) == source ? "domain=" + source : fieldText(q, 11);
            if (generatedNameKind(source) != source && m_dimensions.count(source))
                type += " bounds=" + m_dimensions[source];
            // An identity column's sequence: where it starts, its step and where it stands.
            const unsigned g = 11 + FieldColumnCount;
            // The left join leaves the generator name NULL for columns without a sequence. Start
            // 500, step 1 and current value 501 read sequence=[500]/[1]/501. The sequence's own
            // name is not written, but currentValue() needs the real, unshortened one.
            if (!q.isNull(g))
                type += " sequence=" + opt(q, g + 1) + "/" + opt(q, g + 2) + "/" + currentValue(q.trimmed(g));
            add("column " + q.trimmed(0) + "." + q.trimmed(1),
                "pos=" + q.text(3) + " " + type + " default=" + opt(q, 4) + " null=" + opt(q, 5) + " coll="
                    + opt(q, 6) + " descr=" + opt(q, 7) + " identity=" + opt(q, 8) + " base=" + opt(q, 9)
                    + " ctx=" + opt(q, 10));
        }
    }

    // Index fields in key order, by index name.
    std::map<std::string, std::string> indexFields()
    {
        std::map<std::string, std::string> fields;
        fb::Statement q(m_tr, "select s.rdb$index_name, s.rdb$field_name from rdb$index_segments s "
                              "join rdb$indices i on i.rdb$index_name = s.rdb$index_name "
                              "where coalesce(i.rdb$system_flag, 0) = 0 order by s.rdb$index_name, s.rdb$field_position");
        // The query's order puts the fields in key order, so an index on A and then B gives "A,B"
        // and differs from one on B and A. An index without segments gets no entry and later reads
        // as an empty text.
        while (q.fetch())
            fields[q.trimmed(0)] += (fields[q.trimmed(0)].empty() ? "" : ",") + q.trimmed(1);
        return fields;
    }

    // An index by its name, or by its table, fields and expression where the server named it.
    std::string indexKey(const std::string& index)
    {
        // An empty name comes back as it is, which covers constraints without an index and indexes
        // that reference no other. A generated one is rewritten: RDB$PRIMARY3 on ORDERS with the
        // field ID gives ORDERS(ID). This relies on both index maps being filled.
        if (index.empty() || generatedNameKind(index) == index)
            return index;
        return m_indexRelations[index] + "(" + m_indexFields[index] + ")";
    }

    void indexes()
    {
        // Both maps are completed before the main loop starts, because a foreign key's index
        // refers to another index, which may come later in the result and must already be
        // resolvable by indexKey().
        m_indexFields = indexFields();
        {
            fb::Statement r(m_tr, "select rdb$index_name, rdb$relation_name from rdb$indices "
                                  "where coalesce(rdb$system_flag, 0) = 0");
            while (r.fetch())
                m_indexRelations[r.trimmed(0)] = r.trimmed(1);
        }
        fb::Statement q(m_tr, "select rdb$index_name, rdb$relation_name, coalesce(rdb$unique_flag, 0), coalesce(rdb$index_type, 0), "
                              "coalesce(rdb$index_inactive, 0), rdb$expression_source, rdb$foreign_key, rdb$description, "
                              + std::string(m_ods131 ? "rdb$condition_source" : "cast(null as blob sub_type text)")
                              + " from rdb$indices where coalesce(rdb$system_flag, 0) = 0");
        while (q.fetch()) {
            const std::string n = q.trimmed(0);
            add("index " + indexKey(n), "on=" + q.trimmed(1) + " fields=" + m_indexFields[n] + " unique=" + opt(q, 2)
                                            + " desc=" + opt(q, 3) + " inactive=" + opt(q, 4) + " expr=" + opt(q, 5)
                                            + " references=" + indexKey(q.trimmed(6)) + " descr=" + opt(q, 7)
                                            + " where=" + opt(q, 8));
        }
    }

    void constraints()
    {
        // A CHECK is carried out by several triggers with the same source, so only the one of type
        // 1, before insert, is asked for its text. For NOT NULL constraints rdb$trigger_name holds
        // the column name, which the second subquery fetches. "first 1" keeps each subquery to the
        // single row it may return.
        fb::Statement q(m_tr, "select rc.rdb$constraint_name, rc.rdb$constraint_type, rc.rdb$relation_name, "
                              "rc.rdb$index_name, ref.rdb$update_rule, ref.rdb$delete_rule, "
                              "(select first 1 t.rdb$trigger_source from rdb$check_constraints cc "
                              "join rdb$triggers t on t.rdb$trigger_name = cc.rdb$trigger_name "
                              "where cc.rdb$constraint_name = rc.rdb$constraint_name and t.rdb$trigger_type = 1), "
                              "(select first 1 cc.rdb$trigger_name from rdb$check_constraints cc "
                              "where cc.rdb$constraint_name = rc.rdb$constraint_name) "
                              "from rdb$relation_constraints rc "
                              "left join rdb$ref_constraints ref on ref.rdb$constraint_name = rc.rdb$constraint_name "
                              "join rdb$relations r on r.rdb$relation_name = rc.rdb$relation_name "
                              "where coalesce(r.rdb$system_flag, 0) = 0");
        while (q.fetch()) {
            const std::string n = q.trimmed(0), type = q.trimmed(1), relation = q.trimmed(2);
            std::string key = n;
            // For example, INTEG_5 as a NOT NULL on column A of table T gets the key "constraint
            // NOT NULL T.A", and a primary key on ID gets "constraint PRIMARY KEY T(ID)". A name
            // chosen by the user is the key itself.
            if (generatedNameKind(n) != n) {
                // Named by the server: known by what it is on.
                if (type == "NOT NULL")
                    key = relation + "." + q.trimmed(7);
                else if (type == "CHECK")
                    key = relation + " " + opt(q, 6);
                else
                    key = relation + "(" + m_indexFields[q.trimmed(3)] + ")";
            }
            add("constraint " + type + " " + key, "name=" + generatedNameKind(n) + " on=" + relation + " index="
                                                      + indexKey(q.trimmed(3)) + " rules=" + opt(q, 4) + "/"
                                                      + opt(q, 5) + " check=" + opt(q, 6));
        }
    }

    // Serves both parameter tables, whose columns are named differently. The kind is the prefix of
    // the keys and also picks the columns, so it must be exactly "function" for function
    // arguments.
    void parameters(const std::string& table, const std::string& routineColumn, const std::string& kind)
    {
        const bool function = kind == "function";
        // Where one table lacks a column the other has, a constant 0 fills its place, so the
        // positions used below hold for both: the type 4, the field source 5, the argument's own
        // type 13 to 18, FieldColumns from 19. The left join keeps arguments that have no field
        // source.
        fb::Statement q(m_tr, "select p." + routineColumn + ", coalesce(p.rdb$package_name, ''), p."
                                  + (function ? "rdb$argument_name" : "rdb$parameter_name") + ", p."
                                  + (function ? "rdb$argument_position" : "rdb$parameter_number") + ", "
                                  + (function ? "0" : "p.rdb$parameter_type") + ", p.rdb$field_source, "
                                  + "p.rdb$default_source, coalesce(p.rdb$null_flag, 0), p."
                                  + (function ? "rdb$argument_mechanism" : "rdb$parameter_mechanism")
                                  + ", p.rdb$field_name, p.rdb$relation_name, p.rdb$collation_id, p.rdb$description, "
                                  + (function ? "p.rdb$mechanism, p.rdb$field_type, p.rdb$field_sub_type, "
                                                "p.rdb$field_length, p.rdb$field_scale, p.rdb$character_set_id"
                                              : "0, 0, 0, 0, 0, 0")
                                  + ", " + FieldColumns + " from " + table
                                  + " p left join rdb$fields f on f.rdb$field_name = p.rdb$field_source "
                                    "where coalesce(p.rdb$system_flag, 0) = 0");
        while (q.fetch()) {
            const std::string source = q.trimmed(5);
            std::string type = source.empty() ? "own type" : generatedNameKind(source) == source ? "domain=" + source
                                                                                                 : fieldText(q, 19);
            // The parameter type is in the key because inputs and outputs are numbered separately,
            // each from 0. The first input of a procedure P outside any package has the key
            // "procedure parameter .P.0.0", the first output ".P.1.0".
            add(kind + " parameter " + q.trimmed(1) + "." + q.trimmed(0) + "." + q.text(4) + "." + q.text(3),
                "name=" + q.trimmed(2) + " " + type + " default=" + opt(q, 6) + " null=" + opt(q, 7) + " mechanism="
                    + opt(q, 8) + " of=" + q.trimmed(10) + "." + q.trimmed(9) + " coll=" + opt(q, 11) + " descr="
                    + opt(q, 12) + " own=" + q.text(13) + "/" + q.text(14) + "/" + q.text(15) + "/" + q.text(16)
                    + "/" + q.text(17) + "/" + q.text(18));
        }
    }

    void routines()
    {
        // A missing package becomes an empty text, so a standalone procedure P has the key .P and
        // does not collide with PK.P inside a package.
        fb::Statement p(m_tr, "select rdb$procedure_name, coalesce(rdb$package_name, ''), rdb$procedure_source, "
                              "rdb$procedure_type, rdb$engine_name, rdb$entrypoint, rdb$description, " + security()
                                  + " from rdb$procedures where coalesce(rdb$system_flag, 0) = 0");
        while (p.fetch())
            add("procedure " + p.trimmed(1) + "." + p.trimmed(0), "source=" + opt(p, 2) + " type=" + opt(p, 3)
                                                                      + " engine=" + opt(p, 4) + " entry=" + opt(p, 5)
                                                                      + " descr=" + opt(p, 6) + " security=" + opt(p, 7));
        parameters("rdb$procedure_parameters", "rdb$procedure_name", "procedure");
        fb::Statement f(m_tr, "select rdb$function_name, coalesce(rdb$package_name, ''), rdb$function_source, "
                              "rdb$module_name, rdb$entrypoint, rdb$return_argument, rdb$engine_name, "
                              "coalesce(rdb$deterministic_flag, 0), coalesce(rdb$legacy_flag, 0), rdb$description, "
                                  + security() + " from rdb$functions where coalesce(rdb$system_flag, 0) = 0");
        while (f.fetch())
            add("function " + f.trimmed(1) + "." + f.trimmed(0),
                "source=" + opt(f, 2) + " module=" + opt(f, 3) + " entry=" + opt(f, 4) + " return=" + opt(f, 5)
                    + " engine=" + opt(f, 6) + " deterministic=" + opt(f, 7) + " legacy=" + opt(f, 8)
                    + " descr=" + opt(f, 9) + " security=" + opt(f, 10));
        parameters("rdb$function_arguments", "rdb$function_name", "function");
        fb::Statement k(m_tr, "select rdb$package_name, rdb$package_header_source, rdb$package_body_source, "
                              "rdb$description, " + security() + " from rdb$packages where coalesce(rdb$system_flag, 0) = 0");
        while (k.fetch())
            add("package " + k.trimmed(0), "header=" + opt(k, 1) + " body=" + opt(k, 2) + " descr=" + opt(k, 3)
                                               + " security=" + opt(k, 4));
    }

    void triggers()
    {
        // Triggers listed in rdb$check_constraints are left out: they belong to constraints, and
        // constraints() already records the text of a CHECK.
        fb::Statement q(m_tr, "select t.rdb$trigger_name, t.rdb$relation_name, t.rdb$trigger_sequence, "
                              "t.rdb$trigger_type, t.rdb$trigger_source, coalesce(t.rdb$trigger_inactive, 0), t.rdb$engine_name, "
                              "t.rdb$entrypoint, t.rdb$description, " + security("t.rdb$sql_security")
                                  + " from rdb$triggers t "
                                    "where coalesce(t.rdb$system_flag, 0) = 0 and not exists (select 1 from "
                                    "rdb$check_constraints cc where cc.rdb$trigger_name = t.rdb$trigger_name)");
        while (q.fetch())
            add("trigger " + q.trimmed(0), "on=" + q.trimmed(1) + " position=" + q.text(2) + " type=" + q.text(3)
                                               + " source=" + opt(q, 4) + " inactive=" + opt(q, 5) + " engine="
                                               + opt(q, 6) + " entry=" + opt(q, 7) + " descr=" + opt(q, 8)
                                               + " security=" + opt(q, 9));
    }

    void smallObjects()
    {
        fb::Statement g(m_tr, "select rdb$generator_name, rdb$initial_value, rdb$generator_increment, rdb$description "
                              "from rdb$generators where coalesce(rdb$system_flag, 0) = 0");
        // The key takes the shortened name, but the current value has to be asked for with the
        // real one.
        while (g.fetch())
            add("generator " + name(g, 0), g.text(1) + " by " + g.text(2) + " at " + currentValue(g.trimmed(0))
                                               + " descr=" + opt(g, 3));
        fb::Statement e(m_tr, "select rdb$exception_name, rdb$message, rdb$description from rdb$exceptions "
                              "where coalesce(rdb$system_flag, 0) = 0");
        while (e.fetch())
            add("exception " + e.trimmed(0), opt(e, 1) + " descr=" + opt(e, 2));
        fb::Statement r(m_tr, "select rdb$role_name, rdb$description, "
                                  + std::string(m_ods13 ? "rdb$system_privileges" : "cast(null as char(8) character set octets)")
                                  + " from rdb$roles where coalesce(rdb$system_flag, 0) = 0");
        // The privileges are a set of bits that may hold any byte, so they are written as
        // hexadecimal digits instead of text.
        while (r.fetch())
            add("role " + r.trimmed(0), "descr=" + opt(r, 1) + " privileges=" + (r.isNull(2) ? "<null>" : hex(r.text(2))));
        fb::Statement f(m_tr, "select rdb$function_name, rdb$module_name, rdb$entrypoint, rdb$input_sub_type, "
                              "rdb$output_sub_type, rdb$description from rdb$filters "
                              "where coalesce(rdb$system_flag, 0) = 0");
        while (f.fetch())
            add("filter " + f.trimmed(0), f.trimmed(1) + " " + f.trimmed(2) + " " + f.text(3) + ">" + f.text(4)
                                              + " descr=" + opt(f, 5));
        fb::Statement m(m_tr, "select rdb$map_name, rdb$map_using, rdb$map_plugin, rdb$map_db, rdb$map_from_type, "
                              "rdb$map_from, rdb$map_to_type, rdb$map_to from rdb$auth_mapping "
                              "where coalesce(rdb$system_flag, 0) = 0");
        while (m.fetch())
            add("mapping " + m.trimmed(0), m.trimmed(1) + " " + m.trimmed(2) + " " + m.trimmed(3) + " " + m.trimmed(4)
                                               + " " + m.trimmed(5) + " " + m.text(6) + " " + m.trimmed(7));
    }

    void privileges()
    {
        // Rows without a grantor are left out, and so are those in which a user is his own
        // grantor. The test for user type 8 limits the latter to users, so a grantee of another
        // type that shares the grantor's name is kept.
        fb::Statement q(m_tr, "select rdb$user, rdb$grantor, rdb$privilege, rdb$grant_option, rdb$relation_name, "
                              "rdb$field_name, rdb$user_type, rdb$object_type from rdb$user_privileges "
                              "where rdb$grantor is not null and not (rdb$user = rdb$grantor and rdb$user_type = 8)");
        // Grantor and option are in the value, not the key, so the same privilege given by two
        // grantors gathers under one key as two joined values.
        while (q.fetch())
            add("grant " + name(q, 4) + "." + q.trimmed(5) + " " + q.text(7) + " to " + name(q, 0) + " " + q.text(6)
                    + " " + q.trimmed(2),
                "by=" + q.trimmed(1) + " option=" + opt(q, 3));
    }

    fb::Transaction m_tr;
    bool m_ods13 = false;
    bool m_ods131 = false;
    // The values by key as the sections add them, not yet sorted or joined.
    std::map<std::string, std::vector<std::string>> m_values;
    // Array bounds by the real field source name; filled in domains() and read in columns().
    std::map<std::string, std::string> m_dimensions;
    // This map and the next are keyed by the real index name, generated or not, and filled at the
    // start of indexes().
    std::map<std::string, std::string> m_indexFields;
    std::map<std::string, std::string> m_indexRelations;
};

} // namespace

std::string generatedNameKind(const std::string& n)
{
    // The whole rest after the prefix must be digits: INTEG_12 gives INTEG_#, while INTEG_12A and
    // RDB$ alone come back unchanged. RDB$PRIMARY7 cannot match the short prefix RDB$, since
    // PRIMARY7 is not all digits. Callers compare the result with the input to learn whether a
    // name was generated, and only its form decides that.
    for (const char* prefix : {"INTEG_", "RDB$PRIMARY", "RDB$FOREIGN", "CHECK_", "RDB$"})
        if (n.rfind(prefix, 0) == 0 && allDigits(n, std::string(prefix).size()))
            return std::string(prefix) + "#";
    return n;
}

Fingerprint catalogueFingerprint(fb::Attachment& attachment) { return Reader(attachment).read(); }

// An empty result means that the two are equal. Values are compared as whole texts, so one changed
// property prints the complete expected and actual value of that key.
std::string fingerprintDifferences(const Fingerprint& expected, const Fingerprint& actual)
{
    std::string out;
    for (const auto& [key, value] : expected) {
        auto it = actual.find(key);
        if (it == actual.end())
            out += "  missing: " + key + " = " + value + "\n";
        else if (it->second != value)
            out += "  " + key + "\n    expected: " + value + "\n    actual:   " + it->second + "\n";
    }
    // The first loop walks only the expected keys, so objects that exist only in the actual
    // database need this second pass.
    for (const auto& [key, value] : actual)
        if (!expected.count(key))
            out += "  extra: " + key + " = " + value + "\n";
    return out;
}

} // namespace ddltest
