#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace fb {

// How far a backup or restore is, read from its verbose lines as they come
// ("gbak:    writing table COUNTRY", "gbak:    writing data for table SALES",
// "gbak:   10000 records restored", "gbak:closing file, committing, and finishing. 78336 bytes written").
class BackupProgress {
public:
    void add(const std::string& line);

    int64_t tables() const { return m_tables; }          // tables named so far (views left out)
    int64_t tablesWithData() const { return m_tablesWithData; }   // tables whose rows are written or restored
    int64_t records() const { return m_records + m_tableRecords; }
    // The lines read so far.
    int64_t lines() const { return m_lines; }
    // The backup's size as its last line gives it.
    std::optional<int64_t> bytesWritten() const { return m_bytesWritten; }
    // True once the last step was reported ("finishing, closing, and going home" of a
    // restore, the bytes written of a backup).
    bool finished() const { return m_finished; }

    // "3 of 10 tables, 12,345 records": numbers with thousands separators.
    std::string text() const;

private:
    int64_t m_tables = 0;
    int64_t m_tablesWithData = 0;
    int64_t m_records = 0;        // of the tables before the current one
    int64_t m_tableRecords = 0;   // of the current table so far
    std::optional<int64_t> m_bytesWritten;
    int64_t m_lines = 0;
    bool m_finished = false;
};

// 1234567 as "1,234,567".
std::string groupedNumber(int64_t value);

} // namespace fb
