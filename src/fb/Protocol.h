#pragma once

#include <string>

namespace fb {

// The protocol choices of the connection panel, in the order the protocol box lists them.
enum class ServerProtocol { Local = 0, NamedPipe = 1, SPX = 2, TCP = 3 };

// The component layer's protocol values, which order the same four choices the other way round.
enum class TProtocol { TCP = 0, SPX = 1, NamedPipe = 2, Local = 3 };

// Maps the protocol box position to the protocol value; any other position maps to Local.
TProtocol SelectedProtocol(int protocolBoxIndex);

// How the service manager of the server is addressed for a protocol.
std::string ServiceManagerName(TProtocol protocol, const std::string& serverName);

// The connection string of a database: "\\server\path", "server@path", "server:path" or the bare path.
std::string DatabaseConnectionString(TProtocol protocol, const std::string& serverName,
                                     const std::string& databasePath);

// The server a connection string or service manager name reaches, as the user wrote it:
// "db1/3051" of "db1/3051:/data/a.fdb", "[::1]" of "[::1]:service_mgr"; "localhost" for
// a name without a server (a path or "service_mgr"), which the loopback reaches.
std::string serverOfConnectionString(const std::string& connectionString);

// Whether the client library of this system can use the protocol. Off Windows it has
// neither named pipes nor SPX: such a name would be taken for a file on this machine.
bool protocolAvailable(TProtocol protocol);
// Throws fb::Error naming the protocol and what to choose instead when it is not available.
void requireProtocolAvailable(TProtocol protocol);

// Parses "Local", "NamedPipe", "SPX" or "TCP" (any letter case); throws fb::Error otherwise.
ServerProtocol parseProtocol(const std::string& name);

// Checks a server name as typed for a protocol that names a server: a host name or
// address, for another port followed by "/PORT" (a number or a service name), an IPv6
// address in brackets ("[::1]" or "[::1]/3051"). Throws fb::Error with a message that
// says what to write instead for a name the client library would read as another
// server: "HOST:PORT" (the library takes the colon for the end of the server name and
// reaches the default port), a bare IPv6 address, blanks, control characters, an
// empty name or port.
void checkServerName(const std::string& name);

} // namespace fb
