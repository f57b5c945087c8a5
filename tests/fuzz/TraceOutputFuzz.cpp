// A user trace session's output: any text read as the lines of a session gives the same
// events whole and in pieces, each event's text folded once stays as it is when folded
// again, and the aggregate counts every event. Any text as a database name either makes a
// configuration of one section or is refused.
#include "fb/SqlText.h"
#include "fuzz/FuzzTargets.h"
#include "trace/Aggregate.h"
#include "trace/TraceConfig.h"
#include "trace/TraceParser.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<trace::TraceEvent> parse(const std::vector<std::string>& lines, size_t piece)
{
    trace::TraceParser parser(true);
    std::vector<trace::TraceEvent> events;
    for (size_t i = 0; i < lines.size(); i += piece)
        parser.feed(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(i),
                                             lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), i + piece))),
                    events);
    parser.finish(events);
    parser.takeNotices();
    return events;
}

} // namespace

int fuzz::traceOutput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = fb::splitLines(text);
    const std::vector<trace::TraceEvent> whole = parse(lines, lines.size() ? lines.size() : 1);
    const std::vector<trace::TraceEvent> single = parse(lines, 1);
    if (whole.size() != single.size())
        fault("a session's output gives other events line by line than whole");
    trace::Aggregate aggregate;
    for (size_t i = 0; i < whole.size(); ++i) {
        if (whole[i].sql != single[i].sql || whole[i].plan != single[i].plan
            || whole[i].parameters != single[i].parameters || whole[i].elapsedMs != single[i].elapsedMs)
            fault("an event read line by line differs from the event read whole");
        const std::string folded = trace::normalisedStatement(whole[i].sql);
        if (trace::normalisedStatement(folded) != folded)
            fault("a folded text changes when folded again");
        aggregate.add(whole[i]);
    }
    uint64_t counted = 0;
    for (const trace::StatementGroup& g : aggregate.groups()) {
        counted += g.count;
        if (g.p95Ms > g.maxMs || g.meanMs > static_cast<double>(g.maxMs) + 1e-9)
            fault("a group's percentile or mean exceeds its slowest run");
    }
    if (counted != whole.size())
        fault("the aggregate lost or added events");

    trace::TraceOptions options;
    options.database = std::string(text.substr(0, 300));
    try {
        const std::string config = trace::traceConfiguration(options);
        const size_t lineEnd = config.find('\n');
        if (config.rfind("database = ", 0) != 0 || lineEnd == std::string::npos
            || config.compare(lineEnd, 3, "\n{\n") != 0)
            fault("a database name breaks out of its configuration line");
        // The configuration's braces open and close sections; in a value they come doubled.
        for (size_t i = 0; i < lineEnd; ++i) {
            const char c = config[i];
            if (c != '{' && c != '}')
                continue;
            size_t run = 1;
            while (i + run < lineEnd && config[i + run] == c)
                ++run;
            if (run % 2)
                fault("a brace of the database name is not doubled");
            i += run - 1;
        }
    } catch (const std::invalid_argument&) {
        // refused with a message for the user
    }
    return 0;
}
