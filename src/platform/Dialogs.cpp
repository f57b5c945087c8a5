/*
 * Puts message boxes, the file, font, colour, login and printer dialogs behind one replaceable
 * object. Callers reach it through dialogs(), which returns whatever g_current points at: the Qt
 * implementation at first, another one while a ScopedDialogs exists. confirm() goes through
 * showMessage(), which adds the caption and a parent window and hands the request to the current
 * object. Apart from openMessage(), whose box stays open beside the running program, the Qt
 * dialogs block until they are closed.
 */
#include "platform/Dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace platform {

// Plain and AppError leave the switch and get the program's name as their caption; AppError
// differs from Error in this caption only, since setUpBox gives both the same icon.
QString messageCaption(MsgKind kind)
{
    switch (kind) {
    case MsgKind::Confirmation: return QStringLiteral("Bestätigen");
    case MsgKind::Error: return QStringLiteral("Fehler");
    case MsgKind::Information: return QStringLiteral("Informationen");
    case MsgKind::Plain:
    case MsgKind::AppError: break;
    }
    return QStringLiteral("Vigilo");
}

namespace {

// The caption, text and icon of a message box of the kind.
void setUpBox(QMessageBox& box, const MessageRequest& r)
{
    box.setWindowTitle(r.caption);
    box.setText(r.text);
    switch (r.kind) {
    case MsgKind::Confirmation: box.setIcon(QMessageBox::Question); break;
    case MsgKind::Error:
    case MsgKind::AppError: box.setIcon(QMessageBox::Critical); break;
    case MsgKind::Information: box.setIcon(QMessageBox::Information); break;
    case MsgKind::Plain: box.setIcon(QMessageBox::NoIcon); break;
    }
}

// A box shown without its own event loop; it deletes itself when it closes.
class QtOpenMessage final : public OpenMessage {
public:
    explicit QtOpenMessage(QMessageBox* box) : m_box(box) {}
    ~QtOpenMessage() override { close(); }
    // A closed box is deleted only when control returns to the event loop, so the pointer can
    // still be set for a box that is already hidden; hence the second test.
    bool isOpen() const override { return m_box && m_box->isVisible(); }
    void setText(const QString& text) override
    {
        if (m_box)
            m_box->setText(text);
    }
    void close() override
    {
        if (m_box)
            m_box->close();
    }

private:
    // Becomes null by itself when the box is deleted, whether the user closed it or its parent
    // window went away, so setText() and close() then do nothing.
    QPointer<QMessageBox> m_box;
};

class QtDialogs final : public DialogSeam {
public:
    MsgButton message(QWidget* parent, const MessageRequest& r) override
    {
        QMessageBox box(parent);
        setUpBox(box, r);
        // Buttons that were not asked for stay null; the choice of default and escape button below
        // relies on that.
        QPushButton* ok = nullptr;
        QPushButton* yes = nullptr;
        QPushButton* no = nullptr;
        QPushButton* cancel = nullptr;
        if (r.buttons & Yes)
            yes = box.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
        if (r.buttons & No)
            no = box.addButton(QStringLiteral("&Nein"), QMessageBox::NoRole);
        if (r.buttons & Ok)
            ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        if (r.buttons & Cancel)
            cancel = box.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
        // Enter presses OK when the box has it, else Yes; Escape presses Cancel, else No, else OK.
        box.setDefaultButton(ok ? ok : yes);
        // With Yes and No, as confirm() asks for, Enter gives Yes and Escape gives No; with OK
        // alone both keys give OK.
        box.setEscapeButton(cancel ? cancel : (no ? no : ok));
        box.exec();
        QAbstractButton* clicked = box.clickedButton();
        if (clicked == ok) return Ok;
        if (clicked == yes) return Yes;
        if (clicked == no) return No;
        if (clicked == cancel) return Cancel;
        return NoButton;
    }

    // The caller must keep the returned handle for as long as the box is to be seen, because
    // destroying it closes the box. r.buttons is not looked at: the box has OK only.
    std::unique_ptr<OpenMessage> openMessage(QWidget* parent, const MessageRequest& r) override
    {
        auto* box = new QMessageBox(parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        setUpBox(*box, r);
        QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
        box->show();
        return std::make_unique<QtOpenMessage>(box);
    }

    // Cancelling gives an empty string, here and in saveFileName.
    QString openFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override
    {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    }

    QString saveFileName(QWidget* parent, const QString& caption, const QString& suggestion, const QString& filter) override
    {
        // The caller asks before an existing file is replaced, once it knows the name it
        // writes (a suffix may be added to the chosen one).
        return QFileDialog::getSaveFileName(parent, caption, suggestion, filter, nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    }

    std::optional<QFont> font(QWidget* parent, const QFont& initial) override
    {
        bool ok = false;
        // On cancel getFont returns the initial font, so only the flag tells a cancel from
        // choosing the same font again.
        QFont f = QFontDialog::getFont(&ok, initial, parent);
        if (!ok)
            return std::nullopt;
        return f;
    }

    std::optional<QColor> color(QWidget* parent, const QColor& initial) override
    {
        QColor c = QColorDialog::getColor(initial, parent);
        // An invalid colour is how QColorDialog reports a cancel.
        if (!c.isValid())
            return std::nullopt;
        return c;
    }

    std::optional<LoginAnswer> login(QWidget* parent, const QString& databaseName, const QString& userName) override
    {
        QDialog dlg(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        dlg.setWindowTitle(QStringLiteral("Database Login"));
        auto* layout = new QVBoxLayout(&dlg);
        auto* form = new QFormLayout;
        auto* db = new QLabel(databaseName, &dlg);
        auto* user = new QLineEdit(userName, &dlg);
        auto* password = new QLineEdit(&dlg);
        for (QLineEdit* box : {user, password}) {
            // Applies to the prefilled name too: a userName of 40 characters is cut to its first
            // 31.
            box->setMaxLength(31);
            box->setMinimumWidth(200);
        }
        password->setEchoMode(QLineEdit::Password);
        form->addRow(QStringLiteral("Database:"), db);
        form->addRow(QStringLiteral("&User Name:"), user);
        form->addRow(QStringLiteral("&Password:"), password);
        layout->addLayout(form);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
        layout->addWidget(buttons);
        user->setFocus();
        // The typed password leaves the box as the dialog closes, however it closes.
        LoginAnswer answer;
        // finished is emitted before exec() returns, on OK and on cancel alike, so the answer is
        // already filled when the result is tested below; after a cancel it is dropped.
        QObject::connect(&dlg, &QDialog::finished, password, [&] {
            answer = LoginAnswer{user->text(), password->text()};
            password->clear();
        });
        if (dlg.exec() != QDialog::Accepted)
            return std::nullopt;
        return answer;
    }

    bool printDialog(QWidget* parent, QPrinter* printer) override
    {
        QPrintDialog dlg(printer, parent);
        return dlg.exec() == QDialog::Accepted;
    }

    bool printerSetup(QWidget* parent, QPrinter* printer) override
    {
        // The platform's printer choice with its paper settings: the print dialog
        // chooses the printer (a PDF file too, the one choice on a system without
        // printers), the page setup dialog its paper. It sets up and prints nothing: OK.
        QPrintDialog choose(printer, parent);
        choose.setWindowTitle(QStringLiteral("Printer Setup"));
        choose.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
        // The dialog fills its printer list and names its buttons as it is shown.
        QTimer::singleShot(0, &choose, [&choose] {
            const QString toFile = QCoreApplication::translate("QPrintDialog", "Print to File (PDF)");
            for (QComboBox* printers : choose.findChildren<QComboBox*>(QStringLiteral("printers")))
                for (int i = 0; i < printers->count(); ++i)
                    if (printers->itemText(i) == toFile)
                        printers->setItemText(i, QStringLiteral("Print to PDF file"));
            for (QDialogButtonBox* buttons : choose.findChildren<QDialogButtonBox*>())
                if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok))
                    ok->setText(QStringLiteral("OK"));
        });
        return choose.exec() == QDialog::Accepted;
    }
};

QtDialogs g_qtDialogs;
// Not owned, and changed without a lock.
DialogSeam* g_current = &g_qtDialogs;

} // namespace

DialogSeam& dialogs() { return *g_current; }

// Remembers the current object before replacing it, so scopes nest and must end in reverse order:
// with A and then B set, the end of B brings back A, and the end of A the Qt dialogs. seam must
// not be null and must outlive the scope.
ScopedDialogs::ScopedDialogs(DialogSeam* seam) : m_previous(g_current) { g_current = seam; }
ScopedDialogs::~ScopedDialogs() { g_current = m_previous; }

MsgButton showMessage(MsgKind kind, const QString& text, MsgButtons buttons, QWidget* parent)
{
    // Without an active window the parent stays null and the box stands on its own.
    if (!parent)
        parent = QApplication::activeWindow();
    return dialogs().message(parent, MessageRequest{kind, messageCaption(kind), text, buttons});
}

bool confirm(const QString& text, QWidget* parent)
{
    // Closing the box with Escape counts as No, so only a pressed Yes gives true.
    return showMessage(MsgKind::Confirmation, text, Yes | No, parent) == Yes;
}

} // namespace platform
