/*
 * Describes a Firebird server of a given major version from environment variables whose names are
 * built from that number. The host variable decides: without it there is no server and the caller
 * can skip, with it the password and the folder become mandatory. Programs run against such a
 * server get its login through their environment, not their arguments.
 */
#include "support/NewerServer.h"

#include <cstdlib>
#include <stdexcept>

namespace testsupport {

namespace {

std::string variable(int major, const char* suffix = "")
{
    return "VIGILO_TEST_FB" + std::to_string(major) + suffix;
}

// A variable that is set but empty counts as not set.
std::optional<std::string> env(const std::string& name)
{
    const char* v = std::getenv(name.c_str());
    if (!v || !*v)
        return std::nullopt;
    return std::string(v);
}

} // namespace

std::optional<TestServer> newerServer(int major)
{
    const std::optional<std::string> host = env(variable(major));
    if (!host)
        return std::nullopt;
    TestServer s;
    s.host = *host;
    s.login.user = "SYSDBA";
    // Each pair holds a variable's suffix and a pointer to the field of `s` that it fills. The
    // password comes first, so it is the one named in the error when both are missing.
    for (const auto& [suffix, value] : {std::pair{"_PASSWORD", &s.login.password}, std::pair{"_DATA", &s.dataDir}}) {
        const std::optional<std::string> v = env(variable(major, suffix));
        if (!v)
            throw std::runtime_error(variable(major) + " names a Firebird " + std::to_string(major) + " server, but "
                                     + variable(major, suffix) + " is not set");
        *value = *v;
    }
    return s;
}

std::string newerServerMissing(int major)
{
    return variable(major) + " is not set: no Firebird " + std::to_string(major) + " server to test against";
}

ProgramResult runWithLogin(const TestServer& server, const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::pair<std::string, std::string>>& environment)
{
    ProgramEnvironment settings;
    settings.set = {{"ISC_USER", server.login.user}, {"ISC_PASSWORD", server.login.password}};
    settings.set.insert(settings.set.end(), environment.begin(), environment.end());
    return runProgram(program, args, settings);
}

} // namespace testsupport
