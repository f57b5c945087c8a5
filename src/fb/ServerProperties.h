#pragma once

#include "fb/ServerVersion.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fb {

class Service;

// What the service manager reports about the server: the Database option
// (isc_info_svc_svr_db_info), the ConfigParameters option (isc_info_svc_get_config,
// get_env, get_env_lock, get_env_msg, user_dbpath) and the Version option
// (server_version, implementation, version).
struct ServerProperties {
    // Database
    int64_t attachmentCount = 0;
    int64_t databaseCount = 0;
    std::vector<std::string> databasePaths;   // in the server's order
    // ConfigParameters
    std::string baseLocation;
    std::string lockFileLocation;
    std::string messageFileLocation;
    std::string securityDatabaseLocation;
    std::vector<std::pair<int, int64_t>> configValues;   // isc_info_svc_get_config, when the server answers it
    // Version
    std::string serverVersion;               // "LI-V3.0.11.33703 Firebird 3.0"
    std::string implementation;
    int64_t serviceVersion = 0;
    // The login may read the Version option only: the other two need SYSDBA or the
    // RDB$ADMIN role (the server refuses them with isc_insufficient_svc_privileges).
    bool versionOnly = false;

    // The server's version read from serverVersion.
    ServerVersion version() const { return parseServerVersion(serverVersion); }
};

// The three options, Database, ConfigParameters and Version, asked in one query; for a
// login that may not read the first two, the Version option alone (versionOnly).
ServerProperties fetchServerProperties(Service& service);

// Parser of the answer to the query of all three options, and of the answers to each
// option on its own; exposed so that damaged answers can be tested.
void parseServerProperties(const std::vector<unsigned char>& answer, ServerProperties& out);
void parseDatabaseOption(const std::vector<unsigned char>& answer, ServerProperties& out);
void parseConfigOption(const std::vector<unsigned char>& answer, ServerProperties& out);
void parseVersionOption(const std::vector<unsigned char>& answer, ServerProperties& out);

} // namespace fb
