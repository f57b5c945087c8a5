#pragma once

#include "fb/Attachment.h"

#include <string>

namespace testsupport {

// Creates a database (`host` as "localhost/PORT", `path` on the server) whose statistics
// report is long: `tables` tables, each with a primary key, three further indexes and
// `rowsPerTable` rows. Its "All Options" report has about 64 lines per table. Written without
// forced writes and in a few transactions (tables, indexes, rows), so that even thousands of
// tables take seconds, not minutes.
void createStatisticsDatabase(const std::string& host, const std::string& path, const fb::Login& login, int tables,
                              int rowsPerTable);

// Leaves a database with many deleted records (a table G of 100,000 rows, all deleted), so
// that its sweep has work to do for a while.
void leaveGarbage(fb::Attachment& attachment);

} // namespace testsupport
