#pragma once

// The round trip of a database's DDL: extract the whole-database script, apply it with isql to
// an empty database on the same server, and compare isql's own extraction of both (isql of the
// server's version), a fingerprint of both catalogues read from the system tables, and then
// our own extraction of both. Failures are reported as gtest failures of the running test.

#include "ddl/Isql.h"
#include "support/TestServer.h"

#include <string>
#include <vector>

namespace ddltest {

// Where a round trip runs: the server, its isql and a prefix for the scratch databases' names.
struct RoundTripServer {
    testsupport::TestServer server;
    IsqlProgram isql;
    std::string prefix;
};

// The round trip of the database (host:path) whose file on the server is `sourceFile`; the
// copy is a scratch database named after `name`.
void expectRoundTrip(const RoundTripServer& where, const std::string& name, const std::string& sourceConnection,
                     const std::string& sourceFile);

// The round trip of a schema script: loaded into a new scratch database first.
void expectFixtureRoundTrip(const RoundTripServer& where, const std::string& name, const std::string& scriptFile);

// The scripts (*.sql) of a folder, by name without ".sql", sorted.
std::vector<std::string> scriptsIn(const std::string& dir);

// A name as a test parameter's name: letters, digits and "_".
std::string parameterName(std::string name);

} // namespace ddltest
