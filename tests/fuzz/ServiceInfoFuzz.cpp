// Answers of the service manager: attached databases, configuration and version.
#include "fb/Error.h"
#include "fb/ServerProperties.h"
#include "fuzz/FuzzTargets.h"

#include <vector>

int fuzz::serviceInfo(const uint8_t* data, size_t size)
{
    const std::vector<unsigned char> answer(data, data + size);
    for (auto parse : {fb::parseDatabaseOption, fb::parseConfigOption, fb::parseVersionOption}) {
        fb::ServerProperties p;
        try {
            parse(answer, p);
        } catch (const fb::Error&) {
        }
    }
    return 0;
}
