/*
 * Turns the verbose output of gbak into running counts of tables, records and bytes. Each line
 * goes through add, which strips it and matches it against fixed phrases; other lines only raise
 * the line count. Records are kept in two parts, finished tables and the current one, and text
 * reads their sum. Lines must come in the order gbak gave them, because a new table's data line
 * closes the count of the table before it.
 */
#include "fb/BackupProgress.h"

#include <cctype>

namespace fb {

namespace {

// The line without "gbak:" and without blanks at either end.
std::string body(const std::string& line)
{
    // Five is the length of "gbak:", which counts only at the very start of the line.
    size_t first = line.rfind("gbak:", 0) == 0 ? 5 : 0;
    size_t last = line.size();
    while (first < last && std::isspace(static_cast<unsigned char>(line[first])))
        ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(line[last - 1])))
        --last;
    return line.substr(first, last - first);
}

// The number at the start of text and the rest after it; false when it starts otherwise.
bool leadingNumber(const std::string& text, int64_t& value, std::string& rest)
{
    size_t i = 0;
    while (i < text.size() && i < 18 && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    // Eighteen digits always fit in int64_t, so stoll cannot overflow; a nineteenth digit makes
    // the whole text count as no number.
    if (i == 0 || (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))))
        return false;
    value = std::stoll(text.substr(0, i));
    rest = text.substr(i);
    return true;
}

bool startsWith(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

} // namespace

void BackupProgress::add(const std::string& line)
{
    ++m_lines;
    const std::string text = body(line);
    int64_t n = 0;
    std::string rest;
    if (startsWith(text, "writing table ") || startsWith(text, "restoring table ")) {
        ++m_tables;
    } else if (startsWith(text, "table ") && text.size() > 10 && text.compare(text.size() - 10, 10, " is a view") == 0) {
        --m_tables;   // the restore names views among its tables
    } else if (startsWith(text, "writing data for table ") || startsWith(text, "restoring data for table ")) {
        ++m_tablesWithData;
        // The previous table's total moves over before the current count restarts: after 10000 and
        // 12345 for one table, m_records grows by 12345.
        m_records += m_tableRecords;
        m_tableRecords = 0;
    } else if (leadingNumber(text, n, rest) && (rest == " records written" || rest == " records restored")) {
        // Every so many records of a table, and its total at its end.
        if (n > m_tableRecords)
            m_tableRecords = n;
    } else if (startsWith(text, "closing file, committing, and finishing.")) {
        // The fixed phrase is 40 characters long, so the tail starts right behind its full stop
        // and may be empty.
        const std::string tail = text.substr(40);
        std::string bytes = body(tail);
        if (leadingNumber(bytes, n, rest) && rest == " bytes written")
            m_bytesWritten = n;
        m_finished = true;
    } else if (text == "finishing, closing, and going home") {
        m_finished = true;
    }
}

std::string groupedNumber(int64_t value)
{
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    // A comma goes in wherever the digits left are a multiple of three: 1234567 gets one with 6
    // left and one with 3 left.
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

std::string BackupProgress::text() const
{
    std::string out = groupedNumber(m_tablesWithData) + " of " + groupedNumber(m_tables) + " tables";
    return out + ", " + groupedNumber(records()) + (records() == 1 ? " record" : " records");
}

} // namespace fb
