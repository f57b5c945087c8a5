// Extraction of a database's whole DDL, timed against isql's own extraction (isql-fb -x) on
// the same database in the same run, on loopback and through a proxy that delays each
// direction by 10 ms, with the round trips each one needs (counted in the proxy):
//   - a schema of about 1,250 lines of DDL, both ways, against isql-fb -x;
//   - the large schema of LargeSchema.h: on loopback against isql-fb -x, through the proxy
//     the extraction alone (isql-fb -x would take hours there).
//
//   bench_ddl [--rebuild] [--runs N] [--no-large]
//
// Runs on the server of scripts/bench. isql gets the login through its environment, never on
// its command line.

#include "DelayProxy.h"
#include "LargeSchema.h"

#include "fb/Attachment.h"
#include "fb/Extract.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

using namespace bench;

namespace {

struct Run {
    double seconds = 0;
    size_t lines = 0;
    long roundTrips = -1;   // through the proxy only
};

// isql-fb -x with output to a temporary file; the seconds it took and the lines it wrote.
Run runIsql(const Server& server, const std::string& cs)
{
    char outName[] = "/tmp/bench_ddl_isql_XXXXXX";
    int out = mkstemp(outName);
    if (out < 0)
        throw std::runtime_error("no temporary file");
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(out, 1);
        dup2(devnull, 2);
        setenv("ISC_USER", server.login.user.c_str(), 1);
        setenv("ISC_PASSWORD", server.login.password.c_str(), 1);
        execlp("isql-fb", "isql-fb", "-x", cs.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    Run r;
    r.seconds = seconds(start);
    FILE* f = std::fopen(outName, "r");
    for (int c; f && (c = std::fgetc(f)) != EOF;)
        r.lines += c == '\n';
    if (f)
        std::fclose(f);
    close(out);
    unlink(outName);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("isql-fb -x failed");
    return r;
}

// The extraction as vigilo-cli ddl and the window run it: attach, extract, detach.
Run runExtract(const Server& server, const std::string& cs)
{
    auto start = Clock::now();
    fb::Attachment att = fb::Attachment::open(cs, server.login);
    fb::Extract extract(att);
    extract.extractObject(fb::MetadataKind::Database);
    att.close();
    Run r;
    r.seconds = seconds(start);
    r.lines = extract.items().size();
    return r;
}

template <typename F>
Run throughProxy(DelayProxy& proxy, F run)
{
    proxy.resetRoundTrips();
    Run r = run();
    r.roundTrips = proxy.roundTrips();
    return r;
}

void print(const char* what, const Run& r)
{
    std::printf("  %-34s %8.2f s %8zu lines", what, r.seconds, r.lines);
    if (r.roundTrips >= 0)
        std::printf(" %7ld round trips", r.roundTrips);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    bool rebuild = false, large = true;
    int runs = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rebuild") == 0)
            rebuild = true;
        else if (std::strcmp(argv[i], "--no-large") == 0)
            large = false;
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else {
            std::cerr << "usage: bench_ddl [--rebuild] [--runs N] [--no-large]\n";
            return 2;
        }
    }
    Server server = serverFromEnvironment("bench_ddl");
    try {
        const size_t slash = server.host.rfind('/');
        const int port = slash == std::string::npos ? 3050 : std::stoi(server.host.substr(slash + 1));
        DelayProxy proxy(port, std::chrono::milliseconds(10), std::chrono::seconds(7200));
        const std::string viaProxy = "localhost/" + std::to_string(proxy.port());

        std::string medium = mediumSchema(server, rebuild);
        std::printf("schema of about 1,250 lines (%s)\n", medium.c_str());
        double bestLoop = 0, bestProxy = 0;
        for (int r = 1; r <= runs; ++r) {
            Run ours = runExtract(server, server.host + ":" + medium);
            Run isql = runIsql(server, server.host + ":" + medium);
            Run oursSlow = throughProxy(proxy, [&] { return runExtract(server, viaProxy + ":" + medium); });
            Run isqlSlow = throughProxy(proxy, [&] { return runIsql(server, viaProxy + ":" + medium); });
            std::printf(" run %d\n", r);
            print("extraction, loopback", ours);
            print("isql-fb -x, loopback", isql);
            print("extraction, proxy 10 ms each way", oursSlow);
            print("isql-fb -x, proxy 10 ms each way", isqlSlow);
            bestLoop = r == 1 ? ours.seconds / isql.seconds : std::min(bestLoop, ours.seconds / isql.seconds);
            bestProxy = r == 1 ? oursSlow.seconds / isqlSlow.seconds
                               : std::min(bestProxy, oursSlow.seconds / isqlSlow.seconds);
        }
        std::printf("ratio to isql-fb -x%s: loopback %.3f, through the proxy %.3f (goal 0.05 or less)\n",
                    runs > 1 ? " (best run)" : "", bestLoop, bestProxy);

        if (large) {
            std::string big = largeSchema(server, rebuild);
            std::printf("large schema (%s)\n", big.c_str());
            Run ours = runExtract(server, server.host + ":" + big);
            Run isql = runIsql(server, server.host + ":" + big);
            Run oursSlow = throughProxy(proxy, [&] { return runExtract(server, viaProxy + ":" + big); });
            print("extraction, loopback", ours);
            print("isql-fb -x, loopback", isql);
            print("extraction, proxy 10 ms each way", oursSlow);
            std::printf("ratio to isql-fb -x on loopback: %.3f\n", ours.seconds / isql.seconds);
        }
    } catch (const std::exception& e) {
        std::cerr << "bench_ddl: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
