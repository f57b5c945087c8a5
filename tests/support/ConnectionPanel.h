#pragma once

#include "fb/Client.h"

#include <string>

class TVigiloFrm;

namespace testsupport {

// Fills the main window's connection panel for a server over TCP: the protocol, the
// server name, the user and the password; without arguments those of the test server.
void fillConnectionPanel(TVigiloFrm& window, const std::string& host, const fb::Login& login);
void fillConnectionPanel(TVigiloFrm& window);

} // namespace testsupport
