// Stored procedures and functions, packages, external functions and triggers.
#include "fb/ExtractWriter.h"

#include <cstdlib>

namespace fb::extract {

namespace {

// Decoding of RDB$TRIGGER_TYPE.
constexpr int64_t TriggerTypeMask = int64_t(3) << 13;
// Bits 13 and 14 of the type tell the families apart: neither set is a table's trigger, 8192 a
// database trigger, 16384 a DDL trigger. The remaining bits mean something different in each
// family, so the family must be settled before one of the decoders below is called.
constexpr int64_t TriggerTypeDb = int64_t(1) << 13;
constexpr int64_t TriggerTypeDdl = int64_t(2) << 13;
// Every bit from 1 to 62 except bit 13, so it includes the DDL family's bit 14. Bit 0 is left out
// because it holds BEFORE or AFTER and is masked off before the comparison.
constexpr int64_t DdlAnyEvents = 0x7FFFFFFFFFFFDFFELL;

// Adding 1 puts BEFORE or AFTER in bit 0 and up to three actions in the two-bit slots above it.
// Type 17 becomes 18, binary 10010: bit 0 is clear, slot 1 holds 1 and slot 2 holds 2, which reads
// BEFORE INSERT OR UPDATE. Type 114 becomes 115 and reads AFTER INSERT OR UPDATE OR DELETE.
std::string dmlTriggerEvents(int64_t type)
{
    static const char* const actions[] = {"", "INSERT", "UPDATE", "DELETE"};
    int64_t value = type + 1;
    std::string when = (value & 1) ? "AFTER" : "BEFORE";
    std::string events;
    for (int slot = 1; slot <= 3; ++slot) {
        int action = static_cast<int>((value >> (slot * 2 - 1)) & 3);
        // An empty slot is skipped without ending the loop, so a later slot still counts.
        if (action == 0)
            continue;
        if (!events.empty())
            events += " OR ";
        events += actions[action];
    }
    return when + " " + events;
}

// Unlike a table trigger's type, this one is a set of flags with one bit per event, read without
// adding 1. 16395 is 16384 + 8 + 2 + 1 and gives AFTER CREATE TABLE OR DROP TABLE.
std::string ddlTriggerEvents(int64_t type)
{
    // Event numbers as the engine counts them; bits 13 to 15 are not events.
    static const std::pair<int, const char*> events[] = {
        {1, "CREATE TABLE"}, {2, "ALTER TABLE"}, {3, "DROP TABLE"}, {4, "CREATE PROCEDURE"},
        {5, "ALTER PROCEDURE"}, {6, "DROP PROCEDURE"}, {7, "CREATE FUNCTION"}, {8, "ALTER FUNCTION"},
        {9, "DROP FUNCTION"}, {10, "CREATE TRIGGER"}, {11, "ALTER TRIGGER"}, {12, "DROP TRIGGER"},
        {16, "CREATE EXCEPTION"}, {17, "ALTER EXCEPTION"}, {18, "DROP EXCEPTION"}, {19, "CREATE VIEW"},
        {20, "ALTER VIEW"}, {21, "DROP VIEW"}, {22, "CREATE DOMAIN"}, {23, "ALTER DOMAIN"},
        {24, "DROP DOMAIN"}, {25, "CREATE ROLE"}, {26, "ALTER ROLE"}, {27, "DROP ROLE"},
        {28, "CREATE INDEX"}, {29, "ALTER INDEX"}, {30, "DROP INDEX"}, {31, "CREATE SEQUENCE"},
        {32, "ALTER SEQUENCE"}, {33, "DROP SEQUENCE"}, {34, "CREATE USER"}, {35, "ALTER USER"},
        {36, "DROP USER"}, {37, "CREATE COLLATION"}, {38, "DROP COLLATION"}, {39, "ALTER CHARACTER SET"},
        {40, "CREATE PACKAGE"}, {41, "ALTER PACKAGE"}, {42, "DROP PACKAGE"}, {43, "CREATE PACKAGE BODY"},
        {44, "DROP PACKAGE BODY"}, {45, "CREATE MAPPING"}, {46, "ALTER MAPPING"}, {47, "DROP MAPPING"},
    };
    std::string when = (type & 1) ? "AFTER" : "BEFORE";
    // Must come before the loop, which would otherwise spell out every event in the table one by
    // one.
    if ((type & ~int64_t(1)) == DdlAnyEvents)
        return when + " ANY DDL STATEMENT";
    std::string out;
    for (const auto& [bit, name] : events) {
        // The shifted 1 has to be 64 bits wide, since event numbers run up to 47.
        if (type & (int64_t(1) << bit)) {
            if (!out.empty())
                out += " OR ";
            out += name;
        }
    }
    return when + " " + out;
}

// With the family bits removed a plain event number is left: 8194 becomes 2, ON TRANSACTION START.
// An unknown number stops the extraction rather than producing a trigger with a wrong event.
std::string dbTriggerEvent(int64_t type)
{
    switch (type & ~TriggerTypeMask) {
    case 0: return "ON CONNECT";
    case 1: return "ON DISCONNECT";
    case 2: return "ON TRANSACTION START";
    case 3: return "ON TRANSACTION COMMIT";
    case 4: return "ON TRANSACTION ROLLBACK";
    default: throw Error(0, "Unknown database trigger type " + std::to_string(type));
    }
}

} // namespace

// Writes name, type, NOT NULL, COLLATE and default, in the order the grammar wants. With
// resolveViewTypes set, a TYPE OF COLUMN that points at a view's column is replaced by the type
// itself, so that the declaration can run before the view exists; references to tables' columns
// stay as they are.
std::string Writer::parameterText(const Parameter& p, bool resolveViewTypes) const
{
    std::string s = q(p.name) + " ";
    const Domain* d = c.findDomain(p.domain);
    // A relation missing from m_relationKinds counts as no view, so its TYPE OF COLUMN is kept.
    bool viewColumn = !p.typeOfRelation.empty() && m_relationKinds.count(p.typeOfRelation)
                   && m_relationKinds.at(p.typeOfRelation);
    if (p.typeOf && !p.typeOfRelation.empty() && !(resolveViewTypes && viewColumn)) {
        s += "TYPE OF COLUMN " + q(p.typeOfRelation) + "." + q(p.typeOfColumn);
    } else if (p.typeOf && p.typeOfRelation.empty()) {
        // TYPE OF without a relation refers to a domain.
        s += "TYPE OF " + q(p.domain);
    } else if (d && !(isImplicitDomain(p.domain) || (p.typeOf && viewColumn))) {
        // A named domain is used by name, except when it comes from a view's column being
        // resolved: the name would bring along the domain's constraints, which TYPE OF COLUMN does
        // not take over.
        s += q(p.domain);
    } else if (d) {
        s += domainTypeText(*d);
    } else if (p.ownType) {
        // External functions' arguments may have no domain and carry their type in columns of
        // their own.
        s += typeText(*p.ownType, nullptr, true);
    } else {
        throw Error(0, "The type of parameter " + p.name + " is missing");
    }
    if (p.notNull)
        s += " NOT NULL";
    // A type written out has lost its collation, so the parameter's own is given, or else the
    // domain's. A domain used by name already brings one, and a clause is needed only where the
    // parameter differs; an unset domain collation counts as 0, so a parameter with 0 adds
    // nothing.
    if (d && (isImplicitDomain(p.domain) || (p.typeOf && viewColumn && resolveViewTypes)))
        s += collateClause(d->type, p.collationId ? p.collationId : d->type.collationId);
    else if (d && p.collationId && *p.collationId != d->type.collationId.value_or(0))
        s += collateClause(d->type, p.collationId);
    // The stored text is appended as it is, so it has to bring its own DEFAULT or equals sign.
    if (p.defaultSource)
        s += " " + stored(*p.defaultSource);
    return s;
}

// Ends before AS or EXTERNAL NAME, which the callers add with the body. The same text serves a
// first declaration (create and resolveViewTypes true) and the later ALTER with the original
// types.
std::string Writer::procedureHeader(const Procedure& p, bool create, bool resolveViewTypes) const
{
    std::string s = std::string(create ? "CREATE" : "ALTER") + " PROCEDURE " + q(p.name);
    auto list = [&](const std::vector<Parameter>& params) {
        std::string out = " (";
        for (size_t i = 0; i < params.size(); ++i)
            out += std::string(i ? ",\n    " : "\n    ") + parameterText(params[i], resolveViewTypes);
        return out + ")";
    };
    if (!p.inputs.empty())
        s += list(p.inputs);
    if (!p.outputs.empty())
        s += "\nRETURNS" + list(p.outputs);
    // substr(1) drops the clause's leading blank, because here it starts a line of its own.
    if (!p.engine && p.sqlSecurity)   // an external one takes none
        s += "\n" + sqlSecurityClause(p.sqlSecurity).substr(1);
    return s;
}

std::string Writer::functionHeader(const Function& f, bool create, bool resolveViewTypes) const
{
    std::string s = std::string(create ? "CREATE" : "ALTER") + " FUNCTION " + q(f.name);
    std::vector<const Parameter*> inputs;
    const Parameter* result = nullptr;
    for (const Parameter& a : f.arguments) {
        // The return value is the argument that has the return position and no name; a named
        // argument at that position remains an input.
        if (a.number == f.returnArgument && a.name.empty())
            result = &a;
        else
            inputs.push_back(&a);
    }
    if (!inputs.empty()) {
        s += " (";
        for (size_t i = 0; i < inputs.size(); ++i)
            s += std::string(i ? ",\n    " : "\n    ") + parameterText(*inputs[i], resolveViewTypes);
        s += ")";
    }
    if (result) {
        // parameterText() begins with the quoted name and a blank. Cutting as many characters as
        // the quoted name has leaves the blank and the type, ready to follow RETURNS.
        std::string r = parameterText(*result, resolveViewTypes);
        s += "\nRETURNS" + r.substr(q(result->name).size());
    }
    if (f.deterministic)
        s += " DETERMINISTIC";
    if (!f.engine)
        s += sqlSecurityClause(f.sqlSecurity);
    return s;
}

// With shellsAndBodies the procedures are created with empty bodies and then altered to their real
// ones, so that they can call each other in any order. Without it each is created complete in one
// statement. Packaged procedures are left to their packages.
void Writer::procedures(bool shellsAndBodies)
{
    std::vector<const Procedure*> list;
    for (const Procedure& p : c.procedures)
        if (p.package.empty())
            list.push_back(&p);
    if (list.empty())
        return;
    heading("Stored procedures, declared first with empty bodies; their bodies follow");
    // The bodies contain semicolons, so another terminator must be in force until resetTerm(); a
    // return between the two would leave it set for the rest of the script.
    setTerm();
    if (shellsAndBodies) {
        for (const Procedure* p : list) {
            if (p->engine)
                continue;
            blank();
            // SUSPEND makes the empty procedure selectable. Without it, a view or routine that
            // selects from the procedure could not be compiled against it.
            statement(procedureHeader(*p, true, true) + "\nAS\nBEGIN" + (p->outputs.empty() ? "" : " SUSPEND;") + " END");
        }
    }
    for (const Procedure* p : list) {
        blank();
        // An external procedure has no PSQL body that could call others, so the first pass skips
        // it and it is created here in one step, even with shellsAndBodies.
        if (p->engine) {
            statement(procedureHeader(*p, true, false) + "\nEXTERNAL NAME " + quoteLiteral(p->entryPoint.value_or(""))
                      + " ENGINE " + q(*p->engine));
            continue;
        }
        // After the first pass the procedure exists, so this must be ALTER; without that pass it
        // must be CREATE.
        statement(procedureHeader(*p, !shellsAndBodies, false) + "\nAS\n" + p->source.value_or("BEGIN END"));
    }
    blank();
    resetTerm();
}

// First half of a pair with routineBodies(), which alters what is created here. External routines
// are written complete, and functions of the DECLARE EXTERNAL FUNCTION kind are left to
// externalFunctions().
void Writer::routineShells()
{
    std::vector<const Function*> functions;
    for (const Function& f : c.functions)
        if (f.package.empty() && !f.legacy)
            functions.push_back(&f);
    std::vector<const Procedure*> procedures;
    for (const Procedure& p : c.procedures)
        if (p.package.empty())
            procedures.push_back(&p);
    if (functions.empty() && procedures.empty())
        return;
    heading("Stored functions and procedures, declared first with empty bodies: views, packages, triggers and "
            "other routines may call them while they call those in turn, so that no order of complete "
            "statements makes them all; their bodies follow once everything they use exists");
    setTerm();
    for (const Function* f : functions) {
        blank();
        if (f->engine) {
            statement(functionHeader(*f, true, false) + "\nEXTERNAL NAME " + quoteLiteral(f->entryPoint.value_or(""))
                      + " ENGINE " + q(*f->engine));
            continue;
        }
        // View column types are written out at this stage, since the views may themselves call the
        // function and so come later.
        statement(functionHeader(*f, true, true) + "\nAS\nBEGIN END");
    }
    for (const Procedure* p : procedures) {
        blank();
        if (p->engine) {
            statement(procedureHeader(*p, true, false) + "\nEXTERNAL NAME " + quoteLiteral(p->entryPoint.value_or(""))
                      + " ENGINE " + q(*p->engine));
            continue;
        }
        statement(procedureHeader(*p, true, true) + "\nAS\nBEGIN" + (p->outputs.empty() ? "" : " SUSPEND;") + " END");
    }
    blank();
    resetTerm();
}

// Relies on routineShells() having run, because it writes ALTER statements. It passes over exactly
// the routines that are already complete: packaged, external and legacy ones.
void Writer::routineBodies()
{
    bool any = false;
    for (const Function& f : c.functions)
        any = any || (f.package.empty() && !f.legacy && !f.engine);
    for (const Procedure& p : c.procedures)
        any = any || (p.package.empty() && !p.engine);
    if (!any)
        return;
    heading("Bodies of stored functions and procedures, now that everything they use exists");
    setTerm();
    for (const Function& f : c.functions) {
        if (!f.package.empty() || f.legacy || f.engine)
            continue;
        blank();
        // The header is repeated with resolveViewTypes off, which puts back the TYPE OF COLUMN
        // references to views that the first declaration had to spell out.
        statement(functionHeader(f, false, false) + "\nAS\n" + f.source.value_or("BEGIN END"));
    }
    for (const Procedure& p : c.procedures) {
        if (!p.package.empty() || p.engine)
            continue;
        blank();
        statement(procedureHeader(p, false, false) + "\nAS\n" + p.source.value_or("BEGIN END"));
    }
    blank();
    resetTerm();
}

// Names the views whose columns give a type to a parameter or result of the package's routines. An
// empty result means that the header depends on no view and can be created with its own text.
std::set<std::string> Writer::viewsTypingPackage(const std::string& package) const
{
    std::set<std::string> views;
    auto note = [&](const Parameter& a) {
        auto kind = m_relationKinds.find(a.typeOfRelation);
        if (a.typeOf && kind != m_relationKinds.end() && kind->second)
            views.insert(a.typeOfRelation);
    };
    for (const Procedure& p : c.procedures) {
        if (p.package != package)
            continue;
        for (const Parameter& a : p.inputs)
            note(a);
        for (const Parameter& a : p.outputs)
            note(a);
    }
    for (const Function& f : c.functions)
        if (f.package == package)
            for (const Parameter& a : f.arguments)
                note(a);
    return views;
}

// With create false it alters an existing header, which is how one first created with types
// written out gets its own text back.
void Writer::packageHeader(const Package& p, bool create)
{
    statement(std::string(create ? "CREATE" : "ALTER") + " PACKAGE " + q(p.name) + sqlSecurityClause(p.sqlSecurity)
              + "\nAS\n" + p.headerSource.value_or("BEGIN END"));
}

void Writer::packageHeaders()
{
    if (c.packages.empty())
        return;
    heading("Package headers: what calls into a package can be made once its header exists; the bodies "
            "follow after everything they use. A header that takes types from views' columns comes here with "
            "those types written out, since the views may call into it; its own text follows after those views");
    setTerm();
    for (const Package& p : c.packages) {
        blank();
        // Writing types out pays only when the whole database is scripted, where the views are
        // made later in the same script; otherwise the header's own text is used at once.
        if (viewsTypingPackage(p.name).empty() || !m_wholeDatabase) {
            packageHeader(p, true);
            continue;
        }
        // The routines the header declares, with the types of views' columns written out.
        std::string s = "CREATE PACKAGE " + q(p.name) + sqlSecurityClause(p.sqlSecurity) + "\nAS\nBEGIN";
        // Expects a header made with create set, as it cuts the length of "CREATE " from the
        // front. "CREATE FUNCTION F" followed by a RETURNS line becomes two lines indented by two
        // blanks, with a semicolon after the last.
        auto declaration = [](std::string header) {
            // "CREATE PROCEDURE ..." as a header declares it: without CREATE, indented.
            header.erase(0, std::string("CREATE ").size());
            std::string out;
            for (const std::string& l : splitLines(header))
                out += "\n  " + l;
            return out + ";";
        };
        for (const Function& f : c.functions)
            if (f.package == p.name)
                s += declaration(functionHeader(f, true, true));
        for (const Procedure& proc : c.procedures)
            if (proc.package == p.name)
                s += declaration(procedureHeader(proc, true, true));
        statement(s + "\nEND");
    }
    blank();
    resetTerm();
}

// Has to run after packageHeaders(), as a body can be created only for an existing header. A
// package without a stored body is skipped, and with no body at all not even the heading is
// written.
void Writer::packageBodies()
{
    bool any = std::any_of(c.packages.begin(), c.packages.end(), [](const Package& p) { return p.bodySource.has_value(); });
    if (!any)
        return;
    heading("Package bodies");
    setTerm();
    for (const Package& p : c.packages) {
        if (!p.bodySource)
            continue;
        blank();
        statement("CREATE PACKAGE BODY " + q(p.name) + "\nAS\n" + *p.bodySource);
    }
    blank();
    resetTerm();
}

// These declarations hold no PSQL and so no inner semicolons, which is why the terminator is not
// changed. The heading is written at the first legacy function found.
void Writer::externalFunctions()
{
    bool first = true;
    for (const Function& f : c.functions) {
        if (!f.legacy)
            continue;
        if (first)
            heading("External functions");
        first = false;
        blank();
        std::string s = "DECLARE EXTERNAL FUNCTION " + q(f.name);
        // The sign is dropped because a negative value marks a result that the engine must free,
        // handled further down. A mechanism without a case adds no clause.
        auto mechanism = [](int m) -> std::string {
            switch (std::abs(m)) {
            case 0: return " BY VALUE";
            case 2: return " BY DESCRIPTOR";
            case 4: return " BY SCALAR_ARRAY";
            case 5: return " NULL";
            default: return "";
            }
        };
        std::vector<std::string> args;
        const Parameter* result = nullptr;
        for (const Parameter& a : f.arguments) {
            // With returnArgument 0, the argument numbered 0 is the result and stays out of the
            // list. With returnArgument 2, the result is the second listed argument, so it remains
            // in the list and the statement says RETURNS PARAMETER 2.
            if (a.number == 0 && f.returnArgument == 0) {
                result = &a;
                continue;
            }
            if (!a.ownType)
                continue;
            args.push_back(typeText(*a.ownType, nullptr, true) + mechanism(a.mechanism));
        }
        for (size_t i = 0; i < args.size(); ++i)
            s += "\n    " + args[i] + (i + 1 < args.size() ? "," : "");
        std::string returns = "RETURNS ";
        // A result with mechanism -1 gets no passing clause, only FREE_IT after its type.
        if (f.returnArgument != 0)
            returns += "PARAMETER " + std::to_string(f.returnArgument);
        else if (result && result->ownType)
            returns += typeText(*result->ownType, nullptr, true) + mechanism(result->mechanism)
                     + (result->mechanism < 0 ? " FREE_IT" : "");
        statement(s + "\n" + returns + "\nENTRY_POINT " + quoteLiteral(f.entryPoint.value_or("")) + " MODULE_NAME "
                  + quoteLiteral(f.moduleName.value_or("")));
    }
}

// Each statement is built as name, relation for a table's trigger, state, event and position, then
// the body or the external entry point. A type with both family bits set fits no case and stops
// the extraction.
void Writer::triggers()
{
    if (c.triggers.empty())
        return;
    heading("Triggers");
    setTerm();
    for (const Trigger& t : c.triggers) {
        blank();
        std::string head = "CREATE TRIGGER " + q(t.name);
        std::string when;
        switch (t.type & TriggerTypeMask) {
        case 0:
            // Only a table's or view's trigger has a FOR clause; the other families belong to no
            // relation.
            head += " FOR " + q(t.relation);
            when = dmlTriggerEvents(t.type);
            break;
        case TriggerTypeDb:
            when = dbTriggerEvent(t.type);
            break;
        case TriggerTypeDdl:
            when = ddlTriggerEvents(t.type);
            break;
        default:
            throw Error(0, "Unknown trigger type " + std::to_string(t.type) + " of trigger " + t.name);
        }
        head.append("\n").append(t.inactive ? "INACTIVE " : "ACTIVE ").append(when).append(" POSITION ");
        head.append(std::to_string(t.sequence)).append("\n");
        if (t.sqlSecurity && !t.engine)
            head.append(sqlSecurityClause(t.sqlSecurity).substr(1)).append("\n");
        // A trigger's source is appended without an AS, unlike a procedure's, because the stored
        // text begins with it; the fallback text therefore has its own AS too.
        if (t.engine)
            statement(head + "EXTERNAL NAME " + quoteLiteral(t.entryPoint.value_or("")) + " ENGINE " + q(*t.engine));
        else
            statement(head + t.source.value_or("AS BEGIN END"));
    }
    blank();
    resetTerm();
}

} // namespace fb::extract
