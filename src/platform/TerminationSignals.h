#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

class QObject;

namespace platform {

// The Firebird client library catches SIGTERM and SIGINT for itself once it is in use: its
// handler starts closing every connection (its shutdown) from a thread of its own, and it
// swallows the signal unless the program had a handler of its own first.

// A GUI program: the signal is turned into a call of onSignal on the event loop (which closes
// the main window in order, so the history is saved). Install it at the start of main,
// before the first call into the client library.
void quitOnTerminationSignals(QObject* context, std::function<void()> onSignal);

// A command-line program: a termination signal (SIGTERM, SIGINT, SIGHUP) ends the process at
// once with 128 + signal, after the leaving note. Call it first in main, before any thread
// starts: the signals are held back in every thread (each thread inherits that from the one
// that starts it) and taken by a thread of this function's own, so that no handler runs for
// them, the client library's included. Nothing of the library's shutdown then races with the
// program's own detach or with its end; where a call that waits for the server must be
// broken off, the program cuts its connections itself (DeferredTermination's onFirstSignal).
// The mask outlives exec: a program started from here without a shell's fork in between
// (vigilo-print) finds them held back and takes them the same way.
void exitOnTerminationSignals();

// For a command-line program that called exitOnTerminationSignals: while an object of this
// class exists, a first signal does not end the process but is noted, so that the program
// can finish its step (a read from the server, a line written) and end in order; a second
// one ends it at once, after the leaving note. onFirstSignal, when given, runs as the first
// signal is noted, on the thread that takes the signals (not in a signal handler): the CLI
// cuts its connections there, which breaks off a call that waits for the server.
class DeferredTermination {
public:
    explicit DeferredTermination(std::function<void()> onFirstSignal = {});
    ~DeferredTermination();
    DeferredTermination(const DeferredTermination&) = delete;
    DeferredTermination& operator=(const DeferredTermination&) = delete;

    // The signal noted so far, 0 when none came.
    int signal();
    // The signal noted so far, or else one that comes within the time; 0 when none came.
    int signalWithin(std::chrono::milliseconds time);
    // Sleeps until a signal comes, wake() is called or `until` passes (no limit without
    // one), whichever is first, and returns signal(). Nothing is polled: the signal and
    // wake() end the sleep.
    int waitForSignal(std::optional<std::chrono::steady_clock::time_point> until);
    // Ends the waitForSignal under way, or else the next one, at once. From any thread, and
    // from a signal handler.
    static void wake();
    // A line for standard error when another signal ends the process at once: what becomes
    // of the work left behind ("vigilo-cli backup: left at once; the server goes on ...").
    // Empty: nothing is said. From any thread; a line longer than 1,000 bytes is cut.
    static void setLeavingNote(const std::string& line);

private:
    std::function<void()> m_outerFirstSignal;
    bool m_outer = false;
};

// For a command-line program that called exitOnTerminationSignals: while an object of this
// class exists, every signal goes to `receive` instead, on the thread that takes the signals
// (not in a signal handler), and nothing else happens. The exporter ends its event loop so.
class TerminationSignalReceiver {
public:
    explicit TerminationSignalReceiver(std::function<void(int signal)> receive);
    // Returns once a call of `receive` under way has ended.
    ~TerminationSignalReceiver();
    TerminationSignalReceiver(const TerminationSignalReceiver&) = delete;
    TerminationSignalReceiver& operator=(const TerminationSignalReceiver&) = delete;
};

// For a command-line program that called exitOnTerminationSignals: `undo` runs before a
// signal ends the process at once, on the thread that takes the signals (the password
// prompt puts the terminal's echo back). Empty: nothing runs. Returns once a run of the
// previous one under way has ended.
void beforeLeaving(std::function<void()> undo);

} // namespace platform
