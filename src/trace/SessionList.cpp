#include "trace/TraceSession.h"

#include <cstdint>
#include <optional>
#include <string_view>

// The list of trace sessions as the service writes it, on its own: the fuzz target reads it
// without the rest of the session's machinery.
namespace trace {

namespace {

bool startsWith(const std::string& text, std::string_view start)
{
    return text.size() >= start.size() && std::string_view(text).substr(0, start.size()) == start;
}

// The digits at the start of a text as a number; nothing when it does not start with one or
// the number is too large.
std::optional<int64_t> leadingNumber(std::string_view text)
{
    int64_t value = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value > (INT64_MAX - 9) / 10)
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    if (i == 0)
        return std::nullopt;
    return value;
}

} // namespace

std::vector<SessionInfo> parseSessionList(const std::vector<std::string>& lines)
{
    // "Session ID: 5", then "  name:  probe" (left out for a session without a name),
    // "  user:  SYSDBA", "  date:  2027-01-04 13:47:23", "  flags: active, trace". A name
    // may hold line breaks: the lines between the name and the user belong to it.
    static constexpr std::string_view Id = "Session ID: ";
    static constexpr std::string_view Name = "  name:  ";
    static constexpr std::string_view User = "  user:  ";
    static constexpr std::string_view Date = "  date:  ";
    static constexpr std::string_view Flags = "  flags: ";
    std::vector<SessionInfo> sessions;
    bool inName = false;
    for (const std::string& line : lines) {
        if (startsWith(line, Id)) {
            inName = false;
            const std::string_view rest = std::string_view(line).substr(Id.size());
            const std::optional<int64_t> id = leadingNumber(rest);
            // An id that is no number is read on, but kept out of the list.
            sessions.emplace_back().id =
                id && rest.find_first_not_of("0123456789 \t\r") == std::string_view::npos ? *id : -1;
            continue;
        }
        if (sessions.empty())
            continue;
        SessionInfo& s = sessions.back();
        if (startsWith(line, Name) && s.name.empty() && s.user.empty() && !inName) {
            s.name = line.substr(Name.size());
            inName = true;
        } else if (startsWith(line, User)) {
            s.user = line.substr(User.size());
            inName = false;
        } else if (startsWith(line, Date)) {
            s.date = line.substr(Date.size());
            inName = false;
        } else if (startsWith(line, Flags)) {
            s.flags = line.substr(Flags.size());
            inName = false;
        } else if (inName) {
            s.name += "\n" + line;
        }
    }
    std::erase_if(sessions, [](const SessionInfo& s) { return s.id < 0; });
    return sessions;
}

} // namespace trace
