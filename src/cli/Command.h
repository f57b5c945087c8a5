#pragma once

#include "fb/Client.h"
#include "fb/Protocol.h"
#include "platform/Secrets.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// vigilo-cli's commands. Each command is one Cmd*.cpp that describes itself (arguments,
// options, texts) and registers its handler; the dispatcher, --help and the manual page
// all read that one description.
//
//   int runTree(const cli::Invocation& call) { cli::Connection c = call.connection(); ... }
//   const cli::Registration registration({
//       .name = "tree",
//       .summary = "Print the monitor tree as indented text",
//       .connects = true,
//       .run = &runTree,
//   });
namespace cli {

// Wrong usage: vigilo-cli prints the message and where to find the command's help on
// standard error and exits with code 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An option, written "--name", "--name VALUE" or "--name=VALUE".
struct Option {
    std::string name;                       // without "--"
    std::string valueName = {};             // how help shows the value ("NAME"); empty for a flag
    std::string description = {};          // for help and the manual page, no full stop at the end
    std::vector<std::string> choices = {};  // the values taken, in any letter case; empty: any value
    std::string defaultValue = {};          // the value when the option is not given
    bool required = false;
};

// A positional argument.
struct Argument {
    std::string name;  // how help shows it ("DATABASE")
    std::string description = {};
    bool optional = false;  // only after the required ones
    bool repeated = false;  // the last argument only: takes any number of values
};

class Invocation;

struct Command {
    std::string name;          // one word, or a group and a word ("users add")
    std::string summary = {};  // one line in the imperative, no full stop
    std::vector<Argument> arguments = {};
    std::vector<Option> options = {};
    // Takes --server, --protocol and --user; Invocation::connection() gives the login.
    bool connects = false;
    std::string notes = {};  // further paragraphs for help, separated by blank lines
    // An example of what --format json prints, for the manual page: the fields of the
    // output, arrays with one element.
    std::string jsonExample = {};
    std::function<int(const Invocation&)> run = {};  // returns the exit code
};

// Registers a command; one static object in each Cmd*.cpp.
struct Registration {
    explicit Registration(Command command);
};

// Every command, sorted by name.
std::vector<Command> commands();

// The options every server command takes.
const std::vector<Option>& connectionOptions();
// A command's options as parsed: its own, the connection options when it connects.
std::vector<Option> allOptions(const Command& command);

// Where a command connects and as whom, from the options and the environment.
struct ConnectionTarget {
    std::string server;
    fb::TProtocol protocol = fb::TProtocol::Local;
    std::string user;
};

struct Connection {
    std::string server;
    fb::TProtocol protocol = fb::TProtocol::Local;
    fb::Login login;
    ~Connection() { platform::wipe(login.password); }   // the password goes when the connection is done
};

// The parsed command line a handler gets.
class Invocation {
public:
    Invocation(const Command& command, std::map<std::string, QString> values, QStringList arguments);

    bool isSet(const std::string& option) const;
    // The option's value, for a choice in the command's own spelling; when the option is
    // not given its default value.
    QString value(const std::string& option) const;
    const QStringList& arguments() const { return m_arguments; }
    std::string argument(int index) const { return m_arguments.value(index).toStdString(); }

    // The server, protocol and user from the connection options, else $VIGILO_SERVER,
    // $VIGILO_PROTOCOL and $ISC_USER: a named server means TCP unless a protocol is given.
    // Throws UsageError for an empty option, a server name the client library would read
    // as another server, or a server with the protocol Local. Sets the process's connect
    // timeout from --timeout.
    ConnectionTarget target() const;
    // The target, and the password from --password-file, else $ISC_PASSWORD, else asked on
    // the terminal. Throws UsageError when there is none (nothing is sent to the server then).
    Connection connection() const;
    // The target the command connects to, once target() or connection() gave it; for the
    // messages of a failure, which name the server and port.
    const ConnectionTarget* connectedTo() const { return m_target ? &*m_target : nullptr; }

private:
    const Command& m_command;
    std::map<std::string, QString> m_values;  // the options given
    QStringList m_arguments;
    mutable std::optional<ConnectionTarget> m_target;
};

// Asks for a password on the controlling terminal without echo, the prompt on the terminal
// too. The terminal is restored on every way out, a signal that ends the program included.
// Throws UsageError when the program has no terminal.
std::string askPassword(const std::string& prompt);

// The password in the first line of a file (its line break and a carriage return before it
// left out). Throws UsageError, naming the file, when it cannot be read, is no regular file,
// is empty, or when its group or others have any right to it.
std::string readPasswordFile(const std::string& path);

// Runs vigilo-cli with its arguments (without the program name); returns the exit code:
// 0 success, 1 a failure reported by the server or the system, 2 wrong usage.
int dispatch(const QStringList& arguments);

// Runs one command with the arguments after its name, as dispatch does once it has found
// the command: help, version, parsing, the handler and its exit code.
int runCommand(const Command& command, const QStringList& arguments);

} // namespace cli
