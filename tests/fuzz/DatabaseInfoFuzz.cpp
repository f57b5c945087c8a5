// Database information answers: the header items and the attached users' names.
#include "fb/DatabaseInfo.h"
#include "fb/Error.h"
#include "fuzz/FuzzTargets.h"

#include <vector>

int fuzz::databaseInfo(const uint8_t* data, size_t size)
{
    const std::vector<unsigned char> answer(data, data + size);
    try {
        fb::parseDatabaseHeader(answer);
    } catch (const fb::Error&) {
    }
    // A second try block, so that bytes refused as a header still reach the user-name parser. 255
    // is the largest length one byte can hold.
    try {
        for (const std::string& name : fb::parseUserNames(answer))
            if (name.size() > 255)
                fault("a user name longer than its one-byte length");
    } catch (const fb::Error&) {
    }
    return 0;
}
