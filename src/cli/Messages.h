#pragma once

#include "cli/Command.h"

#include <exception>
#include <string>

namespace fb { class Attachment; }

// How vigilo-cli words what went wrong: one line on standard error for each failure, the
// server and port where a connection or login failed, and the server's own words only
// where they add something (the status lines of the client library are folded into one,
// its "Dynamic SQL Error" and "SQL error code = -204" left out).
namespace cli {

// The server a command reaches, for people: "db1 port 3050", "localhost port 3056";
// "the server on this machine (localhost port 3050)" for the protocol Local.
std::string serverPlace(const ConnectionTarget& target);

// The one line for a failure. With the target the command connected to, a connection that
// did not come about and a refused login name the server, its port and the user:
//   "cannot connect to localhost port 3999: failed to establish a connection"
//   "cannot log in to localhost port 3056 as SYSDBA: the server knows no such user name and password"
std::string failureLine(const std::exception& error, const ConnectionTarget* target = nullptr);
// The same for a failure kept as text (a database's error in health or metrics), known by the
// client library's words.
std::string failureLine(const std::string& message, const ConnectionTarget* target);

// A message of the server or the client library as one line: its status lines joined by
// ": ", an I/O error as "cannot open FILE: no such file or directory", a statement the
// program appended after a carriage return left out. A line of one line stays as it is.
std::string oneLine(const std::string& message);

// A run that was refused because it would replace what is there (maintenance::ReplaceRefused)
// with the option that allows it named: "The backup file F exists on the server: nothing was
// written; give --overwrite to replace it, or choose another name". Any other failure, and
// none, as it is.
std::exception_ptr namingOption(const std::exception_ptr& failure, const std::string& how);

// Why TABLE is not in the database: 'no table "employee" in employee.fdb: did you mean
// EMPLOYEE? (names are taken exactly as the catalogue holds them)', or, unless viewsToo,
// '"PHONE_LIST" in employee.fdb is a view, not a table'. Empty when it is there.
std::string missingTable(fb::Attachment& attachment, const std::string& table, const std::string& database,
                         bool viewsToo);

} // namespace cli
