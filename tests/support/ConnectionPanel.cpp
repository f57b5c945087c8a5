/*
 * Types a server and its login into the main window's connection fields and leaves pressing the
 * connect button to the caller. The overload that takes only the window passes on the test
 * server's host and login.
 */
#include "support/ConnectionPanel.h"

#include "app/VigiloForm.h"
#include "support/TestServer.h"

#include <QComboBox>
#include <QLineEdit>

namespace testsupport {

void fillConnectionPanel(TVigiloFrm& window, const std::string& host, const fb::Login& login)
{
    window.protocolCombo()->setCurrentIndex(3);   // TCP
    window.serverNameEdit()->setEditText(QString::fromStdString(host));
    window.userNameEdit()->setText(QString::fromStdString(login.user));
    window.passWordEdit()->setText(QString::fromStdString(login.password));
}

void fillConnectionPanel(TVigiloFrm& window)
{
    fillConnectionPanel(window, TestServer::get().host, TestServer::get().login);
}

} // namespace testsupport
