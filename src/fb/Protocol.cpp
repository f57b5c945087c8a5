/*
 * Builds the strings by which a Firebird client reaches a database or service manager, and reads
 * the server back out of such a string. The functions share no state. The builders paste the
 * server name in unchecked, so they rely on the caller having run checkServerName and
 * requireProtocolAvailable first; both report a refusal by throwing Error.
 */
#include "fb/Protocol.h"

#include "fb/Error.h"

#include <algorithm>
#include <cctype>

namespace fb {

// The box lists the protocols in the reverse order of TProtocol, so a cast would pick the wrong
// one: position 1 is NamedPipe, whose value is 2. A position of -1 for no selection gives Local.
TProtocol SelectedProtocol(int index)
{
    switch (index) {
    case 1: return TProtocol::NamedPipe;
    case 2: return TProtocol::SPX;
    case 3: return TProtocol::TCP;
    default: return TProtocol::Local;
    }
}

std::string ServiceManagerName(TProtocol protocol, const std::string& server)
{
    switch (protocol) {
    case TProtocol::TCP: return server + ":service_mgr";
    case TProtocol::SPX: return server + "@service_mgr";
    // Escaped backslashes: server db1 gives \\db1\service_mgr.
    case TProtocol::NamedPipe: return "\\\\" + server + "\\service_mgr";
    case TProtocol::Local: break;
    }
    // Local reaches this line, and the server name is ignored for it.
    return "service_mgr";
}

std::string DatabaseConnectionString(TProtocol protocol, const std::string& server, const std::string& path)
{
    switch (protocol) {
    case TProtocol::TCP: return server + ":" + path;
    case TProtocol::SPX: return server + "@" + path;
    case TProtocol::NamedPipe: return "\\\\" + server + "\\" + path;
    case TProtocol::Local: break;
    }
    return path;
}

std::string serverOfConnectionString(const std::string& cs)
{
    if (!cs.empty() && cs.front() == '[') {
        const size_t close = cs.find(']');
        if (close != std::string::npos) {
            // The search starts at the closing bracket, so the colons of the address are passed
            // over: "[::1]/3051:/data/a.fdb" gives "[::1]/3051". Without a later colon, substr
            // takes the whole string.
            const size_t colon = cs.find(':', close);
            return cs.substr(0, colon);
        }
    }
    const size_t colon = cs.find(':');
    // No colon, or a drive letter's: the server on this machine.
    if (colon == std::string::npos || colon < 2)
        return "localhost";
    return cs.substr(0, colon);
}

bool protocolAvailable(TProtocol protocol)
{
#ifdef _WIN32
    return protocol != TProtocol::SPX;
#else
    return protocol == TProtocol::TCP || protocol == TProtocol::Local;
#endif
}

void requireProtocolAvailable(TProtocol protocol)
{
    if (protocolAvailable(protocol))
        return;
    // Two names are enough, since TCP and Local are available on every system and return above.
    const char* name = protocol == TProtocol::SPX ? "SPX" : "NamedPipe";
    throw Error(0, std::string("The protocol ") + name
                       + " cannot be used on this system. Choose TCP with the server's name, "
                         "or Local for the server on this machine");
}

ServerProtocol parseProtocol(const std::string& name)
{
    std::string n = name;
    // The lambda takes unsigned char because std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
    if (n == "local") return ServerProtocol::Local;
    if (n == "namedpipe") return ServerProtocol::NamedPipe;
    if (n == "spx") return ServerProtocol::SPX;
    if (n == "tcp") return ServerProtocol::TCP;
    throw Error(0, "Unknown protocol \"" + name + "\" (Local, NamedPipe, SPX or TCP)");
}

namespace {

[[noreturn]] void refuseServerName(const std::string& name, const std::string& why)
{
    throw Error(0, "The server name \"" + name + "\" " + why);
}

bool isPortText(const std::string& port)
{
    if (port.empty() || port.size() > 32)
        return false;
    if (std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
        // Only up to five digits are converted, so std::stoul cannot overflow. Longer digit
        // strings become 0 and fail the range test, "003050" included; "99999" is converted and
        // then refused as above 65535.
        const unsigned long number = port.size() <= 5 ? std::stoul(port) : 0;
        return number >= 1 && number <= 65535;
    }
    // A service name of the system's services list, such as gds_db.
    return std::isalpha(static_cast<unsigned char>(port.front()))
           && std::all_of(port.begin(), port.end(),
                          [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-' || c == '.'; });
}

} // namespace

// Splits the name into host and port, in one way for a bracketed address and in another for the
// rest, then puts both forms through the same final checks. It returns normally only for an
// acceptable name and changes nothing.
void checkServerName(const std::string& name)
{
    if (name.empty())
        throw Error(0, "The server name is empty");
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == ' ')
            refuseServerName(name, "holds a blank or a control character");
    std::string host = name;
    std::string port;
    bool portGiven = false;
    if (name.front() == '[') {
        // An IPv6 address, the only place where a colon belongs.
        const size_t close = name.find(']');
        // A closing bracket at position 1 means "[]", which holds no address.
        if (close == std::string::npos || close == 1)
            refuseServerName(name, "opens a bracket for an IPv6 address but does not close it");
        const std::string inside = name.substr(1, close - 1);
        const std::string address = inside.substr(0, inside.find('%'));   // a zone ("%eth0") may follow
        if (address.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos
            || address.find(':') == std::string::npos)
            refuseServerName(name, "holds no IPv6 address in its brackets");
        const std::string rest = name.substr(close + 1);
        if (!rest.empty() && rest.front() != '/')
            refuseServerName(name, "has \"" + rest + "\" after its IPv6 address: for another port use [ADDRESS]/PORT");
        // The host keeps its brackets, by which the character check further down recognises an
        // address.
        host = name.substr(0, close + 1);
        portGiven = !rest.empty();
        port = portGiven ? rest.substr(1) : std::string();
    } else {
        const size_t colon = name.find(':');
        if (colon != std::string::npos) {
            // A second colon decides which advice is given: "::1" is told to use brackets, while
            // "db1:3051" is told to write "db1/3051".
            if (name.find(':', colon + 1) != std::string::npos)
                refuseServerName(name, "looks like an IPv6 address: write it in brackets, as [::1] or [::1]/3050");
            refuseServerName(name, "holds a colon, which would end the server name there and reach the default "
                                   "port: use HOST/PORT (" + name.substr(0, colon) + "/" + name.substr(colon + 1) + ")");
        }
        const size_t slash = name.find('/');
        if (slash != std::string::npos) {
            host = name.substr(0, slash);
            port = name.substr(slash + 1);
            // Tells "db1/", whose empty port is refused below, from "db1", which needs no port.
            portGiven = true;
        }
    }
    if (host.empty())
        refuseServerName(name, "names no host before its port: use HOST/PORT");
    // These characters separate server and path in the other connection string forms. Brackets are
    // allowed only in a host that starts with one; a slash can turn up here only inside such
    // brackets, in the zone.
    for (char c : std::string("/\\@[]"))
        if (host.find(c) != std::string::npos && !(host.front() == '[' && (c == '[' || c == ']')))
            refuseServerName(name, std::string("holds \"") + c + "\" in its host name");
    if (portGiven && !isPortText(port))
        refuseServerName(name, "has no port after its \"/\": use HOST/PORT with a port from 1 to 65535");
}

} // namespace fb
