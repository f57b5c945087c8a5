#pragma once

// The part of a database's system tables that the DDL extraction reads, as plain values.
// The whole catalogue comes in about ten set-wise statements; nothing here asks the server
// once per object (ExtractCatalog.cpp says how the round trips are kept few).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fb {

class Transaction;

namespace catalog {

// A data type as the system tables describe it (a row of RDB$FIELDS, or the type columns of a
// function argument).
struct FieldType {
    int type = 0;                 // RDB$FIELD_TYPE
    int subType = 0;
    int length = 0;               // bytes
    int scale = 0;
    int precision = 0;
    std::optional<int> charLength;
    std::optional<int> charsetId;
    std::optional<int> collationId;
    int segmentLength = 0;
};

struct ArrayBound {
    int64_t lower = 1;
    int64_t upper = 1;
};

// A domain, user-defined or implicit (RDB$nnn, the own type of a column or parameter).
struct Domain {
    std::string name;
    FieldType type;
    bool notNull = false;
    bool system = false;
    std::optional<std::string> defaultSource;
    std::optional<std::string> validationSource;
    std::optional<std::string> computedSource;
    std::optional<std::string> description;
    std::vector<ArrayBound> dimensions;
};

struct Column {
    std::string name;
    std::string domain;           // RDB$FIELD_SOURCE
    int position = 0;
    std::optional<std::string> defaultSource;
    bool notNull = false;
    std::optional<int> collationId;
    std::optional<std::string> description;
    bool identity = false;
    bool identityAlways = false;  // GENERATED ALWAYS (Firebird 4 and later), else BY DEFAULT
    std::string identityGenerator;
    // view columns: the column of the view's source they show, and that source's context
    std::string baseField;
    std::optional<int> viewContext;
    // view columns without a base field that show a source's column as it is (through derived
    // tables): that column and its context, as the column's expression names them
    std::string shownField;
    std::optional<int> shownContext;
    int fieldId = 0;              // RDB$FIELD_ID: numbers columns in the order they were added
};

// A source a view selects from (RDB$VIEW_RELATIONS): its context number, its name in the
// view's statement (the alias, else the relation's name), what it is and its name.
struct ViewContext {
    int number = 0;
    std::string name;
    std::string relation;         // a table, view or procedure
    int type = 0;                 // 0 table or view, 2 procedure
    std::string package;
};

struct Constraint {
    std::string name;
    std::string type;             // PRIMARY KEY, UNIQUE, FOREIGN KEY, CHECK, NOT NULL
    std::string relation;
    std::string index;            // the constraint's index (keys)
    // foreign keys
    std::string referencedConstraint;
    std::string updateRule;
    std::string deleteRule;
    // checks: the source of the check and the name of its first trigger (creation order)
    std::optional<std::string> checkSource;
    std::string checkTrigger;
    // NOT NULL: the column
    std::string column;
};

struct Index {
    std::string name;
    std::string relation;
    bool unique = false;
    bool descending = false;
    bool inactive = false;
    std::optional<std::string> expressionSource;
    std::optional<std::string> conditionSource;   // a partial index's "WHERE ..." (ODS 13.1)
    std::string foreignKey;       // the referenced index of a foreign key's index
    std::optional<std::string> description;
    int indexId = 0;
    std::vector<std::string> fields;                    // in key order
    std::vector<std::pair<int, std::string>> segments;  // while reading: (position, field)
};

struct Relation {
    std::string name;
    int relationId = 0;           // the order of creation, unless the server reused a number
    int relationType = 0;         // 0 table, 1 view, 2 external, 3 virtual, 4/5 global temporary
    std::optional<std::string> viewSource;
    std::optional<std::string> externalFile;
    std::string owner;
    std::optional<std::string> description;
    std::optional<bool> sqlSecurity;     // SQL SECURITY DEFINER (true) or INVOKER (false); unset: none given
    bool published = false;              // in the database's publication (RDB$DEFAULT)
    std::vector<Column> columns;
    std::vector<ViewContext> contexts;   // views: their sources, by context number
    bool isView() const { return relationType == 1 || viewSource.has_value(); }
};

struct Parameter {
    std::string name;
    int number = 0;
    bool output = false;
    std::string domain;
    std::optional<std::string> defaultSource;
    std::optional<int> collationId;
    bool notNull = false;
    bool typeOf = false;          // TYPE OF domain / TYPE OF COLUMN
    std::string typeOfRelation;   // TYPE OF COLUMN relation.column
    std::string typeOfColumn;
    std::optional<std::string> description;
    // function arguments only
    int mechanism = 0;            // external functions: passing mechanism
    std::optional<FieldType> ownType; // external functions: the argument's own type columns
};

struct Procedure {
    std::string name;
    std::string package;
    std::optional<std::string> source;
    std::optional<std::string> description;
    int procedureType = 0;        // 1 selectable, 2 executable
    std::optional<std::string> engine;
    std::optional<std::string> entryPoint;
    std::string owner;
    std::optional<bool> sqlSecurity;
    std::vector<Parameter> inputs;
    std::vector<Parameter> outputs;
};

struct Function {
    std::string name;
    std::string package;
    std::optional<std::string> source;
    std::optional<std::string> description;
    std::optional<std::string> moduleName;
    std::optional<std::string> entryPoint;
    std::optional<std::string> engine;
    int returnArgument = 0;
    bool deterministic = false;
    bool legacy = false;          // DECLARE EXTERNAL FUNCTION
    std::string owner;
    std::optional<bool> sqlSecurity;
    std::vector<Parameter> arguments;   // every argument, return value included, by position
};

struct Package {
    std::string name;
    std::optional<std::string> headerSource;
    std::optional<std::string> bodySource;
    std::optional<std::string> description;
    std::string owner;
    std::optional<bool> sqlSecurity;
};

struct Trigger {
    std::string name;
    std::string relation;
    int sequence = 0;
    int64_t type = 0;
    std::optional<std::string> source;
    bool inactive = false;
    std::optional<std::string> description;
    std::optional<std::string> engine;
    std::optional<std::string> entryPoint;
    std::optional<bool> sqlSecurity;
};

struct Generator {
    std::string name;
    int64_t initialValue = 0;
    int64_t increment = 1;
    int64_t currentValue = 0;
    std::optional<std::string> description;
    std::string owner;
};

struct Exception {
    std::string name;
    std::string message;
    std::optional<std::string> description;
};

struct Filter {
    std::string name;
    std::optional<std::string> description;
    std::string moduleName;
    std::string entryPoint;
    int inputSubType = 0;
    int outputSubType = 0;
};

struct Role {
    std::string name;
    std::string owner;
    std::optional<std::string> description;
    std::vector<std::string> systemPrivileges;   // SET SYSTEM PRIVILEGES TO ... (Firebird 4 and later)
};

struct Charset {
    int id = 0;
    std::string name;
    int bytesPerChar = 1;
    std::string defaultCollation;
    std::optional<std::string> description;
};

struct Collation {
    int charsetId = 0;
    int id = 0;
    std::string name;
    bool system = true;
    std::string baseCollation;
    int attributes = 0;
    std::optional<std::string> specificAttributes;
    std::optional<std::string> description;
};

struct Privilege {
    std::string user;
    std::string grantor;
    char privilege = 0;           // S I U D R X M G C L O
    int grantOption = 0;          // 1 grant option, 2 admin option
    std::string object;
    std::string field;
    int userType = 8;
    int objectType = 0;
};

// A mapping of logins from authentication plugins to users and roles (CREATE MAPPING).
struct Mapping {
    std::string name;
    std::string usingKind;        // P plugin or any plugin, S any plugin serverwide, M mapping, * any method
    std::string plugin;
    std::string database;
    std::string fromType;
    std::string from;             // "*": any
    int toType = 0;               // 0 user, 1 role
    std::optional<std::string> to;
};

struct Dependency {
    std::string dependent;
    std::string dependedOn;
    int dependentType = 0;
    int dependedOnType = 0;
    std::string field;            // the column of a relation that is used, when one is
};

// A secondary file of the database or a file of a shadow (RDB$FILES).
struct DatabaseFile {
    std::string name;
    int shadow = 0;               // 0: a secondary file of the database
    int sequence = 0;
    int64_t start = 0;            // first page
    int64_t length = 0;           // pages; 0: up to the next file or open-ended
    int flags = 0;                // 1 shadow, 4 manual, 16 conditional
};

// A name given to a blob subtype (a row of RDB$TYPES that no system object made).
struct BlobSubtypeName {
    int subType = 0;
    std::string name;
    std::optional<std::string> description;
};

// What decides the catalogue's columns and the forms of statements: the database's on-disk
// structure (ODS 12 under Firebird 3, 13.0 made by Firebird 4, 13.1 by Firebird 5, which also
// opens 13.0) and the major version of the engine that serves it, whose rules the script
// meets when it runs (how a new sequence or identity column counts, for one).
struct Structure {
    int odsMajor = 12;
    int odsMinor = 0;
    int engineMajor = 3;
    bool atLeastOds(int major, int minor = 0) const
    {
        return odsMajor > major || (odsMajor == major && odsMinor >= minor);
    }
    // Firebird 4's catalogue: SQL SECURITY, publications, system privileges, identity options.
    bool firebird4Catalogue() const { return atLeastOds(13); }
    // Firebird 5's: partial indexes.
    bool firebird5Catalogue() const { return atLeastOds(13, 1); }
};

struct DatabaseInfo {
    Structure structure;
    std::string defaultCharset;
    std::optional<std::string> description;
    std::string owner;
    int pageSize = 0;
    std::string fileName;
    int dialect = 3;
    int linger = 0;
    std::optional<bool> sqlSecurity;             // ALTER DATABASE SET DEFAULT SQL SECURITY ...
    bool publicationActive = false;              // ALTER DATABASE ENABLE PUBLICATION
    bool publicationAutoEnable = false;          // ALTER DATABASE INCLUDE ALL TO PUBLICATION: new tables join it
    std::vector<DatabaseFile> files;             // by shadow, then sequence
    std::vector<BlobSubtypeName> blobSubtypes;   // by subtype
};

// What to read. Whole kinds are read at once; `relation` narrows the relation-bound reads
// (columns, constraints, indexes, privileges) to one table.
struct Scope {
    bool database = false;        // the database's secondary files, shadows and blob subtype names
    bool charsets = false;        // character sets and collations (type names, COLLATE clauses)
    bool domains = false;         // every domain; otherwise only those the read columns use
    bool relations = false;
    bool relationColumns = true;  // with relations: their columns too
    std::string relation;         // empty: all user relations
    bool constraints = false;
    bool indexes = false;
    bool procedures = false;
    bool functions = false;
    bool packages = false;
    bool triggers = false;
    bool generators = false;
    bool exceptions = false;
    bool filters = false;
    bool roles = false;
    bool privileges = false;
    bool dependencies = false;
    bool mappings = false;
};

struct Catalog {
    DatabaseInfo database;
    std::map<int, Charset> charsets;
    std::map<std::pair<int, int>, Collation> collations;   // (charset id, collation id)
    std::map<std::string, Domain> domains;
    std::vector<Relation> relations;                       // sorted by name
    std::vector<Constraint> constraints;
    std::vector<Index> indexes;                            // sorted by name
    std::vector<Procedure> procedures;                     // sorted by package, name
    std::vector<Function> functions;                       // sorted by package, name
    std::vector<Package> packages;
    std::vector<Trigger> triggers;
    std::vector<Generator> generators;                     // user sequences
    std::map<std::string, Generator> identityGenerators;   // the generators behind identity columns
    std::vector<Exception> exceptions;
    std::vector<Filter> filters;
    std::vector<Role> roles;
    std::vector<Privilege> privileges;
    std::vector<Dependency> dependencies;
    std::vector<Mapping> mappings;

    const Relation* findRelation(const std::string& name) const;
    const Index* findIndex(const std::string& name) const;
    const Constraint* findConstraint(const std::string& name) const;
    const Domain* findDomain(const std::string& name) const;
};

// Reads what the scope asks for inside the given (active) transaction, calling `progress`
// (when given) after each query.
Catalog load(Transaction& tr, const Scope& scope, const std::function<void()>& progress = {});

} // namespace catalog
} // namespace fb
