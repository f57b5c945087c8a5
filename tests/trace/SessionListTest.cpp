// The list of trace sessions as the server writes it, and the name of this program's sessions.
#include "trace/TraceSession.h"

#include "fb/SqlText.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>

namespace {

// Checks the session list parser and the session naming. Each table row feeds raw server text
// through the line splitter and the parser, and the result is flattened to one string, so a single
// comparison covers the number of sessions, their order and every field. A field the server left
// out shows up as nothing between two bars.
std::string sessionsText(const std::vector<trace::SessionInfo>& sessions)
{
    std::string text;
    for (const trace::SessionInfo& s : sessions)
        text += std::to_string(s.id) + "|" + s.name + "|" + s.user + "|" + s.date + "|" + s.flags + "\n";
    return text;
}

} // namespace

TEST(TraceSessionList, TheServersListIsReadSessionBySession)
{
    // An id that is not a number, or is too large like the twenty-digit one, drops that session
    // together with its fields, while the next valid one is still read. A line that does not begin
    // like a field continues the name.
    const struct {
        const char* what;
        std::string output;
        std::string sessions;   // id|name|user|date|flags per line
    } cases[] = {
        {"one session", "\nSession ID: 5\n  name:  probe\n  user:  TRACEUSER\n  date:  2027-01-04 13:47:23\n"
                        "  flags: active, trace",
         "5|probe|TRACEUSER|2027-01-04 13:47:23|active, trace\n"},
        {"none", "", ""},
        {"two, one of them without a name and suspended",
         "\nSession ID: 1\n  user:  SYSDBA\n  date:  2027-01-04 13:00:00\n  flags: suspended, trace\n"
         "\nSession ID: 12\n  name:  Vigilo: employee.fdb (maria@dbhost, pid 4711)\n  user:  SYSDBA\n"
         "  date:  2027-01-04 13:01:02\n  flags: active, admin, trace, log full\n",
         "1||SYSDBA|2027-01-04 13:00:00|suspended, trace\n"
         "12|Vigilo: employee.fdb (maria@dbhost, pid 4711)|SYSDBA|2027-01-04 13:01:02|active, admin, trace, log full\n"},
        {"a name with a line break and with what looks like a field",
         "\nSession ID: 7\n  name:  two\nlines:  flags: x\n  user:  SYSDBA\n  date:  d\n  flags: active\n",
         "7|two\nlines:  flags: x|SYSDBA|d|active\n"},
        {"lines before the first session and ones the list does not know",
         "Trace session list\n\nSession ID: 3\n  name:  a\n  user:  U\n  log size: 4 MB\n  date:  d\n  flags: f\n",
         "3|a|U|d|f\n"},
        {"an id that is no number", "\nSession ID: x5\n  name:  a\n  user:  U\n\nSession ID: 99999999999999999999\n"
                                    "  user:  V\n\nSession ID: 6\n  user:  W\n",
         "6||W||\n"},
        {"a name keeps its blanks",
         "\nSession ID: 8\n  name:  a b  \n  user:  U\n", "8|a b  |U||\n"},
    };
    for (const auto& c : cases) {
        // Adds the row's description to a failure message, as all rows share one check.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sessionsText(trace::parseSessionList(fb::splitLines(c.output))), c.sessions);
    }
}

TEST(TraceSessionList, ThisProgramsSessionsAreNamedAfterTheDatabaseTheUserAndTheProcess)
{
    const std::string name = trace::sessionName("/srv/db/employee.fdb");
    // Only the file name is kept from the path; the user may not contain "@" and the host no
    // comma.
    EXPECT_TRUE(std::regex_match(name, std::regex("Vigilo: employee\\.fdb \\([^@ ]+@[^, ]+, pid ([0-9]+)\\)"))) << name;
    // The pattern accepts any number, so this ties it to the running process; the closing bracket
    // stops 4711 from matching 47110.
    EXPECT_NE(name.find("pid " + std::to_string(::getpid()) + ")"), std::string::npos) << name;
    // The 17 characters include the blank after the alias, which shows that nothing was appended
    // to it.
    EXPECT_EQ(trace::sessionName("employee").substr(0, 17), "Vigilo: employee ") << "an alias as it is";
}
