#include "trace/TraceParser.h"

#include "fb/SqlText.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace trace {

namespace {

constexpr std::string_view StatementFinish = "EXECUTE_STATEMENT_FINISH";
constexpr std::string_view FailedPrefix = "FAILED ";
constexpr std::string_view UnauthorizedPrefix = "UNAUTHORIZED ";
constexpr std::string_view SessionStarted = "Trace session ID ";
// Notices beyond these are not kept: the server repeats few, and lines that no event took
// cannot grow without bound.
constexpr size_t MaxNotices = 200;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool allDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

// A whole number of the output; false when it is none or too large.
bool number(std::string_view text, int64_t& value)
{
    if (!allDigits(text))
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// "2027-01-04T13:49:30.7660": the fixed form the server writes its times in.
bool isTimestamp(std::string_view t)
{
    constexpr std::string_view form = "dddd-dd-ddTdd:dd:dd.dddd";
    if (t.size() != form.size())
        return false;
    for (size_t i = 0; i < form.size(); ++i) {
        if (form[i] == 'd' ? !isDigit(t[i]) : t[i] != form[i])
            return false;
    }
    return true;
}

// The event's kind in its header line, or empty when the line is no header:
// "TIME (PID:0xTHREAD) KIND".
std::string_view headerKind(std::string_view line)
{
    constexpr size_t timeLength = 24;
    if (line.size() < timeLength + 2 || !isTimestamp(line.substr(0, timeLength)) || line.substr(timeLength, 2) != " (")
        return {};
    size_t i = timeLength + 2;
    const size_t pidStart = i;
    while (i < line.size() && isDigit(line[i]))
        ++i;
    if (i == pidStart || line.substr(i, 3) != ":0x")
        return {};
    i += 3;
    const size_t threadStart = i;
    while (i < line.size() && isHexDigit(line[i]))
        ++i;
    if (i == threadStart || line.substr(i, 2) != ") ")
        return {};
    const std::string_view kind = line.substr(i + 2);
    if (kind.empty())
        return {};
    for (const char c : kind) {
        if (!((c >= 'A' && c <= 'Z') || c == '_' || c == ' ' || isDigit(c)))
            return {};
    }
    return kind;
}

// The statement kinds: a statement that finished, also with an error or refused.
bool isStatementKind(std::string_view kind, bool* failed = nullptr)
{
    bool bad = false;
    if (startsWith(kind, FailedPrefix)) {
        kind.remove_prefix(FailedPrefix.size());
        bad = true;
    } else if (startsWith(kind, UnauthorizedPrefix)) {
        kind.remove_prefix(UnauthorizedPrefix.size());
        bad = true;
    }
    if (failed)
        *failed = bad;
    return kind == StatementFinish;
}

bool isRule(std::string_view line, char c)
{
    return line.size() >= 20 && std::all_of(line.begin(), line.end(), [c](char x) { return x == c; });
}

// "1 records fetched"
bool recordsFetched(std::string_view line, int64_t& records)
{
    constexpr std::string_view suffix = " records fetched";
    if (line.size() <= suffix.size() || line.substr(line.size() - suffix.size()) != suffix)
        return false;
    return number(line.substr(0, line.size() - suffix.size()), records);
}

// "      0 ms, 1 read(s), 2 write(s), 45 fetch(es), 5 mark(s)": each count after the time may be
// missing (the server leaves out the ones that are zero).
bool countsLine(std::string_view line, TraceEvent* event)
{
    size_t i = 0;
    while (i < line.size() && line[i] == ' ')
        ++i;
    line.remove_prefix(i);
    const size_t ms = line.find(" ms");
    int64_t elapsed = 0;
    if (ms == std::string_view::npos || !number(line.substr(0, ms), elapsed))
        return false;
    line.remove_prefix(ms + 3);
    struct Count {
        std::string_view unit;
        int64_t TraceEvent::*field;
    };
    static constexpr Count counts[] = {{" read(s)", &TraceEvent::reads},
                                       {" write(s)", &TraceEvent::writes},
                                       {" fetch(es)", &TraceEvent::fetches},
                                       {" mark(s)", &TraceEvent::marks}};
    int64_t values[4] = {0, 0, 0, 0};
    size_t next = 0;
    while (!line.empty()) {
        if (!startsWith(line, ", "))
            return false;
        line.remove_prefix(2);
        size_t digits = 0;
        while (digits < line.size() && isDigit(line[digits]))
            ++digits;
        int64_t value = 0;
        if (!number(line.substr(0, digits), value))
            return false;
        line.remove_prefix(digits);
        // The counts come in their one order, each at most once.
        while (next < 4 && !startsWith(line, counts[next].unit))
            ++next;
        if (next == 4)
            return false;
        values[next] = value;
        line.remove_prefix(counts[next].unit.size());
        ++next;
    }
    if (event) {
        event->elapsedMs = elapsed;
        for (size_t c = 0; c < 4; ++c)
            event->*counts[c].field = values[c];
    }
    return true;
}

// "param3 = integer, ..." for n = 3.
bool isParameterLine(std::string_view line, size_t n)
{
    constexpr std::string_view Param = "param";
    if (!startsWith(line, Param))
        return false;
    line.remove_prefix(Param.size());
    char digits[24];
    const auto [digitsEnd, error] = std::to_chars(digits, digits + sizeof digits, n);
    const std::string_view index(digits, static_cast<size_t>(digitsEnd - digits));
    return error == std::errc() && startsWith(line, index) && line.substr(index.size(), 3) == " = ";
}

// "...1 more arguments skipped..."
bool isSkippedParameters(std::string_view line)
{
    return startsWith(line, "...") && line.size() > 6 && line.substr(line.size() - 3) == "..."
           && line.find(" more arguments skipped") != std::string_view::npos;
}

// The parameters of an event in lines [first, end): "param0 = TYPE, \"VALUE\"", "param1 = ...",
// in order, perhaps followed by "...N more arguments skipped...". The server writes a value as
// it is, so a value may run over lines (a text with line breaks; before Firebird 5 a binary
// value's bytes too, cut at its first zero byte); every parameter ends with the quote that
// closes its value. Gives the parameters, each with its value's line breaks, or nothing when
// the lines are no such list.
std::optional<std::vector<std::string>> parameterList(const std::vector<std::string>& body, size_t first, size_t end)
{
    if (first >= end || !isParameterLine(body[first], 0))
        return std::nullopt;
    std::vector<std::string> parameters{body[first]};
    bool skipped = false;
    for (size_t i = first + 1; i < end; ++i) {
        const std::string& line = body[i];
        const bool closed = !skipped && !parameters.back().empty() && parameters.back().back() == '"';
        if (closed && isParameterLine(line, parameters.size())) {
            parameters.push_back(line);
        } else if (closed && i + 1 == end && isSkippedParameters(line)) {
            parameters.push_back(line);
            skipped = true;
        } else {
            // A line of the value before (which may itself hold a quote at a line's end).
            parameters.back() += '\n';
            parameters.back() += line;
        }
    }
    if (!skipped && (parameters.back().empty() || parameters.back().back() != '"'))
        return std::nullopt;
    return parameters;
}

// "\t/data/employee.fdb (ATT_31, SYSDBA:NONE, UTF8, TCPv4:127.0.0.1/39060)"
bool attachmentLine(std::string_view line, TraceAttachment& a)
{
    if (line.empty() || line[0] != '\t' || line.size() < 2 || line[1] == '\t' || line.back() != ')')
        return false;
    line.remove_prefix(1);
    const size_t open = line.rfind(" (ATT_");
    if (open == std::string_view::npos)
        return false;
    a.database = std::string(line.substr(0, open));
    std::string_view inside = line.substr(open + 6, line.size() - open - 7);
    // "(ATT_5, <unknown, bug?>)": an attachment the server could not describe.
    constexpr std::string_view Undescribed = ", <unknown, bug?>";
    if (inside.ends_with(Undescribed))
        return number(inside.substr(0, inside.size() - Undescribed.size()), a.id);
    std::vector<std::string_view> parts;
    for (size_t from = 0;;) {
        const size_t comma = inside.find(", ", from);
        parts.push_back(inside.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
        if (comma == std::string_view::npos)
            break;
        from = comma + 2;
    }
    if (!number(parts.front(), a.id))
        return false;
    if (parts.size() >= 4) {
        const std::string_view where = parts.back();
        const size_t colon = where.find(':');
        a.protocol = std::string(where.substr(0, colon));
        a.address = colon == std::string_view::npos ? std::string() : std::string(where.substr(colon + 1));
        a.charset = std::string(parts[parts.size() - 2]);
        // A user's name may hold ", ": what lies between the id and the character set.
        const std::string_view first = parts[1];
        const std::string_view last = parts[parts.size() - 3];
        const std::string_view who(first.data(), static_cast<size_t>(last.data() + last.size() - first.data()));
        const size_t roleColon = who.rfind(':');
        a.user = std::string(who.substr(0, roleColon));
        a.role = roleColon == std::string_view::npos ? std::string() : std::string(who.substr(roleColon + 1));
    } else if (parts.size() >= 2) {
        const size_t roleColon = parts[1].rfind(':');
        a.user = std::string(parts[1].substr(0, roleColon));
        a.role = roleColon == std::string_view::npos ? std::string() : std::string(parts[1].substr(roleColon + 1));
        if (parts.size() == 3)
            a.charset = std::string(parts[2]);
    }
    return true;
}

// "\t/usr/bin/isql-fb:23456"
bool processLine(std::string_view line, TraceAttachment& a)
{
    if (line.size() < 2 || line[0] != '\t' || line[1] == '\t')
        return false;
    line.remove_prefix(1);
    const size_t colon = line.rfind(':');
    int64_t pid = 0;
    if (colon == std::string_view::npos || !number(line.substr(colon + 1), pid))
        return false;
    a.process = std::string(line.substr(0, colon));
    a.processId = pid;
    return true;
}

// "\t\t(TRA_173, CONCURRENCY | WAIT | READ_WRITE)"; a transaction that COMMIT or ROLLBACK
// RETAINING gave a new number names the one it started with: "(TRA_175, INIT_173, ...)".
bool transactionLine(std::string_view line, TraceEvent& e)
{
    if (!startsWith(line, "\t\t(TRA_") || line.back() != ')')
        return false;
    line = line.substr(7, line.size() - 8);
    size_t comma = line.find(", ");
    if (!number(line.substr(0, comma), e.transactionId))
        return false;
    if (comma == std::string_view::npos)
        return true;
    line.remove_prefix(comma + 2);
    constexpr std::string_view Init = "INIT_";
    if (startsWith(line, Init)) {
        comma = line.find(", ");
        if (number(line.substr(Init.size(), comma - Init.size()), e.initialTransactionId))
            line = comma == std::string_view::npos ? std::string_view() : line.substr(comma + 2);
        else
            e.initialTransactionId = 0;
    }
    e.transactionOptions = std::string(line);
    return true;
}

enum class StatementLine { None, Numbered, Unknown };

// "Statement 27:", or "Statement 27, <unknown, bug?>:" when the server had no text for the
// statement (nothing of it follows then, not even the rule).
StatementLine statementLine(std::string_view line, int64_t& id)
{
    constexpr std::string_view Prefix = "Statement ";
    constexpr std::string_view Unknown = ", <unknown, bug?>:";
    if (!startsWith(line, Prefix) || line.size() <= Prefix.size() + 1 || line.back() != ':')
        return StatementLine::None;
    line.remove_prefix(Prefix.size());
    if (line.ends_with(Unknown))
        return number(line.substr(0, line.size() - Unknown.size()), id) ? StatementLine::Unknown : StatementLine::None;
    return number(line.substr(0, line.size() - 1), id) ? StatementLine::Numbered : StatementLine::None;
}

std::string joined(const std::vector<std::string>& lines, size_t from, size_t to)
{
    std::string text;
    for (size_t i = from; i < to; ++i) {
        if (i > from)
            text += '\n';
        text += lines[i];
    }
    return text;
}

} // namespace

bool isEventHeader(const std::string& line) { return !headerKind(line).empty(); }

std::optional<TraceEvent> parseStatementEvent(const std::string& header, const std::vector<std::string>& body,
                                              bool keepParameters)
{
    TraceEvent e;
    const std::string_view kind = headerKind(header);
    if (kind.empty() || !isStatementKind(kind, &e.failed))
        return std::nullopt;
    e.time = header.substr(0, 24);
    e.kind = std::string(kind);

    // The attachment, the client's process and the transaction, each on a line of its own;
    // the last two may be missing.
    size_t i = 0;
    if (i >= body.size() || !attachmentLine(body[i], e.attachment))
        return std::nullopt;
    ++i;
    if (i < body.size() && processLine(body[i], e.attachment))
        ++i;
    if (i < body.size() && transactionLine(body[i], e))
        ++i;
    while (i < body.size() && body[i].empty())
        ++i;
    // "Statement N:" and the rule before the text; a statement without a number has the rule
    // alone.
    if (i >= body.size())
        return std::nullopt;
    switch (statementLine(body[i], e.statementId)) {
    case StatementLine::Numbered:
        if (i + 1 >= body.size() || !isRule(body[i + 1], '-'))
            return std::nullopt;
        i += 2;
        break;
    case StatementLine::Unknown:
        ++i;
        break;
    case StatementLine::None:
        if (!isRule(body[i], '-'))
            return std::nullopt;
        ++i;
        break;
    }
    const size_t textStart = i;

    // The tail, read from the back: the counts, the records fetched, the parameters (between
    // two empty lines).
    size_t end = body.size();
    while (end > textStart && body[end - 1].empty())
        --end;
    if (end < textStart + 2 || !countsLine(body[end - 1], &e) || !recordsFetched(body[end - 2], e.recordsFetched))
        return std::nullopt;
    end -= 2;
    if (end > textStart && body[end - 1].empty()) {
        // The first line "param0 = " after an empty line that begins a list reaching to the
        // tail: a value may hold any line, so a later one may be part of a value. (A text that
        // holds such a list itself is cut there: runs of the same text stay alike.)
        for (size_t first = textStart + 1; first + 1 < end; ++first) {
            if (!body[first - 1].empty() || !isParameterLine(body[first], 0))
                continue;
            if (std::optional<std::vector<std::string>> parameters = parameterList(body, first, end - 1)) {
                if (keepParameters)
                    e.parameters = std::move(*parameters);
                end = first - 1;
                break;
            }
        }
    }
    // The plan follows the last rule of carets; the text cannot hold that rule after the plan.
    size_t textEnd = end;
    for (size_t r = end; r > textStart; --r) {
        if (isRule(body[r - 1], '^')) {
            textEnd = r - 1;
            e.plan = joined(body, r, end);
            break;
        }
    }
    e.sql = joined(body, textStart, textEnd);
    return e;
}

TraceParser::TraceParser(bool keepParameters) : m_keepParameters(keepParameters) {}

void TraceParser::feed(const std::vector<std::string>& lines, std::vector<TraceEvent>& events)
{
    for (const std::string& line : lines) {
        const std::string_view kind = headerKind(line);
        if (!kind.empty()) {
            if (m_inEvent)
                endEvent(events);
            m_inEvent = true;
            m_statement = isStatementKind(kind);
            m_header = line;
            m_body.clear();
            continue;
        }
        if (!m_inEvent) {
            outsideLine(line);
            continue;
        }
        if (line.empty()) {
            // A statement's event ends after its counts; any other at its first empty line.
            int64_t records = 0;
            if (!m_statement
                || (m_body.size() >= 2 && countsLine(m_body.back(), nullptr)
                    && recordsFetched(m_body[m_body.size() - 2], records))) {
                endEvent(events);
                continue;
            }
        }
        m_body.push_back(line);
    }
}

void TraceParser::finish(std::vector<TraceEvent>& events)
{
    if (m_inEvent)
        endEvent(events, true);
}

std::vector<std::string> TraceParser::takeNotices()
{
    std::vector<std::string> notices;
    notices.swap(m_notices);
    return notices;
}

void TraceParser::endEvent(std::vector<TraceEvent>& events, bool atEnd)
{
    m_inEvent = false;
    if (!m_statement) {
        ++m_skipped;
    } else if (std::optional<TraceEvent> event = parseStatementEvent(m_header, m_body, m_keepParameters)) {
        events.push_back(std::move(*event));
    } else if (atEnd) {
        ++m_cutOff;
    } else {
        ++m_unreadable;
    }
    m_header.clear();
    m_body.clear();
}

void TraceParser::outsideLine(const std::string& line)
{
    const std::string text = fb::trimmedText(line);
    if (text.empty())
        return;
    if (startsWith(text, SessionStarted)) {
        // "Trace session ID 5 started"
        std::string_view rest = std::string_view(text).substr(SessionStarted.size());
        const size_t blank = rest.find(' ');
        int64_t id = 0;
        if (blank != std::string_view::npos && rest.substr(blank) == " started" && number(rest.substr(0, blank), id)) {
            if (!m_sessionId)
                m_sessionId = id;
            return;
        }
    }
    if (m_seenNotices.size() >= MaxNotices
        || std::find(m_seenNotices.begin(), m_seenNotices.end(), text) != m_seenNotices.end())
        return;
    m_seenNotices.push_back(text);
    m_notices.push_back(text);
}

} // namespace trace
