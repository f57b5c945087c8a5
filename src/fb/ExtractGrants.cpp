// Grants and descriptions.
#include "fb/ExtractWriter.h"

namespace fb::extract {

// Turns the privileges and descriptions held in the catalogue into GRANT and COMMENT ON
// statements. grants() folds the privilege rows into groups that one statement can carry and then
// writes them, asking ownerOf() who owns an object so that GRANTED BY appears just where somebody
// else made the grant. comments() goes through the catalogue kind by kind and leaves relations to
// tableComments(). ownerOf() answers with the database's owner for a kind without a case of its
// own and for a name the catalogue does not hold, so what was read decides which grants carry the
// clause.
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

// Works in two passes: rows are first gathered by key, then each key gives its statements. An
// empty onlyObject takes every row and writes the heading; a name takes the rows of objects so
// called, whatever their type, without a heading. If no row is left, nothing is written.
void Writer::grants(const std::string& onlyObject)
{
    // What one key has been granted: letters that hold for the whole object, and letters limited
    // to columns, with those columns. The same letter may stand in both.
    struct Group {
        std::vector<char> whole;
        std::map<char, std::vector<std::string>> columns;
        bool defaultRole = false;   // GRANT DEFAULT role (Firebird 4 and later: RDB$FIELD_NAME 'D')
    };
    // Statements grouped as they can be written: same object, grantee, option and grantor.
    using Key = std::tuple<std::string, int, std::string, int, int, std::string>;
    std::map<Key, Group> groups;
    // The map would hand the groups out sorted by key; this list keeps the keys in the order their
    // first rows came, which is the order of the statements.
    std::vector<Key> order;
    for (const Privilege& p : c.privileges) {
        if (!onlyObject.empty() && p.object != onlyObject)
            continue;
        Key key{p.object, p.objectType, p.user, p.userType, p.grantOption, p.grantor};
        auto [it, added] = groups.try_emplace(key);
        if (added)
            order.push_back(key);
        // In a membership row the field is a marker and no column, so 'M' goes to the whole list
        // below even with a field set. Otherwise the role would turn up as a privilege on a column
        // named D.
        if (p.privilege == 'M' && p.field == "D")
            it->second.defaultRole = true;
        if (p.field.empty() || p.privilege == 'M') {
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
    // PUBLIC must stay bare, since it is a keyword: behind USER it would be taken for the name of
    // a user.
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
    // Rights over a whole kind of object are recorded against these names; the value is the word
    // the statement uses. SQL$TABLES with 'C' gives CREATE TABLE, with 'L' ALTER ANY TABLE, with
    // 'O' DROP ANY TABLE.
    static const std::map<std::string, std::string> ddlObjects = {
        {"SQL$TABLES", "TABLE"}, {"SQL$VIEWS", "VIEW"}, {"SQL$PROCEDURES", "PROCEDURE"},
        {"SQL$FUNCTIONS", "FUNCTION"}, {"SQL$PACKAGES", "PACKAGE"}, {"SQL$GENERATORS", "SEQUENCE"},
        {"SQL$DOMAINS", "DOMAIN"}, {"SQL$EXCEPTIONS", "EXCEPTION"}, {"SQL$ROLES", "ROLE"},
        {"SQL$CHARSETS", "CHARACTER SET"}, {"SQL$COLLATIONS", "COLLATION"}, {"SQL$FILTERS", "FILTER"},
    };
    for (const Key& key : order) {
        const auto& [object, objectType, user, userType, option, grantor] = key;
        const Group& g = groups[key];
        // An unset grantor and the object's owner both leave the clause out. Any other grantor has
        // to be named, or the grant would be recorded under whoever runs the script.
        std::string granted = grantor.empty() || grantor == ownerOf(objectType, object)
                                ? std::string()
                                : " GRANTED BY " + q(grantor);
        // Role membership.
        if (std::find(g.whole.begin(), g.whole.end(), 'M') != g.whole.end()) {
            // A role as grantee is marked ROLE, while a user is given by name alone. Membership is
            // passed on WITH ADMIN OPTION, stored as 2, where the other statements take any
            // nonzero option as GRANT OPTION.
            statement("GRANT " + std::string(g.defaultRole ? "DEFAULT " : "") + q(object) + " TO "
                      + (user == "PUBLIC" ? user : userType == ObjRole ? "ROLE " + q(user) : q(user))
                      + (option == 2 ? " WITH ADMIN OPTION" : "") + granted);
            continue;
        }
        // Rights to create, alter and drop objects of a kind, and the database.
        auto ddl = ddlObjects.find(object);
        if (ddl != ddlObjects.end() || object == "SQL$DATABASE" || objectType == 20) {
            // Without an entry in the map, the branch was reached through the database's own name
            // or object type, so the wording without a kind applies and ddl must not be
            // dereferenced.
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
                statement("GRANT " + what + " TO " + grantee(user, userType) + (option ? " WITH GRANT OPTION" : "")
                          + granted);
            }
            continue;
        }
        std::vector<std::string> privs;
        // This table fixes the order of privileges in the statement, whatever order the rows came
        // in. Whole-object and column forms can share one statement: 'S' on the object with 'U' on
        // the columns A and B comes out as SELECT, UPDATE (A, B).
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
        // Letters outside the table leave the list empty, and a GRANT without a privilege would
        // not parse.
        if (privs.empty())
            continue;
        std::string on;
        // Tables and views are named without a keyword. The continue in the default case belongs
        // to the loop over the keys, so a kind without a case gives no statement.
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
        statement("GRANT " + list + " ON " + on + " TO " + grantee(user, userType) + (option ? " WITH GRANT OPTION" : "")
                  + granted);
    }
}

void Writer::tableComments(const Relation& r)
{
    comment((r.isView() ? "VIEW " : "TABLE ") + q(r.name), r.description);
    for (const Column& col : r.columns)
        comment("COLUMN " + q(r.name) + "." + q(col.name), col.description);
}

// The heading goes out before it is known whether any description exists, and is taken back at the
// end if nothing followed it.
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
    // An implicit domain is the own type of a single column or parameter, so there is no domain
    // for the script's reader to describe.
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
        comment("INDEX " + q(ix.name), ix.description);   // such an index keeps its name, also one the server made
    for (const Package& p : c.packages)
        comment("PACKAGE " + q(p.name), p.description);
    for (const Procedure& p : c.procedures) {
        std::string name = routineName(p.package, p.name);
        comment("PROCEDURE " + name, p.description);
        // Inputs and outputs are addressed in the same form, so one loop over both lists serves.
        for (const auto* params : {&p.inputs, &p.outputs})
            for (const Parameter& a : *params)
                comment("PROCEDURE PARAMETER " + name + "." + q(a.name), a.description);
    }
    for (const Function& f : c.functions) {
        std::string name = routineName(f.package, f.name);
        comment((f.legacy ? "EXTERNAL FUNCTION " : "FUNCTION ") + name, f.description);
        // For a function declared with DECLARE EXTERNAL FUNCTION the description of the function
        // itself is all that is written.
        if (f.legacy)
            continue;
        for (const Parameter& a : f.arguments)
            if (!a.name.empty())
                comment("FUNCTION PARAMETER " + name + "." + q(a.name), a.description);
    }
    for (const Trigger& t : c.triggers)
        comment("TRIGGER " + q(t.name), t.description);
    // Compares with the size just after the heading and cuts back to the size before it. With
    // before at 1000 and start at 1040, a size still at 1040 means no comment was added, and the
    // text shrinks to 1000.
    if (m_out.size() == start)
        m_out.resize(before);
}

} // namespace fb::extract
