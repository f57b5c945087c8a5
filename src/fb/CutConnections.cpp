/*
 * Walks the process's own descriptors on Linux and shuts down those that are connected TCP
 * sockets, leaving them open for their owners. Each descriptor must pass a chain of tests before
 * it is touched, and a failed test just moves on to the next.
 */
#include "fb/CutConnections.h"

#ifdef __linux__
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace fb {

int cutEveryConnection()
{
    int cut = 0;
#ifdef __linux__
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return 0;
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are no numbers, the three standard streams, and the descriptor
        // this very listing uses.
        if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own)
            continue;
        const int s = static_cast<int>(fd);
        int type = 0, listening = 0, domain = 0;
        socklen_t size = sizeof type;
        if (::getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM)
            continue;
        // getsockopt writes the length back into size, so it is set anew before each call.
        size = sizeof domain;
        if (::getsockopt(s, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || (domain != AF_INET && domain != AF_INET6))
            continue;
        size = sizeof listening;
        if (::getsockopt(s, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening)
            continue;
        sockaddr_storage peer{};
        size = sizeof peer;
        if (::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &size) != 0)
            continue;   // not connected (yet): a connect under way fails with its own timeout
        // Shutting down both directions wakes a thread blocked on the socket, while the descriptor
        // number stays taken and cannot be reused under its owner.
        if (::shutdown(s, SHUT_RDWR) == 0)
            ++cut;
    }
    ::closedir(folder);
#endif
    return cut;
}

} // namespace fb
