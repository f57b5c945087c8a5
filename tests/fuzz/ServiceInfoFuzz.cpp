// Answers of the service manager: attached databases, configuration, version, and the
// pieces of the user list.
#include "fb/Error.h"
#include "fb/SecurityService.h"
#include "fb/ServerProperties.h"
#include "fuzz/FuzzTargets.h"

#include <vector>

int fuzz::serviceInfo(const uint8_t* data, size_t size)
{
    const std::vector<unsigned char> answer(data, data + size);
    for (auto parse : {fb::parseServerProperties, fb::parseDatabaseOption, fb::parseConfigOption, fb::parseVersionOption}) {
        fb::ServerProperties p;
        try {
            parse(answer, p);
        } catch (const fb::Error&) {
        }
    }
    // One answer as a piece of the user list, and the input as a whole user list.
    try {
        std::vector<unsigned char> stream;
        fb::appendUsersAnswer(answer, stream);
        fb::parseUsers(stream);
    } catch (const fb::Error&) {
    }
    try {
        fb::parseUsers(answer);
    } catch (const fb::Error&) {
    }
    return 0;
}
