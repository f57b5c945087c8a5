/*
 * Reads the text output of Firebird's gstat line by line and builds a Report from it, tolerating
 * unknown lines and reports that were cut short. parseReport and readReportFile feed lines to
 * addLine, which follows the sections of the report and hands each line to the reader for its
 * form; finish then judges the whole and returns it. Figures go to the table or index opened last,
 * so lines must arrive in their original order. What cannot be read is counted and noted in the
 * report instead of thrown; exceptions are left to file access.
 */
#include "analysis/StatisticsParser.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace analysis {

namespace {

// The unknown lines named in the notes one by one; the rest are counted.
constexpr int64_t NamedSkippedLines = 10;
// How much of a skipped line a note quotes.
constexpr size_t QuotedLength = 80;
// Figures above this are no figures of a database (and would not stay exact as JSON numbers).
constexpr int64_t LargestFigure = int64_t(1) << 53;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// A text shorter than the prefix is simply unequal, since substr from 0 cuts to what is there.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Changes only A to Z, so the result does not depend on the locale and other bytes, such as those
// of UTF-8 names, pass unchanged.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameWords(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// The whole trimmed text must be a number from 0 to LargestFigure. Empty text, a negative number,
// an overflow and trailing characters as in "12 pages" all give nullopt, so a caller cannot
// mistake a half-read value for a figure.
std::optional<int64_t> toInteger(std::string_view s)
{
    s = trimmed(s);
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < 0 || v > LargestFigure)
        return std::nullopt;
    return v;
}

// Like toInteger, but with decimals and an optional percent sign, which is dropped without
// scaling: "72%" gives 72, not 0.72. Exponents are refused, as the fixed format stops before them.
std::optional<double> toNumber(std::string_view s)
{
    s = trimmed(s);
    if (!s.empty() && s.back() == '%')
        s = trimmed(s.substr(0, s.size() - 1));
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v) || v < 0)
        return std::nullopt;
    return v;
}

std::string quoted(std::string_view line)
{
    line = trimmed(line);
    std::string q(line.substr(0, QuotedLength));
    if (line.size() > QuotedLength)
        q += "...";
    return "\"" + q + "\"";
}

// "NAME (N)" with N a number: the name and the number.
bool splitNumbered(std::string_view line, std::string_view& name, int64_t& number)
{
    if (line.size() < 4 || line.back() != ')')
        return false;
    // Searching from the end lets a name contain the same pattern: "A (1) (130)" gives the name "A
    // (1)" and the number 130. An opening at position 0 would leave the name empty and is refused.
    const size_t open = line.rfind(" (");
    if (open == std::string_view::npos || open == 0)
        return false;
    // The length leaves out the two characters of " (" and the closing bracket. For "EMP (12)"
    // open is 3 and the size 8, so two characters from position 5 are read. The last character is
    // known to be ')', so the subtraction cannot wrap around.
    const std::optional<int64_t> n = toInteger(line.substr(open + 2, line.size() - open - 3));
    if (!n)
        return false;
    name = line.substr(0, open);
    number = *n;
    return true;
}

// A figure of a table or index: its name in the report (lower case) and where it goes.
template <typename Stats>
struct Figure {
    std::string_view key;
    std::optional<int64_t> Stats::*integer = nullptr;
    std::optional<double> Stats::*number = nullptr;
};

// Figures the report prints that the analysis does not keep.
constexpr std::string_view IgnoredTableFigures[] = {"level 0", "level 1", "level 2", "table size"};

// Keys are compared without regard to case and must match in full, so "data pages" does not catch
// "data page slots". Entries with a nullptr in the middle are decimals and go through toNumber.
const Figure<TableStats> TableFigures[] = {
    {"primary pointer page", &TableStats::primaryPointerPage},
    {"index root page", &TableStats::indexRootPage},
    {"total formats", &TableStats::totalFormats},
    {"used formats", &TableStats::usedFormats},
    {"average record length", nullptr, &TableStats::averageRecordLength},
    {"total records", &TableStats::records},
    {"average version length", nullptr, &TableStats::averageVersionLength},
    {"total versions", &TableStats::versions},
    {"max versions", &TableStats::maxVersions},
    {"average fragment length", nullptr, &TableStats::averageFragmentLength},
    {"total fragments", &TableStats::fragments},
    {"max fragments", &TableStats::maxFragments},
    {"average unpacked length", nullptr, &TableStats::averageUnpackedLength},
    {"compression ratio", nullptr, &TableStats::compressionRatio},
    {"pointer pages", &TableStats::pointerPages},
    {"data page slots", &TableStats::dataPageSlots},
    {"data pages", &TableStats::dataPages},
    {"average fill", nullptr, &TableStats::averageFill},
    {"primary pages", &TableStats::primaryPages},
    {"secondary pages", &TableStats::secondaryPages},
    {"swept pages", &TableStats::sweptPages},
    {"empty pages", &TableStats::emptyPages},
    {"full pages", &TableStats::fullPages},
    {"blobs", &TableStats::blobs},
    {"total length", &TableStats::blobsLength},
    {"blob pages", &TableStats::blobPages},
};

// Kept apart from the table figures because "compression ratio" occurs in both; whether an index
// is open decides which list is searched.
const Figure<IndexStats> IndexFigures[] = {
    {"root page", &IndexStats::rootPage},
    {"depth", &IndexStats::depth},
    {"leaf buckets", &IndexStats::leafBuckets},
    {"nodes", &IndexStats::nodes},
    {"average node length", nullptr, &IndexStats::averageNodeLength},
    {"total dup", &IndexStats::totalDuplicates},
    {"max dup", &IndexStats::maxDuplicates},
    {"average key length", nullptr, &IndexStats::averageKeyLength},
    {"compression ratio", nullptr, &IndexStats::keyCompressionRatio},
    {"average prefix length", nullptr, &IndexStats::averagePrefixLength},
    {"average data length", nullptr, &IndexStats::averageDataLength},
    {"clustering factor", &IndexStats::clusteringFactor},
    {"ratio", nullptr, &IndexStats::clusteringRatio},
};

// Sets the figure named key from its text; false when the key is not one of the figures or
// the value is no number of its kind.
template <typename Stats, size_t N>
bool setFigure(Stats& stats, const Figure<Stats> (&figures)[N], std::string_view key, std::string_view value)
{
    for (const Figure<Stats>& f : figures) {
        if (!sameWords(f.key, key))
            continue;
        // The value is written only after it has been converted, so an unreadable one leaves an
        // earlier figure in place.
        if (f.integer) {
            if (const std::optional<int64_t> v = toInteger(value))
                stats.*f.integer = v;
            else
                return false;
        } else if (const std::optional<double> v = toNumber(value)) {
            stats.*f.number = v;
        } else {
            return false;
        }
        return true;
    }
    return false;
}

// "Data pages: total 104, encrypted 0, non-crypted 104": the encryption figures of gstat -e.
bool encryptionLine(std::string_view line)
{
    const size_t colon = line.find(": total ");
    return colon != std::string_view::npos && line.substr(0, colon).ends_with("pages")
        && line.find("non-crypted") != std::string_view::npos;
}

} // namespace

// The number of distinct keys is nodes minus duplicates, and the selectivity is one divided by
// that. 1000 nodes with 750 duplicates leave 250 keys, which gives 0.004. An empty index, or
// duplicates not below the nodes, would make the divisor zero or negative and gives nullopt.
std::optional<double> IndexStats::selectivity() const
{
    if (!nodes || !totalDuplicates || *nodes <= 0 || *totalDuplicates < 0 || *totalDuplicates >= *nodes)
        return std::nullopt;
    return 1.0 / static_cast<double>(*nodes - *totalDuplicates);
}

const std::string& StatisticsParser::currentTable() const
{
    static const std::string none;
    return m_report.tables.empty() ? none : m_report.tables.back().name;
}

// The counter is raised before the test, so the first NamedSkippedLines lines are quoted with
// their number. finish adds one note for the rest: with 13 skipped lines, 10 are quoted and the
// note speaks of 3 further ones.
void StatisticsParser::skip(std::string_view line)
{
    ++m_report.skippedLines;
    if (m_report.skippedLines <= NamedSkippedLines)
        m_report.notes.push_back("Line " + std::to_string(m_report.lines) + " was not understood and was skipped: "
                                 + quoted(line) + ".");
}

// Opens a new table, which becomes the target of the lines that follow. Clearing m_inIndex
// matters: it ends the previous table's last index, so figures go to the table until an index line
// comes.
bool StatisticsParser::tableLine(std::string_view line)
{
    std::string_view name;
    int64_t id = 0;
    if (!splitNumbered(line, name, id))
        return false;
    TableStats table;
    table.name = std::string(name);
    table.id = id;
    m_report.tables.push_back(std::move(table));
    m_inIndex = false;
    return true;
}

bool StatisticsParser::indexLine(std::string_view line)
{
    // An index needs a table to belong to; without one the line is refused, which also keeps
    // back() below from being called on an empty vector.
    if (!startsWith(line, "Index ") || m_report.tables.empty())
        return false;
    std::string_view name;
    int64_t id = 0;
    if (!splitNumbered(line.substr(6), name, id))
        return false;
    IndexStats index;
    index.name = std::string(name);
    index.id = id;
    m_report.tables.back().indexes.push_back(std::move(index));
    m_inIndex = true;
    return true;
}

// "0 - 19% = 12": one row of a fill distribution.
bool StatisticsParser::fillLine(std::string_view line)
{
    const size_t dash = line.find(" - ");
    const size_t equals = line.find("% = ");
    if (dash == std::string_view::npos || equals == std::string_view::npos || equals < dash || m_report.tables.empty())
        return false;
    const std::optional<int64_t> from = toInteger(line.substr(0, dash));
    // In "20 - 39% = 12" dash is 2 and equals is 7, so the upper bound is the two characters from
    // position 5 and the page count starts at position 11.
    const std::optional<int64_t> to = toInteger(line.substr(dash + 3, equals - dash - 3));
    const std::optional<int64_t> pages = toInteger(line.substr(equals + 4));
    // Only the five rows 0 - 19 to 80 - 99 are accepted, which keeps the slot from / 20 between 0
    // and 4. The row 20 - 39 goes to slot 1.
    if (!from || !to || !pages || *from % 20 != 0 || *from < 0 || *from > 80 || *to != *from + 19)
        return false;
    TableStats& table = m_report.tables.back();
    // Binds to the optional of the open index or else of the table. The first row creates the
    // distribution and the later ones write into the same one.
    std::optional<FillDistribution>& fill = m_inIndex && !table.indexes.empty() ? table.indexes.back().fill : table.fill;
    if (!fill)
        fill = FillDistribution{};
    (*fill)[static_cast<size_t>(*from / 20)] = *pages;
    return true;
}

// "Key: value, key: value": figures of the table or index being read. True when at least one
// of them is known.
bool StatisticsParser::pairsLine(std::string_view line)
{
    if (m_report.tables.empty())
        return false;
    TableStats& table = m_report.tables.back();
    // The pointer leads into the vector of indexes and is valid for this call, in which nothing is
    // added to that vector.
    IndexStats* index = m_inIndex && !table.indexes.empty() ? &table.indexes.back() : nullptr;
    bool known = false;
    while (!line.empty()) {
        const size_t comma = line.find(',');
        const std::string_view pair = line.substr(0, comma);
        line = comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1);
        const size_t colon = pair.find(':');
        // A piece without a colon is passed over without making the line fail. A line with one
        // known and one unknown figure is therefore taken as understood, and the unknown one
        // leaves no note.
        if (colon == std::string_view::npos)
            continue;
        const std::string_view key = trimmed(pair.substr(0, colon));
        const std::string_view value = pair.substr(colon + 1);
        // setFigure stands to the left of the "or" on purpose: with known first, short-circuiting
        // would stop storing figures after the first hit on the line.
        if (index)
            known = setFigure(*index, IndexFigures, key, value) || known;
        else
            known = setFigure(table, TableFigures, key, value)
                || std::any_of(std::begin(IgnoredTableFigures), std::end(IgnoredTableFigures),
                               [&](std::string_view k) { return sameWords(k, key); })
                || known;
    }
    return known;
}

// "\tPage size\t\t8192" or, in the variable part, "\tSweep interval:\t\t5000".
void StatisticsParser::headerLine(std::string_view line)
{
    // The first tab ends the key, and trimming the value removes the further tabs of the column
    // layout. A line with neither a tab nor a double blank becomes a key with an empty value.
    size_t split = line.find('\t');
    if (split == std::string_view::npos)
        split = line.find("  ");   // tabs turned into blanks by an editor
    std::string_view key = trimmed(line.substr(0, split));
    const std::string_view value = split == std::string_view::npos ? std::string_view() : trimmed(line.substr(split));
    if (key.ends_with(':'))
        key = trimmed(key.substr(0, key.size() - 1));
    Header& h = m_report.header;
    // Every field is kept as text, known or not; the members below are an extra for those the
    // analysis uses.
    h.fields.emplace_back(std::string(key), std::string(value));
    const struct {
        std::string_view key;
        std::optional<int64_t> Header::*field;
    } integers[] = {
        {"Page size", &Header::pageSize},
        {"Oldest transaction", &Header::oldestTransaction},
        {"Oldest active", &Header::oldestActive},
        {"Oldest snapshot", &Header::oldestSnapshot},
        {"Next transaction", &Header::nextTransaction},
        {"Next attachment ID", &Header::nextAttachmentId},
        {"Page buffers", &Header::pageBuffers},
        {"Database dialect", &Header::dialect},
        {"Sweep interval", &Header::sweepInterval},
    };
    for (const auto& i : integers)
        if (sameWords(key, i.key))
            h.*i.field = toInteger(value);
    if (sameWords(key, "ODS version"))
        h.odsVersion = std::string(value);
    else if (sameWords(key, "Creation date"))
        h.creationDate = std::string(value);
    else if (sameWords(key, "Attributes"))
        h.attributes = std::string(value);
}

// The order of the tests matters: the end state comes first, then section marks, then table lines,
// and last the reader of the current section. One call takes one line without its line feed; a
// carriage return at its end is trimmed with the other blanks.
void StatisticsParser::addLine(std::string_view raw)
{
    // Blank lines are counted too, so the numbers in the notes match the lines of the text.
    ++m_report.lines;
    // Only the end is trimmed here, because the blanks in front are needed below to tell indented
    // lines from the others.
    while (!raw.empty() && isBlank(raw.back()))
        raw.remove_suffix(1);
    const std::string_view line = trimmed(raw);
    if (line.empty())
        return;
    const bool indented = isBlank(raw.front());

    if (m_section == Section::End) {
        // The flag limits this to one note however many lines follow. Blank lines have already
        // returned above and do not trigger it.
        if (!m_afterEnd)
            m_report.notes.push_back("Lines after the report's completion line (from line "
                                     + std::to_string(m_report.lines) + ") were not read.");
        m_afterEnd = true;
        return;
    }
    // Lines that mark the sections, wherever they come.
    if (!indented) {
        // The name is taken once, and only before a section has begun. The prefix has 10
        // characters and the closing quote one more, hence the size minus 11.
        if (startsWith(line, "Database \"") && line.back() == '"' && m_report.header.database.empty()
            && m_section == Section::Start) {
            m_report.header.database = std::string(line.substr(10, line.size() - 11));
            return;
        }
        if (startsWith(line, "Gstat execution time")) {
            m_report.header.executionTime = std::string(trimmed(line.substr(20)));
            return;
        }
        if (line == "Database header page information:") {
            m_section = Section::Header;
            return;
        }
        if (line == "Database file sequence:") {
            m_section = Section::Files;
            return;
        }
        if (startsWith(line, "Analyzing database pages")) {
            m_section = Section::Pages;
            return;
        }
    }
    // Indentation separates tables from indexes: "Index X (0)" also fits the pattern of a table
    // line, so an indented line must not be tried as a table.
    if (m_section == Section::Pages && !indented && tableLine(line))
        return;
    if (startsWith(line, "Gstat completion time")) {
        m_report.complete = true;
        m_section = Section::End;
        return;
    }

    switch (m_section) {
    case Section::Header:
    case Section::VariableHeader:
        // Branches with an empty statement mark lines that are recognised but carry nothing to
        // store, so they do not reach skip. The indented lines of both header parts go to
        // headerLine.
        if (line == "Variable header data:")
            m_section = Section::VariableHeader;
        else if (line == "*END*" && m_section == Section::VariableHeader)
            ;
        else if (!indented && encryptionLine(line))
            ;
        else if (indented)
            headerLine(line);
        else
            skip(line);
        return;
    case Section::Files:
        if (!startsWith(line, "File ") && !encryptionLine(line))
            skip(line);
        return;
    case Section::Pages:
        // Fill rows start with a digit, the rest with a word.
        if ((line.front() >= '0' && line.front() <= '9') ? fillLine(line)
                                                          : indexLine(line) || line == "Fill distribution:" || pairsLine(line))
            return;
        skip(line);
        return;
    case Section::Start:
        // A table's section on its own (copied out of a report, without the lines before it).
        if (!indented && tableLine(line))
            m_section = Section::Pages;
        else if (!encryptionLine(line))
            skip(line);
        return;
    case Section::End:
        return;
    }
}

// Returns the report and leaves the parser as new, ready for another text. The checks below build
// on each other: whether the text is a report at all is settled before notes on missing parts are
// added.
Report StatisticsParser::finish()
{
    Report report = std::move(m_report);
    if (report.skippedLines > NamedSkippedLines)
        report.notes.push_back(std::to_string(report.skippedLines - NamedSkippedLines)
                               + " further lines were not understood and were skipped.");
    // A line that looks like a table's ("NAME (12)") is no report without a figure under it.
    const bool tableFigures = std::any_of(report.tables.begin(), report.tables.end(), [](const TableStats& t) {
        return t.primaryPointerPage || t.indexRootPage || t.records || t.dataPages || !t.indexes.empty();
    });
    // One sign is enough: a database name, a header field or a table with a figure. Otherwise the
    // tables are dropped, so ordinary text with a line like "Chapter (3)" does not come out as a
    // table.
    report.holdsReport = report.lines > 0
        && (!report.header.database.empty() || !report.header.fields.empty() || tableFigures);
    if (!report.holdsReport) {
        report.tables.clear();
        report.notes.push_back("The text holds no statistics report.");
    } else {
        if (!report.header.nextTransaction)
            report.notes.push_back("The report has no header page: the transaction counters are unknown.");
        if (!report.complete) {
            if (m_section == Section::Pages && !report.tables.empty())
                report.notes.push_back("The report ends inside table " + report.tables.back().name + " (after line "
                                       + std::to_string(report.lines)
                                       + "): its figures may be incomplete, and any tables after it are missing.");
            else
                report.notes.push_back("The report ends before its completion line (after line "
                                       + std::to_string(report.lines) + "): it was cut short.");
        }
    }
    // Computed after tables may have been cleared, so a text that holds no report gives false.
    report.hasRecordVersions = std::any_of(report.tables.begin(), report.tables.end(),
                                           [](const TableStats& t) { return t.records.has_value(); });
    *this = StatisticsParser();
    return report;
}

Report parseReport(std::string_view text)
{
    StatisticsParser parser;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        parser.addLine(text.substr(0, end));
        // A line feed at the very end leaves nothing to read, so no extra empty line is counted.
        // std::getline in readReportFile behaves the same, and both ways give the same line
        // numbers.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return parser.finish();
}

Report readReportFile(const std::string& path)
{
    std::error_code ec;
    // On some platforms a folder can be opened as a stream and fails only on reading, so it is
    // refused by name first. With ec the test itself does not throw; a path that cannot be
    // examined goes on to the open below, which reports the error.
    if (std::filesystem::is_directory(path, ec))
        throw std::runtime_error("cannot read \"" + path + "\": it is a folder");
    // Binary mode hands over the bytes as they are on each platform; carriage returns are trimmed
    // in addLine.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read \"" + path + "\": " + std::strerror(errno));
    StatisticsParser parser;
    for (std::string line; std::getline(in, line);)
        parser.addLine(line);
    // The loop ends both at the end of the file and on a read error. Without this test a failed
    // read would pass for a report that was cut short.
    if (in.bad())
        throw std::runtime_error("cannot read \"" + path + "\": " + std::strerror(errno));
    return parser.finish();
}

} // namespace analysis
