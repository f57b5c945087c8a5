/*
 * Builds the help as data and renders it in two ways, as wrapped terminal text and as a roff
 * manual page. groupHelp and commandHelp fill a HelpPage from the command table and the option
 * lists, so usage lines, choices and defaults follow what the commands declare. helpText lays one
 * page out in two columns, while manPage takes the program's page and then each command's page and
 * passes their text through the roff escaping. The example and file lists serve the manual page
 * alone; they are constant and built on first use.
 */
#include "cli/Help.h"

#include <algorithm>
#include <sstream>

namespace cli {

namespace {

const char* const Program = "vigilo-cli";

// Adds the stop for a command's own page; groupHelp lists the same summary as it stands.
std::string withStop(const std::string& sentence) { return sentence + "."; }

std::string choicesText(const std::vector<std::string>& choices)
{
    // The separator goes before each choice but the first, and the last one gets " or ": three
    // choices a, b, c give "a, b or c", two give "text or json", and a single one stands alone.
    std::string text;
    for (size_t i = 0; i < choices.size(); ++i)
        text += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i];
    return text;
}

HelpEntry entryOf(const Option& option)
{
    // Choices and default are appended to the description in this order, so neither has to be
    // repeated in its wording. The option "format" of JsonOutput.cpp ends in "json for scripts:
    // text or json (default: text)".
    std::string text = option.description;
    if (!option.choices.empty())
        text += ": " + choicesText(option.choices);
    if (!option.defaultValue.empty())
        text += " (default: " + option.defaultValue + ")";
    return {"--" + option.name, option.valueName, text};
}

// The options every command and the program itself take.
std::vector<HelpEntry> standardEntries()
{
    return {{"-h, --help", "", "Show this help and exit"}, {"--version", "", "Show the version and exit"}};
}

// Spells out what a call cannot do without: the arguments, and those options that are required.
// The other options are covered by the closing [OPTIONS]. An optional argument that repeats is
// written "[NAME...]", a mandatory one that repeats "NAME...".
std::string usageOf(const Command& command)
{
    std::string usage = std::string(Program) + " " + command.name;
    for (const Argument& a : command.arguments)
        usage += " " + (a.optional ? "[" + a.name + (a.repeated ? "...]" : "]") : a.name + (a.repeated ? "..." : ""));
    for (const Option& o : allOptions(command))
        if (o.required)
            usage += " --" + o.name + (o.valueName.empty() ? "" : " " + o.valueName);
    return usage + " [OPTIONS]";
}

bool inGroup(const Command& command, const std::string& group)
{
    // rfind with position 0 can match only at the start, so this is a prefix test. The added space
    // keeps the group "user" from matching a command "users add". The empty group takes in every
    // command.
    return group.empty() || command.name.rfind(group + " ", 0) == 0;
}

// Word wrapping for the text form: the first line continues after `column` characters
// already written, the others start with `indent` spaces.
std::string wrapped(const std::string& text, size_t column, size_t indent)
{
    // The limit counts the characters of a line including its indent. With 70 already written, a
    // word of 8 still fits (70 + 1 + 8 = 79), and one of 9 moves to the next line.
    const size_t width = 79;
    std::istringstream words(text);
    std::string out, word;
    size_t at = column;
    bool first = true;
    // Reading by >> splits at any white space, so line breaks and runs of spaces in the source
    // text collapse to one space. Text whose layout matters must not come through here.
    while (words >> word) {
        // The first word never causes a break, since the caller has already placed the cursor for
        // it. Words are not split: one that is longer than the line gets a line to itself and runs
        // over.
        if (!first && at + 1 + word.size() > width) {
            out += "\n" + std::string(indent, ' ');
            at = indent;
        } else if (!first) {
            out += ' ';
            ++at;
        }
        out += word;
        at += word.size();
        first = false;
    }
    return out;
}

// Roff: backslashes and minus signs escaped, no line taken for a request.
std::string roff(const std::string& text)
{
    // Escaping runs character by character, so a backslash that is already part of roff markup
    // would be escaped too. Pass plain text only and add font changes and requests outside the
    // call.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        // A dot or an apostrophe at the start of a line would make roff read it as a request. The
        // zero-width \& after each line break prevents that for the following line.
        if (c == '\n')
            out += "\\&";
    }
    // The same guard for the first line, because callers often put the result at the start of an
    // output line. "-x" becomes "\&\-x".
    return "\\&" + out;
}

// A usage line in roff: placeholders (words that start with a capital) in italics, the rest in bold.
std::string roffUsage(const std::string& usage)
{
    std::string out, word;
    // Writes out the word gathered so far in its font and empties it. The empty check matters
    // where two delimiters meet, as in " [", which would otherwise give an empty word and read a
    // first letter that is not there.
    auto flush = [&] {
        if (word.empty())
            return;
        const bool placeholder = word[0] >= 'A' && word[0] <= 'Z';
        out += (placeholder ? "\\fI" : "\\fB") + roff(word) + "\\fR";
        word.clear();
    };
    for (char c : usage) {
        // Delimiters are copied in the plain font and end a word. In "vigilo-cli ddl DATABASE
        // [OPTIONS]" the first two words come out bold, DATABASE and OPTIONS italic, and the
        // brackets plain. Dots are no delimiters, so "DATABASE..." is italic as a whole.
        if (c == ' ' || c == '[' || c == ']' || c == '|') {
            flush();
            out += c;
        } else {
            word += c;
        }
    }
    // A usage line that does not end in a delimiter still has its last word pending here.
    flush();
    return out;
}

void roffSection(std::string& out, const HelpSection& section)
{
    for (const HelpEntry& e : section.entries) {
        // .TP takes the next output line as the tag and what follows as its indented text. Term
        // and placeholder must therefore share one line, and the text must start on a new one.
        out += ".TP\n";
        if (!e.term.empty())
            out += "\\fB" + roff(e.term) + "\\fR" + (e.placeholder.empty() ? "" : " ");
        if (!e.placeholder.empty())
            out += "\\fI" + roff(e.placeholder) + "\\fR";
        out += "\n" + roff(e.text) + "\n";
    }
}

void roffNotes(std::string& out, const std::vector<std::string>& notes)
{
    for (const std::string& paragraph : notes)
        out += ".PP\n" + roff(paragraph) + "\n";
}

// Lines as they are (a program's output, a configuration), indented.
void roffExample(std::string& out, const std::string& text)
{
    // .nf turns filling off so that line breaks survive, and .RS indents the block; .fi and .RE
    // undo both in reverse order. Without them the rest of the page would stay unfilled and
    // indented.
    out += ".PP\n.RS 4\n.nf\n" + roff(text) + "\n.fi\n.RE\n";
}

// The title is running text that roff may refill; the text is shown line by line as written,
// through roffExample.
struct Example {
    std::string title;
    std::string text;
};

// The EXAMPLES section of the manual page.
const std::vector<Example>& examples()
{
    // The entries are plain text: manPage escapes them, so backslashes and minus signs are written
    // here as the reader should see them.
    static const std::vector<Example> list = {
        {"Check the transaction health of two databases on db1 from cron every ten minutes. Cron mails what a run "
         "prints, so the report comes only when a limit is passed (exit status 3 or 4) or something could not be "
         "checked (1: the server or a database cannot be read). The databases are named: without them health "
         "checks those attached at the time, and a server with none attached fails the run. The password is in a "
         "file only the user may read:",
         "*/10 * * * * dba out=$(vigilo-cli health sales orders --server db1 --password-file "
         "/home/dba/.firebird-password) || echo \"$out\""},
        {"Serve the metrics of the server on this machine to a Prometheus server elsewhere, on this host's address "
         "10.0.0.5 (the login from $ISC_USER and $ISC_PASSWORD):",
         "vigilo-cli exporter --listen 10.0.0.5:9399"},
        {"Let Prometheus scrape the exporters of two database hosts and load the alerting rules that come with "
         "vigilo-cli (prometheus.yml):",
         "rule_files:\n"
         "  - /usr/share/vigilo/vigilo-firebird.rules.yml\n"
         "scrape_configs:\n"
         "  - job_name: firebird\n"
         "    static_configs:\n"
         "      - targets: ['db1:9399', 'db2:9399']"},
        {"Check the metrics of one database as Prometheus would read them:",
         "vigilo-cli metrics /srv/firebird/sales.fdb --server db1 | promtool check metrics"},
        {"The user names of the attachments that hold a transaction open, for a script:",
         "vigilo-cli sessions /srv/firebird/sales.fdb --server db1 --format json |\n"
         "  jq -r '.attachments[] | select(.transactions | length > 0) | .user'"},
    };
    return list;
}

// The FILES section.
const std::vector<HelpEntry>& files()
{
    static const std::vector<HelpEntry> list = {
        {"/usr/lib/systemd/system/vigilo-exporter.service", "",
         "The systemd unit of the exporter (installed, not enabled): its own user, the settings from "
         "/etc/default/vigilo-exporter, the password from /etc/vigilo/exporter.password"},
        {"/etc/default/vigilo-exporter", "",
         "The exporter's settings: VIGILO_SERVER, VIGILO_PROTOCOL, ISC_USER and VIGILO_EXPORTER_OPTIONS (an example "
         "is /usr/share/vigilo/vigilo-exporter.default)"},
        {"/etc/vigilo/exporter.password", "",
         "The exporter's password in its first line; only root may read it (chmod 600)"},
        {"/usr/share/vigilo/vigilo-firebird.rules.yml", "",
         "Prometheus alerting rules: server down, Next - OAT too large, a transaction open for more than an hour, "
         "OST - OIT above the sweep interval"},
        {"/usr/share/bash-completion/completions/vigilo-cli", "", "Completion of commands, options and choices in bash"},
        {"$XDG_DATA_HOME/Ordwell/statistics/", "",
         "The statistics analyses that analyze --save keeps (default ~/.local/share/Ordwell/statistics/)"},
    };
    return list;
}

std::vector<std::string> paragraphs(const std::string& text)
{
    // Only an empty line separates paragraphs; a single line break stays inside its paragraph. For
    // "A\n\nB" the first find gives 1, "A" is stored and start becomes 3; the next find fails, so
    // "B" runs to the end. Empty text gives an empty list, and a trailing empty line adds no empty
    // paragraph.
    std::vector<std::string> list;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\n\n", start);
        if (end == std::string::npos)
            end = text.size();
        list.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return list;
}

std::string upper(std::string text)
{
    // The lambda takes an unsigned char because std::toupper is undefined for negative values,
    // which a plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

} // namespace

std::string versionText() { return std::string(Program) + " " + VIGILO_VERSION; }

// Serves both the program (empty group) and one group of commands. The connection options,
// environment and exit status are added for the program alone, so a group's page has just its
// commands and the standard options.
HelpPage groupHelp(const std::string& group)
{
    HelpPage page;
    HelpSection commandList{"Commands", {}};
    // Within a group the names are shown without the prefix: for "users", "users add" is cut at 5
    // + 1 = 6 and gives "add". inGroup has checked the prefix and its space, so the cut cannot lie
    // beyond the end of the name.
    for (const Command& c : commands())
        if (inGroup(c, group))
            commandList.entries.push_back({c.name.substr(group.empty() ? 0 : group.size() + 1), "", c.summary});
    if (group.empty()) {
        page.usage = std::string(Program) + " COMMAND [ARGUMENTS] [OPTIONS]";
        page.summary = "Watch and administer a Firebird server from the command line, with the core of Vigilo's "
                       "window.";
    } else {
        page.usage = std::string(Program) + " " + group + " COMMAND [ARGUMENTS] [OPTIONS]";
        page.summary = "The " + group + " commands.";
    }
    // The order of the sections is the order in which both renderings print them.
    page.sections = {commandList, {"Options", standardEntries()}};
    if (group.empty()) {
        // Where the commands that talk to a server connect and as whom: said once here too.
        HelpSection connection{"Connection options", {}};
        for (const Option& o : connectionOptions())
            connection.entries.push_back(entryOf(o));
        page.sections.push_back(connection);
        page.sections.push_back(
            {"Environment",
             {{"VIGILO_SERVER", "", "The server when --server is not given: HOST, or HOST/PORT for another port"},
              {"VIGILO_PROTOCOL", "",
               "The protocol when --protocol is not given (else TCP when a server is named, else Local)"},
              {"ISC_USER", "", "The user to log in as when --user is not given (else SYSDBA)"},
              {"ISC_PASSWORD", "",
               "The password when --password-file is not given; without either the password is asked on the "
               "terminal without echo"},
              {"VIGILO_NEW_PASSWORD", "",
               "The password of a user being added or changed; without it the password is asked twice on the "
               "terminal"}}});
        page.sections.push_back(
            {"Exit status",
             {{"0", "", "Success"},
              {"1", "",
               "A failure reported by the server or the system; health also when anything could not be checked, "
               "beside warnings too"},
              {"2", "", "Wrong usage, or no password and no terminal to ask for one"},
              {"3", "", "health: a database passed a warning limit; analyze: a warning finding"},
              {"4", "", "health: a database passed a critical limit; analyze: a critical finding"},
              {"130", "",
               "Ctrl-C ended the run (128 + the signal's number: 143 after SIGTERM, 129 after SIGHUP)"},
              {"141", "", "The reader of standard output closed the pipe (SIGPIPE)"}}});
    }
    // Includes the group, so the hint can be typed as shown: "vigilo-cli users COMMAND --help" for
    // the group "users".
    const std::string prefix = std::string(Program) + (group.empty() ? "" : " " + group);
    page.notes = {"Run '" + prefix + " COMMAND --help' for a command's arguments and options.",
                  "The password is never taken from an argument: it comes from --password-file FILE (its first "
                  "line; only its owner may read or write the file), else from $ISC_PASSWORD, else it is asked on "
                  "the terminal."};
    return page;
}

HelpPage commandHelp(const Command& command)
{
    HelpPage page;
    page.usage = usageOf(command);
    page.summary = withStop(command.summary);
    HelpSection arguments{"Arguments", {}};
    // An argument has only a placeholder and an empty term, which makes the manual page set it in
    // italics and the text form print it without a leading space.
    for (const Argument& a : command.arguments)
        arguments.entries.push_back({"", a.name, a.description});
    // An empty section would print a bare heading. Options need no such check, since the standard
    // entries are added in any case.
    if (!arguments.entries.empty())
        page.sections.push_back(arguments);
    HelpSection options{"Options", {}};
    for (const Option& o : allOptions(command))
        options.entries.push_back(entryOf(o));
    for (const HelpEntry& e : standardEntries())
        options.entries.push_back(e);
    page.sections.push_back(options);
    // This assignment replaces the list, so the password note has to be appended after it.
    page.notes = paragraphs(command.notes);
    if (command.connects)
        page.notes.push_back("The password comes from --password-file FILE, else from $ISC_PASSWORD, else it is "
                             "asked on the terminal without echo.");
    return page;
}

// Renders each section in two passes: the first joins term and placeholder and finds the widest,
// the second prints them with the text aligned behind. Each section gets its own column width.
std::string helpText(const HelpPage& page)
{
    std::string out = "Usage: " + page.usage + "\n\n" + wrapped(page.summary, 0, 0) + "\n";
    for (const HelpSection& section : page.sections) {
        size_t termWidth = 0;
        std::vector<std::string> terms;
        for (const HelpEntry& e : section.entries) {
            std::string term = e.term;
            if (!e.placeholder.empty())
                term += (term.empty() ? "" : " ") + e.placeholder;
            terms.push_back(term);
            termWidth = std::max(termWidth, term.size());
        }
        // The cap keeps one long term from pushing all texts of the section to the right. With the
        // full 24 the text starts at column 2 + 24 + 2 = 28, which leaves 51 of the 79 characters
        // for it.
        termWidth = std::min<size_t>(termWidth, 24);
        const size_t column = 2 + termWidth + 2;
        out += "\n" + section.title + ":\n";
        for (size_t i = 0; i < terms.size(); ++i) {
            out += "  " + terms[i];
            // A term over the cap stands alone, and its text starts on the next line at the same
            // column. A term of 12 with a width of 24 gets 24 - 12 + 2 = 14 spaces instead, which
            // also ends at 28.
            if (terms[i].size() > termWidth)
                out += "\n" + std::string(column, ' ');
            else
                out += std::string(termWidth - terms[i].size() + 2, ' ');
            out += wrapped(section.entries[i].text, column, column) + "\n";
        }
    }
    for (const std::string& paragraph : page.notes)
        out += "\n" + wrapped(paragraph, 0, 0) + "\n";
    return out;
}

std::string manPage()
{
    const HelpPage program = groupHelp("");
    // VIGILO_VERSION is joined to its neighbours as adjacent literals, so it has to be defined as
    // a string literal. The empty argument is the date field of .TH.
    std::string out = ".TH " + roff(upper(Program)) + " 1 \"\" \"Vigilo " VIGILO_VERSION "\" \"User Commands\"\n";
    // The NAME line wants a phrase, not a sentence: the last character is dropped and the first
    // lowered, so "Watch and ... window." becomes "watch and ... window". This relies on the
    // program's summary being a non-empty sentence with a stop.
    std::string name = program.summary.substr(0, program.summary.size() - 1);
    name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    out += ".SH NAME\n" + roff(Program) + " \\- " + roff(name) + "\n";
    // Filling is off until the .fi below, so that each command's usage keeps its own line.
    out += ".SH SYNOPSIS\n.nf\n" + roffUsage(program.usage) + "\n";
    for (const Command& c : commands())
        out += roffUsage(usageOf(c)) + "\n";
    out += ".fi\n.SH DESCRIPTION\n" + roff(program.summary) + "\n";
    roffNotes(out, program.notes);
    out += ".SH COMMANDS\n";
    for (const Command& c : commands()) {
        // The same page that --help renders, so a change to commandHelp shows in both places.
        const HelpPage page = commandHelp(c);
        out += ".SS " + roff(c.name) + "\n" + roffUsage(page.usage) + "\n.PP\n" + roff(page.summary) + "\n";
        for (const HelpSection& section : page.sections) {
            out += ".PP\n" + roff(section.title) + ":\n";
            roffSection(out, section);
        }
        roffNotes(out, page.notes);
        if (!c.jsonExample.empty()) {
            // This line is roff already, with its minus signs escaped by hand; sending it through
            // roff() would escape them twice.
            out += ".PP\nWith \\-\\-format json, for example:\n";
            roffExample(out, c.jsonExample);
        }
    }
    for (const HelpSection& section : program.sections) {
        // The commands have just been written in full. The comparison depends on the title that
        // groupHelp gives this section, so the two must change together.
        if (section.title == "Commands")
            continue;
        out += ".SH " + roff(upper(section.title)) + "\n";
        roffSection(out, section);
    }
    out += ".SH EXAMPLES\n";
    for (const Example& e : examples()) {
        out += ".PP\n" + roff(e.title) + "\n";
        roffExample(out, e.text);
    }
    out += ".SH FILES\n";
    // roffSection does not print a section's title, which is why the heading is written separately
    // above.
    roffSection(out, {"Files", files()});
    out += ".SH \"SEE ALSO\"\n\\fBisql\\-fb\\fR(1), \\fBgstat\\fR(1), \\fBfbsvcmgr\\fR(1), \\fBgfix\\fR(1), "
           "\\fBprometheus\\fR(1), \\fBpromtool\\fR(1)\n";
    return out;
}

} // namespace cli
