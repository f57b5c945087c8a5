#include "fb/Protocol.h"

#include "fb/Error.h"

#include <algorithm>
#include <cctype>

namespace fb {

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
    case TProtocol::NamedPipe: return "\\\\" + server + "\\service_mgr";
    case TProtocol::Local: break;
    }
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
    const char* name = protocol == TProtocol::SPX ? "SPX" : "NamedPipe";
    throw Error(0, std::string("The protocol ") + name
                       + " cannot be used on this system. Choose TCP with the server's name, "
                         "or Local for the server on this machine");
}

ServerProtocol parseProtocol(const std::string& name)
{
    std::string n = name;
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
    if (n == "local") return ServerProtocol::Local;
    if (n == "namedpipe") return ServerProtocol::NamedPipe;
    if (n == "spx") return ServerProtocol::SPX;
    if (n == "tcp") return ServerProtocol::TCP;
    throw Error(0, "Unknown protocol \"" + name + "\" (Local, NamedPipe, SPX or TCP)");
}

} // namespace fb
