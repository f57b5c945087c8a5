#pragma once

// The large generated schema the DDL benchmarks extract: 2,000 tables with domains, keys,
// indexes and foreign keys, 500 views, 800 procedures, 1,500 triggers, 300 sequences and
// grants. It is kept as bench_ddl_large.fdb in the server's data folder and made again only
// when it is missing or from an older generator. A medium one of the same make has about
// 1,250 lines of DDL.

#include "fb/Client.h"

#include <chrono>
#include <string>

namespace bench {

// The server of scripts/bench (or scripts/test): VIGILO_TEST_SERVER, VIGILO_TEST_USER,
// VIGILO_TEST_PASSWORD and VIGILO_TEST_DATA.
struct Server {
    std::string host;
    fb::Login login;
    std::string dataDir;
};
// Exits with a hint when the environment does not name the server.
Server serverFromEnvironment(const char* program);

using Clock = std::chrono::steady_clock;
inline double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The large schema's database on the server (its path there), generated when needed.
std::string largeSchema(const Server& server, bool rebuild = false);
// A schema of the same make whose DDL is about 1,250 lines (bench_ddl_medium.fdb).
std::string mediumSchema(const Server& server, bool rebuild = false);

} // namespace bench
