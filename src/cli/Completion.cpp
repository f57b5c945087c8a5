/*
 * Writes the bash completion script for vigilo-cli as one string. bashCompletion() fetches the
 * command list once and turns it into three shell case statements, which run in this order: the
 * first settles the command's one-word or two-word name, the second completes the value of the
 * option before the cursor, the third offers options or file names. In the first two, a branch
 * that has given its answer returns, so the last one sees only what is left.
 */
#include "cli/Help.h"

#include <map>
#include <set>

namespace cli {

namespace {

// compgen -W splits this text at the spaces again, so a word must not contain one itself.
std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& w : words)
        text += (text.empty() ? "" : " ") + w;
    return text;
}

// Values that name a file on this machine.
bool takesFile(const std::string& valueName)
{
    return valueName.find("FILE") != std::string::npos || valueName.find(".pdf") != std::string::npos
           || valueName.find("DIR") != std::string::npos;
}

std::string firstWord(const std::string& name) { return name.substr(0, name.find(' ')); }

} // namespace

std::string bashCompletion()
{
    const std::vector<Command> list = commands();
    // The sets drop duplicates: "users add" and "users delete" put "users" among the top words
    // once.
    std::set<std::string> topWords = {"help"};
    std::map<std::string, std::set<std::string>> groups;   // "users" -> add, delete, ...
    for (const Command& c : list) {
        topWords.insert(firstWord(c.name));
        if (c.name.find(' ') != std::string::npos)
            groups[firstWord(c.name)].insert(c.name.substr(c.name.find(' ') + 1));
    }
    // With "--format=js" bash hands over the words "--format", "=" and "js". The script then takes
    // prev from two words back, so both ways of writing an option reach the same case below.
    std::string out =
        "# bash completion for vigilo-cli, made from the descriptions of its commands.\n"
        "_vigilo_cli()\n"
        "{\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} command=\n"
        "    # --option=VALUE: bash splits at the \"=\".\n"
        "    if [[ $prev == = && $COMP_CWORD -ge 2 ]]; then\n"
        "        prev=${COMP_WORDS[COMP_CWORD-2]}\n"
        "    elif [[ $cur == = ]]; then\n"
        "        prev=${COMP_WORDS[COMP_CWORD-1]} cur=\n"
        "    fi\n"
        "    COMPREPLY=()\n"
        "    if [[ $COMP_CWORD -le 1 ]]; then\n"
        "        COMPREPLY=($(compgen -W \"" + joined({topWords.begin(), topWords.end()}) + " --help --version\" -- \"$cur\"))\n"
        "        return\n"
        "    fi\n"
        "    command=${COMP_WORDS[1]}\n";
    out += "    case $command in\n";
    for (const auto& [group, words] : groups) {
        // From the third word on, command becomes the full name, such as "users add", which the
        // later cases use as their key. A name with two spaces would never match there.
        out += "    " + group + ")\n"
               "        if [[ $COMP_CWORD -eq 2 ]]; then\n"
               "            COMPREPLY=($(compgen -W \"" + joined({words.begin(), words.end()}) + " --help\" -- \"$cur\"))\n"
               "            return\n"
               "        fi\n"
               "        command=\"$command ${COMP_WORDS[2]}\" ;;\n";
    }
    out += "    help)\n"
           "        COMPREPLY=($(compgen -W \"" + joined({topWords.begin(), topWords.end()}) + "\" -- \"$cur\"))\n"
           "        return ;;\n"
           "    esac\n";

    // The value of an option: its choices, a file, or nothing to offer.
    out += "    case \"$command $prev\" in\n";
    for (const Command& c : list) {
        for (const Option& o : allOptions(c)) {
            // A flag takes no value, so the word after it is completed like any other.
            if (o.valueName.empty())
                continue;
            out += "    \"" + c.name + " --" + o.name + "\")\n";
            if (!o.choices.empty())
                out += "        COMPREPLY=($(compgen -W \"" + joined(o.choices) + "\" -- \"$cur\"))\n";
            else if (takesFile(o.valueName))
                out += "        compopt -o filenames 2>/dev/null\n"
                       "        COMPREPLY=($(compgen -f -- \"$cur\"))\n";
            // Returns even when nothing was offered; otherwise the next case would suggest options
            // or files in the place of the value.
            out += "        return ;;\n";
        }
    }
    out += "    esac\n";

    // The options of the command, else its arguments.
    out += "    case $command in\n";
    for (const Command& c : list) {
        std::vector<std::string> options;
        for (const Option& o : allOptions(c))
            options.push_back("--" + o.name);
        options.push_back("--help");
        options.push_back("--version");
        bool files = false;
        for (const Argument& a : c.arguments)
            files = files || a.name == "DATABASE" || takesFile(a.name);
        out += "    \"" + c.name + "\")\n"
               "        if [[ $cur == -* ]]; then\n"
               "            COMPREPLY=($(compgen -W \"" + joined(options) + "\" -- \"$cur\"))\n";
        // Without a file argument there is no else branch, and COMPREPLY stays empty.
        if (files)
            out += "        else\n"
                   "            compopt -o filenames 2>/dev/null\n"
                   "            COMPREPLY=($(compgen -f -- \"$cur\"))\n";
        out += "        fi ;;\n";
    }
    out += "    esac\n"
           "}\n"
           "complete -F _vigilo_cli vigilo-cli\n";
    return out;
}

} // namespace cli
