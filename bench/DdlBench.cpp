// Extraction of a large database's whole DDL, timed against isql's own extraction (isql-fb -x)
// on the same database in the same run.
//
//   bench_ddl [--rebuild] [--runs N]
//
// Runs on the server of scripts/bench, on the large schema of LargeSchema.h (made again when
// asked with --rebuild). isql gets the login through its environment, never on its command line.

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

// isql-fb -x with output to /dev/null; returns the seconds it took and the lines it wrote.
double timeIsql(const Server& server, const std::string& cs, size_t& lines)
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
    double took = seconds(start);
    lines = 0;
    FILE* f = std::fopen(outName, "r");
    for (int c; f && (c = std::fgetc(f)) != EOF;)
        lines += c == '\n';
    if (f)
        std::fclose(f);
    close(out);
    unlink(outName);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("isql-fb -x failed");
    return took;
}

double timeExtract(const Server& server, const std::string& cs, size_t& lines)
{
    auto start = Clock::now();
    fb::Attachment att = fb::Attachment::open(cs, server.login);
    fb::Extract extract(att);
    extract.extractObject(fb::MetadataKind::Database);
    att.close();
    lines = extract.items().size();
    return seconds(start);
}

} // namespace

int main(int argc, char** argv)
{
    bool rebuild = false;
    int runs = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rebuild") == 0)
            rebuild = true;
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else {
            std::cerr << "usage: bench_ddl [--rebuild] [--runs N]\n";
            return 2;
        }
    }
    Server server = serverFromEnvironment("bench_ddl");
    try {
        std::string cs = server.host + ":" + largeSchema(server, rebuild);
        double best = 0;
        for (int r = 1; r <= runs; ++r) {
            size_t oursLines = 0, isqlLines = 0;
            double ours = timeExtract(server, cs, oursLines);
            double isql = timeIsql(server, cs, isqlLines);
            double ratio = ours / isql;
            best = r == 1 ? ratio : std::min(best, ratio);
            std::printf("run %d: extraction %.2f s (%zu lines), isql-fb -x %.2f s (%zu lines), ratio %.3f\n", r, ours,
                        oursLines, isql, isqlLines, ratio);
        }
        std::printf("ratio of the extraction's time to isql-fb -x: %.3f%s\n", best, runs > 1 ? " (best run)" : "");
    } catch (const std::exception& e) {
        std::cerr << "bench_ddl: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
