#pragma once

namespace fb {

// Shuts down every TCP connection this process has open (the client library's connections to
// its servers; listening sockets are left alone), so that every call that waits for a server
// fails at once: also the attach of a database or the service manager while its connection
// is being made, which neither Attachment::abortConnection nor shutdownClient breaks off
// (the library's shutdown even waits for such an attach, up to the connect timeout). The
// sockets stay open until their owners close them, so no descriptor changes hands.
//
// For the end of a program that must not wait for a server that stopped answering, once
// everything of its own that speaks TCP (an HTTP server's connections) is closed. Returns
// how many connections it shut down; 0 where the system offers no list of a process's
// sockets (off Linux).
int cutEveryConnection();

} // namespace fb
