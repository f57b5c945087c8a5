/*
 * Replaces the platform's dialogs with scripted ones, so that widget tests run without a user.
 * Each call first records what the program asked for and then takes the next answer from the queue
 * the test filled, or a fallback when that is empty. Boxes that do not wait are shared records:
 * the program's handle and the test's list point to the same OpenBox, and its open flag is the
 * state both sides go by.
 */
#include "support/ScriptedDialogs.h"

#include "platform/Wait.h"

#include <QTimer>

#include <utility>

// GCC 12 reports a false "may be used uninitialized" for std::optional<QString pairs> moved out of a deque.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace testsupport {

namespace {
// Answers are used up in order, each once; a queue that has run dry gives the fallback from then
// on.
template <typename T>
T take(std::deque<T>& q, T fallback)
{
    if (q.empty())
        return fallback;
    T v = std::move(q.front());
    q.pop_front();
    return v;
}
} // namespace

QStringList ScriptedDialogs::texts() const
{
    QStringList out;
    for (const Shown& m : messages)
        out << m.text;
    return out;
}

platform::MsgButton ScriptedDialogs::message(QWidget*, const platform::MessageRequest& r)
{
    messages.push_back({r.kind, r.caption, r.text, r.buttons});
    // The hook is cleared before it runs, so a box opened from inside it does not run it again,
    // and it may set a new hook for a later box. The answer is taken only afterwards, so the hook
    // can still queue one.
    if (std::function<void()> meanwhile = std::exchange(whileNextBoxOpen, nullptr))
        meanwhile();
    platform::MsgButton enter = (r.buttons & platform::Ok) ? platform::Ok : platform::Yes;
    return take(answers, enter);
}

namespace {

// Keeps the test's record of the box; the record outlives the program's handle.
class ScriptedOpenMessage final : public platform::OpenMessage {
public:
    ScriptedOpenMessage(std::shared_ptr<ScriptedDialogs::OpenBox> box, ScriptedDialogs& dialogs)
        : m_box(std::move(box)), m_dialogs(&dialogs)
    {
    }
    ~ScriptedOpenMessage() override { close(); }
    bool isOpen() const override { return m_box->open; }
    void setText(const QString& text) override
    {
        // A closed box ignores new text. This check also keeps m_dialogs from being used after the
        // ScriptedDialogs is gone, since its destructor marks the boxes closed.
        if (!m_box->open)
            return;
        m_box->shown.text = text;
        m_dialogs->messages.push_back(m_box->shown);
    }
    void close() override { m_box->open = false; }

private:
    std::shared_ptr<ScriptedDialogs::OpenBox> m_box;
    ScriptedDialogs* m_dialogs;   // used while the box is open: the dialogs close it as they go
};

// Runs `action` from the event loop once nothing on the window's thread waits.
void whenNotWaiting(std::function<void()> action)
{
    // A zero timer fires on the next pass of the event loop. That loop may be one run inside a
    // wait, so the action is queued again until no wait is left.
    QTimer::singleShot(0, [action = std::move(action)]() mutable {
        if (platform::waiting())
            whenNotWaiting(std::move(action));
        else
            action();
    });
}

} // namespace

std::unique_ptr<platform::OpenMessage> ScriptedDialogs::openMessage(QWidget*, const platform::MessageRequest& r)
{
    auto box = std::make_shared<OpenBox>(OpenBox{Shown{r.kind, r.caption, r.text, platform::Ok}});
    openBoxes.push_back(box);
    messages.push_back(box->shown);
    if (std::function<void()> meanwhile = std::exchange(whileNextBoxOpen, nullptr))
        whenNotWaiting(std::move(meanwhile));
    return std::make_unique<ScriptedOpenMessage>(std::move(box), *this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    // Handles the program still holds see their box as closed from here on.
    for (const std::shared_ptr<OpenBox>& box : openBoxes)
        box->open = false;
}

int ScriptedDialogs::openCount() const
{
    int n = 0;
    for (const std::shared_ptr<OpenBox>& box : openBoxes)
        n += box->open ? 1 : 0;
    return n;
}

QString ScriptedDialogs::openFileName(QWidget*, const QString&, const QString&, const QString& filter)
{
    fileFilters << filter;
    // Open and save dialogs share this queue, so file names must be queued in the order the
    // dialogs appear.
    return take(fileNames, QString());
}

QString ScriptedDialogs::saveFileName(QWidget*, const QString&, const QString& suggestion, const QString& filter)
{
    fileFilters << filter;
    fileSuggestions << suggestion;
    return take(fileNames, QString());
}

std::optional<QFont> ScriptedDialogs::font(QWidget*, const QFont&)
{
    return take(fonts, std::optional<QFont>());
}

std::optional<QColor> ScriptedDialogs::color(QWidget*, const QColor&)
{
    return take(colors, std::optional<QColor>());
}

std::optional<platform::LoginAnswer> ScriptedDialogs::login(QWidget*, const QString& db, const QString&)
{
    loginDatabases << db;
    return take(logins, std::optional<platform::LoginAnswer>());
}

// The print and printer setup dialogs also draw on one common queue.
bool ScriptedDialogs::printDialog(QWidget*, QPrinter*) { return take(printAnswers, false); }
bool ScriptedDialogs::printerSetup(QWidget*, QPrinter*) { return take(printAnswers, false); }

} // namespace testsupport
