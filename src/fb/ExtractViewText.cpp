/*
 * Replaces a "*" in a view's SELECT by the columns it gave when the view was made, where it would
 * give others now. The text is cut into tokens that remember their byte positions, and Parser
 * turns them into a tree of queries, sources and items. Resolver works out what a "*" gives now
 * and gave then; Rewriter first hands it the counts and orders the view's own columns reveal, then
 * walks the tree and collects replacements. Both refer to parts of the tree by address, so it must
 * stay unchanged meanwhile. Text that cannot be followed comes back as it was.
 */
#include "fb/ExtractViewText.h"

#include "fb/SqlText.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string_view>

namespace fb::extract {

namespace {

// ---- Tokens ---------------------------------------------------------------------------------

enum class Kind { Word, Quoted, Literal, Symbol };

// begin and end are byte offsets into the source, end exclusive, so that a replacement can be cut
// in without touching the text around it. A literal has no text, since just its place matters
// here.
struct Token {
    Kind kind;
    size_t begin;
    size_t end;
    std::string text;   // words upper-cased, quoted names without their quotes, symbols as they are
};

// Bytes from 0x80 up belong to words, which keeps multi-byte characters in names whole. The cast
// matters too: isalnum is undefined for a negative char.
bool isWordByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

// Spaces and comments give no token, so the parser need not deal with them; they survive in the
// source between the offsets. A symbol is one character long, so an operator such as <> gives two
// tokens.
std::vector<Token> tokenize(std::string_view s)
{
    std::vector<Token> out;
    for (size_t pos = 0; pos < s.size();) {
        const char c = s[pos];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++pos;
            continue;
        }
        // A length of 0 means that neither a quoted text nor a comment starts here. A lone minus
        // or slash therefore goes on to become a symbol, while the same character with a length
        // opens a comment and is passed over.
        if (size_t length = quotedOrCommentLength(s, pos)) {
            if (c == '"') {
                std::string name;
                // Runs up to, but not over, the closing quote. Example: "a""b" is 6 bytes long;
                // the loop takes a, then one quote, jumps over its twin, takes b and stops, which
                // gives a"b.
                for (size_t i = pos + 1; i + 1 < pos + length; ++i) {
                    name += s[i];
                    if (s[i] == '"')
                        ++i;   // a doubled quote stands for one
                }
                out.push_back({Kind::Quoted, pos, pos + length, name});
            } else if (c != '-' && c != '/') {
                out.push_back({Kind::Literal, pos, pos + length, {}});
            }
            pos += length;
            continue;
        }
        if (isWordByte(c)) {
            size_t end = pos;
            while (end < s.size() && isWordByte(s[end]))
                ++end;
            std::string word(s.substr(pos, end - pos));
            // Names without quotes are folded to upper case as the server does it, so they can be
            // compared with quoted names and with those of the catalogue.
            for (char& ch : word)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            out.push_back({Kind::Word, pos, end, word});
            pos = end;
            continue;
        }
        out.push_back({Kind::Symbol, pos, pos + 1, std::string(1, c)});
        ++pos;
    }
    return out;
}

// ---- The statement's structure ----------------------------------------------------------------

struct QueryExpr;

// A SELECT item. Its address is the key under which Resolver keeps what it knows about a "*", so
// the item must not be moved once the tree is built.
struct Item {
    size_t first = 0, last = 0;   // tokens [first, last)
    bool star = false;
    std::string qualifier;        // of "name.*", as a name
    std::string name;             // the column name an expression gives, "" when none
};

// An entry of a FROM clause: either derived is set, or name with an optional package. qualifier()
// follows SQL in that an alias hides the name, and it is empty for a derived table without an
// alias.
struct Source {
    std::string alias;
    std::string package;
    std::string name;                  // a table, view, procedure or common table expression
    std::shared_ptr<QueryExpr> derived;
    bool hasColumnList = false;
    std::vector<std::string> columnList;
    std::string qualifier() const { return alias.empty() ? name : alias; }
};

struct Spec {
    std::vector<Item> items;
    std::vector<Source> sources;
    bool joinUsing = false;            // NATURAL or USING: "*" gives the joined columns once
};

struct Cte {
    std::string name;
    bool hasColumnList = false;
    std::vector<std::string> columnList;
    std::shared_ptr<QueryExpr> body;
};

// The parser hands out a query with at least one branch, which the uses of branches.front() rely
// on. Several branches are the parts of a UNION.
struct QueryExpr {
    std::vector<Cte> ctes;
    std::vector<Spec> branches;
};

// Reads just as much of the grammar as the question of columns needs. The methods move the token
// index they are given and return nothing or false where the text does not fit; the caller then
// gives up as a whole, so a half-read tree is not used.
class Parser {
public:
    // Pairs the parentheses before the parsing starts, with a stack of the open ones. t is
    // declared before match, so t.size() already counts the tokens moved in.
    explicit Parser(std::vector<Token> tokens) : t(std::move(tokens)), match(t.size(), 0)
    {
        std::vector<size_t> open;
        for (size_t i = 0; i < t.size(); ++i) {
            if (isSymbol(i, '('))
                open.push_back(i);
            else if (isSymbol(i, ')')) {
                if (open.empty()) {
                    balanced = false;
                    return;
                }
                match[open.back()] = i;
                open.pop_back();
            }
        }
        balanced = open.empty();
    }

    // The whole statement, or nothing where it is not one this reader follows.
    std::shared_ptr<QueryExpr> statement()
    {
        // Without this test a parenthesis without a partner would have 0 in match, and skip()
        // would jump back to the start.
        if (!balanced)
            return nullptr;
        size_t i = 0;
        auto e = queryExpr(i, t.size());
        return e && i == t.size() ? e : nullptr;
    }

    const std::vector<Token>& tokens() const { return t; }

private:
    bool isWord(size_t i, std::string_view w) const { return i < t.size() && t[i].kind == Kind::Word && t[i].text == w; }
    bool isSymbol(size_t i, char c) const { return i < t.size() && t[i].kind == Kind::Symbol && t[i].text[0] == c; }
    bool isName(size_t i) const
    {
        // Numbers are words to the tokenizer as well, so a word that starts with a digit is ruled
        // out here. Keywords do pass; where one could follow, the caller has to test for it.
        return i < t.size() && (t[i].kind == Kind::Quoted
                                || (t[i].kind == Kind::Word && !std::isdigit(static_cast<unsigned char>(t[i].text[0]))));
    }
    // Words that end a FROM item or stand where an alias could.
    bool isClauseWord(size_t i) const
    {
        // Without this list the LEFT in FROM A LEFT JOIN B would be read as an alias of A. A
        // quoted "ORDER" is of another kind and may still be an alias.
        static const std::set<std::string> words = {
            "ON", "JOIN", "LEFT", "RIGHT", "FULL", "INNER", "OUTER", "CROSS", "NATURAL", "USING", "WHERE", "GROUP",
            "HAVING", "PLAN", "ORDER", "ROWS", "UNION", "FETCH", "OFFSET", "WINDOW", "FOR", "WITH", "AS", "LATERAL"};
        return i < t.size() && t[i].kind == Kind::Word && words.count(t[i].text);
    }
    // Past a parenthesised group, or one token.
    size_t skip(size_t i) const { return isSymbol(i, '(') ? match[i] + 1 : i + 1; }

    // open must be the index of an opening parenthesis. The loop steps over a name and its comma
    // together: in (A, B) the names stand at open + 1 and open + 3. Anything else between them,
    // such as an expression, gives no list.
    std::optional<std::vector<std::string>> nameList(size_t open)
    {
        std::vector<std::string> names;
        for (size_t i = open + 1; i < match[open]; ++i) {
            if (!isName(i))
                return std::nullopt;
            names.push_back(t[i].text);
            ++i;
            if (i < match[open] && !isSymbol(i, ','))
                return std::nullopt;
        }
        return names;
    }

    // Reads tokens from i up to end, which is exclusive, and on success leaves i at end. Callers
    // compare the two to be sure that the whole group was understood.
    std::shared_ptr<QueryExpr> queryExpr(size_t& i, size_t end)
    {
        auto e = std::make_shared<QueryExpr>();
        if (isWord(i, "WITH")) {
            ++i;
            if (isWord(i, "RECURSIVE"))
                ++i;
            for (;;) {
                Cte cte;
                if (!isName(i))
                    return nullptr;
                cte.name = t[i++].text;
                if (isSymbol(i, '(')) {
                    auto names = nameList(i);
                    if (!names)
                        return nullptr;
                    cte.hasColumnList = true;
                    cte.columnList = std::move(*names);
                    i = match[i] + 1;
                }
                if (!isWord(i, "AS") || !isSymbol(i + 1, '('))
                    return nullptr;
                size_t open = i + 1, inner = open + 1;
                // The body is read as a query bounded by its own closing parenthesis, so that its
                // trailing clauses cannot run on into what follows.
                cte.body = queryExpr(inner, match[open]);
                if (!cte.body || inner != match[open])
                    return nullptr;
                e->ctes.push_back(std::move(cte));
                i = match[open] + 1;
                if (!isSymbol(i, ','))
                    break;
                ++i;
            }
        }
        for (;;) {
            if (!isWord(i, "SELECT"))
                return nullptr;
            auto spec = querySpec(i, end);
            if (!spec)
                return nullptr;
            e->branches.push_back(std::move(*spec));
            if (!isWord(i, "UNION"))
                break;
            ++i;
            if (isWord(i, "ALL") || isWord(i, "DISTINCT"))
                ++i;
        }
        // ORDER BY, ROWS, OFFSET, FETCH of the whole expression.
        while (i < end)
            i = skip(i);
        return e;
    }

    // Reads one SELECT up to the next UNION or the end. Its items and sources are kept; the
    // clauses after FROM are stepped over, since they do not change which columns come out.
    std::optional<Spec> querySpec(size_t& i, size_t end)
    {
        Spec spec;
        ++i;   // SELECT
        for (;;) {
            // Passes the keyword and its argument together, be it a number or an expression in
            // parentheses, as in FIRST 10 SKIP (5).
            if (isWord(i, "FIRST") || isWord(i, "SKIP"))
                i = skip(i + 1);
            else if (isWord(i, "DISTINCT") || isWord(i, "ALL"))
                ++i;
            else
                break;
        }
        // start marks the current item, and a comma or FROM at this level ends it. The FROM in
        // EXTRACT(YEAR FROM D) is inside a group and is not seen. An empty item, or an end without
        // FROM, means the text is not followed.
        size_t start = i;
        for (;; i = skip(i)) {
            if (i >= end)
                return std::nullopt;
            const bool from = isWord(i, "FROM");
            if (from || isSymbol(i, ',')) {
                if (i == start)
                    return std::nullopt;
                spec.items.push_back(item(start, i));
                start = i + 1;
                if (from)
                    break;
            }
        }
        ++i;   // FROM
        if (!fromList(i, end, spec))
            return std::nullopt;
        // WHERE, GROUP BY, HAVING, PLAN, ORDER BY, ROWS ... up to UNION or the end.
        while (i < end && !isWord(i, "UNION"))
            i = skip(i);
        return spec;
    }

    // Works on the tokens [first, last), which hold at least one. Examples: E.NAME gives NAME,
    // PRICE * 2 AS TOTAL gives TOTAL, and COUNT(*) ends in a parenthesis and gives no name. In A +
    // B the token before B is an operator, so B is not taken for an alias.
    Item item(size_t first, size_t last) const
    {
        Item it;
        it.first = first;
        it.last = last;
        const size_t n = last - first;
        if (n == 1 && isSymbol(first, '*')) {
            it.star = true;
        } else if (n == 3 && isName(first) && isSymbol(first + 1, '.') && isSymbol(first + 2, '*')) {
            it.star = true;
            it.qualifier = t[first].text;
        } else if (n >= 2 && isWord(last - 2, "AS") && isName(last - 1)) {
            it.name = t[last - 1].text;
        } else if (isName(last - 1) && (n == 1 || isSymbol(last - 2, '.') || isName(last - 2) || isSymbol(last - 2, ')')
                                        || t[last - 2].kind == Kind::Literal)) {
            // A column (maybe qualified), or an expression with its alias.
            static const std::set<std::string> notNames = {"NULL", "TRUE", "FALSE", "UNKNOWN", "END"};
            // These words are values, or the END of a CASE, when they stand bare at the end of an
            // expression. In quotes they are ordinary names.
            if (t[last - 1].kind == Kind::Quoted || !notNames.count(t[last - 1].text))
                it.name = t[last - 1].text;
        }
        return it;
    }

    // Sources are added in the order of the text, and that is the order in which a "*" over
    // several of them gives their columns.
    bool fromList(size_t& i, size_t end, Spec& spec)
    {
        for (;;) {
            if (!tableReference(i, end, spec))
                return false;
            if (!isSymbol(i, ','))
                return true;
            ++i;
        }
    }

    // Reads one source and the joins that follow it. Joined sources land side by side in the same
    // list, as the form of the join does not matter to a "*" unless it merges columns.
    bool tableReference(size_t& i, size_t end, Spec& spec)
    {
        if (!primary(i, end, spec))
            return false;
        for (;;) {
            // j looks ahead over the words before JOIN; i moves on just when JOIN is really there,
            // so a word that belongs to something else stays for the caller.
            size_t j = i;
            if (isWord(j, "NATURAL")) {
                spec.joinUsing = true;
                ++j;
            }
            if (isWord(j, "INNER") || isWord(j, "CROSS")) {
                ++j;
            } else if (isWord(j, "LEFT") || isWord(j, "RIGHT") || isWord(j, "FULL")) {
                ++j;
                if (isWord(j, "OUTER"))
                    ++j;
            }
            if (!isWord(j, "JOIN"))
                return true;
            i = j + 1;
            if (!primary(i, end, spec))
                return false;
            if (isWord(i, "USING")) {
                spec.joinUsing = true;
                i = skip(i + 1);
            } else if (isWord(i, "ON")) {
                ++i;
                // The condition runs up to the next join, item or clause.
                while (i < end && !isSymbol(i, ',') && !isWord(i, "JOIN") && !isWord(i, "NATURAL")
                       && !isWord(i, "INNER") && !isWord(i, "LEFT") && !isWord(i, "RIGHT") && !isWord(i, "FULL")
                       && !isWord(i, "CROSS") && !isWord(i, "WHERE") && !isWord(i, "GROUP") && !isWord(i, "HAVING")
                       && !isWord(i, "PLAN") && !isWord(i, "ORDER") && !isWord(i, "ROWS") && !isWord(i, "UNION")
                       && !isWord(i, "FETCH") && !isWord(i, "OFFSET") && !isWord(i, "WINDOW"))
                    i = skip(i);
            }
        }
    }

    // Reads one FROM item: a derived table, a join in parentheses, or a name with an optional
    // package and arguments. The join adds its parts to spec itself and returns early, since it
    // has neither an alias nor columns of its own.
    bool primary(size_t& i, size_t end, Spec& spec)
    {
        Source src;
        if (isSymbol(i, '(')) {
            const size_t open = i, close = match[i];
            size_t inner = open + 1;
            if (isWord(inner, "SELECT") || isWord(inner, "WITH")) {
                src.derived = queryExpr(inner, close);
                if (!src.derived || inner != close)
                    return false;
            } else {
                // A join in parentheses: its sources are this item's.
                if (!fromList(inner, close, spec) || inner != close)
                    return false;
                i = close + 1;
                return true;
            }
            i = close + 1;
        } else {
            if (!isName(i))
                return false;
            src.name = t[i++].text;
            // A name after a dot makes the first part a package, so PKG.PROC is looked up as PROC
            // in PKG and cannot be mistaken for a common table expression.
            if (isSymbol(i, '.') && isName(i + 1)) {
                src.package = src.name;
                src.name = t[i + 1].text;
                i += 2;
            }
            if (isSymbol(i, '('))
                i = match[i] + 1;   // a procedure's arguments
        }
        if (isWord(i, "AS"))
            ++i;
        if (isName(i) && !isClauseWord(i) && i < end)
            src.alias = t[i++].text;
        if (src.derived && isSymbol(i, '(')) {
            auto names = nameList(i);
            if (!names)
                return false;
            src.hasColumnList = true;
            src.columnList = std::move(*names);
            i = match[i] + 1;
        }
        spec.sources.push_back(std::move(src));
        return i <= end;
    }

    std::vector<Token> t;
    // At an opening parenthesis, the index of its closing one; 0 for other tokens, so it may be
    // read just where isSymbol found an opening one.
    std::vector<size_t> match;
    bool balanced = true;
};

// ---- What each "*" gives --------------------------------------------------------------------

// A column a "*" gives, with how to write it, and the table or view it comes from as it is.
struct Column {
    std::string qualifier;   // written before the name, "" for none
    std::string name;
    std::string relation;    // "" when it comes from a procedure, a derived table or an expression
};

// Now is what the catalogue gives today; Then is what a "*" gave when the view was made, as far as
// that can be told.
enum class Time { Now, Then };

// Answers what a "*" or a whole query gives at either time. It keeps references to the tokens, the
// text, the lookup and the quoting function, so those must outlive it. What it is told through
// setNeed(), setOrder() and writtenOut() changes later answers, so the order of the calls matters.
class Resolver {
public:
    Resolver(const std::vector<Token>& tokens, const std::string& text, const SourceLookup& lookup,
             const std::function<std::string(const std::string&)>& quote)
        : t(tokens), m_text(text), m_lookup(lookup), m_quote(quote)
    {
    }

    using Scope = std::vector<const Cte*>;

    // How many columns a "*" over one table or view gave when the view was made, where a column
    // list or the view's own columns tell it.
    void setNeed(const Item* star, size_t count) { m_need[star] = count; }
    // The order a table's or view's columns had when the view was made, where the view's own
    // columns show it; every "*" over it gave them in that order.
    void setOrder(const std::string& relation, std::vector<std::string> names) { m_order[relation] = std::move(names); }

    // The names of the columns an expression gives: those of its first branch.
    std::optional<std::vector<Column>> output(const QueryExpr& e, const Scope& outer, Time when)
    {
        // The query's own expressions go to the back of the scope. sourceColumns() searches from
        // the back, so an inner name hides an outer one.
        Scope scope = outer;
        for (const Cte& c : e.ctes)
            scope.push_back(&c);
        return specOutput(e.branches.front(), scope, when);
    }

    // Puts the columns of the items one after another. A plain item counts as one column even
    // without a name, which is enough for comparing counts; one "*" that cannot be resolved makes
    // the whole list unknown.
    std::optional<std::vector<Column>> specOutput(const Spec& s, const Scope& scope, Time when)
    {
        std::vector<Column> out;
        for (const Item& it : s.items) {
            if (!it.star) {
                out.push_back({{}, it.name, {}});
                continue;
            }
            auto cols = expand(s, it, scope, when);
            if (!cols)
                return std::nullopt;
            out.insert(out.end(), cols->begin(), cols->end());
        }
        return out;
    }

    // A "*" that is written out: from now on it gives what it gave then.
    void writtenOut(const Item* star) { m_writtenOut.insert(star); }

    // What a "*" item gives.
    std::optional<std::vector<Column>> expand(const Spec& s, const Item& it, const Scope& scope, Time when)
    {
        // A "*" that gets replaced will give its old columns from now on, so it answers Then to
        // both questions. That lets an outer "*" over it compare equal and stay as written.
        if (when == Time::Now && m_writtenOut.count(&it))
            when = Time::Then;
        std::vector<const Source*> covered;
        for (const Source& src : s.sources)
            if (it.qualifier.empty() || src.qualifier() == it.qualifier)
                covered.push_back(&src);
        // A "*" that covers no source has no columns to give. A bare one over a NATURAL or USING
        // join merges columns, and how it does so is not worked out here.
        if (covered.empty() || (it.qualifier.empty() && s.joinUsing))
            return std::nullopt;
        std::vector<Column> out;
        auto need = m_need.find(&it);
        for (const Source* src : covered) {
            // The known count is passed on just where the "*" covers a single source; with two
            // there is no telling how it splits between them.
            auto cols = sourceColumns(*src, scope, when,
                                      covered.size() == 1 && need != m_need.end() ? std::optional<size_t>(need->second)
                                                                                  : std::nullopt);
            if (!cols)
                return std::nullopt;
            // The qualifier of T.* is copied from the source, so it keeps its spelling and quotes.
            // A bare "*" over several sources needs one made up from the alias or name, or equal
            // column names would clash; over a single source it stays empty.
            std::string qualifier;
            if (!it.qualifier.empty())
                qualifier = m_text.substr(t[it.first].begin, t[it.first].end - t[it.first].begin);
            else if (covered.size() > 1) {
                // Without an alias, a packaged procedure or a derived table has no single name to
                // put before its columns, so the "*" cannot be written out.
                if ((src->alias.empty() && !src->package.empty()) || src->qualifier().empty())
                    return std::nullopt;
                qualifier = m_quote(src->qualifier());
            }
            for (Column& c : *cols) {
                if (c.name.empty())
                    return std::nullopt;
                c.qualifier = qualifier;
                out.push_back(std::move(c));
            }
        }
        return out;
    }

    // The columns of a FROM item; `need`: how many a table or view gave then, where known.
    std::optional<std::vector<Column>> sourceColumns(const Source& src, const Scope& scope, Time when,
                                                     std::optional<size_t> need = std::nullopt)
    {
        auto listed = [](const std::vector<std::string>& names) {
            std::vector<Column> out;
            for (const std::string& n : names)
                out.push_back({{}, n, {}});
            return out;
        };
        // The qualifier belongs to the inner query and means nothing outside. The relation is
        // kept, so that an order the view's columns show can still be traced to the table behind a
        // derived table.
        auto passOn = [](std::vector<Column> cols) {
            for (Column& c : cols)
                c.qualifier.clear();
            return cols;
        };
        if (src.derived) {
            if (src.hasColumnList)
                return listed(src.columnList);
            auto cols = output(*src.derived, scope, when);
            if (!cols)
                return std::nullopt;
            return passOn(std::move(*cols));
        }
        if (src.package.empty()) {
            // Goes from the innermost expression outwards. Packaged names do not get here, and a
            // name that matches none goes on to the catalogue lookup.
            for (size_t k = scope.size(); k-- > 0;) {
                if (scope[k]->name != src.name)
                    continue;
                const Cte& cte = *scope[k];
                if (cte.hasColumnList)
                    return listed(cte.columnList);
                if (m_visiting.count(&cte))
                    return std::nullopt;   // a recursive reference to itself
                m_visiting.insert(&cte);
                // The body sees the expressions up to and including its own, which is what cutting
                // the scope at k + 1 gives; later ones are out of its reach. Adding it to
                // m_visiting first stops a body that names itself from recursing without end.
                auto cols = output(*cte.body, Scope(scope.begin(), scope.begin() + static_cast<long>(k) + 1), when);
                m_visiting.erase(&cte);
                if (!cols)
                    return std::nullopt;
                return passOn(std::move(*cols));
            }
        }
        std::optional<SourceColumns> found = m_lookup(src.package, src.name);
        if (!found)
            return std::nullopt;
        std::optional<std::set<std::string>> then = found->then;
        // The count is used just where the catalogue tells less than it: nothing at all, or fewer
        // names than needed. ids runs parallel to now, so both must have the same length, and no
        // more columns can be asked for than exist.
        if (when == Time::Then && need && (!then || then->size() < *need) && found->ids.size() == found->now.size()
            && *need <= found->now.size()) {
            // The columns added first, where they include those the catalogue names.
            std::vector<size_t> byId(found->now.size());
            for (size_t k = 0; k < byId.size(); ++k)
                byId[k] = k;
            // Example: now holds A, C, B with ids 0, 2, 1, and need is 2. By id the first two are
            // A and B. If the catalogue names just A, the set becomes A and B; if it names C,
            // which is not among them, its own set stays.
            std::sort(byId.begin(), byId.end(), [&](size_t a, size_t b) { return found->ids[a] < found->ids[b]; });
            std::set<std::string> first;
            for (size_t k = 0; k < *need; ++k)
                first.insert(found->now[byId[k]]);
            if (!then || std::includes(first.begin(), first.end(), then->begin(), then->end()))
                then = std::move(first);
        }
        const std::string relation = src.package.empty() ? src.name : std::string();
        std::vector<Column> out;
        // An order learned from the view applies just where it holds the same names as the set
        // found here. Otherwise the columns follow today's order, less those that were not there
        // then.
        auto order = m_order.find(relation);
        if (when == Time::Then && then && order != m_order.end() && order->second.size() == then->size()
            && std::all_of(order->second.begin(), order->second.end(), [&](const std::string& n) { return then->count(n); })) {
            for (const std::string& n : order->second)
                out.push_back({{}, n, relation});
            return out;
        }
        // Without knowledge of the earlier columns Then gives the same as Now, so the "*" over
        // them compares equal and stays.
        for (const std::string& n : found->now)
            if (when == Time::Now || !then || then->count(n))
                out.push_back({{}, n, relation});
        return out;
    }

private:
    const std::vector<Token>& t;
    const std::string& m_text;
    const SourceLookup& m_lookup;
    const std::function<std::string(const std::string&)>& m_quote;
    std::set<const Cte*> m_visiting;
    std::map<const Item*, size_t> m_need;
    std::map<std::string, std::vector<std::string>> m_order;
    std::set<const Item*> m_writtenOut;
};

// Order counts as well as the names, since a "*" that gives the same columns in another order
// would shift them under the view's own names. Qualifiers are not compared.
bool sameNames(const std::vector<Column>& a, const std::vector<Column>& b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](const Column& x, const Column& y) { return x.name == y.name; });
}

// Walks the statement, finds the "*" items whose columns matter and decides what each becomes.
class Rewriter {
public:
    Rewriter(Resolver& r, const ViewFacts& facts, const std::function<std::string(const std::string&)>& quote)
        : m_resolver(r), m_facts(facts), m_quote(quote)
    {
    }

    // False where the statement cannot be followed consistently.
    bool run(const QueryExpr& top)
    {
        // The order of these steps matters. The counts go in first, since the orders are read from
        // lists of the right length, and both must be known before the total is checked and
        // anything is decided. If the statement still does not give as many columns as the view
        // has, it was misread and nothing is replaced.
        fixExpr(top, {}, m_facts.columns.size());
        fixLists(top, {});
        orderFromViewColumns(top);
        auto then = m_resolver.output(top, {}, Time::Then);
        if (!then || then->size() != m_facts.columns.size())
            return false;
        visit(top, {}, true);
        return m_ok;
    }

    // Keyed by first token, so the entries come out in the order of the text, which the splicing
    // in rewriteStaleStars() relies on.
    const std::map<size_t, std::pair<size_t, std::string>>& replacements() const { return m_replace; }

private:
    using Scope = Resolver::Scope;

    static Scope with(const Scope& outer, const QueryExpr& e)
    {
        Scope scope = outer;
        for (const Cte& c : e.ctes)
            scope.push_back(&c);
        return scope;
    }
    // Returns the place in the scope rather than the expression, because the callers need it to
    // cut the scope for the body.
    static std::optional<size_t> cteAt(const Scope& scope, const Source& src)
    {
        if (src.derived || !src.package.empty())
            return std::nullopt;
        for (size_t k = scope.size(); k-- > 0;)
            if (scope[k]->name == src.name)
                return k;
        return std::nullopt;
    }

    // Where the number of columns an expression gave is known (the view's own, a column list),
    // passes it down to the one "*" of each branch that makes the difference.
    void fixExpr(const QueryExpr& e, const Scope& outer, size_t count)
    {
        const Scope scope = with(outer, e);
        for (const Spec& b : e.branches)
            fixSpec(b, scope, count);
    }

    // Works out how many columns the single "*" must have given. Example: a view of 5 columns from
    // SELECT X, T.* FROM T has one other item, so T.* gave 4. Where the count fits already,
    // nothing is recorded.
    void fixSpec(const Spec& s, const Scope& scope, size_t count)
    {
        auto cols = m_resolver.specOutput(s, scope, Time::Then);
        if (cols && cols->size() == count)
            return;
        const Item* star = nullptr;
        size_t others = 0;
        for (const Item& it : s.items) {
            if (!it.star)
                ++others;
            else if (star)
                return;   // which of two would make the difference is not known
            else
                star = &it;
        }
        // With no columns left for the "*", or with a join that merges some, a simple subtraction
        // does not give its count.
        if (!star || count <= others || (star->qualifier.empty() && s.joinUsing))
            return;
        const Source* only = nullptr;
        for (const Source& src : s.sources) {
            if (!star->qualifier.empty() && src.qualifier() != star->qualifier)
                continue;
            if (only)
                return;
            only = &src;
        }
        if (!only)
            return;
        const size_t need = count - others;
        // The count goes down through derived tables and common table expressions until it reaches
        // a table, view or procedure. A column list on the way stops it, since the list and not
        // the outer count says how many columns the body gives.
        if (only->derived) {
            if (!only->hasColumnList)
                fixExpr(*only->derived, scope, need);
        } else if (auto k = cteAt(scope, *only)) {
            if (!scope[*k]->hasColumnList && !m_visiting.count(scope[*k])) {
                // Marks the expression while its body is worked on, so that a recursive one does
                // not pass the count to itself forever.
                m_visiting.insert(scope[*k]);
                fixExpr(*scope[*k]->body, Scope(scope.begin(), scope.begin() + static_cast<long>(*k) + 1), need);
                m_visiting.erase(scope[*k]);
            }
        } else {
            m_resolver.setNeed(star, need);
        }
    }

    // The view's own columns show the order in which the "*" items of its first branch gave the
    // columns of each table or view: by the columns they show, where the catalogue names them,
    // else by their names, where these are the same names in another order.
    void orderFromViewColumns(const QueryExpr& top)
    {
        // position is the place among the view's columns at which the current item starts. A "*"
        // that cannot be resolved ends the work, as the places of the items after it are then
        // unknown.
        const Scope scope = with({}, top);
        const Spec& first = top.branches.front();
        size_t position = 0;
        for (const Item& it : first.items) {
            if (!it.star) {
                ++position;
                continue;
            }
            auto cols = m_resolver.expand(first, it, scope, Time::Then);
            if (!cols || position + cols->size() > m_facts.columns.size())
                return;
            std::map<std::string, std::vector<std::string>> byRelation;
            bool shown = true;
            for (size_t k = 0; k < cols->size(); ++k) {
                // shows runs parallel to the view's columns and holds, where known, the relation
                // and field behind each. One gap in the run of a "*" sends the whole run to the
                // comparison by name below.
                const auto& s = m_facts.shows[position + k];
                if (!s)
                    shown = false;
                else
                    byRelation[s->first].push_back(s->second);
            }
            if (!shown) {
                byRelation.clear();
                std::vector<bool> used(cols->size(), false);
                // Example: the "*" gives A, B, C and the view has A, C, B, so the order becomes A,
                // C, B. used keeps one column from matching twice where two tables share a name. A
                // view column that matches none means the names were changed, and nothing is
                // learned from this run.
                for (size_t k = 0; k < cols->size(); ++k) {
                    size_t j = 0;
                    while (j < cols->size() && (used[j] || (*cols)[j].name != m_facts.columns[position + k]))
                        ++j;
                    if (j == cols->size()) {
                        byRelation.clear();
                        break;
                    }
                    used[j] = true;
                    if (!(*cols)[j].relation.empty())
                        byRelation[(*cols)[j].relation].push_back((*cols)[j].name);
                }
            }
            for (auto& [relation, names] : byRelation) {
                // An order is kept just where it covers the whole run of that relation; a part of
                // it would say nothing about where the others stood.
                size_t inRun = std::count_if(cols->begin(), cols->end(),
                                             [&](const Column& c) { return c.relation == relation; });
                if (names.size() == inRun)
                    m_resolver.setOrder(relation, std::move(names));
            }
            position += cols->size();
        }
    }

    // The column lists of derived tables and common table expressions, anywhere.
    void fixLists(const QueryExpr& e, const Scope& outer)
    {
        // The scope grows by one expression at a time, so a body sees the ones before it and
        // itself. A column list gives the count for the body it belongs to, and then the body is
        // searched for further lists.
        Scope scope = outer;
        for (const Cte& c : e.ctes) {
            scope.push_back(&c);
            if (c.hasColumnList)
                fixExpr(*c.body, scope, c.columnList.size());
            fixLists(*c.body, scope);
        }
        for (const Spec& b : e.branches)
            for (const Source& src : b.sources)
                if (src.derived) {
                    if (src.hasColumnList)
                        fixExpr(*src.derived, scope, src.columnList.size());
                    fixLists(*src.derived, scope);
                }
    }

    // observed says that the columns of this query matter to what surrounds it, so a "*" in it may
    // need writing out. Expressions without a column list are not visited here but from the
    // sources that name them, where it is known whether they are observed.
    void visit(const QueryExpr& e, const Scope& outer, bool observed)
    {
        Scope scope = outer;
        for (const Cte& c : e.ctes) {
            scope.push_back(&c);
            // A column list fixes how many columns the body gives.
            if (c.hasColumnList)
                visitCte(c, scope, true);
        }
        const bool branches = e.branches.size() > 1;
        std::optional<size_t> count;
        for (size_t b = 0; b < e.branches.size(); ++b) {
            // UNION branches must agree on their number of columns.
            visitSpec(e.branches[b], scope, observed || branches);
            if (branches) {
                auto cols = m_resolver.specOutput(e.branches[b], scope, Time::Then);
                // Branches of one UNION that differ in their earlier counts show that the reading
                // is wrong somewhere. m_ok then makes run() fail, and the source stays unchanged
                // as a whole.
                if (cols && count && *count != cols->size())
                    m_ok = false;
                if (cols)
                    count = cols->size();
            }
        }
    }

    // The mark guards against recursion and is removed at the end, so another reference to the
    // expression, perhaps an observed one, visits it again. A "*" written out the first time then
    // compares equal and is not replaced twice.
    void visitCte(const Cte& c, const Scope& scopeThrough, bool observed)
    {
        if (m_visiting.count(&c))
            return;
        m_visiting.insert(&c);
        visit(*c.body, scopeThrough, observed);
        if (c.hasColumnList) {
            auto cols = m_resolver.output(*c.body, scopeThrough, Time::Then);
            if (cols && cols->size() != c.columnList.size())
                m_ok = false;
        }
        m_visiting.erase(&c);
    }

    // The sources first, then the "*" items: one that gives what it gave once the stale ones
    // inside its sources are written out stays as it is.
    void visitSpec(const Spec& s, const Scope& scope, bool observed)
    {
        // Which sources pass their columns on through an observed "*".
        std::set<const Source*> passed;
        for (const Item& it : s.items) {
            if (!it.star || !observed)
                continue;
            for (const Source& src : s.sources)
                if (it.qualifier.empty() || src.qualifier() == it.qualifier)
                    passed.insert(&src);
        }
        for (const Source& src : s.sources) {
            // Example: in SELECT A FROM (SELECT * FROM T) D nothing passes on the columns of D, so
            // extra ones do no harm and the inner "*" stays. With SELECT * outside, or a list as
            // in D (X, Y), the inner one counts.
            const bool srcObserved = src.hasColumnList || passed.count(&src);
            if (src.derived) {
                visit(*src.derived, scope, srcObserved);
                if (src.hasColumnList) {
                    auto cols = m_resolver.output(*src.derived, scope, Time::Then);
                    if (cols && cols->size() != src.columnList.size())
                        m_ok = false;
                }
                continue;
            }
            if (!src.package.empty())
                continue;
            // The same search from the innermost outwards as in Resolver, so both mean the same
            // expression. A name that is not found is a table, view or procedure and has nothing
            // inside to visit.
            for (size_t k = scope.size(); k-- > 0;)
                if (scope[k]->name == src.name) {
                    visitCte(*scope[k], Scope(scope.begin(), scope.begin() + static_cast<long>(k) + 1),
                             srcObserved || scope[k]->hasColumnList);
                    break;
                }
        }
        if (observed)
            for (const Item& it : s.items)
                if (it.star)
                    decide(s, it, scope);
    }

    // Writes a "*" out where it gives other columns now than it gave then.
    void decide(const Spec& s, const Item& it, const Scope& scope)
    {
        // Example: T had A and B and has C as well now. Then gives A, B and Now gives A, B, C, so
        // "*" becomes A, B, and T.* becomes T.A, T.B.
        auto then = m_resolver.expand(s, it, scope, Time::Then);
        auto now = m_resolver.expand(s, it, scope, Time::Now);
        if (!now || !then)
            return;   // not resolved: stays as written
        if (sameNames(*now, *then))
            return;
        std::string list;
        for (const Column& c : *then)
            list += (list.empty() ? "" : ", ") + (c.qualifier.empty() ? "" : c.qualifier + ".") + m_quote(c.name);
        // The replacement covers the tokens [first, last) of the item, one for "*" and three for
        // T.*. The item is marked right after, so that the outer queries, decided later, already
        // see it as fixed.
        m_replace[it.first] = {it.last, list};
        m_resolver.writtenOut(&it);
    }

    Resolver& m_resolver;
    const ViewFacts& m_facts;
    const std::function<std::string(const std::string&)>& m_quote;
    std::set<const Cte*> m_visiting;
    std::map<size_t, std::pair<size_t, std::string>> m_replace;   // first token -> (end token, text)
    bool m_ok = true;
};

} // namespace

// Returns the source unchanged in four cases: it has no "*", it cannot be parsed, the counts do
// not agree with the view, or nothing needs replacing. The parser is kept to the end because
// resolver and rewriter refer to its tokens.
std::string rewriteStaleStars(const std::string& source, const ViewFacts& facts, const SourceLookup& lookup,
                              const std::function<std::string(const std::string&)>& quote)
{
    if (source.find('*') == std::string::npos)
        return source;
    Parser parser(tokenize(source));
    std::shared_ptr<QueryExpr> top = parser.statement();
    if (!top)
        return source;
    const std::vector<Token>& t = parser.tokens();
    Resolver resolver(t, source, lookup, quote);
    Rewriter rewriter(resolver, facts, quote);
    if (!rewriter.run(*top) || rewriter.replacements().empty())
        return source;
    std::string out;
    size_t written = 0;
    // Copies the text between the replacements byte for byte, comments and spacing included.
    // Example: in SELECT * FROM T the "*" is byte 7, so the result is bytes 0 to 6, then the list,
    // and written becomes 8 for the rest. Items do not overlap, so written does not move back.
    for (const auto& [first, rest] : rewriter.replacements()) {
        const auto& [last, text] = rest;
        out += source.substr(written, t[first].begin - written) + text;
        written = t[last - 1].end;
    }
    return out + source.substr(written);
}

} // namespace fb::extract
