// The application-wide error display and the program's own message boxes, as the
// real Qt dialogs show them.
#include "platform/Dialogs.h"
#include "platform/ErrorDisplay.h"
#include "support/QtTestMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <stdexcept>

// The last character's code decides: above '.' (46) a full stop is appended, otherwise the text
// stays as it is. So '2' (50) and '/' (47) gain one, while '!' (33), ')' (41) and '.' itself do
// not. An empty message has no last character to look at and stays empty.
TEST(ErrorDisplay, FullStopIsAddedWhenTheLastCharacterSortsAfterIt)
{
    struct Case {
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {"Database sweep completed", "Database sweep completed."},
        {"Invalid number!", "Invalid number!"},
        {"Already ends.", "Already ends."},
        {"host \"localhost\"", "host \"localhost\""},   // '"' sorts before '.'
        {"(see log)", "(see log)"},                       // ')' sorts before '.'
        {"Error 42", "Error 42."},                        // digits sort after '.'
        {"path/", "path/."},                              // '/' sorts right after '.'
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::errorDisplayText(QString::fromUtf8(c.message)).toStdString(), c.shown) << c.message;
}

namespace {

// Presses a key in the message box that the next modal loop shows, and reads it.
struct BoxReader {
    QString title, text, buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Call this before the code that opens the box. The zero timer cannot fire until an event loop
    // runs, and the next one to run is the modal loop of that box. The lambda writes into this
    // object, so the reader has to outlive the loop.
    void pressWhenShown(Qt::Key key)
    {
        QTimer::singleShot(0, [this, key] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            // Each text keeps its '&' mnemonic and gets a '|' after it, as in "&Ja|&Nein|", so
            // that a search for "OK|" matches the end of a caption. The texts are appended, never
            // reset, so a reader serves one box.
            for (QAbstractButton* b : box->buttons())
                buttons += b->text() + QLatin1Char('|');
            // The key comes last because it ends the modal loop; everything has to be read from
            // the box before that.
            QTest::keyClick(box, key);
        });
    }
};

} // namespace

TEST(MessageBoxes, KindsCaptionsButtonsAndKeys)
{
    struct Case {
        platform::MsgKind kind;
        platform::MsgButtons buttons;
        Qt::Key key;
        platform::MsgButton answer;
        const char* title;
        QMessageBox::Icon icon;
    };
    using namespace platform;
    // Return takes the default button, here Yes or OK. Escape takes the refusing button, No or
    // Cancel, but where OK is the only button Escape answers Ok as well.
    const Case cases[] = {
        {MsgKind::Confirmation, Yes | No, Qt::Key_Return, Yes, "Bestätigen", QMessageBox::Question},
        {MsgKind::Confirmation, Yes | No, Qt::Key_Escape, No, "Bestätigen", QMessageBox::Question},
        {MsgKind::Error, Ok, Qt::Key_Return, Ok, "Fehler", QMessageBox::Critical},
        {MsgKind::Information, Ok, Qt::Key_Escape, Ok, "Informationen", QMessageBox::Information},
        {MsgKind::Plain, Ok, Qt::Key_Return, Ok, "Vigilo", QMessageBox::NoIcon},
        {MsgKind::Plain, Ok | Cancel, Qt::Key_Escape, Cancel, "Vigilo", QMessageBox::NoIcon},
    };
    for (const Case& c : cases) {
        BoxReader reader;
        reader.pressWhenShown(c.key);
        MsgButton answer = showMessage(c.kind, QStringLiteral("Weiter?"), c.buttons);
        EXPECT_EQ(answer, c.answer) << c.title;
        EXPECT_EQ(reader.title.toStdString(), c.title);
        EXPECT_EQ(reader.icon, c.icon) << c.title;
        EXPECT_EQ(reader.text, "Weiter?");
        // The order of the buttons depends on the platform style, so each caption is looked for by
        // itself rather than comparing the whole string.
        if (c.buttons & Yes) {
            EXPECT_TRUE(reader.buttons.contains("&Ja|"));
            EXPECT_TRUE(reader.buttons.contains("&Nein|"));
        }
        if (c.buttons & Ok) {
            EXPECT_TRUE(reader.buttons.contains("OK|"));
        }
    }
}

TEST(MessageBoxes, HandlerErrorsReachTheErrorDisplayAndStopThere)
{
    BoxReader reader;
    reader.pressWhenShown(Qt::Key_Return);
    bool after = false;
    // The throw has to end the handler at once, leaving `after` false, while guarded() itself
    // returns normally after showing the box. The message ends in '"' (34), which sorts before
    // '.', so it is shown without an added full stop.
    platform::guarded([&] {
        throw std::runtime_error("Unable to complete network request to host \"nowhere\"");
        after = true;
    });
    EXPECT_FALSE(after);
    EXPECT_EQ(reader.title, "Vigilo");
    EXPECT_EQ(reader.icon, QMessageBox::Critical);
    EXPECT_EQ(reader.text, "Unable to complete network request to host \"nowhere\"");
    EXPECT_EQ(reader.buttons, "OK|");
}

namespace {

// The message boxes that show now.
QList<QMessageBox*> visibleBoxes()
{
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            boxes << box;
    return boxes;
}

} // namespace

// The error display's form that does not wait: the same box, shown while the caller goes
// on; a new message goes into the box still open, and the caller or OK closes it.
TEST(MessageBoxes, TheErrorNoticeShowsWithoutWaitingAndKeepsOneBox)
{
    // Declared outside the inner block so that the owner is still alive when the notice is
    // destroyed. Otherwise the owner would delete its child box, and the last check would prove
    // nothing about the notice.
    QWidget owner;
    owner.show();
    {
        platform::ErrorNotice notice(&owner);
        notice.show(QStringLiteral("Error reading data from the connection"));
        // An ASSERT, because front() on an empty list is undefined.
        ASSERT_EQ(visibleBoxes().size(), 1);
        QMessageBox* box = visibleBoxes().front();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the box blocks the window";
        EXPECT_TRUE(notice.isOpen());
        EXPECT_EQ(box->windowTitle(), "Vigilo");
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->text(), "Error reading data from the connection.");
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons().front()->text(), "OK");
        EXPECT_EQ(box->parentWidget(), &owner);

        notice.show(QStringLiteral("Unable to complete network request to host \"db\""));
        ASSERT_EQ(visibleBoxes().size(), 1) << "a second box";
        // The same pointer shows that the open box was reused, not closed and replaced by another.
        EXPECT_EQ(visibleBoxes().front(), box);
        EXPECT_EQ(box->text(), "Unable to complete network request to host \"db\"");

        // QPointer turns null when the object is destroyed. The notice counts as closed right
        // after clear(), but the box may be deleted only when events are processed, so the test
        // waits up to 5 s. The plain pointer `box` must not be used after this.
        QPointer<QMessageBox> gone(box);
        notice.clear();
        EXPECT_FALSE(notice.isOpen());
        EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 5000)) << "the closed box stays";
        EXPECT_TRUE(visibleBoxes().isEmpty());

        // OK closes it; the next message opens a new box.
        notice.show(QStringLiteral("Statement failed"));
        ASSERT_EQ(visibleBoxes().size(), 1);
        QTest::keyClick(visibleBoxes().front(), Qt::Key_Return);
        EXPECT_FALSE(notice.isOpen());
        EXPECT_TRUE(QTest::qWaitFor([] { return visibleBoxes().isEmpty(); }, 5000));
        // This box is left open on purpose: the end of the block destroys the notice, and that has
        // to take the box away.
        notice.show(QStringLiteral("Statement failed again"));
        ASSERT_EQ(visibleBoxes().size(), 1);
        EXPECT_EQ(visibleBoxes().front()->text(), "Statement failed again.");
    }
    EXPECT_TRUE(QTest::qWaitFor([] { return visibleBoxes().isEmpty(); }, 5000)) << "the box outlived its notice";
}

// The platform's login dialog: a user name box with the cursor, a password box, both
// taking 31 characters, OK and Cancel; the password box is empty once it closed.
TEST(LoginDialog, UserNameAndPasswordOf31CharactersWithOkAndCancel)
{
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        // A value that is not empty, so that the later comparison with an empty text also proves
        // that the finished handler ran.
        QString passwordAtClose = QStringLiteral("not closed");
        QStringList buttons;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dlg);
            QLineEdit* user = nullptr;
            QLineEdit* password = nullptr;
            // The echo mode is what tells the two boxes apart.
            for (QLineEdit* e : dlg->findChildren<QLineEdit*>())
                (e->echoMode() == QLineEdit::Password ? password : user) = e;
            ASSERT_TRUE(user && password);
            EXPECT_EQ(dlg->focusWidget(), user);
            EXPECT_EQ(user->maxLength(), 31);
            EXPECT_EQ(password->maxLength(), 31);
            for (QPushButton* b : dlg->findChildren<QPushButton*>())
                buttons << b->text().remove(QLatin1Char('&'));
            QTest::keyClicks(user, QStringLiteral("sysdba"));
            // Typing 40 characters into a box limited to 31 drops the last 9, so the answer holds
            // 31.
            QTest::keyClicks(password, QString(40, QLatin1Char('x')));
            // Reads the box at the moment the dialog reports its end. The answer still carries the
            // password after Return, so the dialog has to copy it before it empties the box.
            QObject::connect(dlg, &QDialog::finished, [&, password] { passwordAtClose = password->text(); });
            // The line edit passes Return and Escape on to the dialog, which accepts or rejects.
            QTest::keyClick(password, key);
        });
        std::optional<platform::LoginAnswer> answer =
            platform::dialogs().login(nullptr, QStringLiteral("localhost/3050"), QString());
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"Cancel", "OK"}));
        EXPECT_EQ(passwordAtClose, QString());
        if (key == Qt::Key_Escape) {
            EXPECT_FALSE(answer);
        } else {
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->user, QStringLiteral("sysdba"));
            EXPECT_EQ(answer->password, QString(31, QLatin1Char('x')));
        }
    }
}

// Printer Setup on a system without printers (as here) offers a PDF file, and its button
// says OK: it sets up the printer and prints nothing.
TEST(PrinterSetup, OffersAPdfFileAndOk)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QPrinter printer;
    // Qt chooses the PDF format from the suffix, and the accepted setup must leave the printer
    // with that format.
    printer.setOutputFileName(dir.filePath("out.pdf"));
    QStringList printers, buttons;
    // Looked at once the dialog has settled: after the timers it set as it was shown.
    QTimer::singleShot(0, [&] { QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        EXPECT_EQ(dlg->windowTitle(), "Printer Setup");
        EXPECT_FALSE(dlg->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        QComboBox* choice = dlg->findChild<QComboBox*>(QStringLiteral("printers"));
        ASSERT_TRUE(choice);
        for (int i = 0; i < choice->count(); ++i)
            printers << choice->itemText(i);
        // findText() gives -1 if the entry is missing, which selects nothing; the check of
        // `printers` after the dialog then reports what was offered.
        choice->setCurrentIndex(choice->findText(QStringLiteral("Print to PDF file")));
        for (QDialogButtonBox* box : dlg->findChildren<QDialogButtonBox*>())
            for (QAbstractButton* b : box->buttons())
                buttons << b->text().remove(QLatin1Char('&'));
        // Ends the modal loop, so that printerSetup() returns true to the test.
        dlg->accept();
    }); });
    EXPECT_TRUE(platform::dialogs().printerSetup(nullptr, &printer));
    EXPECT_TRUE(printers.contains("Print to PDF file")) << printers.join('|').toStdString();
    EXPECT_TRUE(buttons.contains("OK")) << buttons.join('|').toStdString();
    EXPECT_TRUE(buttons.contains("Cancel")) << buttons.join('|').toStdString();
    // QStringList::contains() compares whole entries, so only a button called exactly "Print"
    // would fail here.
    EXPECT_FALSE(buttons.contains("Print")) << buttons.join('|').toStdString();
    EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
}

VIGILO_QT_TEST_MAIN()
