/*
 * Turns the arguments of vigilo-cli into one call of a registered command's handler and an exit
 * code. Static Registration objects fill the registry before dispatch runs; dispatch then deals
 * with the program's own options, picks the command with the longest matching name and hands the
 * remaining words to runCommand. That function checks options and arguments, packs them into an
 * Invocation and calls the handler, which may ask the Invocation for a target or a connection.
 * Wrong usage is thrown as UsageError or returned as text, and ends in usageError with exit code
 * 2; other exceptions end in exit code 1.
 */
#include "cli/Command.h"

#include "cli/Help.h"
#include "cli/JsonOutput.h"
#include "cli/Messages.h"
#include "fb/Error.h"
#include "platform/Secrets.h"

#include <QCommandLineParser>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <optional>

namespace cli {

namespace {

// The list is a static inside the function, so it is constructed on first use. Registration
// objects in other source files run during static initialization in no fixed order, and a plain
// global might not exist yet when the first of them adds its command.
std::vector<Command>& registry()
{
    static std::vector<Command> list;
    return list;
}

QString q(const std::string& text) { return QString::fromStdString(text); }

bool sameWord(const QString& given, const std::string& word)
{
    return given.compare(q(word), Qt::CaseInsensitive) == 0;
}

// Splits at each single space, so a command's name must have exactly one space between its words;
// a second one would give an empty word that the user would have to type.
QStringList wordsOf(const std::string& name) { return q(name).split(QLatin1Char(' ')); }

// How many of the arguments' first words name the command, 0 when they do not.
qsizetype matchedWords(const Command& command, const QStringList& args)
{
    const QStringList words = wordsOf(command.name);
    // This test also keeps args[i] below in range.
    if (args.size() < words.size())
        return 0;
    for (qsizetype i = 0; i < words.size(); ++i)
        if (args[i].compare(words[i], Qt::CaseInsensitive) != 0)
            return 0;
    // For the command "users add", the arguments "Users ADD bob" give 2, and "users" alone gives
    // 0.
    return words.size();
}

// A sentence of the database layer ("The server name ... holds a colon.") as a usage error
// writes it: a first word in lower case (names such as "DATABASE" stay), no full stop.
std::string lowerSentence(std::string text)
{
    // The second letter decides: "The" becomes "the", while "DATABASE" has a capital there and
    // stays. The casts matter because the cctype functions are undefined for negative char values,
    // which bytes outside ASCII can be.
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0]))
        && std::islower(static_cast<unsigned char>(text[1])))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    // A single full stop goes, but a text that ends in "..." keeps its dots.
    if (text.size() > 1 && text.back() == '.' && text[text.size() - 2] != '.')
        text.pop_back();
    return text;
}

// Every usage error in one style: "vigilo-cli COMMAND: what is wrong", in lower case without a
// full stop ("--server: the server name ..." for the words of an option's check), then where
// the help is.
int usageError(const std::string& where, const std::string& message)
{
    // The first pass handles a plain sentence. A message such as "--server: The name is wrong."
    // starts with a dash, so that pass removes only the full stop, and the second pass, on the
    // part after the first ": ", turns "The" into "the". Other messages with a colon are left
    // alone there, since what follows may be a quoted name or a suggestion.
    std::string text = lowerSentence(message);
    const size_t colon = text.find(": ");
    if (colon != std::string::npos && (text[0] == '-' || text[0] == '$'))
        text = text.substr(0, colon + 2) + lowerSentence(text.substr(colon + 2));
    std::cerr << where << ": " << text << "\nTry '" << where << " --help' for more information.\n";
    return 2;
}

// Hands back the exit code so that callers can print and return in one statement: help that was
// asked for goes to standard output with 0, help shown for an incomplete command line to standard
// error with 2.
int printed(const std::string& text, std::ostream& stream, int exitCode)
{
    stream << text << std::flush;
    return exitCode;
}

// The option's value in its declared spelling, or UsageError when it is not one of the choices.
QString checkedChoice(const Option& option, const QString& given)
{
    // Returning the declared spelling lets handlers compare a choice exactly: "tcp" given for
    // --protocol arrives as "TCP".
    for (const std::string& choice : option.choices)
        if (sameWord(given, choice))
            return q(choice);
    std::string list;
    for (const std::string& choice : option.choices)
        list += (list.empty() ? "" : ", ") + choice;
    throw UsageError("--" + option.name + " takes " + list + ", not '" + given.toStdString() + "'");
}

// Edits between two words (insertions, deletions, changes and swaps of neighbours), letter
// case ignored.
int editDistance(const QString& a, const QString& b)
{
    const QString x = a.toLower(), y = b.toLower();
    // d[i][j] is the number of edits between the first i letters of x and the first j letters of
    // y. The extra row and column stand for the empty word, from which a word of n letters is n
    // edits away.
    std::vector<std::vector<int>> d(static_cast<size_t>(x.size()) + 1, std::vector<int>(static_cast<size_t>(y.size()) + 1));
    for (qsizetype i = 0; i <= x.size(); ++i)
        d[i][0] = static_cast<int>(i);
    for (qsizetype j = 0; j <= y.size(); ++j)
        d[0][j] = static_cast<int>(j);
    for (qsizetype i = 1; i <= x.size(); ++i) {
        for (qsizetype j = 1; j <= y.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
            // Two swapped neighbours count as one edit instead of two changes. For "stast" and
            // "stats" the first three letters agree, so d[3][3] is 0, and at i = j = 5 the swap
            // gives 0 + 1 = 1.
            if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[x.size()][y.size()];
}

// The command word nearest to an unknown one among the words that may stand there: the one
// word it begins, else a word a typing slip away (one edit for short words, two for longer
// ones). Empty when there is none.
QString nearestWord(const QString& given, const QStringList& candidates)
{
    // A beginning counts only when it fits a single candidate. When several start with it, the
    // choice falls to the edit distance below, which may find none near enough.
    QStringList starting;
    for (const QString& c : candidates)
        if (c.startsWith(given, Qt::CaseInsensitive))
            starting << c;
    if (starting.size() == 1)
        return starting.first();
    QString best;
    // One more than the distance allowed, because the loop takes only smaller values: a word of
    // four letters or more starts at 3 and accepts up to 2 edits, a shorter one starts at 2 and
    // accepts 1.
    int bestDistance = (given.size() >= 4 ? 2 : 1) + 1;
    for (const QString& c : candidates) {   // in order: of two as near, the first
        const int d = editDistance(given, c);
        if (d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    return best;
}

// "unknown command 'stast': did you mean 'stats'?"
std::string unknownCommand(const QStringList& group, const QString& given)
{
    // Collects the words that may stand right after the group. The group is compared with letter
    // case, so it has to come in the declared spelling, as runGroup passes it.
    QStringList candidates;
    for (const Command& c : commands()) {
        const QStringList words = wordsOf(c.name);
        if (words.size() > group.size() && words.mid(0, group.size()) == group)
            candidates << words[group.size()];
    }
    // dispatch answers "help" itself before it looks for a command, and only as the first word, so
    // it is added by hand and only outside a group.
    if (group.isEmpty())
        candidates << QStringLiteral("help");
    // Commands of one group contribute the same first word several times. Without this,
    // nearestWord would count the repeats as different candidates and miss that a beginning fits
    // just one word.
    candidates.removeDuplicates();
    const QString nearest = nearestWord(given, candidates);
    std::string message = "unknown command '" + given.toStdString() + "'";
    if (!nearest.isEmpty()) {
        const QString full = (group + QStringList{nearest}).join(QLatin1Char(' '));
        message += ": did you mean '" + full.toStdString() + "'?";
    }
    return message;
}

// What is wrong with the options of a command line, in the words of the other usage errors
// ("unknown option '--fromat': did you mean '--format'?"); nullopt when nothing is. The
// parser below would take the same line, but words its complaints in a style of its own.
std::optional<std::string> optionError(const std::vector<Option>& options, const QStringList& args)
{
    // Both are accepted for every command without being declared in its options.
    QStringList names{QStringLiteral("help"), QStringLiteral("version")};
    for (const Option& o : options)
        names << q(o.name);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--"))
            break;   // what follows are arguments
        if (a.startsWith(QLatin1String("--"))) {
            const qsizetype equals = a.indexOf(QLatin1Char('='));
            // For "--format=json" the equals sign is at 8, so six characters from position 2 give
            // "format"; a length of -1 takes the rest of the word.
            const QString name = a.mid(2, equals < 0 ? -1 : equals - 2);
            const Option* option = nullptr;
            for (const Option& o : options)
                if (q(o.name) == name)
                    option = &o;
            if (!option && !names.contains(name)) {
                const QString nearest = nearestWord(name, names);
                return "unknown option '--" + name.toStdString() + "'"
                       + (nearest.isEmpty() ? std::string() : ": did you mean '--" + nearest.toStdString() + "'?");
            }
            // For --help and --version option is null, so "--help=x" is refused as an option that
            // takes no value.
            const bool takesValue = option && !option->valueName.empty();
            if (!takesValue && equals >= 0)
                return "--" + name.toStdString() + " takes no value";
            if (takesValue && equals < 0) {
                if (i + 1 == args.size())
                    return "--" + name.toStdString() + " needs a value: --" + name.toStdString() + " "
                           + option->valueName;
                // Skipping the value keeps one that starts with a dash from being checked as an
                // option. In "--user --format" the second word is the user's name.
                ++i;   // its value, whatever it looks like
            }
        } else if (a.size() > 1 && a.startsWith(QLatin1Char('-')) && a != QLatin1String("-h")) {
            // A lone "-" does not get here and counts as an argument, and "-h" is the one short
            // option. For "-format" the message shows the form with two dashes when "format" is a
            // known name, else it only says that the option is unknown.
            const QString word = a.mid(1);
            return "unknown option '" + a.toStdString() + "'"
                   + (names.contains(word) ? ": an option takes two dashes, '--" + word.toStdString() + "'"
                                           : std::string());
        }
    }
    return std::nullopt;
}

// The parser's own complaint, for what optionError lets through; usageError words it as the others.
std::string parserError(const QCommandLineParser& parser) { return parser.errorText().toStdString(); }

// Words that no command completes: a group's help ("users --help") or an unknown command.
int runGroup(const QStringList& args)
{
    // The longest start of the arguments that begins a longer command's name.
    QStringList group;
    // The last word of a name is kept out of the match by n + 1 < words.size(), so for "users add"
    // only "users" can count as a group. The group takes the declared spelling whatever case was
    // typed, which unknownCommand relies on.
    for (const Command& c : commands()) {
        const QStringList words = wordsOf(c.name);
        qsizetype n = 0;
        while (n + 1 < words.size() && n < args.size() && args[n].compare(words[n], Qt::CaseInsensitive) == 0)
            ++n;
        if (n > group.size())
            group = words.mid(0, n);
    }
    // args.first() needs at least one argument. dispatch sees to that: it answers an empty list
    // and a bare "help" itself.
    if (group.isEmpty())
        return usageError("vigilo-cli", unknownCommand({}, args.first()));
    const std::string name = group.join(QLatin1Char(' ')).toStdString();
    const QStringList rest = args.mid(group.size());
    // A group without a command is incomplete usage, hence standard error and code 2; the same
    // text asked for with --help goes to standard output with 0.
    if (rest.isEmpty())
        return printed(helpText(groupHelp(name)), std::cerr, 2);
    if (rest.first() == QLatin1String("-h") || rest.first() == QLatin1String("--help"))
        return printed(helpText(groupHelp(name)), std::cout, 0);
    if (rest.first() == QLatin1String("--version"))
        return printed(versionText() + "\n", std::cout, 0);
    return usageError("vigilo-cli " + name, unknownCommand(group, rest.first()));
}

// The command the arguments name, the longest name first; nullptr when none.
const Command* commandNamed(const std::vector<Command>& list, const QStringList& args, qsizetype* words)
{
    const Command* found = nullptr;
    *words = 0;
    // If both "users" and "users add" were registered, "users add bob" would match them with 1 and
    // 2 words, and the longer one wins whatever the order of the list. The result points into
    // list, which the caller must keep alive; *words tells how many arguments to drop.
    for (const Command& c : list) {
        const qsizetype n = matchedWords(c, args);
        if (n > *words) {
            *words = n;
            found = &c;
        }
    }
    return found;
}

} // namespace

Registration::Registration(Command command) { registry().push_back(std::move(command)); }

// Returns a sorted copy, so each call pays for copying and sorting, and a pointer to one of its
// commands lasts only as long as the caller's list.
std::vector<Command> commands()
{
    std::vector<Command> list = registry();
    std::sort(list.begin(), list.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
    return list;
}

// Checks go from the options to help and version and only then to the arguments. So "--help" works
// although required arguments are missing, while an unknown option beside it is still reported.
int runCommand(const Command& command, const QStringList& args)
{
    const std::string where = "vigilo-cli " + command.name;
    const std::vector<Option> options = allOptions(command);
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOption(help);
    parser.addOption(version);
    // An empty valueName makes the parser's option a flag, the same rule optionError uses to
    // decide whether a value must follow.
    for (const Option& o : options)
        parser.addOption(QCommandLineOption(q(o.name), q(o.description), q(o.valueName)));
    if (const std::optional<std::string> wrong = optionError(options, args))
        return usageError(where, *wrong);
    // The parser skips the first element as the program's name, so where stands in for it.
    if (!parser.parse(QStringList{q(where)} + args))
        return usageError(where, parserError(parser));
    if (parser.isSet(help))
        return printed(helpText(commandHelp(command)), std::cout, 0);
    if (parser.isSet(version))
        return printed(versionText() + "\n", std::cout, 0);

    // Declared outside the try block so that the handler for failures can still ask it which
    // server the command was connecting to.
    std::optional<Invocation> call;
    try {
        const QStringList positional = parser.positionalArguments();
        const auto required = std::count_if(command.arguments.begin(), command.arguments.end(),
                                            [](const Argument& a) { return !a.optional; });
        // The number of arguments given is also the index of the first missing one: with two
        // required and one given, arguments[1] is named. This holds because optional arguments are
        // declared after the required ones.
        if (positional.size() < required)
            throw UsageError("missing " + command.arguments[static_cast<size_t>(positional.size())].name);
        // A repeated last argument takes the rest of the line, so there is no upper limit then.
        const bool repeats = !command.arguments.empty() && command.arguments.back().repeated;
        if (!repeats && positional.size() > static_cast<qsizetype>(command.arguments.size()))
            throw UsageError("unexpected argument '" + positional[static_cast<qsizetype>(command.arguments.size())].toStdString() + "'");
        std::map<std::string, QString> values;
        for (const Option& o : options) {
            if (parser.isSet(q(o.name))) {
                const QString given = parser.value(q(o.name));
                // Only options that were given enter the map. Invocation::isSet depends on this,
                // and defaults are looked up later by Invocation::value.
                values[o.name] = o.choices.empty() ? given : checkedChoice(o, given);
            } else if (o.required) {
                throw UsageError("missing --" + o.name + (o.valueName.empty() ? "" : " " + o.valueName));
            }
        }
        call.emplace(command, std::move(values), positional);
        return command.run(*call);
    } catch (const UsageError& e) {
        // UsageError derives from std::runtime_error, so this handler has to stand before the one
        // for std::exception. It also catches a UsageError thrown by the command's own handler,
        // for example from target().
        return usageError(where, e.what());
    } catch (const std::exception& e) {
        // call is empty when the failure came before the Invocation was built, and connectedTo()
        // gives null until target() has succeeded.
        const std::string line = failureLine(e, call ? call->connectedTo() : nullptr);
        std::cerr << where << ": " << line << "\n";
        if (call)
            printFailureDocument(*call, line);
        return 1;
    }
}

const std::vector<Option>& connectionOptions()
{
    // Only --timeout carries a default value here. The defaults of the others depend on the
    // environment and are worked out in target() and connection(), so Invocation::value returns an
    // empty string for them when they are not given.
    static const std::vector<Option> options = {
        {.name = "server",
         .valueName = "HOST",
         .description = "The server's host name or address, HOST/PORT for another port (default: $VIGILO_SERVER)"},
        {.name = "protocol",
         .valueName = "PROTOCOL",
         .description = "How to reach the server (default: $VIGILO_PROTOCOL, else TCP when a server is named, else "
                        "Local)",
         .choices = {"Local", "NamedPipe", "SPX", "TCP"}},
        {.name = "user", .valueName = "NAME", .description = "The user to log in as (default: $ISC_USER, else SYSDBA)"},
        {.name = "password-file",
         .valueName = "FILE",
         .description = "Read the password from the first line of FILE, which only its owner may read or write "
                        "(default: $ISC_PASSWORD, else asked on the terminal)"},
        {.name = "timeout",
         .valueName = "SECONDS",
         .description = "Give up on a server that does not answer for SECONDS: when connecting, and while a "
                        "long run (a backup, a trace, ...) waits for it",
         .defaultValue = std::to_string(fb::ConnectTimeoutSeconds)},
    };
    return options;
}

std::vector<Option> allOptions(const Command& command)
{
    std::vector<Option> options = command.options;
    if (command.connects)
        options.insert(options.end(), connectionOptions().begin(), connectionOptions().end());
    return options;
}

// The command is kept as a reference, not a copy, so it must outlive the Invocation.
Invocation::Invocation(const Command& command, std::map<std::string, QString> values, QStringList arguments)
    : m_command(command), m_values(std::move(values)), m_arguments(std::move(arguments))
{
}

bool Invocation::isSet(const std::string& option) const { return m_values.count(option) != 0; }

// A given value wins, even an empty one; then the default from the option's description; a name
// the command does not have gives an empty string.
QString Invocation::value(const std::string& option) const
{
    if (auto it = m_values.find(option); it != m_values.end())
        return it->second;
    for (const Option& o : allOptions(m_command))
        if (o.name == option)
            return q(o.defaultValue);
    return {};
}

namespace {

// An environment variable's value; nullopt when it is not set or empty.
std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

} // namespace

// Settles server, protocol, timeout and user in that order, each from its option first. An option
// given with an empty server or user is an error, while an empty environment variable counts as
// not set. serverFrom and protocolFrom remember the source, so that a message names what the user
// has to change.
ConnectionTarget Invocation::target() const
{
    ConnectionTarget t;
    std::string serverFrom;
    if (isSet("server")) {
        t.server = value("server").toStdString();
        serverFrom = "--server";
        if (t.server.empty())
            throw UsageError("--server is empty: give the server's host name, or leave the option out");
    } else if (std::optional<std::string> env = environment("VIGILO_SERVER")) {
        t.server = *env;
        serverFrom = "$VIGILO_SERVER";
    }
    std::string protocolFrom;
    std::string protocolName;
    fb::ServerProtocol protocol = t.server.empty() ? fb::ServerProtocol::Local : fb::ServerProtocol::TCP;
    if (isSet("protocol")) {
        protocolName = value("protocol").toStdString();
        // runCommand has already held an option's value against the declared choices. The
        // environment variable below had no such check, so there a failure to parse is turned into
        // a UsageError.
        protocol = fb::parseProtocol(protocolName);
        protocolFrom = "--protocol";
    } else if (std::optional<std::string> env = environment("VIGILO_PROTOCOL")) {
        try {
            protocol = fb::parseProtocol(*env);
            protocolName = *env;
        } catch (const fb::Error&) {
            throw UsageError("$VIGILO_PROTOCOL takes Local, NamedPipe, SPX or TCP, not '" + *env + "'");
        }
        protocolFrom = "$VIGILO_PROTOCOL";
    }
    t.protocol = fb::SelectedProtocol(static_cast<int>(protocol));
    // Without an explicit protocol a named server means TCP, so Local can meet a server only when
    // --protocol or $VIGILO_PROTOCOL asked for it, and protocolFrom is set here. An example is
    // $VIGILO_SERVER set in the shell together with --protocol Local.
    if (t.protocol == fb::TProtocol::Local && !t.server.empty())
        throw UsageError(protocolFrom + " Local reaches the server on this machine, but " + serverFrom
                         + " names the server '" + t.server + "': use --protocol TCP for that server, or leave "
                         + serverFrom + " out");
    if (t.protocol != fb::TProtocol::Local) {
        if (t.server.empty())
            throw UsageError(protocolFrom + " " + protocolName + " needs --server HOST");
        try {
            fb::checkServerName(t.server);
        } catch (const fb::Error& e) {
            // The source and a colon in front are the form usageError looks for when it puts the
            // sentence after them in lower case.
            throw UsageError(serverFrom + ": " + e.what());
        }
    }
    fb::requireProtocolAvailable(t.protocol);
    if (isSet("timeout")) {
        bool ok = false;
        const QString given = value("timeout");
        const int seconds = given.toInt(&ok);
        // toInt alone is too lenient about the form, so the last two tests refuse spaces around
        // the number and a leading plus: "30" passes, "+30", " 30", "0" and "3601" do not.
        if (!ok || seconds < 1 || seconds > 3600 || given.trimmed() != given || given.startsWith(QLatin1Char('+')))
            throw UsageError("--timeout takes a whole number of seconds from 1 to 3600, not '" + given.toStdString()
                             + "'");
        fb::setConnectTimeoutSeconds(seconds);
    }
    if (isSet("user")) {
        t.user = value("user").toStdString();
        if (t.user.empty())
            throw UsageError("--user is empty: give the user to log in as, or leave the option out");
    } else {
        t.user = environment("ISC_USER").value_or("SYSDBA");
    }
    // Stored last, so connectedTo() gives a target only after each check has passed. The member is
    // mutable because target() is const.
    m_target = t;
    return t;
}

Connection Invocation::connection() const
{
    // Everything about the server and the user is checked before a password is asked for.
    const ConnectionTarget t = target();
    Connection c;
    c.server = t.server;
    c.protocol = t.protocol;
    c.login.user = t.user;
    // The first source present decides: a password file that cannot be used is an error and does
    // not fall back to $ISC_PASSWORD or the terminal.
    if (isSet("password-file"))
        c.login.password = readPasswordFile(value("password-file").toStdString());
    else if (std::optional<std::string> env = environment("ISC_PASSWORD"))
        c.login.password = std::move(*env);
    else
        c.login.password = askPassword("Password for " + c.login.user + ": ");
    // Runs as soon as the process holds a password, whichever source gave it, and before the
    // handler gets the connection.
    platform::keepSecretsOutOfCoreDumps();
    return c;
}

int dispatch(const QStringList& arguments)
{
    QCommandLineParser parser;
    // Options of the program itself stand before the command; what follows belongs to it.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOption(help);
    parser.addOption(version);
    // The program's own options stand before the command's name.
    const qsizetype commandAt = std::find_if(arguments.begin(), arguments.end(), [](const QString& a) {
                                    return !a.startsWith(QLatin1Char('-')) || a == QLatin1String("--");
                                }) - arguments.begin();
    if (const std::optional<std::string> wrong = optionError({}, arguments.mid(0, commandAt)))
        return usageError("vigilo-cli", *wrong);
    if (!parser.parse(QStringList{QStringLiteral("vigilo-cli")} + arguments))
        return usageError("vigilo-cli", parserError(parser));
    if (parser.isSet(help))
        return printed(helpText(groupHelp("")), std::cout, 0);
    if (parser.isSet(version))
        return printed(versionText() + "\n", std::cout, 0);
    QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        return printed(helpText(groupHelp("")), std::cerr, 2);

    // commandNamed returns a pointer into this list and the Invocation refers to the same command,
    // so the list has to live until the handler has returned.
    const std::vector<Command> list = commands();
    // "help [COMMAND]" shows a command's help as "COMMAND --help" does.
    if (sameWord(args.first(), "help")) {
        args.removeFirst();
        // "help users add" becomes "users add --help". A full command then gets just --help,
        // further words being dropped, while a group such as "help users" goes to runGroup, which
        // finds --help after the group's name.
        args << QStringLiteral("--help");
        if (args.size() == 1)
            return printed(helpText(groupHelp("")), std::cout, 0);
        qsizetype words = 0;
        const Command* command = commandNamed(list, args, &words);
        return command ? runCommand(*command, {QStringLiteral("--help")}) : runGroup(args);
    }
    qsizetype words = 0;
    const Command* command = commandNamed(list, args, &words);
    return command ? runCommand(*command, args.mid(words)) : runGroup(args);
}

} // namespace cli
