#pragma once

#include <atomic>
#include <chrono>
#include <thread>

// A TCP proxy on 127.0.0.1 that forwards to a port on 127.0.0.1 and holds every chunk of
// data for a fixed time in each direction, as a slow network would. It listens on a free
// port of its own, serves any number of connections, and stops when destroyed or after
// its time limit, whichever comes first. For benchmarks only: loopback on both sides.
class DelayProxy {
public:
    DelayProxy(int targetPort, std::chrono::milliseconds oneWayDelay,
               std::chrono::seconds timeLimit = std::chrono::seconds(600));
    ~DelayProxy();
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    int port() const { return m_port; }

    // Round trips so far over all connections: each time a client sends after the server has
    // answered it (the first send of a connection included). Data a client sends before the
    // answer to what it sent before (pipelined) counts with that exchange.
    long roundTrips() const { return m_roundTrips; }
    void resetRoundTrips() { m_roundTrips = 0; }

private:
    void run();

    int m_listen = -1;
    int m_port = 0;
    int m_targetPort;
    std::chrono::milliseconds m_delay;
    std::chrono::steady_clock::time_point m_deadline;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_roundTrips{0};
    std::thread m_thread;
};
