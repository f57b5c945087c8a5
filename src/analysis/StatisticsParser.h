#pragma once

#include "analysis/StatisticsReport.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace analysis {

// Reads a statistics report line by line, as the statistics service streams it or as the
// server's gstat tool wrote it to a file (gstat -a -r; Debian calls the tool fbstat): the
// header page, every table with its data page, record and version figures, every index.
// Any text is taken: a line it does not understand is skipped and noted, a report cut
// anywhere yields what came before the cut and a note saying so.
//
//   StatisticsParser parser;
//   for (const std::string& line : lines) parser.addLine(line);
//   Report report = parser.finish();
class StatisticsParser {
public:
    // One line, without its line break (a trailing "\r" is dropped).
    void addLine(std::string_view line);
    // Ends the report: adds the notes on what was missing and hands the report over; the
    // parser starts afresh afterwards.
    Report finish();

    // For progress: the lines read so far, and the table being read ("" before the first).
    int64_t lines() const { return m_report.lines; }
    const std::string& currentTable() const;

private:
    enum class Section { Start, Header, VariableHeader, Files, Pages, End };

    void skip(std::string_view line);
    bool tableLine(std::string_view line);
    bool indexLine(std::string_view line);
    bool fillLine(std::string_view line);
    bool pairsLine(std::string_view line);
    void headerLine(std::string_view line);

    Report m_report;
    Section m_section = Section::Start;
    bool m_inIndex = false;
    bool m_afterEnd = false;   // lines came after the completion line
};

// A whole report given as text (lines end with "\n" or "\r\n").
Report parseReport(std::string_view text);

// A report file as gstat wrote it. Throws std::runtime_error naming the file and the reason
// when it cannot be read.
Report readReportFile(const std::string& path);

} // namespace analysis
