/*
 * Turns traced statements and their aggregated groups into plain text. eventText writes a short
 * block for one event, aggregateText a table with a row for each group, and groupDetails a list of
 * lines about one group and its slowest run. The helpers of the unnamed namespace are shared, so
 * the user and the counts read the same in a single event and in a group's details. The functions
 * only read their arguments and keep no state between calls, so they can be called in any order.
 * Where a width is taken, zero or less turns the cutting off.
 */
#include "trace/TraceTexts.h"

#include "fb/SqlText.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <string_view>

namespace trace {

// A const at namespace scope is local to its file unless it is declared extern first, so this
// definition relies on the declaration in the included header to be visible elsewhere.
const char* const OwnStatementsOnly =
    "this login sees only the statements of its own attachments: the server gives the statements of every "
    "user's attachments only to a session of SYSDBA or of a login with the administrator role (RDB$ADMIN)";

namespace {

// The text cut to `width` characters, the last three of them "..." when it is longer; never
// in the middle of a character.
std::string cut(const std::string& text, size_t width)
{
    std::string s = text;
    // cutUtf8 shortens s in place and tells whether it had to; a text that fits comes back whole,
    // without dots.
    if (!fb::cutUtf8(s, width))
        return s;
    // The text is too long here. Up to width 3 there is room for dots only, and width - 3 would be
    // 0 or, being unsigned, wrap to a huge number. Width 2 gives "..".
    if (width <= 3)
        return std::string(width, '.');
    // Three more characters go to make room for the dots. At width 8, "SELECT * FROM T" is first
    // cut to "SELECT *" and then becomes "SELEC...".
    fb::cutUtf8(s, width - 3);
    return s + "...";
}

std::string fixed(double value, int decimals)
{
    char text[64];
    // The * of the format takes its precision from decimals: 12.36 with one decimal gives "12.4".
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string rightAligned(const std::string& text, size_t width)
{
    // A text that fills the column comes back unchanged, which also keeps the unsigned subtraction
    // from wrapping. Sizes are bytes, which equal characters for the titles and figures passed
    // here.
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string plural(int64_t count, const char* one, const char* many)
{
    // Just 1 takes the singular, so a count of 0 reads "0 writes".
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "SYSDBA (role R) from TCPv4 127.0.0.1/39060, /usr/bin/isql-fb, PID 4711"
std::string whoText(const TraceAttachment& a)
{
    std::string text = a.user.empty() ? "an unnamed user" : a.user;
    // Firebird reports a session without a role as NONE, so that is left out like an empty role.
    if (!a.role.empty() && a.role != "NONE")
        text += " (role " + a.role + ")";
    if (!a.protocol.empty() || !a.address.empty()) {
        text += " from";
        if (!a.protocol.empty())
            text += " " + a.protocol;
        if (!a.address.empty())
            text += " " + a.address;
    }
    if (!a.process.empty())
        text += ", " + a.process;
    if (a.processId)
        text += ", PID " + std::to_string(a.processId);
    return text;
}

// "1 record fetched, 1 read, 0 writes, 45 fetches, 0 marks"
std::string countsText(const TraceEvent& e)
{
    return plural(e.recordsFetched, "record", "records") + " fetched, " + plural(e.reads, "read", "reads") + ", "
           + plural(e.writes, "write", "writes") + ", " + plural(e.fetches, "fetch", "fetches") + ", "
           + plural(e.marks, "mark", "marks");
}

// The lines of a text, each behind an indent.
void indentedLines(std::vector<std::string>& out, const std::string& text, const std::string& indent)
{
    for (const std::string& line : fb::splitLines(text))
        out.push_back(indent + line);
}

// A parameter on one line: the line breaks of its value written as "\n" and "\r".
std::string oneLine(const std::string& parameter)
{
    // eventText gives each parameter one line; a raw line break in a value would look like a
    // further line of the event.
    std::string text;
    text.reserve(parameter.size());
    for (const char c : parameter) {
        if (c == '\n')
            text += "\\n";
        else if (c == '\r')
            text += "\\r";
        else
            text += c;
    }
    return text;
}

} // namespace

std::string eventText(const TraceEvent& event, int width)
{
    // Tested before the cast, since a negative int would become a huge size_t. 0 stands for no
    // cutting.
    const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
    // Each line is cut on its own and gets its line break afterwards, so the break is neither
    // counted nor cut off.
    auto line = [&](const std::string& text) { return (w ? cut(text, w) : text) + "\n"; };
    std::string text = line(event.time + "  " + std::to_string(event.elapsedMs) + " ms"
                            + (event.failed ? "  FAILED" : "") + "  " + whoText(event.attachment));
    text += line("  " + countsText(event));
    text += line("  " + normalisedStatement(event.sql));
    if (!event.plan.empty())
        text += line("  " + normalisedStatement(event.plan));
    for (const std::string& p : event.parameters)
        text += line("  " + oneLine(p));
    return text;
}

std::string aggregateText(const std::vector<StatementGroup>& groups, int width)
{
    if (groups.empty())
        return "No statement was traced.\n";
    // Titles, widths and figures are matched by index alone, so the row built below must list its
    // values in this same order.
    static constexpr const char* Titles[] = {"count", "failed", "total ms", "mean ms", "max ms",
                                             "p95 ms", "reads", "fetches"};
    static constexpr size_t Columns = std::size(Titles);
    std::vector<std::array<std::string, Columns>> rows;
    std::array<size_t, Columns> widths{};
    // Starting from the titles keeps a column at least as wide as its heading when its figures are
    // short.
    for (size_t i = 0; i < Columns; ++i)
        widths[i] = std::string_view(Titles[i]).size();
    for (const StatementGroup& g : groups) {
        std::array<std::string, Columns> row = {std::to_string(g.count),    std::to_string(g.failed),
                                                std::to_string(g.totalMs),  fixed(g.meanMs, 1),
                                                std::to_string(g.maxMs),    std::to_string(g.p95Ms),
                                                std::to_string(g.totalReads), std::to_string(g.totalFetches)};
        for (size_t i = 0; i < Columns; ++i)
            widths[i] = std::max(widths[i], row[i].size());
        rows.push_back(std::move(row));
    }
    // Each column counts its two spaces of gap. With no figure wider than its title, the widths
    // make 50 and the gaps 16, so 66. At width 120 the statement gets the other 54; at width 80
    // the 14 left are raised to 20 and the line runs to 86. The inner min keeps the subtraction
    // from wrapping when the figures alone exceed the line.
    size_t figures = 0;
    for (size_t i = 0; i < Columns; ++i)
        figures += widths[i] + 2;
    // The statement gets the rest of the line, at least 20 characters of it.
    const size_t statementWidth = width > 0 ? std::max<size_t>(20, static_cast<size_t>(width) - std::min<size_t>(
                                                                       figures, static_cast<size_t>(width)))
                                            : 0;
    std::string text;
    for (size_t i = 0; i < Columns; ++i)
        text += rightAligned(Titles[i], widths[i]) + "  ";
    text += "statement\n";
    // rows was filled in the order of groups, so r fits both. Nothing is sorted here: the table
    // keeps the order in which the groups were passed.
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t i = 0; i < Columns; ++i)
            text += rightAligned(rows[r][i], widths[i]) + "  ";
        text += (statementWidth ? cut(groups[r].text, statementWidth) : groups[r].text) + "\n";
    }
    return text;
}

std::vector<std::string> groupDetails(const StatementGroup& group)
{
    std::vector<std::string> lines;
    lines.push_back("Runs: " + std::to_string(group.count)
                    + (group.failed ? " (" + std::to_string(group.failed) + " failed)" : ""));
    lines.push_back("Time: total " + std::to_string(group.totalMs) + " ms, mean " + fixed(group.meanMs, 1)
                    + " ms, max " + std::to_string(group.maxMs) + " ms, 95th percentile "
                    + std::to_string(group.p95Ms) + " ms");
    lines.push_back("Pages: " + plural(group.totalReads, "read", "reads") + ", "
                    + plural(group.totalFetches, "fetch", "fetches") + " in all");
    lines.push_back("");
    lines.push_back("Statement:");
    // The slowest run's own statement is preferred; the group's text stands in when that run has
    // none.
    indentedLines(lines, group.slowest.sql.empty() ? group.text : group.slowest.sql, "  ");
    if (!group.slowest.plan.empty()) {
        lines.push_back("");
        lines.push_back("Plan of the slowest run:");
        indentedLines(lines, group.slowest.plan, "  ");
    }
    const TraceEvent& s = group.slowest;
    lines.push_back("");
    lines.push_back("Slowest run: " + s.time + " (the server's time), " + std::to_string(s.elapsedMs) + " ms"
                    + (s.failed ? ", failed" : ""));
    lines.push_back("  By " + whoText(s.attachment));
    // Stays empty without a transaction id, and the attachment line below then simply leaves that
    // part out.
    std::string transaction;
    if (s.transactionId) {
        transaction = ", transaction " + std::to_string(s.transactionId);
        // Transaction 12 that started as 10 with the options "READ_COMMITTED" ends up as ",
        // transaction 12 (started as 10; READ_COMMITTED)". With neither detail the brackets are
        // dropped too.
        std::string about = s.transactionOptions;
        if (s.initialTransactionId)
            about = "started as " + std::to_string(s.initialTransactionId) + (about.empty() ? "" : "; " + about);
        if (!about.empty())
            transaction += " (" + about + ")";
    }
    lines.push_back("  Attachment " + std::to_string(s.attachment.id) + transaction
                    + (s.statementId ? ", statement " + std::to_string(s.statementId) : ""));
    lines.push_back("  " + countsText(s));
    if (!s.parameters.empty()) {
        lines.push_back("  Parameters:");
        // A value's further lines go under its first, deeper in.
        for (const std::string& p : s.parameters) {
            const std::vector<std::string> valueLines = fb::splitLines(p);
            for (size_t i = 0; i < valueLines.size(); ++i)
                lines.push_back((i ? "      " : "    ") + valueLines[i]);
        }
    }
    return lines;
}

} // namespace trace
