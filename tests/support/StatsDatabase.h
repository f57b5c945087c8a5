#pragma once

#include "fb/Attachment.h"
#include "fb/Transaction.h"
#include "support/TestServer.h"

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

// A database on the test server whose statistics report has one case of each finding on
// tables and indexes:
//  - VERS: 2,000 rows updated three times while a snapshot transaction stays open: back versions;
//  - LONGROWS: 2,000 rows of about 3,000 bytes, every second one deleted: a low fill of its
//    1,000 data pages;
//  - ONEVALUE: 12,000 rows, index ONEVALUE_FLAG over a column of a single value: duplicates;
//  - STALE: 12,000 distinct codes, index STALE_CODE made before the rows: its stored
//    selectivity is stale (as are those of the other indexes, all made on empty tables).
// The snapshot transaction stays open until endSnapshot() or the end of the object; the
// database is dropped then.
class AnalysisScenario {
public:
    explicit AnalysisScenario(const std::string& fileName);
    const ScratchDatabase& database() const { return m_database; }
    void endSnapshot();

private:
    ScratchDatabase m_database;
    fb::Attachment m_holder;
    fb::Transaction m_snapshot;
};

} // namespace testsupport
