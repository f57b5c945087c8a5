#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fb {

class Attachment;

// Header data of a database, read with database information items.
struct DatabaseHeader {
    int odsMajor = 0;
    int odsMinor = 0;
    int64_t allocatedPages = 0;
    int64_t pageSize = 0;
    int64_t pageBuffers = 0;
    int sqlDialect = 1;          // 1 when the server does not answer the item
    int64_t sweepInterval = 0;
    bool forcedWrites = false;

    // Allocated pages times the page size, in whole kilobytes (64-bit arithmetic).
    int64_t sizeKB() const { return allocatedPages * pageSize / 1024; }
};

// Reads the header items of an attached database (one request).
DatabaseHeader readDatabaseHeader(Attachment& att);

// Parses the answer to the header request; exposed so that damaged answers can be tested.
DatabaseHeader parseDatabaseHeader(const std::vector<unsigned char>& answer);

// The items readDatabaseHeader asks for.
const std::vector<unsigned char>& databaseHeaderItems();

// The user names of the attachments to the database, one entry per attachment,
// in the server's order (a user attached twice appears twice).
std::vector<std::string> readUserNames(Attachment& att);
std::vector<std::string> parseUserNames(const std::vector<unsigned char>& answer);

} // namespace fb
