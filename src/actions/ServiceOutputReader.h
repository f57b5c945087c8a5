#pragma once

#include <QObject>

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fb { class Service; }

namespace actions {

// Reads the output of a started service on a thread of its own, so that the window stays
// responsive however long the server takes; the user-interface thread takes the lines in
// batches. The service belongs to the reader's thread from construction until the thread
// has ended (after stopAndWait() or the destructor); nobody else touches it meanwhile.
class ServiceOutputReader : public QObject {
    Q_OBJECT
public:
    explicit ServiceOutputReader(fb::Service& service);
    // Stops reading and waits for the thread: at most the length of one read.
    ~ServiceOutputReader() override;

    struct Batch {
        std::vector<std::string> lines;
        bool endOfOutput = false;   // these are the last lines: the service has ended
    };
    // The lines read since the last call. A failed read is thrown as it came (fb::Error)
    // once the lines read before it have been taken.
    Batch take();

    // Lets the user interface run until there is something to take or timeoutMs have
    // passed; false when the application is ending.
    bool waitForLines(int timeoutMs);

    // Asks the thread to stop after its current read; then waits, the user interface
    // running, until it has. False when the application is ending (the destructor
    // then waits without the user interface).
    bool stopAndWait();

signals:
    // Something new to take, or the thread has ended (emitted on the user-interface thread).
    void changed();

private:
    void run();
    void notify();
    bool hasNews();

    fb::Service& m_service;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;   // guarded by m_mutex, as are the three below
    bool m_endOfOutput = false;
    std::exception_ptr m_error;
    bool m_running = true;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace actions
