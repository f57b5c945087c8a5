#pragma once

#include "cli/Command.h"

#include <functional>
#include <string>
#include <vector>

// vigilo-cli print as help, the manual page and the parser know it. Printing needs the text
// window's print engine, which needs fonts and paint devices: vigilo-cli, which runs where no
// display is, hands the run to the helper vigilo-print of the desktop package, and the helper
// parses the same arguments with the same description and prints.
namespace cli {

// The print command with the handler given.
Command printCommand(std::function<int(const Invocation&)> run);

// The paper sizes --paper takes, in the spelling the handler gets.
const std::vector<std::string>& paperNames();

// What both check before anything else: --pdf names a file. Throws UsageError.
void checkPrintArguments(const Invocation& call);

} // namespace cli
