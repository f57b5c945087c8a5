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
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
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
    ObjPackageBody = 19,
    ObjIndex = 10,
    ObjExpressionIndex = 6,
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
    TypeDecfloat16 = 24,         // DECFLOAT(16), Firebird 4 and later
    TypeDecfloat34 = 25,         // DECFLOAT(34)
    TypeInt128 = 26,             // INT128, and NUMERIC/DECIMAL of 19 to 38 digits
    TypeDouble = 27,
    TypeTimeTz = 28,             // TIME WITH TIME ZONE
    TypeTimestampTz = 29,        // TIMESTAMP WITH TIME ZONE
    TypeTimestamp = 35,
    TypeVarchar = 37,
    TypeCstring = 40,
    TypeBlobId = 45,
    TypeBlob = 261,
};

// The id of the character set OCTETS.
constexpr int OctetsCharset = 1;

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

// Names the server makes when a statement gives none: INTEG_n (constraints), RDB$PRIMARYn,
// RDB$FOREIGNn and RDB$n (their indexes, and the own types of columns), CHECK_n (the triggers
// of checks). The server's own tools leave them out of DDL, and so does the extraction: a
// script that names them fails in a database that has made the same name already.
inline bool isGeneratedName(const std::string& name)
{
    for (std::string_view prefix : {"INTEG_", "RDB$PRIMARY", "RDB$FOREIGN", "CHECK_", "RDB$"}) {
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0
            && std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                           [](char c) { return c >= '0' && c <= '9'; }))
            return true;
    }
    return false;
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

// How an engine counts with a sequence, which the one behind an identity column follows too.
// Firebird 3 makes a new one stand at its START WITH value (0 when none is given), so that the
// first value it gives is the one after; RESTART WITH n makes it stand at n. From Firebird 4 on a
// new one stands one step before its START WITH value (1 when none is given), which is the first
// value it gives, and RESTART WITH n makes n the next value.
class SequenceRules {
public:
    explicit SequenceRules(int engineMajor) : m_counted(engineMajor >= 4) {}

    // The START WITH value that a statement without one gives.
    int64_t defaultStart() const { return m_counted ? 1 : 0; }
    // Whether a sequence that stands at `current` is where a new one with this START WITH and
    // INCREMENT stands.
    bool isFresh(int64_t start, int64_t increment, int64_t current) const
    {
        return m_counted ? static_cast<__int128>(start) - increment == current : start == current;
    }
    // What RESTART WITH takes to make it stand at `current`; nothing where no value of 64 bits
    // does (the last value of its direction, on Firebird 4 and later).
    std::optional<int64_t> restartWith(int64_t current, int64_t increment) const
    {
        if (!m_counted)
            return current;
        int64_t value = 0;
        if (__builtin_add_overflow(current, increment, &value))
            return std::nullopt;
        return value;
    }

private:
    bool m_counted;   // Firebird 4's way
};

// Writes the DDL of a catalog as lines.
class Writer {
public:
    Writer(const Catalog& catalog, std::vector<std::string>& out, bool wholeDatabase = false)
        : c(catalog), m_out(out), m_dialect(catalog.database.dialect), m_wholeDatabase(wholeDatabase),
          m_sequences(catalog.database.structure.engineMajor)
    {
        for (const Constraint& k : c.constraints) {
            if (k.type == "NOT NULL")
                m_notNull[{k.relation, k.column}] = &k;
            else
                m_keys[k.relation].push_back(&k);
        }
        for (const Relation& r : c.relations)
            m_relationKinds[r.name] = r.isView();
        for (const Dependency& d : c.dependencies) {
            m_dependencies[d.dependent].push_back(&d);
            // An index named in a plan keeps its name even where the server made it.
            if (d.dependedOnType == ObjIndex)
                m_plannedIndexes.insert(d.dependedOn);
        }
    }

    // Computed columns that use what a CREATE TABLE cannot yet see (columns after them, or
    // objects made after the tables) are made with a placeholder expression and get theirs
    // once everything exists (whole-database script). With `laterColumnsOnly` only those that
    // use later columns of their table: one table's script gives them theirs right after it
    // (computedExpressions).
    void deferComputedColumns(bool laterColumnsOnly = false);
    void computedExpressions(const Relation& r);

    void database(bool withFiles);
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
    // Indexes that no constraint owns. With `deactivate` false, inactive ones come active (the
    // whole-database script makes them active before views, routines and triggers may name them
    // in plans, and deactivates them at its end with inactiveIndexes()); without `withWaiting`,
    // those that wait for the views' part (indexWaits) are left to it.
    void indexes(bool deactivate = true, bool withWaiting = true);
    void inactiveIndexes();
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

    size_t lineCount() const { return m_out.size(); }

private:
    std::string q(const std::string& name) const
    {
        return quoteIdentifier(name, m_dialect, c.database.structure.engineMajor);
    }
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
    // A comment before a part of the script; a long one in lines of at most 100 characters.
    void heading(const std::string& title)
    {
        if (!m_out.empty() && !m_out.back().empty())
            blank();
        constexpr size_t Width = 100;
        std::string text = "/* " + title + " */";
        while (text.size() > Width) {
            size_t cut = text.rfind(' ', Width);
            if (cut == std::string::npos || cut < 4)
                break;
            m_out.push_back(text.substr(0, cut));
            text = "   " + text.substr(cut + 1);
        }
        m_out.push_back(text);
    }
    // Stored text (a default, a check, an expression) as it goes into a statement: without
    // blanks at its ends, and followed by a line break when it ends in a "--" comment, so that
    // what follows stays out of the comment.
    static std::string stored(std::string_view text)
    {
        std::string t = trimmedText(text);
        if (endsInLineComment(t))
            t += '\n';
        return t;
    }
    // Writes one statement with the terminator in force. The terminator stands on a line of its
    // own when the text ends in a "--" comment. A statement whose text holds a carriage return
    // (a source with Windows line ends) is made by EXECUTE STATEMENT from a text that holds it,
    // since isql drops the carriage return of every CR LF it reads.
    void statement(std::string text);
    void executeStatement(const std::string& text);
    void databaseFiles(bool asStatements);
    void setTerm()
    {
        line("SET TERM ^ ;");
        m_term = '^';
    }
    void resetTerm()
    {
        line("SET TERM ; ^");
        m_term = ';';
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
    std::string blobSubtypeText(int subType) const;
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
    // The type a computed column is declared with, or "" where the type its expression gives
    // cannot be declared (a scaled integer of sub-type 0) and the expression must give it.
    std::string computedTypeText(const Domain& d) const;
    std::string columnDefinition(const Relation& r, const Column& col, bool deferComputed) const;
    void computedExpression(const Relation& r, const Column& col);
    // "CONSTRAINT name " for a name somebody gave, "" for one the server made (INTEG_n).
    std::string constraintNameClause(const std::string& name) const
    {
        return isGeneratedName(name) ? std::string() : "CONSTRAINT " + q(name) + " ";
    }
    std::string constraintIndexClause(const Constraint& k) const;
    std::string keyColumns(const std::string& indexName) const;
    std::string parameterText(const Parameter& p, bool resolveViewTypes) const;
    std::string procedureHeader(const Procedure& p, bool create, bool resolveViewTypes) const;
    std::string functionHeader(const Function& f, bool create, bool resolveViewTypes) const;
    std::string routineName(const std::string& package, const std::string& name) const
    {
        return package.empty() ? q(name) : q(package) + "." + q(name);
    }
    bool computedUsesLaterObjects(const Relation& r, const Column& col) const;
    bool domainCheckDepends(const Domain& d) const;
    // Whether an index keeps its name in the script: always, unless the server made the name
    // and nothing names the index (a plan or a description).
    bool keepsIndexName(const Index& ix) const
    {
        return !isGeneratedName(ix.name) || m_plannedIndexes.count(ix.name) || ix.description;
    }
    // A view to create, a computed column (of relation) to give its expression, an index to make,
    // or a package header that takes types from views' columns.
    struct Step {
        const Relation* relation = nullptr;
        const Column* column = nullptr;
        const Package* package = nullptr;
        const Index* index = nullptr;
    };
    // The views whose columns a package's header takes types from.
    std::set<std::string> viewsTypingPackage(const std::string& package) const;
    void packageHeader(const Package& p, bool create);
    void createIndex(const Index& ix, bool deactivate);
    std::set<std::string> constraintIndexes() const;
    // Whether an index must wait for computed columns or package headers of the views' part.
    bool indexWaits(const Index& ix) const;
    // A view's statement as written, or with each "*" written out whose sources gained or moved
    // columns since the view was made (the script could not create it otherwise).
    std::string viewStatement(const Relation& view) const;
    std::vector<Step> viewsInOrder(bool withComputedColumns) const;
    std::string ownerOf(int objectType, const std::string& name) const;
    void comment(const std::string& what, const std::optional<std::string>& text)
    {
        if (text)
            statement("COMMENT ON " + what + " IS " + quoteLiteral(*text));
    }

    // " SQL SECURITY DEFINER" or " SQL SECURITY INVOKER" where the object gives one.
    static std::string sqlSecurityClause(const std::optional<bool>& definer)
    {
        if (!definer)
            return {};
        return *definer ? " SQL SECURITY DEFINER" : " SQL SECURITY INVOKER";
    }
    // ENABLE or DISABLE PUBLICATION where a table is not as the database makes new tables.
    std::string publicationClause(const Relation& r) const;

    const Catalog& c;
    std::vector<std::string>& m_out;
    int m_dialect;
    bool m_wholeDatabase;
    SequenceRules m_sequences;
    char m_term = ';';   // the statement terminator in force
    std::map<std::pair<std::string, std::string>, const Constraint*> m_notNull;
    std::map<std::string, bool> m_relationKinds;   // name -> is a view
    std::set<std::pair<std::string, std::string>> m_deferredComputed;
    std::set<std::string> m_plannedIndexes;
    std::set<std::string> m_indexesMadeActive;     // inactive indexes made active for the plans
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
