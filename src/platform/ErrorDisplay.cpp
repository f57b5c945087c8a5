/*
 * Shows error messages and exceptions in the program's error box, either one that waits for OK or,
 * through ErrorNotice, one that stays open while work goes on; both take their text from
 * errorDisplayText and go through dialogs().
 */
#include "platform/ErrorDisplay.h"

#include "platform/Dialogs.h"

#include <QApplication>

namespace platform {

QString errorDisplayText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void showError(const QString& message)
{
    dialogs().message(QApplication::activeWindow(),
                      MessageRequest{MsgKind::AppError, messageCaption(MsgKind::AppError),
                                     errorDisplayText(message), Ok});
}

void showError(const std::exception& error)
{
    showError(QString::fromUtf8(error.what()));
}

ErrorNotice::~ErrorNotice() = default;

void ErrorNotice::show(const QString& message)
{
    const QString text = errorDisplayText(message);
    if (isOpen()) {
        m_box->setText(text);
        return;
    }
    // A box the user closed is still held here; the assignment replaces it.
    m_box = dialogs().openMessage(m_parent, MessageRequest{MsgKind::AppError, messageCaption(MsgKind::AppError),
                                                           text, Ok});
}

void ErrorNotice::clear()
{
    m_box.reset();
}

bool ErrorNotice::isOpen() const
{
    return m_box && m_box->isOpen();
}

} // namespace platform
