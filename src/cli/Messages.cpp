#include "cli/Messages.h"

#include "fb/Client.h"
#include "fb/Error.h"
#include "fb/Statement.h"
#include "fb/Transaction.h"
#include "maintenance/Server.h"

#include <cctype>
#include <stdexcept>
#include <vector>

namespace cli {

namespace {

std::string trimmed(const std::string& s)
{
    size_t from = 0, to = s.size();
    while (from < to && std::isspace(static_cast<unsigned char>(s[from])))
        ++from;
    while (to > from && std::isspace(static_cast<unsigned char>(s[to - 1])))
        --to;
    return s.substr(from, to - from);
}

// A status line as the one-line form writes it: without the client library's leading "-" and
// the full stop at its end.
std::string statusLine(std::string line)
{
    line = trimmed(line);
    if (!line.empty() && line.front() == '-')
        line = trimmed(line.substr(1));
    if (line.size() > 1 && line.back() == '.' && line[line.size() - 2] != '.')
        line.pop_back();
    return line;
}

// "Table unknown" goes on as "table unknown"; names and codes ("NOSUCH", "I/O") stay.
std::string continued(std::string line)
{
    if (line.size() > 1 && std::isupper(static_cast<unsigned char>(line[0]))
        && std::islower(static_cast<unsigned char>(line[1])))
        line[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[0])));
    return line;
}

// Lines that say nothing the others do not: the headings of an SQL error and the middle line of
// an I/O error ("Error while trying to open file" between the file and the system's reason).
bool saysNothing(const std::string& line)
{
    return line == "Dynamic SQL Error" || line.rfind("SQL error code = ", 0) == 0
           || line.rfind("Error while trying to ", 0) == 0;
}

// 'I/O error during "open" operation for file "/x.fdb"' as "cannot open /x.fdb"; the text
// before it (a database a command put in front) stays.
std::string ioErrorLine(const std::string& line)
{
    const std::string start = "I/O error during \"";
    const size_t at = line.find(start);
    if (at == std::string::npos)
        return line;
    const size_t opEnd = line.find('"', at + start.size());
    const std::string middle = "\" operation for file \"";
    if (opEnd == std::string::npos || line.compare(opEnd, middle.size(), middle) != 0 || line.back() != '"')
        return line;
    const std::string op = line.substr(at + start.size(), opEnd - at - start.size());
    const size_t fileStart = opEnd + middle.size();
    const std::string file = line.substr(fileStart, line.size() - 1 - fileStart);
    const bool plain = op == "open" || op == "create" || op == "read" || op == "write";
    return line.substr(0, at) + (plain ? "cannot " + op + " " + file : "I/O error during " + op + " of " + file);
}

std::vector<std::string> statusLines(const std::string& message)
{
    std::vector<std::string> lines;
    size_t from = 0;
    const std::string text = message.substr(0, message.find('\r'));
    while (from <= text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = statusLine(text.substr(from, end - from));
        if (!line.empty())
            lines.push_back(line);
        from = end + 1;
    }
    return lines;
}

// The reason a connection failed, from the status lines after the first ("Unable to complete
// network request to host ..."): the last of them, which is the most precise.
std::string connectReason(const std::string& message)
{
    const std::vector<std::string> lines = statusLines(message);
    if (lines.size() < 2)
        return "the connection failed";
    return continued(lines.back());
}

} // namespace

std::string serverPlace(const ConnectionTarget& target)
{
    const std::string defaultPort = std::to_string(fb::defaultServerPort());
    if (target.protocol == fb::TProtocol::Local)
        return "the server on this machine (localhost port " + defaultPort + ")";
    if (target.protocol != fb::TProtocol::TCP || target.server.empty())
        return target.server.empty() ? "localhost port " + defaultPort : target.server;
    // HOST/PORT, [IPv6]/PORT; the port may be a service name.
    const size_t close = target.server.front() == '[' ? target.server.find(']') : 0;
    const size_t slash = target.server.find('/', close == std::string::npos ? 0 : close);
    if (slash == std::string::npos)
        return target.server + " port " + defaultPort;
    return target.server.substr(0, slash) + " port " + target.server.substr(slash + 1);
}

std::string oneLine(const std::string& message)
{
    const std::string text = message.substr(0, message.find('\r'));
    if (text.find('\n') == std::string::npos)
        return text;
    std::vector<std::string> lines = statusLines(text);
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        // A heading that has lines after it adds nothing to them.
        if (saysNothing(lines[i]) && i + 1 < lines.size())
            continue;
        const std::string line = ioErrorLine(lines[i]);
        out += out.empty() ? line : ": " + continued(line);
    }
    return out;
}

namespace {

enum class Failure { Other, Timeout, Connect, Login };

// The line of a failure to connect or log in, naming the server, its port and the user.
std::string connectionLine(Failure kind, const std::string& message, const ConnectionTarget& target)
{
    const std::string place = serverPlace(target);
    switch (kind) {
    case Failure::Timeout: {
        // The connect timeout's own message: "timed out after 10 s connecting to HOST".
        const size_t at = message.find(" connecting to ");
        return message.substr(0, at) + " connecting to " + place;
    }
    case Failure::Connect: return "cannot connect to " + place + ": " + connectReason(message);
    case Failure::Login:
        return "cannot log in to " + place + " as " + target.user + ": the server knows no such user name and password";
    case Failure::Other: break;
    }
    return oneLine(message);
}

// What a failure kept as text is, by the client library's words (Firebird's message file).
Failure failureOfText(const std::string& message)
{
    if (message.rfind("timed out after ", 0) == 0 && message.find(" connecting to ") != std::string::npos)
        return Failure::Timeout;
    if (message.rfind("Unable to complete network request to host ", 0) == 0)
        return Failure::Connect;
    if (message.rfind("Your user name and password are not defined", 0) == 0)
        return Failure::Login;
    return Failure::Other;
}

} // namespace

std::string failureLine(const std::exception& error, const ConnectionTarget* target)
{
    const std::string message = error.what();
    const auto* e = dynamic_cast<const fb::Error*>(&error);
    if (!e || !target)
        return failureLine(message, target);
    Failure kind = failureOfText(message) == Failure::Timeout ? Failure::Timeout : Failure::Other;
    if (kind == Failure::Other && e->connectFailed())
        kind = Failure::Connect;
    if (kind == Failure::Other && e->loginRefused())
        kind = Failure::Login;
    return connectionLine(kind, message, *target);
}

std::string failureLine(const std::string& message, const ConnectionTarget* target)
{
    return target ? connectionLine(failureOfText(message), message, *target) : oneLine(message);
}

std::exception_ptr namingOption(const std::exception_ptr& failure, const std::string& how)
{
    if (!failure)
        return failure;
    try {
        std::rethrow_exception(failure);
    } catch (const maintenance::ReplaceRefused& e) {
        return std::make_exception_ptr(std::runtime_error(e.fact + "; " + how));
    } catch (...) {
    }
    return failure;
}

std::string missingTable(fb::Attachment& attachment, const std::string& table, const std::string& database,
                         bool viewsToo)
{
    std::vector<std::string> alike;
    bool view = false;
    fb::Transaction tr(attachment, fb::Transaction::Mode::ReadOnlyCommitted);
    {
        fb::Statement q(tr, "select rdb$relation_name, iif(rdb$view_blr is null, 0, 1) from rdb$relations "
                            "where upper(trim(rdb$relation_name)) = upper(cast(? as varchar(252)))");
        q.bind(0, table);
        for (q.execute(); q.fetch();) {
            alike.push_back(q.trimmed(0));
            if (alike.back() == table)
                view = q.integer(1) != 0;
        }
    }
    tr.commit();
    for (const std::string& name : alike)
        if (name == table)
            return view && !viewsToo ? "\"" + table + "\" in " + database + " is a view, not a table" : std::string();
    std::string text = "no table \"" + table + "\" in " + database;
    if (!alike.empty())
        text += ": did you mean " + alike.front() + "?";
    return text + " (names are taken exactly as the catalogue holds them)";
}

} // namespace cli
