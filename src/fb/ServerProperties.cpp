#include "fb/ServerProperties.h"

#include "fb/Error.h"
#include "fb/InfoReader.h"
#include "fb/Service.h"

#include <firebird/Interface.h>

namespace fb {

namespace {

[[noreturn]] void unexpected(uint8_t tag, const char* where)
{
    throwMalformed("unexpected item " + std::to_string(tag) + " in the " + where + " answer");
}

} // namespace

void parseDatabaseOption(const std::vector<unsigned char>& answer, ServerProperties& out)
{
    out.databasePaths.clear();
    InfoReader r(answer);
    while (!r.atEnd()) {
        uint8_t tag = r.byte();
        if (tag == isc_info_end)
            return;
        if (tag == isc_info_truncated)
            throw Truncated();
        if (tag != isc_info_svc_svr_db_info)
            unexpected(tag, "attached databases");
        // A cluster of sub-items closed by isc_info_flag_end.
        for (;;) {
            uint8_t sub = r.byte();
            if (sub == isc_info_flag_end)
                break;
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
    throwMalformed("the attached databases answer has no end mark");
}

void parseConfigOption(const std::vector<unsigned char>& answer, ServerProperties& out)
{
    InfoReader r(answer);
    while (!r.atEnd()) {
        uint8_t tag = r.byte();
        switch (tag) {
        case isc_info_end:
            return;
        case isc_info_truncated:
            throw Truncated();
        case isc_info_svc_get_env: out.baseLocation = r.string16(); break;
        case isc_info_svc_get_env_lock: out.lockFileLocation = r.string16(); break;
        case isc_info_svc_get_env_msg: out.messageFileLocation = r.string16(); break;
        case isc_info_svc_user_dbpath: out.securityDatabaseLocation = r.string16(); break;
        case isc_info_svc_get_config: {
            // Servers that answer it send a length and (key, length byte, value) entries.
            size_t n = r.length16();
            InfoReader c(answer.data() + r.position(), n);
            r.skip(n);
            while (!c.atEnd()) {
                int key = c.byte();
                if (key == isc_info_flag_end)
                    break;
                size_t len = c.byte();
                out.configValues.emplace_back(key, len ? c.integer(len > 8 ? 8 : len) : 0);
                if (len > 8)
                    c.skip(len - 8);
            }
            break;
        }
        default:
            unexpected(tag, "configuration");
        }
    }
    throwMalformed("the configuration answer has no end mark");
}

void parseVersionOption(const std::vector<unsigned char>& answer, ServerProperties& out)
{
    InfoReader r(answer);
    while (!r.atEnd()) {
        uint8_t tag = r.byte();
        switch (tag) {
        case isc_info_end:
            return;
        case isc_info_truncated:
            throw Truncated();
        case isc_info_svc_server_version: out.serverVersion = r.string16(); break;
        case isc_info_svc_implementation: out.implementation = r.string16(); break;
        case isc_info_svc_version: out.serviceVersion = r.uint32(); break;
        default:
            unexpected(tag, "version");
        }
    }
    throwMalformed("the version answer has no end mark");
}

ServerProperties fetchServerProperties(Service& service)
{
    ServerProperties p;
    service.queryParsed({}, {isc_info_svc_svr_db_info},
                        [&](const std::vector<unsigned char>& a) { parseDatabaseOption(a, p); return 0; });
    service.queryParsed({}, {isc_info_svc_get_config, isc_info_svc_get_env, isc_info_svc_get_env_lock,
                             isc_info_svc_get_env_msg, isc_info_svc_user_dbpath},
                        [&](const std::vector<unsigned char>& a) { parseConfigOption(a, p); return 0; }, 2048);
    service.queryParsed({}, {isc_info_svc_server_version, isc_info_svc_implementation, isc_info_svc_version},
                        [&](const std::vector<unsigned char>& a) { parseVersionOption(a, p); return 0; }, 1024);
    return p;
}

} // namespace fb
