#include "tools/frmuDlgClass.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QWhatsThis>

TDialog::TDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    setFont(font);
}

TDialog::~TDialog()
{
    if (m_filtering)
        qApp->removeEventFilter(this);
}

void TDialog::setClientSize(int width, int height) { setFixedSize(width, height); }

bool TDialog::FormKeyDown(QKeyEvent* key)
{
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
        reject();
        return true;
    }
    if (key->key() == Qt::Key_F1 || key->key() == Qt::Key_Help)
        return FormHelp();
    return false;
}

bool TDialog::FormHelp() { return true; }

bool TDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Installed on the application while the dialog is shown: keys meant for any control
    // of this dialog come here first.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && (widget == this || isAncestorOf(widget))) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (FormKeyDown(static_cast<QKeyEvent*>(event)))
                return true;
            break;
        case QEvent::ShortcutOverride: {
            // Keep controls from taking Esc and F1 as their own shortcut.
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_F1) {
                event->accept();
                return true;
            }
            break;
        }
        case QEvent::WhatsThis:
        case QEvent::QueryWhatsThis:
            return FormHelp();
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TDialog::event(QEvent* event)
{
    if (event->type() == QEvent::EnterWhatsThisMode) {
        // The title bar's help button: leave the help mode again at once.
        if (FormHelp())
            QTimer::singleShot(0, this, [] { QWhatsThis::leaveWhatsThisMode(); });
        return true;
    }
    return QDialog::event(event);
}

void TDialog::showEvent(QShowEvent* event)
{
    if (!m_filtering) {
        qApp->installEventFilter(this);
        m_filtering = true;
    }
    // Centred on the main window (the top of the chain of owners), else on the screen.
    QWidget* owner = parentWidget();
    while (owner && owner->parentWidget())
        owner = owner->parentWidget();
    QRect area;
    if (owner)
        area = owner->window()->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid()) {
        const QSize frame = frameGeometry().size().expandedTo(size());
        move(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
    }
    QDialog::showEvent(event);
}

void TDialog::hideEvent(QHideEvent* event)
{
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    QDialog::hideEvent(event);
}
