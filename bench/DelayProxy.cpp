#include "DelayProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The bytes of one read. As the delay is the same for all, the chunks of a queue are in order of
// their due time and looking at the front one is enough.
struct Chunk {
    Clock::time_point due;
    std::string data;
};

// One direction of a proxied connection: what was read from `from` waits in `queue`
// until its time has come, then goes to `to`.
struct Direction {
    int from = -1;
    int to = -1;
    std::deque<Chunk> queue;
    bool eof = false;       // `from` has no more data
    bool shutDown = false;  // `to` was told so
};

// Both directions share the same two sockets: up.from is down.to, and up.to is down.from.
struct Connection {
    Direction up;     // client to server
    Direction down;   // server to client
    bool answered = true;   // the server spoke last (or nobody yet): the client's next send is a new exchange
    bool broken = false;
    bool done() const { return broken || (up.shutDown && down.shutDown); }
};

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

void nonBlocking(int fd)
{
    // A socket that cannot take or give data must not block the one thread that serves all
    // connections. TCP_NODELAY keeps the kernel from holding back small packets, which would add
    // to the chosen delay.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

} // namespace

DelayProxy::DelayProxy(int targetPort, std::chrono::milliseconds oneWayDelay, std::chrono::seconds timeLimit)
    : m_targetPort(targetPort), m_delay(oneWayDelay), m_deadline(Clock::now() + timeLimit)
{
    // Non-blocking, so that each turn takes every connection that waits; a backlog as long as the
    // system allows, so that a client opening hundreds at once never has a connection dropped and
    // tried again a second later (which would be the proxy's delay, not the network's).
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a = loopback(0);
    if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(m_listen, SOMAXCONN) != 0)
        throw std::runtime_error("the proxy cannot listen on 127.0.0.1");
    socklen_t len = sizeof a;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    if (pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("the proxy cannot make its wake-up pipe");
    m_thread = std::thread([this] { run(); });
}

DelayProxy::~DelayProxy()
{
    // The flag is set before the byte is written, so the woken thread finds it. Without the byte,
    // poll could sleep for up to a second more. The descriptors are closed only after the join,
    // since the thread still uses them until then.
    m_stop = true;
    char c = 0;
    (void)!write(m_wake[1], &c, 1);
    m_thread.join();
    close(m_listen);
    close(m_wake[0]);
    close(m_wake[1]);
}

void DelayProxy::run()
{
    std::list<Connection> conns;
    std::vector<char> buf(65536);

    while (!m_stop && Clock::now() < m_deadline) {
        // What to wait for: new connections, readable sides, due chunks that can be written.
        std::vector<pollfd> fds{{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        std::vector<Direction*> owners{nullptr, nullptr};
        std::vector<Connection*> connectionOf{nullptr, nullptr};
        Clock::time_point next = m_deadline;
        auto now = Clock::now();
        for (Connection& c : conns) {
            for (Direction* d : {&c.up, &c.down}) {
                if (!d->eof) {
                    fds.push_back({d->from, POLLIN, 0});
                    owners.push_back(d);
                    connectionOf.push_back(&c);
                }
                if (!d->queue.empty()) {
                    if (d->queue.front().due <= now) {
                        fds.push_back({d->to, POLLOUT, 0});
                        owners.push_back(d);
                        connectionOf.push_back(&c);
                    } else {
                        next = std::min(next, d->queue.front().due);
                    }
                }
            }
        }
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
        poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(wait + 1, 0, 1000)));

        for (bool waiting = fds[0].revents & POLLIN; waiting;) {
            int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            waiting = client >= 0;
            if (client >= 0) {
                int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in t = loopback(m_targetPort);
                if (server >= 0 && connect(server, reinterpret_cast<sockaddr*>(&t), sizeof t) == 0) {
                    nonBlocking(client);
                    nonBlocking(server);
                    Connection& c = conns.emplace_back();
                    c.up.from = c.down.to = client;
                    c.up.to = c.down.from = server;
                } else {
                    close(client);
                    if (server >= 0)
                        close(server);
                }
            }
        }

        now = Clock::now();
        for (size_t i = 2; i < fds.size(); ++i) {
            Direction* d = owners[i];
            if (!fds[i].revents)
                continue;
            if (fds[i].events & POLLIN) {
                ssize_t n = read(d->from, buf.data(), buf.size());
                if (n > 0) {
                    Connection& c = *connectionOf[i];
                    if (d == &c.up && c.answered)
                        ++m_roundTrips;
                    c.answered = d == &c.down;
                }
                if (n > 0)
                    d->queue.push_back({now + m_delay, std::string(buf.data(), static_cast<size_t>(n))});
                else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    d->eof = true;
            } else {
                Chunk& head = d->queue.front();
                ssize_t n = send(d->to, head.data.data(), head.data.size(), MSG_NOSIGNAL);
                if (n > 0) {
                    head.data.erase(0, static_cast<size_t>(n));
                    if (head.data.empty())
                        d->queue.pop_front();
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    d->queue.clear();
                    d->eof = true;
                }
            }
        }

        // Ends passed on once everything before them has been delivered; finished
        // connections closed.
        for (auto it = conns.begin(); it != conns.end();) {
            for (Direction* d : {&it->up, &it->down}) {
                if (d->eof && d->queue.empty() && !d->shutDown) {
                    shutdown(d->to, SHUT_WR);
                    d->shutDown = true;
                }
            }
            if (it->done()) {
                close(it->up.from);
                close(it->up.to);
                it = conns.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Connection& c : conns) {
        close(c.up.from);
        close(c.up.to);
    }
}
