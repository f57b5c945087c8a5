#pragma once

#include "trace/TraceEvent.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Reads the output of a user trace session, as the service hands it over line by line, into
// events. The server writes each event as a header line ("2027-01-04T13:49:30.7620
// (27927:0x7fbd08ff0440) EXECUTE_STATEMENT_FINISH"), indented lines naming the database,
// attachment, client process and transaction, then "Statement N:" (left out for a statement
// the server gives no number: DDL, COMMIT, SET TRANSACTION, SET TIME ZONE and the like), a
// rule, the statement's text, a rule of carets and the plan (when plans are traced), the
// parameters between empty lines, "N records fetched" and a line with the time and page counts
// ("      3 ms, 1 read(s), 45 fetch(es)"); an empty line ends it. (The session asks for no
// table of record counts, which would make the end of an event unclear until the next one
// begins.) The statement's text and a parameter's value may hold any line, empty ones too, so
// an event ends at the first empty line after its counts line, and its text is found from the
// event's fixed tail, read from the back. Firebird 3, 4 and 5 write these events alike; 4 and
// later add the types INT128, DECFLOAT and the time-zone ones (the last two as
// "<type25>"/"<type26>" without a value), and 5 writes binary values in hex where 3 and 4 write
// their bytes up to the first zero byte. After COMMIT or ROLLBACK RETAINING the transaction's
// line also names the number it started with ("INIT_n"). Events of other kinds end at their
// first empty line.
//
// Nothing the output holds can make the parser fail: what it cannot read is counted and kept
// as a notice. A client can write statement text that looks like the trace's own lines; the
// parser reads the output as the server wrote it and cannot tell such text apart.
namespace trace {

class TraceParser {
public:
    // keepParameters false: parameter lines are dropped as they are read.
    explicit TraceParser(bool keepParameters = false);

    // Takes the next lines of the output; the events they complete are appended to `events`.
    // An event is complete at the empty line that ends it (so it is handed on as soon as the
    // server wrote it whole), or at the next header, or at finish().
    void feed(const std::vector<std::string>& lines, std::vector<TraceEvent>& events);
    // The output has ended: the event still open is appended.
    void finish(std::vector<TraceEvent>& events);

    // The session's number from the server's "Trace session ID N started", once read.
    std::optional<int64_t> sessionId() const { return m_sessionId; }
    // Lines outside events that the server wrote for the user: errors and warnings of the
    // session ("Error creating trace session for database ...", "Can't open trace ..."),
    // each once, in order, the first 200 different ones. Taken, they are gone.
    std::vector<std::string> takeNotices();
    // Events of other kinds than statements finishing (TRACE_INIT, TRACE_FINI, ...), skipped.
    uint64_t skippedEvents() const { return m_skipped; }
    // Statement events whose lines did not have the form above, counted and dropped.
    uint64_t unreadableEvents() const { return m_unreadable; }
    // A statement event that the end of the output cut off (finish() came before its end),
    // counted and dropped: a stopped session's output ends where the server's reading of it
    // stood, which may be inside an event.
    uint64_t cutOffEvents() const { return m_cutOff; }

private:
    void endEvent(std::vector<TraceEvent>& events, bool atEnd = false);
    void outsideLine(const std::string& line);

    bool m_keepParameters;
    bool m_inEvent = false;
    bool m_statement = false;          // the open event is a statement's
    std::string m_header;              // the open event's header line
    std::vector<std::string> m_body;   // the open event's lines after its header
    std::optional<int64_t> m_sessionId;
    std::vector<std::string> m_notices;       // not yet taken
    std::vector<std::string> m_seenNotices;   // every notice given, so that each comes once
    uint64_t m_skipped = 0;
    uint64_t m_unreadable = 0;
    uint64_t m_cutOff = 0;
};

// Reads one event from its header line and the lines after it (up to, not including, the
// empty line that ends it). Returns nothing when the header is not a statement finish event
// or the lines do not have its form. Exposed for tests and the fuzz target.
std::optional<TraceEvent> parseStatementEvent(const std::string& header, const std::vector<std::string>& body,
                                              bool keepParameters);

// True when a line has the form of an event's header line.
bool isEventHeader(const std::string& line);

} // namespace trace
