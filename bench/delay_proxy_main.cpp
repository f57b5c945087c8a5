// A delaying TCP proxy for trying the program by hand over a slow network:
//   bench_delay_proxy TARGET_PORT ONE_WAY_MS [SECONDS]
// listens on 127.0.0.1 (it prints the port), forwards to TARGET_PORT on 127.0.0.1 and holds
// every chunk ONE_WAY_MS in each direction; it stops after SECONDS (default 600).
#include "DelayProxy.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s TARGET_PORT ONE_WAY_MS [SECONDS]\n", argv[0]);
        return 2;
    }
    const int target = std::atoi(argv[1]);
    const int delay = std::atoi(argv[2]);
    const int seconds = argc == 4 ? std::atoi(argv[3]) : 600;
    if (target <= 0 || target > 65535 || delay < 0 || seconds <= 0) {
        std::fprintf(stderr, "%s: a port, a delay in milliseconds and a time in seconds, please\n", argv[0]);
        return 2;
    }
    DelayProxy proxy(target, std::chrono::milliseconds(delay), std::chrono::seconds(seconds));
    std::printf("%d\n", proxy.port());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 0;
}
