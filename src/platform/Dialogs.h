#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <memory>
#include <optional>

class QWidget;
class QPrinter;

namespace platform {

// The program's own message boxes and the application-wide error display.
enum class MsgKind {
    Confirmation,   // question icon, title "Bestätigen"
    Error,          // error icon, title "Fehler"
    Information,    // information icon, title "Informationen"
    Plain,          // no icon, title "Vigilo"
    AppError,       // the application-wide error display: error icon, title "Vigilo"
};

enum MsgButton : int { NoButton = 0, Ok = 1, Yes = 2, No = 4, Cancel = 8 };
using MsgButtons = int;

QString messageCaption(MsgKind kind);

struct MessageRequest {
    MsgKind kind = MsgKind::Plain;
    QString caption;
    QString text;
    MsgButtons buttons = Ok;
};

// A message box that does not wait for its answer: it shows at once and stays, while the
// program goes on, until the user presses OK or the program closes it or gives it another
// text. The box goes with this object.
class OpenMessage {
public:
    virtual ~OpenMessage() = default;
    // False once the box was closed, by the user or the program.
    virtual bool isOpen() const = 0;
    // Puts another text into the box while it is open.
    virtual void setText(const QString& text) = 0;
    virtual void close() = 0;
};

struct LoginAnswer {
    QString user;
    QString password;
};

// Every dialog of the platform goes through this seam. The program uses the Qt
// dialogs; tests put in their own implementation to read the texts and give answers.
class DialogSeam {
public:
    virtual ~DialogSeam() = default;

    // Shows a message box and returns the button pressed.
    virtual MsgButton message(QWidget* parent, const MessageRequest& request) = 0;
    // Shows a message box with OK only that does not wait (see OpenMessage); it belongs to
    // parent. request.buttons is not used.
    virtual std::unique_ptr<OpenMessage> openMessage(QWidget* parent, const MessageRequest& request) = 0;

    // File dialogs: an empty result means the user cancelled.
    // filter uses the platform's "Description (*.a *.b)" form; selectedFilter may be null.
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& directory,
                                 const QString& filter) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& suggestion,
                                 const QString& filter) = 0;

    virtual std::optional<QFont> font(QWidget* parent, const QFont& initial) = 0;
    virtual std::optional<QColor> color(QWidget* parent, const QColor& initial) = 0;

    // The database login dialog: a database name to show and an initial user name.
    virtual std::optional<LoginAnswer> login(QWidget* parent, const QString& databaseName,
                                             const QString& userName) = 0;

    // Print dialog and printer setup dialog on the given printer; false when cancelled.
    virtual bool printDialog(QWidget* parent, QPrinter* printer) = 0;
    virtual bool printerSetup(QWidget* parent, QPrinter* printer) = 0;
};

// The dialogs in use (the Qt ones unless a test replaced them).
DialogSeam& dialogs();

// Replaces the dialogs for the lifetime of the object (tests).
class ScopedDialogs {
public:
    explicit ScopedDialogs(DialogSeam* seam);
    ~ScopedDialogs();
    ScopedDialogs(const ScopedDialogs&) = delete;
    ScopedDialogs& operator=(const ScopedDialogs&) = delete;

private:
    DialogSeam* m_previous;
};

// Shortcuts for the four kinds of the program's own message boxes.
MsgButton showMessage(MsgKind kind, const QString& text, MsgButtons buttons = Ok, QWidget* parent = nullptr);
bool confirm(const QString& text, QWidget* parent = nullptr);   // Yes/No, true for Yes

} // namespace platform
