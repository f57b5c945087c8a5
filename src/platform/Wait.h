#pragma once

#include "platform/Work.h"

#include <QString>

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QWidget;

namespace platform {

// How a wait presents itself.
struct WaitShow {
    QWidget* parent = nullptr;   // the window the progress dialog belongs to
    QString what;                // what is being done: "Reading metadata of employee.fdb…"
    int showAfterMs = 500;       // the progress dialog appears once the wait is this long
};

// Runs work off the window's thread (a Work) and waits for it; returns what work
// returned, or throws what it threw. While it waits:
// - the window paints and timers run; keys and clicks meant for the program's windows
//   wait in the queue until the wait is over, as behind a call that blocks;
// - after show.showAfterMs (with the busy pointer until then) a progress dialog names the
//   work, its progress note and the time so far, with Cancel;
// - Cancel, Escape, or closing any of the program's windows cancels: the Work is let go
//   (its cancel hooks break off the call to the server) and Cancelled is thrown at once.
//   A window's close that came during the wait is carried out when the last wait is over;
// - the program ending (the application quits) cancels likewise.
// The work must own what it uses (capture by value or move): see Work.
template <class Run>
auto wait(const WaitShow& show, Run run) -> std::invoke_result_t<Run&, WorkControl&>;

// Waits as wait() does for a Work that was started earlier and runs on its own (one that a
// window owns and must see ended before the window goes). Throws what the Work threw, or
// Cancelled: the Work was cancelled and stays with its owner, who lets it go.
void waitFor(Work& work, const WaitShow& show);

// Cancels every wait in progress (innermost first): what a close of the program's windows
// or an orderly end does.
void cancelAllWaits();

// True while the window's thread waits in wait() (at any depth).
bool waiting();

// The elapsed-time text of the progress dialog: "0 s", "12 s", "2 min 05 s".
QString elapsedText(qint64 milliseconds);

namespace detail {
// Waits for the Work as wait() describes; throws its failure or Cancelled.
void waitFor(Work& work, const WaitShow& show);
}

template <class Run>
auto wait(const WaitShow& show, Run run) -> std::invoke_result_t<Run&, WorkControl&>
{
    using Result = std::invoke_result_t<Run&, WorkControl&>;
    if constexpr (std::is_void_v<Result>) {
        Work work([run = std::move(run)](WorkControl& control) mutable { run(control); });
        detail::waitFor(work, show);
    } else {
        // The result's place belongs to the Work and the caller together: a Work that was
        // let go may still write it.
        auto result = std::make_shared<std::optional<Result>>();
        Work work([result, run = std::move(run)](WorkControl& control) mutable { result->emplace(run(control)); });
        detail::waitFor(work, show);
        return std::move(**result);
    }
}

} // namespace platform
