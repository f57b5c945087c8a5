// The list of trace sessions: any text read as the service's lines gives sessions with ids
// that are numbers, and the sessions written back as the server writes them are read again
// as the same sessions.
#include "fb/SqlText.h"
#include "fuzz/FuzzTargets.h"
#include "trace/TraceSession.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

// The list as the server writes it: the name only when there is one.
std::string listing(const std::vector<trace::SessionInfo>& sessions)
{
    std::string text;
    for (const trace::SessionInfo& s : sessions) {
        text += "\nSession ID: " + std::to_string(s.id) + "\n";
        if (!s.name.empty())
            text += "  name:  " + s.name + "\n";
        text += "  user:  " + s.user + "\n  date:  " + s.date + "\n  flags: " + s.flags + "\n";
    }
    return text;
}

bool same(const trace::SessionInfo& a, const trace::SessionInfo& b)
{
    return a.id == b.id && a.name == b.name && a.user == b.user && a.date == b.date && a.flags == b.flags;
}

} // namespace

int fuzz::traceSessions(const uint8_t* data, size_t size)
{
    const std::vector<trace::SessionInfo> sessions =
        trace::parseSessionList(fb::splitLines(std::string_view(reinterpret_cast<const char*>(data), size)));
    for (const trace::SessionInfo& s : sessions) {
        if (s.id < 0)
            fault("a session without a number was listed");
        if (s.user.find('\n') != std::string::npos || s.date.find('\n') != std::string::npos
            || s.flags.find('\n') != std::string::npos)
            fault("a field of one line holds a line break");
    }
    const std::vector<trace::SessionInfo> again = trace::parseSessionList(fb::splitLines(listing(sessions)));
    if (again.size() != sessions.size())
        fault("the sessions written back are not as many when read again");
    for (size_t i = 0; i < sessions.size(); ++i)
        if (!same(sessions[i], again[i]))
            fault("a session written back is read again otherwise");
    return 0;
}
