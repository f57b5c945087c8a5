// Views, and the computed columns that wait for them, in an order that loads.
#include "fb/ExtractWriter.h"
#include "fb/ExtractViewText.h"

#include <cctype>
#include <string_view>
#include <tuple>

namespace fb::extract {

std::vector<Writer::Step> Writer::viewsInOrder(bool withComputedColumns) const
{
    // Views, and the computed columns that wait for their expressions, in an order in which
    // each comes after what it uses: a view after the views it selects from and after the
    // computed columns of its tables (a computed column used by a view cannot be altered
    // later); a computed column after the views its expression reads and the computed columns
    // it uses; an index that waits after the computed columns and package headers it uses, and
    // before the views that name it in a plan. Among those that are ready the computed columns
    // come first, then indexes, views in the order they were created, and package headers.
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
    auto indexKey = [](const std::string& name) { return "I" + name; };
    auto packageKey = [](const std::string& name) { return "P" + name; };
    std::map<std::string, std::vector<std::string>> fixesOfTable;
    for (const Relation& r : c.relations) {
        if (r.isView()) {
            nodes[viewKey(r.name)].step = {&r};
            nodes[viewKey(r.name)].rank = {2, r.relationId, r.name};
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
    // Package headers typed from views' columns come after those views, before views that
    // call their routines.
    std::map<std::string, std::set<std::string>> typingViews;
    if (withComputedColumns) {
        for (const Package& p : c.packages) {
            std::set<std::string> views = viewsTypingPackage(p.name);
            if (views.empty())
                continue;
            nodes[packageKey(p.name)].step = {nullptr, nullptr, &p};
            nodes[packageKey(p.name)].rank = {3, 0, p.name};
            typingViews[packageKey(p.name)] = std::move(views);
        }
        const std::set<std::string> owned = constraintIndexes();
        for (const Index& ix : c.indexes) {
            if (owned.count(ix.name) || !indexWaits(ix))
                continue;
            nodes[indexKey(ix.name)].step = {nullptr, nullptr, nullptr, &ix};
            nodes[indexKey(ix.name)].rank = {1, 0, ix.name};
        }
    }
    auto need = [&](const std::string& user, const std::string& used) {
        if (user != used && nodes.count(used) && nodes[user].needs.insert(used).second)
            nodes[used].users.push_back(user);
    };
    for (auto& [key, node] : nodes) {
        const Step& st = node.step;
        if (st.package) {
            for (const std::string& view : typingViews[key])
                need(key, viewKey(view));
        } else if (st.index) {
            for (const std::string& f : st.index->fields)
                need(key, columnKey(st.index->relation, f));
            for (const Dependency* dep : dependenciesOf(st.index->name)) {
                if (dep->dependentType != ObjExpressionIndex)
                    continue;
                need(key, columnKey(dep->dependedOn, dep->field));
                need(key, packageKey(dep->dependedOn));
            }
        } else if (!st.column) {
            for (const Dependency* dep : dependenciesOf(st.relation->name)) {
                if (dep->dependentType != ObjView)
                    continue;
                if (dep->dependedOnType == ObjIndex) {
                    need(key, indexKey(dep->dependedOn));
                    continue;
                }
                need(key, viewKey(dep->dependedOn));
                if (dep->dependedOnType == ObjPackage || dep->dependedOnType == ObjPackageBody)
                    need(key, packageKey(dep->dependedOn));
                auto fixes = fixesOfTable.find(dep->dependedOn);
                if (fixes != fixesOfTable.end())
                    for (const std::string& f : fixes->second)
                        need(key, f);
            }
        } else {
            for (const Dependency* dep : dependenciesOf(st.column->domain)) {
                if (dep->dependentType != ObjComputed)
                    continue;
                need(key, viewKey(dep->dependedOn));
                if (dep->dependedOnType == ObjRelation)
                    need(key, columnKey(dep->dependedOn, dep->field));
            }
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
    const std::vector<Step> order = viewsInOrder(withComputedColumns);
    if (order.empty())
        return;
    bool computed = false, packages = false, indexes = false;
    for (const Step& st : order) {
        computed = computed || st.column;
        packages = packages || st.package;
        indexes = indexes || st.index;
    }
    std::string title = "Views";
    if (computed || packages || indexes) {
        std::vector<std::string> parts;
        if (computed)
            parts.push_back("computed columns that use what did not exist when their table was made");
        if (indexes)
            parts.push_back("indexes on them");
        if (packages)
            parts.push_back("the own texts of package headers typed from views");
        title += ", and in between as soon as what they use exists: ";
        for (size_t i = 0; i < parts.size(); ++i)
            title += (i ? (i + 1 == parts.size() ? " and " : ", ") : "") + parts[i];
    }
    heading(title);
    for (const Step& st : order) {
        blank();
        if (st.column) {
            computedExpression(*st.relation, *st.column);
            continue;
        }
        if (st.index) {
            createIndex(*st.index, !m_wholeDatabase);
            continue;
        }
        if (st.package) {
            // Declared above with the types written out: now the header's own text.
            setTerm();
            packageHeader(*st.package, false);
            resetTerm();
            continue;
        }
        const Relation* r = st.relation;
        std::string cols;
        for (const Column& col : r->columns)
            cols += (cols.empty() ? "" : ", ") + q(col.name);
        statement("CREATE VIEW " + q(r->name) + " (" + cols + ") AS\n" + viewStatement(*r));
    }
}

std::string Writer::viewStatement(const Relation& view) const
{
    const std::string source = view.viewSource.value_or("");
    if (source.find('*') == std::string::npos)
        return source;
    auto contextRelation = [&](std::optional<int> number) -> std::string {
        for (const ViewContext& cx : view.contexts)
            if (number && cx.number == *number && cx.type != 2)
                return cx.relation;
        return {};
    };
    // The columns of tables and views the view was made with: what it uses of them, and what
    // its own columns show of them.
    ViewFacts facts;
    std::map<std::string, std::set<std::string>> used;
    for (const Column& col : view.columns) {
        facts.columns.push_back(col.name);
        std::string relation = contextRelation(col.viewContext);
        std::string field = col.baseField;
        if (relation.empty() || field.empty()) {
            relation = contextRelation(col.shownContext);
            field = col.shownField;
        }
        if (!relation.empty() && !field.empty()) {
            facts.shows.emplace_back(std::make_pair(relation, field));
            used[relation].insert(field);
        } else {
            facts.shows.emplace_back();
        }
    }
    for (const Dependency* dep : dependenciesOf(view.name))
        if (dep->dependentType == ObjView && !dep->field.empty())
            used[dep->dependedOn].insert(dep->field);
    SourceLookup lookup = [&](const std::string& package, const std::string& name) -> std::optional<SourceColumns> {
        SourceColumns cols;
        if (package.empty()) {
            if (const Relation* r = c.findRelation(name); r && !r->columns.empty()) {
                for (const Column& col : r->columns) {
                    cols.now.push_back(col.name);
                    cols.ids.push_back(col.fieldId);
                }
                if (auto it = used.find(name); it != used.end())
                    cols.then = it->second;
                return cols;
            }
        }
        for (const Procedure& p : c.procedures)
            if (p.name == name && p.package == package) {
                for (const Parameter& out : p.outputs)
                    cols.now.push_back(out.name);
                return cols;
            }
        return std::nullopt;
    };
    return rewriteStaleStars(source, facts, lookup, [this](const std::string& n) { return q(n); });
}

} // namespace fb::extract
