/*
 * Puts a message, or an exception's what() text read as UTF-8, into a one-button error box over
 * the active window, after errorDisplayText has closed it with a full stop where needed.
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

} // namespace platform
