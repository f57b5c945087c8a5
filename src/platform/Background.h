#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform {

// Runs work on a thread of its own and waits for it while the window goes on painting.
// Keys and clicks that arrive meanwhile are not acted on before the work is done: they
// wait in the queue, as they would behind a call that blocks the user-interface thread.
// Timers and other events do run meanwhile; the polling tick asks
// waitingForBackgroundWork() and does nothing while it is true.
// What work throws is thrown here. work must not touch widgets, and whatever it uses
// belongs to its thread until it returns: the caller waits and touches none of it.
// When the application is ending, the wait goes on without the user interface.
void runInBackground(const std::function<void()>& work);

// runInBackground for work with a result, which is moved back to the caller.
template <class Work>
auto inBackground(Work&& work) -> std::invoke_result_t<Work&>
{
    using Result = std::invoke_result_t<Work&>;
    if constexpr (std::is_void_v<Result>) {
        runInBackground(work);
    } else {
        std::optional<Result> result;
        runInBackground([&] { result.emplace(work()); });
        return std::move(*result);
    }
}

// True while the user-interface thread waits in runInBackground (at any depth).
bool waitingForBackgroundWork();

} // namespace platform
