#pragma once

#include "fb/Client.h"

#include <string>

namespace testsupport {

// Creates a database (`host` as "localhost/PORT", `path` on the server) whose statistics
// report is long: `tables` tables, each with a primary key, three further indexes and
// `rowsPerTable` rows. Its "All Options" report has about 64 lines per table. Written without
// forced writes and in a few transactions (tables, indexes, rows), so that even thousands of
// tables take seconds, not minutes.
void createStatisticsDatabase(const std::string& host, const std::string& path, const fb::Login& login, int tables,
                              int rowsPerTable);

} // namespace testsupport
