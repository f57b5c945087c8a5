// Domains, tables, their keys and checks, foreign keys and indexes.
#include "fb/ExtractWriter.h"

#include <tuple>

namespace fb::extract {

namespace {

// Whether an expression's dependency is on something the script makes after tables: other
// relations, views and routines. Character sets, collations, domains, sequences and exceptions
// exist before any table.
bool madeAfterTables(const Dependency& dep)
{
    // A plain table counts too: a domain's check runs before any table exists, and for a computed
    // column the other table may come later in the list, so its position there is not looked up.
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

} // namespace

// Dependencies are looked up by name alone, so the filter on ObjValidation keeps those that come
// from the check expression and passes over any recorded for another kind of object with the same
// name.
bool Writer::domainCheckDepends(const Domain& d) const
{
    for (const Dependency* dep : dependenciesOf(d.name))
        if (dep->dependentType == ObjValidation && madeAfterTables(*dep))
            return true;
    return false;
}

// Three outcomes for a check: left out altogether when withChecks is false, written inline, or
// skipped when deferDependentChecks is set and domainCheckDepends holds. deferredDomainChecks
// selects by that same test, so it belongs after a call with both flags true; after one with
// deferDependentChecks false it would add a check the domain already has.
void Writer::domains(bool withChecks, bool deferDependentChecks)
{
    bool first = true;
    for (const auto& [name, d] : c.domains) {
        // Implicit domains get no statement because columnDefinition writes their type straight
        // into the column.
        if (d.system || isImplicitDomain(name))
            continue;
        if (first)
            heading("Domains");
        first = false;
        std::string s = "CREATE DOMAIN " + q(name) + " AS " + domainTypeText(d);
        const bool check = withChecks && d.validationSource && !(deferDependentChecks && domainCheckDepends(d));
        std::string defaultText = d.defaultSource ? trimmedText(*d.defaultSource) : std::string();
        // The comment can be shared only when the two clauses are neighbours. With NOT NULL
        // between them it stands next to just one, so both texts are then kept whole.
        if (check && !defaultText.empty() && !d.notNull) {
            // The server keeps a comment between two clauses in both of them: written once, with
            // the check, each clause reads back as it was.
            const std::string checkText = trimmedText(*d.validationSource);
            const WordSpan dw = wordSpan(defaultText), cw = wordSpan(checkText);
            if (dw.end < defaultText.size()
                && trimmedText(std::string_view(defaultText).substr(dw.end))
                       == trimmedText(std::string_view(checkText).substr(0, cw.begin)))
                defaultText.erase(dw.end);
        }
        if (!defaultText.empty())
            s += " " + stored(defaultText);
        if (d.notNull)
            s += " NOT NULL";
        if (check)
            s += " " + stored(*d.validationSource);
        // The order DEFAULT, NOT NULL, CHECK, COLLATE is fixed by the server's grammar for CREATE
        // DOMAIN, so a new clause cannot simply be appended at the end.
        s += collateClause(d.type, d.type.collationId);
        statement(s);
    }
}

// Must run once the tables, views and routines that the checks mention exist. Its filter mirrors
// the one in domains; change both together, or a check is lost or written twice.
void Writer::deferredDomainChecks()
{
    bool first = true;
    for (const auto& [name, d] : c.domains) {
        if (d.system || isImplicitDomain(name) || !d.validationSource || !domainCheckDepends(d))
            continue;
        if (first)
            heading("Domain checks that use other objects");
        first = false;
        statement("ALTER DOMAIN " + q(name) + " ADD " + stored(*d.validationSource));
    }
}

// References to the column's own table are left out here, since those depend on column positions,
// which deferComputedColumns compares itself.
bool Writer::computedUsesLaterObjects(const Relation& r, const Column& col) const
{
    for (const Dependency* dep : dependenciesOf(col.domain))
        if (dep->dependentType == ObjComputed && madeAfterTables(*dep)
            && !(dep->dependedOnType == ObjRelation && dep->dependedOn == r.name))
            return true;
    return false;
}

// Fills m_deferredComputed, which table, computedExpressions and indexWaits read, so it has to run
// before them. With laterColumnsOnly a column is deferred for its own table's columns alone, and
// its use of other objects is ignored.
void Writer::deferComputedColumns(bool laterColumnsOnly)
{
    auto computed = [&](const Column& col) {
        const Domain* d = c.findDomain(col.domain);
        return d && d->computedSource;
    };
    for (const Relation& r : c.relations) {
        if (r.isView())
            continue;
        // A column the expression uses: of this table, and where it stands.
        auto usedColumns = [&](const Column& col) {
            // An expression is stored with the column's domain, so the domain's name leads to its
            // dependencies. The column itself is excluded, as it could not wait for itself.
            std::vector<const Column*> used;
            for (const Dependency* dep : dependenciesOf(col.domain))
                if (dep->dependentType == ObjComputed && dep->dependedOnType == ObjRelation && dep->dependedOn == r.name)
                    for (const Column& other : r.columns)
                        if (other.name == dep->field && &other != &col)
                            used.push_back(&other);
            return used;
        };
        for (const Column& col : r.columns) {
            if (!computed(col))
                continue;
            bool later = !laterColumnsOnly && computedUsesLaterObjects(r, col);
            // With A at position 0 computed from B at position 2, 2 > 0 defers A, because B is not
            // yet defined when the server reads A. A computed column that uses only earlier ones
            // stays in place, unless the next loop catches it.
            for (const Column* used : usedColumns(col))
                later = later || used->position > col.position;
            if (later)
                m_deferredComputed.insert({r.name, col.name});
        }
        // One that uses a column made with a placeholder waits for it.
        for (bool changed = true; changed;) {
            // Repeats until a pass adds nothing, since deferral spreads along chains: if A is
            // deferred, C computed from A follows, and then E computed from C, even if E stands
            // before C. Each further pass needs a new entry in the set, so the loop ends.
            changed = false;
            for (const Column& col : r.columns) {
                if (!computed(col) || m_deferredComputed.count({r.name, col.name}))
                    continue;
                for (const Column* used : usedColumns(col))
                    if (m_deferredComputed.count({r.name, used->name})) {
                        m_deferredComputed.insert({r.name, col.name});
                        changed = true;
                        break;
                    }
            }
        }
    }
}

// Replaces the placeholders that table wrote, so the table and whatever the expressions use must
// exist by now. Repeated passes give the order: if A uses C and both are deferred, the first pass
// skips A and writes C, and A follows in the same or the next pass. A pass that writes nothing
// ends the loop.
void Writer::computedExpressions(const Relation& r)
{
    // In the order of the columns, but each after the placeholders it uses got theirs.
    std::set<std::string> done;
    for (bool progress = true; progress;) {
        progress = false;
        for (const Column& col : r.columns) {
            if (!m_deferredComputed.count({r.name, col.name}) || done.count(col.name))
                continue;
            // Only columns still holding a placeholder block this one; ordinary columns, and
            // computed ones that were written in full with the table, are ready from the start.
            bool ready = true;
            for (const Dependency* dep : dependenciesOf(col.domain))
                if (dep->dependentType == ObjComputed && dep->dependedOn == r.name && dep->field != col.name
                    && m_deferredComputed.count({r.name, dep->field}) && !done.count(dep->field))
                    ready = false;
            if (!ready)
                continue;
            computedExpression(r, col);
            done.insert(col.name);
            progress = true;
        }
    }
}

void Writer::computedExpression(const Relation& r, const Column& col)
{
    const Domain* d = c.findDomain(col.domain);
    if (!d || !d->computedSource)
        return;
    // The expression's collation stands in the expression; a type would lose it.
    std::string type = collateClause(d->type, d->type.collationId).empty() ? computedTypeText(*d) : "";
    // Without a TYPE clause the server derives the type from the expression, which is what is
    // wanted when computedTypeText gives nothing or a collation is set.
    statement("ALTER TABLE " + q(r.name) + " ALTER " + q(col.name) + (type.empty() ? "" : " TYPE " + type)
              + " COMPUTED BY " + stored(*d->computedSource));
}

// An empty result means that the type must come from the expression. Arithmetic can yield an
// integer with a scale but subtype 0, while NUMERIC and DECIMAL have subtypes 1 and 2: INTEGER
// with scale -2 and subtype 0 returns empty, and with subtype 1 it goes to domainTypeText.
std::string Writer::computedTypeText(const Domain& d) const
{
    const FieldType& t = d.type;
    const bool integral = t.type == TypeSmallint || t.type == TypeInteger || t.type == TypeBigint || t.type == TypeInt128;
    if (integral && t.scale < 0 && t.subType == 0)
        return {};
    return domainTypeText(d);
}

// Builds one of two forms: a computed column, which ends early with its expression or a
// placeholder, or a stored column with type, identity or default, NOT NULL and collation, in the
// order the grammar asks for.
std::string Writer::columnDefinition(const Relation& r, const Column& col, bool deferComputed) const
{
    const Domain* d = c.findDomain(col.domain);
    // Nothing can be written for the column without its domain, since the type comes from there,
    // so the extraction stops instead of leaving the column out.
    if (!d)
        throw Error(0, "The domain " + col.domain + " of column " + r.name + "." + col.name + " is missing");
    std::string s = q(col.name) + " ";
    if (d->computedSource) {
        // A declared type cannot carry a collation: a column whose expression sets one takes
        // its type from the expression (so does the placeholder of one made later); so does
        // one whose type no declaration gives.
        std::string collate = collateClause(d->type, d->type.collationId);
        std::string type = collate.empty() ? computedTypeText(*d) : std::string();
        s += type.empty() ? "COMPUTED BY " : type + " COMPUTED BY ";
        // The placeholder must already have the final type, as other objects may be built on the
        // column before computedExpressions runs. With a declared type NULL is enough; without
        // one, the cast supplies the type and the collation.
        if (!deferComputed)
            s += stored(*d->computedSource);
        else if (!type.empty())
            s += "(NULL)";
        else
            s += "(CAST(NULL AS " + domainTypeText(*d) + ")" + collate + ")";
        return s;
    }
    // A column on an implicit domain spells out the type; one on a named domain refers to it, so
    // it keeps following that domain's default and checks.
    bool own = isImplicitDomain(col.domain);
    s += own ? domainTypeText(*d) : q(col.domain);
    if (col.identity) {
        s += col.identityAlways ? " GENERATED ALWAYS AS IDENTITY" : " GENERATED BY DEFAULT AS IDENTITY";
        // Options appear only where they differ from what the server assumes. If the default start
        // is 1, an initial value of 10 with increment 5 gives " (START WITH 10 INCREMENT BY 5)",
        // and 1 with 1 gives no parentheses at all. The current value is left to identityRestarts.
        auto g = c.identityGenerators.find(col.identityGenerator);
        if (g != c.identityGenerators.end()) {
            std::string options;
            if (g->second.initialValue != m_sequences.defaultStart())
                options = "START WITH " + std::to_string(g->second.initialValue);
            if (g->second.increment != 1)
                options += (options.empty() ? "" : " ") + std::string("INCREMENT BY ") + std::to_string(g->second.increment);
            if (!options.empty())
                s += " (" + options + ")";
        }
    }
    if (col.defaultSource)
        s += " " + stored(*col.defaultSource);
    // A named or separately recorded NOT NULL constraint takes precedence, so that its name
    // survives; the flag on the column is consulted only when there is none.
    auto nn = m_notNull.find({r.name, col.name});
    if (nn != m_notNull.end()) {
        s += " " + constraintNameClause(nn->second->name) + "NOT NULL";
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
    // With an implicit domain the column's own collation wins over the domain's. With a named
    // domain a clause is written only for a real difference, a missing domain collation counting
    // as 0: column 2 against domain 0 writes it, 2 against 2 does not.
    if (own)
        s += collateClause(d->type, col.collationId ? col.collationId : d->type.collationId);
    else if (col.collationId && *col.collationId != d->type.collationId.value_or(0))
        s += collateClause(d->type, col.collationId);
    return s;
}

// Columns come in index order, which is the key's order. An unknown index gives an empty string,
// and foreignKeys also uses the result as a sort key.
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

// An ascending index named IX_A under constraint PK_A gives " USING INDEX IX_A". If both are
// called PK_A nothing is needed, but a descending one always needs the clause, because the
// server's default is ascending.
std::string Writer::constraintIndexClause(const Constraint& k) const
{
    // Without a clause the server names the index after the constraint, or makes a name.
    const Index* ix = c.findIndex(k.index);
    if (!ix)
        return {};
    std::string name = ix->name;
    if (!keepsIndexName(*ix)) {
        if (!ix->descending)
            return {};
        // The clause cannot state DESC without a name. When the index name is not worth keeping,
        // the constraint's name stands in, as the server itself would choose; if that is generated
        // too, the index's present name is used.
        if (!isGeneratedName(k.name))
            name = k.name;
    } else if (name == k.name && !ix->descending) {
        return {};
    }
    return std::string(" USING ") + (ix->descending ? "DESC " : "") + "INDEX " + q(name);
}

// Primary and unique keys go inside the statement, while foreign keys and checks are added by
// foreignKeys and checkConstraints, since they may refer to tables that come later.
void Writer::table(const Relation& r)
{
    std::string later;
    for (const Column& col : r.columns)
        if (m_deferredComputed.count({r.name, col.name}))
            later += (later.empty() ? "" : ", ") + q(col.name);
    if (!later.empty())
        line("-- " + later + ": computed by a placeholder here, since the expression uses what is made later; "
             "it follows below");
    std::string s;
    if (r.relationType == 4 || r.relationType == 5)
        s = "CREATE GLOBAL TEMPORARY TABLE " + q(r.name);
    else
        s = "CREATE TABLE " + q(r.name);
    if (r.externalFile)
        s += " EXTERNAL FILE " + quoteLiteral(*r.externalFile);
    s += " (";
    std::vector<std::string> parts;
    for (const Column& col : r.columns)
        parts.push_back(columnDefinition(r, col, m_deferredComputed.count({r.name, col.name}) != 0));
    // Two passes put the primary key ahead of the unique constraints and otherwise keep the order
    // constraintsOf gives.
    std::vector<const Constraint*> keys;
    for (const Constraint* k : constraintsOf(r.name))
        if (k->type == "PRIMARY KEY")
            keys.push_back(k);
    for (const Constraint* k : constraintsOf(r.name))
        if (k->type == "UNIQUE")
            keys.push_back(k);
    for (const Constraint* k : keys)
        parts.push_back(constraintNameClause(k->name) + k->type + " (" + keyColumns(k->index) + ")"
                        + constraintIndexClause(*k));
    for (size_t i = 0; i < parts.size(); ++i)
        s += "\n    " + parts[i] + (i + 1 < parts.size() ? "," : "");
    s += "\n)";
    // A temporary table's options are separated by commas.
    if (r.relationType == 4 || r.relationType == 5)
        s += std::string(r.relationType == 4 ? " ON COMMIT PRESERVE ROWS" : " ON COMMIT DELETE ROWS")
           + (r.sqlSecurity ? "," + sqlSecurityClause(r.sqlSecurity) : "");
    else
        s += sqlSecurityClause(r.sqlSecurity) + publicationClause(r);
    statement(s);
}

std::string Writer::publicationClause(const Relation& r) const
{
    // Only tables that keep their rows (type 0 or none) can be published.
    if (!c.database.structure.firebird4Catalogue() || r.isView() || r.externalFile || (r.relationType != 0))
        return {};
    // A new table takes the database's setting, so only an exception is written: with automatic
    // publication on, an unpublished table gets " DISABLE PUBLICATION" and a published one gets
    // nothing.
    if (r.published == c.database.publicationAutoEnable)
        return {};
    return r.published ? " ENABLE PUBLICATION" : " DISABLE PUBLICATION";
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
            // A generator that still stands where a newly created one would needs no restart, so a
            // column whose identity was never used adds no statement.
            auto g = c.identityGenerators.find(col.identityGenerator);
            if (g == c.identityGenerators.end()
                || m_sequences.isFresh(g->second.initialValue, g->second.increment, g->second.currentValue))
                continue;
            if (first)
                heading("Current values of identity columns");
            first = false;
            // No value means that the next number cannot be expressed; the script then carries a
            // remark in place of the statement and goes on with the next column.
            const std::optional<int64_t> restart = m_sequences.restartWith(g->second.currentValue, g->second.increment);
            if (!restart) {
                line("-- " + q(r.name) + "." + q(col.name) + " has given its last value ("
                     + std::to_string(g->second.currentValue) + "), which no RESTART WITH can set");
                continue;
            }
            statement("ALTER TABLE " + q(r.name) + " ALTER COLUMN " + q(col.name) + " RESTART WITH "
                      + std::to_string(*restart));
        }
    }
}

void Writer::foreignKeys()
{
    // By table, and by name where somebody gave one; the others by their columns, since the
    // numbers of names the server made follow the order of creation, which a copy does not keep.
    std::vector<std::pair<std::tuple<std::string, bool, std::string>, const Constraint*>> keys;
    for (const Constraint& k : c.constraints)
        if (k.type == "FOREIGN KEY")
            keys.push_back({{k.relation, isGeneratedName(k.name), isGeneratedName(k.name) ? keyColumns(k.index) : k.name},
                            &k});
    // false sorts before true, so within a table the named keys precede those with generated
    // names. The pointers stay out of the comparison, as memory addresses would make the order
    // vary between runs.
    std::sort(keys.begin(), keys.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    bool first = true;
    for (const auto& [order, key] : keys) {
        const Constraint& k = *key;
        const Constraint* target = c.findConstraint(k.referencedConstraint);
        const Index* ix = c.findIndex(k.index);
        // The referenced index is taken from the key's own index first, and from the referenced
        // constraint if that gives none. A key for which neither is found is passed over, as there
        // would be no table or columns to name.
        const Index* targetIndex = ix ? c.findIndex(ix->foreignKey) : nullptr;
        if (!targetIndex && target)
            targetIndex = c.findIndex(target->index);
        if (!targetIndex)
            continue;
        if (first)
            heading("Foreign keys");
        first = false;
        std::string s = "ALTER TABLE " + q(k.relation) + " ADD " + constraintNameClause(k.name) + "FOREIGN KEY ("
                      + keyColumns(k.index) + ") REFERENCES " + q(targetIndex->relation) + " ("
                      + keyColumns(targetIndex->name) + ")";
        // An empty rule and RESTRICT both produce no clause, as that is how the server behaves
        // without one; other rules, such as CASCADE, are copied as they are.
        if (!k.updateRule.empty() && k.updateRule != "RESTRICT")
            s += " ON UPDATE " + k.updateRule;
        if (!k.deleteRule.empty() && k.deleteRule != "RESTRICT")
            s += " ON DELETE " + k.deleteRule;
        statement(s + constraintIndexClause(k));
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
        // Compares numbers, not text, so a trigger ending in 9 comes before one ending in 10.
        // Equal numbers keep the catalogue's order, thanks to the stable sort.
        return trailingNumber(a->checkTrigger) < trailingNumber(b->checkTrigger);
    });
    heading("Check constraints");
    for (const Constraint* k : checks)
        statement("ALTER TABLE " + q(k->relation) + " ADD " + constraintNameClause(k->name) + "\n"
                  + stored(*k->checkSource));
}

void Writer::createIndex(const Index& ix, bool deactivate)
{
    std::string s = "CREATE ";
    if (ix.unique)
        s += "UNIQUE ";
    if (ix.descending)
        s += "DESCENDING ";
    s += "INDEX " + q(ix.name) + " ON " + q(ix.relation);
    // An index has either an expression or a list of fields, so the field list is written only
    // when there is no expression.
    if (ix.expressionSource) {
        s += " COMPUTED BY " + stored(*ix.expressionSource);
    } else {
        s += " (";
        for (size_t i = 0; i < ix.fields.size(); ++i)
            s += (i ? ", " : "") + q(ix.fields[i]);
        s += ")";
    }
    if (ix.conditionSource)   // "WHERE ..." as it was written
        s += "\n" + stored(*ix.conditionSource);
    statement(s);
    // CREATE INDEX makes an active index. An inactive one is therefore either switched off at once
    // or, with deactivate false, remembered in m_indexesMadeActive for inactiveIndexes to switch
    // off later.
    if (!ix.inactive)
        return;
    if (deactivate)
        statement("ALTER INDEX " + q(ix.name) + " INACTIVE");
    else
        m_indexesMadeActive.insert(ix.name);
}

// The server creates these indexes along with their constraints, so indexes must leave them out or
// they would be made twice. Constraints without an index, such as checks, have an empty name here.
std::set<std::string> Writer::constraintIndexes() const
{
    std::set<std::string> names;
    for (const Constraint& k : c.constraints)
        if (!k.index.empty())
            names.insert(k.index);
    return names;
}

bool Writer::indexWaits(const Index& ix) const
{
    // An index waits for the computed columns its fields or expression use, and for package
    // headers typed from views whose functions its expression calls.
    for (const std::string& f : ix.fields)
        if (m_deferredComputed.count({ix.relation, f}))
            return true;
    // Only expression indexes reach the tests below; the fields of an ordinary index were settled
    // by the loop above.
    for (const Dependency* dep : dependenciesOf(ix.name)) {
        if (dep->dependentType != ObjExpressionIndex)
            continue;
        if (dep->dependedOnType == ObjRelation && m_deferredComputed.count({dep->dependedOn, dep->field}))
            return true;
        if ((dep->dependedOnType == ObjPackage || dep->dependedOnType == ObjPackageBody)
            && !viewsTypingPackage(dep->dependedOn).empty())
            return true;
    }
    return false;
}

// With withWaiting false, the indexes that indexWaits holds back are skipped and not recorded. A
// later call with it true lists the whole set again, not just the skipped ones.
void Writer::indexes(bool deactivate, bool withWaiting)
{
    const std::set<std::string> owned = constraintIndexes();
    std::vector<const Index*> list;
    for (const Index& ix : c.indexes)
        if (!owned.count(ix.name) && (withWaiting || !indexWaits(ix)))
            list.push_back(&ix);
    if (list.empty())
        return;
    const bool inactive = std::any_of(list.begin(), list.end(), [](const Index* ix) { return ix->inactive; });
    heading(deactivate || !inactive ? "Indexes"
                                    : "Indexes, all active: views, routines and triggers may name them in their "
                                      "plans; the inactive ones are deactivated at the end");
    for (const Index* ix : list)
        createIndex(*ix, deactivate);
}

// Has to come after everything whose plan may name one of these indexes, and after the createIndex
// calls that fill the set.
void Writer::inactiveIndexes()
{
    if (m_indexesMadeActive.empty())
        return;
    heading("Indexes that are inactive: made active above for what names them in plans");
    for (const std::string& name : m_indexesMadeActive)
        statement("ALTER INDEX " + q(name) + " INACTIVE");
}

} // namespace fb::extract
