#pragma once

// The writer behind fb::Extract: the DDL of a catalog as text lines, one member per kind of
// object. Its parts live in files by object family: ExtractWriter.cpp (types and the
// database-wide objects), ExtractTables.cpp (domains, tables, keys, indexes), ExtractViews.cpp,
// ExtractRoutines.cpp (procedures, functions, packages, triggers) and ExtractGrants.cpp
// (grants and descriptions). Only the extraction uses it.

#include "fb/Error.h"
#include "fb/ExtractCatalog.h"
#include "fb/SqlText.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fb::extract {

using namespace catalog;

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

inline bool isTextType(const FieldType& t)
{
    return t.type == TypeChar || t.type == TypeVarchar || t.type == TypeCstring
        || (t.type == TypeBlob && t.subType == 1);
}

// Implicit domains carry the own type of a column or parameter: RDB$ followed by digits.
inline bool isImplicitDomain(const std::string& name)
{
    if (name.size() <= 4 || name.compare(0, 4, "RDB$") != 0)
        return false;
    return std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The number in an automatic name such as CHECK_12, for the creation order.
inline long trailingNumber(const std::string& name)
{
    size_t i = name.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(name[i - 1])))
        --i;
    if (i == name.size())
        return -1;
    return std::stol(name.substr(i, std::min<size_t>(name.size() - i, 9)));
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
    void databaseFiles();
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
    // A view to create, a computed column (of relation) to give its expression, or a package
    // header that takes types from views' columns.
    struct Step {
        const Relation* relation = nullptr;
        const Column* column = nullptr;
        const Package* package = nullptr;
    };
    // The views whose columns a package's header takes types from.
    std::set<std::string> viewsTypingPackage(const std::string& package) const;
    void packageHeader(const Package& p);
    // A view's statement as written, or with its "*" written out where the sources gained or
    // moved columns since the view was made (the script could not create it otherwise).
    std::string viewStatement(const Relation& view) const;
    // The columns a view's source gives now (a procedure's outputs), or nothing when unknown.
    std::optional<std::vector<std::string>> currentColumns(const ViewContext& source) const;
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

} // namespace fb::extract
