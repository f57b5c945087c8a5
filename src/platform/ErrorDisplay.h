#pragma once

#include "platform/Work.h"

#include <QString>

#include <exception>
#include <utility>

namespace platform {

// The text the error display shows for a message: "." is appended when the last
// character sorts after "." (a message ending in "!" or "." stays as it is).
QString errorDisplayText(const QString& message);

// The application-wide error display: a message box captioned "Vigilo" with the
// error icon and an OK button.
void showError(const QString& message);
void showError(const std::exception& error);

// Runs an event handler; an error that leaves it is shown in the error display and
// never crosses the event loop. A cancelled wait shows nothing: the user asked for it.
template <typename F>
void guarded(F&& handler)
{
    try {
        std::forward<F>(handler)();
    } catch (const Cancelled&) {
    } catch (const std::exception& e) {
        showError(e);
    }
}

// Wraps a member function as a guarded slot: connect(btn, &QPushButton::clicked, this, slot(this, &T::Click)).
template <typename T, typename R>
auto slot(T* object, R (T::*method)())
{
    return [object, method]() { guarded([&] { (object->*method)(); }); };
}

} // namespace platform
