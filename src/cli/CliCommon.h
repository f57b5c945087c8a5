#pragma once

#include "fb/Client.h"
#include "fb/Protocol.h"

#include <QStringList>

#include <functional>
#include <string>

namespace cli {

// A subcommand: its name, a one-line usage text and the function that runs it with
// the arguments after the name. It returns the exit code.
struct Command {
    const char* name;
    const char* usage;
    std::function<int(const QStringList& args)> run;
};

// Registers a subcommand; used as a static object in each Cmd*.cpp:
//   static cli::Registration reg({"tree", "tree --server NAME ...", &runTree});
struct Registration {
    explicit Registration(Command command);
};

const std::vector<Command>& commands();

// Thrown for wrong usage; main prints the message and the command's usage, exit code 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Simple option parsing: "--name value" pairs and positional arguments.
class Options {
public:
    // valueOptions: the options that take a value (without "--"); flags: options without.
    Options(const QStringList& args, const QStringList& valueOptions, const QStringList& flags = {});
    QString value(const QString& name, const QString& fallback = {}) const;
    bool has(const QString& name) const;
    const QStringList& positional() const { return m_positional; }

private:
    QStringList m_names;
    QStringList m_values;
    QStringList m_positional;
};

// The connection options every server command takes: --server, --protocol, --user.
// The password comes from $ISC_PASSWORD or is asked on the terminal without echo.
struct Connection {
    std::string server;
    fb::TProtocol protocol = fb::TProtocol::Local;
    fb::Login login;
};
QStringList connectionOptionNames();
Connection connectionFrom(const Options& options);

// Asks for a password on the terminal without echo (stdin when it is no terminal).
std::string askPassword(const std::string& prompt);

} // namespace cli
