// Views, and the computed columns that wait for them, in an order that loads.
#include "fb/ExtractWriter.h"

#include <tuple>

namespace fb::extract {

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

} // namespace fb::extract
