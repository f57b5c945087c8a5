#pragma once

#include "platform/Dialogs.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace testsupport {

// Stands in for the platform's dialogs in widget tests: records every message box and
// answers each dialog from a queue the test filled. An empty queue gives the answer
// Enter would give (OK, else Yes) and cancels file, font, colour, login and print dialogs.
class ScriptedDialogs : public platform::DialogSeam {
public:
    ScriptedDialogs() : m_scope(this) {}
    ~ScriptedDialogs() override;   // closes the boxes still open

    struct Shown {
        platform::MsgKind kind;
        QString caption;
        QString text;
        platform::MsgButtons buttons;
    };
    std::vector<Shown> messages;           // every message box, in order (an open one also
                                           // each time the program gave it another text)
    std::deque<platform::MsgButton> answers;
    std::deque<QString> fileNames;         // answers to open and save dialogs ("" cancels)
    QStringList fileFilters;               // the filter each file dialog was given
    QStringList fileSuggestions;           // the name each save dialog offered
    std::deque<std::optional<QFont>> fonts;
    std::deque<std::optional<QColor>> colors;
    std::deque<std::optional<platform::LoginAnswer>> logins;
    QStringList loginDatabases;            // the database name each login dialog showed
    std::deque<bool> printAnswers;

    // The texts of all message boxes shown so far.
    QStringList texts() const;

    // The boxes that do not wait (openMessage), in order: each stays open until the program
    // closes it or the test presses its OK (pressOk).
    struct OpenBox {
        Shown shown;
        bool open = true;
    };
    std::vector<std::shared_ptr<OpenBox>> openBoxes;
    // The open ones among them.
    int openCount() const;
    void pressOk(OpenBox& box) { box.open = false; }

    // Runs once, while the next message box is open: inside message() for a box that waits
    // (as the user would act while exec() runs its own event loop), and for one that does
    // not wait from the event loop once the program is back in it (not inside a wait).
    std::function<void()> whileNextBoxOpen;

    platform::MsgButton message(QWidget*, const platform::MessageRequest& r) override;
    std::unique_ptr<platform::OpenMessage> openMessage(QWidget*, const platform::MessageRequest& r) override;
    QString openFileName(QWidget*, const QString&, const QString&, const QString& filter) override;
    QString saveFileName(QWidget*, const QString&, const QString&, const QString& filter) override;
    std::optional<QFont> font(QWidget*, const QFont&) override;
    std::optional<QColor> color(QWidget*, const QColor&) override;
    std::optional<platform::LoginAnswer> login(QWidget*, const QString& db, const QString&) override;
    bool printDialog(QWidget*, QPrinter*) override;
    bool printerSetup(QWidget*, QPrinter*) override;

private:
    platform::ScopedDialogs m_scope;
};

} // namespace testsupport
