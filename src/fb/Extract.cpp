#include "fb/Extract.h"

#include "fb/Attachment.h"
#include "fb/Error.h"
#include "fb/ExtractCatalog.h"
#include "fb/SqlText.h"
#include "fb/Transaction.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <map>
#include <set>

namespace fb {

using namespace catalog;

namespace {

// Object types of RDB$DEPENDENCIES and RDB$USER_PRIVILEGES.
enum ObjectType {
    ObjRelation = 0,
    ObjView = 1,
    ObjTrigger = 2,
    ObjComputed = 3,
    ObjValidation = 4,
    ObjProcedure = 5,
    ObjException = 7,
    ObjUser = 8,
    ObjDomain = 9,
    ObjCharset = 11,
    ObjUserGroup = 12,
    ObjRole = 13,
    ObjGenerator = 14,
    ObjFunction = 15,
    ObjFilter = 16,
    ObjCollation = 17,
    ObjPackage = 18,
};

// Field types of RDB$FIELDS.
enum FieldTypeCode {
    TypeSmallint = 7,
    TypeInteger = 8,
    TypeQuad = 9,
    TypeFloat = 10,
    TypeDFloat = 11,
    TypeDate = 12,
    TypeTime = 13,
    TypeChar = 14,
    TypeBigint = 16,
    TypeBoolean = 23,
    TypeDouble = 27,
    TypeTimestamp = 35,
    TypeVarchar = 37,
    TypeCstring = 40,
    TypeBlobId = 45,
    TypeBlob = 261,
};

bool isTextType(const FieldType& t)
{
    return t.type == TypeChar || t.type == TypeVarchar || t.type == TypeCstring
        || (t.type == TypeBlob && t.subType == 1);
}

// Implicit domains carry the own type of a column or parameter: RDB$ followed by digits.
bool isImplicitDomain(const std::string& name)
{
    if (name.size() <= 4 || name.compare(0, 4, "RDB$") != 0)
        return false;
    return std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number in an automatic name such as CHECK_12, for the creation order.
long trailingNumber(const std::string& name)
{
    size_t i = name.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(name[i - 1])))
        --i;
    if (i == name.size())
        return -1;
    return std::stol(name.substr(i, std::min<size_t>(name.size() - i, 9)));
}

// Decoding of RDB$TRIGGER_TYPE.
constexpr int64_t TriggerTypeMask = int64_t(3) << 13;
constexpr int64_t TriggerTypeDb = int64_t(1) << 13;
constexpr int64_t TriggerTypeDdl = int64_t(2) << 13;
constexpr int64_t DdlAnyEvents = 0x7FFFFFFFFFFFDFFELL;

std::string dmlTriggerEvents(int64_t type)
{
    static const char* const actions[] = {"", "INSERT", "UPDATE", "DELETE"};
    int64_t value = type + 1;
    std::string when = (value & 1) ? "AFTER" : "BEFORE";
    std::string events;
    for (int slot = 1; slot <= 3; ++slot) {
        int action = static_cast<int>((value >> (slot * 2 - 1)) & 3);
        if (action == 0)
            continue;
        if (!events.empty())
            events += " OR ";
        events += actions[action];
    }
    return when + " " + events;
}

std::string ddlTriggerEvents(int64_t type)
{
    // Event numbers as the engine counts them; bits 13 to 15 are not events.
    static const std::pair<int, const char*> events[] = {
        {1, "CREATE TABLE"}, {2, "ALTER TABLE"}, {3, "DROP TABLE"}, {4, "CREATE PROCEDURE"},
        {5, "ALTER PROCEDURE"}, {6, "DROP PROCEDURE"}, {7, "CREATE FUNCTION"}, {8, "ALTER FUNCTION"},
        {9, "DROP FUNCTION"}, {10, "CREATE TRIGGER"}, {11, "ALTER TRIGGER"}, {12, "DROP TRIGGER"},
        {16, "CREATE EXCEPTION"}, {17, "ALTER EXCEPTION"}, {18, "DROP EXCEPTION"}, {19, "CREATE VIEW"},
        {20, "ALTER VIEW"}, {21, "DROP VIEW"}, {22, "CREATE DOMAIN"}, {23, "ALTER DOMAIN"},
        {24, "DROP DOMAIN"}, {25, "CREATE ROLE"}, {26, "ALTER ROLE"}, {27, "DROP ROLE"},
        {28, "CREATE INDEX"}, {29, "ALTER INDEX"}, {30, "DROP INDEX"}, {31, "CREATE SEQUENCE"},
        {32, "ALTER SEQUENCE"}, {33, "DROP SEQUENCE"}, {34, "CREATE USER"}, {35, "ALTER USER"},
        {36, "DROP USER"}, {37, "CREATE COLLATION"}, {38, "DROP COLLATION"}, {39, "ALTER CHARACTER SET"},
        {40, "CREATE PACKAGE"}, {41, "ALTER PACKAGE"}, {42, "DROP PACKAGE"}, {43, "CREATE PACKAGE BODY"},
        {44, "DROP PACKAGE BODY"}, {45, "CREATE MAPPING"}, {46, "ALTER MAPPING"}, {47, "DROP MAPPING"},
    };
    std::string when = (type & 1) ? "AFTER" : "BEFORE";
    if ((type & ~int64_t(1)) == DdlAnyEvents)
        return when + " ANY DDL STATEMENT";
    std::string out;
    for (const auto& [bit, name] : events) {
        if (type & (int64_t(1) << bit)) {
            if (!out.empty())
                out += " OR ";
            out += name;
        }
    }
    return when + " " + out;
}

std::string dbTriggerEvent(int64_t type)
{
    switch (type & ~TriggerTypeMask) {
    case 0: return "ON CONNECT";
    case 1: return "ON DISCONNECT";
    case 2: return "ON TRANSACTION START";
    case 3: return "ON TRANSACTION COMMIT";
    case 4: return "ON TRANSACTION ROLLBACK";
    default: throw Error(0, "Unknown database trigger type " + std::to_string(type));
    }
}

// Writes the DDL of a catalog as lines.
class Writer {
public:
    Writer(const Catalog& catalog, std::vector<std::string>& out)
        : c(catalog), m_out(out), m_dialect(catalog.database.dialect)
    {
        for (const Constraint& k : c.constraints) {
            if (k.type == "NOT NULL")
                m_notNull[{k.relation, k.column}] = &k;
            else
                m_keys[k.relation].push_back(&k);
        }
        for (const Relation& r : c.relations)
            m_relationKinds[r.name] = r.isView();
        for (const Dependency& d : c.dependencies)
            m_dependencies[d.dependent].push_back(&d);
    }

    // Computed columns whose expressions use other objects are made with a placeholder
    // expression and get theirs once everything exists (whole-database script).
    void deferDependentComputedColumns()
    {
        for (const Relation& r : c.relations)
            for (const Column& col : r.columns)
                if (computedNeedsDeferral(r, col))
                    m_deferredComputed.insert({r.name, col.name});
    }

    void database();
    void mappings();
    void domains(bool withChecks, bool deferDependentChecks);
    void table(const Relation& r);
    void tables();
    void identityRestarts();
    void views(bool withComputedColumns = false);
    void procedures(bool shellsAndBodies);
    void externalFunctions();
    void generators();
    void exceptions();
    void filters();
    void roles();
    void triggers();
    void foreignKeys();
    void checkConstraints();
    void indexes();
    void grants(const std::string& onlyObject = {});
    void comments();
    void tableComments(const Relation& r);

    // Parts of the whole-database script.
    void charsetDefaults();
    void collations();
    void routineShells();
    void packageHeaders();
    void routineBodies();
    void packageBodies();
    void deferredDomainChecks();

private:
    std::string q(const std::string& name) const { return quoteIdentifier(name, m_dialect); }
    void line(const std::string& text)
    {
        if (text.find('\n') == std::string::npos) {
            m_out.push_back(text);
            return;
        }
        for (std::string& l : splitLines(text))
            m_out.push_back(std::move(l));
    }
    void blank() { m_out.emplace_back(); }
    void heading(const std::string& title)
    {
        if (!m_out.empty() && !m_out.back().empty())
            blank();
        m_out.push_back("/* " + title + " */");
    }
    // A statement whose text ends in a source: the terminator follows the source's last line,
    // or stands on a line of its own when that line ends in a "--" comment.
    void sourceStatement(const std::string& head, const std::string& source, const std::string& terminator)
    {
        std::string text = head + source;
        size_t end = text.find_last_not_of(" \t\r\n");
        text.erase(end == std::string::npos ? 0 : end + 1);
        std::vector<std::string> lines = splitLines(text);
        if (lines.empty())
            lines.emplace_back();
        if (lines.back().find("--") != std::string::npos)
            lines.push_back(terminator);
        else
            lines.back() += terminator;
        for (std::string& l : lines)
            m_out.push_back(std::move(l));
    }
    void setTerm()
    {
        line("SET TERM ^ ;");
    }
    void resetTerm()
    {
        line("SET TERM ; ^");
    }

    std::string charsetName(int id) const
    {
        auto it = c.charsets.find(id);
        return it == c.charsets.end() ? std::string() : it->second.name;
    }
    std::string collationName(int charsetId, int collationId) const
    {
        auto it = c.collations.find({charsetId, collationId});
        return it == c.collations.end() ? std::string() : it->second.name;
    }
    int bytesPerChar(const FieldType& t) const
    {
        if (!t.charsetId)
            return 1;
        auto it = c.charsets.find(*t.charsetId);
        return it == c.charsets.end() ? 1 : it->second.bytesPerChar;
    }

    std::string typeText(const FieldType& t, const std::vector<ArrayBound>* dims, bool withCharset) const;
    std::string domainTypeText(const Domain& d) const { return typeText(d.type, &d.dimensions, true); }
    std::string collateClause(const FieldType& t, std::optional<int> collationId) const
    {
        if (!collationId || !t.charsetId || !isTextType(t))
            return {};
        std::string name = collationName(*t.charsetId, *collationId);
        // A declaration without COLLATE gets its character set's default collation, which is
        // the one of id 0 unless ALTER CHARACTER SET changed it.
        auto cs = c.charsets.find(*t.charsetId);
        std::string defaultName = cs == c.charsets.end() || cs->second.defaultCollation.empty()
                                    ? collationName(*t.charsetId, 0)
                                    : cs->second.defaultCollation;
        if (name.empty() || name == defaultName)
            return {};
        return " COLLATE " + q(name);
    }
    std::string columnDefinition(const Relation& r, const Column& col, bool deferComputed) const;
    std::string constraintIndexClause(const Constraint& k) const;
    std::string keyColumns(const std::string& indexName) const;
    std::string parameterText(const Parameter& p, bool resolveViewTypes) const;
    std::string procedureHeader(const Procedure& p, bool create, bool resolveViewTypes) const;
    std::string functionHeader(const Function& f, bool create, bool resolveViewTypes) const;
    std::string routineName(const std::string& package, const std::string& name) const
    {
        return package.empty() ? q(name) : q(package) + "." + q(name);
    }
    bool computedNeedsDeferral(const Relation& r, const Column& col) const;
    bool domainCheckDepends(const Domain& d) const;
    // A view to create, or a computed column (of relation) to give its expression.
    struct Step {
        const Relation* relation = nullptr;
        const Column* column = nullptr;
    };
    std::vector<Step> viewsInOrder(bool withComputedColumns) const;
    std::string ownerOf(int objectType, const std::string& name) const;
    void comment(const std::string& what, const std::optional<std::string>& text)
    {
        if (text)
            line("COMMENT ON " + what + " IS " + quoteLiteral(*text) + ";");
    }

    const Catalog& c;
    std::vector<std::string>& m_out;
    int m_dialect;
    std::map<std::pair<std::string, std::string>, const Constraint*> m_notNull;
    std::map<std::string, bool> m_relationKinds;   // name -> is a view
    std::set<std::pair<std::string, std::string>> m_deferredComputed;
    std::map<std::string, std::vector<const Constraint*>> m_keys;          // relation -> its other constraints
    std::map<std::string, std::vector<const Dependency*>> m_dependencies;  // by dependent name
    const std::vector<const Dependency*>& dependenciesOf(const std::string& name) const
    {
        static const std::vector<const Dependency*> none;
        auto it = m_dependencies.find(name);
        return it == m_dependencies.end() ? none : it->second;
    }
    const std::vector<const Constraint*>& constraintsOf(const std::string& relation) const
    {
        static const std::vector<const Constraint*> none;
        auto it = m_keys.find(relation);
        return it == m_keys.end() ? none : it->second;
    }
};

std::string Writer::typeText(const FieldType& t, const std::vector<ArrayBound>* dims, bool withCharset) const
{
    std::string s;
    auto numeric = [&](int defaultPrecision) {
        int precision = t.precision > 0 ? t.precision : defaultPrecision;
        std::string name = t.subType == 2 ? "DECIMAL" : "NUMERIC";
        return name + "(" + std::to_string(precision) + ", " + std::to_string(-t.scale) + ")";
    };
    auto length = [&]() {
        int n = t.charLength ? *t.charLength : t.length / bytesPerChar(t);
        return "(" + std::to_string(n) + ")";
    };
    switch (t.type) {
    case TypeSmallint:
        s = (t.subType == 1 || t.subType == 2 || t.scale < 0) ? numeric(4) : "SMALLINT";
        break;
    case TypeInteger:
        s = (t.subType == 1 || t.subType == 2 || t.scale < 0) ? numeric(9) : "INTEGER";
        break;
    case TypeBigint:
        s = (t.subType == 1 || t.subType == 2 || t.scale < 0) ? numeric(18) : "BIGINT";
        break;
    case TypeQuad: s = "QUAD"; break;
    case TypeFloat: s = "FLOAT"; break;
    case TypeDFloat:
    case TypeDouble: s = t.scale < 0 ? numeric(15) : "DOUBLE PRECISION"; break;
    case TypeDate: s = "DATE"; break;
    case TypeTime: s = "TIME"; break;
    case TypeTimestamp: s = "TIMESTAMP"; break;
    case TypeBoolean: s = "BOOLEAN"; break;
    case TypeChar: s = "CHAR" + length(); break;
    case TypeVarchar: s = "VARCHAR" + length(); break;
    case TypeCstring: s = "CSTRING" + length(); break;
    case TypeBlob:
        s = "BLOB SUB_TYPE ";
        s += t.subType == 0 ? "BINARY" : t.subType == 1 ? "TEXT" : std::to_string(t.subType);
        break;
    case TypeBlobId: s = "BLOB"; break;
    default:
        throw Error(0, "The database holds a data type this program does not know (" + std::to_string(t.type) + ")");
    }
    if (dims && !dims->empty()) {
        s += "[";
        for (size_t i = 0; i < dims->size(); ++i) {
            if (i)
                s += ", ";
            const ArrayBound& b = (*dims)[i];
            s += b.lower == 1 ? std::to_string(b.upper) : std::to_string(b.lower) + ":" + std::to_string(b.upper);
        }
        s += "]";
    }
    if (t.type == TypeBlob && t.segmentLength > 0)
        s += " SEGMENT SIZE " + std::to_string(t.segmentLength);
    if (withCharset && isTextType(t) && t.charsetId) {
        std::string cs = charsetName(*t.charsetId);
        if (!cs.empty() && cs != c.database.defaultCharset)
            s += " CHARACTER SET " + q(cs);
    }
    return s;
}

void Writer::database()
{
    line("SET SQL DIALECT " + std::to_string(m_dialect) + ";");
    blank();
    std::string create = "/* CREATE DATABASE " + quoteLiteral(c.database.fileName);
    if (c.database.pageSize > 0)
        create += " PAGE_SIZE " + std::to_string(c.database.pageSize);
    create += " DEFAULT CHARACTER SET " + q(c.database.defaultCharset) + "; */";
    line(create);
    line("ALTER DATABASE SET DEFAULT CHARACTER SET " + q(c.database.defaultCharset) + ";");
    if (c.database.linger > 0)
        line("ALTER DATABASE SET LINGER TO " + std::to_string(c.database.linger) + ";");
}

void Writer::mappings()
{
    if (c.mappings.empty())
        return;
    heading("Mappings");
    for (const Mapping& m : c.mappings) {
        std::string s = "CREATE MAPPING " + q(m.name) + " USING ";
        if (m.usingKind == "P")
            s += m.plugin.empty() ? "ANY PLUGIN" : "PLUGIN " + q(m.plugin);
        else if (m.usingKind == "S")
            s += "ANY PLUGIN SERVERWIDE";
        else if (m.usingKind == "M")
            s += "MAPPING";
        else
            s += "'*'";
        if (!m.database.empty())
            s += " IN " + q(m.database);
        std::string type = m.fromType == "USER" || m.fromType == "GROUP" ? m.fromType : q(m.fromType);
        s += m.from == "*" ? " FROM ANY " + type : " FROM " + type + " " + q(m.from);
        s += m.toType == 1 ? " TO ROLE" : " TO USER";
        if (m.to)
            s += " " + q(*m.to);
        line(s + ";");
    }
}

void Writer::charsetDefaults()
{
    bool first = true;
    for (const auto& [id, cs] : c.charsets) {
        if (cs.defaultCollation.empty() || cs.defaultCollation == cs.name)
            continue;
        if (first)
            heading("Default collations of character sets");
        first = false;
        line("ALTER CHARACTER SET " + q(cs.name) + " SET DEFAULT COLLATION " + q(cs.defaultCollation) + ";");
    }
}

void Writer::collations()
{
    bool first = true;
    for (const auto& [key, co] : c.collations) {
        if (co.system)
            continue;
        if (first)
            heading("Collations");
        first = false;
        std::string s = "CREATE COLLATION " + q(co.name) + " FOR " + q(charsetName(co.charsetId));
        if (!co.baseCollation.empty())
            s += " FROM " + q(co.baseCollation);
        // Attribute bits: 1 pad space, 2 case insensitive, 4 accent insensitive.
        s += (co.attributes & 1) ? " PAD SPACE" : " NO PAD";
        if (co.attributes & 2)
            s += " CASE INSENSITIVE";
        if (co.attributes & 4)
            s += " ACCENT INSENSITIVE";
        if (co.specificAttributes && !co.specificAttributes->empty())
            s += " " + quoteLiteral(*co.specificAttributes);
        line(s + ";");
    }
}

// Whether an expression's dependency is on something the script makes after tables: other
// relations, views and routines. Character sets, collations, domains, sequences and exceptions
// exist before any table.
bool madeAfterTables(const Dependency& dep)
{
    switch (dep.dependedOnType) {
    case ObjRelation:
    case ObjView:
    case ObjProcedure:
    case ObjFunction:
    case ObjPackage:
    case ObjPackage + 1:   // package body
        return true;
    default:
        return false;
    }
}

bool Writer::domainCheckDepends(const Domain& d) const
{
    for (const Dependency* dep : dependenciesOf(d.name))
        if (dep->dependentType == ObjValidation && madeAfterTables(*dep))
            return true;
    return false;
}

void Writer::domains(bool withChecks, bool deferDependentChecks)
{
    bool first = true;
    for (const auto& [name, d] : c.domains) {
        if (d.system || isImplicitDomain(name))
            continue;
        if (first)
            heading("Domains");
        first = false;
        std::string s = "CREATE DOMAIN " + q(name) + " AS " + domainTypeText(d);
        if (d.defaultSource)
            s += " " + trimmedText(*d.defaultSource);
        if (d.notNull)
            s += " NOT NULL";
        if (withChecks && d.validationSource && !(deferDependentChecks && domainCheckDepends(d)))
            s += " " + trimmedText(*d.validationSource);
        s += collateClause(d.type, d.type.collationId);
        line(s + ";");
    }
}

void Writer::deferredDomainChecks()
{
    bool first = true;
    for (const auto& [name, d] : c.domains) {
        if (d.system || isImplicitDomain(name) || !d.validationSource || !domainCheckDepends(d))
            continue;
        if (first)
            heading("Domain checks that use other objects");
        first = false;
        line("ALTER DOMAIN " + q(name) + " ADD " + trimmedText(*d.validationSource) + ";");
    }
}

bool Writer::computedNeedsDeferral(const Relation& r, const Column& col) const
{
    for (const Dependency* dep : dependenciesOf(col.domain))
        if (dep->dependentType == ObjComputed && madeAfterTables(*dep)
            && !(dep->dependedOnType == ObjRelation && dep->dependedOn == r.name))
            return true;
    return false;
}

std::string Writer::columnDefinition(const Relation& r, const Column& col, bool deferComputed) const
{
    const Domain* d = c.findDomain(col.domain);
    if (!d)
        throw Error(0, "The domain " + col.domain + " of column " + r.name + "." + col.name + " is missing");
    std::string s = q(col.name) + " ";
    if (d->computedSource) {
        s += domainTypeText(*d) + " COMPUTED BY ";
        s += deferComputed ? std::string("(NULL)") : trimmedText(*d->computedSource);
        return s;
    }
    bool own = isImplicitDomain(col.domain);
    s += own ? domainTypeText(*d) : q(col.domain);
    if (col.identity) {
        s += " GENERATED BY DEFAULT AS IDENTITY";
        auto g = c.identityGenerators.find(col.identityGenerator);
        if (g != c.identityGenerators.end() && g->second.initialValue != 0)
            s += " (START WITH " + std::to_string(g->second.initialValue) + ")";
    }
    if (col.defaultSource)
        s += " " + trimmedText(*col.defaultSource);
    auto nn = m_notNull.find({r.name, col.name});
    if (nn != m_notNull.end()) {
        s += " CONSTRAINT " + q(nn->second->name) + " NOT NULL";
    } else if (col.notNull) {
        // NOT NULL without a constraint of its own comes from the primary key, which sets it again.
        bool inPrimaryKey = false;
        for (const Constraint* k : constraintsOf(r.name))
            if (k->type == "PRIMARY KEY")
                if (const Index* ix = c.findIndex(k->index))
                    inPrimaryKey = std::find(ix->fields.begin(), ix->fields.end(), col.name) != ix->fields.end();
        if (!inPrimaryKey)
            s += " NOT NULL";
    }
    if (own)
        s += collateClause(d->type, col.collationId ? col.collationId : d->type.collationId);
    else if (col.collationId && *col.collationId != d->type.collationId.value_or(0))
        s += collateClause(d->type, col.collationId);
    return s;
}

std::string Writer::keyColumns(const std::string& indexName) const
{
    const Index* ix = c.findIndex(indexName);
    std::string s;
    if (!ix)
        return s;
    for (const std::string& f : ix->fields) {
        if (!s.empty())
            s += ", ";
        s += q(f);
    }
    return s;
}

std::string Writer::constraintIndexClause(const Constraint& k) const
{
    const Index* ix = c.findIndex(k.index);
    if (!ix || (ix->name == k.name && !ix->descending))
        return {};
    return std::string(" USING ") + (ix->descending ? "DESC " : "") + "INDEX " + q(ix->name);
}

void Writer::table(const Relation& r)
{
    std::string head;
    if (r.relationType == 4 || r.relationType == 5)
        head = "CREATE GLOBAL TEMPORARY TABLE " + q(r.name);
    else
        head = "CREATE TABLE " + q(r.name);
    if (r.externalFile)
        head += " EXTERNAL FILE " + quoteLiteral(*r.externalFile);
    line(head + " (");
    std::vector<std::string> parts;
    for (const Column& col : r.columns)
        parts.push_back(columnDefinition(r, col, m_deferredComputed.count({r.name, col.name}) != 0));
    std::vector<const Constraint*> keys;
    for (const Constraint* k : constraintsOf(r.name))
        if (k->type == "PRIMARY KEY")
            keys.push_back(k);
    for (const Constraint* k : constraintsOf(r.name))
        if (k->type == "UNIQUE")
            keys.push_back(k);
    for (const Constraint* k : keys)
        parts.push_back("CONSTRAINT " + q(k->name) + " " + k->type + " (" + keyColumns(k->index) + ")"
                        + constraintIndexClause(*k));
    for (size_t i = 0; i < parts.size(); ++i)
        line("    " + parts[i] + (i + 1 < parts.size() ? "," : ""));
    std::string tail = ")";
    if (r.relationType == 4)
        tail += " ON COMMIT PRESERVE ROWS";
    else if (r.relationType == 5)
        tail += " ON COMMIT DELETE ROWS";
    line(tail + ";");
}

void Writer::tables()
{
    bool first = true;
    for (const Relation& r : c.relations) {
        if (r.isView())
            continue;
        if (first)
            heading("Tables");
        first = false;
        blank();
        table(r);
    }
}

void Writer::identityRestarts()
{
    bool first = true;
    for (const Relation& r : c.relations) {
        for (const Column& col : r.columns) {
            if (!col.identity)
                continue;
            auto g = c.identityGenerators.find(col.identityGenerator);
            if (g == c.identityGenerators.end() || g->second.currentValue == g->second.initialValue)
                continue;
            if (first)
                heading("Current values of identity columns");
            first = false;
            line("ALTER TABLE " + q(r.name) + " ALTER COLUMN " + q(col.name) + " RESTART WITH "
                 + std::to_string(g->second.currentValue) + ";");
        }
    }
}

std::vector<Writer::Step> Writer::viewsInOrder(bool withComputedColumns) const
{
    // Views, and the computed columns that wait for their expressions, in an order in which
    // each comes after what it uses: a view after the views it selects from and after the
    // computed columns of its tables (a computed column used by a view cannot be altered
    // later); a computed column after the views its expression reads. Among those that are
    // ready the computed columns come first, then the views in the order they were created.
    struct Node {
        Step step;
        std::tuple<int, int, std::string> rank;
        std::set<std::string> needs;
        std::vector<std::string> users;
    };
    std::map<std::string, Node> nodes;
    auto viewKey = [](const std::string& name) { return "V" + name; };
    auto columnKey = [](const std::string& table, const std::string& column) {
        return "C" + table + '\x1f' + column;
    };
    std::map<std::string, std::vector<std::string>> fixesOfTable;
    for (const Relation& r : c.relations) {
        if (r.isView()) {
            nodes[viewKey(r.name)].step = {&r, nullptr};
            nodes[viewKey(r.name)].rank = {1, r.relationId, r.name};
            continue;
        }
        if (!withComputedColumns)
            continue;
        for (const Column& col : r.columns) {
            if (!m_deferredComputed.count({r.name, col.name}))
                continue;
            std::string key = columnKey(r.name, col.name);
            nodes[key].step = {&r, &col};
            nodes[key].rank = {0, r.relationId, col.name};
            fixesOfTable[r.name].push_back(key);
        }
    }
    auto need = [&](const std::string& user, const std::string& used) {
        if (user != used && nodes.count(used) && nodes[user].needs.insert(used).second)
            nodes[used].users.push_back(user);
    };
    for (auto& [key, node] : nodes) {
        const Step& st = node.step;
        if (!st.column) {
            for (const Dependency* dep : dependenciesOf(st.relation->name)) {
                if (dep->dependentType != ObjView)
                    continue;
                need(key, viewKey(dep->dependedOn));
                auto fixes = fixesOfTable.find(dep->dependedOn);
                if (fixes != fixesOfTable.end())
                    for (const std::string& f : fixes->second)
                        need(key, f);
            }
        } else {
            for (const Dependency* dep : dependenciesOf(st.column->domain))
                if (dep->dependentType == ObjComputed)
                    need(key, viewKey(dep->dependedOn));
        }
    }
    std::set<std::pair<std::tuple<int, int, std::string>, std::string>> ready;
    for (const auto& [key, node] : nodes)
        if (node.needs.empty())
            ready.insert({node.rank, key});
    std::vector<Step> order;
    std::set<std::string> done;
    while (!ready.empty()) {
        std::string key = ready.begin()->second;
        ready.erase(ready.begin());
        done.insert(key);
        order.push_back(nodes[key].step);
        for (const std::string& u : nodes[key].users) {
            nodes[u].needs.erase(key);
            if (nodes[u].needs.empty())
                ready.insert({nodes[u].rank, u});
        }
    }
    // A cycle cannot exist in a consistent catalogue; should one show up, its parts still come.
    for (const auto& [key, node] : nodes)
        if (!done.count(key))
            order.push_back(node.step);
    return order;
}

void Writer::views(bool withComputedColumns)
{
    bool first = true;
    for (const Step& st : viewsInOrder(withComputedColumns)) {
        if (first)
            heading(withComputedColumns && !m_deferredComputed.empty() ? "Views, and computed columns that use other objects"
                                                                       : "Views");
        first = false;
        blank();
        if (st.column) {
            const Domain* d = c.findDomain(st.column->domain);
            if (d && d->computedSource)
                sourceStatement("ALTER TABLE " + q(st.relation->name) + " ALTER " + q(st.column->name) + " TYPE "
                                    + domainTypeText(*d) + " COMPUTED BY ",
                                trimmedText(*d->computedSource), ";");
            continue;
        }
        const Relation* r = st.relation;
        std::string cols;
        for (const Column& col : r->columns)
            cols += (cols.empty() ? "" : ", ") + q(col.name);
        sourceStatement("CREATE VIEW " + q(r->name) + " (" + cols + ") AS\n", r->viewSource.value_or(""), ";");
    }
}

std::string Writer::parameterText(const Parameter& p, bool resolveViewTypes) const
{
    std::string s = q(p.name) + " ";
    const Domain* d = c.findDomain(p.domain);
    bool viewColumn = !p.typeOfRelation.empty() && m_relationKinds.count(p.typeOfRelation)
                   && m_relationKinds.at(p.typeOfRelation);
    if (p.typeOf && !p.typeOfRelation.empty() && !(resolveViewTypes && viewColumn)) {
        s += "TYPE OF COLUMN " + q(p.typeOfRelation) + "." + q(p.typeOfColumn);
    } else if (p.typeOf && p.typeOfRelation.empty()) {
        s += "TYPE OF " + q(p.domain);
    } else if (d && !(isImplicitDomain(p.domain) || (p.typeOf && viewColumn))) {
        s += q(p.domain);
    } else if (d) {
        s += domainTypeText(*d);
    } else if (p.ownType) {
        s += typeText(*p.ownType, nullptr, true);
    } else {
        throw Error(0, "The type of parameter " + p.name + " is missing");
    }
    if (p.notNull)
        s += " NOT NULL";
    if (d && (isImplicitDomain(p.domain) || (p.typeOf && viewColumn && resolveViewTypes)))
        s += collateClause(d->type, p.collationId ? p.collationId : d->type.collationId);
    else if (d && p.collationId && *p.collationId != d->type.collationId.value_or(0))
        s += collateClause(d->type, p.collationId);
    if (p.defaultSource)
        s += " " + trimmedText(*p.defaultSource);
    return s;
}

std::string Writer::procedureHeader(const Procedure& p, bool create, bool resolveViewTypes) const
{
    std::string s = std::string(create ? "CREATE" : "ALTER") + " PROCEDURE " + q(p.name);
    auto list = [&](const std::vector<Parameter>& params) {
        std::string out = " (";
        for (size_t i = 0; i < params.size(); ++i)
            out += std::string(i ? ",\n    " : "\n    ") + parameterText(params[i], resolveViewTypes);
        return out + ")";
    };
    if (!p.inputs.empty())
        s += list(p.inputs);
    if (!p.outputs.empty())
        s += "\nRETURNS" + list(p.outputs);
    return s;
}

std::string Writer::functionHeader(const Function& f, bool create, bool resolveViewTypes) const
{
    std::string s = std::string(create ? "CREATE" : "ALTER") + " FUNCTION " + q(f.name);
    std::vector<const Parameter*> inputs;
    const Parameter* result = nullptr;
    for (const Parameter& a : f.arguments) {
        if (a.number == f.returnArgument && a.name.empty())
            result = &a;
        else
            inputs.push_back(&a);
    }
    if (!inputs.empty()) {
        s += " (";
        for (size_t i = 0; i < inputs.size(); ++i)
            s += std::string(i ? ",\n    " : "\n    ") + parameterText(*inputs[i], resolveViewTypes);
        s += ")";
    }
    if (result) {
        std::string r = parameterText(*result, resolveViewTypes);
        s += "\nRETURNS" + r.substr(q(result->name).size());
    }
    if (f.deterministic)
        s += " DETERMINISTIC";
    return s;
}

void Writer::procedures(bool shellsAndBodies)
{
    std::vector<const Procedure*> list;
    for (const Procedure& p : c.procedures)
        if (p.package.empty())
            list.push_back(&p);
    if (list.empty())
        return;
    heading("Stored procedures");
    setTerm();
    if (shellsAndBodies) {
        for (const Procedure* p : list) {
            if (p->engine)
                continue;
            blank();
            line(procedureHeader(*p, true, true));
            line(std::string("AS\nBEGIN") + (p->outputs.empty() ? "" : " SUSPEND;") + " END^");
        }
    }
    for (const Procedure* p : list) {
        blank();
        if (p->engine) {
            line(procedureHeader(*p, true, false));
            line("EXTERNAL NAME " + quoteLiteral(p->entryPoint.value_or("")) + " ENGINE " + q(*p->engine) + "^");
            continue;
        }
        sourceStatement(procedureHeader(*p, !shellsAndBodies, false) + "\nAS\n", p->source.value_or("BEGIN END"), "^");
    }
    blank();
    resetTerm();
}

void Writer::routineShells()
{
    std::vector<const Function*> functions;
    for (const Function& f : c.functions)
        if (f.package.empty() && !f.legacy)
            functions.push_back(&f);
    std::vector<const Procedure*> procedures;
    for (const Procedure& p : c.procedures)
        if (p.package.empty())
            procedures.push_back(&p);
    if (functions.empty() && procedures.empty())
        return;
    heading("Stored functions and procedures, declared with empty bodies");
    setTerm();
    for (const Function* f : functions) {
        blank();
        if (f->engine) {
            line(functionHeader(*f, true, false));
            line("EXTERNAL NAME " + quoteLiteral(f->entryPoint.value_or("")) + " ENGINE " + q(*f->engine) + "^");
            continue;
        }
        line(functionHeader(*f, true, true));
        line("AS\nBEGIN END^");
    }
    for (const Procedure* p : procedures) {
        blank();
        if (p->engine) {
            line(procedureHeader(*p, true, false));
            line("EXTERNAL NAME " + quoteLiteral(p->entryPoint.value_or("")) + " ENGINE " + q(*p->engine) + "^");
            continue;
        }
        line(procedureHeader(*p, true, true));
        line(std::string("AS\nBEGIN") + (p->outputs.empty() ? "" : " SUSPEND;") + " END^");
    }
    blank();
    resetTerm();
}

void Writer::routineBodies()
{
    bool any = false;
    for (const Function& f : c.functions)
        any = any || (f.package.empty() && !f.legacy && !f.engine);
    for (const Procedure& p : c.procedures)
        any = any || (p.package.empty() && !p.engine);
    if (!any)
        return;
    heading("Bodies of stored functions and procedures");
    setTerm();
    for (const Function& f : c.functions) {
        if (!f.package.empty() || f.legacy || f.engine)
            continue;
        blank();
        sourceStatement(functionHeader(f, false, false) + "\nAS\n", f.source.value_or("BEGIN END"), "^");
    }
    for (const Procedure& p : c.procedures) {
        if (!p.package.empty() || p.engine)
            continue;
        blank();
        sourceStatement(procedureHeader(p, false, false) + "\nAS\n", p.source.value_or("BEGIN END"), "^");
    }
    blank();
    resetTerm();
}

void Writer::packageHeaders()
{
    if (c.packages.empty())
        return;
    heading("Package headers");
    setTerm();
    for (const Package& p : c.packages) {
        blank();
        sourceStatement("CREATE PACKAGE " + q(p.name) + "\nAS\n", p.headerSource.value_or("BEGIN END"), "^");
    }
    blank();
    resetTerm();
}

void Writer::packageBodies()
{
    bool any = std::any_of(c.packages.begin(), c.packages.end(), [](const Package& p) { return p.bodySource.has_value(); });
    if (!any)
        return;
    heading("Package bodies");
    setTerm();
    for (const Package& p : c.packages) {
        if (!p.bodySource)
            continue;
        blank();
        sourceStatement("CREATE PACKAGE BODY " + q(p.name) + "\nAS\n", *p.bodySource, "^");
    }
    blank();
    resetTerm();
}

void Writer::externalFunctions()
{
    bool first = true;
    for (const Function& f : c.functions) {
        if (!f.legacy)
            continue;
        if (first)
            heading("External functions");
        first = false;
        blank();
        line("DECLARE EXTERNAL FUNCTION " + q(f.name));
        auto mechanism = [](int m) -> std::string {
            switch (std::abs(m)) {
            case 0: return " BY VALUE";
            case 2: return " BY DESCRIPTOR";
            case 4: return " BY SCALAR_ARRAY";
            case 5: return " NULL";
            default: return "";
            }
        };
        std::vector<std::string> args;
        const Parameter* result = nullptr;
        for (const Parameter& a : f.arguments) {
            if (a.number == 0 && f.returnArgument == 0) {
                result = &a;
                continue;
            }
            if (!a.ownType)
                continue;
            args.push_back(typeText(*a.ownType, nullptr, true) + mechanism(a.mechanism));
        }
        for (size_t i = 0; i < args.size(); ++i)
            line("    " + args[i] + (i + 1 < args.size() ? "," : ""));
        std::string returns = "RETURNS ";
        if (f.returnArgument != 0)
            returns += "PARAMETER " + std::to_string(f.returnArgument);
        else if (result && result->ownType)
            returns += typeText(*result->ownType, nullptr, true) + mechanism(result->mechanism)
                     + (result->mechanism < 0 ? " FREE_IT" : "");
        line(returns);
        line("ENTRY_POINT " + quoteLiteral(f.entryPoint.value_or("")) + " MODULE_NAME "
             + quoteLiteral(f.moduleName.value_or("")) + ";");
    }
}

void Writer::generators()
{
    if (c.generators.empty())
        return;
    heading("Generators");
    for (const Generator& g : c.generators) {
        std::string s = "CREATE GENERATOR " + q(g.name);
        if (g.initialValue != 0)
            s += " START WITH " + std::to_string(g.initialValue);
        if (g.increment != 1)
            s += " INCREMENT BY " + std::to_string(g.increment);
        line(s + ";");
    }
    for (const Generator& g : c.generators)
        if (g.currentValue != g.initialValue)
            line("SET GENERATOR " + q(g.name) + " TO " + std::to_string(g.currentValue) + ";");
}

void Writer::exceptions()
{
    if (c.exceptions.empty())
        return;
    heading("Exceptions");
    for (const Exception& e : c.exceptions)
        line("CREATE EXCEPTION " + q(e.name) + " " + quoteLiteral(e.message) + ";");
}

void Writer::filters()
{
    if (c.filters.empty())
        return;
    heading("Blob filters");
    for (const Filter& f : c.filters)
        line("DECLARE FILTER " + q(f.name) + " INPUT_TYPE " + std::to_string(f.inputSubType) + " OUTPUT_TYPE "
             + std::to_string(f.outputSubType) + " ENTRY_POINT " + quoteLiteral(f.entryPoint) + " MODULE_NAME "
             + quoteLiteral(f.moduleName) + ";");
}

void Writer::roles()
{
    if (c.roles.empty())
        return;
    heading("Roles");
    for (const Role& r : c.roles)
        line("CREATE ROLE " + q(r.name) + ";");
}

void Writer::triggers()
{
    if (c.triggers.empty())
        return;
    heading("Triggers");
    setTerm();
    for (const Trigger& t : c.triggers) {
        blank();
        std::string head = "CREATE TRIGGER " + q(t.name);
        std::string when;
        switch (t.type & TriggerTypeMask) {
        case 0:
            head += " FOR " + q(t.relation);
            when = dmlTriggerEvents(t.type);
            break;
        case TriggerTypeDb:
            when = dbTriggerEvent(t.type);
            break;
        case TriggerTypeDdl:
            when = ddlTriggerEvents(t.type);
            break;
        default:
            throw Error(0, "Unknown trigger type " + std::to_string(t.type) + " of trigger " + t.name);
        }
        line(head);
        std::string status = std::string(t.inactive ? "INACTIVE " : "ACTIVE ") + when + " POSITION "
                           + std::to_string(t.sequence);
        if (t.engine) {
            line(status);
            line("EXTERNAL NAME " + quoteLiteral(t.entryPoint.value_or("")) + " ENGINE " + q(*t.engine) + "^");
            continue;
        }
        sourceStatement(status + "\n", t.source.value_or("AS BEGIN END"), "^");
    }
    blank();
    resetTerm();
}

void Writer::foreignKeys()
{
    bool first = true;
    for (const Constraint& k : c.constraints) {
        if (k.type != "FOREIGN KEY")
            continue;
        const Constraint* target = c.findConstraint(k.referencedConstraint);
        const Index* ix = c.findIndex(k.index);
        const Index* targetIndex = ix ? c.findIndex(ix->foreignKey) : nullptr;
        if (!targetIndex && target)
            targetIndex = c.findIndex(target->index);
        if (!targetIndex)
            continue;
        if (first)
            heading("Foreign keys");
        first = false;
        std::string s = "ALTER TABLE " + q(k.relation) + " ADD CONSTRAINT " + q(k.name) + " FOREIGN KEY ("
                      + keyColumns(k.index) + ") REFERENCES " + q(targetIndex->relation) + " ("
                      + keyColumns(targetIndex->name) + ")";
        if (!k.updateRule.empty() && k.updateRule != "RESTRICT")
            s += " ON UPDATE " + k.updateRule;
        if (!k.deleteRule.empty() && k.deleteRule != "RESTRICT")
            s += " ON DELETE " + k.deleteRule;
        line(s + constraintIndexClause(k) + ";");
    }
}

void Writer::checkConstraints()
{
    std::vector<const Constraint*> checks;
    for (const Constraint& k : c.constraints)
        if (k.type == "CHECK" && k.checkSource)
            checks.push_back(&k);
    if (checks.empty())
        return;
    // In the order they were made, which their triggers' numbers keep.
    std::stable_sort(checks.begin(), checks.end(), [](const Constraint* a, const Constraint* b) {
        return trailingNumber(a->checkTrigger) < trailingNumber(b->checkTrigger);
    });
    heading("Check constraints");
    for (const Constraint* k : checks)
        sourceStatement("ALTER TABLE " + q(k->relation) + " ADD CONSTRAINT " + q(k->name) + "\n",
                        trimmedText(*k->checkSource), ";");
}

void Writer::indexes()
{
    std::set<std::string> constraintIndexes;
    for (const Constraint& k : c.constraints)
        if (!k.index.empty())
            constraintIndexes.insert(k.index);
    bool first = true;
    for (const Index& ix : c.indexes) {
        if (constraintIndexes.count(ix.name))
            continue;
        if (first)
            heading("Indexes");
        first = false;
        std::string s = "CREATE ";
        if (ix.unique)
            s += "UNIQUE ";
        if (ix.descending)
            s += "DESCENDING ";
        s += "INDEX " + q(ix.name) + " ON " + q(ix.relation);
        if (ix.expressionSource) {
            sourceStatement(s + " COMPUTED BY ", trimmedText(*ix.expressionSource), ";");
        } else {
            s += " (";
            for (size_t i = 0; i < ix.fields.size(); ++i)
                s += (i ? ", " : "") + q(ix.fields[i]);
            line(s + ");");
        }
        if (ix.inactive)
            line("ALTER INDEX " + q(ix.name) + " INACTIVE;");
    }
}

std::string Writer::ownerOf(int objectType, const std::string& name) const
{
    switch (objectType) {
    case ObjRelation:
    case ObjView:
        if (const Relation* r = c.findRelation(name))
            return r->owner;
        break;
    case ObjProcedure:
        for (const Procedure& p : c.procedures)
            if (p.package.empty() && p.name == name)
                return p.owner;
        break;
    case ObjFunction:
        for (const Function& f : c.functions)
            if (f.package.empty() && f.name == name)
                return f.owner;
        break;
    case ObjPackage:
        for (const Package& p : c.packages)
            if (p.name == name)
                return p.owner;
        break;
    case ObjGenerator:
        for (const Generator& g : c.generators)
            if (g.name == name)
                return g.owner;
        break;
    case ObjRole:
        for (const Role& r : c.roles)
            if (r.name == name)
                return r.owner;
        break;
    default:
        break;
    }
    return c.database.owner;
}

void Writer::grants(const std::string& onlyObject)
{
    struct Group {
        std::vector<char> whole;
        std::map<char, std::vector<std::string>> columns;
    };
    // Statements grouped as they can be written: same object, grantee, option and grantor.
    using Key = std::tuple<std::string, int, std::string, int, int, std::string>;
    std::map<Key, Group> groups;
    std::vector<Key> order;
    for (const Privilege& p : c.privileges) {
        if (!onlyObject.empty() && p.object != onlyObject)
            continue;
        Key key{p.object, p.objectType, p.user, p.userType, p.grantOption, p.grantor};
        auto [it, added] = groups.try_emplace(key);
        if (added)
            order.push_back(key);
        if (p.field.empty()) {
            if (std::find(it->second.whole.begin(), it->second.whole.end(), p.privilege) == it->second.whole.end())
                it->second.whole.push_back(p.privilege);
        } else {
            it->second.columns[p.privilege].push_back(p.field);
        }
    }
    if (order.empty())
        return;
    if (onlyObject.empty())
        heading("Grants");
    auto grantee = [&](const std::string& user, int type) -> std::string {
        switch (type) {
        case ObjRelation: return "TABLE " + q(user);
        case ObjView: return "VIEW " + q(user);
        case ObjTrigger: return "TRIGGER " + q(user);
        case ObjProcedure: return "PROCEDURE " + q(user);
        case ObjFunction: return "FUNCTION " + q(user);
        case ObjPackage: return "PACKAGE " + q(user);
        case ObjRole: return "ROLE " + q(user);
        case ObjUserGroup: return "GROUP " + q(user);
        default: return user == "PUBLIC" ? std::string("PUBLIC") : "USER " + q(user);
        }
    };
    static const std::map<std::string, std::string> ddlObjects = {
        {"SQL$TABLES", "TABLE"}, {"SQL$VIEWS", "VIEW"}, {"SQL$PROCEDURES", "PROCEDURE"},
        {"SQL$FUNCTIONS", "FUNCTION"}, {"SQL$PACKAGES", "PACKAGE"}, {"SQL$GENERATORS", "SEQUENCE"},
        {"SQL$DOMAINS", "DOMAIN"}, {"SQL$EXCEPTIONS", "EXCEPTION"}, {"SQL$ROLES", "ROLE"},
        {"SQL$CHARSETS", "CHARACTER SET"}, {"SQL$COLLATIONS", "COLLATION"}, {"SQL$FILTERS", "FILTER"},
    };
    for (const Key& key : order) {
        const auto& [object, objectType, user, userType, option, grantor] = key;
        const Group& g = groups[key];
        std::string granted = grantor.empty() || grantor == ownerOf(objectType, object)
                                ? std::string()
                                : " GRANTED BY " + q(grantor);
        // Role membership.
        if (std::find(g.whole.begin(), g.whole.end(), 'M') != g.whole.end()) {
            line("GRANT " + q(object) + " TO " + (user == "PUBLIC" ? user : q(user))
                 + (option == 2 ? " WITH ADMIN OPTION" : "") + granted + ";");
            continue;
        }
        // Rights to create, alter and drop objects of a kind, and the database.
        auto ddl = ddlObjects.find(object);
        if (ddl != ddlObjects.end() || object == "SQL$DATABASE" || objectType == 20) {
            bool db = ddl == ddlObjects.end();
            for (char priv : g.whole) {
                std::string what;
                if (priv == 'C')
                    what = db ? "CREATE DATABASE" : "CREATE " + ddl->second;
                else if (priv == 'L')
                    what = db ? "ALTER DATABASE" : "ALTER ANY " + ddl->second;
                else if (priv == 'O')
                    what = db ? "DROP DATABASE" : "DROP ANY " + ddl->second;
                else
                    continue;
                line("GRANT " + what + " TO " + grantee(user, userType) + (option ? " WITH GRANT OPTION" : "")
                     + granted + ";");
            }
            continue;
        }
        std::vector<std::string> privs;
        static const std::pair<char, const char*> names[] = {{'S', "SELECT"}, {'I', "INSERT"}, {'U', "UPDATE"},
                                                             {'D', "DELETE"}, {'R', "REFERENCES"},
                                                             {'X', "EXECUTE"}, {'G', "USAGE"}};
        for (const auto& [code, name] : names) {
            if (std::find(g.whole.begin(), g.whole.end(), code) != g.whole.end())
                privs.emplace_back(name);
            auto cols = g.columns.find(code);
            if (cols != g.columns.end()) {
                std::string list;
                for (const std::string& f : cols->second)
                    list += (list.empty() ? "" : ", ") + q(f);
                privs.push_back(std::string(name) + " (" + list + ")");
            }
        }
        if (privs.empty())
            continue;
        std::string on;
        switch (objectType) {
        case ObjRelation:
        case ObjView: on = q(object); break;
        case ObjProcedure: on = "PROCEDURE " + q(object); break;
        case ObjFunction: on = "FUNCTION " + q(object); break;
        case ObjPackage: on = "PACKAGE " + q(object); break;
        case ObjGenerator: on = "SEQUENCE " + q(object); break;
        case ObjException: on = "EXCEPTION " + q(object); break;
        default: continue;   // domains, character sets, collations: the server's own rows only
        }
        std::string list;
        for (const std::string& p : privs)
            list += (list.empty() ? "" : ", ") + p;
        line("GRANT " + list + " ON " + on + " TO " + grantee(user, userType) + (option ? " WITH GRANT OPTION" : "")
             + granted + ";");
    }
}

void Writer::tableComments(const Relation& r)
{
    comment((r.isView() ? "VIEW " : "TABLE ") + q(r.name), r.description);
    for (const Column& col : r.columns)
        comment("COLUMN " + q(r.name) + "." + q(col.name), col.description);
}

void Writer::comments()
{
    size_t before = m_out.size();
    heading("Comments");
    size_t start = m_out.size();
    comment("DATABASE", c.database.description);
    for (const auto& [id, cs] : c.charsets)
        comment("CHARACTER SET " + q(cs.name), cs.description);
    for (const auto& [key, co] : c.collations)
        comment("COLLATION " + q(co.name), co.description);
    for (const auto& [name, d] : c.domains)
        if (!d.system && !isImplicitDomain(name))
            comment("DOMAIN " + q(name), d.description);
    for (const Generator& g : c.generators)
        comment("SEQUENCE " + q(g.name), g.description);
    for (const Exception& e : c.exceptions)
        comment("EXCEPTION " + q(e.name), e.description);
    for (const Filter& f : c.filters)
        comment("FILTER " + q(f.name), f.description);
    for (const Role& r : c.roles)
        comment("ROLE " + q(r.name), r.description);
    for (const Relation& r : c.relations)
        tableComments(r);
    for (const Index& ix : c.indexes)
        comment("INDEX " + q(ix.name), ix.description);
    for (const Package& p : c.packages)
        comment("PACKAGE " + q(p.name), p.description);
    for (const Procedure& p : c.procedures) {
        std::string name = routineName(p.package, p.name);
        comment("PROCEDURE " + name, p.description);
        for (const auto* params : {&p.inputs, &p.outputs})
            for (const Parameter& a : *params)
                comment("PROCEDURE PARAMETER " + name + "." + q(a.name), a.description);
    }
    for (const Function& f : c.functions) {
        std::string name = routineName(f.package, f.name);
        comment((f.legacy ? "EXTERNAL FUNCTION " : "FUNCTION ") + name, f.description);
        if (f.legacy)
            continue;
        for (const Parameter& a : f.arguments)
            if (!a.name.empty())
                comment("FUNCTION PARAMETER " + name + "." + q(a.name), a.description);
    }
    for (const Trigger& t : c.triggers)
        comment("TRIGGER " + q(t.name), t.description);
    if (m_out.size() == start)
        m_out.resize(before);
}

// What each kind reads.
Scope scopeFor(MetadataKind kind, const std::string& objectName, const ExtractOptions& options)
{
    Scope s;
    switch (kind) {
    case MetadataKind::Database:
        s.charsets = s.domains = s.relations = s.constraints = s.indexes = s.procedures = s.functions = s.packages =
            s.triggers = s.generators = s.exceptions = s.filters = s.roles = s.privileges = s.dependencies =
                s.mappings = true;
        break;
    case MetadataKind::Domains:
        s.charsets = s.domains = true;
        break;
    case MetadataKind::Table:
        s.charsets = s.relations = s.constraints = s.indexes = true;
        s.relation = objectName;
        s.privileges = options.grants;
        break;
    case MetadataKind::Views:
        s.relations = s.dependencies = true;
        break;
    case MetadataKind::StoredProcedures:
        s.charsets = s.procedures = true;
        s.relations = true;   // whether a parameter's column belongs to a view
        s.relationColumns = false;
        break;
    case MetadataKind::ExternalFunctions:
        s.charsets = s.functions = true;
        break;
    case MetadataKind::Generators: s.generators = true; break;
    case MetadataKind::Exceptions: s.exceptions = true; break;
    case MetadataKind::BlobFilters: s.filters = true; break;
    case MetadataKind::Roles: s.roles = true; break;
    case MetadataKind::Triggers: s.triggers = true; break;
    case MetadataKind::ForeignKeys: s.constraints = s.indexes = true; break;
    case MetadataKind::Indexes: s.constraints = s.indexes = true; break;
    }
    return s;
}

} // namespace

// The order of the whole-database script: every object after what it needs.
static void writeDatabase(Writer& w)
{
    w.deferDependentComputedColumns();
    w.database();
    w.charsetDefaults();
    w.collations();
    w.externalFunctions();
    w.filters();
    w.domains(true, true);
    w.generators();
    w.exceptions();
    w.roles();
    w.mappings();
    w.tables();
    w.identityRestarts();
    w.routineShells();
    w.packageHeaders();
    w.views(true);
    w.routineBodies();
    w.packageBodies();
    w.deferredDomainChecks();
    w.checkConstraints();
    w.foreignKeys();
    w.indexes();
    w.triggers();
    w.grants();
    w.comments();
}

Extract::Extract(Attachment& attachment) : m_attachment(attachment) {}

void Extract::extractObject(MetadataKind kind, const std::string& objectName, ExtractOptions options)
{
    m_items.clear();
    if (kind == MetadataKind::Table && objectName.empty())
        return;
    std::optional<Transaction> own;
    Transaction* tr = m_transaction;
    if (!tr || !tr->isActive()) {
        own.emplace(m_attachment, Transaction::Mode::ReadOnly);
        tr = &*own;
    }
    Catalog catalog = load(*tr, scopeFor(kind, objectName, options));
    std::vector<std::string> lines;
    Writer w(catalog, lines);
    switch (kind) {
    case MetadataKind::Database: writeDatabase(w); break;
    case MetadataKind::Domains: w.domains(true, false); break;
    case MetadataKind::Table:
        for (const Relation& r : catalog.relations) {
            if (r.isView())
                continue;
            w.table(r);
            if (options.grants)
                w.grants(r.name);
            w.tableComments(r);
        }
        break;
    case MetadataKind::Views: w.views(); break;
    case MetadataKind::StoredProcedures: w.procedures(true); break;
    case MetadataKind::ExternalFunctions: w.externalFunctions(); break;
    case MetadataKind::Generators: w.generators(); break;
    case MetadataKind::Exceptions: w.exceptions(); break;
    case MetadataKind::BlobFilters: w.filters(); break;
    case MetadataKind::Roles: w.roles(); break;
    case MetadataKind::Triggers: w.triggers(); break;
    case MetadataKind::ForeignKeys: w.foreignKeys(); break;
    case MetadataKind::Indexes: w.indexes(); break;
    }
    if (own)
        own->commit();
    // A heading alone at the start of a part is no content; the first line is never blank.
    while (!lines.empty() && lines.front().empty())
        lines.erase(lines.begin());
    m_items = std::move(lines);
}

namespace {
const std::pair<MetadataKind, const char*> KindNames[] = {
    {MetadataKind::Database, "database"},
    {MetadataKind::Domains, "domains"},
    {MetadataKind::Table, "table"},
    {MetadataKind::Views, "views"},
    {MetadataKind::StoredProcedures, "procedures"},
    {MetadataKind::ExternalFunctions, "functions"},
    {MetadataKind::Generators, "generators"},
    {MetadataKind::Exceptions, "exceptions"},
    {MetadataKind::BlobFilters, "filters"},
    {MetadataKind::Roles, "roles"},
    {MetadataKind::Triggers, "triggers"},
    {MetadataKind::ForeignKeys, "foreign-keys"},
    {MetadataKind::Indexes, "indexes"},
};
} // namespace

const char* metadataKindName(MetadataKind kind)
{
    for (const auto& [k, name] : KindNames)
        if (k == kind)
            return name;
    return "";
}

MetadataKind parseMetadataKind(const std::string& name)
{
    for (const auto& [k, n] : KindNames)
        if (name == n)
            return k;
    throw Error(0, "Unknown kind of metadata: " + name);
}

} // namespace fb
