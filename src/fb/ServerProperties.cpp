/*
 * Asks a server's service manager for its databases, configuration and version, and turns the
 * tagged binary answer into a ServerProperties. fetchServerProperties sends the query through
 * Service::queryParsed, and its callback fills a fresh struct. One loop, parseAnswer, reads item
 * after item; the public parse functions differ in the groups of items they let through and in the
 * wording of errors. A truncation mark leaves the parser as Truncated, which makes queryParsed ask
 * again with more room, while an unexpected item or a missing end mark ends in throwMalformed.
 */
#include "fb/ServerProperties.h"

#include "fb/Error.h"
#include "fb/InfoReader.h"
#include "fb/Service.h"

#include <firebird/Interface.h>
#include <ibase.h>

namespace fb {

namespace {

[[noreturn]] void unexpected(uint8_t tag, const char* where)
{
    throwMalformed("unexpected item " + std::to_string(tag) + " in the " + where + " answer");
}

} // namespace

namespace {

// One bit for each group, so that a set of groups fits in one number: ConfigGroup | VersionGroup
// is 6.
enum Group : unsigned { DatabaseGroup = 1, ConfigGroup = 2, VersionGroup = 4 };

// An unknown tag gives 0, which shares no bit with any set, so parseAnswer refuses it whatever
// groups it was given. A new item needs a case both here and in the switch of parseAnswer; with
// this one alone its value bytes would be read as tags.
unsigned groupOf(uint8_t tag)
{
    switch (tag) {
    case isc_info_svc_svr_db_info:
        return DatabaseGroup;
    case isc_info_svc_get_config:
    case isc_info_svc_get_env:
    case isc_info_svc_get_env_lock:
    case isc_info_svc_get_env_msg:
    case isc_info_svc_user_dbpath:
        return ConfigGroup;
    case isc_info_svc_server_version:
    case isc_info_svc_implementation:
    case isc_info_svc_version:
        return VersionGroup;
    default:
        return 0;
    }
}

// The attached databases: a cluster of sub-items closed by isc_info_flag_end.
void readDatabaseCluster(InfoReader& r, ServerProperties& out)
{
    // Paths are appended below; without this, those of an earlier parse into the same struct would
    // stay in front.
    out.databasePaths.clear();
    for (;;) {
        uint8_t sub = r.byte();
        if (sub == isc_info_flag_end)
            return;
        // The buffer may run out inside the cluster. Taken for an unexpected item, the mark would
        // not make queryParsed try again.
        if (sub == isc_info_truncated)
            throw Truncated();
        switch (sub) {
        case isc_spb_num_att: out.attachmentCount = r.uint32(); break;
        case isc_spb_num_db: out.databaseCount = r.uint32(); break;
        case isc_spb_dbname: out.databasePaths.push_back(r.string16()); break;
        default: unexpected(sub, "attached databases");
        }
    }
}

// Servers that answer isc_info_svc_get_config send a length and (key, length byte,
// value) entries.
void readConfigValues(InfoReader& r, const std::vector<unsigned char>& answer, ServerProperties& out)
{
    out.configValues.clear();
    size_t n = r.length16();
    // A reader of its own over the n bytes of the block keeps the entries apart from the items
    // behind it. It needs the position before r skips the block; r then stands at the next item
    // even if the loop below stops early.
    InfoReader c(answer.data() + r.position(), n);
    r.skip(n);
    while (!c.atEnd()) {
        int key = c.byte();
        if (key == isc_info_flag_end)
            break;
        size_t len = c.byte();
        // An int64_t holds 8 bytes, so a longer value gives its first 8 and the rest is skipped to
        // reach the next key: a length of 10 reads 8 and skips 2. A length of 0 counts as the
        // value 0.
        out.configValues.emplace_back(key, len ? c.integer(len > 8 ? 8 : len) : 0);
        if (len > 8)
            c.skip(len - 8);
    }
}

// Reads an answer that may hold the items of the groups in `groups`; any other item is
// an error, as is an answer without its end mark.
void parseAnswer(const std::vector<unsigned char>& answer, ServerProperties& out, unsigned groups, const char* what)
{
    InfoReader r(answer);
    while (!r.atEnd()) {
        uint8_t tag = r.byte();
        // Service::query returns its whole buffer, so the bytes after the end mark are not part of
        // the answer.
        if (tag == isc_info_end)
            return;
        if (tag == isc_info_truncated)
            throw Truncated();
        if (!(groupOf(tag) & groups))
            unexpected(tag, what);
        switch (tag) {
        case isc_info_svc_svr_db_info: readDatabaseCluster(r, out); break;
        case isc_info_svc_get_config: readConfigValues(r, answer, out); break;
        case isc_info_svc_get_env: out.baseLocation = r.string16(); break;
        case isc_info_svc_get_env_lock: out.lockFileLocation = r.string16(); break;
        case isc_info_svc_get_env_msg: out.messageFileLocation = r.string16(); break;
        case isc_info_svc_user_dbpath: out.securityDatabaseLocation = r.string16(); break;
        case isc_info_svc_server_version: out.serverVersion = r.string16(); break;
        case isc_info_svc_implementation: out.implementation = r.string16(); break;
        case isc_info_svc_version: out.serviceVersion = r.uint32(); break;
        }
    }
    throwMalformed(std::string("the ") + what + " answer has no end mark");
}

} // namespace

void parseDatabaseOption(const std::vector<unsigned char>& answer, ServerProperties& out)
{
    parseAnswer(answer, out, DatabaseGroup, "attached databases");
}

void parseConfigOption(const std::vector<unsigned char>& answer, ServerProperties& out)
{
    parseAnswer(answer, out, ConfigGroup, "configuration");
}

void parseVersionOption(const std::vector<unsigned char>& answer, ServerProperties& out)
{
    parseAnswer(answer, out, VersionGroup, "version");
}

void parseServerProperties(const std::vector<unsigned char>& answer, ServerProperties& out)
{
    parseAnswer(answer, out, DatabaseGroup | ConfigGroup | VersionGroup, "server properties");
}

ServerProperties fetchServerProperties(Service& service)
{
    try {
        // The three options in one query: one round trip to the server instead of three.
        return service.queryParsed(
            {},
            {isc_info_svc_svr_db_info, isc_info_svc_get_config, isc_info_svc_get_env, isc_info_svc_get_env_lock,
             isc_info_svc_get_env_msg, isc_info_svc_user_dbpath, isc_info_svc_server_version,
             isc_info_svc_implementation, isc_info_svc_version},
            [](const std::vector<unsigned char>& a) {
                // The callback runs again after a truncated answer; a struct made here keeps
                // nothing of the attempt that was cut off.
                ServerProperties p;
                parseServerProperties(a, p);
                return p;
            });
    } catch (const Error& e) {
        // Missing privileges alone lead to the smaller query; other errors go on to the caller.
        if (e.code() != isc_insufficient_svc_privileges)
            throw;
    }
    // A login without the administrator's rights may read the version only.
    ServerProperties p = service.queryParsed(
        {}, {isc_info_svc_server_version, isc_info_svc_implementation, isc_info_svc_version},
        [](const std::vector<unsigned char>& a) {
            ServerProperties version;
            parseVersionOption(a, version);
            return version;
        });
    // Tells the caller that the zero counts and empty paths were not asked for, rather than
    // reported by the server.
    p.versionOnly = true;
    return p;
}

} // namespace fb
