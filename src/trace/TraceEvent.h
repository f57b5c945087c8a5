#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the server's trace reports of one statement that finished, as plain data.
namespace trace {

// Who ran the statement: the attachment as the trace names it.
struct TraceAttachment {
    int64_t id = 0;              // ATT_n
    std::string database;        // the database's file name as the server writes it
    std::string user;
    std::string role;            // "NONE" when none
    std::string charset;
    std::string protocol;        // "TCPv4", "TCPv6", "XNET", "<internal>"; empty when not said
    std::string address;         // the remote address with its port ("127.0.0.1/39060"); empty when not said
    std::string process;         // the client's program ("/usr/bin/isql-fb"); empty when not said
    int64_t processId = 0;       // the client's process id; 0 when not said
};

struct TraceEvent {
    std::string time;            // as the server wrote it, its local time: "2027-01-04T13:49:30.7620"
    std::string kind;            // "EXECUTE_STATEMENT_FINISH"
    bool failed = false;         // "FAILED EXECUTE_STATEMENT_FINISH": the statement ended with an error
    TraceAttachment attachment;
    int64_t transactionId = 0;   // TRA_n; 0 when the event names none
    // INIT_n: the number the transaction started with, when COMMIT or ROLLBACK RETAINING has
    // given it a new one since ; 0 otherwise.
    int64_t initialTransactionId = 0;
    std::string transactionOptions;   // "CONCURRENCY | WAIT | READ_WRITE"
    // "Statement n:"; 0 for a statement the server gives no number: one that runs without a
    // request of its own (DDL, SET TRANSACTION, COMMIT, ROLLBACK, SET TIME ZONE and the
    // like), whose event has no such line.
    int64_t statementId = 0;
    std::string sql;             // the statement's text as the server wrote it (cut by the server past its limit, "...")
    std::string plan;            // empty when plans were not asked for
    // "param0 = integer, \"5\"", one entry per parameter, a value's line breaks kept ('\n');
    // always empty unless asked for.
    std::vector<std::string> parameters;
    int64_t recordsFetched = 0;
    int64_t elapsedMs = 0;
    int64_t reads = 0;
    int64_t writes = 0;
    int64_t fetches = 0;
    int64_t marks = 0;
};

} // namespace trace
