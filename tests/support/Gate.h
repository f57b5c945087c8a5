#pragma once

// A door a work waits at until the test (or a cancel hook) opens it. Held through a
// shared_ptr, so that the work owns its copy: a cancelled work outlives the wait.
#include <condition_variable>
#include <mutex>

namespace testsupport {

struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;

    void openIt()
    {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
    void waitOpen()
    {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
};

} // namespace testsupport
