#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

class QObject;

namespace platform {

// The Firebird client library catches SIGTERM and SIGINT for itself and swallows them
// unless the program had handlers of its own first; without these the program would
// outlive a logout, a kill or Ctrl+C. Install them at the start of main, before the
// first call into the client library.

// A GUI program: the signal is turned into a call of onSignal on the event loop
// (which closes the main window in order, so the history is saved).
void quitOnTerminationSignals(QObject* context, std::function<void()> onSignal);

// A command-line program: the signal ends the process at once with 128 + signal.
void exitOnTerminationSignals();

// For a command-line program that installed exitOnTerminationSignals: while an object of
// this class exists, a first signal does not end the process but is noted, so that the
// program can finish its step (a read from the server, a line written) and end in order;
// a second one ends it at once. The signals are held back from the creating thread (and
// the threads it starts meanwhile): one that arrived while a call into the client library
// waits for the server would make the call fail. (The client library still closes its
// connections on SIGINT and SIGTERM by itself, from a thread of its own.)
class DeferredTermination {
public:
    DeferredTermination();
    ~DeferredTermination();
    DeferredTermination(const DeferredTermination&) = delete;
    DeferredTermination& operator=(const DeferredTermination&) = delete;

    // The signal noted so far, 0 when none came.
    int signal();
    // The signal noted so far, or else one that comes within the time; 0 when none came.
    int signalWithin(std::chrono::milliseconds time);
    // Sleeps until a signal comes, wake() is called or `until` passes (no limit without
    // one), whichever is first, and returns signal(). The signal is taken as signal() takes
    // it, without running a handler. Nothing is polled: the signal and wake() end the sleep.
    // Once a first signal was noted, another that comes before or during the sleep ends the
    // process at once with 128 + that signal, after the leaving note: a second Ctrl-C leaves
    // without waiting for the work (the signals are held back from this thread).
    int waitForSignal(std::optional<std::chrono::steady_clock::time_point> until);
    // Ends the waitForSignal under way, or else the next one, at once. From any thread, and
    // from a signal handler.
    static void wake();
    // A line for standard error when another signal ends the process at once (here or in a
    // thread of the client library that took it): what becomes of the work left behind
    // ("vigilo-cli backup: left at once; the server goes on ..."). Empty: nothing is said.
    // From any thread; a line longer than 1,000 bytes is cut.
    static void setLeavingNote(const std::string& line);
};

} // namespace platform
