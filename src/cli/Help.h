#pragma once

#include "cli/Command.h"

#include <string>
#include <vector>

// The help of vigilo-cli as data, and its two renderings: the text --help prints and the
// manual page. Both come from the same pages, so they cannot tell different stories.
namespace cli {

struct HelpEntry {
    std::string term;         // literal: "--server", "0"
    std::string placeholder;  // "NAME", "DATABASE"
    std::string text;
};

struct HelpSection {
    std::string title;  // "Options"
    std::vector<HelpEntry> entries;
};

struct HelpPage {
    std::string usage;    // "vigilo-cli ddl DATABASE [OPTIONS]"
    std::string summary;  // a sentence
    std::vector<HelpSection> sections;
    std::vector<std::string> notes;  // paragraphs after the sections
};

// The program's page (group "") or a group's ("users"): its commands, options, environment
// and exit codes.
HelpPage groupHelp(const std::string& group);
HelpPage commandHelp(const Command& command);

// "vigilo-cli 1.3"
std::string versionText();

// As --help prints it: lines of at most 79 columns where the words allow.
std::string helpText(const HelpPage& page);

// The manual page vigilo-cli(1) in roff: the program's page, each command's page in turn,
// with the commands' JSON examples, then examples of use, files and related programs.
std::string manPage();

// A bash completion script for vigilo-cli: its commands, each command's options, the
// choices of options that have them, and file names where a file is wanted.
std::string bashCompletion();

} // namespace cli
