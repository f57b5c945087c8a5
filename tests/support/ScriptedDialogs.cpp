/*
 * Answers dialog requests without showing a window, so widget tests run unattended. Message, file
 * and login calls first record what they were given; then every call takes the front entry of its
 * answer queue through one shared helper. Open and save dialogs draw on the same queue of names,
 * and the two print dialogs on the same queue of yes or no, so a test must queue those answers in
 * the order the dialogs will appear.
 */
#include "support/ScriptedDialogs.h"

// GCC 12 reports a false "may be used uninitialized" for std::optional<QString pairs> moved out of a deque.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace testsupport {

namespace {
// Moves the front value out before pop_front() destroys it. An empty queue is left alone and
// yields the fallback.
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
    // OK wins when both are offered: Yes|No gives Yes, Ok|Cancel gives Ok.
    platform::MsgButton enter = (r.buttons & platform::Ok) ? platform::Ok : platform::Yes;
    return take(answers, enter);
}

QString ScriptedDialogs::openFileName(QWidget*, const QString&, const QString&, const QString& filter)
{
    fileFilters << filter;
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

bool ScriptedDialogs::printDialog(QWidget*, QPrinter*) { return take(printAnswers, false); }
bool ScriptedDialogs::printerSetup(QWidget*, QPrinter*) { return take(printAnswers, false); }

} // namespace testsupport
