#include "fb/ExtractCatalog.h"

#include "fb/SqlText.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <ibase.h>

#include <algorithm>
#include <tuple>

namespace fb::catalog {

namespace {

std::optional<std::string> optTrimmed(const Statement& q, unsigned i)
{
    if (q.isNull(i))
        return std::nullopt;
    return q.trimmed(i);
}

std::optional<int> optInt(const Statement& q, unsigned i)
{
    if (q.isNull(i))
        return std::nullopt;
    return static_cast<int>(q.integer(i));
}

// A blob or text column as it is stored, NULL kept apart from "".
std::optional<std::string> optSource(const Statement& q, unsigned i) { return q.optText(i); }

// Source texts are blobs, and reading a blob costs round trips of its own. Short sources (most of
// them: defaults, checks, computed columns, small bodies) come as text in the row instead; only the
// longer ones come as blobs. shortSource(E) gives the text of E when it is short, longSource(E) the
// blob when it is long; optSource(q, short, long) reads the pair.
constexpr const char* ShortSourceChars = "250";

std::string shortSource(const std::string& column)
{
    return std::string("case when char_length(") + column + ") <= " + ShortSourceChars + " then cast(" + column
         + " as varchar(" + ShortSourceChars + ")) end";
}

std::string longSource(const std::string& column)
{
    return std::string("case when char_length(") + column + ") > " + ShortSourceChars + " then " + column + " end";
}

std::optional<std::string> optSource(const Statement& q, unsigned shortColumn, unsigned longColumn)
{
    if (!q.isNull(shortColumn))
        return q.text(shortColumn);
    return q.optText(longColumn);
}

// A description counts only when it holds more than blanks.
std::optional<std::string> optDescription(const Statement& q, unsigned i)
{
    std::optional<std::string> d = q.optText(i);
    if (d && trimmedText(*d).empty())
        return std::nullopt;
    return d;
}

int toInt(const Statement& q, unsigned i) { return static_cast<int>(q.integer(i)); }

// The condition that limits a relation-bound query to the scope's relation, or nothing.
std::string relationFilter(const Scope& scope, const std::string& column)
{
    return scope.relation.empty() ? std::string() : " and " + column + " = ?";
}

void bindRelation(Statement& q, const Scope& scope)
{
    if (!scope.relation.empty())
        q.bind(0, scope.relation);
}

FieldType readFieldType(const Statement& q, unsigned first)
{
    // type, sub type, length, scale, precision, character length, charset, collation, segment length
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

const char* const FieldTypeColumns =
    "f.rdb$field_type, f.rdb$field_sub_type, f.rdb$field_length, f.rdb$field_scale, f.rdb$field_precision, "
    "f.rdb$character_length, f.rdb$character_set_id, f.rdb$collation_id, f.rdb$segment_length";
// Function arguments have the same type columns, but no segment length.
const char* const ArgumentTypeColumns =
    "f.rdb$field_type, f.rdb$field_sub_type, f.rdb$field_length, f.rdb$field_scale, f.rdb$field_precision, "
    "f.rdb$character_length, f.rdb$character_set_id, f.rdb$collation_id, 0";

void loadDatabase(Transaction& tr, Catalog& c)
{
    Statement q(tr, "select d.rdb$character_set_name, d.rdb$description, m.mon$owner, m.mon$page_size, "
                    "m.mon$database_name, m.mon$sql_dialect, d.rdb$linger "
                    "from rdb$database d cross join mon$database m");
    if (q.fetch()) {
        c.database.defaultCharset = q.trimmed(0);
        if (c.database.defaultCharset.empty())
            c.database.defaultCharset = "NONE";
        c.database.description = optDescription(q, 1);
        c.database.owner = q.trimmed(2);
        c.database.pageSize = toInt(q, 3);
        c.database.fileName = q.trimmed(4);
        c.database.dialect = toInt(q, 5);
        c.database.linger = toInt(q, 6);
    }
}

void loadDatabaseFiles(Transaction& tr, Catalog& c)
{
    {
        Statement q(tr, "select rdb$file_name, coalesce(rdb$shadow_number, 0), rdb$file_sequence, rdb$file_start, "
                        "rdb$file_length, rdb$file_flags from rdb$files "
                        "order by 2, rdb$file_sequence");
        while (q.fetch())
            c.database.files.push_back(
                {q.trimmed(0), toInt(q, 1), toInt(q, 2), q.integer(3), q.integer(4), toInt(q, 5)});
    }
    Statement q(tr, "select rdb$type, rdb$type_name, rdb$description from rdb$types "
                    "where rdb$field_name = 'RDB$FIELD_SUB_TYPE' and coalesce(rdb$system_flag, 0) = 0 "
                    "order by rdb$type");
    while (q.fetch())
        c.database.blobSubtypes.push_back({toInt(q, 0), q.trimmed(1), optDescription(q, 2)});
}

void loadCharsets(Transaction& tr, Catalog& c)
{
    {
        Statement q(tr, "select rdb$character_set_id, rdb$character_set_name, rdb$bytes_per_character, "
                        "rdb$default_collate_name, rdb$description from rdb$character_sets");
        while (q.fetch()) {
            Charset cs;
            cs.id = toInt(q, 0);
            cs.name = q.trimmed(1);
            cs.bytesPerChar = std::max(1, toInt(q, 2));
            cs.defaultCollation = q.trimmed(3);
            cs.description = optDescription(q, 4);
            c.charsets[cs.id] = cs;
        }
    }
    Statement q(tr, "select rdb$character_set_id, rdb$collation_id, rdb$collation_name, rdb$system_flag, "
                    "rdb$base_collation_name, rdb$collation_attributes, rdb$specific_attributes, rdb$description "
                    "from rdb$collations");
    while (q.fetch()) {
        Collation co;
        co.charsetId = toInt(q, 0);
        co.id = toInt(q, 1);
        co.name = q.trimmed(2);
        co.system = q.integer(3) != 0;
        co.baseCollation = q.trimmed(4);
        co.attributes = toInt(q, 5);
        co.specificAttributes = optSource(q, 6);
        co.description = optDescription(q, 7);
        c.collations[{co.charsetId, co.id}] = co;
    }
}

void loadDomains(Transaction& tr, const Scope& scope, Catalog& c)
{
    // Every domain for whole kinds; for one table only those its columns use.
    std::string where;
    if (!scope.domains && !scope.relation.empty())
        where = " where f.rdb$field_name in (select rdb$field_source from rdb$relation_fields "
                "where rdb$relation_name = ?)";
    Statement q(tr, std::string("select f.rdb$field_name, ") + FieldTypeColumns
                        + ", f.rdb$null_flag, f.rdb$system_flag, " + shortSource("f.rdb$default_source") + ", "
                        + shortSource("f.rdb$validation_source") + ", " + shortSource("f.rdb$computed_source")
                        + ", f.rdb$description, f.rdb$dimensions, " + longSource("f.rdb$default_source") + ", "
                        + longSource("f.rdb$validation_source") + ", " + longSource("f.rdb$computed_source")
                        + " from rdb$fields f" + where);
    if (!where.empty())
        q.bind(0, scope.relation);
    while (q.fetch()) {
        Domain d;
        d.name = q.trimmed(0);
        d.type = readFieldType(q, 1);
        d.notNull = q.integer(10) != 0;
        d.system = q.integer(11) != 0;
        d.defaultSource = optSource(q, 12, 17);
        d.validationSource = optSource(q, 13, 18);
        d.computedSource = optSource(q, 14, 19);
        d.description = optDescription(q, 15);
        if (q.integer(16) > 0)
            d.dimensions.resize(static_cast<size_t>(q.integer(16)));
        c.domains[d.name] = std::move(d);
    }
    Statement dims(tr, "select rdb$field_name, rdb$dimension, rdb$lower_bound, rdb$upper_bound "
                       "from rdb$field_dimensions order by rdb$field_name, rdb$dimension");
    while (dims.fetch()) {
        auto it = c.domains.find(dims.trimmed(0));
        if (it == c.domains.end())
            continue;
        size_t n = static_cast<size_t>(dims.integer(1));
        if (it->second.dimensions.size() <= n)
            it->second.dimensions.resize(n + 1);
        it->second.dimensions[n] = {dims.integer(2), dims.integer(3)};
    }
}

// The expression of a view's column when it is one column of a source, as it is: BLR of the
// form version, blr_field, context, name length, name, blr_eoc.
void readShownField(const std::string& blr, Column& col)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(blr[i]); };
    if (blr.size() < 5 || (byte(0) != blr_version4 && byte(0) != blr_version5) || byte(1) != blr_field)
        return;
    const size_t length = byte(3);
    if (blr.size() != 5 + length || byte(4 + length) != blr_eoc)
        return;
    col.shownContext = byte(2);
    col.shownField = blr.substr(4, length);
}

void loadRelations(Transaction& tr, const Scope& scope, Catalog& c)
{
    {
        Statement q(tr, "select rdb$relation_name, rdb$relation_type, " + shortSource("rdb$view_source")
                            + ", rdb$external_file, rdb$owner_name, rdb$description, rdb$relation_id, "
                            + longSource("rdb$view_source")
                            + " from rdb$relations where coalesce(rdb$system_flag, 0) = 0"
                            + relationFilter(scope, "rdb$relation_name") + " order by rdb$relation_name");
        bindRelation(q, scope);
        while (q.fetch()) {
            Relation r;
            r.name = q.trimmed(0);
            r.relationType = toInt(q, 1);
            r.viewSource = optSource(q, 2, 7);
            r.externalFile = optTrimmed(q, 3);
            r.owner = q.trimmed(4);
            r.description = optDescription(q, 5);
            r.relationId = toInt(q, 6);
            c.relations.push_back(std::move(r));
        }
    }
    // The server sorts names by its collation; the lookups below need the byte order.
    std::sort(c.relations.begin(), c.relations.end(),
              [](const Relation& a, const Relation& b) { return a.name < b.name; });
    if (!scope.relationColumns)
        return;
    Statement q(tr, "select rf.rdb$relation_name, rf.rdb$field_name, rf.rdb$field_source, rf.rdb$field_position, "
                        + shortSource("rf.rdb$default_source")
                        + ", rf.rdb$null_flag, rf.rdb$collation_id, rf.rdb$description, "
                          "rf.rdb$identity_type, rf.rdb$generator_name, "
                        + longSource("rf.rdb$default_source")
                        + ", rf.rdb$base_field, rf.rdb$view_context, rf.rdb$field_id, "
                          // a view's column that shows a column through a derived table: its expression
                          "case when r.rdb$relation_type = 1 and rf.rdb$base_field is null "
                          "and octet_length(f.rdb$computed_blr) <= 70 "
                          "then cast(f.rdb$computed_blr as varchar(70) character set octets) end"
                        + " from rdb$relation_fields rf join rdb$relations r on r.rdb$relation_name = rf.rdb$relation_name "
                          "left join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
                    "where coalesce(r.rdb$system_flag, 0) = 0"
                        + relationFilter(scope, "rf.rdb$relation_name"));
    bindRelation(q, scope);
    Relation* current = nullptr;
    while (q.fetch()) {
        std::string rel = q.trimmed(0);
        if (!current || current->name != rel) {
            auto it = std::lower_bound(c.relations.begin(), c.relations.end(), rel,
                                       [](const Relation& r, const std::string& n) { return r.name < n; });
            current = (it != c.relations.end() && it->name == rel) ? &*it : nullptr;
            if (!current)
                continue;
        }
        Column col;
        col.name = q.trimmed(1);
        col.domain = q.trimmed(2);
        col.position = toInt(q, 3);
        col.defaultSource = optSource(q, 4, 10);
        col.notNull = q.integer(5) != 0;
        col.collationId = optInt(q, 6);
        col.description = optDescription(q, 7);
        col.identity = !q.isNull(8);
        col.identityGenerator = q.trimmed(9);
        col.baseField = q.trimmed(11);
        col.viewContext = optInt(q, 12);
        col.fieldId = toInt(q, 13);
        if (!q.isNull(14))
            readShownField(q.text(14), col);
        current->columns.push_back(std::move(col));
    }
    {
        Statement v(tr, "select rdb$view_name, rdb$view_context, rdb$context_name, rdb$relation_name, "
                        "rdb$context_type, rdb$package_name from rdb$view_relations where rdb$view_name is not null"
                            + relationFilter(scope, "rdb$view_name"));
        bindRelation(v, scope);
        while (v.fetch()) {
            auto it = std::lower_bound(c.relations.begin(), c.relations.end(), v.trimmed(0),
                                       [](const Relation& r, const std::string& n) { return r.name < n; });
            if (it != c.relations.end() && it->name == v.trimmed(0))
                it->contexts.push_back({toInt(v, 1), v.trimmed(2), v.trimmed(3), toInt(v, 4), v.trimmed(5)});
        }
    }
    // Sorting here spares the server a sort of wide rows.
    for (Relation& r : c.relations) {
        std::sort(r.columns.begin(), r.columns.end(), [](const Column& a, const Column& b) {
            return std::tie(a.position, a.name) < std::tie(b.position, b.name);
        });
        std::sort(r.contexts.begin(), r.contexts.end(),
                  [](const ViewContext& a, const ViewContext& b) { return a.number < b.number; });
    }
}

void loadConstraints(Transaction& tr, const Scope& scope, Catalog& c)
{
    Statement q(tr, "select rc.rdb$constraint_name, rc.rdb$constraint_type, rc.rdb$relation_name, rc.rdb$index_name, "
                    "ref.rdb$const_name_uq, ref.rdb$update_rule, ref.rdb$delete_rule "
                    "from rdb$relation_constraints rc "
                    "join rdb$relations r on r.rdb$relation_name = rc.rdb$relation_name "
                    "left join rdb$ref_constraints ref on ref.rdb$constraint_name = rc.rdb$constraint_name "
                    "where coalesce(r.rdb$system_flag, 0) = 0"
                        + relationFilter(scope, "rc.rdb$relation_name") + " order by rc.rdb$constraint_name");
    bindRelation(q, scope);
    while (q.fetch()) {
        Constraint k;
        k.name = q.trimmed(0);
        k.type = q.trimmed(1);
        k.relation = q.trimmed(2);
        k.index = q.trimmed(3);
        k.referencedConstraint = q.trimmed(4);
        k.updateRule = q.trimmed(5);
        k.deleteRule = q.trimmed(6);
        c.constraints.push_back(std::move(k));
    }
    std::sort(c.constraints.begin(), c.constraints.end(),
              [](const Constraint& a, const Constraint& b) { return a.name < b.name; });
    // Checks keep their source in their triggers (the first one, before insert, is enough);
    // NOT NULL constraints name their column in the trigger name column.
    Statement cc(tr, "select cc.rdb$constraint_name, rc.rdb$constraint_type, cc.rdb$trigger_name, "
                         + shortSource("t.rdb$trigger_source") + ", " + longSource("t.rdb$trigger_source")
                         + " from rdb$check_constraints cc "
                     "join rdb$relation_constraints rc on rc.rdb$constraint_name = cc.rdb$constraint_name "
                     "join rdb$relations r on r.rdb$relation_name = rc.rdb$relation_name "
                     "left join rdb$triggers t on t.rdb$trigger_name = cc.rdb$trigger_name "
                     "where coalesce(r.rdb$system_flag, 0) = 0 "
                     "and (rc.rdb$constraint_type = 'NOT NULL' or (rc.rdb$constraint_type = 'CHECK' "
                     "and t.rdb$trigger_type = 1))"
                         + relationFilter(scope, "rc.rdb$relation_name"));
    bindRelation(cc, scope);
    while (cc.fetch()) {
        std::string name = cc.trimmed(0);
        auto it = std::lower_bound(c.constraints.begin(), c.constraints.end(), name,
                                   [](const Constraint& k, const std::string& n) { return k.name < n; });
        if (it == c.constraints.end() || it->name != name)
            continue;
        if (it->type == "NOT NULL") {
            it->column = cc.trimmed(2);
        } else {
            it->checkTrigger = cc.trimmed(2);
            it->checkSource = optSource(cc, 3, 4);
        }
    }
}

void loadIndexes(Transaction& tr, const Scope& scope, Catalog& c)
{
    {
        Statement q(tr, "select i.rdb$index_name, i.rdb$relation_name, i.rdb$unique_flag, i.rdb$index_type, "
                        "i.rdb$index_inactive, " + shortSource("i.rdb$expression_source")
                            + ", i.rdb$foreign_key, i.rdb$description, i.rdb$index_id, "
                            + longSource("i.rdb$expression_source") + " from rdb$indices i "
                        "join rdb$relations r on r.rdb$relation_name = i.rdb$relation_name "
                        "where coalesce(r.rdb$system_flag, 0) = 0"
                            + relationFilter(scope, "i.rdb$relation_name") + " order by i.rdb$index_name");
        bindRelation(q, scope);
        while (q.fetch()) {
            Index ix;
            ix.name = q.trimmed(0);
            ix.relation = q.trimmed(1);
            ix.unique = q.integer(2) != 0;
            ix.descending = q.integer(3) != 0;
            ix.inactive = q.integer(4) != 0;
            ix.expressionSource = optSource(q, 5, 9);
            ix.foreignKey = q.trimmed(6);
            ix.description = optDescription(q, 7);
            ix.indexId = toInt(q, 8);
            c.indexes.push_back(std::move(ix));
        }
    }
    std::sort(c.indexes.begin(), c.indexes.end(), [](const Index& a, const Index& b) { return a.name < b.name; });
    Statement q(tr, "select s.rdb$index_name, s.rdb$field_name, s.rdb$field_position from rdb$index_segments s "
                    "join rdb$indices i on i.rdb$index_name = s.rdb$index_name "
                    "join rdb$relations r on r.rdb$relation_name = i.rdb$relation_name "
                    "where coalesce(r.rdb$system_flag, 0) = 0"
                        + relationFilter(scope, "i.rdb$relation_name"));
    bindRelation(q, scope);
    Index* current = nullptr;
    while (q.fetch()) {
        std::string name = q.trimmed(0);
        if (!current || current->name != name) {
            auto it = std::lower_bound(c.indexes.begin(), c.indexes.end(), name,
                                       [](const Index& ix, const std::string& n) { return ix.name < n; });
            current = (it != c.indexes.end() && it->name == name) ? &*it : nullptr;
            if (!current)
                continue;
        }
        current->segments.emplace_back(toInt(q, 2), q.trimmed(1));
    }
    for (Index& ix : c.indexes) {
        std::sort(ix.segments.begin(), ix.segments.end());
        for (auto& [position, field] : ix.segments)
            ix.fields.push_back(std::move(field));
        ix.segments.clear();
    }
}

Parameter readParameter(const Statement& q, unsigned first)
{
    // name, number, type (0 in, 1 out), field source, default, collation, null flag, mechanism,
    // field name, relation name, description
    Parameter p;
    p.name = q.trimmed(first);
    p.number = toInt(q, first + 1);
    p.output = q.integer(first + 2) != 0;
    p.domain = q.trimmed(first + 3);
    p.defaultSource = optSource(q, first + 4, q.columnCount() - 1);
    p.collationId = optInt(q, first + 5);
    p.notNull = q.integer(first + 6) != 0;
    p.typeOf = q.integer(first + 7) == 1;
    p.typeOfColumn = q.trimmed(first + 8);
    p.typeOfRelation = q.trimmed(first + 9);
    p.description = optDescription(q, first + 10);
    return p;
}

void loadProcedures(Transaction& tr, Catalog& c)
{
    {
        Statement q(tr, "select rdb$procedure_name, coalesce(rdb$package_name, ''), "
                            + shortSource("rdb$procedure_source")
                            + ", rdb$description, rdb$procedure_type, rdb$engine_name, rdb$entrypoint, rdb$owner_name, "
                            + longSource("rdb$procedure_source")
                            + " from rdb$procedures where coalesce(rdb$system_flag, 0) = 0 "
                        "order by 2, rdb$procedure_name");
        while (q.fetch()) {
            Procedure p;
            p.name = q.trimmed(0);
            p.package = q.trimmed(1);
            p.source = optSource(q, 2, 8);
            p.description = optDescription(q, 3);
            p.procedureType = toInt(q, 4);
            p.engine = optTrimmed(q, 5);
            p.entryPoint = optTrimmed(q, 6);
            p.owner = q.trimmed(7);
            c.procedures.push_back(std::move(p));
        }
    }
    std::sort(c.procedures.begin(), c.procedures.end(), [](const Procedure& a, const Procedure& b) {
        return std::tie(a.package, a.name) < std::tie(b.package, b.name);
    });
    Statement q(tr, "select pp.rdb$procedure_name, coalesce(pp.rdb$package_name, ''), pp.rdb$parameter_name, "
                    "pp.rdb$parameter_number, pp.rdb$parameter_type, pp.rdb$field_source, "
                        + shortSource("pp.rdb$default_source")
                        + ", pp.rdb$collation_id, pp.rdb$null_flag, pp.rdb$parameter_mechanism, pp.rdb$field_name, "
                          "pp.rdb$relation_name, pp.rdb$description, "
                        + longSource("pp.rdb$default_source") + " from rdb$procedure_parameters pp "
                    "where coalesce(pp.rdb$system_flag, 0) = 0");
    Procedure* current = nullptr;
    while (q.fetch()) {
        std::string name = q.trimmed(0), package = q.trimmed(1);
        if (!current || current->name != name || current->package != package) {
            auto it = std::lower_bound(c.procedures.begin(), c.procedures.end(), std::make_pair(package, name),
                                       [](const Procedure& p, const std::pair<std::string, std::string>& k) {
                                           return std::tie(p.package, p.name) < std::tie(k.first, k.second);
                                       });
            current = (it != c.procedures.end() && it->name == name && it->package == package) ? &*it : nullptr;
            if (!current)
                continue;
        }
        Parameter p = readParameter(q, 2);
        (p.output ? current->outputs : current->inputs).push_back(std::move(p));
    }
    auto byNumber = [](const Parameter& a, const Parameter& b) { return a.number < b.number; };
    for (Procedure& p : c.procedures) {
        std::sort(p.inputs.begin(), p.inputs.end(), byNumber);
        std::sort(p.outputs.begin(), p.outputs.end(), byNumber);
    }
}

void loadFunctions(Transaction& tr, Catalog& c)
{
    {
        Statement q(tr, "select rdb$function_name, coalesce(rdb$package_name, ''), "
                            + shortSource("rdb$function_source")
                            + ", rdb$description, rdb$module_name, rdb$entrypoint, rdb$return_argument, rdb$engine_name, "
                              "rdb$deterministic_flag, rdb$legacy_flag, rdb$owner_name, "
                            + longSource("rdb$function_source")
                            + " from rdb$functions where coalesce(rdb$system_flag, 0) = 0 order by 2, rdb$function_name");
        while (q.fetch()) {
            Function f;
            f.name = q.trimmed(0);
            f.package = q.trimmed(1);
            f.source = optSource(q, 2, 11);
            f.description = optDescription(q, 3);
            f.moduleName = optTrimmed(q, 4);
            f.entryPoint = optTrimmed(q, 5);
            f.returnArgument = toInt(q, 6);
            f.engine = optTrimmed(q, 7);
            f.deterministic = q.integer(8) != 0;
            f.legacy = q.integer(9) != 0;
            f.owner = q.trimmed(10);
            c.functions.push_back(std::move(f));
        }
    }
    std::sort(c.functions.begin(), c.functions.end(), [](const Function& a, const Function& b) {
        return std::tie(a.package, a.name) < std::tie(b.package, b.name);
    });
    Statement q(tr, std::string("select f.rdb$function_name, coalesce(f.rdb$package_name, ''), f.rdb$argument_name, "
                                "f.rdb$argument_position, 0, f.rdb$field_source, ")
                        + shortSource("f.rdb$default_source")
                        + ", f.rdb$collation_id, f.rdb$null_flag, f.rdb$argument_mechanism, f.rdb$field_name, "
                          "f.rdb$relation_name, f.rdb$description, f.rdb$mechanism, "
                        + ArgumentTypeColumns + ", " + longSource("f.rdb$default_source")
                        + " from rdb$function_arguments f where coalesce(f.rdb$system_flag, 0) = 0");
    Function* current = nullptr;
    while (q.fetch()) {
        std::string name = q.trimmed(0), package = q.trimmed(1);
        if (!current || current->name != name || current->package != package) {
            auto it = std::lower_bound(c.functions.begin(), c.functions.end(), std::make_pair(package, name),
                                       [](const Function& f, const std::pair<std::string, std::string>& k) {
                                           return std::tie(f.package, f.name) < std::tie(k.first, k.second);
                                       });
            current = (it != c.functions.end() && it->name == name && it->package == package) ? &*it : nullptr;
            if (!current)
                continue;
        }
        Parameter p = readParameter(q, 2);
        p.mechanism = toInt(q, 13);
        if (!q.isNull(14))
            p.ownType = readFieldType(q, 14);
        current->arguments.push_back(std::move(p));
    }
    for (Function& f : c.functions)
        std::sort(f.arguments.begin(), f.arguments.end(),
                  [](const Parameter& a, const Parameter& b) { return a.number < b.number; });
}

void loadPackages(Transaction& tr, Catalog& c)
{
    Statement q(tr, "select rdb$package_name, rdb$package_header_source, rdb$package_body_source, rdb$description, "
                    "rdb$owner_name from rdb$packages where coalesce(rdb$system_flag, 0) = 0 order by rdb$package_name");
    while (q.fetch()) {
        Package p;
        p.name = q.trimmed(0);
        p.headerSource = optSource(q, 1);
        p.bodySource = optSource(q, 2);
        p.description = optDescription(q, 3);
        p.owner = q.trimmed(4);
        c.packages.push_back(std::move(p));
    }
}

void loadTriggers(Transaction& tr, Catalog& c)
{
    Statement q(tr, "select t.rdb$trigger_name, t.rdb$relation_name, t.rdb$trigger_sequence, t.rdb$trigger_type, "
                        + shortSource("t.rdb$trigger_source")
                        + ", t.rdb$trigger_inactive, t.rdb$description, t.rdb$engine_name, t.rdb$entrypoint, "
                        + longSource("t.rdb$trigger_source") + " from rdb$triggers t where coalesce(t.rdb$system_flag, 0) = 0 "
                    "and not exists (select 1 from rdb$check_constraints cc "
                    "where cc.rdb$trigger_name = t.rdb$trigger_name) "
                    "order by t.rdb$relation_name, t.rdb$trigger_type, t.rdb$trigger_sequence, t.rdb$trigger_name");
    while (q.fetch()) {
        Trigger t;
        t.name = q.trimmed(0);
        t.relation = q.trimmed(1);
        t.sequence = toInt(q, 2);
        t.type = q.integer(3);
        t.source = optSource(q, 4, 9);
        t.inactive = q.integer(5) != 0;
        t.description = optDescription(q, 6);
        t.engine = optTrimmed(q, 7);
        t.entryPoint = optTrimmed(q, 8);
        c.triggers.push_back(std::move(t));
    }
}

// Reads the current values of generators with one statement per couple of hundred generators:
// GEN_ID takes its generator by name, so the names go into the statement's text.
void readCurrentValues(Transaction& tr, int dialect, std::vector<Generator*>& gens)
{
    constexpr size_t Batch = 200;
    for (size_t start = 0; start < gens.size(); start += Batch) {
        size_t end = std::min(gens.size(), start + Batch);
        std::string sql = "select ";
        for (size_t i = start; i < end; ++i) {
            if (i > start)
                sql += ", ";
            sql += "gen_id(" + quoteIdentifier(gens[i]->name, dialect) + ", 0)";
        }
        sql += " from rdb$database";
        Statement q(tr, sql, static_cast<unsigned>(dialect));
        if (q.fetch())
            for (size_t i = start; i < end; ++i)
                gens[i]->currentValue = q.integer(static_cast<unsigned>(i - start));
    }
}

void loadGenerators(Transaction& tr, const Scope& scope, Catalog& c)
{
    Statement q(tr, "select rdb$generator_name, rdb$initial_value, rdb$generator_increment, rdb$description, "
                    "rdb$owner_name, rdb$system_flag from rdb$generators "
                    "where coalesce(rdb$system_flag, 0) = 0 or rdb$generator_name in "
                    "(select rdb$generator_name from rdb$relation_fields where rdb$generator_name is not null"
                        + relationFilter(scope, "rdb$relation_name") + ") order by rdb$generator_name");
    bindRelation(q, scope);
    std::vector<Generator*> all;
    std::vector<Generator> identities;
    while (q.fetch()) {
        Generator g;
        g.name = q.trimmed(0);
        g.initialValue = q.integer(1);
        g.increment = q.integer(2);
        g.description = optDescription(q, 3);
        g.owner = q.trimmed(4);
        if (q.integer(5) == 0 && (scope.generators || scope.database))
            c.generators.push_back(std::move(g));
        else if (q.integer(5) != 0)
            identities.push_back(std::move(g));
    }
    for (Generator& g : c.generators)
        all.push_back(&g);
    for (Generator& g : identities)
        all.push_back(&g);
    readCurrentValues(tr, c.database.dialect, all);
    for (Generator& g : identities)
        c.identityGenerators[g.name] = g;
}

void loadExceptions(Transaction& tr, Catalog& c)
{
    Statement q(tr, "select rdb$exception_name, rdb$message, rdb$description from rdb$exceptions "
                    "where coalesce(rdb$system_flag, 0) = 0 order by rdb$exception_name");
    while (q.fetch())
        c.exceptions.push_back({q.trimmed(0), q.text(1), optDescription(q, 2)});
}

void loadFilters(Transaction& tr, Catalog& c)
{
    Statement q(tr, "select rdb$function_name, rdb$description, rdb$module_name, rdb$entrypoint, "
                    "rdb$input_sub_type, rdb$output_sub_type from rdb$filters "
                    "where coalesce(rdb$system_flag, 0) = 0 order by rdb$function_name");
    while (q.fetch())
        c.filters.push_back({q.trimmed(0), optDescription(q, 1), q.trimmed(2), q.trimmed(3), toInt(q, 4), toInt(q, 5)});
}

void loadRoles(Transaction& tr, Catalog& c)
{
    Statement q(tr, "select rdb$role_name, rdb$owner_name, rdb$description from rdb$roles "
                    "where coalesce(rdb$system_flag, 0) = 0 order by rdb$role_name");
    while (q.fetch())
        c.roles.push_back({q.trimmed(0), q.trimmed(1), optDescription(q, 2)});
}

void loadPrivileges(Transaction& tr, const Scope& scope, Catalog& c)
{
    // The grants the server makes itself (to the owner of a new object, from no grantor, and
    // to PUBLIC on system tables) are no statements of anybody and are left out.
    Statement q(tr, "select rdb$user, rdb$grantor, rdb$privilege, rdb$grant_option, rdb$relation_name, "
                    "rdb$field_name, rdb$user_type, rdb$object_type from rdb$user_privileges "
                    "where rdb$grantor is not null and not (rdb$user = rdb$grantor and rdb$user_type = 8)"
                        + (scope.relation.empty() ? std::string()
                                                  : " and rdb$relation_name = ? and rdb$object_type in (0, 1)")
                        + " order by rdb$relation_name, rdb$object_type, rdb$user, rdb$user_type, "
                          "rdb$grant_option, rdb$grantor, rdb$privilege, rdb$field_name");
    bindRelation(q, scope);
    while (q.fetch()) {
        Privilege p;
        p.user = q.trimmed(0);
        p.grantor = q.trimmed(1);
        std::string priv = q.trimmed(2);
        p.privilege = priv.empty() ? 0 : priv[0];
        p.grantOption = toInt(q, 3);
        p.object = q.trimmed(4);
        p.field = q.trimmed(5);
        p.userType = toInt(q, 6);
        p.objectType = toInt(q, 7);
        c.privileges.push_back(std::move(p));
    }
}

void loadMappings(Transaction& tr, Catalog& c)
{
    Statement q(tr, "select rdb$map_name, rdb$map_using, rdb$map_plugin, rdb$map_db, rdb$map_from_type, "
                    "rdb$map_from, rdb$map_to_type, rdb$map_to from rdb$auth_mapping "
                    "where coalesce(rdb$system_flag, 0) = 0 order by rdb$map_name");
    while (q.fetch()) {
        Mapping m;
        m.name = q.trimmed(0);
        m.usingKind = q.trimmed(1);
        m.plugin = q.trimmed(2);
        m.database = q.trimmed(3);
        m.fromType = q.trimmed(4);
        m.from = q.trimmed(5);
        m.toType = toInt(q, 6);
        m.to = optTrimmed(q, 7);
        c.mappings.push_back(std::move(m));
    }
}

void loadDependencies(Transaction& tr, const Scope& scope, Catalog& c)
{
    // What the order of the script needs: what views (1), computed columns (3), domain checks (4)
    // and expression indexes (6) use, and which indexes are named in plans (10).
    // One table: what its computed columns use of it.
    Statement q(tr, "select distinct rdb$dependent_name, rdb$depended_on_name, rdb$dependent_type, "
                    "rdb$depended_on_type, rdb$field_name from rdb$dependencies where "
                        + std::string(scope.relation.empty()
                                          ? "rdb$dependent_type in (1, 3, 4, 6) or rdb$depended_on_type = 10"
                                          : "rdb$dependent_type = 3 and rdb$depended_on_name = ?"));
    bindRelation(q, scope);
    while (q.fetch())
        c.dependencies.push_back({q.trimmed(0), q.trimmed(1), toInt(q, 2), toInt(q, 3), q.trimmed(4)});
}

} // namespace

const Relation* Catalog::findRelation(const std::string& name) const
{
    auto it = std::lower_bound(relations.begin(), relations.end(), name,
                               [](const Relation& r, const std::string& n) { return r.name < n; });
    return it != relations.end() && it->name == name ? &*it : nullptr;
}

const Index* Catalog::findIndex(const std::string& name) const
{
    auto it = std::lower_bound(indexes.begin(), indexes.end(), name,
                               [](const Index& ix, const std::string& n) { return ix.name < n; });
    return it != indexes.end() && it->name == name ? &*it : nullptr;
}

const Constraint* Catalog::findConstraint(const std::string& name) const
{
    auto it = std::lower_bound(constraints.begin(), constraints.end(), name,
                               [](const Constraint& k, const std::string& n) { return k.name < n; });
    return it != constraints.end() && it->name == name ? &*it : nullptr;
}

const Domain* Catalog::findDomain(const std::string& name) const
{
    auto it = domains.find(name);
    return it == domains.end() ? nullptr : &it->second;
}

Catalog load(Transaction& tr, const Scope& scope, const std::function<void()>& progress)
{
    Catalog c;
    auto done = [&] {
        if (progress)
            progress();
    };
    loadDatabase(tr, c);
    done();
    if (scope.database) {
        loadDatabaseFiles(tr, c);
        done();
    }
    if (scope.charsets) {
        loadCharsets(tr, c);
        done();
    }
    if (scope.domains || scope.relations || scope.procedures || scope.functions) {
        loadDomains(tr, scope, c);
        done();
    }
    if (scope.relations) {
        loadRelations(tr, scope, c);
        done();
    }
    if (scope.constraints) {
        loadConstraints(tr, scope, c);
        done();
    }
    if (scope.indexes) {
        loadIndexes(tr, scope, c);
        done();
    }
    if (scope.procedures) {
        loadProcedures(tr, c);
        done();
    }
    if (scope.functions) {
        loadFunctions(tr, c);
        done();
    }
    if (scope.packages) {
        loadPackages(tr, c);
        done();
    }
    if (scope.triggers) {
        loadTriggers(tr, c);
        done();
    }
    if (scope.generators || (scope.relations && scope.relationColumns)) {
        loadGenerators(tr, scope, c);
        done();
    }
    if (scope.exceptions) {
        loadExceptions(tr, c);
        done();
    }
    if (scope.filters) {
        loadFilters(tr, c);
        done();
    }
    if (scope.roles) {
        loadRoles(tr, c);
        done();
    }
    if (scope.privileges) {
        loadPrivileges(tr, scope, c);
        done();
    }
    if (scope.dependencies) {
        loadDependencies(tr, scope, c);
        done();
    }
    if (scope.mappings) {
        loadMappings(tr, c);
        done();
    }
    return c;
}

} // namespace fb::catalog
