#pragma once

#include "platform/Dialogs.h"
#include "platform/Work.h"

#include <QString>

#include <exception>
#include <memory>
#include <utility>

namespace platform {

// The text the error display shows for a message: "." is appended when the last
// character sorts after "." (a message ending in "!" or "." stays as it is).
QString errorDisplayText(const QString& message);

// The application-wide error display: a message box captioned "Vigilo" with the
// error icon and an OK button.
void showError(const QString& message);
void showError(const std::exception& error);

// The error display for work that goes on while its error shows, such as the monitor's
// polling: the same box, but it does not wait for OK. show() opens it, or puts the new
// message into the box still open; clear() closes it once the problem is over. A box the
// user closed stays closed until the next show().
class ErrorNotice {
public:
    explicit ErrorNotice(QWidget* parent) : m_parent(parent) {}
    ErrorNotice(const ErrorNotice&) = delete;
    ErrorNotice& operator=(const ErrorNotice&) = delete;
    ~ErrorNotice();

    void show(const QString& message);
    void clear();
    bool isOpen() const;

private:
    QWidget* m_parent;
    std::unique_ptr<OpenMessage> m_box;
};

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
