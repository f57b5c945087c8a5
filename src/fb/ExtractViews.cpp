// Views, and the computed columns that wait for them, in an order that loads.
#include "fb/ExtractWriter.h"

#include <cctype>
#include <string_view>
#include <tuple>

namespace fb::extract {

namespace {

// A piece of a statement's text: [begin, end).
struct Span {
    size_t begin = 0;
    size_t end = 0;
};

bool isWordChar(char ch)
{
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '$';
}

// Reads a statement token by token at the top level of its parentheses: words, quoted names,
// text literals, parenthesised groups (whole) and single characters; blanks and comments
// between them are passed over.
class Scanner {
public:
    explicit Scanner(std::string_view text) : m_text(text) {}

    // The next token; an empty span at the end (or inside an unclosed literal or group).
    Span next()
    {
        skipSpace();
        const size_t begin = m_pos;
        if (m_pos >= m_text.size())
            return {begin, begin};
        const char ch = m_text[m_pos];
        if (isWordChar(ch)) {
            while (m_pos < m_text.size() && isWordChar(m_text[m_pos]))
                ++m_pos;
        } else if (ch == '\'' || ch == '"') {
            if (!skipQuoted(ch))
                return {begin, begin};
        } else if (ch == '(') {
            int depth = 0;
            do {
                skipSpace();
                if (m_pos >= m_text.size())
                    return {begin, begin};
                const char c = m_text[m_pos];
                if (c == '\'' || c == '"') {
                    if (!skipQuoted(c))
                        return {begin, begin};
                    continue;
                }
                depth += c == '(' ? 1 : c == ')' ? -1 : 0;
                ++m_pos;
            } while (depth > 0);
        } else {
            ++m_pos;
        }
        return {begin, m_pos};
    }

    bool isWord(Span t, std::string_view upperWord) const
    {
        if (t.end - t.begin != upperWord.size())
            return false;
        for (size_t i = 0; i < upperWord.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(m_text[t.begin + i])) != upperWord[i])
                return false;
        return true;
    }
    std::string_view text(Span t) const { return m_text.substr(t.begin, t.end - t.begin); }

private:
    void skipSpace()
    {
        while (m_pos < m_text.size()) {
            if (std::isspace(static_cast<unsigned char>(m_text[m_pos]))) {
                ++m_pos;
            } else if (m_text.compare(m_pos, 2, "--") == 0) {
                size_t eol = m_text.find('\n', m_pos);
                m_pos = eol == std::string_view::npos ? m_text.size() : eol + 1;
            } else if (m_text.compare(m_pos, 2, "/*") == 0) {
                size_t close = m_text.find("*/", m_pos + 2);
                m_pos = close == std::string_view::npos ? m_text.size() : close + 2;
            } else {
                return;
            }
        }
    }
    // Past a literal or quoted name whose doubled quotes stand for one; false when unclosed.
    bool skipQuoted(char quote)
    {
        for (++m_pos; m_pos < m_text.size(); ++m_pos) {
            if (m_text[m_pos] != quote)
                continue;
            if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == quote) {
                ++m_pos;
                continue;
            }
            ++m_pos;
            return true;
        }
        return false;
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

// An item of a select list; for "*" and "name.*" whether it is one, and the name.
struct SelectItem {
    Span span;
    bool star = false;
    std::string qualifier;   // as written, empty for a bare "*"
};

// The items of the select list of a statement that is one SELECT (no UNION), or nothing.
std::optional<std::vector<SelectItem>> selectItems(std::string_view sql)
{
    Scanner s(sql);
    Span t = s.next();
    if (!s.isWord(t, "SELECT"))
        return std::nullopt;
    t = s.next();
    while (s.isWord(t, "FIRST") || s.isWord(t, "SKIP") || s.isWord(t, "DISTINCT") || s.isWord(t, "ALL")) {
        if (s.isWord(t, "FIRST") || s.isWord(t, "SKIP"))
            s.next();   // the count
        t = s.next();
    }
    std::vector<SelectItem> items;
    std::vector<Span> tokens;
    auto close = [&] {
        if (tokens.empty())
            return false;
        SelectItem item;
        item.span = {tokens.front().begin, tokens.back().end};
        if (tokens.size() == 1 && s.text(tokens[0]) == "*") {
            item.star = true;
        } else if (tokens.size() == 3 && s.text(tokens[1]) == "." && s.text(tokens[2]) == "*") {
            item.star = true;
            item.qualifier = std::string(s.text(tokens[0]));
        }
        items.push_back(std::move(item));
        tokens.clear();
        return true;
    };
    for (;; t = s.next()) {
        if (t.begin == t.end)
            return std::nullopt;
        if (s.isWord(t, "FROM"))
            break;
        if (s.text(t) == ",") {
            if (!close())
                return std::nullopt;
            continue;
        }
        tokens.push_back(t);
    }
    if (!close())
        return std::nullopt;
    for (t = s.next(); t.begin != t.end; t = s.next())
        if (s.isWord(t, "UNION"))
            return std::nullopt;
    return items;
}

} // namespace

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
    // Package headers typed from views' columns come after those views, before views that
    // call their routines.
    auto packageKey = [](const std::string& name) { return "P" + name; };
    std::map<std::string, std::set<std::string>> typingViews;
    if (withComputedColumns) {
        for (const Package& p : c.packages) {
            std::set<std::string> views = viewsTypingPackage(p.name);
            if (views.empty())
                continue;
            nodes[packageKey(p.name)].step = {nullptr, nullptr, &p};
            nodes[packageKey(p.name)].rank = {2, 0, p.name};
            typingViews[packageKey(p.name)] = std::move(views);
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
        } else if (!st.column) {
            for (const Dependency* dep : dependenciesOf(st.relation->name)) {
                if (dep->dependentType != ObjView)
                    continue;
                need(key, viewKey(dep->dependedOn));
                if (dep->dependedOnType == ObjPackage || dep->dependedOnType == ObjPackage + 1)
                    need(key, packageKey(dep->dependedOn));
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
    const std::vector<Step> order = viewsInOrder(withComputedColumns);
    if (order.empty())
        return;
    const bool computed = withComputedColumns && !m_deferredComputed.empty();
    const bool packages = std::any_of(order.begin(), order.end(), [](const Step& st) { return st.package; });
    heading(!packages ? (computed ? "Views, and computed columns that use other objects" : "Views")
                      : computed ? "Views, computed columns that use other objects, and package headers typed from views"
                                 : "Views, and package headers typed from them");
    for (const Step& st : order) {
        blank();
        if (st.column) {
            const Domain* d = c.findDomain(st.column->domain);
            if (d && d->computedSource) {
                // The expression's collation stands in the expression; a type would lose it.
                std::string type = collateClause(d->type, d->type.collationId).empty() ? " TYPE " + domainTypeText(*d) : "";
                sourceStatement("ALTER TABLE " + q(st.relation->name) + " ALTER " + q(st.column->name) + type
                                    + " COMPUTED BY ",
                                trimmedText(*d->computedSource), ";");
            }
            continue;
        }
        if (st.package) {
            setTerm();
            packageHeader(*st.package);
            resetTerm();
            continue;
        }
        const Relation* r = st.relation;
        std::string cols;
        for (const Column& col : r->columns)
            cols += (cols.empty() ? "" : ", ") + q(col.name);
        sourceStatement("CREATE VIEW " + q(r->name) + " (" + cols + ") AS\n", viewStatement(*r), ";");
    }
}

std::optional<std::vector<std::string>> Writer::currentColumns(const ViewContext& source) const
{
    std::vector<std::string> names;
    if (source.type == 2) {
        for (const Procedure& p : c.procedures)
            if (p.name == source.relation && p.package == source.package) {
                for (const Parameter& out : p.outputs)
                    names.push_back(out.name);
                return names;
            }
        return std::nullopt;
    }
    const Relation* r = c.findRelation(source.relation);
    if (!r || r->columns.empty())
        return std::nullopt;
    for (const Column& col : r->columns)
        names.push_back(col.name);
    return names;
}

std::string Writer::viewStatement(const Relation& view) const
{
    const std::string source = view.viewSource.value_or("");
    if (source.find('*') == std::string::npos)
        return source;
    std::optional<std::vector<SelectItem>> items = selectItems(source);
    if (!items)
        return source;
    const size_t stars = std::count_if(items->begin(), items->end(), [](const SelectItem& i) { return i.star; });
    if (stars == 0 || (stars > 1 && std::any_of(items->begin(), items->end(), [](const SelectItem& i) {
                           return i.star && i.qualifier.empty();
                       })))
        return source;
    auto contextOf = [&](std::optional<int> number) -> const ViewContext* {
        for (const ViewContext& cx : view.contexts)
            if (number && cx.number == *number)
                return &cx;
        return nullptr;
    };
    // The view's columns each item gave when the view was made: one for an expression, for the
    // only "*" all the others leave, for "name.*" the run of columns from that source.
    const std::vector<Column>& cols = view.columns;
    std::string out;
    size_t written = 0;   // of the source
    size_t next = 0;      // of the columns
    for (const SelectItem& item : *items) {
        if (!item.star) {
            ++next;
            continue;
        }
        size_t count = 0;
        if (stars == 1) {
            if (cols.size() + 1 < items->size())
                return source;
            count = cols.size() + 1 - items->size();
        } else {
            const ViewContext* first = next < cols.size() ? contextOf(cols[next].viewContext) : nullptr;
            while (first && next + count < cols.size() && cols[next + count].viewContext == first->number)
                ++count;
        }
        if (count == 0 || next + count > cols.size())
            return source;
        // What "*" gives now: every column of its sources, in the order they come.
        std::vector<std::string> was, now;
        std::vector<const ViewContext*> sources;
        for (size_t i = next; i < next + count; ++i) {
            const ViewContext* cx = contextOf(cols[i].viewContext);
            if (!cx || cols[i].baseField.empty())
                return source;
            was.push_back(cols[i].baseField);
            if (std::find(sources.begin(), sources.end(), cx) == sources.end())
                sources.push_back(cx);
        }
        for (const ViewContext* cx : sources) {
            std::optional<std::vector<std::string>> current = currentColumns(*cx);
            if (!current)
                return source;
            now.insert(now.end(), current->begin(), current->end());
        }
        if (was != now) {
            std::string names;
            for (size_t i = next; i < next + count; ++i) {
                std::string qualifier = !item.qualifier.empty() ? item.qualifier + "."
                                      : view.contexts.size() > 1 ? q(contextOf(cols[i].viewContext)->name) + "."
                                                                 : std::string();
                names += (names.empty() ? "" : ", ") + qualifier + q(cols[i].baseField);
            }
            out += source.substr(written, item.span.begin - written) + names;
            written = item.span.end;
        }
        next += count;
    }
    if (next != cols.size())
        return source;
    return out + source.substr(written);
}

} // namespace fb::extract
