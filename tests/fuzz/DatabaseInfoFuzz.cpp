// Database information answers: the header items, the attached users' names and the
// server's version.
#include "fb/DatabaseInfo.h"
#include "fb/Error.h"
#include "fb/ServerVersion.h"
#include "fuzz/FuzzTargets.h"

#include <vector>

// Gives the same bytes to three parsers, each in its own try block, so that a refusal by one does
// not keep the next from running. Only fb::Error counts as a refusal; another exception leaves the
// function.
int fuzz::databaseInfo(const uint8_t* data, size_t size)
{
    const std::vector<unsigned char> answer(data, data + size);
    try {
        fb::parseDatabaseHeader(answer);
    } catch (const fb::Error&) {
    }
    try {
        for (const std::string& name : fb::parseUserNames(answer))
            if (name.size() > 255)
                fault("a user name longer than its one-byte length");
    } catch (const fb::Error&) {
    }
    try {
        const std::string text = fb::parseEngineVersion(answer);
        if (text.size() > 255)
            fault("a version string longer than its one-byte length");
        // Empty text gives four zeros and passes; a negative number would point to digits
        // overflowing an int.
        const fb::ServerVersion v = fb::parseServerVersion(text);
        if (v.major < 0 || v.minor < 0 || v.release < 0 || v.build < 0)
            fault("a negative version number");
    } catch (const fb::Error&) {
    }
    return 0;
}
