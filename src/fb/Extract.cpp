/*
 * Produces the SQL script lines for a whole database, one table or one kind of object.
 * extractObject() picks a transaction, has load() fill a Catalog with what scopeFor() selects, and
 * lets a Writer turn that catalog into lines. The scope and the writer calls must fit together,
 * because the writer works from the catalog that was loaded. For a whole database writeDatabase()
 * fixes the order of the parts. The name table at the end translates between kinds and their text
 * names.
 */
#include "fb/Extract.h"

#include "fb/Attachment.h"
#include "fb/ExtractWriter.h"
#include "fb/Transaction.h"

#include <optional>

namespace fb {

using namespace extract;

namespace {

// What each kind reads.
Scope scopeFor(MetadataKind kind, const std::string& objectName, const ExtractOptions& options)
{
    // Each case switches on only what its writer calls need. A new kind needs a case here, another
    // in extractObject() and a row in KindNames.
    Scope s;
    switch (kind) {
    case MetadataKind::Database:
        s.database = s.charsets = s.domains = s.relations = s.constraints = s.indexes = s.procedures = s.functions = s.packages =
            s.triggers = s.generators = s.exceptions = s.filters = s.roles = s.privileges = s.dependencies =
                s.mappings = true;
        break;
    case MetadataKind::Domains:
        s.charsets = s.domains = true;
        break;
    case MetadataKind::Table:
        s.charsets = s.relations = s.constraints = s.indexes = s.dependencies = true;
        // Only this kind uses objectName; the others read all objects of their families.
        s.relation = objectName;
        // Matches the options.grants test around w.grants() in extractObject(): privileges are
        // loaded only when they will be written.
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

// The order of the whole-database script: every object after what it needs. Where objects use
// each other in circles, routines and packages are declared first with empty bodies and get
// their bodies once everything exists; computed columns and indexes that wait for something
// come in between the views. After each family the progress hears how far the writing is.
void writeDatabase(Writer& w, const ExtractOptions& options, const std::function<void()>& progress)
{
    // Has to come before the tables are written, so that a computed column can wait for objects
    // that are created later in the script.
    w.deferComputedColumns();
    // The position in this array is the order in the script, so moving an entry can put an object
    // before something it needs. For example, foreign keys follow all tables because they may
    // refer to any of them, and views come after the routine shells they may call but before the
    // routine bodies that may select from them.
    const std::function<void()> families[] = {
        [&] { w.database(options.databaseFiles); },
        [&] { w.charsetDefaults(); },
        [&] { w.collations(); },
        [&] { w.externalFunctions(); },
        [&] { w.filters(); },
        [&] { w.domains(true, true); },
        [&] { w.generators(); },
        [&] { w.exceptions(); },
        [&] { w.roles(); },
        [&] { w.mappings(); },
        [&] { w.tables(); },
        [&] { w.identityRestarts(); },
        [&] { w.foreignKeys(); },
        [&] { w.routineShells(); },
        [&] { w.packageHeaders(); },
        [&] { w.indexes(false, false); },
        [&] { w.views(true); },
        [&] { w.routineBodies(); },
        [&] { w.packageBodies(); },
        [&] { w.deferredDomainChecks(); },
        [&] { w.checkConstraints(); },
        [&] { w.triggers(); },
        [&] { w.inactiveIndexes(); },
        [&] { w.grants(); },
        [&] { w.comments(); },
    };
    for (const auto& family : families) {
        family();
        progress();
    }
}

} // namespace

Extract::Extract(Attachment& attachment) : m_attachment(attachment) {}

void Extract::extractObject(MetadataKind kind, const std::string& objectName, ExtractOptions options)
{
    // Cleared first, so that an early return or an exception leaves an empty list and not the
    // result of the previous call.
    m_items.clear();
    if (kind == MetadataKind::Table && objectName.empty())
        return;
    std::optional<Transaction> own;
    Transaction* tr = m_transaction;
    // The caller's transaction is used while it is active. Otherwise a read-only one is started
    // for this call; it lives in own, which must therefore outlast tr.
    if (!tr || !tr->isActive()) {
        own.emplace(m_attachment, Transaction::Mode::ReadOnly);
        tr = &*own;
    }
    std::vector<std::string> lines;
    // Reports the number of lines written so far. It is also passed to load(), and lines is still
    // empty at that stage, so the count is 0 until the writer starts.
    auto report = [&] {
        if (m_progress)
            m_progress(lines.size());
    };
    Catalog catalog = load(*tr, scopeFor(kind, objectName, options), report);
    // The writer appends to lines by reference, which is how report sees the count grow.
    Writer w(catalog, lines, kind == MetadataKind::Database);
    switch (kind) {
    case MetadataKind::Database: writeDatabase(w, options, report); break;
    case MetadataKind::Domains: w.domains(true, false); break;
    case MetadataKind::Table:
        // Set before the loop, since table() leaves out what computedExpressions() then adds for
        // the same table.
        w.deferComputedColumns(true);
        for (const Relation& r : catalog.relations) {
            // Views are kept among the relations too, so a view's name given for this kind writes
            // nothing here.
            if (r.isView())
                continue;
            w.table(r);
            w.computedExpressions(r);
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
    report();
    // Only a transaction started here is committed; the caller's stays open for further work.
    if (own)
        own->commit();
    // A heading alone at the start of a part is no content; the first line is never blank.
    while (!lines.empty() && lines.front().empty())
        lines.erase(lines.begin());
    // Reached only after everything, the commit included, has succeeded, so m_items never holds
    // half a script.
    m_items = std::move(lines);
}

namespace {
// Serves both directions of the translation, so each kind and each name may appear only once; of
// two equal entries the lookups would find just the first.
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
    // The comparison is exact: "foreign-keys" is found, while "Foreign-Keys" or "tables" ends in
    // the error below, which has code 0 because it does not come from the server.
    for (const auto& [k, n] : KindNames)
        if (name == n)
            return k;
    throw Error(0, "Unknown kind of metadata: " + name);
}

} // namespace fb
