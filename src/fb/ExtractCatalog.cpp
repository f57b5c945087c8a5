/*
 * Reads the system tables of a Firebird database into a Catalog in memory. load() gives a Loader
 * the transaction and the scope, and Loader::run() goes through the families of objects, each step
 * sending a statement and turning its rows into catalogue entries. Rows that belong to objects of
 * a later step are parked in the loader and joined to them by attachDetails(), and a text too long
 * for its row leaves an empty string that longTexts() fills at the end. Lists are sorted here in
 * byte order, because the loader's own joins and the Catalog's find methods use binary search.
 * Steps build on the results of earlier ones, so their order in run() matters.
 */
#include "fb/ExtractCatalog.h"

#include "fb/Attachment.h"
#include "fb/DatabaseInfo.h"
#include "fb/ServerVersion.h"
#include "fb/SqlText.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <ibase.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

// How the catalogue is read over a slow link. Each statement costs two round trips (its
// prepare, and its execution with the first rows), each further batch of rows one, and each
// blob read about two more. So the catalogue comes in a few statements, each for many kinds of
// objects at once (UNION ALL), and stored texts (sources, defaults, descriptions) come as text in
// their rows where they are short. The few longer ones are fetched afterwards, all together, by
// one more statement, only when there are any. Rows are kept narrow where there are many of
// them: the client fetches them in batches of about a megabyte of declared row width.

namespace fb::catalog {

namespace {

// ---- Pieces of SQL ----------------------------------------------------------------------------

// Widths, in characters, of stored texts that come in their rows.
constexpr int BodyChars = 1000;        // sources of routines, triggers and views
// A width is used twice for the same text: by inRow in the statement of its object, and in the
// list of longTexts() as the limit above which the text is fetched. Both places must name the same
// constant. With 120 in the row and 1000 in the list, a text of 500 characters would be marked as
// longer and never be fetched.
constexpr int ClauseChars = 120;       // defaults, checks, computed and index expressions
constexpr int DescriptionChars = 120;  // descriptions
// Also the border between two ways of reading inside that statement: up to 8000 characters a text
// is cast to varchar and comes with the row, beyond that the blob itself is selected. At four
// bytes a character 8000 characters take 32000 bytes, which stays under Firebird's limit of 32765
// bytes for a varchar.
constexpr int LongChars = 8000;        // the longer ones, in the statement of long texts

std::string num(int n) { return std::to_string(n); }

// A stored text (a blob of the metadata character set) in a row: the text when it has at most
// `chars` characters, and whether it is longer (then the statement of long texts brings it).
std::string inRow(const std::string& column, int chars, const std::string& cs)
{
    // Yields two result columns, so whatever follows it in a select list moves by two positions.
    // With chars = 120, a text of 50 characters gives (text, 0) and one of 300 gives (NULL, 1). A
    // NULL column makes both comparisons unknown and gives (NULL, 0), which is how Loader::text
    // tells a missing text from a long one.
    return "case when char_length(" + column + ") <= " + num(chars) + " then cast(" + column + " as varchar("
         + num(chars) + ") character set " + cs + ") end, "
         + "case when char_length(" + column + ") > " + num(chars) + " then 1 else 0 end";
}

// Names in the system tables are CHAR columns padded with blanks, so they are trimmed on the
// server and sent as varchar. It also takes expressions that are not names: longTexts() passes
// numbers such as rdb$type through it, and the cast turns them into digits that can stand in a
// key.
std::string name(const std::string& column, const std::string& cs)
{
    return "cast(trim(" + column + ") as varchar(255) character set " + cs + ")";
}

// The NULL carries a type and a character set so that a union's branch without this name still has
// the same column type as the branches that have it.
std::string nullName(const std::string& cs) { return "cast(null as varchar(255) character set " + cs + ")"; }

// Character set NONE hands the bytes over without converting them. File and module names and
// messages need that, and so does the bit set of a role's system privileges, which is no text at
// all.
std::string bytes(const std::string& column) { return "cast(" + column + " as varchar(1021) character set none)"; }

// Gives smallint, integer and bigint sources one common type, so the branches of a union agree and
// the reader needs one way to fetch them.
std::string integer(const std::string& column) { return "cast(" + column + " as bigint)"; }

// A BOOLEAN column as 1, 0 or NULL.
std::string flag(const std::string& column)
{
    // For NULL neither condition is true and the case has no else, so NULL comes through as the
    // third state. The readers of SQL SECURITY ask isNull first and only then compare with 0,
    // which keeps "not set" apart from an explicit false.
    return "case when " + column + " then 1 when not " + column + " then 0 end";
}

// Keeps NULL apart from an empty text, for columns where having no value means something else than
// having a blank one, such as an external file or an engine name.
std::optional<std::string> optTrimmed(const Statement& q, unsigned i)
{
    if (q.isNull(i))
        return std::nullopt;
    return q.trimmed(i);
}

// Keeps NULL apart from 0, since 0 is itself a valid id of a character set, a collation or a view
// context.
std::optional<int> optInt(const Statement& q, unsigned i)
{
    if (q.isNull(i))
        return std::nullopt;
    return static_cast<int>(q.integer(i));
}

int toInt(const Statement& q, unsigned i) { return static_cast<int>(q.integer(i)); }

// The condition that limits a relation-bound query to the scope's relation, or nothing.
std::string relationFilter(const Scope& scope, const std::string& column)
{
    // The text starts with " and ", so the query it is added to must already have a where clause.
    // Each non-empty result brings one "?" that bindRelation must fill; for an empty relation
    // there is neither a condition nor a parameter.
    return scope.relation.empty() ? std::string() : " and " + column + " = ?";
}

// The columns of a row that describe a data type (a row of RDB$FIELDS, or the type columns of a
// function argument): type, sub type, length, scale, precision, character length, character
// set, collation, segment length.
FieldType readFieldType(const Statement& q, unsigned first)
{
    // `first` is the position of the type column, and the nine columns must follow one another in
    // exactly this order. domains() passes 1 and parameters() passes 17. Lengths and character set
    // ids that may be NULL stay optional, the others are read as plain numbers.
    FieldType t;
    t.type = toInt(q, first);
    t.subType = toInt(q, first + 1);
    t.length = toInt(q, first + 2);
    t.scale = toInt(q, first + 3);
    t.precision = toInt(q, first + 4);
    t.charLength = optInt(q, first + 5);
    t.charsetId = optInt(q, first + 6);
    t.collationId = optInt(q, first + 7);
    t.segmentLength = toInt(q, first + 8);
    return t;
}

// The expression of a view's column when it is one column of a source, as it is: BLR of the
// form version, blr_field, context, name length, name, blr_eoc.
void readShownField(const std::string& blr, Column& col)
{
    // Through unsigned char, because a plain char may be signed: a name length above 127 would
    // turn negative and then into a huge size_t.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(blr[i]); };
    // The size is tested first, which is what makes reading bytes 0 to 4 below valid. Any other
    // expression (a function call, a constant, an arithmetic term) fails one of these tests and
    // leaves the column without a shown field.
    if (blr.size() < 5 || (byte(0) != blr_version4 && byte(0) != blr_version5) || byte(1) != blr_field)
        return;
    // For column NAME of context 1 the bytes are version, blr_field, 1, 4, N, A, M, E, blr_eoc:
    // nine in all, which is 5 + 4, with the end mark at index 4 + 4 = 8. The result is
    // shownContext 1 and shownField "NAME".
    const size_t length = byte(3);
    // The exact size matters: it rejects an expression that merely begins with a field and goes on
    // after it, and it keeps the substr below inside the string.
    if (blr.size() != 5 + length || byte(4 + length) != blr_eoc)
        return;
    col.shownContext = byte(2);
    col.shownField = blr.substr(4, length);
}

// ---- The union of small objects --------------------------------------------------------------

// One statement for many kinds of small objects: each row says its kind and uses the columns
// it needs. Integers, names (metadata character set), texts of character set NONE (file and
// module names, messages), one short text and one description.
constexpr int UnionInts = 6;
// unionBranch looks only at keys up to these counts, so a key such as "n7" would be left out
// without an error. Raising a count widens the rows of all kinds, and the positions below follow
// by themselves.
constexpr int UnionNames = 6;
constexpr int UnionBytes = 2;

// One branch of the union before it becomes SQL. The columns a kind doesn't name are selected as
// typed NULLs, so a kind lists only what it uses.
struct UnionRow {
    std::string kind;
    std::map<std::string, std::string> columns;   // "i1".."i6", "n1".."n6", "b1", "b2", "text", "descr"
    // Everything that stands after the word "from": the table, and where needed its joins and the
    // where clause, including any "?" for the relation.
    std::string from;
};

// Column positions in the union's rows.
constexpr unsigned UKind = 0;
// Positions are computed from the counts: integers stand at 1 to 6, names at 7 to 12, byte texts
// at 13 and 14, the short text at 15 with its flag at 16, the description at 17 with its flag at
// 18. They must match the order in which unionBranch writes the columns.
constexpr unsigned UInt = 1;
constexpr unsigned UName = UInt + UnionInts;
constexpr unsigned UBytes = UName + UnionNames;
constexpr unsigned UText = UBytes + UnionBytes;   // short text, its flag
constexpr unsigned UDescr = UText + 2;            // description, its flag

// Builds one select of the union from a UnionRow. Whatever the kind, it writes the same number of
// columns with the same types in the same order, which is what UNION ALL and the fixed positions
// above rest on.
std::string unionBranch(const UnionRow& row, const std::string& cs)
{
    // Gives the SQL expression for a key, or a null pointer when this kind has none and a typed
    // NULL must take its place.
    auto column = [&](const std::string& key) -> const std::string* {
        auto it = row.columns.find(key);
        return it == row.columns.end() ? nullptr : &it->second;
    };
    // The kind is cast to varchar(2) so that "D" and "SP" share one type; a kind of three letters
    // would not fit.
    std::string sql = "select cast('" + row.kind + "' as varchar(2))";
    for (int i = 1; i <= UnionInts; ++i) {
        const std::string* c = column("i" + num(i));
        sql += ", " + (c ? integer(*c) : std::string("cast(null as bigint)"));
    }
    for (int i = 1; i <= UnionNames; ++i) {
        const std::string* c = column("n" + num(i));
        sql += ", " + (c ? name(*c, cs) : nullName(cs));
    }
    for (int i = 1; i <= UnionBytes; ++i) {
        const std::string* c = column("b" + num(i));
        sql += ", " + (c ? bytes(*c) : std::string("cast(null as varchar(1021) character set none)"));
    }
    // The comparison goes through std::string because key is a plain pointer: comparing it with a
    // literal directly would compare addresses, not letters.
    for (const char* key : {"text", "descr"}) {
        const std::string* c = column(key);
        // A missing text is written as a NULL and a 0, the same two columns inRow makes. With only
        // one of them the description would slide out of its position, and the 0 makes
        // Loader::text see a text that doesn't exist rather than a long one.
        sql += ", " + (c ? inRow(*c, key == std::string("text") ? ClauseChars : DescriptionChars, cs)
                         : std::string("cast(null as varchar(") + num(key == std::string("text") ? ClauseChars : DescriptionChars)
                               + ") character set " + cs + "), 0");
    }
    return sql + " from " + row.from;
}

// ---- Reading -----------------------------------------------------------------------------------

constexpr int RowsPerProgress = 500;

// Holds the state of one load: the parked rows, the keys of long texts and the row count. It is
// meant for a single call of run(), as nothing is reset between runs. The transaction, scope,
// catalogue and progress function are held by reference and must outlive it.
class Loader {
public:
    Loader(Transaction& tr, const Scope& scope, Catalog& c, const std::function<void()>& progress)
        : m_tr(tr), m_scope(scope), c(c), m_progress(progress)
    {
    }

    // The scope decides which steps run, and the order carries dependencies. structure() comes
    // first since it sets the character set and the columns the other statements may use.
    // relationFields() searches the relations and parameters() searches the routines, so both
    // follow the step that fills and sorts those lists. attachDetails() needs domains, relations
    // and indexes in place, and longTexts() comes last because it fills slots in objects that have
    // reached their final place.
    void run()
    {
        structure();
        smallObjects();
        // Columns, parameters and arguments refer to domains by name, also to the system ones the
        // server makes for types written in place, so the domains are needed even when the scope
        // doesn't ask for them as objects.
        if (m_scope.domains || m_scope.relations || m_scope.procedures || m_scope.functions)
            domains();
        if (m_scope.relations) {
            relations();
            if (m_scope.relationColumns)
                relationFields();
        }
        if (m_scope.constraints)
            constraints();
        if (m_scope.indexes)
            indexes();
        if (m_scope.procedures || m_scope.functions || m_scope.packages || m_scope.triggers)
            routines();
        if (m_scope.procedures || m_scope.functions)
            parameters();
        // The columns of relations need this step too, even when no generators are asked for,
        // because identity columns have generators behind them.
        if (m_scope.generators || m_scope.database || (m_scope.relations && m_scope.relationColumns))
            generators();
        if (m_scope.privileges)
            privileges();
        attachDetails();
        longTexts();
    }

private:
    // The progress function may be empty. If it throws, the exception passes through the running
    // step and load(), so the caller gets no half-filled catalogue.
    void done()
    {
        if (m_progress)
            m_progress();
    }
    // The next row; the progress hears of every few hundred rows and of the end.
    bool next(Statement& q)
    {
        // The end of the rows is reported as well, so even a statement without rows calls the
        // progress once.
        if (!q.fetch()) {
            done();
            return false;
        }
        // The count runs on over all statements of the load and isn't reset for each. After a
        // statement of 300 rows, the next one reports at its 200th row, when the total reaches
        // 500, and again at its end.
        if (++m_rows % RowsPerProgress == 0)
            done();
        return true;
    }
    // The counterpart of relationFilter. The "?" of a statement all stand for the same relation,
    // so only their number matters and not which branch each belongs to. With an empty relation
    // the loop doesn't start, which fits the statements that then have no parameters.
    void bindRelation(Statement& q, size_t count = 1)
    {
        for (size_t i = 0; i < count && !m_scope.relation.empty(); ++i)
            q.bind(i, m_scope.relation);
    }

    // A stored text read by inRow at `column`: its text, NULL, or (longer ones) a place the
    // statement of long texts fills, known by what it is and the keys of its object.
    std::optional<std::string> text(const Statement& q, unsigned column, const std::string& what,
                                    const std::string& key1, const std::string& key2 = {},
                                    const std::string& key3 = {})
    {
        // The column pair comes from inRow: the text at `column` and the flag for a longer one
        // right after it.
        if (!q.isNull(column))
            return q.text(column);
        // NULL with a flag of 0 means the object has no such text.
        if (q.integer(column + 1) == 0)
            return std::nullopt;
        // `what` decides which branches longTexts() puts into its statement, while the full key
        // names the one object that waits. Creating the map entry marks it as wanted; its value
        // stays empty until the text arrives.
        m_longWanted.insert(what);
        m_long[longKey(what, key1, key2, key3)];
        // The empty string is a mark: fillLongTexts() looks for slots that have a value but no
        // characters. A text that really is empty looks the same, but has no entry in m_long and
        // so stays empty.
        return std::string();
    }
    // Joins the kind and up to three names with a control character between them, so that the
    // parts can't run together: ("AB", "C") and ("A", "BC") give different keys. Unused parts are
    // empty but still get their separator. The key is built here for the wanted texts, for the
    // fetched rows and for filling, and all three must pass the same parts in the same order.
    static std::string longKey(const std::string& what, const std::string& a, const std::string& b,
                               const std::string& c)
    {
        return what + '\x1f' + a + '\x1f' + b + '\x1f' + c;
    }
    // A description counts only when it holds more than blanks.
    std::optional<std::string> description(const Statement& q, unsigned column, const std::string& what,
                                           const std::string& key1, const std::string& key2 = {},
                                           const std::string& key3 = {})
    {
        // The suffix keeps a description apart from another text of the same object: "C" becomes
        // "C/d" beside the default source "CD". The list in longTexts() and the calls in
        // fillLongTexts() spell the suffix out.
        std::optional<std::string> d = text(q, column, what + "/d", key1, key2, key3);
        // An empty string must pass here, since it may be the mark of a long text that is still to
        // come. A description of three blanks is dropped.
        if (d && !d->empty() && trimmedText(*d).empty())
            return std::nullopt;
        return d;
    }

    void structure();
    void smallObjects();
    void domains();
    void relations();
    void relationFields();
    void constraints();
    void indexes();
    void routines();
    void parameters();
    void generators();
    void privileges();
    void attachDetails();
    void longTexts();
    void fillLongTexts();

    Transaction& m_tr;
    const Scope& m_scope;
    Catalog& c;
    const std::function<void()>& m_progress;
    // Rows of all statements together; next() uses it to space the progress calls.
    long m_rows = 0;
    // What the catalogue holds, and the character set its names and texts are read in:
    // UNICODE_FSS up to ODS 12, UTF8 (the catalogue's own from ODS 13 on) after that, whose
    // widths leave room for four bytes a character: a text of characters outside the Basic
    // Multilingual Plane fits the row's width in characters.
    Structure m_structure;
    std::string m_cs = "unicode_fss";
    // Read with the small objects, attached to theirs once these are read.
    std::vector<std::tuple<std::string, size_t, ArrayBound>> m_dimensions;     // field, dimension, bounds
    // These lists are filled by smallObjects(), which runs before the relations and indexes exist
    // in the catalogue, so each entry carries the name of its owner for the join in
    // attachDetails().
    std::vector<std::pair<std::string, ViewContext>> m_contexts;               // view, context
    std::vector<std::tuple<std::string, int, std::string>> m_segments;         // index, position, field
    // Texts longer than their rows take: what they are, and their texts once read.
    std::set<std::string> m_longWanted;
    // Keyed by longKey. Entries are made only by text(); rows of the long statement without an
    // entry here are ignored.
    std::map<std::string, std::string> m_long;
};

// The engine's version the attachment knows; the ODS from the database, asked only of
// servers that open more than one (Firebird 3 opens ODS 12 only). A version that cannot be read
// counts as Firebird 3, whose catalogue every later one extends.
void Loader::structure()
{
    // Starts from the defaults, which stay in force for a server below version 4 and cost no
    // request to the server there.
    Structure s;
    const ServerVersion& version = m_tr.attachment().serverVersion();
    if (version.atLeast(4)) {
        const DatabaseHeader h = parseDatabaseHeader(
            m_tr.attachment().info({isc_info_ods_version, isc_info_ods_minor_version, isc_info_end}, 64));
        // A major version of 0 means the answer held none; the defaults are then kept, so no
        // statement names a column the database might lack.
        if (h.odsMajor > 0) {
            s.odsMajor = h.odsMajor;
            s.odsMinor = h.odsMinor;
        }
        s.engineMajor = version.major;
    }
    m_structure = s;
    c.database.structure = s;
    // Must be set before the first statement is built, because the casts of names and texts put
    // this character set into the SQL.
    if (s.firebird4Catalogue())
        m_cs = "utf8";
}

// Builds one UNION ALL from the kinds the scope asks for, then sorts its rows out by their kind
// letter. What is complete in itself goes straight into the catalogue; bounds, view contexts and
// index segments are parked. The union has no order, so no row may rely on another having been
// read before it, and sorting and the decoding of role privileges wait until the loop is over.
void Loader::smallObjects()
{
    std::vector<UnionRow> rows;
    // Counts the branches that contain a "?" for the relation, so that bindRelation fills as many
    // as the finished statement has.
    size_t parameters = 0;
    // Both tables hold a single row, so the cross join gives one row. This branch is added
    // whatever the scope is, which also means the statement is never empty.
    UnionRow database{"D",
                      {{"n1", "d.rdb$character_set_name"}, {"n2", "m.mon$owner"}, {"i1", "m.mon$page_size"},
                       {"n3", "m.mon$database_name"}, {"i2", "m.mon$sql_dialect"}, {"i3", "d.rdb$linger"},
                       {"descr", "d.rdb$description"}},
                      "rdb$database d cross join mon$database m"};
    // Older catalogues lack these columns and tables, and naming them would make the prepare of
    // the whole union fail. Left out of the map, they are selected as NULL.
    if (m_structure.firebird4Catalogue()) {
        // The default SQL SECURITY, and the state of the database's publication (the only one
        // that Firebird 4 and 5 have).
        database.columns["i4"] = flag("d.rdb$sql_security");
        // A scalar subquery gives NULL when there is no such publication, so the database row
        // still comes.
        database.columns["i5"] = "(select p.rdb$active_flag from rdb$publications p where p.rdb$publication_name = 'RDB$DEFAULT')";
        database.columns["i6"] = "(select p.rdb$auto_enable from rdb$publications p where p.rdb$publication_name = 'RDB$DEFAULT')";
    }
    rows.push_back(database);
    if (m_scope.database) {
        // The coalesce gives files without a shadow number the number 0, which the sort after the
        // loop puts ahead of the shadows.
        rows.push_back({"F",
                        {{"b1", "rdb$file_name"}, {"i1", "coalesce(rdb$shadow_number, 0)"}, {"i2", "rdb$file_sequence"},
                         {"i3", "rdb$file_start"}, {"i4", "rdb$file_length"}, {"i5", "rdb$file_flags"}},
                        "rdb$files"});
        rows.push_back({"T",
                        {{"i1", "rdb$type"}, {"n1", "rdb$type_name"}, {"descr", "rdb$description"}},
                        "rdb$types where rdb$field_name = 'RDB$FIELD_SUB_TYPE' and coalesce(rdb$system_flag, 0) = 0"});
    }
    // Neither list is limited to user objects: columns and domains refer to character sets and
    // collations by id, and those may be built-in ones. Collations carry their system flag so that
    // the two sorts can still be told apart.
    if (m_scope.charsets) {
        rows.push_back({"C",
                        {{"i1", "rdb$character_set_id"}, {"n1", "rdb$character_set_name"},
                         {"i2", "rdb$bytes_per_character"}, {"n2", "rdb$default_collate_name"},
                         {"descr", "rdb$description"}},
                        "rdb$character_sets"});
        rows.push_back({"L",
                        {{"i1", "rdb$character_set_id"}, {"i2", "rdb$collation_id"}, {"n1", "rdb$collation_name"},
                         {"i3", "coalesce(rdb$system_flag, 0)"}, {"n2", "rdb$base_collation_name"},
                         {"i4", "rdb$collation_attributes"}, {"text", "rdb$specific_attributes"},
                         {"descr", "rdb$description"}},
                        "rdb$collations"});
    }
    if (m_scope.exceptions)
        rows.push_back({"E", {{"n1", "rdb$exception_name"}, {"b1", "rdb$message"}, {"descr", "rdb$description"}},
                        "rdb$exceptions where coalesce(rdb$system_flag, 0) = 0"});
    if (m_scope.roles) {
        UnionRow role{"R", {{"n1", "rdb$role_name"}, {"n2", "rdb$owner_name"}, {"descr", "rdb$description"}},
                      "rdb$roles where coalesce(rdb$system_flag, 0) = 0"};
        // On older catalogues b1 stays unset and the role's bit set comes as NULL.
        if (m_structure.firebird4Catalogue()) {
            // The system privileges as a bit set, and the names of its bits.
            role.columns["b1"] = "rdb$system_privileges";
            rows.push_back({"SP", {{"i1", "rdb$type"}, {"n1", "rdb$type_name"}},
                            "rdb$types where rdb$field_name = 'RDB$SYSTEM_PRIVILEGES'"});
        }
        rows.push_back(role);
    }
    if (m_scope.filters)
        rows.push_back({"I",
                        {{"n1", "rdb$function_name"}, {"b1", "rdb$module_name"}, {"b2", "trim(rdb$entrypoint)"},
                         {"i1", "rdb$input_sub_type"}, {"i2", "rdb$output_sub_type"}, {"descr", "rdb$description"}},
                        "rdb$filters where coalesce(rdb$system_flag, 0) = 0"});
    // The target is a plain name and not a blob, but goes through the short text column because
    // all six names are taken.
    if (m_scope.mappings)
        rows.push_back({"M",
                        {{"n1", "rdb$map_name"}, {"n2", "rdb$map_using"}, {"n3", "rdb$map_plugin"}, {"n4", "rdb$map_db"},
                         {"n5", "rdb$map_from_type"}, {"n6", "rdb$map_from"}, {"i1", "rdb$map_to_type"},
                         {"text", "trim(rdb$map_to)"}},
                        "rdb$auth_mapping where coalesce(rdb$system_flag, 0) = 0"});
    // The condition is the same as the one for domains() in run(), since the bounds are joined to
    // the domains read there.
    if (m_scope.domains || m_scope.relations || m_scope.procedures || m_scope.functions)
        rows.push_back({"X",
                        {{"n1", "rdb$field_name"}, {"i1", "rdb$dimension"}, {"i2", "rdb$lower_bound"},
                         {"i3", "rdb$upper_bound"}},
                        "rdb$field_dimensions"});
    if (m_scope.relations && m_scope.relationColumns) {
        rows.push_back({"V",
                        {{"n1", "rdb$view_name"}, {"i1", "rdb$view_context"}, {"n2", "rdb$context_name"},
                         {"n3", "rdb$relation_name"}, {"i2", "rdb$context_type"}, {"n4", "rdb$package_name"}},
                        "rdb$view_relations where rdb$view_name is not null" + relationFilter(m_scope, "rdb$view_name")});
        // Adds 1 when relationFilter put a "?" into the branch and 0 otherwise. The same line must
        // follow each branch that is limited to the relation, or the parameters and the values
        // bound to them no longer match in number.
        parameters += !m_scope.relation.empty();
    }
    // Segments don't name their relation, so the joins go through the index to the relation to
    // leave out system tables and to apply the scope. indexes() uses the same limits, and so each
    // segment read here finds its index.
    if (m_scope.indexes) {
        rows.push_back({"S",
                        {{"n1", "s.rdb$index_name"}, {"n2", "s.rdb$field_name"}, {"i1", "s.rdb$field_position"}},
                        "rdb$index_segments s join rdb$indices i on i.rdb$index_name = s.rdb$index_name "
                        "join rdb$relations r on r.rdb$relation_name = i.rdb$relation_name "
                        "where coalesce(r.rdb$system_flag, 0) = 0" + relationFilter(m_scope, "i.rdb$relation_name")});
        parameters += !m_scope.relation.empty();
    }
    // The inner select removes duplicates before the rows cross the wire, as the same use may be
    // stored more than once. It stands in parentheses as a derived table because unionBranch can
    // only put text after "from".
    if (m_scope.dependencies) {
        // What the order of the script needs: what views (1), computed columns (3), domain checks
        // (4) and expression indexes (6) use, and which indexes are named in plans (10); for one
        // table, what its computed columns use of it.
        rows.push_back({"P",
                        {{"n1", "rdb$dependent_name"}, {"n2", "rdb$depended_on_name"}, {"i1", "rdb$dependent_type"},
                         {"i2", "rdb$depended_on_type"}, {"n3", "rdb$field_name"}},
                        "(select distinct rdb$dependent_name, rdb$depended_on_name, rdb$dependent_type, "
                        "rdb$depended_on_type, rdb$field_name from rdb$dependencies where "
                            + std::string(m_scope.relation.empty()
                                              ? "rdb$dependent_type in (1, 3, 4, 6) or rdb$depended_on_type = 10"
                                              : "rdb$dependent_type = 3 and rdb$depended_on_name = ?")
                            + ")"});
        parameters += !m_scope.relation.empty();
    }
    // The branches are joined in the order they were added. Their "?" take the same value, so that
    // order has no bearing on the binding.
    std::string sql;
    for (const UnionRow& row : rows)
        sql += (sql.empty() ? "" : " union all ") + unionBranch(row, m_cs);
    Statement q(m_tr, sql);
    bindRelation(q, parameters);
    std::vector<BlobSubtypeName> subtypes;
    // Kept aside because a role's row and the rows that name the bits arrive in no fixed order.
    std::map<std::string, std::string> rolePrivileges;   // role, its bit set
    std::map<int, std::string> privilegeNames;            // bit number, name
    while (next(q)) {
        const std::string kind = q.trimmed(UKind);
        // The three readers count from 1 like the keys of UnionRow: i(4) reads column 1 + 4 - 1 =
        // 4, n(2) reads 7 + 2 - 1 = 8, b(1) reads 13. A value written under "n2" is therefore read
        // by n(2).
        auto i = [&](int n) { return q.integer(UInt + static_cast<unsigned>(n) - 1); };
        auto n = [&](int k) { return q.trimmed(UName + static_cast<unsigned>(k) - 1); };
        auto b = [&](int k) { return q.trimmed(UBytes + static_cast<unsigned>(k) - 1); };
        if (kind == "D") {
            // A database made without a default character set has no name here, which Firebird
            // treats as NONE.
            c.database.defaultCharset = n(1).empty() ? "NONE" : n(1);
            c.database.description = description(q, UDescr, "D", "");
            c.database.owner = n(2);
            c.database.pageSize = static_cast<int>(i(1));
            c.database.fileName = n(3);
            c.database.dialect = static_cast<int>(i(2));
            c.database.linger = static_cast<int>(i(3));
            // UInt + 3 is the column of "i4". When it is NULL the setting stays unset instead of
            // becoming false.
            if (!q.isNull(UInt + 3))
                c.database.sqlSecurity = i(4) != 0;
            c.database.publicationActive = i(5) != 0;
            c.database.publicationAutoEnable = i(6) != 0;
        } else if (kind == "F") {
            c.database.files.push_back({b(1), static_cast<int>(i(1)), static_cast<int>(i(2)), i(3), i(4),
                                        static_cast<int>(i(5))});
        } else if (kind == "T") {
            subtypes.push_back({static_cast<int>(i(1)), n(1), description(q, UDescr, "T", std::to_string(i(1)))});
        } else if (kind == "C") {
            Charset cs;
            cs.id = static_cast<int>(i(1));
            cs.name = n(1);
            // At least 1, so that a length in bytes can be divided by it whatever the row holds.
            cs.bytesPerChar = std::max(1, static_cast<int>(i(2)));
            cs.defaultCollation = n(2);
            cs.description = description(q, UDescr, "CS", cs.name);
            c.charsets[cs.id] = cs;
        } else if (kind == "L") {
            Collation co;
            co.charsetId = static_cast<int>(i(1));
            co.id = static_cast<int>(i(2));
            co.name = n(1);
            co.system = i(3) != 0;
            co.baseCollation = n(2);
            co.attributes = static_cast<int>(i(4));
            // The collation's name alone is the key here, and the same name is used again in
            // fillLongTexts().
            co.specificAttributes = text(q, UText, "LA", co.name);
            co.description = description(q, UDescr, "L", co.name);
            // The id of a collation counts only within its character set, so the key needs both.
            c.collations[{co.charsetId, co.id}] = co;
        } else if (kind == "E") {
            // Read with text() and not with b(1), so that blanks at the end of a message are kept.
            c.exceptions.push_back({n(1), q.text(UBytes), description(q, UDescr, "E", n(1))});
        } else if (kind == "R") {
            c.roles.push_back({n(1), n(2), description(q, UDescr, "O", n(1)), {}});
            // Not trimmed, because these are bits and not letters: a byte with only bit 5 set is
            // 0x20, the code of a blank, and would be lost at the end of the set.
            rolePrivileges[n(1)] = q.text(UBytes);
        } else if (kind == "SP") {
            privilegeNames[static_cast<int>(i(1))] = n(1);
        } else if (kind == "I") {
            c.filters.push_back({n(1), description(q, UDescr, "Y", n(1)), b(1), b(2), static_cast<int>(i(1)),
                                 static_cast<int>(i(2))});
        } else if (kind == "M") {
            Mapping m;
            m.name = n(1);
            m.usingKind = n(2);
            m.plugin = n(3);
            m.database = n(4);
            m.fromType = n(5);
            m.from = n(6);
            m.toType = static_cast<int>(i(1));
            // Read straight from its column without the route for long texts; longTexts() has no
            // kind for it.
            m.to = optTrimmed(q, UText);
            c.mappings.push_back(std::move(m));
        } else if (kind == "X") {
            // The domain may not have been read yet, so the bounds wait with the field's name and
            // the number of the dimension.
            m_dimensions.emplace_back(n(1), static_cast<size_t>(i(1)), ArrayBound{i(2), i(3)});
        } else if (kind == "V") {
            m_contexts.emplace_back(n(1), ViewContext{static_cast<int>(i(1)), n(2), n(3), static_cast<int>(i(2)), n(4)});
        } else if (kind == "S") {
            m_segments.emplace_back(n(1), static_cast<int>(i(1)), n(2));
        } else if (kind == "P") {
            c.dependencies.push_back({n(1), n(2), static_cast<int>(i(1)), static_cast<int>(i(2)), n(3)});
        }
    }
    auto byName = [](const auto& a, const auto& b) { return a.name < b.name; };
    // By number, so that the order doesn't depend on how the server returns the rows.
    std::sort(subtypes.begin(), subtypes.end(), [](const auto& a, const auto& b) { return a.subType < b.subType; });
    c.database.blobSubtypes = std::move(subtypes);
    std::sort(c.database.files.begin(), c.database.files.end(), [](const DatabaseFile& a, const DatabaseFile& b) {
        return std::tie(a.shadow, a.sequence) < std::tie(b.shadow, b.sequence);
    });
    std::sort(c.exceptions.begin(), c.exceptions.end(), byName);
    std::sort(c.roles.begin(), c.roles.end(), byName);
    // Bit n of the set is bit n % 8 of its byte n / 8.
    for (Role& r : c.roles) {
        // For example bytes 06 04 have bits 1, 2 and 10 set: n = 10 looks at byte 10 / 8 = 1 and
        // bit 10 % 8 = 2, which is the value 4. A role without a set has an empty string here and
        // the loop does nothing.
        const std::string& bits = rolePrivileges[r.name];
        for (size_t n = 0; n < bits.size() * 8; ++n)
            if (static_cast<unsigned char>(bits[n / 8]) & (1u << (n % 8))) {
                // A bit without a name in RDB$TYPES is kept as its number in digits, so it isn't
                // dropped silently.
                auto it = privilegeNames.find(static_cast<int>(n));
                r.systemPrivileges.push_back(it != privilegeNames.end() ? it->second : std::to_string(n));
            }
    }
    std::sort(c.filters.begin(), c.filters.end(), byName);
    std::sort(c.mappings.begin(), c.mappings.end(), byName);
}

void Loader::domains()
{
    // Every user domain for whole kinds, and the system domains a user object uses; for one
    // table only those its columns use.
    std::string where;
    if (!m_scope.domains && !m_scope.relation.empty())
        where = " where f.rdb$field_name in (select rdb$field_source from rdb$relation_fields "
                "where rdb$relation_name = ?)";
    else
        where = " where coalesce(f.rdb$system_flag, 0) = 0 "
                "or exists (select 1 from rdb$relation_fields rf where rf.rdb$field_source = f.rdb$field_name "
                "and coalesce(rf.rdb$system_flag, 0) = 0) "
                "or exists (select 1 from rdb$procedure_parameters p where p.rdb$field_source = f.rdb$field_name "
                "and coalesce(p.rdb$system_flag, 0) = 0) "
                "or exists (select 1 from rdb$function_arguments a where a.rdb$field_source = f.rdb$field_name "
                "and coalesce(a.rdb$system_flag, 0) = 0)";
    Statement q(m_tr, "select f.rdb$field_name, f.rdb$field_type, f.rdb$field_sub_type, f.rdb$field_length, "
                      "f.rdb$field_scale, f.rdb$field_precision, f.rdb$character_length, f.rdb$character_set_id, "
                      "f.rdb$collation_id, f.rdb$segment_length, f.rdb$null_flag, f.rdb$system_flag, "
                          + inRow("f.rdb$default_source", ClauseChars, m_cs) + ", "
                          + inRow("f.rdb$validation_source", ClauseChars, m_cs) + ", "
                          + inRow("f.rdb$computed_source", ClauseChars, m_cs) + ", "
                          + inRow("f.rdb$description", DescriptionChars, m_cs) + ", f.rdb$dimensions from rdb$fields f"
                          + where);
    // Only the where clause for one table has a "?". When all domains are asked for, the other
    // clause is used even if a relation is named, and binding a value then would address a
    // parameter that doesn't exist.
    if (!m_scope.domains)
        bindRelation(q);
    while (next(q)) {
        Domain d;
        d.name = q.trimmed(0);
        // Takes columns 1 to 9. After the two flags at 10 and 11 each text occupies two columns,
        // which is why the positions go on as 12, 14, 16, 18 and end with the dimensions at 20.
        d.type = readFieldType(q, 1);
        d.notNull = q.integer(10) != 0;
        d.system = q.integer(11) != 0;
        d.defaultSource = text(q, 12, "FD", d.name);
        d.validationSource = text(q, 14, "FV", d.name);
        d.computedSource = text(q, 16, "FC", d.name);
        d.description = description(q, 18, "F", d.name);
        // Only the number of dimensions is known at this point; attachDetails() puts the bounds
        // into the slots.
        if (q.integer(20) > 0)
            d.dimensions.resize(static_cast<size_t>(q.integer(20)));
        // Moved last, when name and type have been used. The map finds a domain by the name that
        // columns and parameters give as their source.
        c.domains[d.name] = std::move(d);
    }
}

void Loader::relations()
{
    // From ODS 13 on also the SQL SECURITY of tables and whether they are in the publication.
    const bool fb4 = m_structure.firebird4Catalogue();
    // The optional columns stand at the end, so that the positions 0 to 8 are the same for old and
    // new catalogues. The subquery counts the table's entries in the publication and gives 0 when
    // it isn't there.
    Statement q(m_tr, "select r.rdb$relation_name, r.rdb$relation_type, " + inRow("r.rdb$view_source", BodyChars, m_cs)
                          + ", r.rdb$external_file, r.rdb$owner_name, " + inRow("r.rdb$description", DescriptionChars, m_cs)
                          + ", r.rdb$relation_id"
                          + (fb4 ? ", " + flag("r.rdb$sql_security")
                                       + ", (select count(*) from rdb$publication_tables p where p.rdb$table_name = "
                                         "r.rdb$relation_name and p.rdb$publication_name = 'RDB$DEFAULT')"
                                 : std::string())
                          + " from rdb$relations r where coalesce(r.rdb$system_flag, 0) = 0"
                          + relationFilter(m_scope, "r.rdb$relation_name"));
    bindRelation(q);
    while (next(q)) {
        Relation r;
        r.name = q.trimmed(0);
        r.relationType = toInt(q, 1);
        r.viewSource = text(q, 2, "RV", r.name);
        r.externalFile = optTrimmed(q, 4);
        r.owner = q.trimmed(5);
        r.description = description(q, 6, "R", r.name);
        r.relationId = toInt(q, 8);
        // Without the newer catalogue columns 9 and 10 are not in the result at all, so they may
        // not even be asked for NULL.
        if (fb4) {
            if (!q.isNull(9))
                r.sqlSecurity = q.integer(9) != 0;
            r.published = q.integer(10) != 0;
        }
        c.relations.push_back(std::move(r));
    }
    // The server sorts names by its collation; the lookups need the byte order.
    std::sort(c.relations.begin(), c.relations.end(),
              [](const Relation& a, const Relation& b) { return a.name < b.name; });
}

// Reads the columns of all relations in the scope with one statement and hands each to its
// relation. relations() must have run, as its sorted list is searched here. The computed
// expression is cut off at 70 bytes: with 5 bytes around it, that leaves room for a column name of
// 65 bytes, and a longer expression comes as NULL.
void Loader::relationFields()
{
    Statement q(m_tr, "select rf.rdb$relation_name, rf.rdb$field_name, rf.rdb$field_source, rf.rdb$field_position, "
                          + inRow("rf.rdb$default_source", ClauseChars, m_cs)
                          + ", rf.rdb$null_flag, rf.rdb$collation_id, " + inRow("rf.rdb$description", DescriptionChars, m_cs)
                          + ", rf.rdb$identity_type, rf.rdb$generator_name, rf.rdb$base_field, rf.rdb$view_context, "
                            "rf.rdb$field_id, "
                            // a view's column that shows a column through a derived table: its expression
                            "case when r.rdb$relation_type = 1 and rf.rdb$base_field is null "
                            "and octet_length(f.rdb$computed_blr) <= 70 "
                            "then cast(f.rdb$computed_blr as varchar(70) character set octets) end "
                            "from rdb$relation_fields rf join rdb$relations r on r.rdb$relation_name = rf.rdb$relation_name "
                            "left join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
                            "where coalesce(r.rdb$system_flag, 0) = 0"
                          + relationFilter(m_scope, "rf.rdb$relation_name"));
    bindRelation(q);
    // Remembers the relation of the previous row, so that a run of rows of one table is searched
    // for once. The pointer stays valid because nothing is added to the list of relations in this
    // loop.
    Relation* current = nullptr;
    while (next(q)) {
        std::string rel = q.trimmed(0);
        if (!current || current->name != rel) {
            auto it = std::lower_bound(c.relations.begin(), c.relations.end(), rel,
                                       [](const Relation& r, const std::string& n) { return r.name < n; });
            // A relation that isn't in the list gives a null pointer and its rows are skipped; the
            // next row then searches again.
            current = (it != c.relations.end() && it->name == rel) ? &*it : nullptr;
            if (!current)
                continue;
        }
        Column col;
        col.name = q.trimmed(1);
        col.domain = q.trimmed(2);
        col.position = toInt(q, 3);
        col.defaultSource = text(q, 4, "CD", rel, col.name);
        col.notNull = q.integer(6) != 0;
        col.collationId = optInt(q, 7);
        col.description = description(q, 8, "C", rel, col.name);
        // The type is NULL for ordinary columns. For identity columns 0 stands for "always", so
        // NULL must be ruled out before the number is looked at.
        col.identity = !q.isNull(10);
        col.identityAlways = col.identity && q.integer(10) == 0;
        col.identityGenerator = q.trimmed(11);
        col.baseField = q.trimmed(12);
        col.viewContext = optInt(q, 13);
        col.fieldId = toInt(q, 14);
        // NULL for columns of tables, for view columns with a known base field and for expressions
        // over the limit; these keep no shown field.
        if (!q.isNull(15))
            readShownField(q.text(15), col);
        current->columns.push_back(std::move(col));
    }
    // Sorting here spares the server a sort of wide rows.
    for (Relation& r : c.relations)
        std::sort(r.columns.begin(), r.columns.end(), [](const Column& a, const Column& b) {
            // The name decides between columns with the same position, so the order is the same on
            // each run.
            return std::tie(a.position, a.name) < std::tie(b.position, b.name);
        });
}

// One row per constraint is the aim, and the joins are shaped for it. Their extra conditions stand
// in the on clauses and not in the where clause, so a primary key, which has no row in the joined
// tables, still comes with NULLs. A check has several triggers, and the exists lets through only
// the one of type 1, without which the check would appear once for each trigger.
void Loader::constraints()
{
    // Checks keep their source in their triggers (the first one, before insert, is enough);
    // NOT NULL constraints name their column in the trigger name column.
    Statement q(m_tr, "select rc.rdb$constraint_name, rc.rdb$constraint_type, rc.rdb$relation_name, rc.rdb$index_name, "
                      "ref.rdb$const_name_uq, ref.rdb$update_rule, ref.rdb$delete_rule, cc.rdb$trigger_name, "
                          + inRow("t.rdb$trigger_source", ClauseChars, m_cs)
                          + " from rdb$relation_constraints rc "
                            "join rdb$relations r on r.rdb$relation_name = rc.rdb$relation_name "
                            "left join rdb$ref_constraints ref on ref.rdb$constraint_name = rc.rdb$constraint_name "
                            "left join rdb$check_constraints cc on cc.rdb$constraint_name = rc.rdb$constraint_name "
                            "and (rc.rdb$constraint_type = 'NOT NULL' or (rc.rdb$constraint_type = 'CHECK' and "
                            "exists (select 1 from rdb$triggers t1 where t1.rdb$trigger_name = cc.rdb$trigger_name "
                            "and t1.rdb$trigger_type = 1))) "
                            "left join rdb$triggers t on t.rdb$trigger_name = cc.rdb$trigger_name "
                            "and rc.rdb$constraint_type = 'CHECK' "
                            "where coalesce(r.rdb$system_flag, 0) = 0"
                          + relationFilter(m_scope, "rc.rdb$relation_name"));
    bindRelation(q);
    while (next(q)) {
        Constraint k;
        k.name = q.trimmed(0);
        k.type = q.trimmed(1);
        k.relation = q.trimmed(2);
        k.index = q.trimmed(3);
        k.referencedConstraint = q.trimmed(4);
        k.updateRule = q.trimmed(5);
        k.deleteRule = q.trimmed(6);
        // Column 7 has two meanings: the name of a column for NOT NULL and the name of a trigger
        // for CHECK. For the other types it is left unread.
        if (k.type == "NOT NULL") {
            k.column = q.trimmed(7);
        } else if (k.type == "CHECK") {
            k.checkTrigger = q.trimmed(7);
            // The long text is looked up by the trigger's name, since the source is stored with
            // the trigger and not with the constraint.
            k.checkSource = text(q, 8, "CK", k.checkTrigger);
        }
        c.constraints.push_back(std::move(k));
    }
    // Sorted by name because Catalog::findConstraint uses binary search, for instance to follow
    // referencedConstraint.
    std::sort(c.constraints.begin(), c.constraints.end(),
              [](const Constraint& a, const Constraint& b) { return a.name < b.name; });
}

void Loader::indexes()
{
    // From ODS 13.1 on also the condition of a partial index.
    const bool partial = m_structure.firebird5Catalogue();
    Statement q(m_tr, "select i.rdb$index_name, i.rdb$relation_name, i.rdb$unique_flag, i.rdb$index_type, "
                      "i.rdb$index_inactive, " + inRow("i.rdb$expression_source", ClauseChars, m_cs)
                          + ", i.rdb$foreign_key, " + inRow("i.rdb$description", DescriptionChars, m_cs)
                          + ", i.rdb$index_id"
                          + (partial ? ", " + inRow("i.rdb$condition_source", ClauseChars, m_cs) : std::string())
                          + " from rdb$indices i "
                            "join rdb$relations r on r.rdb$relation_name = i.rdb$relation_name "
                            "where coalesce(r.rdb$system_flag, 0) = 0"
                          + relationFilter(m_scope, "i.rdb$relation_name"));
    // Which fields an index has isn't asked here; they came with the small objects and are added
    // in attachDetails().
    bindRelation(q);
    while (next(q)) {
        Index ix;
        ix.name = q.trimmed(0);
        ix.relation = q.trimmed(1);
        ix.unique = q.integer(2) != 0;
        ix.descending = q.integer(3) != 0;
        ix.inactive = q.integer(4) != 0;
        ix.expressionSource = text(q, 5, "IE", ix.name);
        // The name of the constraint's index on the referenced side, empty for an index that
        // serves no foreign key.
        ix.foreignKey = q.trimmed(7);
        ix.description = description(q, 8, "I", ix.name);
        ix.indexId = toInt(q, 10);
        // Column 11 exists only when the statement was built with the condition, so reading it
        // hangs on the same flag.
        if (partial)
            ix.conditionSource = text(q, 11, "IC", ix.name);
        c.indexes.push_back(std::move(ix));
    }
    // findIndex and the joining of segments in attachDetails() both search this list by name.
    std::sort(c.indexes.begin(), c.indexes.end(), [](const Index& a, const Index& b) { return a.name < b.name; });
}

// Each object gets one row in a common layout, and the letter in column 0 says how to read it; the
// three numbers at 8 to 10 mean something different for each kind. run() calls this step only if
// at least one of the four scopes is set, so the statement has at least one branch. The lists are
// sorted at the end, which parameters() relies on.
void Loader::routines()
{
    // Procedures, functions, package headers and bodies and triggers in one statement: kind, name,
    // package, relation, engine, owner, entry point, module, three numbers, the source and the
    // description, and from ODS 13 on the SQL SECURITY.
    const std::string security = m_structure.firebird4Catalogue() ? ", " + flag("rdb$sql_security") : std::string();
    const std::string noName = nullName(m_cs);
    const std::string nullBytes = "cast(null as varchar(1021) character set none)";
    // An empty argument for relation, engine, owner, entry point or module stands for a typed
    // NULL. The name, the package and the numbers must be real expressions, which is why callers
    // pass "''" and "0" for those they lack.
    auto branch = [&](const std::string& kind, const std::string& nameCol, const std::string& package,
                      const std::string& relation, const std::string& engine, const std::string& owner,
                      const std::string& entry, const std::string& module, const std::string& n1,
                      const std::string& n2, const std::string& n3, const std::string& source,
                      const std::string& from) {
        return "select cast('" + kind + "' as varchar(2)), " + name(nameCol, m_cs) + ", " + name(package, m_cs) + ", "
             + (relation.empty() ? noName : name(relation, m_cs)) + ", " + (engine.empty() ? noName : name(engine, m_cs))
             + ", " + (owner.empty() ? noName : name(owner, m_cs)) + ", " + (entry.empty() ? nullBytes : bytes(entry))
             + ", " + (module.empty() ? nullBytes : bytes(module)) + ", " + integer(n1) + ", " + integer(n2) + ", "
             + integer(n3) + ", " + inRow(source, BodyChars, m_cs) + ", " + inRow("rdb$description", DescriptionChars, m_cs)
             + security + " from " + from;
    };
    std::string sql;
    auto add = [&](const std::string& b) { sql += (sql.empty() ? "" : " union all ") + b; };
    if (m_scope.procedures)
        add(branch("P", "rdb$procedure_name", "coalesce(rdb$package_name, '')", "", "rdb$engine_name", "rdb$owner_name",
                   "rdb$entrypoint", "", "rdb$procedure_type", "0", "0", "rdb$procedure_source",
                   "rdb$procedures where coalesce(rdb$system_flag, 0) = 0"));
    if (m_scope.functions)
        add(branch("F", "rdb$function_name", "coalesce(rdb$package_name, '')", "", "rdb$engine_name", "rdb$owner_name",
                   "rdb$entrypoint", "rdb$module_name", "rdb$return_argument", "rdb$deterministic_flag",
                   "rdb$legacy_flag", "rdb$function_source", "rdb$functions where coalesce(rdb$system_flag, 0) = 0"));
    // A package gives two rows, one with the header and one with the body, because the common
    // layout has room for a single source.
    if (m_scope.packages) {
        add(branch("H", "rdb$package_name", "''", "", "", "rdb$owner_name", "", "", "0", "0", "0",
                   "rdb$package_header_source", "rdb$packages where coalesce(rdb$system_flag, 0) = 0"));
        add(branch("B", "rdb$package_name", "''", "", "", "rdb$owner_name", "", "", "0", "0", "0",
                   "rdb$package_body_source", "rdb$packages where coalesce(rdb$system_flag, 0) = 0"));
    }
    if (m_scope.triggers)
        add(branch("T", "rdb$trigger_name", "''", "rdb$relation_name", "rdb$engine_name", "", "rdb$entrypoint", "",
                   "rdb$trigger_sequence", "rdb$trigger_type", "rdb$trigger_inactive", "rdb$trigger_source",
                   "rdb$triggers t where coalesce(rdb$system_flag, 0) = 0 and not exists (select 1 from "
                   "rdb$check_constraints cc where cc.rdb$trigger_name = t.rdb$trigger_name)"));
    Statement q(m_tr, sql);
    // Brings the two rows of a package together by name, whichever comes first.
    std::map<std::string, Package> packages;
    // An empty `security` means the statement has no column 15; the test must come before isNull.
    auto sqlSecurity = [&]() -> std::optional<bool> {
        if (security.empty() || q.isNull(15))
            return std::nullopt;
        return q.integer(15) != 0;
    };
    while (next(q)) {
        const std::string kind = q.trimmed(0);
        const std::string n = q.trimmed(1), package = q.trimmed(2);
        if (kind == "P") {
            Procedure p;
            p.name = n;
            p.package = package;
            p.engine = optTrimmed(q, 4);
            p.owner = q.trimmed(5);
            p.entryPoint = optTrimmed(q, 6);
            p.procedureType = toInt(q, 8);
            // Routines are keyed by package and name, as two packages may each have a routine of
            // the same name. Those outside a package have an empty package, made by the coalesce
            // in the statement.
            p.source = text(q, 11, "PS", package, n);
            p.description = description(q, 13, "P", package, n);
            p.sqlSecurity = sqlSecurity();
            c.procedures.push_back(std::move(p));
        } else if (kind == "F") {
            Function f;
            f.name = n;
            f.package = package;
            f.engine = optTrimmed(q, 4);
            f.owner = q.trimmed(5);
            f.entryPoint = optTrimmed(q, 6);
            f.moduleName = optTrimmed(q, 7);
            f.returnArgument = toInt(q, 8);
            f.deterministic = q.integer(9) != 0;
            f.legacy = q.integer(10) != 0;
            f.source = text(q, 11, "US", package, n);
            f.description = description(q, 13, "U", package, n);
            f.sqlSecurity = sqlSecurity();
            c.functions.push_back(std::move(f));
        } else if (kind == "H" || kind == "B") {
            // Creates the package on its first row and finds it again on the second. Owner,
            // description and SQL SECURITY are in both rows and are simply set twice to the same
            // values.
            Package& p = packages[n];
            p.name = n;
            p.owner = q.trimmed(5);
            (kind == "H" ? p.headerSource : p.bodySource) = text(q, 11, "K" + kind, n);
            p.description = description(q, 13, "K", n);
            p.sqlSecurity = sqlSecurity();
        } else if (kind == "T") {
            Trigger t;
            t.name = n;
            t.relation = q.trimmed(3);
            t.engine = optTrimmed(q, 4);
            t.entryPoint = optTrimmed(q, 6);
            t.sequence = toInt(q, 8);
            t.type = q.integer(9);
            t.inactive = q.integer(10) != 0;
            t.source = text(q, 11, "TS", n);
            t.description = description(q, 13, "G", n);
            t.sqlSecurity = sqlSecurity();
            c.triggers.push_back(std::move(t));
        }
    }
    // The same order as the search in parameters(). Routines outside packages come first, because
    // the empty package sorts before any name.
    auto byPackageName = [](const auto& a, const auto& b) { return std::tie(a.package, a.name) < std::tie(b.package, b.name); };
    std::sort(c.procedures.begin(), c.procedures.end(), byPackageName);
    std::sort(c.functions.begin(), c.functions.end(), byPackageName);
    // The map is already ordered by name, so the packages need no sort of their own.
    for (auto& [n, p] : packages)
        c.packages.push_back(std::move(p));
    // Groups the triggers by table, then by type and firing position. The list is therefore not
    // ordered by name and can't be searched by name with lower_bound.
    std::sort(c.triggers.begin(), c.triggers.end(), [](const Trigger& a, const Trigger& b) {
        return std::tie(a.relation, a.type, a.sequence, a.name) < std::tie(b.relation, b.type, b.sequence, b.name);
    });
}

// Reads all parameters at once and attaches each to its routine, which routines() must have read
// and sorted before. Rows whose routine isn't in the catalogue are dropped. The server's order
// isn't relied on: the lists are sorted by number when all rows are in.
void Loader::parameters()
{
    // Parameters of procedures and arguments of functions in one statement: kind, routine,
    // package, name, number, direction, domain, default, collation, not null, mechanism, column
    // and table of TYPE OF COLUMN, description, and of function arguments their passing mechanism
    // and own type.
    auto branch = [&](const std::string& kind, const std::string& routine, const std::string& paramName,
                      const std::string& number, const std::string& direction, const std::string& mechanism,
                      const std::string& passing, const std::string& typeColumns, const std::string& from) {
        return "select cast('" + kind + "' as varchar(2)), " + name(routine, m_cs) + ", "
             + name("coalesce(rdb$package_name, '')", m_cs) + ", " + name(paramName, m_cs) + ", " + integer(number) + ", "
             + integer(direction) + ", " + name("rdb$field_source", m_cs) + ", " + inRow("rdb$default_source", ClauseChars, m_cs) + ", "
             + integer("rdb$collation_id") + ", " + integer("rdb$null_flag") + ", " + integer(mechanism) + ", "
             + name("rdb$field_name", m_cs) + ", " + name("rdb$relation_name", m_cs) + ", "
             + inRow("rdb$description", DescriptionChars, m_cs) + ", " + integer(passing) + ", " + typeColumns + " from "
             + from;
    };
    std::string sql;
    auto add = [&](const std::string& b) { sql += (sql.empty() ? "" : " union all ") + b; };
    // Nine NULLs, one for each column readFieldType expects, so that procedures match the width of
    // the function branch.
    const std::string noType = "cast(null as bigint), cast(null as bigint), cast(null as bigint), cast(null as bigint), "
                               "cast(null as bigint), cast(null as bigint), cast(null as bigint), cast(null as bigint), "
                               "cast(null as bigint)";
    if (m_scope.procedures)
        add(branch("P", "rdb$procedure_name", "rdb$parameter_name", "rdb$parameter_number", "rdb$parameter_type",
                   "rdb$parameter_mechanism", "0", noType,
                   "rdb$procedure_parameters where coalesce(rdb$system_flag, 0) = 0"));
    // Function arguments have no direction, so 0 is selected and they all count as inputs; which
    // one is the result is told by the function's returnArgument. The segment length isn't stored
    // for them either and is given as 0.
    if (m_scope.functions)
        add(branch("F", "rdb$function_name", "rdb$argument_name", "rdb$argument_position", "0",
                   "rdb$argument_mechanism", "rdb$mechanism",
                   integer("rdb$field_type") + ", " + integer("rdb$field_sub_type") + ", " + integer("rdb$field_length")
                       + ", " + integer("rdb$field_scale") + ", " + integer("rdb$field_precision") + ", "
                       + integer("rdb$character_length") + ", " + integer("rdb$character_set_id") + ", "
                       + integer("rdb$collation_id") + ", cast(0 as bigint)",
                   "rdb$function_arguments where coalesce(rdb$system_flag, 0) = 0"));
    Statement q(m_tr, sql);
    // Works for procedures and functions alike, as both have a package and a name. It gives a
    // pointer into the list, valid as long as the list doesn't change, or null when there is no
    // such routine.
    auto findIn = [](auto& list, const std::string& package, const std::string& n) {
        auto it = std::lower_bound(list.begin(), list.end(), std::make_pair(package, n), [](const auto& r, const auto& k) {
            return std::tie(r.package, r.name) < std::tie(k.first, k.second);
        });
        return it != list.end() && it->name == n && it->package == package ? &*it : nullptr;
    };
    while (next(q)) {
        const std::string kind = q.trimmed(0), routine = q.trimmed(1), package = q.trimmed(2);
        Parameter p;
        p.name = q.trimmed(3);
        p.number = toInt(q, 4);
        p.output = q.integer(5) != 0;
        p.domain = q.trimmed(6);
        // Arguments are known by their position because they may have no name, for instance the
        // result of a function. The list in longTexts() uses the same column for these two kinds,
        // rdb$argument_position, whose digits match to_string.
        const std::string key = kind == "F" ? std::to_string(p.number) : p.name;
        p.defaultSource = text(q, 7, kind == "F" ? "AD" : "PD", package, routine, key);
        p.collationId = optInt(q, 9);
        p.notNull = q.integer(10) != 0;
        p.typeOf = q.integer(11) == 1;
        p.typeOfColumn = q.trimmed(12);
        p.typeOfRelation = q.trimmed(13);
        p.description = description(q, 14, kind == "F" ? "AA" : "PA", package, routine, key);
        if (kind == "P") {
            // Inputs and outputs are numbered separately, so they go into separate lists before
            // these are sorted by number.
            if (Procedure* proc = findIn(c.procedures, package, routine))
                (p.output ? proc->outputs : proc->inputs).push_back(std::move(p));
        } else if (Function* f = findIn(c.functions, package, routine)) {
            p.mechanism = toInt(q, 16);
            // The type column is NULL when the argument takes its type from a domain; only
            // otherwise does it have a type of its own.
            if (!q.isNull(17))
                p.ownType = readFieldType(q, 17);
            f->arguments.push_back(std::move(p));
        }
    }
    auto byNumber = [](const Parameter& a, const Parameter& b) { return a.number < b.number; };
    for (Procedure& p : c.procedures) {
        std::sort(p.inputs.begin(), p.inputs.end(), byNumber);
        std::sort(p.outputs.begin(), p.outputs.end(), byNumber);
    }
    for (Function& f : c.functions)
        std::sort(f.arguments.begin(), f.arguments.end(), byNumber);
}

// Runs a block on the server that goes through the generators and asks each for its value with
// GEN_ID and a step of 0, which reads without changing it. A generator's name can't be a
// parameter, so it is put into the text of the inner statement, with quotes doubled: A"B becomes
// "A""B". A NULL in rel takes the generators of all identity columns.
void Loader::generators()
{
    // The user's sequences and those behind identity columns, each with its current value, which
    // only GEN_ID tells: asked on the server for each of them in the same statement.
    const bool user = m_scope.generators || m_scope.database;
    Statement q(m_tr,
                "execute block (rel varchar(255) character set " + m_cs + " = ?) returns (gen_name varchar(255) "
                "character set " + m_cs + ", initial_value bigint, increment integer, owner_name varchar(255) "
                "character set " + m_cs + ", system_flag integer, current_value bigint, descr varchar("
                    + num(DescriptionChars) + ") character set " + m_cs + ", long_descr integer) as "
                    "begin for select trim(rdb$generator_name), rdb$initial_value, rdb$generator_increment, "
                    "trim(rdb$owner_name), coalesce(rdb$system_flag, 0), "
                    + inRow("rdb$description", DescriptionChars, m_cs)
                    + " from rdb$generators where (coalesce(rdb$system_flag, 0) = 0 and " + (user ? "1 = 1" : "1 = 0")
                    + ") or rdb$generator_name in (select rdb$generator_name from rdb$relation_fields "
                      "where rdb$generator_name is not null and (:rel is null or rdb$relation_name = :rel)) "
                      "into :gen_name, :initial_value, :increment, :owner_name, :system_flag, :descr, :long_descr do "
                      "begin execute statement 'select gen_id(\"' || replace(gen_name, '\"', '\"\"') || '\", 0) "
                      "from rdb$database' into :current_value; suspend; end end");
    if (!m_scope.relation.empty())
        q.bind(0, m_scope.relation);
    std::vector<Generator> identities;
    while (next(q)) {
        Generator g;
        // Names and owners are trimmed inside the block, so text() is enough here.
        g.name = q.text(0);
        g.initialValue = q.integer(1);
        g.increment = q.integer(2);
        g.owner = q.text(3);
        g.currentValue = q.integer(5);
        // The block returns the description at 6 and its flag at 7, the pair text() expects.
        g.description = description(q, 6, "Q", g.name);
        (q.integer(4) == 0 ? c.generators : identities).push_back(std::move(g));
    }
    std::sort(c.generators.begin(), c.generators.end(), [](const Generator& a, const Generator& b) {
        return a.name < b.name;
    });
    // Kept in a map by name, so that the column's identityGenerator leads to it. They are
    // collected in a vector first because the choice of the target list above needs both sides to
    // be of one type.
    for (Generator& g : identities)
        c.identityGenerators[g.name] = std::move(g);
}

void Loader::privileges()
{
    // The grants the server makes itself (to the owner of a new object, from no grantor, and
    // to PUBLIC on system tables) are no statements of anybody and are left out.
    Statement q(m_tr, "select rdb$user, rdb$grantor, rdb$privilege, rdb$grant_option, rdb$relation_name, "
                      "rdb$field_name, rdb$user_type, rdb$object_type from rdb$user_privileges "
                      "where rdb$grantor is not null and not (rdb$user = rdb$grantor and rdb$user_type = 8)"
                          + (m_scope.relation.empty() ? std::string()
                                                      : " and rdb$relation_name = ? and rdb$object_type in (0, 1)"));
    // The filter for one relation is written out in the statement instead of using relationFilter,
    // since it also limits the object type: another kind of object may have the same name as the
    // table.
    bindRelation(q);
    while (next(q)) {
        Privilege p;
        p.user = q.trimmed(0);
        p.grantor = q.trimmed(1);
        std::string priv = q.trimmed(2);
        // The first letter is the privilege; 0 stands for an empty value and avoids reading a
        // character that isn't there.
        p.privilege = priv.empty() ? 0 : priv[0];
        p.grantOption = toInt(q, 3);
        p.object = q.trimmed(4);
        p.field = q.trimmed(5);
        p.userType = toInt(q, 6);
        p.objectType = toInt(q, 7);
        c.privileges.push_back(std::move(p));
    }
    // Sorting here spares the server a sort.
    std::sort(c.privileges.begin(), c.privileges.end(), [](const Privilege& a, const Privilege& b) {
        // Puts the rows of one object and one grantee next to each other, and among these the ones
        // with the same grant option and grantor, so that neighbours differ only in privilege and
        // field.
        return std::tie(a.object, a.objectType, a.user, a.userType, a.grantOption, a.grantor, a.privilege, a.field)
             < std::tie(b.object, b.objectType, b.user, b.userType, b.grantOption, b.grantor, b.privilege, b.field);
    });
}

// What the union of small objects brought for other objects: bounds of array domains, the
// sources of views, the fields of indexes.
void Loader::attachDetails()
{
    std::sort(m_dimensions.begin(), m_dimensions.end(),
              [](const auto& a, const auto& b) { return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b)); });
    // Dimensions are numbered from 0, so n is the index. A domain outside the scope isn't in the
    // map and its bounds are skipped.
    for (const auto& [field, n, bound] : m_dimensions) {
        auto it = c.domains.find(field);
        if (it == c.domains.end())
            continue;
        // Normally domains() has made enough room. If a row names dimension 2 where only two slots
        // exist, the vector grows to three, so the assignment stays inside it.
        if (it->second.dimensions.size() <= n)
            it->second.dimensions.resize(n + 1);
        it->second.dimensions[n] = bound;
    }
    for (auto& [view, context] : m_contexts) {
        // Needs the relations sorted by name. A view that isn't in the list loses its contexts
        // here.
        auto r = std::lower_bound(c.relations.begin(), c.relations.end(), view,
                                  [](const Relation& x, const std::string& n) { return x.name < n; });
        if (r != c.relations.end() && r->name == view)
            r->contexts.push_back(std::move(context));
    }
    for (Relation& r : c.relations)
        std::sort(r.contexts.begin(), r.contexts.end(),
                  [](const ViewContext& a, const ViewContext& b) { return a.number < b.number; });
    // Tuples compare by index, then position, then field, so pushing the fields one after the
    // other gives them in key order.
    std::sort(m_segments.begin(), m_segments.end());
    for (auto& [index, position, field] : m_segments) {
        auto ix = std::lower_bound(c.indexes.begin(), c.indexes.end(), index,
                                   [](const Index& x, const std::string& n) { return x.name < n; });
        if (ix != c.indexes.end() && ix->name == index)
            ix->fields.push_back(std::move(field));
    }
}

// The stored texts too long for their rows, in one more statement, and only when there are any.
void Loader::longTexts()
{
    if (m_longWanted.empty())
        return;
    // Describes where one kind of text lives: the name used by text(), the table, up to three key
    // expressions and the column. The keys must give the same parts in the same order as the call
    // of text() that asked for it.
    struct Kind {
        const char* what;
        const char* table;
        const char* keys[3];
        const char* column;
        int inRow;   // the width it has in its row: only longer ones come here
    };
    // A new kind of text needs three matching places: its call of text() or description(), a row
    // here, and a line in fillLongTexts(). Names here have at most four letters, the width of the
    // cast below. Package texts use "KH" and "KB", which routines() builds from "K" and the row's
    // kind.
    static const Kind kinds[] = {
        {"D/d", "rdb$database", {"''", nullptr, nullptr}, "rdb$description", DescriptionChars},
        {"T/d", "rdb$types", {"rdb$type", nullptr, nullptr}, "rdb$description", DescriptionChars},
        {"CS/d", "rdb$character_sets", {"rdb$character_set_name", nullptr, nullptr}, "rdb$description", DescriptionChars},
        {"LA", "rdb$collations", {"rdb$collation_name", nullptr, nullptr}, "rdb$specific_attributes", ClauseChars},
        {"L/d", "rdb$collations", {"rdb$collation_name", nullptr, nullptr}, "rdb$description", DescriptionChars},
        {"E/d", "rdb$exceptions", {"rdb$exception_name", nullptr, nullptr}, "rdb$description", DescriptionChars},
        {"O/d", "rdb$roles", {"rdb$role_name", nullptr, nullptr}, "rdb$description", DescriptionChars},
        {"Y/d", "rdb$filters", {"rdb$function_name", nullptr, nullptr}, "rdb$description", DescriptionChars},
        {"FD", "rdb$fields", {"rdb$field_name", nullptr, nullptr}, "rdb$default_source", ClauseChars},
        {"FV", "rdb$fields", {"rdb$field_name", nullptr, nullptr}, "rdb$validation_source", ClauseChars},
        {"FC", "rdb$fields", {"rdb$field_name", nullptr, nullptr}, "rdb$computed_source", ClauseChars},
        {"F/d", "rdb$fields", {"rdb$field_name", nullptr, nullptr}, "rdb$description", DescriptionChars},
        {"RV", "rdb$relations", {"rdb$relation_name", nullptr, nullptr}, "rdb$view_source", BodyChars},
        {"R/d", "rdb$relations", {"rdb$relation_name", nullptr, nullptr}, "rdb$description", DescriptionChars},
        {"CD", "rdb$relation_fields", {"rdb$relation_name", "rdb$field_name", nullptr}, "rdb$default_source",
         ClauseChars},
        {"C/d", "rdb$relation_fields", {"rdb$relation_name", "rdb$field_name", nullptr}, "rdb$description",
         DescriptionChars},
        {"IE", "rdb$indices", {"rdb$index_name", nullptr, nullptr}, "rdb$expression_source", ClauseChars},
        {"IC", "rdb$indices", {"rdb$index_name", nullptr, nullptr}, "rdb$condition_source", ClauseChars},
        {"I/d", "rdb$indices", {"rdb$index_name", nullptr, nullptr}, "rdb$description", DescriptionChars},
        {"CK", "rdb$triggers", {"rdb$trigger_name", nullptr, nullptr}, "rdb$trigger_source", ClauseChars},
        {"TS", "rdb$triggers", {"rdb$trigger_name", nullptr, nullptr}, "rdb$trigger_source", BodyChars},
        {"G/d", "rdb$triggers", {"rdb$trigger_name", nullptr, nullptr}, "rdb$description", DescriptionChars},
        {"PS", "rdb$procedures", {"coalesce(rdb$package_name, '')", "rdb$procedure_name", nullptr},
         "rdb$procedure_source", BodyChars},
        {"P/d", "rdb$procedures", {"coalesce(rdb$package_name, '')", "rdb$procedure_name", nullptr},
         "rdb$description", DescriptionChars},
        {"US", "rdb$functions", {"coalesce(rdb$package_name, '')", "rdb$function_name", nullptr},
         "rdb$function_source", BodyChars},
        {"U/d", "rdb$functions", {"coalesce(rdb$package_name, '')", "rdb$function_name", nullptr}, "rdb$description",
         DescriptionChars},
        {"KH", "rdb$packages", {"rdb$package_name", nullptr, nullptr}, "rdb$package_header_source", BodyChars},
        {"KB", "rdb$packages", {"rdb$package_name", nullptr, nullptr}, "rdb$package_body_source", BodyChars},
        {"K/d", "rdb$packages", {"rdb$package_name", nullptr, nullptr}, "rdb$description", DescriptionChars},
        {"PD", "rdb$procedure_parameters",
         {"coalesce(rdb$package_name, '')", "rdb$procedure_name", "rdb$parameter_name"}, "rdb$default_source",
         ClauseChars},
        {"PA/d", "rdb$procedure_parameters",
         {"coalesce(rdb$package_name, '')", "rdb$procedure_name", "rdb$parameter_name"}, "rdb$description",
         DescriptionChars},
        {"AD", "rdb$function_arguments",
         {"coalesce(rdb$package_name, '')", "rdb$function_name", "rdb$argument_position"}, "rdb$default_source",
         ClauseChars},
        {"AA/d", "rdb$function_arguments",
         {"coalesce(rdb$package_name, '')", "rdb$function_name", "rdb$argument_position"}, "rdb$description",
         DescriptionChars},
        {"Q/d", "rdb$generators", {"rdb$generator_name", nullptr, nullptr}, "rdb$description", DescriptionChars},
    };
    std::string sql;
    for (const Kind& k : kinds) {
        // Kinds nobody is waiting for are left out, so the statement has only the branches it
        // needs.
        if (!m_longWanted.count(k.what))
            continue;
        std::string keys;
        // Missing keys become empty strings and not NULL, to match the empty parts that longKey
        // was given.
        for (const char* key : k.keys)
            keys += ", " + (key ? name(key, m_cs) : "cast('' as varchar(255) character set " + m_cs + ")");
        const std::string col = k.column;
        // The limit of the where clause selects all longer texts of the kind, also those of
        // objects outside the scope; they are sorted out on arrival. Each row has the text either
        // as varchar at 4 or as a blob at 5, never both.
        sql += (sql.empty() ? "" : " union all ") + std::string("select cast('") + k.what + "' as varchar(4))" + keys
             + ", case when char_length(" + col + ") <= " + num(LongChars) + " then cast(" + col + " as varchar("
             + num(LongChars) + ") character set " + m_cs + ") end, case when char_length(" + col + ") > "
             + num(LongChars) + " then " + col + " end from " + k.table + " where char_length(" + col + ") > "
             + num(k.inRow);
    }
    if (sql.empty())
        return;
    Statement q(m_tr, sql);
    while (next(q)) {
        // For the default of column NAME in table CUSTOMER the row holds CD, CUSTOMER, NAME and an
        // empty third key, and the key built from them equals the one text() stored while the
        // column was read.
        auto it = m_long.find(longKey(q.trimmed(0), q.text(1), q.text(2), q.text(3)));
        if (it != m_long.end())   // else an object that was not read
            it->second = q.isNull(4) ? q.text(5) : q.text(4);
    }
    fillLongTexts();
}

// Goes through the loaded objects and fills the slots that text() left empty. This is done by key
// and not through stored pointers, because objects were moved into lists and sorted after their
// texts had been asked for, which would have made such pointers invalid.
void Loader::fillLongTexts()
{
    // Looks at a slot only if it has a value and that value is empty. NULL stays NULL and a text
    // that came with its row isn't touched. Without an entry in m_long the slot is left as it is.
    auto fill = [&](std::optional<std::string>& slot, const std::string& what, const std::string& a,
                    const std::string& b = {}, const std::string& k = {}) {
        if (!slot || !slot->empty())
            return;
        auto it = m_long.find(longKey(what, a, b, k));
        if (it != m_long.end())
            slot = it->second;
    };
    // The keys are empty, as there is only one database row.
    fill(c.database.description, "D/d", "");
    for (BlobSubtypeName& t : c.database.blobSubtypes)
        fill(t.description, "T/d", std::to_string(t.subType));
    for (auto& [id, cs] : c.charsets)
        fill(cs.description, "CS/d", cs.name);
    for (auto& [key, co] : c.collations) {
        fill(co.specificAttributes, "LA", co.name);
        fill(co.description, "L/d", co.name);
    }
    for (Exception& e : c.exceptions)
        fill(e.description, "E/d", e.name);
    for (Role& r : c.roles)
        fill(r.description, "O/d", r.name);
    for (Filter& f : c.filters)
        fill(f.description, "Y/d", f.name);
    // The name n is the map's key, the same trimmed name that domains() used for the text.
    for (auto& [n, d] : c.domains) {
        fill(d.defaultSource, "FD", n);
        fill(d.validationSource, "FV", n);
        fill(d.computedSource, "FC", n);
        fill(d.description, "F/d", n);
    }
    for (Relation& r : c.relations) {
        fill(r.viewSource, "RV", r.name);
        fill(r.description, "R/d", r.name);
        for (Column& col : r.columns) {
            fill(col.defaultSource, "CD", r.name, col.name);
            fill(col.description, "C/d", r.name, col.name);
        }
    }
    for (Index& ix : c.indexes) {
        fill(ix.expressionSource, "IE", ix.name);
        fill(ix.conditionSource, "IC", ix.name);
        fill(ix.description, "I/d", ix.name);
    }
    for (Constraint& k : c.constraints)
        fill(k.checkSource, "CK", k.checkTrigger);
    for (Trigger& t : c.triggers) {
        fill(t.source, "TS", t.name);
        fill(t.description, "G/d", t.name);
    }
    for (Procedure& p : c.procedures) {
        fill(p.source, "PS", p.package, p.name);
        fill(p.description, "P/d", p.package, p.name);
        // Inputs and outputs come from one system table and share the same kinds of text, so both
        // lists are handled alike.
        for (auto* params : {&p.inputs, &p.outputs})
            for (Parameter& a : *params) {
                fill(a.defaultSource, "PD", p.package, p.name, a.name);
                fill(a.description, "PA/d", p.package, p.name, a.name);
            }
    }
    for (Function& f : c.functions) {
        fill(f.source, "US", f.package, f.name);
        fill(f.description, "U/d", f.package, f.name);
        for (Parameter& a : f.arguments) {
            // By number in digits, as parameters() keyed them.
            fill(a.defaultSource, "AD", f.package, f.name, std::to_string(a.number));
            fill(a.description, "AA/d", f.package, f.name, std::to_string(a.number));
        }
    }
    for (Package& p : c.packages) {
        fill(p.headerSource, "KH", p.name);
        fill(p.bodySource, "KB", p.name);
        fill(p.description, "K/d", p.name);
    }
    for (Generator& g : c.generators)
        fill(g.description, "Q/d", g.name);
}

} // namespace

// Relies on the byte order made by relations(). The pointer leads into the catalogue's own list:
// it is null when the name isn't there and becomes invalid when the list changes or the catalogue
// goes away.
const Relation* Catalog::findRelation(const std::string& name) const
{
    auto it = std::lower_bound(relations.begin(), relations.end(), name,
                               [](const Relation& r, const std::string& n) { return r.name < n; });
    return it != relations.end() && it->name == name ? &*it : nullptr;
}

// Searches in the order made by indexes(); the name must be given as stored, without padding and
// in the same case.
const Index* Catalog::findIndex(const std::string& name) const
{
    auto it = std::lower_bound(indexes.begin(), indexes.end(), name,
                               [](const Index& ix, const std::string& n) { return ix.name < n; });
    return it != indexes.end() && it->name == name ? &*it : nullptr;
}

// Finds nothing when the scope didn't include constraints, since the list is then empty.
const Constraint* Catalog::findConstraint(const std::string& name) const
{
    auto it = std::lower_bound(constraints.begin(), constraints.end(), name,
                               [](const Constraint& k, const std::string& n) { return k.name < n; });
    return it != constraints.end() && it->name == name ? &*it : nullptr;
}

// Domains are in a map and need no sorted list. System domains are found too, if an object that
// was read uses them.
const Domain* Catalog::findDomain(const std::string& name) const
{
    auto it = domains.find(name);
    return it == domains.end() ? nullptr : &it->second;
}

// Reads what the scope asks for within the caller's transaction, which is neither committed nor
// rolled back here. Errors and exceptions of the progress function leave the function before the
// return, so a catalogue that comes back has been through all steps of its scope.
Catalog load(Transaction& tr, const Scope& scope, const std::function<void()>& progress)
{
    Catalog c;
    Loader(tr, scope, c, progress).run();
    return c;
}

} // namespace fb::catalog
